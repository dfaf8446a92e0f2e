/*
 * Reads a level's records from its table, using SQL built by LevelStatements, and runs its
 * transactions and index creation. Each query opens a DBHelper and reads a scoped result set.
 * Every record row begins with the same six system columns, decoded by readRecord, and is followed
 * by value columns. Paged loads keep a per-thread cache of counts, tagged with the database change
 * mark, so a known total is reused only while nothing has been committed. The asynchronous load
 * gives its SQL to a select thread, forwards its signals, and deletes this object once reading
 * finishes.
 */
#include "dbarchivescategorylevel.h"

#include <algorithm>

#include <QDebug>
#include <QHash>
#include <QThread>

#include "dbarchivesselectthread.h"
#include "dbsql.h"
#include "dbuser.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

// The store object of one level: its statements, loads, transactions and indexes.
// Writes, numbering and attachment rows are in dbarchivescategorylevelwrites.cpp.

DbArchivesCategoryLevel::DbArchivesCategoryLevel(DbUser* user, BuVeskArchiveCategoryLevelData* level)
    : QObject(nullptr)
    , user(user)
    , level(level)
    , statements(level, user ? user->loginName : QString())
    , files(level->category ? level->category->category.tableName : QString())
{
    // The column list, index, table name and zone condition come from statements, so queries built
    // here and by statements agree on column order and table.
    columns = statements.columns;
    columnIndex = statements.columnIndex;
    tableName = statements.tableName;
    arrangedZoneCondition = statements.arrangedZoneCondition;
}

DbArchivesCategoryLevel::~DbArchivesCategoryLevel()
{
    // Each prepared insert statement held in insertStatements is released with freePrepareObj when
    // the level object goes.
    for (void* statement : qAsConst(insertStatements))
        freePrepareObj(statement);
}

// ---------------------------------------------------------------------------
// Loads

QString DbArchivesCategoryLevel::ConvertFilterToString(QList<VeskArchiveLevelFilterData> filters)
{
    return statements.filter(filters);
}

void DbArchivesCategoryLevel::readRecord(DBResultSet* rs, int valueCount, VeskArchiveLevelRecordData& record)
{
    // Row layout: 0 user order, 1 transfer flag, 2 borrow flag, 3 full-search flag, 4 sys id, 5
    // file number, then valueCount value columns from index 6 in the order they were selected.
    record.userOrder = rs->getInt(0);
    record.isTransfer = rs->getBool(1);
    record.isBorrow = rs->getBool(2);
    record.fullSearchIndex = rs->getBool(3);
    record.sysId = rs->getString(4);
    record.fileNumber = rs->getInt(5);
    for (int i = 0; i < valueCount; ++i)
        record.values.append(rs->getString(6 + i));
}

namespace {

// The last counts of this thread, by their statement, with the mark of the
// database read before each was counted.
struct Count
{
    // -1 stands for no count; an empty mark never matches, see countStillHolds.
    int total = -1;
    QByteArray mark;
};

QHash<QString, Count>& counts()
{
    // thread_local gives each thread its own cache, so no lock is needed and one thread's counts
    // are never seen by another.
    static thread_local QHash<QString, Count> made;
    return made;
}

void rememberCount(const QString& sql, int total, const QByteArray& mark)
{
    QHash<QString, Count>& made = counts();
    // Once more than 32 statements are cached, the whole cache is dropped before the insert, so it
    // holds at most 33 entries.
    if (made.size() > 32)
        made.clear();
    made.insert(sql, Count{total, mark});
}

bool countStillHolds(const QString& sql, int total, const QByteArray& mark)
{
    const auto found = counts().constFind(sql);
    // A count is reused only for the same SQL and the same total, with a non-empty mark equal to
    // the mark just read; an empty mark therefore always forces a recount.
    return found != counts().constEnd() && found->total == total && !found->mark.isEmpty() && found->mark == mark;
}

} // namespace

