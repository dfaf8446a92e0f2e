/*
 * Stores and reads the zero-fill settings of one category level, each row naming a column and a
 * length. Every write goes through DbSysRuleTable, which builds the statement and turns a failed
 * or rowless change into the fail text given here. Reads select one archive id and level and map
 * each row into a BuSysArchiveFillZeroData.
 */
#include "dbsysarchivesfillzero.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_fillzero";
}

DbSysArchivesFillZero::DbSysArchivesFillZero(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesFillZero::add(BuSysArchiveFillZeroData record, int /*order*/)
{
    using T = DbSysRuleTable;
    // The record's length goes to the len column; the column list and the value list are matched
    // by position, so they must stay in the same order.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("columnid"), QStringLiteral("len")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.columnId), T::number(record.length)},
                     QStringLiteral("补零项加入失败"));
}

QString DbSysArchivesFillZero::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部补零项删除失败"));
}

QString DbSysArchivesFillZero::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("补零项删除失败"));
}

QString DbSysArchivesFillZero::getList(QString archiveId, int level, QList<BuSysArchiveFillZeroData>* list)
{
    DBHelper db;
    // Only sys_id, columnid and len are read; archive id and level come from the arguments, since
    // the query already filters on them.
    ScopedResultSet rs = DbSysRuleTable::selectLevel(
        db, QLatin1String(tableName), {QStringLiteral("sys_id"), QStringLiteral("columnid"), QStringLiteral("len")},
        archiveId, level, QStringLiteral("[sys_order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveFillZeroData row;
        row.sysId = rs->getString(0).toUpper();
        row.archiveId = archiveId;
        row.level = level;
        row.columnId = rs->getString(1).toUpper();
        row.length = rs->getInt(2);
        list->append(row);
    }
    return QString();
}
