#ifndef BUSYSARCHIVECOMBOXDATA_H
#define BUSYSARCHIVECOMBOXDATA_H

#include <QString>

// Binding of a column to an option list (sys_archives_combox).
class BuSysArchiveComboxData
{
public:
    BuSysArchiveComboxData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString columnId; // the bound column
    QString comboxId; // name of the option list
};

#endif // BUSYSARCHIVECOMBOXDATA_H