// Appends one page of rows to records. With total set, the count is always run and returned; with
// only knownTotal set, that total is trusted while the cache shows no commit since it was counted.
// Example: a first call with total gets 1000 under mark M; a later call passing 1000 while the
// mark is still M skips the count query, but under a new mark it recounts.
QString DbArchivesCategoryLevel::runPagedLoad(QList<VeskArchiveLevelRecordData>& records,
                                              const QStringList& physicalColumns,
                                              const QList<VeskArchiveLevelFilterData>& filters,
                                              const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                                              const QList<BuSysArchiveOrderData>& orders, int start, int pageSize,
                                              int* total, int knownTotal)
{
    DBHelper db;
    const QString countSql = statements.count(filters, secondDirFilters, orders, start);
    // The mark is read before the count: a commit after it changes the mark,
    // so the count is never taken for one made after that commit.
    const QByteArray mark = knownTotal >= 0 || total ? DBHelper::changeMark() : QByteArray();
    if (total) {
        *total = db.scalar(countSql).toInt();
        knownTotal = *total;
        rememberCount(countSql, *total, mark);
    } else if (knownTotal >= 0 && !countStillHolds(countSql, knownTotal, mark)) {
        // The database changed since that count: a page read from the end with
        // it would be shifted by the records added or removed meanwhile.
        knownTotal = db.scalar(countSql).toInt();
        rememberCount(countSql, knownTotal, mark);
    }
    bool backwards = false;
    QString sql = statements.select(physicalColumns, filters, secondDirFilters, orders, start, pageSize, nullptr,
                                    knownTotal, &backwards);
    // Rows already in records are left alone; only rows appended from here on are erased or
    // reversed.
    const int before = records.size();
    QString error = readRows(sql, physicalColumns.size(), records);
    // A commit between the count and the page's rows leaves the count short of
    // them or past them: the page is read again from its start.
    if (error.isEmpty() && backwards && DBHelper::changeMark() != mark) {
        records.erase(records.begin() + before, records.end());
        backwards = false;
        sql = statements.select(physicalColumns, filters, secondDirFilters, orders, start, pageSize, nullptr, -1,
                                nullptr);
        error = readRows(sql, physicalColumns.size(), records);
    }
    if (!error.isEmpty())
        return error;
    if (backwards)
        std::reverse(records.begin() + before, records.end());
    return QString();
}

// Appends every row of sql to records; it fails only when the query returns no result set, and the
// error text is also written to the debug log.
QString DbArchivesCategoryLevel::readRows(const QString& sql, int valueCount,
                                          QList<VeskArchiveLevelRecordData>& records)
{
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:load2" << sql;
        return QStringLiteral("内部错误:load2");
    }
    while (rs->next()) {
        VeskArchiveLevelRecordData record;
        readRecord(rs.get(), valueCount, record);
        records.append(record);
    }
    return QString();
}

QString DbArchivesCategoryLevel::load(QList<VeskArchiveLevelRecordData>& records,
                                      QList<VeskArchiveLevelFilterData> filters,
                                      QList<VeskArchiveLevelFilterData> secondDirFilters,
                                      QList<BuSysArchiveOrderData> orders, int start, int pageSize, int* total,
                                      int knownTotal)
{
    // Reads every physical column of the level.
    return runPagedLoad(records, statements.allPhysicalColumns(), filters, secondDirFilters, orders, start, pageSize,
                        total, knownTotal);
}

QString DbArchivesCategoryLevel::load(QList<VeskArchiveLevelRecordData>& records, QStringList& columnIds,
                                      QList<VeskArchiveLevelFilterData> filters,
                                      QList<VeskArchiveLevelFilterData> secondDirFilters,
                                      QList<BuSysArchiveOrderData> orders, int start, int pageSize, int* total,
                                      int knownTotal)
{
    // Column ids are mapped to their real column names through level; the first unknown id ends
    // the load with an error before any query runs.
    QStringList names;
    for (const QString& id : columnIds) {
        BuSysArchiveColumnData column;
        if (!level->getColumn(id, column)) {
            qDebug() << "内部错误:load3:" << id;
            return QStringLiteral("内部错误:load3");
        }
        names.append(column.realColumnName);
    }
    return runPagedLoad(records, names, filters, secondDirFilters, orders, start, pageSize, total, knownTotal);
}

