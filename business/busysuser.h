#ifndef BUSYSUSER_H
#define BUSYSUSER_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/busysuserdata.h"

// User administration: list, add, change and remove accounts and set their
// privileges. The store lets only the built-in administrator account do it.
class BuSysUser
{
public:
    explicit BuSysUser(void* session);

    void refresh();
    QString add(BuSysUserData& user);
    QString update(QString& userId, BuSysUserData& user);
    QString remove(QString& userId);
    // companyIds[i] pairs with categoryIds[i]; the pair ("menu_privileges",
    // concatenated module codes) carries the menu privileges.
    QString setPrivilege(QString& userId, QStringList& companyIds, QStringList& categoryIds);

    QList<BuSysUserData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
};

#endif // BUSYSUSER_H
