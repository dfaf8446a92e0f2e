#include "dbarchivescategorylevel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QThread>

#include "dbarchivesselectthread.h"
#include "dbsql.h"
#include "dbsysarchivescategory.h"
#include "dbuser.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"
#include "zerofill.h"

namespace {

const int collectionZoneStart = 1000000000;

const char* const systemColumns
    = "select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], [sys_filenumber] ";

bool inCollectionZone(int zoneMarker)
{
    return zoneMarker > collectionZoneStart - 1;
}

QString unknownColumn(const QString& columnId)
{
    qDebug() << "fail:" << QStringLiteral("[%1]列未发现").arg(columnId);
    return QStringLiteral("存在未知列");
}

QString valueAt(const QStringList& values, int i)
{
    return i < values.size() ? values.at(i) : QString();
}

QString placeholder(int i)
{
    return QLatin1Char(':') + QString::number(i);
}

// The current record of that id. The unary plus keeps [sys_isdel] out of the
// index choice, so the statement finds its row through the [sys_id] index
// instead of walking the zone index over every current record.
QString recordKeyCondition(const QString& recordId)
{
    return QStringLiteral(" where [sys_id]=") + recordId + QStringLiteral(" and +[sys_isdel]=0");
}

// Runs a write that must change at least one row; otherwise a debug line and failText.
QString changeRows(const QString& sql, const char* debugLabel, const QString& failText)
{
    if (DbSql::exec(sql) < 1) {
        qDebug() << debugLabel << sql;
        return failText;
    }
    return QString();
}

} // namespace

DbArchivesCategoryLevel::DbArchivesCategoryLevel(DbUser* user, BuVeskArchiveCategoryLevelData* level)
    : QObject(nullptr)
    , user(user)
    , level(level)
{
    columns = level->getColumns();
    for (int i = 0; i < columns.size(); ++i)
        columnIndex[columns.at(i).sysId] = i;
    const QString base = level->category ? level->category->category.tableName : QString();
    tableName = base + QLatin1Char('_') + QString::number(level->levelTemplate.level);
    arrangedZoneCondition = QStringLiteral("[sys_userorder]<1000000000");
}

DbArchivesCategoryLevel::~DbArchivesCategoryLevel()
{
    for (void* statement : qAsConst(insertStatements))
        freePrepareObj(statement);
}

// ---------------------------------------------------------------------------
// Loads

QString DbArchivesCategoryLevel::physicalColumn(const QString& columnId, bool* found) const
{
    const auto it = columnIndex.constFind(columnId);
    *found = it != columnIndex.constEnd();
    return *found ? columns.at(it.value()).realColumnName : QString();
}

QString DbArchivesCategoryLevel::zoneCondition(int start) const
{
    if (inCollectionZone(start))
        return QStringLiteral(" and [sys_userorder] >= 1000000000 ");
    return QStringLiteral(" and ") + arrangedZoneCondition;
}

QString DbArchivesCategoryLevel::ConvertFilterToString(QList<VeskArchiveLevelFilterData> filters)
{
    QString text;
    for (const VeskArchiveLevelFilterData& filter : filters) {
        bool known = false;
        physicalColumn(filter.columnId, &known);
        const QString op = DbSql::comparison(filter.op);
        if (!known || op.isEmpty())
            continue;
        const BuSysArchiveColumnData& column = columns.at(columnIndex.value(filter.columnId));
        const QString p = DbSql::ident(column.realColumnName);
        const bool isLike = op == QLatin1String("like");
        // A typed '%' or '_' matches itself.
        const QString likeValue = DbSql::quote(DbSql::likeEscape(filter.value)) + DbSql::likeEscapeClause();

        if (!text.isEmpty())
            text += QLatin1Char(' ') + DbSql::joiner(filter.logic) + QLatin1Char(' ');
        if (filter.value.isEmpty()) {
            text += p + QLatin1Char(' ') + op + QStringLiteral("''");
        } else if (column.dataType == QLatin1String("int") || column.dataType == QLatin1String("float")) {
            text += QStringLiteral("cast(") + p + QStringLiteral(" as ") + column.dataType + QStringLiteral(") ") + op
                    + QLatin1Char(' ') + (isLike ? likeValue : DbSql::quote(filter.value));
        } else if (filter.op == QLatin1String("like")) {
            text += p + QStringLiteral(" like ")
                    + DbSql::quote(QLatin1Char('%') + DbSql::likeEscape(filter.value) + QLatin1Char('%'))
                    + DbSql::likeEscapeClause();
        } else if (isLike) {
            text += p + QStringLiteral(" like ") + likeValue;
        } else {
            text += p + QLatin1Char(' ') + op + QLatin1Char(' ') + DbSql::quote(filter.value);
        }
    }
    return text;
}

