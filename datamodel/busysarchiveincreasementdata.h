#ifndef BUSYSARCHIVEINCREASEMENTDATA_H
#define BUSYSARCHIVEINCREASEMENTDATA_H

#include <QString>

// An automatically numbered column and one of its condition columns (sys_archives_increasement).
class BuSysArchiveIncreasementData
{
public:
    BuSysArchiveIncreasementData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId;          // the numbered column
    QString conditionColumnId; // one of its condition columns
};

#endif // BUSYSARCHIVEINCREASEMENTDATA_H
