#ifndef BUSYSARCHIVEORDERDATA_H
#define BUSYSARCHIVEORDERDATA_H

#include <QString>

// One default sort key of a level (sys_archives_viewsort).
class BuSysArchiveOrderData
{
public:
    BuSysArchiveOrderData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId;
    int sortType = 0;      // 0 ascending, anything else descending
    bool isNumber = false; // sort as a number; not stored
};

#endif // BUSYSARCHIVEORDERDATA_H
