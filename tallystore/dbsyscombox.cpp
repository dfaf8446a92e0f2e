/*
 * Stores option-list entries in sys_combox, each owned by an id kept in the archiveid column and
 * grouped by comboxid. Entries are always written with level 0 and read back through
 * DbSysRuleTable::selectLevel with level 0, so add and getList agree on that level. The deletes
 * build their own SQL and do not filter on level.
 */
#include "dbsyscombox.h"

#include "dbsql.h"
#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_combox";
}

DbSysCombox::DbSysCombox(DbUser* user)
    : user(user)
{ }

QString DbSysCombox::add(BuSysComboxData entry, int order)
{
    using T = DbSysRuleTable;
    // The entry's position in its list goes to order, which getList sorts on before sys_order.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("comboxid"), QStringLiteral("name"), QStringLiteral("code"),
                      QStringLiteral("order")},
                     {T::text(entry.sysId), T::text(entry.archiveId), T::number(0), T::text(entry.comboxId),
                      T::text(entry.name), T::text(entry.code), T::number(order)},
                     QStringLiteral("选项配置加入失败"));
}

QString DbSysCombox::remove(QString ownerId, QString comboxId)
{
    // Removes one whole list of the owner, that is, every entry with that comboxid.
    return DbSysRuleTable::change(QStringLiteral("delete from [sys_combox] where [comboxid]=%1 and [archiveid]=%2")
                                      .arg(DbSql::quote(comboxId), DbSql::quote(ownerId)),
                                  QStringLiteral("选项配置删除失败"));
}

QString DbSysCombox::removeAll(QString ownerId)
{
    // Removes every list of the owner in one statement; an owner with no entries gives the fail
    // text.
    return DbSysRuleTable::change(
        QStringLiteral("delete from [sys_combox] where [archiveid]=%1").arg(DbSql::quote(ownerId)),
        QStringLiteral("全部选项配置删除失败"));
}

QString DbSysCombox::getList(QString ownerId, QList<BuSysComboxData>* list)
{
    DBHelper db;
    ScopedResultSet rs
        = DbSysRuleTable::selectLevel(db, QLatin1String(tableName),
                                      {QStringLiteral("sys_id"), QStringLiteral("archiveid"),
                                       QStringLiteral("comboxid"), QStringLiteral("name"), QStringLiteral("code")},
                                      ownerId, 0, QStringLiteral("[order],[sys_order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysComboxData entry;
        entry.sysId = rs->getString(0).toUpper();
        entry.archiveId = rs->getString(1).toUpper();
        // comboxid, name and code keep their stored case; only the two ids are upper-cased.
        entry.comboxId = rs->getString(2);
        entry.name = rs->getString(3);
        entry.code = rs->getString(4);
        list->append(entry);
    }
    return QString();
}
