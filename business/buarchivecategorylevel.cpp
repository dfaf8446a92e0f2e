#include "buarchivecategorylevel.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVector>

#include "bupath.h"
#include "butransaction.h"
#include "journal/filelogger.h"
#include "preparedstatements.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"
#include "tallystore/incnumbering.h"
#include "tallystore/recordvalues.h"
#include "tallystore/zerofill.h"
#include "tallystore/zerofillvalues.h"

namespace {

const char* const personnelTemplateId = "00000001-0005-0000-0000-000000000000";

bool onlyZeros(const QString& value)
{
    for (const QChar c : value) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

// Rows as the import reads them: exactly one cell per column, missing cells empty.
QList<QStringList> fittedRows(const QList<QStringList>& rows, int columnCount)
{
    QList<QStringList> out;
    out.reserve(rows.size());
    for (QStringList row : rows) {
        while (row.size() < columnCount)
            row.append(QString());
        if (row.size() > columnCount)
            row.erase(row.begin() + columnCount, row.end());
        out.append(row);
    }
    return out;
}

} // namespace

BuArchiveCategoryLevel::BuArchiveCategoryLevel(void* session, BuVeskArchiveCategoryLevelData* level)
    : QObject(nullptr)
    , sessionHandle(session)
    , levelData(level)
{
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QString id = columns.at(i).sysId;
        QList<BuSysComboxData> options;
        QStringList conditions;
        QList<BuSysArchiveCombineData> parts;
        if (levelData->getCombox(id, options)) {
            comboxColumnIds.append(id);
            for (const BuSysComboxData& option : qAsConst(options)) {
                const QString stored = option.code.isEmpty() ? option.name : option.code;
                optionNameToCode.insert(id + option.name, stored);
                optionCodeToName.insert(id + stored, option.name);
            }
            if (columns.at(i).visiable)
                shownOptionColumns.append(qMakePair(i, id));
        } else if (levelData->getInc(id, conditions)) {
            incConditionColumns.insert(id, conditions);
            incColumnIds.append(id);
        } else if (levelData->getCombine(id, parts)) {
            QStringList columnParts;
            for (const BuSysArchiveCombineData& part : qAsConst(parts)) {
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
    int i = 0;
    while (i < columnIds.size()) {
        const QString id = columnIds.at(i);
        const QString value = i < values.size() ? values.at(i) : QString();
        if ((incColumnIds.contains(id) && onlyZeros(value)) || combineColumnIds.contains(id)) {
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
    if (!comboxColumnIds.contains(columnId))
        return value;
    return optionNameToCode.value(columnId + value, value);
}

void BuArchiveCategoryLevel::toOptionNames(VeskArchiveLevelRecordData& record) const
{
    for (const QPair<int, QString>& column : shownOptionColumns) {
        if (column.first >= record.values.size())
            continue;
        QString& value = record.values[column.first];
        const auto it = optionCodeToName.constFind(column.second + value);
        if (it != optionCodeToName.constEnd())
            value = it.value();
    }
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
        if (orLogic)
            filter.logic = QStringLiteral("or");
    }
}

QList<BuSysArchiveOrderData> BuArchiveCategoryLevel::sortKeys() const
{
    QList<BuSysArchiveOrderData> keys;
    for (const BuSysArchiveOrderData& order : qAsConst(levelData->orders)) {
        BuSysArchiveColumnData column;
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
    const QString categoryName = levelData->category ? levelData->category->category.name : QString();
    FileLogger().write(Session::loginNameOf(sessionHandle), action,
                       QStringLiteral("%1-%2-%3").arg(categoryName, levelData->levelTemplate.name, what));
}

// ---------------------------------------------------------------------------
// Loads

QString BuArchiveCategoryLevel::loadArchive(QString recordId, VeskArchiveLevelRecordData& record)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    VeskArchiveLevelRecordData loaded;
    const QString error = store.load(recordId, loaded);
    if (!error.isEmpty())
        return error;
    toOptionNames(loaded);
    record = loaded;
    return QString();
}

QString BuArchiveCategoryLevel::loadArchive(QString recordId, QStringList columnIds, VeskArchiveLevelRecordData& record)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    VeskArchiveLevelRecordData loaded;
    const QString error = store.load(recordId, columnIds, loaded);
    if (!error.isEmpty())
        return error;
    for (int i = 0; i < columnIds.size() && i < loaded.values.size(); ++i) {
        if (!comboxColumnIds.contains(columnIds.at(i)))
            continue;
        loaded.values[i] = optionCodeToName.value(columnIds.at(i) + loaded.values.at(i), loaded.values.at(i));
    }
    record = loaded;
    return QString();
}

QString BuArchiveCategoryLevel::loadArchives(QList<VeskArchiveLevelRecordData>& records,
                                             QList<VeskArchiveLevelFilterData> filters,
                                             QList<VeskArchiveLevelFilterData> secondDirFilters, int start,
                                             int pageSize, int* total)
{
    toOptionCodes(filters, false);
    toOptionCodes(secondDirFilters, true);
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    const int before = records.size();
    const QString error = store.load(records, filters, secondDirFilters, sortKeys(), start, pageSize, total);
    if (!error.isEmpty())
        return error;
    for (int i = before; i < records.size(); ++i)
        toOptionNames(records[i]);
    regroupPersonnel(records);
    return QString();
}

void BuArchiveCategoryLevel::regroupPersonnel(QList<VeskArchiveLevelRecordData>& records) const
{
    if (levelData->levelTemplate.sysId != QLatin1String(personnelTemplateId) || levelData->levelTemplate.level != 2)
        return;
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    int position = -1;
    for (int i = 0; i < columns.size() && position < 0; ++i) {
        if (columns.at(i).isJQWT())
            position = i;
    }
    QList<BuSysComboxData> options;
    if (position < 0 || !levelData->getCombox(columns.at(position).sysId, options))
        return;
    QList<VeskArchiveLevelRecordData> rest = records;
    QList<VeskArchiveLevelRecordData> grouped;
    for (const BuSysComboxData& option : qAsConst(options)) {
        QList<VeskArchiveLevelRecordData> others;
        for (const VeskArchiveLevelRecordData& record : qAsConst(rest)) {
            const QString value = record.values.value(position);
            if (value == option.name || value == option.code)
                grouped.append(record);
            else
                others.append(record);
        }
        rest = others;
    }
    grouped.append(rest);
    records = grouped;
}

QString BuArchiveCategoryLevel::secondDirFilters(QStringList names, QStringList codes,
                                                 QList<VeskArchiveLevelFilterData>& filters,
                                                 QList<VeskArchiveLevelFilterData>& second) const
{
    const QString organisation = levelData->getJGWTColumnid();
    if (organisation.isEmpty() || names.isEmpty())
        return QString();
    if (names.size() != codes.size())
        return QStringLiteral("参数长度不匹配");
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).isEmpty())
            continue;
        // A record belongs to any of the chosen nodes.
        VeskArchiveLevelFilterData condition(organisation, QStringLiteral("="),
                                             codes.at(i).isEmpty() ? names.at(i) : codes.at(i));
        condition.logic = QStringLiteral("or");
        second.append(condition);
    }
    for (int i = filters.size() - 1; i >= 0; --i) {
        if (filters.at(i).columnId == organisation)
            filters.removeAt(i);
    }
    return QString();
}

