/*
 * Reads the column types of one archive template from sys_archives_column_type in sys_order order
 * and appends them to the caller's list. Ids come back in upper case and the type text in lower
 * case, so callers can compare them whatever case was stored.
 */
#include "dbsysarchivescolumntemplate.h"

#include "dbsql.h"
#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

DbSysArchivesColumnTemplate::DbSysArchivesColumnTemplate(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesColumnTemplate::getList(QString templateId, QList<BuSysArchiveColumnTemplateData>* list)
{
    QString sql = QStringLiteral("select [sys_id],[tid],[name],[size],[fixsize],[type] from [sys_archives_column_type]"
                                 " where [tid]=%1 order by [sys_order]")
                      .arg(DbSql::quote(templateId));
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    // A failed select appends nothing and returns the read-failure text for the table.
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_column_type"));
    while (rs->next()) {
        BuSysArchiveColumnTemplateData row;
        row.sysId = rs->getString(0).toUpper();
        row.templateId = rs->getString(1).toUpper();
        row.name = rs->getString(2);
        row.size = rs->getInt(3);
        row.fixSize = rs->getBool(4);
        row.type = rs->getString(5).toLower();
        list->append(row);
    }
    return QString();
}