// selectPart supplies the six fixed columns; statements.selectOne adds the value columns and the
// id condition. When no row matches, a separate error text is returned and record is unchanged.
QString DbArchivesCategoryLevel::loadOne(const QString& selectPart, const QStringList& physicalColumns,
                                         const QString& recordSysId, VeskArchiveLevelRecordData& record)
{
    const QString sql = statements.selectOne(selectPart, physicalColumns, recordSysId);
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:load1" << sql;
        return QStringLiteral("内部错误:load1");
    }
    if (!rs->next())
        return QStringLiteral("没有记录");
    VeskArchiveLevelRecordData loaded = record;
    readRecord(rs.get(), physicalColumns.size(), loaded);
    // record is overwritten only after the row is fully read, so on any error the caller's record
    // stays as it was.
    record = loaded;
    return QString();
}

QString DbArchivesCategoryLevel::load(QString recordSysId, VeskArchiveLevelRecordData& record)
{
    return loadOne(QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], "
                                  "[sys_id], [sys_filenumber] "),
                   statements.allPhysicalColumns(), recordSysId, record);
}

QString DbArchivesCategoryLevel::load(const QStringList& recordSysIds, QList<VeskArchiveLevelRecordData>& records)
{
    // Ids are read in chunks of 500 and quoted one by one; an empty list runs no query and returns
    // no error. Deleted rows and ids with no row give no record, and the rows come in the order
    // the database returns them.
    const QStringList physical = statements.allPhysicalColumns();
    const int chunk = 500;
    for (int at = 0; at < recordSysIds.size(); at += chunk) {
        QStringList quoted;
        for (const QString& id : recordSysIds.mid(at, chunk))
            quoted.append(DbSql::quote(id));
        QString sql = QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], "
                                     "[sys_id], [sys_filenumber] ");
        for (const QString& name : physical)
            sql += QLatin1Char(',') + DbSql::ident(name);
        sql += QStringLiteral(" from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_id] in (")
               + quoted.join(QLatin1Char(',')) + QStringLiteral(") and +[sys_isdel]=0");
        DBHelper db;
        ScopedResultSet rs(db.select(sql));
        if (!rs) {
            qDebug() << "内部错误:load5" << sql;
            return QStringLiteral("内部错误:load5");
        }
        while (rs->next()) {
            VeskArchiveLevelRecordData record;
            readRecord(rs.get(), physical.size(), record);
            records.append(record);
        }
        // A read that fails after the rows has its error reported here; records from earlier
        // chunks and rows already read stay in records.
        if (rs->failed())
            return QStringLiteral("内部错误:load5");
    }
    return QString();
}

QString DbArchivesCategoryLevel::load(QString recordSysId, QStringList columnIds, VeskArchiveLevelRecordData& record)
{
    QStringList names;
    for (const QString& id : columnIds) {
        bool found = false;
        // Names come from statements.physicalColumn, and the error text names the first unknown
        // id.
        const QString name = statements.physicalColumn(id, &found);
        if (!found)
            return QStringLiteral("列不存在[") + id + QLatin1Char(']');
        names.append(name);
    }
    return loadOne(QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], "
                                  "[sys_fullsearchindex],[sys_id], [sys_filenumber] "),
                   names, recordSysId, record);
}

QString DbArchivesCategoryLevel::loadZoneOrders(int low, int high, int zoneMarker, QStringList& ids, QList<int>& orders)
{
    const QString sql = statements.zoneOrders(low, high, zoneMarker);
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:load4" << sql;
        return QStringLiteral("内部错误:load4");
    }
    // ids and orders grow in step, so index i in one matches index i in the other.
    while (rs->next()) {
        ids.append(rs->getString(0));
        orders.append(rs->getInt(1));
    }
    return QString();
}

QString DbArchivesCategoryLevel::loadOrdersOf(const QStringList& ids, QHash<QString, int>& orders)
{
    // A few hundred ids per statement keep each statement short.
    const int chunk = 500;
    // One DBHelper serves every chunk; a failure returns at once, leaving the orders of earlier
    // chunks in the hash.
    DBHelper db;
    for (int from = 0; from < ids.size(); from += chunk) {
        QStringList quoted;
        for (int i = from; i < qMin(from + chunk, int(ids.size())); ++i)
            quoted.append(DbSql::quote(ids.at(i)));
        const QString sql = statements.ordersOf(quoted);
        ScopedResultSet rs(db.select(sql));
        if (!rs) {
            qDebug() << "内部错误:load5" << sql;
            return QStringLiteral("内部错误:load5");
        }
        while (rs->next())
            orders.insert(rs->getString(0), rs->getInt(1));
    }
    return QString();
}