QString BuArchiveCategoryLevel::loadArchives(QList<VeskArchiveLevelRecordData>& records, QStringList secondDirNames,
                                             QStringList secondDirCodes, QList<VeskArchiveLevelFilterData> filters,
                                             int start, int pageSize, int* total)
{
    QList<VeskArchiveLevelFilterData> second;
    const QString error = secondDirFilters(secondDirNames, secondDirCodes, filters, second);
    if (!error.isEmpty())
        return error;
    return loadArchives(records, filters, second, start, pageSize, total);
}

QString BuArchiveCategoryLevel::loadArchivesAnsyc(QList<VeskArchiveLevelFilterData> filters,
                                                  QList<VeskArchiveLevelFilterData> secondDirFilters, int start,
                                                  int pageSize)
{
    // The store object deletes itself once it has reported the end of the load.
    auto* store = new DbArchivesCategoryLevel(Session::userOf(sessionHandle), levelData);
    toOptionCodes(filters, false);
    toOptionCodes(secondDirFilters, true);
    const QList<BuSysArchiveOrderData> orders = sortKeys();
    asyncColumnIds.clear();
    asyncComboxIndexes.clear();
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    for (const BuSysArchiveColumnData& column : columns)
        asyncColumnIds.append(column.sysId);
    for (const QPair<int, QString>& column : qAsConst(shownOptionColumns))
        asyncComboxIndexes.append(column.first);
    connect(store, &DbArchivesCategoryLevel::readedOneArchive, this, &BuArchiveCategoryLevel::onReadedOneArchive);
    connect(store, &DbArchivesCategoryLevel::readFinished, this, &BuArchiveCategoryLevel::onReadFinished);
    return store->loadAnsyc(filters, secondDirFilters, orders, start, pageSize);
}

QString BuArchiveCategoryLevel::loadArchivesAnsyc(QStringList secondDirNames, QStringList secondDirCodes,
                                                  QList<VeskArchiveLevelFilterData> filters, int start, int pageSize)
{
    QList<VeskArchiveLevelFilterData> second;
    const QString error = secondDirFilters(secondDirNames, secondDirCodes, filters, second);
    if (!error.isEmpty())
        return error;
    return loadArchivesAnsyc(filters, second, start, pageSize);
}

void BuArchiveCategoryLevel::onReadedOneArchive(void* archive)
{
    auto* record = static_cast<VeskArchiveLevelRecordData*>(archive);
    if (record) {
        for (const int p : qAsConst(asyncComboxIndexes)) {
            if (p >= record->values.size() || p >= asyncColumnIds.size())
                continue;
            record->values[p]
                = optionCodeToName.value(asyncColumnIds.at(p) + record->values.at(p), record->values.at(p));
        }
    }
    emit readedOneArchive(archive);
}