QString DbArchivesCategoryLevel::orderByText(const QList<BuSysArchiveOrderData>& orders) const
{
    QString text = QStringLiteral(" order by ");
    for (const BuSysArchiveOrderData& order : orders) {
        // The key names a physical column of the level (or a column id, which is mapped to it).
        QString name;
        for (const BuSysArchiveColumnData& column : columns) {
            if (column.realColumnName.compare(order.columnId, Qt::CaseInsensitive) == 0) {
                name = column.realColumnName;
                break;
            }
        }
        if (name.isEmpty()) {
            bool found = false;
            name = physicalColumn(order.columnId, &found);
        }
        if (name.isEmpty()) {
            qDebug() << "sort key dropped, not a column of the level:" << order.columnId;
            continue;
        }
        if (order.isNumber)
            text += QStringLiteral("CAST(") + DbSql::ident(name) + QStringLiteral(" as float) ");
        else
            text += DbSql::ident(name) + QLatin1Char(' ');
        if (order.sortType != 0)
            text += QStringLiteral(" desc ");
        text += QStringLiteral(", ");
    }
    return text + QStringLiteral("[sys_userorder],[sys_order]");
}

QString DbArchivesCategoryLevel::selectText(const QStringList& physicalColumns,
                                            const QList<VeskArchiveLevelFilterData>& filters,
                                            const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                                            const QList<BuSysArchiveOrderData>& orders, int start, int pageSize,
                                            QString* countSql)
{
    QString select = QLatin1String(systemColumns);
    for (const QString& name : physicalColumns)
        select += QLatin1Char(',') + DbSql::ident(name);
    const QString orderBy = orderByText(orders);
    QString zone = zoneCondition(start);
    if (!inCollectionZone(start) && orderBy != orderByText({})) {
        // Sorted pages of the arranged zone walk an index of the sort keys; the zone
        // test must not make the database prefer the order-number index and sort
        // the whole zone ("+" keeps the comparison out of index selection).
        zone = QStringLiteral(" and +") + arrangedZoneCondition;
    }
    QString where = QStringLiteral(" from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_isdel]=0 ") + zone;
    const QString filterText = ConvertFilterToString(filters);
    if (!filterText.isEmpty())
        where += QStringLiteral(" and (") + filterText + QLatin1Char(')');
    const QString secondText = ConvertFilterToString(secondDirFilters);
    if (!secondText.isEmpty())
        where += QStringLiteral(" and (") + secondText + QLatin1Char(')');
    if (countSql)
        *countSql = QStringLiteral("select count(0) ") + where;

    QString sql = select + where + orderBy;
    if (pageSize > 0) {
        if (start < 1) {
            sql += QStringLiteral(" LIMIT ") + QString::number(pageSize);
        } else {
            const int offset = inCollectionZone(start) ? start - collectionZoneStart : start;
            sql += QStringLiteral(" LIMIT ") + QString::number(offset) + QLatin1Char(',') + QString::number(pageSize);
        }
    }
    return sql;
}

void DbArchivesCategoryLevel::readRecord(DBResultSet* rs, int valueCount, VeskArchiveLevelRecordData& record)
{
    record.userOrder = rs->getInt(0);
    record.isTransfer = rs->getBool(1);
    record.isBorrow = rs->getBool(2);
    record.fullSearchIndex = rs->getBool(3);
    record.sysId = rs->getString(4);
    record.fileNumber = rs->getInt(5);
    for (int i = 0; i < valueCount; ++i)
        record.values.append(rs->getString(6 + i));
}

QString DbArchivesCategoryLevel::runPagedLoad(QList<VeskArchiveLevelRecordData>& records,
                                              const QStringList& physicalColumns,
                                              const QList<VeskArchiveLevelFilterData>& filters,
                                              const QList<VeskArchiveLevelFilterData>& secondDirFilters,
                                              const QList<BuSysArchiveOrderData>& orders, int start, int pageSize,
                                              int* total)
{
    QString countSql;
    QString sql
        = selectText(physicalColumns, filters, secondDirFilters, orders, start, pageSize, total ? &countSql : nullptr);
    DBHelper db;
    if (total)
        *total = db.scalar(countSql).toInt();
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:load2" << sql;
        return QStringLiteral("内部错误:load2");
    }
    while (rs->next()) {
        VeskArchiveLevelRecordData record;
        readRecord(rs.get(), physicalColumns.size(), record);
        records.append(record);
    }
    return QString();
}

QString DbArchivesCategoryLevel::load(QList<VeskArchiveLevelRecordData>& records,
                                      QList<VeskArchiveLevelFilterData> filters,
                                      QList<VeskArchiveLevelFilterData> secondDirFilters,
                                      QList<BuSysArchiveOrderData> orders, int start, int pageSize, int* total)
{
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(column.realColumnName);
    return runPagedLoad(records, names, filters, secondDirFilters, orders, start, pageSize, total);
}