namespace {

// Reads the rows of a numbering query (LevelStatements::numberingRows layout).
bool readNumberingRows(const QString& sql, int valueCount, QList<NumberingRow>& rows)
{
    // Row layout: 0 sys id, 1 row number as 64-bit, 2 user order, 3 current flag and 4 null flag
    // (each true when non-zero), then valueCount values from index 5. False only when the query
    // returns no result set.
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return false;
    while (rs->next()) {
        NumberingRow row;
        row.sysId = rs->getString(0);
        row.row = rs->getLongLong(1);
        row.userOrder = rs->getInt(2);
        row.current = rs->getInt(3) != 0;
        row.hasNull = rs->getInt(4) != 0;
        row.values.reserve(valueCount);
        for (int i = 0; i < valueCount; ++i)
            row.values.append(rs->getString(5 + i));
        rows.append(row);
    }
    return true;
}

// The physical names of the column ids; false (with the debug line) for an unknown id.
bool physicalNames(const LevelStatements& statements, const QStringList& columnIds, QStringList* names)
{
    // Stops at the first unknown id; names then ends with the name looked up for that id, so
    // callers use names only when this returns true.
    for (const QString& id : columnIds) {
        bool found = false;
        names->append(statements.physicalColumn(id, &found));
        if (!found) {
            LevelStatements::unknownColumn(id);
            return false;
        }
    }
    return true;
}

} // namespace

QString DbArchivesCategoryLevel::loadNumberingRows(const QStringList& recordSysIds, const QStringList& columnIds,
                                                   QList<NumberingRow>& rows)
{
    QStringList names;
    if (!physicalNames(statements, columnIds, &names))
        return QStringLiteral("存在未知列");
    // First the rows of the ids, from the id index alone (sorted ids walk it in its
    // order), then the records in row order, which walks the table in its order.
    QStringList ids = recordSysIds;
    // The sort ignores case; ids that differ only in case may end up in either order.
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const int chunk = 500;
    DBHelper db;
    QVector<qint64> rowNumbers;
    rowNumbers.reserve(ids.size());
    for (int start = 0; start < ids.size(); start += chunk) {
        QStringList quoted;
        for (int i = start; i < qMin(start + chunk, int(ids.size())); ++i)
            quoted.append(DbSql::quote(ids.at(i)));
        const QString sql = statements.rowsOfIds(quoted);
        ScopedResultSet rs(db.select(sql));
        if (!rs) {
            qDebug() << "内部错误:numbering rows" << sql.left(400);
            return QStringLiteral("内部错误:numbering rows");
        }
        while (rs->next())
            rowNumbers.append(rs->getLongLong(0));
    }
    std::sort(rowNumbers.begin(), rowNumbers.end());
    // Sorting and removing duplicates means two ids on one row, or one id given twice, read that
    // row once; for example rows [7, 3, 7] become [3, 7].
    rowNumbers.erase(std::unique(rowNumbers.begin(), rowNumbers.end()), rowNumbers.end());
    for (int start = 0; start < rowNumbers.size(); start += chunk) {
        QStringList numbers;
        for (int i = start; i < qMin(start + chunk, int(rowNumbers.size())); ++i)
            numbers.append(QString::number(rowNumbers.at(i)));
        const QString sql = statements.numberingRows(numbers, names);
        // On failure rows keeps what earlier chunks appended.
        if (!readNumberingRows(sql, names.size(), rows)) {
            qDebug() << "内部错误:numbering rows" << sql.left(400);
            return QStringLiteral("内部错误:numbering rows");
        }
    }
    return QString();
}

QString DbArchivesCategoryLevel::loadNumberingGroup(const QStringList& conditionIds, const QStringList& conditionValues,
                                                    const QString& columnId, int lastOrder, QList<NumberingRow>& rows)
{
    QStringList names;
    // The numbered column is added last, so its name is names.last() and the condition names are
    // the first conditionIds.size() entries, in the same order as conditionValues.
    if (!physicalNames(statements, conditionIds + QStringList{columnId}, &names))
        return QStringLiteral("存在未知列");
    const QString sql
        = statements.numberingGroup(names.mid(0, conditionIds.size()), conditionValues, names.last(), lastOrder);
    // Numbering group rows carry one value column, the numbered column's value.
    if (!readNumberingRows(sql, 1, rows)) {
        qDebug() << "内部错误:numbering group" << sql;
        return QStringLiteral("内部错误:numbering group");
    }
    return QString();
}