void BuArchiveCategoryLevel::onReadFinished()
{
    emit readFinished();
    deleteLater();
}

QString BuArchiveCategoryLevel::getArchives(QList<VeskArchiveLevelRecordData>& records, QStringList columnIds,
                                            QList<VeskArchiveLevelFilterData> filters,
                                            QList<VeskArchiveLevelFilterData> secondDirFilters, int start, int pageSize,
                                            int* total)
{
    toOptionCodes(filters, false);
    toOptionCodes(secondDirFilters, true);
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    const int before = records.size();
    const QString error = store.load(records, columnIds, filters, secondDirFilters, sortKeys(), start, pageSize, total);
    if (!error.isEmpty())
        return error;
    QList<int> positions;
    for (int p = 0; p < columnIds.size(); ++p) {
        if (comboxColumnIds.contains(columnIds.at(p)))
            positions.append(p);
    }
    for (int i = before; i < records.size(); ++i) {
        VeskArchiveLevelRecordData& record = records[i];
        for (const int p : qAsConst(positions)) {
            if (p < record.values.size())
                record.values[p] = optionCodeToName.value(columnIds.at(p) + record.values.at(p), record.values.at(p));
        }
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Attachment file names

QString BuArchiveCategoryLevel::attachmentPrefix(const VeskArchiveLevelRecordData& record) const
{
    const QStringList shown = levelData->getColumnIds();
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    QString text;
    for (const BuSysArchiveAttachmentData& part : qAsConst(levelData->attachments)) {
        if (!part.isColumnId) {
            text += part.conditionString;
            continue;
        }
        if (!shown.contains(part.conditionString))
            continue;
        int position = -1;
        for (int i = 0; i < columns.size() && position < 0; ++i) {
            if (columns.at(i).sysId == part.conditionString)
                position = i;
        }
        text += storedValue(part.conditionString, record.values.value(position));
    }
    // Values may hold "..", a leading "/" or "\\": the name stays under the category's folder.
    return BuPath::cleanRelative(text);
}

void BuArchiveCategoryLevel::createAttachmentFileName(VeskArchiveLevelRecordData record, QStringList files,
                                                      QStringList& names)
{
    QString prefix = attachmentPrefix(record);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('_');
    for (int i = 0; i < files.size(); ++i) {
        const QString fileName = QFileInfo(files.at(i)).fileName();
        const int dot = fileName.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
        // At least four digits, never cut: 10001 stays 10001.
        names.append(prefix + QString::number(i + 1).rightJustified(4, QLatin1Char('0')) + QLatin1Char('.') + suffix);
    }
}

void BuArchiveCategoryLevel::getPathAttachmentFileNames(QString baseDir, VeskArchiveLevelRecordData record,
                                                        QStringList& files)
{
    const QString prefix = attachmentPrefix(record);
    QString joined;
    if (baseDir.isEmpty())
        joined = prefix;
    else
        joined = BuPath::join(baseDir, prefix);
    if (joined.isEmpty() && !baseDir.isEmpty())
        return;
    const bool wholeFolder = joined.endsWith(QLatin1Char('/'));
    QString folder;
    if (wholeFolder) {
        folder = joined;
    } else {
        const int slash = joined.lastIndexOf(QLatin1Char('/'));
        folder = slash < 0 ? QStringLiteral(".") : joined.left(slash + 1);
    }
    const QString folderPrefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString full = folderPrefix + entry.fileName();
        if (!full.startsWith(joined, Qt::CaseInsensitive))
            continue;
        // "…-1" must not take the files of "…-10": the name goes on with "_" or ".".
        if (!wholeFolder) {
            if (full.size() <= joined.size())
                continue;
            const QChar next = full.at(joined.size());
            if (next != QLatin1Char('_') && next != QLatin1Char('.'))
                continue;
        }
        files.append(full.mid(baseDir.size()));
    }
    std::sort(files.begin(), files.end());
}

// ---------------------------------------------------------------------------
// Single-record writes

QString BuArchiveCategoryLevel::updateDerivedColumns(DbArchivesCategoryLevel& store, const QString& id,
                                                     const QStringList& columnIds, bool keepGivenInc)
{
    QString error;
    for (const QString& column : qAsConst(incColumnIds)) {
        if (!error.isEmpty())
            break;
        if ((!keepGivenInc || !columnIds.contains(column)) && isUpdateInc(column, columnIds))
            error = store.updateInc(id, column);
    }
    for (const QString& column : qAsConst(fillZeroColumnIds)) {
        if (!error.isEmpty())
            break;
        error = store.updateFillZero(id, column, fillZeroLengths.value(column));
    }
    for (const QString& column : qAsConst(combineColumnIds)) {
        if (!error.isEmpty())
            break;
        if (isUpdateCombine(column, columnIds))
            error = store.updateCombine(id, column);
    }
    return error;
}

QString BuArchiveCategoryLevel::insertRecord(bool atPosition, int position, QStringList columnIds, QStringList values,
                                             VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    if (columnIds.size() != values.size())
        return QStringLiteral("参数长度不匹配");
    if (!files.isEmpty() && levelData->attachments.isEmpty())
        return QStringLiteral("未配置电子文件");
    preProcess(columnIds, values);
    const QString id = DbSql::newId();

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return QStringLiteral("加入失败");
    QString error = store.insert(id, columnIds, values, zoneMarker);
    if (error.isEmpty())
        error = updateDerivedColumns(store, id, columnIds, !atPosition);
    if (error.isEmpty() && atPosition) {
        error = store.adjustOrder(position, -1, zoneMarker);
        if (error.isEmpty())
            error = store.updateOrder(id, position);
    }
    VeskArchiveLevelRecordData stored;
    if (error.isEmpty())
        error = store.load(id, stored);
    QStringList names;
    if (error.isEmpty()) {
        toOptionNames(stored);
        if (!files.isEmpty()) {
            createAttachmentFileName(stored, files, names);
            error = store.addFiles(id, names);
            stored.fileNumber = names.size();
        }
    }
    if (!error.isEmpty())
        return error; // rolled back by the transaction object
    if (!transaction.commit())
        return QStringLiteral("加入失败");
    record = stored;
    files = names;
    writeLog(atPosition ? QStringLiteral("insert") : QStringLiteral("add"), id);
    return QString();
}

QString BuArchiveCategoryLevel::saveArchives(QStringList columnIds, QStringList values,
                                             VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    return insertRecord(false, 0, columnIds, values, record, files, zoneMarker);
}

QString BuArchiveCategoryLevel::insertArchives(int position, QStringList columnIds, QStringList values,
                                               VeskArchiveLevelRecordData& record, QStringList& files, int zoneMarker)
{
    return insertRecord(true, position, columnIds, values, record, files, zoneMarker);
}

QString BuArchiveCategoryLevel::updateArchive(VeskArchiveLevelRecordData& record, QStringList columnIds,
                                              QStringList values, bool replaceFiles, QStringList& files, bool toEnd)
{
    const QString id = record.sysId;
    if (id.isEmpty())
        return QStringLiteral("id不正确");
    if (columnIds.isEmpty() && !replaceFiles)
        return QStringLiteral("没有更新项");
    if (!columnIds.isEmpty() && values.size() != columnIds.size())
        return QStringLiteral("参数长度不匹配");
    preProcess(columnIds, values);

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return QStringLiteral("更新失败");
    QString error;
    VeskArchiveLevelRecordData stored;
    bool readBack = false;
    // A move to the end happens also when no column survived the normalisation.
    if (!columnIds.isEmpty() || toEnd) {
        error = store.update(id, columnIds, values, toEnd);
        if (error.isEmpty() && !columnIds.isEmpty())
            error = updateDerivedColumns(store, id, columnIds, false);
        if (error.isEmpty())
            error = store.load(id, stored);
        if (error.isEmpty()) {
            toOptionNames(stored);
            readBack = true;
        }
    }
    QStringList names;
    if (error.isEmpty() && replaceFiles) {
        error = store.removeFiles(id);
        if (error.isEmpty() && !files.isEmpty()) {
            if (!readBack) {
                error = store.load(id, stored);
                if (error.isEmpty())
                    toOptionNames(stored);
            }
            if (error.isEmpty()) {
                createAttachmentFileName(stored, files, names);
                error = store.addFiles(id, names);
            }
        }
    }
    if (!error.isEmpty())
        return error; // rolled back by the transaction object
    if (!transaction.commit())
        return QStringLiteral("更新失败");
    if (readBack)
        record = stored;
    if (replaceFiles) {
        files = names;
        record.fileNumber = names.size();
    }
    writeLog(QStringLiteral("update"), record.sysId);
    return QString();
}

QString BuArchiveCategoryLevel::updateArchive(QString recordId, QStringList columnIds, QStringList values,
                                              VeskArchiveLevelRecordData* record, bool toEnd)
{
    VeskArchiveLevelRecordData updated;
    updated.sysId = recordId;
    QStringList noFiles;
    const QString error = updateArchive(updated, columnIds, values, false, noFiles, toEnd);
    if (error.isEmpty() && record)
        *record = updated;
    return error;
}

// ---------------------------------------------------------------------------
// Batches

QString BuArchiveCategoryLevel::runBatch(int count, const BatchItem& item, ProgressCallback callback, void* context,
                                         const QString& beginFailText, const QString& action, const QString& logWhat,
                                         const std::function<QString()>& before, const std::function<QString()>& after)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return beginFailText;
    QString error = before ? before() : QString();
    if (!error.isEmpty())
        return error; // rolled back by the transaction object
    for (int i = 0; i < count; ++i) {
        int callValue = -1;
        error = item(i, callValue);
        if (!error.isEmpty())
            return error;
        if (callValue >= 0 && callback && !callback(callValue, context))
            return QString(); // cancelled: rolled back, no log line
    }
    error = after ? after() : QString();
    if (!error.isEmpty())
        return error;
    if (!transaction.commit())
        return beginFailText;
    writeLog(action, logWhat);
    return QString();
}

