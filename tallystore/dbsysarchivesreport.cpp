/*
 * Manages the print reports of a category level and the cell items of each report, in two tables
 * linked by the item's reportid. Report rows use the shared DbSysRuleTable helpers. Item deletes
 * and reads build their own SQL because items are keyed by archive id and report id rather than by
 * level. getList reads the reports first, then fills each report's items through getListItems, and
 * only then appends to the caller's list.
 */
#include "dbsysarchivesreport.h"

#include "dbsql.h"
#include "dbsysruletable.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {
const char* const reportTable = "sys_archives_report";
const char* const itemTable = "sys_archives_report_item";
} // namespace

DbSysArchivesReport::DbSysArchivesReport(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesReport::add(BuSysArchiveReportData report, int /*order*/)
{
    using T = DbSysRuleTable;
    // The report's page sizes, repeat row and type are stored as numbers; name and xlsfile are
    // stored as quoted text.
    return T::insert(QLatin1String(reportTable),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("level"),
                      QStringLiteral("name"), QStringLiteral("xlsfile"), QStringLiteral("pagerow"),
                      QStringLiteral("pagecol"), QStringLiteral("repeatrow"), QStringLiteral("type")},
                     {T::text(report.sysId), T::text(report.archiveId), T::number(report.level), T::text(report.name),
                      T::text(report.xlsFile), T::number(report.pageRow), T::number(report.pageCol),
                      T::number(report.repeatRow), T::number(report.type)},
                     QStringLiteral("报表加入失败"));
}

QString DbSysArchivesReport::addItem(QString reportId, QString archiveId, BuSysArchiveReportItemData item,
                                     int /*order*/)
{
    using T = DbSysRuleTable;
    // Archive id and report id come from the arguments, not from the item; row, col and printtype
    // are written as text, while level is a number.
    return T::insert(QLatin1String(itemTable),
                     {QStringLiteral("sys_id"), QStringLiteral("archiveid"), QStringLiteral("reportid"),
                      QStringLiteral("value"), QStringLiteral("row"), QStringLiteral("col"),
                      QStringLiteral("printtype"), QStringLiteral("level")},
                     {T::text(item.sysId), T::text(archiveId), T::text(reportId), T::text(item.value),
                      T::text(item.row), T::text(item.col), T::text(item.printType), T::number(item.level)},
                     QStringLiteral("报表项目加入失败"));
}

QString DbSysArchivesReport::removeAll(QString archiveId, int level)
{
    return DbSysRuleTable::removeLevel(QLatin1String(reportTable), archiveId, level,
                                       QStringLiteral("全部报表删除失败"));
}

QString DbSysArchivesReport::removeAllItem(QString archiveId, int level)
{
    // Deletes the items of every report of this level by matching reportid against the report
    // table, so it must run before removeAll; once the reports are gone the subquery finds nothing
    // and their items stay.
    return DbSysRuleTable::change(
        QStringLiteral("delete from [sys_archives_report_item] where [archiveid]=%1 and [reportid] in"
                       " (select [sys_id] from [sys_archives_report] where [archiveid]=%1 and [level]=%2)")
            .arg(DbSql::quote(archiveId), QString::number(level)),
        QStringLiteral("全部报表项目删除失败"));
}

QString DbSysArchivesReport::remove(QString archiveId, int level, QString reportId)
{
    return DbSysRuleTable::removeRow(QLatin1String(reportTable), archiveId, level, reportId,
                                     QStringLiteral("报表删除失败"));
}

QString DbSysArchivesReport::removeItem(QString reportId, QString archiveId)
{
    // Deletes every item of one report; like the other changes, a report with no items gives the
    // fail text.
    return DbSysRuleTable::change(
        QStringLiteral("delete from [sys_archives_report_item] where [archiveid]=%1 and [reportid]=%2")
            .arg(DbSql::quote(archiveId), DbSql::quote(reportId)),
        QStringLiteral("报表项目删除失败"));
}

QString DbSysArchivesReport::getList(QString archiveId, int level, QList<BuSysArchiveReportData>* list)
{
    QList<BuSysArchiveReportData> reports;
    {
        DBHelper db;
        ScopedResultSet rs = DbSysRuleTable::selectLevel(
            db, QLatin1String(reportTable),
            {QStringLiteral("sys_id"), QStringLiteral("name"), QStringLiteral("xlsfile"), QStringLiteral("pagerow"),
             QStringLiteral("pagecol"), QStringLiteral("repeatrow"), QStringLiteral("type")},
            archiveId, level, QStringLiteral("[sys_order]"));
        if (!rs)
            return DbSysRuleTable::readFailText(QLatin1String(reportTable));
        while (rs->next()) {
            BuSysArchiveReportData report;
            report.sysId = rs->getString(0).toUpper();
            report.archiveId = archiveId;
            report.level = level;
            report.name = rs->getString(1);
            report.xlsFile = rs->getString(2);
            report.pageRow = rs->getInt(3);
            report.pageCol = rs->getInt(4);
            report.repeatRow = rs->getInt(5);
            report.type = rs->getInt(6);
            reports.append(report);
        }
    }
    // The item queries run after the report cursor is closed.
    for (BuSysArchiveReportData& report : reports) {
        // Each report's items are filled in place through the reference, and the first failure
        // stops the loop.
        const QString error = getListItems(report.sysId, report.archiveId, &report.items);
        if (!error.isEmpty())
            return error;
    }
    // Reports reach the caller only here, so when any item read fails the caller's list is left as
    // it was.
    list->append(reports);
    return QString();
}

QString DbSysArchivesReport::getListItems(QString reportId, QString archiveId, QList<BuSysArchiveReportItemData>* list)
{
    // Items are matched on archive id and report id only; their own level column is read back but
    // not filtered on.
    QString sql
        = QStringLiteral("select [sys_id],[level],[value],[row],[col],[printtype] from [sys_archives_report_item]"
                         " where [archiveid]=%1 and [reportid]=%2 order by [sys_order]")
              .arg(DbSql::quote(archiveId), DbSql::quote(reportId));
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return DbSysRuleTable::readFailText(QLatin1String(itemTable));
    while (rs->next()) {
        BuSysArchiveReportItemData item;
        item.sysId = rs->getString(0).toUpper();
        item.level = rs->getInt(1);
        // For example, a stored value of .=name stays as is, while c01 becomes C01.
        const QString value = rs->getString(2);
        // General fields (".=...") keep their case; column ids are normalised.
        item.value = value.startsWith(QLatin1String(".=")) ? value : value.toUpper();
        item.row = rs->getString(3);
        item.col = rs->getString(4);
        item.printType = rs->getString(5);
        list->append(item);
    }
    return QString();
}
