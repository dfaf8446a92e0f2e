#ifndef DBSYSARCHIVESREPORT_H
#define DBSYSARCHIVESREPORT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivereportdata.h"

class DbUser;

// The print reports of a level and their cell items
// (sys_archives_report, sys_archives_report_item).
class DbSysArchivesReport
{
public:
    explicit DbSysArchivesReport(DbUser* user);

    QString add(BuSysArchiveReportData report, int order);
    QString addItem(QString reportId, QString archiveId, BuSysArchiveReportItemData item, int order);
    QString removeAll(QString archiveId, int level);
    QString removeAllItem(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString reportId);
    QString removeItem(QString reportId, QString archiveId);
    // Appends the level's reports with their items; an error text when they cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveReportData>* list);
    QString getListItems(QString reportId, QString archiveId, QList<BuSysArchiveReportItemData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESREPORT_H
