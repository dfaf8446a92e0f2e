/*
 * Builds lookup tables from a level's column settings once, at construction, and uses them to
 * convert values between the option names users see and the codes that are stored. Values going in
 * pass through preProcess, storedValue or toOptionCodes, which turn names into codes and drop
 * columns the level fills itself. Values coming out pass through toOptionNames, shownValue or
 * shownNames, which turn codes back into names for the visible option columns. isUpdateInc and
 * isUpdateCombine tell whether changed columns feed a dependent column, sortKeys maps configured
 * orders onto real column names, and writeLog defers its log entry through BuTransaction.
 */
#include "buarchivecategorylevel.h"

#include "butransaction.h"

#include "journal/filelogger.h"
#include "session.h"
#include "tallystore/zerofill.h"

// The service object of one level: its option, numbering and combination rules,
// and the value conversions every operation shares. The operations themselves
// live in the files of their kind: loads, writes, batches, renumbering, import.

BuArchiveCategoryLevel::BuArchiveCategoryLevel(void* session, BuVeskArchiveCategoryLevelData* level)
    : QObject(nullptr)
    , sessionHandle(session)
    , levelData(level)
{
    // Each column lands in the first of option, increment or combine that applies; the fill-zero
    // length is checked on its own and can come alongside any of them.
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString id = columns.at(i).sysId;
        QList<BuSysComboxData> options;
        QStringList conditions;
        QList<BuSysArchiveCombineData> parts;
        if (levelData->getCombox(id, options)) {
            comboxColumnIds.append(id);
            for (const BuSysComboxData& option : qAsConst(options)) {
                // An option without a code is stored by its name: for column C1, option name N and
                // an empty code, both maps get C1N → N.
                const QString stored = option.code.isEmpty() ? option.name : option.code;
                optionNameToCode.insert(id + option.name, stored);
                optionCodeToName.insert(id + stored, option.name);
            }
            // Only visible option columns are recorded, with their position, because record values
            // are translated by index.
            if (columns.at(i).visiable)
                shownOptionColumns.append(qMakePair(i, id));
        } else if (levelData->getInc(id, conditions)) {
            incConditionColumns.insert(id, conditions);
            incColumnIds.append(id);
        } else if (levelData->getCombine(id, parts)) {
            QStringList columnParts;
            for (const BuSysArchiveCombineData& part : qAsConst(parts)) {
                // Only parts that name a column are kept; other parts never change, so a change
                // check has no use for them.
                if (part.isColumnId)
                    columnParts.append(part.conditionString);
            }
            combineColumnParts.insert(id, columnParts);
            combineColumnIds.append(id);
        }
        int length = 0;
        if (levelData->getFillZero(id, length)) {
            fillZeroLengths.insert(id, length);
            fillZeroColumnIds.append(id);
        }
    }
}

BuArchiveCategoryLevel::~BuArchiveCategoryLevel() = default;

// ---------------------------------------------------------------------------
// Value conversions

void BuArchiveCategoryLevel::preProcess(QStringList& columnIds, QStringList& values)
{
    // An increment column whose value ZeroFill::isZeros accepts, and every combine column, are
    // removed from both lists in step; the index is not advanced after a removal. Ids past the end
    // of values are dropped or kept without a value.
    int i = 0;
    while (i < columnIds.size()) {
        const QString id = columnIds.at(i);
        const QString value = i < values.size() ? values.at(i) : QString();
        if ((incColumnIds.contains(id) && ZeroFill::isZeros(value)) || combineColumnIds.contains(id)) {
            columnIds.removeAt(i);
            if (i < values.size())
                values.removeAt(i);
            continue;
        }
        if (i < values.size())
            values[i] = storedValue(id, value);
        ++i;
    }
}