QString DbArchivesCategoryLevel::load(QList<VeskArchiveLevelRecordData>& records, QStringList& columnIds,
                                      QList<VeskArchiveLevelFilterData> filters,
                                      QList<VeskArchiveLevelFilterData> secondDirFilters,
                                      QList<BuSysArchiveOrderData> orders, int start, int pageSize, int* total)
{
    QStringList names;
    for (const QString& id : columnIds) {
        BuSysArchiveColumnData column;
        if (!level->getColumn(id, column)) {
            qDebug() << "内部错误:load3:" << id;
            return QStringLiteral("内部错误:load3");
        }
        names.append(column.realColumnName);
    }
    return runPagedLoad(records, names, filters, secondDirFilters, orders, start, pageSize, total);
}

QString DbArchivesCategoryLevel::loadOne(const QString& selectPart, const QStringList& physicalColumns,
                                         const QString& recordSysId, VeskArchiveLevelRecordData& record)
{
    QString sql = selectPart;
    for (const QString& name : physicalColumns)
        sql += QLatin1Char(',') + DbSql::ident(name);
    sql += QStringLiteral(" from ") + DbSql::ident(tableName) + QStringLiteral(" where [sys_isdel]=0 and [sys_id]=")
           + DbSql::quote(recordSysId);
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs) {
        qDebug() << "内部错误:load1" << sql;
        return QStringLiteral("内部错误:load1");
    }
    QString result = QStringLiteral("没有记录");
    if (rs->next()) {
        VeskArchiveLevelRecordData loaded = record;
        readRecord(rs.get(), physicalColumns.size(), loaded);
        record = loaded;
        result.clear();
    }
    return result;
}

QString DbArchivesCategoryLevel::load(QString recordSysId, VeskArchiveLevelRecordData& record)
{
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(column.realColumnName);
    return loadOne(QLatin1String(systemColumns), names, recordSysId, record);
}

QString DbArchivesCategoryLevel::load(QString recordSysId, QStringList columnIds, VeskArchiveLevelRecordData& record)
{
    QStringList names;
    for (const QString& id : columnIds) {
        bool found = false;
        const QString name = physicalColumn(id, &found);
        if (!found)
            return QStringLiteral("列不存在[") + id + QLatin1Char(']');
        names.append(name);
    }
    return loadOne(QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], "
                                  "[sys_fullsearchindex],[sys_id], [sys_filenumber] "),
                   names, recordSysId, record);
}

bool DbArchivesCategoryLevel::checkSameRecord(int zoneMarker)
{
    if (columns.isEmpty())
        return true;
    QString sql = QStringLiteral("select count([sys_id])  from ") + DbSql::ident(tableName)
                  + QStringLiteral(" where [sys_isdel]=0 and ")
                  + (inCollectionZone(zoneMarker) ? QStringLiteral("[sys_userorder] >= 1000000000 group by ")
                                                  : QStringLiteral("[sys_userorder] < 1000000000 group by "));
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(DbSql::ident(column.realColumnName));
    sql += names.join(QLatin1Char(',')) + QStringLiteral(" having COUNT(*) > 1");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return true;
    const bool same = rs->next();
    return same;
}

QString DbArchivesCategoryLevel::loadAnsyc(QList<VeskArchiveLevelFilterData> filters,
                                           QList<VeskArchiveLevelFilterData> secondDirFilters,
                                           QList<BuSysArchiveOrderData> orders, int start, int pageSize)
{
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(columns))
        names.append(column.realColumnName);
    QString sql = selectText(names, filters, secondDirFilters, orders, start, pageSize, nullptr);

    DBArchivesSelectThread* thread = new DBArchivesSelectThread();
    connect(thread, &DBArchivesSelectThread::readedOneArchive, this, &DbArchivesCategoryLevel::onReadedOneArchive);
    connect(thread, &DBArchivesSelectThread::readFinished, this, &DbArchivesCategoryLevel::onReadedFinished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->set(sql, names.size());
    thread->start(QThread::InheritPriority);
    while (!thread->started.load())
        QThread::msleep(50);
    return QString();
}

void DbArchivesCategoryLevel::onReadedOneArchive(void* archive)
{
    emit readedOneArchive(archive);
}

void DbArchivesCategoryLevel::onReadedFinished()
{
    emit readFinished();
    deleteLater();
}

// ---------------------------------------------------------------------------
// Writes

bool DbArchivesCategoryLevel::mapColumns(const QStringList& columnIds, QStringList& names)
{
    for (const QString& id : columnIds) {
        bool found = false;
        const QString name = physicalColumn(id, &found);
        if (!found) {
            unknownColumn(id);
            return false;
        }
        names.append(name);
    }
    return true;
}