QString DbArchivesCategoryLevel::eachCurrentValues(const QStringList& columnIds,
                                                  const std::function<void(const QStringList&)>& each)
{
    QStringList names;
    if (!physicalNames(statements, columnIds, &names))
        return QStringLiteral("存在未知列");
    // The leading constant keeps the select list valid with no columns and puts the values from
    // index 1.
    QString sql = QStringLiteral("select 0");
    for (const QString& name : qAsConst(names))
        sql += QLatin1Char(',') + DbSql::ident(name);
    sql += QStringLiteral(" from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_isdel]=0");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:current values" << sql;
        return QStringLiteral("内部错误:current values");
    }
    // each receives the same list every time, cleared and refilled for each row, so a caller that
    // keeps values must copy them.
    QStringList values;
    while (rs->next()) {
        values.clear();
        for (int i = 0; i < names.size(); ++i)
            values.append(rs->getString(1 + i));
        each(values);
    }
    if (rs->failed())
        return QStringLiteral("内部错误:current values");
    return QString();
}

bool DbArchivesCategoryLevel::checkSameRecord(int zoneMarker)
{
    const QString sql = statements.equalRecords(zoneMarker);
    // With no statement for this zone, true is returned without a query.
    if (sql.isEmpty())
        return true;
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    // True when the query cannot run or returns a row; false only when it runs and finds no row.
    return !rs || rs->next();
}

QString DbArchivesCategoryLevel::loadAnsyc(QList<VeskArchiveLevelFilterData> filters,
                                           QList<VeskArchiveLevelFilterData> secondDirFilters,
                                           QList<BuSysArchiveOrderData> orders, int start, int pageSize)
{
    const QStringList names = statements.allPhysicalColumns();
    QString sql = statements.select(names, filters, secondDirFilters, orders, start, pageSize, nullptr);

    DBArchivesSelectThread* thread = new DBArchivesSelectThread();
    connect(thread, &DBArchivesSelectThread::readedOneArchive, this, &DbArchivesCategoryLevel::onReadedOneArchive);
    connect(thread, &DBArchivesSelectThread::readFinished, this, &DbArchivesCategoryLevel::onReadedFinished);
    // The thread deletes itself when it finishes; this object never deletes it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->set(sql, names.size());
    thread->start(QThread::InheritPriority);
    // The call blocks, polling every 50 ms, until the thread sets started, so rows are read only
    // after the connections above are in place.
    while (!thread->started.load())
        QThread::msleep(50);
    // The result always comes through the signals; the returned text is always empty.
    return QString();
}

void DbArchivesCategoryLevel::onReadedOneArchive(void* archive)
{
    // The archive pointer is forwarded as received; this object neither keeps nor frees it.
    emit readedOneArchive(archive);
}

void DbArchivesCategoryLevel::onReadedFinished()
{
    emit readFinished();
    // The level object deletes itself after a finished asynchronous read, so callers must not use
    // it after readFinished.
    deleteLater();
}

// ---------------------------------------------------------------------------
// Transactions and indexes

bool DbArchivesCategoryLevel::beginTrans()
{
    DBHelper db;
    // Returns the result DBHelper gives, with nothing added.
    return db.beginTrans();
}

bool DbArchivesCategoryLevel::endTrans(bool commit)
{
    DBHelper db;
    // commit is passed on to DBHelper unchanged.
    return db.endTrans(commit);
}

QString DbArchivesCategoryLevel::createIndexes()
{
    const QStringList sqls = statements.indexes();
    for (const QString& statement : sqls) {
        // The first statement that fails ends the run with an error; indexes made before it stay.
        if (DbSql::exec(statement) < 0) {
            qDebug() << "index not created:" << statement;
            return QStringLiteral("创建索引失败");
        }
    }
    // The attachment rows are looked up by name too (a file's owner); the
    // lookups work without the index, only slower.
    const QString byName = files.nameIndexStatement();
    if (DbSql::exec(byName) < 0)
        qDebug() << "index not created:" << byName;
    return QString();
}
