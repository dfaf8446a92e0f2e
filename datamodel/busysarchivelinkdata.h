#ifndef BUSYSARCHIVELINKDATA_H
#define BUSYSARCHIVELINKDATA_H

#include <QString>

// Link from a column of a level to a column of the next level (sys_archives_link).
class BuSysArchiveLinkData
{
public:
    BuSysArchiveLinkData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId;     // column of this level
    QString nextColumnId; // matching column of the next lower level
};

#endif // BUSYSARCHIVELINKDATA_H
