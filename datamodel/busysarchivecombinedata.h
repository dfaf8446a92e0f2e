#ifndef BUSYSARCHIVECOMBINEDATA_H
#define BUSYSARCHIVECOMBINEDATA_H

#include <QString>

// One part of a combined column (sys_archives_combine).
class BuSysArchiveCombineData
{
public:
    BuSysArchiveCombineData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId;        // the combined column
    QString conditionString; // column id when isColumnId, literal text otherwise
    bool isColumnId = false;
};

#endif // BUSYSARCHIVECOMBINEDATA_H