QString DbArchivesCategoryLevel::insertStatement(const QStringList& names, int zoneMarker, bool bound,
                                                 const QString& newSysId, const QStringList& values) const
{
    const QString table = DbSql::ident(tableName);
    QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" ([sys_userorder], [sys_id]");
    for (const QString& name : names)
        sql += QLatin1Char(',') + DbSql::ident(name);
    sql += QStringLiteral(",[sys_userid]");
    // Deleted rows take part in the end of the zone.
    if (inCollectionZone(zoneMarker))
        sql += QStringLiteral(") values((select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where [sys_userorder]>=1000000000), 1000000000)), ");
    else
        sql += QStringLiteral(") values((select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where ") + arrangedZoneCondition + QStringLiteral("), 1)), ");
    sql += bound ? placeholder(0) : DbSql::quote(newSysId);
    for (int i = 0; i < names.size(); ++i)
        sql += QLatin1Char(',') + (bound ? placeholder(i + 1) : DbSql::quote(valueAt(values, i)));
    sql += QLatin1Char(',') + DbSql::quote(user ? user->loginName : QString()) + QLatin1Char(')');
    return sql;
}

QString DbArchivesCategoryLevel::insert(QString newSysId, QStringList columnIds, QStringList values, int zoneMarker)
{
    if (columnIds.isEmpty())
        return QStringLiteral("列数为0");
    // The statement is kept prepared for further inserts of the same columns and zone.
    const bool collection = inCollectionZone(zoneMarker);
    if (!lastInsertStatement || collection != lastInsertCollection || columnIds != lastInsertColumnIds) {
        QStringList names;
        if (!mapColumns(columnIds, names))
            return QStringLiteral("存在未知列");
        const QString key = (collection ? QStringLiteral("c|") : QStringLiteral("a|")) + names.join(QLatin1Char('|'));
        void* statement = insertStatements.value(key);
        if (!statement) {
            statement = prepareInsert(columnIds, zoneMarker);
            if (!statement)
                return QStringLiteral("加入失败");
            insertStatements.insert(key, statement);
        }
        lastInsertStatement = statement;
        lastInsertCollection = collection;
        lastInsertColumnIds = columnIds;
    }
    QStringList bound;
    bound.reserve(columnIds.size() + 1);
    bound.append(newSysId);
    for (int i = 0; i < columnIds.size(); ++i)
        bound.append(valueAt(values, i));
    const QString error = runBound(lastInsertStatement, bound, QStringLiteral("加入失败"));
    if (!error.isEmpty())
        qDebug() << "insert fail:" << tableName;
    return error;
}

void* DbArchivesCategoryLevel::prepareInsert(QStringList columnIds, int zoneMarker)
{
    QStringList names;
    if (columnIds.isEmpty() || !mapColumns(columnIds, names))
        return nullptr;
    QString sql = insertStatement(names, zoneMarker, true, QString(), QStringList());
    DBHelper db;
    void* statement = db.parpare(sql);
    if (!statement)
        qDebug() << "insert fail:" << sql;
    return statement;
}

QString DbArchivesCategoryLevel::runBound(void* statement, const QStringList& values, const QString& failText)
{
    return DbSql::execPrepared(statement, values, false) < 0 ? failText : QString();
}

QString DbArchivesCategoryLevel::insert(void* statement, QString newSysId, QStringList values)
{
    const QString error = runBound(statement, QStringList{newSysId} + values, QStringLiteral("加入失败"));
    if (!error.isEmpty())
        qDebug() << "insert fail:" << tableName;
    return error;
}

QString DbArchivesCategoryLevel::updateStatement(const QStringList& names, bool toArrangedEnd, bool bound,
                                                 const QString& recordSysId, const QStringList& values) const
{
    const QString table = DbSql::ident(tableName);
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ");
    if (toArrangedEnd)
        sql += QStringLiteral("[sys_userorder] = (select ifnull((select max([sys_userorder])+1 from ") + table
               + QStringLiteral(" where ") + arrangedZoneCondition + QStringLiteral("), 1)),");
    for (int i = 0; i < names.size(); ++i)
        sql += DbSql::ident(names.at(i)) + QLatin1Char('=')
               + (bound ? placeholder(i + 1) : DbSql::quote(valueAt(values, i))) + QLatin1Char(',');
    sql += QStringLiteral("[sys_userid]=") + DbSql::quote(user ? user->loginName : QString())
           + QStringLiteral(",[sys_time] = datetime('now','localtime') where [sys_id]=")
           + (bound ? placeholder(0) : DbSql::quote(recordSysId));
    return sql;
}