bool BuArchiveCategoryLevel::isUpdateInc(QString columnId, QStringList changedColumnIds)
{
    // A column with no increment conditions gets an empty list, so the answer is false.
    const QStringList conditions = incConditionColumns.value(columnId);
    for (const QString& changed : qAsConst(changedColumnIds)) {
        if (conditions.contains(changed))
            return true;
    }
    return false;
}

bool BuArchiveCategoryLevel::isUpdateCombine(QString columnId, QStringList changedColumnIds)
{
    const QStringList parts = combineColumnParts.value(columnId);
    for (const QString& changed : qAsConst(changedColumnIds)) {
        if (parts.contains(changed))
            return true;
    }
    return false;
}

QString BuArchiveCategoryLevel::storedValue(const QString& columnId, const QString& value) const
{
    // Non-option columns, and option values with no matching name, are stored as they are given.
    if (!comboxColumnIds.contains(columnId))
        return value;
    return optionNameToCode.value(columnId + value, value);
}

void BuArchiveCategoryLevel::toOptionNames(VeskArchiveLevelRecordData& record) const
{
    for (const QPair<int, QString>& column : shownOptionColumns) {
        // Positions past the end of the record are skipped, and codes with no known name are left
        // unchanged.
        if (column.first >= record.values.size())
            continue;
        QString& value = record.values[column.first];
        const auto it = optionCodeToName.constFind(column.second + value);
        if (it != optionCodeToName.constEnd())
            value = it.value();
    }
}

QString BuArchiveCategoryLevel::shownValue(int position, const QString& stored) const
{
    for (const QPair<int, QString>& column : shownOptionColumns) {
        if (column.first == position)
            return optionCodeToName.value(column.second + stored, stored);
    }
    return stored;
}

QHash<QString, QString> BuArchiveCategoryLevel::shownNames(int position) const
{
    // Built from levelData's options rather than the cached maps; the result maps a stored value
    // to its name and is empty when the position is not a shown option column.
    QHash<QString, QString> out;
    for (const QPair<int, QString>& column : shownOptionColumns) {
        QList<BuSysComboxData> options;
        if (column.first != position || !levelData->getCombox(column.second, options))
            continue;
        for (const BuSysComboxData& option : qAsConst(options))
            out.insert(option.code.isEmpty() ? option.name : option.code, option.name);
    }
    return out;
}

void BuArchiveCategoryLevel::toOptionCodes(QList<VeskArchiveLevelFilterData>& filters, bool orLogic) const
{
    for (VeskArchiveLevelFilterData& filter : filters) {
        if (!comboxColumnIds.contains(filter.columnId))
            continue;
        const auto it = optionNameToCode.constFind(filter.columnId + filter.value);
        if (it == optionNameToCode.constEnd())
            continue;
        filter.value = it.value();
        // Only filters whose name was converted to a code get "or" logic.
        if (orLogic)
            filter.logic = QStringLiteral("or");
    }
}

QList<BuSysArchiveOrderData> BuArchiveCategoryLevel::sortKeys() const
{
    QList<BuSysArchiveOrderData> keys;
    for (const BuSysArchiveOrderData& order : qAsConst(levelData->orders)) {
        BuSysArchiveColumnData column;
        // Orders whose column cannot be found are dropped.
        if (!levelData->getColumn(order.columnId, column))
            continue;
        BuSysArchiveOrderData key = order;
        key.columnId = column.realColumnName;
        key.isNumber = column.isNumber();
        keys.append(key);
    }
    return keys;
}

void BuArchiveCategoryLevel::writeLog(const QString& action, const QString& what) const
{
    // A level without a category logs an empty category name.
    const QString categoryName = levelData->category ? levelData->category->category.name : QString();
    const QString user = Session::loginNameOf(sessionHandle);
    const QString detail = QStringLiteral("%1-%2-%3").arg(categoryName, levelData->levelTemplate.name, what);
    // An operation that is part of a larger one is logged once that is stored.
    BuTransaction::whenStored([user, action, detail]() { FileLogger().write(user, action, detail); });
}