QString BuArchiveCategoryLevel::runOnEach(const QStringList& recordIds, const RecordStep& step,
                                          ProgressCallback callback, void* context, const QString& beginFailText,
                                          const QString& action)
{
    return runBatch(
        recordIds.size(),
        [&](int i, int& callValue) {
            const QString error = step(recordIds.at(i));
            callValue = i + 1;
            return error;
        },
        callback, context, beginFailText, action, QString::number(recordIds.size()));
}

QString BuArchiveCategoryLevel::remove(QString recordId)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    const QString error = store.remove(recordId);
    if (error.isEmpty())
        writeLog(QStringLiteral("remove"), recordId);
    return error;
}

QString BuArchiveCategoryLevel::remove(QStringList recordIds, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return runOnEach(
        recordIds, [&store](const QString& id) { return store.remove(id); }, callback, context,
        QStringLiteral("删除失败"), QStringLiteral("remove"));
}

QString BuArchiveCategoryLevel::attachment(QString baseDir, QList<VeskArchiveLevelRecordData> records,
                                           QList<int>& counts, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    int withFiles = 0;
    return runBatch(
        records.size(),
        [&](int i, int& callValue) {
            const VeskArchiveLevelRecordData& record = records.at(i);
            QStringList found;
            getPathAttachmentFileNames(baseDir, record, found);
            counts.append(found.size());
            if (found.isEmpty())
                return QString();
            QString error = store.removeFiles(record.sysId);
            if (error.isEmpty())
                error = store.addFiles(record.sysId, found);
            callValue = ++withFiles;
            return error;
        },
        callback, context, QStringLiteral("更新失败"), QStringLiteral("attachment"), QString::number(records.size()));
}

