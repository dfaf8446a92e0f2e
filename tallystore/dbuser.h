#ifndef DBUSER_H
#define DBUSER_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/busysuserdata.h"

// The logged-in account as the store sees it, and the only code that reads
// and writes the account tables sys_user and sys_privilege.
class DbUser
{
public:
    DbUser();
    ~DbUser();

    // The fixed id of the built-in administrator account (as in the template database).
    static QString adminSysId();
    // The text of the menu row in sys_privilege.
    static QString menuPrivilegeKey();
    // Menu flags ("10100") to module codes ("dasj|daly|") and back.
    static QString menusFromFlags(const QString& flags);
    static QString flagsFromMenus(const QString& menus);

    static QString setDatabase(QString& databaseFile, const QString& user, const QString& password);
    // A new account object owned by the caller, or nullptr when the login is refused.
    static DbUser* login(QString& loginName, QString& password);

    bool init(QString& loginName, QString& password);
    void logout();
    bool updatePassword(QString& oldPassword, QString& newPassword);

    bool add(BuSysUserData& user);
    bool update(QString& userSysId, BuSysUserData& user);
    bool remove(QString& userSysId);

    QString getMenus();
    bool checkPrivilege(QString id, QString type);
    bool checkPrivilegeMenu(QString id);
    bool checkPrivilegeData(QString id);
    bool updatePrivileges(QString& userSysId, QStringList& unitIds, QStringList& categoryIds);
    QString getList(QList<BuSysUserData>* out);

    bool isAdministrator() const;
    // The logged-in account still exists, is not deleted and has not expired: read
    // from the store at each call.
    bool isUsable() const;

    QString sysId;
    QString token;
    QString name;
    QString loginName;
    QString menus;
};

#endif // DBUSER_H
