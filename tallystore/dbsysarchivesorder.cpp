/*
 * Holds the default sort keys of a category level in sys_archives_viewsort, one column id and sort
 * type per row. Changes use the shared DbSysRuleTable statement helpers. getList returns the keys
 * in the sequence given by add's order argument.
 */
#include "dbsysarchivesorder.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_viewsort";
}

DbSysArchivesOrder::DbSysArchivesOrder(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesOrder::add(BuSysArchiveOrderData record, int order)
{
    using T = DbSysRuleTable;
    // sortType is stored as a number, and order fixes the key's position among the level's sort
    // keys.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("columnid"), QStringLiteral("sorttype"), QStringLiteral("order")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.columnId), T::number(record.sortType), T::number(order)},
                     QStringLiteral("排序项加入失败"));
}

QString DbSysArchivesOrder::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部排序项删除失败"));
}

QString DbSysArchivesOrder::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("排序项删除失败"));
}

QString DbSysArchivesOrder::getList(QString archiveId, int level, QList<BuSysArchiveOrderData>* list)
{
    DBHelper db;
    // Rows are sorted on order alone, so keys added with the same order come back in no set
    // sequence.
    ScopedResultSet rs = DbSysRuleTable::selectLevel(
        db, QLatin1String(tableName),
        {QStringLiteral("sys_id"), QStringLiteral("columnid"), QStringLiteral("sorttype")}, archiveId, level,
        QStringLiteral("[order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveOrderData row;
        row.sysId = rs->getString(0).toUpper();
        // Archive id and level are copied from the arguments, as only sys_id, columnid and
        // sorttype are selected.
        row.archiveId = archiveId;
        row.level = level;
        row.columnId = rs->getString(1).toUpper();
        row.sortType = rs->getInt(2);
        list->append(row);
    }
    return QString();
}