QString BuArchiveCategoryLevel::unattachment(QStringList recordIds, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return runOnEach(
        recordIds, [&store](const QString& id) { return store.removeFiles(id); }, callback, context,
        QStringLiteral("更新失败"), QStringLiteral("unattachment"));
}

QString BuArchiveCategoryLevel::loadAttachment(QString recordId, QStringList& files)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return store.getFiles(recordId, files);
}

QString BuArchiveCategoryLevel::updateFullSearchIndex(QStringList recordIds, bool indexed)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return QStringLiteral("更新失败");
    for (const QString& id : qAsConst(recordIds))
        store.updateFullSearchIndexFlag(id, indexed);
    if (!transaction.commit())
        return QStringLiteral("更新失败");
    return QString();
}

// ---------------------------------------------------------------------------
// Renumbering and moving

// One step of a renumbering batch, run on each record in order; "" or the error.
class BuRedoStep
{
public:
    virtual ~BuRedoStep() = default;
    virtual QString run(const QString& recordId) = 0;
};

namespace {

// Numbers one automatic-number column of a record by the store's statement.
class IncByStore : public BuRedoStep
{
public:
    IncByStore(DbArchivesCategoryLevel& store, void* statement, const QString& column)
        : store(store)
        , statement(statement)
        , column(column)
    { }
    QString run(const QString& recordId) override
    {
        return statement ? store.updateInc(statement, recordId) : store.updateInc(recordId, column);
    }

private:
    DbArchivesCategoryLevel& store;
    void* statement;
    QString column;
};

// Numbers one automatic-number column in memory, by the store's own rule; the
// zone is read at the first record. A record the numbering did not read (and the
// whole column when the zone cannot be read) is numbered by the store.
class IncInMemory : public BuRedoStep
{
public:
    IncInMemory(DbArchivesCategoryLevel& store, void* write, const QString& column, const QStringList& conditions,
                void* byStoreStatement)
        : store(store)
        , write(write)
        , column(column)
        , conditions(conditions)
        , byStore(store, byStoreStatement, column)
    { }
    QString run(const QString& recordId) override
    {
        if (state == NotRead)
            state = numbering.load(store, column, conditions) ? Read : LeftToStore;
        QString value;
        if (state == LeftToStore || !numbering.number(recordId, &value))
            return byStore.run(recordId);
        if (numbering.value(recordId) == value)
            return QString();
        if (!store.updateNumbering(write, recordId, value).isEmpty())
            return QStringLiteral("更新自增列失败");
        numbering.set(recordId, value);
        return QString();
    }

private:
    enum State { NotRead, Read, LeftToStore };
    DbArchivesCategoryLevel& store;
    void* write;
    QString column;
    QStringList conditions;
    IncByStore byStore;
    IncNumbering numbering;
    State state = NotRead;
};

// Pads one zero-filled column of a record by the store's statement.
class FillZeroByStore : public BuRedoStep
{
public:
    FillZeroByStore(DbArchivesCategoryLevel& store, void* statement, const QString& column, int length)
        : store(store)
        , statement(statement)
        , column(column)
        , length(length)
    { }
    QString run(const QString& recordId) override
    {
        return statement ? store.updateFillZero(statement, recordId, length)
                         : store.updateFillZero(recordId, column, length);
    }

private:
    DbArchivesCategoryLevel& store;
    void* statement;
    QString column;
    int length;
};

// Pads one zero-filled column in memory by each of its rules in turn; the values
// of both zones are read at the first record and a value is written only when the
// padding changes it. Records not read (removed ones, unknown ids) are left to the
// store, which reports them.
class FillZeroInMemory : public BuRedoStep
{
public:
    FillZeroInMemory(DbArchivesCategoryLevel& store, void* write, const QString& column)
        : store(store)
        , write(write)
        , column(column)
    { }
    void addRule(int length, void* byStoreStatement)
    {
        lengths.append(qMin(length, int(ZeroFill::maxLength)));
        byStore.emplace_back(store, byStoreStatement, column, length);
    }
    QString run(const QString& recordId) override
    {
        values.load(store, column);
        for (int i = 0; i < lengths.size(); ++i) {
            QString current;
            QString padded;
            if (!values.padded(recordId, lengths.at(i), &current, &padded)) {
                const QString error = byStore.at(size_t(i)).run(recordId);
                if (!error.isEmpty())
                    return error;
                continue;
            }
            if (padded == current)
                continue;
            if (!store.updateNumbering(write, recordId, padded).isEmpty())
                return QStringLiteral("更新补零列失败");
            values.set(recordId, padded);
        }
        return QString();
    }

private:
    DbArchivesCategoryLevel& store;
    void* write;
    QString column;
    QList<int> lengths;
    std::vector<FillZeroByStore> byStore;
    ZeroFillValues values;
};

// Computes one combined column of a record by the store's statement.
class CombineByStore : public BuRedoStep
{
public:
    CombineByStore(DbArchivesCategoryLevel& store, const QString& column)
        : store(store)
        , column(column)
    { }
    QString run(const QString& recordId) override { return store.updateCombine(recordId, column); }

private:
    DbArchivesCategoryLevel& store;
    QString column;
};

// The step of one automatic-number column: in memory where the rule allows it
// (the column and its conditions are plain columns of the level, none of them
// renumbered by the same batch), else by the store.
std::unique_ptr<BuRedoStep> incStep(DbArchivesCategoryLevel& store, PreparedStatements& kept,
                                    const BuVeskArchiveCategoryLevelData& level, const QString& column,
                                    const QStringList& batchColumns)
{
    void* statement = kept.keep(store.prepareUpdateInc(column));
    QStringList conditions;
    bool inMemory = level.isColumn(column);
    for (const BuSysArchiveIncreasementData& rule : qAsConst(level.increasements)) {
        if (rule.columnId != column || !level.isColumn(rule.conditionColumnId))
            continue;
        if (batchColumns.contains(rule.conditionColumnId))
            inMemory = false;
        if (!conditions.contains(rule.conditionColumnId))
            conditions.append(rule.conditionColumnId);
    }
    void* write = inMemory && !conditions.isEmpty() ? kept.keep(store.prepareUpdateNumbering(column)) : nullptr;
    if (!write)
        return std::make_unique<IncByStore>(store, statement, column);
    return std::make_unique<IncInMemory>(store, write, column, conditions, statement);
}

// The steps of the zero-fill rules, in rule order: the rules of one column padded
// in memory share one step at the place of the column's first rule.
void addFillZeroSteps(DbArchivesCategoryLevel& store, PreparedStatements& kept,
                      const BuVeskArchiveCategoryLevelData& level, std::vector<std::unique_ptr<BuRedoStep>>& steps)
{
    QHash<QString, FillZeroInMemory*> stepOfColumn;
    QSet<QString> byStoreColumns;
    for (const BuSysArchiveFillZeroData& rule : qAsConst(level.fillZeros)) {
        void* statement = kept.keep(store.prepareUpdateFillZero(rule.columnId));
        const bool inMemory
            = level.isColumn(rule.columnId) && rule.length > 0 && !byStoreColumns.contains(rule.columnId);
        FillZeroInMemory* step = inMemory ? stepOfColumn.value(rule.columnId) : nullptr;
        if (inMemory && !step) {
            void* write = kept.keep(store.prepareUpdateNumbering(rule.columnId));
            if (write) {
                auto made = std::make_unique<FillZeroInMemory>(store, write, rule.columnId);
                step = made.get();
                stepOfColumn.insert(rule.columnId, step);
                steps.push_back(std::move(made));
            } else {
                byStoreColumns.insert(rule.columnId);
            }
        }
        if (step)
            step->addRule(rule.length, statement);
        else
            steps.push_back(std::make_unique<FillZeroByStore>(store, statement, rule.columnId, rule.length));
    }
}

} // namespace

