/*
 * Stores and reads the parts of a level's attachment file-name pattern in sys_archives_attachment.
 * Each method hands its table name, columns and its own failure text to DbSysRuleTable. A part is
 * either literal text or a column id, as iscolumnid says, and getList returns a level's parts
 * sorted by the position add was given, then by sys_order.
 */
#include "dbsysarchivesattachment.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const tableName = "sys_archives_attachment";
}

DbSysArchivesAttachment::DbSysArchivesAttachment(DbUser* user)
    : user(user)
{ }

// The position comes from the order argument, not from the record, and getList sorts by it first.
// The column and value lists follow the same sequence, name for value.
QString DbSysArchivesAttachment::add(BuSysArchiveAttachmentData record, int order)
{
    using T = DbSysRuleTable;
    return T::insert(QLatin1String(tableName),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("condition_string"), QStringLiteral("iscolumnid"), QStringLiteral("order")},
                     {T::text(record.sysId), T::text(record.archiveId), T::number(record.level),
                      T::text(record.conditionString), T::flag(record.isColumnId), T::number(order)},
                     QStringLiteral("电子文件项加入失败"));
}

QString DbSysArchivesAttachment::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(tableName), archiveId, level,
                                       QStringLiteral("全部电子文件项删除失败"));
}

QString DbSysArchivesAttachment::remove(QString archiveId, int level, QString sysId)
{
    return DbSysRuleTable::removeRow(QLatin1String(tableName), archiveId, level, sysId,
                                     QStringLiteral("电子文件项删除失败"));
}

QString DbSysArchivesAttachment::getList(QString archiveId, int level, QList<BuSysArchiveAttachmentData>* list)
{
    DBHelper db;
    ScopedResultSet rs = DbSysRuleTable::selectLevel(
        db, QLatin1String(tableName),
        {QStringLiteral("sys_id"), QStringLiteral("condition_string"), QStringLiteral("iscolumnid")}, archiveId, level,
        QStringLiteral("[order],[sys_order]"));
    // No result set means the select could not run, so nothing is appended and the error text
    // names the table.
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(tableName));
    while (rs->next()) {
        BuSysArchiveAttachmentData row;
        row.sysId = rs->getString(0).toUpper();
        // Archive id and level are not selected; they are the arguments the rows were selected by.
        row.archiveId = archiveId;
        row.level = level;
        // This is set before conditionString because the case handling of conditionString depends
        // on it.
        row.isColumnId = rs->getInt(2) != 0;
        // Only column ids are normalised; literal parts keep their text.
        row.conditionString = row.isColumnId ? rs->getString(1).toUpper() : rs->getString(1);
        list->append(row);
    }
    // The text is also empty when no row matched, and rows are added after whatever the list
    // already held.
    return QString();
}
