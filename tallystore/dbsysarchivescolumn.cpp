/*
 * Stores and reads the column definitions of a category level in sys_archives_column, handing the
 * table, columns and failure texts to DbSysRuleTable. Each definition links a display name to a
 * column template id, which is kept in the type column. It also links to realcolumnname, and it
 * carries its table, show and search positions inside the record. getList returns a level's
 * definitions by sys_order, with ids in upper case.
 */
#include "dbsysarchivescolumn.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_column";
}

DbSysArchivesColumn::DbSysArchivesColumn(DbUser* user)
    : user(user)
{ }

// The order argument is not stored; the three positions come from the record itself.
QString DbSysArchivesColumn::add(BuSysArchiveColumnData record, int /*order*/)
{
    using T = DbSysRuleTable;
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("maxsize"),
                      QStringLiteral("isfix"), QStringLiteral("isnotnull"), QStringLiteral("isedit"),
                      QStringLiteral("isTable"), QStringLiteral("tableOrder"), QStringLiteral("isShow"),
                      QStringLiteral("showOrder"), QStringLiteral("isSearch"), QStringLiteral("searchOrder"),
                      QStringLiteral("realcolumnname")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level), T::text(record.name),
                      T::text(record.columnTemplateId), T::number(record.maxSize), T::flag(record.isFix),
                      T::flag(record.isNotNull), T::flag(record.isEdit), T::flag(record.isTable),
                      T::number(record.tableOrder), T::flag(record.isShow), T::number(record.showOrder),
                      T::flag(record.isSearch), T::number(record.searchOrder), T::text(record.realColumnName)},
                     QStringLiteral("字段项加入失败-") + record.name);
}

QString DbSysArchivesColumn::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部字段项删除失败"));
}

QString DbSysArchivesColumn::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("字段项删除失败"));
}

QString DbSysArchivesColumn::getList(QString archiveId, int level, QList<BuSysArchiveColumnData>* list)
{
    DBHelper db;
    ScopedResultSet rs = DbSysRuleTable::selectLevel(
        db, QLatin1String(tableName),
        {QStringLiteral("sys_id"), QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("maxsize"),
         QStringLiteral("isfix"), QStringLiteral("isnotnull"), QStringLiteral("isedit"), QStringLiteral("isTable"),
         QStringLiteral("tableOrder"), QStringLiteral("isShow"), QStringLiteral("showOrder"),
         QStringLiteral("isSearch"), QStringLiteral("searchOrder"), QStringLiteral("realcolumnname")},
        archiveId, level, QStringLiteral("[sys_order]"));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        // The level goes to the constructor and the archive id comes from the argument, since
        // neither is selected.
        BuSysArchiveColumnData row(level);
        row.sysId = rs->getString(0).toUpper();
        row.archiveId = archiveId;
        row.name = rs->getString(1);
        // The type column holds the column template id, which is read back in upper case like the
        // other ids.
        row.columnTemplateId = rs->getString(2).toUpper();
        row.maxSize = rs->getInt(3);
        row.isFix = rs->getBool(4);
        row.isNotNull = rs->getBool(5);
        row.isEdit = rs->getBool(6);
        row.isTable = rs->getBool(7);
        row.tableOrder = rs->getInt(8);
        row.isShow = rs->getBool(9);
        row.showOrder = rs->getInt(10);
        row.isSearch = rs->getBool(11);
        row.searchOrder = rs->getInt(12);
        // The real column name is upper-cased in the same way as the ids.
        row.realColumnName = rs->getString(13).toUpper();
        list->append(row);
    }
    // The text is also empty when the level has no definitions, and the list is added to, not
    // cleared.
    return QString();
}