QString BuArchiveCategoryLevel::runRedo(const QStringList& recordIds, ProgressCallback callback, void* context,
                                        const QString& action, const RedoPrepare& prepare)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    PreparedStatements kept(store);
    RedoSteps steps;
    prepare(store, kept, steps);
    return runBatch(
        recordIds.size(),
        [&](int i, int& callValue) {
            for (const std::unique_ptr<BuRedoStep>& step : steps) {
                const QString error = step->run(recordIds.at(i));
                if (!error.isEmpty())
                    return error;
            }
            callValue = i;
            return QString();
        },
        callback, context, QStringLiteral("更新失败"), action, QString::number(recordIds.size()));
}

QString BuArchiveCategoryLevel::redoInc(QStringList recordIds, ProgressCallback callback, void* context)
{
    QStringList columns;
    for (const BuSysArchiveIncreasementData& rule : qAsConst(levelData->increasements)) {
        if (!columns.contains(rule.columnId))
            columns.append(rule.columnId);
    }
    if (columns.isEmpty())
        return QStringLiteral("未配置自增项");
    return runRedo(recordIds, callback, context, QStringLiteral("redoInc"),
                   [&](DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps) {
                       for (const QString& column : qAsConst(columns))
                           steps.push_back(incStep(store, kept, *levelData, column, columns));
                   });
}