QString DbArchivesCategoryLevel::update(QString recordSysId, QStringList columnIds, QStringList values,
                                        bool toArrangedEnd)
{
    QStringList names;
    if (!mapColumns(columnIds, names))
        return QStringLiteral("存在未知列");
    const QString sql = updateStatement(names, toArrangedEnd, false, recordSysId, values);
    return changeRows(sql, "fail:", QStringLiteral("更新失败"));
}

QString DbArchivesCategoryLevel::removeStatement(const QString& recordId) const
{
    return QStringLiteral("update ") + DbSql::ident(tableName)
           + QStringLiteral(" set [sys_fullsearchindex]=0,[sys_isdel]=1, [sys_userid]=")
           + DbSql::quote(user ? user->loginName : QString())
           + QStringLiteral(",[sys_time] = datetime('now','localtime') where [sys_id]=") + recordId;
}

QString DbArchivesCategoryLevel::remove(QString recordSysId)
{
    const QString sql = removeStatement(DbSql::quote(recordSysId));
    return changeRows(sql, "remove fail:", QStringLiteral("删除失败"));
}

QString DbArchivesCategoryLevel::adjustOrder(int from, int to, int zoneMarker)
{
    if (from == to)
        return QStringLiteral("not need move");
    QString shift;
    QString lower;
    QString upper;
    if (to < 0) {
        shift = QStringLiteral("+1");
        lower = QString::number(from);
    } else if (to < from) {
        shift = QStringLiteral("+1");
        lower = QString::number(to);
        upper = QString::number(from);
    } else {
        shift = QStringLiteral("-1");
        lower = QString::number(from);
        upper = QString::number(to);
    }
    QString sql = QStringLiteral("update ") + DbSql::ident(tableName)
                  + QStringLiteral(" set [sys_userorder]=[sys_userorder]") + shift
                  + QStringLiteral(" where [sys_userorder] >= ") + lower;
    if (!upper.isEmpty())
        sql += QStringLiteral(" and [sys_userorder]<=") + upper;
    sql += QStringLiteral(" and ")
           + (inCollectionZone(zoneMarker) ? QStringLiteral("[sys_userorder]>=1000000000") : arrangedZoneCondition);
    return changeRows(sql, "updateOrder fail:", QStringLiteral("更新Order列失败"));
}

QString DbArchivesCategoryLevel::updateOrderStatement(const QString& recordId, const QString& order) const
{
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set [sys_userorder]=") + order
           + QStringLiteral(" where [sys_id]=") + recordId;
}

QString DbArchivesCategoryLevel::updateOrder(QString recordSysId, int order)
{
    const QString sql = updateOrderStatement(DbSql::quote(recordSysId), QString::number(order));
    return changeRows(sql, "updateOrder fail:", QStringLiteral("更新Order列失败"));
}

bool DbArchivesCategoryLevel::beginTrans()
{
    DBHelper db;
    return db.beginTrans();
}

bool DbArchivesCategoryLevel::endTrans(bool commit)
{
    DBHelper db;
    return db.endTrans(commit);
}

QString DbArchivesCategoryLevel::clearPhysicalColumn(QString realColumnName)
{
    if (realColumnName.isEmpty())
        return QStringLiteral("存在未知列");
    const QString sql = QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ")
                        + DbSql::ident(realColumnName) + QStringLiteral("=''");
    if (DbSql::exec(sql) < 0) {
        qDebug() << "clear column fail:" << sql;
        return QStringLiteral("清空字段失败");
    }
    return QString();
}

// Prepared forms of the updates: rows changed are read with changes() on the same connection.

namespace {

QString runChange(void* statement, const QStringList& values, const QString& failText)
{
    return DbSql::execPrepared(statement, values, true) > 0 ? QString() : failText;
}

void* prepareText(QString sql)
{
    DBHelper db;
    void* statement = db.parpare(sql);
    if (!statement)
        qDebug() << "prepare fail:" << sql;
    return statement;
}

} // namespace

void* DbArchivesCategoryLevel::prepareUpdate(QStringList columnIds, bool toArrangedEnd)
{
    QStringList names;
    if (!mapColumns(columnIds, names))
        return nullptr;
    return prepareText(updateStatement(names, toArrangedEnd, true, QString(), QStringList()));
}

QString DbArchivesCategoryLevel::update(void* statement, QString recordSysId, QStringList values)
{
    return runChange(statement, QStringList{recordSysId} + values, QStringLiteral("更新失败"));
}

void* DbArchivesCategoryLevel::prepareRemove()
{
    return prepareText(removeStatement(placeholder(0)));
}

