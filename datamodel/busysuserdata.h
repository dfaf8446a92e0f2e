#ifndef BUSYSUSERDATA_H
#define BUSYSUSERDATA_H

#include <QList>
#include <QString>

// One data privilege: the user may see one category of one unit.
class BuSysUserPrivilegeData
{
public:
    QString type; // "data"
    QString userId;
    QString companyId;
    QString archiveId;
};

// One user account (sys_user) with its menu and data privileges.
class BuSysUserData
{
public:
    BuSysUserData();

    QString sysId;
    QString loginName;
    QString pwd;
    QString name;
    QString telphone;
    QString menus; // allowed module tokens concatenated: "dasj|", "dazl|", "daly|", "dajs|", "dajsfull|"
    QList<BuSysUserPrivilegeData> privileges;
};

#endif // BUSYSUSERDATA_H