QString BuArchiveCategoryLevel::redoFillzero(QStringList recordIds, ProgressCallback callback, void* context)
{
    if (levelData->fillZeros.isEmpty())
        return QStringLiteral("未配置补零项");
    return runRedo(recordIds, callback, context, QStringLiteral("redoFillzero"),
                   [&](DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps) {
                       addFillZeroSteps(store, kept, *levelData, steps);
                   });
}

QString BuArchiveCategoryLevel::redoCombine(QStringList recordIds, ProgressCallback callback, void* context)
{
    if (levelData->combines.isEmpty())
        return QStringLiteral("未配置组合项");
    const QString archiveNumber = levelData->getDHColumnid();
    QStringList columns;
    for (const BuSysArchiveCombineData& part : qAsConst(levelData->combines)) {
        if (!columns.contains(part.columnId) && (archiveNumber.isEmpty() || part.columnId != archiveNumber))
            columns.append(part.columnId);
    }
    return redoCombined(recordIds, callback, context, QStringLiteral("redoCombine"), columns);
}

QString BuArchiveCategoryLevel::redoCombined(const QStringList& recordIds, ProgressCallback callback, void* context,
                                             const QString& action, const QStringList& columns)
{
    return runRedo(recordIds, callback, context, action,
                   [&](DbArchivesCategoryLevel& store, PreparedStatements&, RedoSteps& steps) {
                       for (const QString& column : columns)
                           steps.push_back(std::make_unique<CombineByStore>(store, column));
                   });
}

QString BuArchiveCategoryLevel::redoDangHao(QStringList recordIds, ProgressCallback callback, void* context)
{
    if (levelData->combines.isEmpty())
        return QStringLiteral("档号不是置组合项");
    const QString archiveNumber = levelData->getDHColumnid();
    if (archiveNumber.isEmpty())
        return QStringLiteral("未配置档号项");
    return redoCombined(recordIds, callback, context, QStringLiteral("redoDangHao"), QStringList{archiveNumber});
}

QString BuArchiveCategoryLevel::move(QString recordId, QString targetRecordId, int zoneMarker)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    VeskArchiveLevelRecordData moved;
    QString error = store.load(recordId, moved);
    if (!error.isEmpty())
        return error;
    VeskArchiveLevelRecordData target;
    error = store.load(targetRecordId, target);
    if (!error.isEmpty())
        return error;
    const int from = moved.userOrder;
    const int to = target.userOrder;
    if (from == to)
        return QStringLiteral("not need move");
    BuTransaction transaction;
    if (!transaction.begin())
        return QStringLiteral("更新Order列失败");
    error = store.adjustOrder(from, to, zoneMarker);
    if (error.isEmpty())
        error = store.updateOrder(recordId, to);
    if (!error.isEmpty())
        return error;
    if (!transaction.commit())
        return QStringLiteral("更新Order列失败");
    return QString();
}

// ---------------------------------------------------------------------------
// Spreadsheet import

