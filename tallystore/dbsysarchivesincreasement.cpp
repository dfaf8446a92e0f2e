/*
 * Keeps the auto-numbered columns of a category level, each paired with a condition column, in
 * sys_archives_increasement. Writes go to DbSysRuleTable helpers with this table's fail texts.
 * getList reads one archive id and level and returns the rows in the sequence set by add's order
 * argument.
 */
#include "dbsysarchivesincreasement.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_increasement";
}

DbSysArchivesIncreasement::DbSysArchivesIncreasement(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesIncreasement::add(BuSysArchiveIncreasementData record, int order)
{
    using T = DbSysRuleTable;
    // The order argument is stored in the order column, which getList sorts on first; for example,
    // rows added with order 2 and then order 1 come back with the order 1 row first, and equal
    // orders fall back to sys_order.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("columnid"), QStringLiteral("condition_columnid"), QStringLiteral("order")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.columnId), T::text(record.conditionColumnId), T::number(order)},
                     QStringLiteral("自增项加入失败"));
}

QString DbSysArchivesIncreasement::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部自增项删除失败"));
}

QString DbSysArchivesIncreasement::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("自增项删除失败"));
}

QString DbSysArchivesIncreasement::getList(QString archiveId, int level, QList<BuSysArchiveIncreasementData>* list)
{
    DBHelper db;
    ScopedResultSet rs
        = DbSysRuleTable::selectLevel(db, QLatin1String(tableName),
                                      {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                                       QStringLiteral("columnid"), QStringLiteral("condition_columnid")},
                                      archiveId, level, QStringLiteral("[order],[sys_order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveIncreasementData row;
        // Ids are upper-cased when read, and archive id and level are taken from the row itself
        // rather than from the arguments.
        row.sysId = rs->getString(0).toUpper();
        row.archiveId = rs->getString(1).toUpper();
        row.level = rs->getInt(2);
        row.columnId = rs->getString(3).toUpper();
        row.conditionColumnId = rs->getString(4).toUpper();
        list->append(row);
    }
    return QString();
}