QString DbArchivesCategoryLevel::remove(void* statement, QString recordSysId)
{
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("删除失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateOrder()
{
    return prepareText(updateOrderStatement(placeholder(0), QStringLiteral("cast(:1 as integer)")));
}

QString DbArchivesCategoryLevel::updateOrder(void* statement, QString recordSysId, int order)
{
    return runChange(statement, QStringList{recordSysId, QString::number(order)}, QStringLiteral("更新Order列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateInc(QString columnId)
{
    QString error;
    const QString sql = incStatement(columnId, placeholder(0), &error);
    return sql.isEmpty() ? nullptr : prepareText(sql);
}

QString DbArchivesCategoryLevel::updateInc(void* statement, QString recordSysId)
{
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("更新自增列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateFillZero(QString columnId)
{
    QString error;
    const QString sql = fillZeroStatement(columnId, placeholder(0), QStringLiteral("cast(:1 as integer)"), &error);
    return sql.isEmpty() ? nullptr : prepareText(sql);
}

QString DbArchivesCategoryLevel::updateFillZero(void* statement, QString recordSysId, int length)
{
    if (length <= 0)
        return QString();
    return runChange(statement, QStringList{recordSysId, QString::number(length)}, QStringLiteral("更新补零列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateCombine(QString columnId)
{
    QString error;
    const QString sql = combineStatement(columnId, placeholder(0), &error);
    return sql.isEmpty() ? nullptr : prepareText(sql);
}

QString DbArchivesCategoryLevel::updateCombine(void* statement, QString recordSysId)
{
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("更新组合列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateNumbering(QString columnId)
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        unknownColumn(columnId);
        return nullptr;
    }
    return prepareText(QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ") + DbSql::ident(x)
                       + QStringLiteral("=:1 where [sys_id]=:0"));
}

QString DbArchivesCategoryLevel::updateNumbering(void* statement, QString recordSysId, QString value)
{
    return runChange(statement, QStringList{recordSysId, value}, QStringLiteral("更新失败"));
}

void DbArchivesCategoryLevel::freePrepareObj(void* statement)
{
    if (!statement)
        return;
    DBHelper db;
    db.endParpare(statement);
}

// ---------------------------------------------------------------------------
// Numbering updates

QString DbArchivesCategoryLevel::incStatement(const QString& columnId, const QString& recordId, QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    QStringList conditionIds;
    if (!level->getInc(columnId, conditionIds))
        return QString();
    QStringList conditions;
    for (const QString& id : qAsConst(conditionIds)) {
        bool known = false;
        const QString k = physicalColumn(id, &known);
        if (known)
            conditions.append(k);
    }
    if (conditions.isEmpty())
        return QString();
    const QString t = DbSql::ident(tableName);
    const QString qx = DbSql::ident(x);
    QString sql = QStringLiteral("update ") + t + QStringLiteral(" set ") + qx
                  + QStringLiteral("=(select ifnull(max(cast(b.") + qx + QStringLiteral(" as int))+1,1) from ") + t
                  + QStringLiteral(" as a, ") + t
                  + QStringLiteral(" as b where a.[sys_userorder] > b.[sys_userorder] and a.[sys_id] <> b.[sys_id]"
                                   " and b.[sys_isdel]=0 and a.")
                  + arrangedZoneCondition;
    for (const QString& k : qAsConst(conditions)) {
        const QString qk = DbSql::ident(k);
        sql += QStringLiteral(" and a.") + qk + QStringLiteral("=b.") + qk;
    }
    sql += QStringLiteral(" and a.[sys_id]=") + recordId + QStringLiteral(") where [sys_id]=") + recordId;
    return sql;
}

QString DbArchivesCategoryLevel::updateInc(QString recordSysId, QString columnId)
{
    QString error;
    const QString sql = incStatement(columnId, DbSql::quote(recordSysId), &error);
    if (sql.isEmpty())
        return error;
    return changeRows(sql, "updateInc fail:", QStringLiteral("更新自增列失败"));
}

QString DbArchivesCategoryLevel::fillZeroStatement(const QString& columnId, const QString& recordId,
                                                   const QString& length, QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    const QString qx = DbSql::ident(x);
    return QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set ") + qx + QLatin1Char('=')
           + ZeroFill::sqlExpression(qx, length) + recordKeyCondition(recordId);
}

QString DbArchivesCategoryLevel::updateFillZero(QString recordSysId, QString columnId, int length)
{
    QString error;
    bool found = false;
    physicalColumn(columnId, &found);
    if (!found)
        return unknownColumn(columnId);
    if (length <= 0)
        return QString();
    const QString sql = fillZeroStatement(columnId, DbSql::quote(recordSysId),
                                          QString::number(qMin(length, int(ZeroFill::maxLength))), &error);
    return changeRows(sql, "updateFillZero fail:", QStringLiteral("更新补零列失败"));
}

QString DbArchivesCategoryLevel::combineStatement(const QString& columnId, const QString& recordId,
                                                  QString* error) const
{
    bool found = false;
    const QString x = physicalColumn(columnId, &found);
    if (!found) {
        *error = unknownColumn(columnId);
        return QString();
    }
    QList<BuSysArchiveCombineData> parts;
    if (!level->getCombine(columnId, parts))
        return QString();
    int i = 0;
    while (i < parts.size()) {
        BuSysArchiveCombineData& part = parts[i];
        if (!part.isColumnId) {
            ++i;
            continue;
        }
        if (part.conditionString == columnId) {
            parts.removeAt(i);
            continue;
        }
        bool known = false;
        const QString name = physicalColumn(part.conditionString, &known);
        if (known) {
            part.conditionString = name;
            ++i;
            continue;
        }
        // A part naming a missing column goes, and the dash that follows it.
        parts.removeAt(i);
        if (i < parts.size() && !parts.at(i).isColumnId && parts.at(i).conditionString == QLatin1String("-"))
            parts.removeAt(i);
    }
    if (parts.isEmpty()) {
        qDebug() << "不是组合列";
        *error = QStringLiteral("不是组合列");
        return QString();
    }
    const QString t = DbSql::ident(tableName);
    QString sql
        = QStringLiteral("update ") + t + QStringLiteral(" set ") + DbSql::ident(x) + QStringLiteral("=(select ''");
    for (const BuSysArchiveCombineData& part : qAsConst(parts))
        sql += QStringLiteral("||")
               + (part.isColumnId ? DbSql::ident(part.conditionString) : DbSql::quote(part.conditionString));
    sql += QStringLiteral(" from ") + t + QStringLiteral(" where [sys_id]=") + recordId + QLatin1Char(')')
           + recordKeyCondition(recordId);
    return sql;
}

QString DbArchivesCategoryLevel::updateCombine(QString recordSysId, QString columnId)
{
    QString error;
    const QString sql = combineStatement(columnId, DbSql::quote(recordSysId), &error);
    if (sql.isEmpty())
        return error;
    return changeRows(sql, "updateCombine fail:", QStringLiteral("更新组合列失败"));
}

// ---------------------------------------------------------------------------
// Attachment-file rows

QString DbArchivesCategoryLevel::filesTable() const
{
    const QString base = level->category ? level->category->category.tableName : QString();
    return base + QStringLiteral("_files");
}

int DbArchivesCategoryLevel::countFiles(const QString& recordSysId, bool* ok)
{
    QString sql = QStringLiteral("select count(0) from ") + DbSql::ident(filesTable())
                  + QStringLiteral(" where [archiveid]=") + DbSql::quote(recordSysId);
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    *ok = bool(rs);
    if (!rs)
        return 0;
    int count = 0;
    if (rs->next())
        count = rs->getInt(0);
    return count;
}

QString DbArchivesCategoryLevel::addFiles(QString recordSysId, QStringList fileNames)
{
    const QString failText = QStringLiteral("附件加入失败");
    if (!fileNames.isEmpty()) {
        QString sql = QStringLiteral("insert into ") + DbSql::ident(filesTable())
                      + QStringLiteral("([sys_id],[archiveid],[filename]) values(:0,:1,:2)");
        DBHelper db;
        void* statement = db.parpare(sql);
        if (!statement) {
            qDebug() << "addFiles fail:" << sql;
            return failText;
        }
        QString error;
        for (const QString& fileName : qAsConst(fileNames)) {
            error = runBound(statement, {DbSql::newId(), recordSysId, fileName}, failText);
            if (!error.isEmpty())
                break;
        }
        db.endParpare(statement);
        if (!error.isEmpty())
            return error;
    }
    bool ok = false;
    const int count = countFiles(recordSysId, &ok);
    if (!ok)
        return failText;
    return updateFileCount(recordSysId, count);
}

QString DbArchivesCategoryLevel::removeFiles(QString recordSysId)
{
    if (DbSql::exec(QStringLiteral("delete from ") + DbSql::ident(filesTable())
                    + QStringLiteral(" where [archiveid] = ") + DbSql::quote(recordSysId))
        < 0)
        return QStringLiteral("附件删除失败");
    return updateFileCount(recordSysId, 0);
}

QString DbArchivesCategoryLevel::getFiles(QString recordSysId, QStringList& out)
{
    QString sql = QStringLiteral("select [filename] from ") + DbSql::ident(filesTable())
                  + QStringLiteral(" where [archiveid] = ") + DbSql::quote(recordSysId)
                  + QStringLiteral(" order by [sys_userorder], [sys_order], rowid");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return QStringLiteral("读取附件失败");
    QStringList names;
    while (rs->next())
        names.append(rs->getString(0));
    out.append(names);
    return QString();
}

QString DbArchivesCategoryLevel::updateFileCount(QString recordSysId, int count)
{
    if (DbSql::exec(QStringLiteral("update ") + DbSql::ident(tableName)
                    + QStringLiteral(" set [sys_fullsearchindex]=0, [sys_filenumber]=") + QString::number(count)
                    + QStringLiteral("  where [sys_id] = ") + DbSql::quote(recordSysId))
        < 0)
        return QStringLiteral("更新附件数失败");
    return QString();
}

QString DbArchivesCategoryLevel::updateFullSearchIndexFlag(QString recordSysId, bool indexed)
{
    if (DbSql::exec(QStringLiteral("update ") + DbSql::ident(tableName) + QStringLiteral(" set [sys_fullsearchindex]=")
                    + (indexed ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(" where [sys_id] = ")
                    + DbSql::quote(recordSysId))
        < 0)
        return QStringLiteral("更新索引标记失败");
    return QString();
}

// ---------------------------------------------------------------------------
// Indexes

QString DbArchivesCategoryLevel::createIndexes()
{
    QStringList statements = DbSysArchivesCategory::indexStatements(
        level->category ? level->category->category.tableName : QString(), level->levelTemplate.level);
    const QString table = DbSql::ident(tableName);
    auto indexName = [this](const QString& keys) {
        const QByteArray digest = QCryptographicHash::hash(keys.toUtf8(), QCryptographicHash::Md5).toHex().left(12);
        return DbSql::ident(QStringLiteral("ix_") + tableName + QStringLiteral("_k") + QString::fromLatin1(digest));
    };
    auto addIndex = [&](const QString& keys) {
        statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + indexName(keys) + QStringLiteral(" ON ")
                          + table + QStringLiteral(" (") + keys + QLatin1Char(')'));
    };

    // The fonds-number column and the organisation column (the second-level
    // catalogue nodes) filter whole pages; each gets the zone order after it.
    QStringList filterColumns;
    for (const QString& id : {level->getQZHColumnid(), level->getJGWTColumnid()}) {
        bool known = false;
        const QString name = id.isEmpty() ? QString() : physicalColumn(id, &known);
        if (known)
            filterColumns.append(DbSql::ident(name));
    }
    for (const QString& column : qAsConst(filterColumns))
        addIndex(column + QStringLiteral(",[sys_isdel],[sys_userorder]"));

    // The default sort keys, written as the loads write them.
    QStringList sortKeys;
    for (const BuSysArchiveOrderData& order : qAsConst(level->orders)) {
        bool known = false;
        const QString name = physicalColumn(order.columnId, &known);
        if (!known)
            continue;
        const BuSysArchiveColumnData& c = columns.at(columnIndex.value(order.columnId));
        // A cast keeps the collation of its column in the loads' sort, so the index says it too.
        QString key = c.isNumber()
                          ? QStringLiteral("CAST(") + DbSql::ident(name) + QStringLiteral(" as float) COLLATE NOCASE")
                          : DbSql::ident(name);
        if (order.sortType != 0)
            key += QStringLiteral(" desc");
        sortKeys.append(key);
    }
    if (!sortKeys.isEmpty()) {
        const QString keys = sortKeys.join(QLatin1Char(','));
        addIndex(QStringLiteral("[sys_isdel],") + keys + QStringLiteral(",[sys_userorder]"));
        for (const QString& column : qAsConst(filterColumns))
            addIndex(column + QStringLiteral(",[sys_isdel],") + keys + QStringLiteral(",[sys_userorder]"));
    }

    // Automatic numbering reads the numbers of the earlier records of the same
    // condition group; the index holds all it needs.
    QStringList incIds;
    for (const BuSysArchiveIncreasementData& rule : qAsConst(level->increasements)) {
        if (!incIds.contains(rule.columnId))
            incIds.append(rule.columnId);
    }
    for (const QString& incId : qAsConst(incIds)) {
        QStringList conditionIds;
        if (!level->getInc(incId, conditionIds))
            continue;
        QStringList keys;
        for (const QString& id : qAsConst(conditionIds)) {
            bool known = false;
            const QString name = physicalColumn(id, &known);
            if (known)
                keys.append(DbSql::ident(name));
        }
        bool known = false;
        const QString numbered = physicalColumn(incId, &known);
        if (!keys.isEmpty() && known)
            addIndex(keys.join(QLatin1Char(',')) + QStringLiteral(",[sys_isdel],[sys_userorder],")
                     + DbSql::ident(numbered) + QStringLiteral(",[sys_id]"));
    }

    for (const QString& statement : qAsConst(statements)) {
        if (DbSql::exec(statement) < 0) {
            qDebug() << "index not created:" << statement;
            return QStringLiteral("创建索引失败");
        }
    }
    return QString();
}