QString BuArchiveCategoryLevel::importPrecheck(QStringList columnIds, QList<QStringList> rows)
{
    rows = fittedRows(rows, columnIds.size());

    // 1. Every required column of the level is among the imported ones.
    QList<int> required;
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    for (const BuSysArchiveColumnData& column : columns) {
        if (!column.isNotNull)
            continue;
        const int at = columnIds.indexOf(column.sysId);
        if (at < 0)
            return QStringLiteral("Excel中数据无必填写项：[") + column.name + QStringLiteral("]");
        required.append(at);
    }

    // 2. Their cells are filled (blanks count as filled).
    for (int r = 0; r < rows.size() && !required.isEmpty(); ++r) {
        for (const int at : qAsConst(required)) {
            if (rows.at(r).at(at).isEmpty())
                return QStringLiteral("Excel中数据不能为空：[%1]行,[%2]列").arg(r + 2).arg(at + 1);
        }
    }

    // 3. No two rows are equal; rows are grouped by hashing, not compared in pairs.
    QHash<QString, int> groupOfKey;
    QVector<QVector<int>> groups;
    QVector<int> groupOf(rows.size());
    QVector<int> placeInGroup(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QString key = RecordValues::cellsKey(rows.at(r));
        auto it = groupOfKey.find(key);
        if (it == groupOfKey.end()) {
            it = groupOfKey.insert(key, groups.size());
            groups.append(QVector<int>());
        }
        groupOf[r] = it.value();
        placeInGroup[r] = groups[it.value()].size();
        groups[it.value()].append(r);
    }
    QString report;
    for (int a = 0; a < rows.size() && report.size() <= 99; ++a) {
        const QVector<int>& group = groups.at(groupOf.at(a));
        for (int k = placeInGroup.at(a) + 1; k < group.size() && report.size() <= 99; ++k)
            report += QStringLiteral(" [%1]行=[%2]\n").arg(a + 2).arg(group.at(k) + 2);
    }
    if (!report.isEmpty())
        return QStringLiteral("Excel中数据相同：\n") + report;
    return QString();
}

QString BuArchiveCategoryLevel::import(QStringList columnIds, QList<QStringList> rows, ProgressCallback callback,
                                       void* context, int zoneMarker)
{
    QString error = importPrecheck(columnIds, rows);
    if (!error.isEmpty())
        return error;
    rows = fittedRows(rows, columnIds.size());

    // Option names become stored values; anything else is refused before the database is touched.
    QList<int> optionPositions;
    for (int p = 0; p < columnIds.size(); ++p) {
        if (comboxColumnIds.contains(columnIds.at(p)))
            optionPositions.append(p);
    }
    for (int r = 0; r < rows.size() && !optionPositions.isEmpty(); ++r) {
        QStringList& row = rows[r];
        for (const int p : qAsConst(optionPositions)) {
            const QString key = columnIds.at(p) + row.at(p);
            const auto named = optionNameToCode.constFind(key);
            if (named != optionNameToCode.constEnd())
                row[p] = named.value();
            else if (!optionCodeToName.contains(key))
                return QStringLiteral("Excel:行[%1]列[%2]中数据不在选择列表中，请检查导入数据！").arg(r + 2).arg(p + 1);
        }
    }

    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    PreparedStatements kept(store);
    void* insert = rows.isEmpty() ? nullptr : kept.keep(store.prepareInsert(columnIds, zoneMarker));

    // Equal records that the zone held before do not refuse the import; only those it makes do.
    const QList<BuSysArchiveColumnData> columns = levelData->getColumns();
    QVector<int> cellOfColumn(columns.size(), -1);
    for (int c = 0; c < columns.size(); ++c)
        cellOfColumn[c] = columnIds.indexOf(columns.at(c).sysId);
    auto recordKey = [](const QStringList& values) { return RecordValues::groupKey(values); };
    bool zoneHadEqual = false;
    QSet<QString> existing;

    auto before = [&]() {
        if (rows.isEmpty())
            return QString();
        zoneHadEqual = store.checkSameRecord(zoneMarker);
        if (!zoneHadEqual)
            return QString();
        QList<VeskArchiveLevelRecordData> records;
        const int start = zoneMarker >= 1000000000 ? 1000000000 : 0;
        const QString loadError = store.load(records, {}, {}, {}, start, 0, nullptr);
        for (const VeskArchiveLevelRecordData& record : qAsConst(records))
            existing.insert(recordKey(record.values));
        return loadError;
    };
    auto item = [&](int i, int& callValue) {
        const QStringList& row = rows.at(i);
        const QString id = DbSql::newId();
        qDebug().noquote() << "import row:" << i + 1 << " aid:" << id;
        const QString insertError
            = insert ? store.insert(insert, id, row) : store.insert(id, columnIds, row, zoneMarker);
        if (insertError.isEmpty())
            callValue = i + 1;
        return insertError;
    };
    auto after = [&]() {
        if (rows.isEmpty())
            return QString();
        bool made = false;
        if (!zoneHadEqual) {
            made = store.checkSameRecord(zoneMarker);
        } else {
            // The zone held equal records before: compare the imported rows with it and with each other.
            for (int r = 0; r < rows.size() && !made; ++r) {
                QStringList values;
                for (int c = 0; c < columns.size(); ++c)
                    values.append(cellOfColumn.at(c) < 0 ? QString() : rows.at(r).at(cellOfColumn.at(c)));
                const QString key = recordKey(values);
                made = existing.contains(key);
                existing.insert(key);
            }
        }
        return made ? QStringLiteral("Excel中部分数据已经存在于档案目录中，请检查导入数据！") : QString();
    };
    return runBatch(rows.size(), item, callback, context, QStringLiteral("加入失败"), QStringLiteral("import"),
                    QString::number(rows.size()), before, after);
}
