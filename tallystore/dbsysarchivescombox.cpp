/*
 * Stores and reads, in sys_archives_combox, which comboxid each column of a category level is
 * linked to, through DbSysRuleTable. No position is kept: add ignores its order argument, and
 * getList returns a level's links by sys_order with every id in upper case.
 */
#include "dbsysarchivescombox.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_combox";
}

DbSysArchivesCombox::DbSysArchivesCombox(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesCombox::add(BuSysArchiveComboxData record, int /*order*/)
{
    using T = DbSysRuleTable;
    // The record's own archive id and level are stored here, unlike removal and reading, which
    // take them as arguments.
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("columnid"), QStringLiteral("comboxid")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.columnId), T::text(record.comboxId)},
                     QStringLiteral("选择项加入失败"));
}

QString DbSysArchivesCombox::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部选择项删除失败"));
}

QString DbSysArchivesCombox::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("选择项删除失败"));
}

QString DbSysArchivesCombox::getList(QString archiveId, int level, QList<BuSysArchiveComboxData>* list)
{
    DBHelper db;
    ScopedResultSet rs = DbSysRuleTable::selectLevel(
        db, QLatin1String(tableName),
        {QStringLiteral("sys_id"), QStringLiteral("columnid"), QStringLiteral("comboxid")}, archiveId, level,
        QStringLiteral("[sys_order]"));
    // A failed select appends nothing and returns the table's read-failure text.
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveComboxData row;
        row.sysId = rs->getString(0).toUpper();
        // Archive id and level are not selected; they come from the arguments the rows were
        // selected by.
        row.archiveId = archiveId;
        row.level = level;
        row.columnId = rs->getString(1).toUpper();
        row.comboxId = rs->getString(2).toUpper();
        list->append(row);
    }
    return QString();
}
