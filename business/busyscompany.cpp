/*
 * Keeps the session user's units, each with its option list, whose entries use the unit id both as
 * owner and as list id. refresh reads the units and then each unit's list. add and remove change a
 * unit and its list inside one BuTransaction, so a failed step leaves neither of them changed.
 */
#include "busyscompany.h"

#include "butransaction.h"
#include "session.h"
#include "tallystore/dbsql.h"
#include "tallystore/dbsyscombox.h"
#include "tallystore/dbsyscompany.h"

BuSysCompany::BuSysCompany(void* session)
    : sessionHandle(session)
{ }

void BuSysCompany::refresh()
{
    rows.clear();
    DbUser* user = Session::userOf(sessionHandle);
    QList<BuSysCompanyData> units;
    DbSysCompany(user).getList(&units);
    DbSysCombox comboxes(user);
    // Each unit's list is read with its own store query, and the unit is copied into rows only
    // after its list is filled.
    for (BuSysCompanyData& unit : units) {
        unit.comboxes.clear();
        comboxes.getList(unit.sysId, &unit.comboxes);
        rows.append(unit);
    }
}

QString BuSysCompany::add(BuSysCompanyData unit, QStringList names, QStringList codes)
{
    if (unit.name.isEmpty())
        return QStringLiteral("单位名称未填写");
    if (names.size() != codes.size())
        return QStringLiteral("参数长度不匹配");
    // A caller-supplied id means replace: the old unit row and its list are deleted first, then
    // written again under the same id.
    const bool replacing = !unit.sysId.isEmpty();
    if (!replacing)
        unit.sysId = DbSql::newId();

    DbUser* user = Session::userOf(sessionHandle);
    DbSysCompany companies(user);
    DbSysCombox comboxes(user);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("加入失败"));
    QString error;
    if (replacing) {
        error = companies.remove(unit.sysId);
        if (!error.isEmpty())
            return transaction.failed(error);    // rolled back by the transaction object
        comboxes.remove(unit.sysId, unit.sysId); // a unit without a list is normal
    }
    error = companies.add(unit);
    // Entries are numbered from 1 in list order. The loop stops at the first failing add, and
    // returning through failed lets the transaction object roll everything back.
    for (int i = 0; error.isEmpty() && i < names.size(); ++i) {
        BuSysComboxData entry;
        entry.sysId = DbSql::newId();
        entry.archiveId = unit.sysId;
        entry.comboxId = unit.sysId;
        entry.name = names.at(i);
        entry.code = codes.at(i);
        error = comboxes.add(entry, i + 1);
    }
    if (!error.isEmpty())
        return transaction.failed(error);
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("加入失败"));
    return QString();
}

QString BuSysCompany::remove(QString companyId)
{
    DbUser* user = Session::userOf(sessionHandle);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("删除失败"));
    const QString error = DbSysCompany(user).remove(companyId);
    if (!error.isEmpty())
        return transaction.failed(error);
    DbSysCombox(user).remove(companyId, companyId);
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("删除失败"));
    return QString();
}
