#ifndef BUSYSARCHIVEREPORTDATA_H
#define BUSYSARCHIVEREPORTDATA_H

#include <QList>
#include <QString>

// One cell item of a report (sys_archives_report_item).
class BuSysArchiveReportItemData
{
public:
    BuSysArchiveReportItemData();

    QString sysId;
    QString value; // a column id or a general field such as ".=company"
    QString row;
    QString col;
    QString printType;
    int level = 0;
};

// One print report of a level (sys_archives_report) with its items.
class BuSysArchiveReportData
{
public:
    BuSysArchiveReportData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString name;
    QString xlsFile; // file name of the spreadsheet template
    int pageRow = 0;
    int pageCol = 0;
    int repeatRow = 0;
    int type = 2; // 1 blank form, 2 filled with records
    QList<BuSysArchiveReportItemData> items;
};

#endif // BUSYSARCHIVEREPORTDATA_H
