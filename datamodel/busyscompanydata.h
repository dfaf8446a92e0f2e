#ifndef BUSYSCOMPANYDATA_H
#define BUSYSCOMPANYDATA_H

#include <QList>
#include <QString>

#include "busyscomboxdata.h"

// One unit (sys_company) with its list of organisations or issues.
class BuSysCompanyData
{
public:
    BuSysCompanyData();
    BuSysCompanyData(QString sysId, QString name, QString code);

    QString sysId;
    QString name;
    QString code;                    // fonds number
    QList<BuSysComboxData> comboxes; // organisations or issues of the unit
};

#endif // BUSYSCOMPANYDATA_H
