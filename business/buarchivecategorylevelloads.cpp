/*
 * Reads records of one archive category level, each call building a fresh DbArchivesCategoryLevel
 * for the session's user. Stored codes in option columns are turned back into display names
 * through optionCodeToName, keyed by column id plus stored value, while incoming filters first
 * pass through toOptionCodes. The overloads that take second-directory names and codes build "or"
 * conditions on the organisation column with secondDirFilters, then delegate to the filter-list
 * overloads. The async load passes rows one at a time through onReadedOneArchive. That handler
 * reads asyncColumnIds and asyncComboxIndexes, which loadArchivesAnsyc fills before it starts the
 * load; onReadFinished then schedules this object's deletion.
 */
#include "buarchivecategorylevel.h"

#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"

namespace {

const char* const personnelTemplateId = "00000001-0005-0000-0000-000000000000";

} // namespace

// ---------------------------------------------------------------------------
// Loads

QString BuArchiveCategoryLevel::loadArchive(QString recordId, VeskArchiveLevelRecordData& record)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return loadWithNames(store, recordId, record);
}

// Values come back positional to columnIds, so values[i] belongs to columnIds[i]; the loop stops
// at whichever list is shorter.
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
        // Key is column id plus stored value, so column "c1" holding "02" looks up "c102"; a code
        // with no name stays as it was stored.
        loaded.values[i] = optionCodeToName.value(columnIds.at(i) + loaded.values.at(i), loaded.values.at(i));
    }
    // The caller's record is assigned only on success; on error it is left untouched.
    record = loaded;
    return QString();
}

QString BuArchiveCategoryLevel::loadArchivesByIds(const QStringList& recordIds,
                                                  QList<VeskArchiveLevelRecordData>& records)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    // Records are appended, so only the entries added by this load are converted, and entries the
    // caller already had stay as they were.
    const int before = records.size();
    const QString error = store.load(recordIds, records);
    // Names are converted even when the store reported an error, so whatever rows did arrive are
    // still shown by name.
    for (int i = before; i < records.size(); ++i)
        toOptionNames(records[i]);
    return error;
}

QString BuArchiveCategoryLevel::loadArchives(QList<VeskArchiveLevelRecordData>& records,
                                             QList<VeskArchiveLevelFilterData> filters,
                                             QList<VeskArchiveLevelFilterData> secondDirFilters, int start,
                                             int pageSize, int* total, int knownTotal)
{
    toOptionCodes(filters, false);
    toOptionCodes(secondDirFilters, true);
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    const int before = records.size();
    // sortKeys() supplies the ordering; knownTotal goes to the store along with the total pointer.
    const QString error
        = store.load(records, filters, secondDirFilters, sortKeys(), start, pageSize, total, knownTotal);
    if (!error.isEmpty())
        return error;
    for (int i = before; i < records.size(); ++i)
        toOptionNames(records[i]);
    // Regrouping runs after the names are restored, but it matches option name or code, so either
    // form would be placed.
    regroupPersonnel(records);
    return QString();
}

// Stable partition by the option order of the first JQWT column. With options A, B and records
// x(B), y(A), z(other), w(A), the result is y, w, x, z: records matching no option go last in
// their original order. Values are taken by the column's position in getColumns, and a missing
// value reads as an empty string.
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
    // Records stay unchanged when the level has no JQWT column or its options cannot be read.
    if (position < 0 || !levelData->getCombox(columns.at(position).sysId, options))
        return;
    // Each option pass copies the records not yet placed, so the work is the option count times
    // the record count.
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

// When the level has no organisation column or no names are given, nothing is added and filters
// stay untouched. Otherwise each non-blank name becomes an "=" condition joined by "or", using the
// code when one is given and the name when not.
QString BuArchiveCategoryLevel::secondDirFilters(QStringList names, QStringList codes,
                                                 QList<VeskArchiveLevelFilterData>& filters,
                                                 QList<VeskArchiveLevelFilterData>& second) const
{
    const QString organisation = levelData->getJGWTColumnid();
    if (organisation.isEmpty() || names.isEmpty())
        return QString();
    // Names and codes are paired by index, so lists of unequal length are refused before anything
    // is built.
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
    // Every existing filter on the organisation column is dropped, even when all names were blank,
    // leaving second as the only conditions on it; the loop walks backwards so removals do not
    // shift unvisited indices.
    for (int i = filters.size() - 1; i >= 0; --i) {
        if (filters.at(i).columnId == organisation)
            filters.removeAt(i);
    }
    return QString();
}

QString BuArchiveCategoryLevel::loadArchives(QList<VeskArchiveLevelRecordData>& records, QStringList secondDirNames,
                                             QStringList secondDirCodes, QList<VeskArchiveLevelFilterData> filters,
                                             int start, int pageSize, int* total, int knownTotal)
{
    QList<VeskArchiveLevelFilterData> second;
    const QString error = secondDirFilters(secondDirNames, secondDirCodes, filters, second);
    if (!error.isEmpty())
        return error;
    return loadArchives(records, filters, second, start, pageSize, total, knownTotal);
}

// Unlike the synchronous loads, this returns as soon as loadAnsyc does, and rows arrive later as
// signals. asyncColumnIds (all level columns in order) and asyncComboxIndexes (the first of each
// shownOptionColumns pair) are cleared and rebuilt here. A second async load on the same object
// overwrites what the handlers of the first one read.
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
    // Both connections are made before loadAnsyc starts, so rows it signals straight away still
    // reach this object.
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

// Converts the record in place before passing on the same pointer. Indexes beyond the record's
// values or the column list are skipped, and a null pointer is forwarded unchanged.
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

// deleteLater defers the deletion, so receivers of readFinished can still use this object during
// the emit, but not after control returns to the event loop.
void BuArchiveCategoryLevel::onReadFinished()
{
    emit readFinished();
    deleteLater();
}

// Positions are relative to the requested columnIds rather than to the level's columns. Unlike
// loadArchives, this load does not regroup personnel records.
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
