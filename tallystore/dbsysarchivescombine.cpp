/*
 * Stores and reads the parts of a level's combined columns in sys_archives_combine, handing the
 * table, columns and failure texts to DbSysRuleTable. Each part belongs to the column named by
 * columnid and is either literal text or a column id, as iscolumnid says. add stores the position
 * it is given, and getList returns the parts sorted by that position, then by sys_order.
 */
#include "dbsysarchivescombine.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_combine";
}

DbSysArchivesCombine::DbSysArchivesCombine(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesCombine::add(BuSysArchiveCombineData record, int order)
{
    using T = DbSysRuleTable;
    // The order argument, not the record, supplies the stored position.
    return T::insert(
        QLatin1String(tableName),
        {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"), QStringLiteral("columnid"),
         QStringLiteral("condition_string"), QStringLiteral("iscolumnid"), QStringLiteral("order")},
        {T::text(record.sysId), T::text(record.archiveId), T::number(record.level), T::text(record.columnId),
         T::text(record.conditionString), T::flag(record.isColumnId), T::number(order)},
        QStringLiteral("组合项加入失败"));
}

QString DbSysArchivesCombine::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部组合项删除失败"));
}

QString DbSysArchivesCombine::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("组合项删除失败"));
}

QString DbSysArchivesCombine::getList(QString archiveId, int level, QList<BuSysArchiveCombineData>* list)
{
    DBHelper db;
    ScopedResultSet rs = DbSysRuleTable::selectLevel(db, QLatin1String(tableName),
                                                     {QStringLiteral("sys_id"), QStringLiteral("columnid"),
                                                      QStringLiteral("condition_string"), QStringLiteral("iscolumnid")},
                                                     archiveId, level, QStringLiteral("[order],[sys_order]"));
    // A failed select appends nothing and returns the table's read-failure text.
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveCombineData row;
        row.sysId = rs->getString(0).toUpper();
        row.archiveId = archiveId;
        row.level = level;
        row.columnId = rs->getString(1).toUpper();
        // This is read before conditionString, whose case depends on it: a column id is
        // upper-cased like the other ids, while literal text keeps its case.
        row.isColumnId = rs->getInt(3) != 0;
        row.conditionString = row.isColumnId ? rs->getString(2).toUpper() : rs->getString(2);
        list->append(row);
    }
    return QString();
}
