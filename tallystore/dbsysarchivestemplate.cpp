/*
 * Reads the archive template rows not marked deleted into BuSysArchiveTemplateData values and
 * writes nothing.
 */
#include "dbsysarchivestemplate.h"

#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

DbSysArchivesTemplate::DbSysArchivesTemplate(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesTemplate::getList(QList<BuSysArchiveTemplateData>* list)
{
    // Sorting by sys_id, then level, then splitwin keeps each template's rows together, with its
    // levels ascending.
    QString sql = QStringLiteral("select [sys_id],[name],[level],[colcount],[splitwin] from [sys_archives_template]"
                                 " where [isdel]=0 order by [sys_id],[level],[splitwin]");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_template"));
    while (rs->next())
        list->append(BuSysArchiveTemplateData(rs->getString(0).toUpper(), rs->getString(1), rs->getInt(2),
                                              rs->getInt(3), rs->getBool(4)));
    return QString();
}
