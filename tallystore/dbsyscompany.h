#ifndef DBSYSCOMPANY_H
#define DBSYSCOMPANY_H

#include <QList>
#include <QString>

#include "datamodel/busyscompanydata.h"

class DbUser;

// The units (fonds-holding institutions) of sys_company.
class DbSysCompany
{
public:
    explicit DbSysCompany(DbUser* user);

    // The unit that holds the standard archive templates.
    static QString standardUnitId();

    QString add(BuSysCompanyData unit);
    QString remove(QString unitSysId);
    QString getList(QList<BuSysCompanyData>* out);

private:
    DbUser* user;
};

#endif // DBSYSCOMPANY_H
