/*
 * Stores, for a category level, which column links to which column of the next level, in
 * sys_archives_link. Inserts and deletes go through DbSysRuleTable, which gives the passed fail
 * text when a statement changes no row. getList reads the level's rows in sys_order sequence.
 */
#include "dbsysarchiveslink.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_link";
}

DbSysArchivesLink::DbSysArchivesLink(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesLink::add(BuSysArchiveLinkData record, int /*order*/)
{
    using T = DbSysRuleTable;
    // Both column ids are written as given; getList upper-cases them on the way back, so
    // mixed-case input reads back upper-cased.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("columnid"), QStringLiteral("nextcolumnid")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.columnId), T::text(record.nextColumnId)},
                     QStringLiteral("关联项加入失败"));
}

// A level with no links makes this delete change no row, so the fail text comes back.
QString DbSysArchivesLink::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部关联项删除失败"));
}

QString DbSysArchivesLink::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("关联项删除失败"));
}

QString DbSysArchivesLink::getList(QString archiveId, int level, QList<BuSysArchiveLinkData>* list)
{
    DBHelper db;
    // All five stored columns are read back, so archive id and level come from the row, not from
    // the arguments.
    ScopedResultSet rs
        = DbSysRuleTable::selectLevel(db, QLatin1String(tableName),
                                      {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                                       QStringLiteral("columnid"), QStringLiteral("nextcolumnid")},
                                      archiveId, level, QStringLiteral("[sys_order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveLinkData row;
        row.sysId = rs->getString(0).toUpper();
        row.archiveId = rs->getString(1).toUpper();
        row.level = rs->getInt(2);
        row.columnId = rs->getString(3).toUpper();
        row.nextColumnId = rs->getString(4).toUpper();
        list->append(row);
    }
    return QString();
}
