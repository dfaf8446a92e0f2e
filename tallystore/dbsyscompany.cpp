/*
 * Adds, removes and lists the units in sys_company, with the listing narrowed by the session
 * user's rights. The unit given by standardUnitId() is never inserted or deleted here: add and
 * remove report success for it without running a statement.
 */
#include "dbsyscompany.h"

#include "dbsql.h"
#include "dbuser.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

DbSysCompany::DbSysCompany(DbUser* user)
    : user(user)
{ }

QString DbSysCompany::standardUnitId()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

QString DbSysCompany::add(BuSysCompanyData unit)
{
    if (unit.sysId == standardUnitId())
        return QString();
    const int added = DbSql::exec(QStringLiteral("insert into [sys_company]([sys_id],[name],[code]) values(%1,%2,%3)")
                                      .arg(DbSql::quote(unit.sysId), DbSql::quote(unit.name), DbSql::quote(unit.code)));
    // Only an insert that reports at least one changed row counts as success.
    return added > 0 ? QString() : QStringLiteral("加入失败");
}

QString DbSysCompany::remove(QString unitSysId)
{
    if (unitSysId == standardUnitId())
        return QString();
    // Only a negative result counts as failure, so deleting an id that matches no row still
    // succeeds.
    if (DbSql::exec(QStringLiteral("delete from [sys_company] where [sys_id]=%1").arg(DbSql::quote(unitSysId))) < 0)
        return QStringLiteral("删除失败");
    return QString();
}

QString DbSysCompany::getList(QList<BuSysCompanyData>* out)
{
    QString sql = QStringLiteral("select [sys_id],[name],[code] from [sys_company] where ");
    // An administrator sees the standard unit plus every unit not deleted. Anyone else, including
    // a null user, sees only non-deleted units whose id is listed in sys_privilege with their
    // sysId as loginName.
    if (user && user->isAdministrator()) {
        sql += QStringLiteral("([sys_id]=%1 or [isdel]=0)").arg(DbSql::quote(standardUnitId()));
    } else {
        sql += QStringLiteral(
                   "[isdel]=0 and [sys_id] in (select [complanyid] from [sys_privilege] where [loginName]=%1)")
                   .arg(DbSql::quote(user ? user->sysId : QString()));
    }
    sql += QStringLiteral(" order by [order],[sys_order]");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return QString();
    while (rs->next())
        out->append(BuSysCompanyData(rs->getString(0).toUpper(), rs->getString(1), rs->getString(2)));
    return QString();
}
