#ifndef BUSYSCOMPANY_H
#define BUSYSCOMPANY_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/busyscompanydata.h"

// The units a session may see, each with its organisation list; adds, replaces
// and removes a unit together with that list in one transaction.
class BuSysCompany
{
public:
    explicit BuSysCompany(void* session);

    void refresh();
    // A unit with an empty id is new; one with an id replaces that unit.
    // names and codes pair up position by position.
    QString add(BuSysCompanyData unit, QStringList names, QStringList codes);
    QString remove(QString companyId);

    QList<BuSysCompanyData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
};

#endif // BUSYSCOMPANY_H
