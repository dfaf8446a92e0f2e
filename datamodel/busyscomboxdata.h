#ifndef BUSYSCOMBOXDATA_H
#define BUSYSCOMBOXDATA_H

#include <QString>

// One entry of a named option list (sys_combox).
class BuSysComboxData
{
public:
    BuSysComboxData();

    QString sysId;
    QString archiveId; // owner of the list: a category or a unit
    QString comboxId;  // list name
    QString name;      // the option as shown
    QString code;      // the option as stored in record columns
};

#endif // BUSYSCOMBOXDATA_H
