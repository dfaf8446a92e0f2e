/*
 * Stores and reads text values by key in the key/value table sys_systeminfo, one row per key,
 * building quoted SQL through DbSql and reading rows through a DBHelper result set.
 */
#include "dbsysteminfo.h"

#include "dbsql.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

DbSystemInfo::DbSystemInfo(DbUser* user)
    : user(user)
{ }

bool DbSystemInfo::set(QString& key, QString& value)
{
    // An update that matches no row means the key is new, so an insert follows. A negative count
    // from exec is a failure and returns before any insert is tried.
    const int updated = DbSql::exec(QStringLiteral("update [sys_systeminfo] set [value]=%1 where [id]=%2")
                                        .arg(DbSql::quote(value), DbSql::quote(key)));
    if (updated < 0)
        return false;
    if (updated > 0)
        return true;
    return DbSql::exec(QStringLiteral("insert into [sys_systeminfo]([id],[value]) values(%1,%2)")
                           .arg(DbSql::quote(key), DbSql::quote(value)))
           > 0;
}

QString DbSystemInfo::get(QString& key)
{
    QString sql = QStringLiteral("select [value] from [sys_systeminfo] where [id]=%1").arg(DbSql::quote(key));
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return QString();
    QString value;
    if (rs->next())
        value = rs->getString(0);
    return value;
}
