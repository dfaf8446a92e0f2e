/*
 * Logs an account in against sys_user and holds its identity and menu rights, and lets the
 * built-in administrator manage other accounts and their sys_privilege rows. login creates the
 * object and init fills sysId, name, token, loginName and menus; the privilege checks then read
 * these fields. Each account's menu rights live in one sys_privilege row whose complanyid is
 * menuPrivilegeKey() and whose archiveid holds a flag string; its other rows are data privileges.
 * Passwords are stored through PasswordHash.
 */
#include "dbuser.h"

#include <QDebug>

#include "dbsql.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/passwordhash.h"
#include "sqlaide/scopedresultset.h"

namespace {

// Position i of a flag string stands for moduleCodes[i]. moduleCount must equal the array length,
// because both conversions index the array up to it.
const char* const moduleCodes[] = {"dasj|", "dazl|", "daly|", "dajs|", "dajsfull|"};
const int moduleCount = 5;

// New accounts stay valid until this day.
const char* const accountExpiry = "9999-12-31";

// The account may log in and work today: not deleted, created and not yet expired.
QString usableToday()
{
    // The text starts with " and ", so it is appended after an existing where condition. The one
    // quoted date serves as both %1 arguments.
    return QStringLiteral(" and [isdel]=0 and [expiretime]>=%1 and [createtime]<=%1").arg(DbSql::quote(DbSql::today()));
}

bool startsWithAdministratorName(const QString& name)
{
    return name.startsWith(QStringLiteral("管理员"));
}

} // namespace

DbUser::DbUser() = default;

DbUser::~DbUser() = default;

QString DbUser::adminSysId()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000001");
}

QString DbUser::menuPrivilegeKey()
{
    return QStringLiteral("menu_privileges");
}

// Example: flags "10100" give moduleCodes[0] followed by moduleCodes[2]. Characters past
// moduleCount, and any character other than '1', are ignored; a shorter string stops early.
QString DbUser::menusFromFlags(const QString& flags)
{
    QString out;
    for (int i = 0; i < moduleCount && i < flags.size(); ++i) {
        if (flags.at(i) == QLatin1Char('1'))
            out += QLatin1String(moduleCodes[i]);
    }
    return out;
}

// The inverse of menusFromFlags. It always returns moduleCount characters, with '1' wherever that
// code, including its '|', occurs anywhere in menus, so the order of codes in the input does not
// matter.
QString DbUser::flagsFromMenus(const QString& menus)
{
    QString flags;
    for (int i = 0; i < moduleCount; ++i)
        flags += menus.contains(QLatin1String(moduleCodes[i])) ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

QString DbUser::setDatabase(QString& databaseFile, const QString& user, const QString& password)
{
    return DBHelper::setDatabase(databaseFile, user, password);
}

DbUser* DbUser::login(QString& loginName, QString& password)
{
    DbUser* user = new DbUser();
    if (user->init(loginName, password))
        return user;
    delete user;
    return nullptr;
}

bool DbUser::init(QString& loginName, QString& password)
{
    // The token is made before the query but replaces the member only once the login succeeds.
    const QString newToken = DbSql::newId();

    QString sql = QStringLiteral("select [sys_id],[name],[pwd] from [sys_user] where [loginName]=%1")
                      .arg(DbSql::quote(loginName))
                  + usableToday();
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return false;
    QString rowId;
    QString rowName;
    QString rowPwd;
    bool found = false;
    bool hashed = false;
    // Several rows can share a login name, and the first whose stored password verifies wins.
    // hashed records whether any row held a hashed password, which decides whether the decoy check
    // below runs.
    while (rs->next()) {
        const QString stored = rs->getString(2);
        hashed = hashed || PasswordHash::isHashed(stored);
        if (PasswordHash::verify(password, stored)) {
            rowId = rs->getString(0);
            rowName = rs->getString(1);
            rowPwd = stored;
            found = true;
            break;
        }
    }
    // The password may be rewritten below: the read is over first.
    rs.reset();
    // A name without an account (or without a hashed password) costs the same
    // hashing as a wrong password, so the time of a refusal tells no names apart.
    if (!hashed)
        PasswordHash::verify(password, PasswordHash::decoy());
    if (!found)
        return false;

    // A failed rewrite is only logged: the login still succeeds and the clear-text password stays
    // stored.
    if (!PasswordHash::isHashed(rowPwd)) {
        // A password still kept in clear is rewritten in hashed form at its first login.
        if (DbSql::execBound(QStringLiteral("update [sys_user] set [pwd]=:0 where [sys_id]=:1"),
                             {PasswordHash::hash(password), rowId})
            < 1)
            qDebug() << "DbUser: rehashing the stored password failed";
    }

    sysId = rowId.toUpper();
    name = rowName;
    token = newToken;
    this->loginName = loginName;
    menus.clear();

    // The menu row is found by the account's sysId in the loginName column together with the menu
    // key. Only its first row by sys_order is read, and a missing row or failed query leaves menus
    // empty without refusing the login.
    QString menuSql = QStringLiteral("select [archiveid] from [sys_privilege] where [loginName]=%1"
                                     " and [complanyid]=%2 order by [sys_order]")
                          .arg(DbSql::quote(sysId), DbSql::quote(menuPrivilegeKey()));
    ScopedResultSet mrs(db.select(menuSql));
    if (mrs) {
        if (mrs->next())
            menus = menusFromFlags(mrs->getString(0));
    }
    return true;
}

// sysId and menus are kept, so isAdministrator and checkPrivilegeMenu answer from them after
// logout as before.
void DbUser::logout()
{
    token.clear();
    name.clear();
    loginName.clear();
}

// Writes only after the old password verifies against the stored one, and succeeds only when
// exactly one row is updated. A failed read, a missing row or a wrong old password returns false
// without writing.
bool DbUser::updatePassword(QString& oldPassword, QString& newPassword)
{
    QString sql = QStringLiteral("select [pwd] from [sys_user] where [sys_id]=%1").arg(DbSql::quote(sysId));
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return false;
    bool verified = false;
    if (rs->next())
        verified = PasswordHash::verify(oldPassword, rs->getString(0));
    if (!verified)
        return false;
    return DbSql::execBound(QStringLiteral("update [sys_user] set [pwd]=:0 where [sys_id]=:1"),
                            {PasswordHash::hash(newPassword), sysId})
           == 1;
}

// Asks the store at each call, counting rows with this sysId that pass usableToday(). It returns
// false without a query when no account is loaded.
bool DbUser::isUsable() const
{
    if (sysId.isEmpty())
        return false;
    DBHelper db;
    return db.scalar(QStringLiteral("select count(0) from [sys_user] where [sys_id]=%1").arg(DbSql::quote(sysId))
                     + usableToday())
               .toInt()
           > 0;
}

bool DbUser::isAdministrator() const
{
    return sysId == adminSysId();
}

bool DbUser::add(BuSysUserData& user)
{
    // Only the administrator may add. The new account may not take the administrator id, the login
    // name "admin" in any letter case, or a display name with the reserved prefix. createtime is
    // today and expiretime is accountExpiry.
    if (!isAdministrator() || user.sysId == adminSysId()
        || user.loginName.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0
        || startsWithAdministratorName(user.name))
        return false;
    return DbSql::execBound(QStringLiteral("insert into [sys_user]([sys_id],[loginName],[pwd],[name],[telphone],"
                                           "[createtime],[expiretime]) values(:0,:1,:2,:3,:4,:5,:6)"),
                            {user.sysId, user.loginName, PasswordHash::hash(user.pwd), user.name, user.telphone,
                             DbSql::today(), QLatin1String(accountExpiry)})
           > 0;
}

bool DbUser::update(QString& userSysId, BuSysUserData& user)
{
    // These are the same guards as add, except that the login name is neither checked nor changed
    // here.
    if (!isAdministrator() || userSysId == adminSysId() || startsWithAdministratorName(user.name))
        return false;
    // The row written is the one named by userSysId; a record of another account is refused.
    if (!user.sysId.isEmpty() && user.sysId.compare(userSysId, Qt::CaseInsensitive) != 0)
        return false;
    // Placeholders match positions in values: :0 is the id for the where clause, which is added
    // last to the text but sits first in the list. The password is hashed and written only when a
    // new one is given.
    QString sql = QStringLiteral("update [sys_user] set [name]=:1,[telphone]=:2");
    QStringList values = {userSysId, user.name, user.telphone};
    if (!user.pwd.isEmpty()) {
        sql += QStringLiteral(",[pwd]=:3");
        values.append(PasswordHash::hash(user.pwd));
    }
    sql += QStringLiteral(" where [sys_id]=:0");
    return DbSql::execBound(sql, values) > 0;
}

bool DbUser::remove(QString& userSysId)
{
    // A soft delete: isdel=1 makes usableToday() and getList skip the row.
    if (!isAdministrator() || userSysId == adminSysId())
        return false;
    return DbSql::exec(QStringLiteral("update [sys_user] set [isdel]=1 where [sys_id]=%1").arg(DbSql::quote(userSysId)))
           > 0;
}

QString DbUser::getMenus()
{
    return menus;
}

bool DbUser::checkPrivilege(QString id, QString type)
{
    if (type == QLatin1String("menu"))
        return checkPrivilegeMenu(id);
    if (type == QLatin1String("data"))
        return checkPrivilegeData(id);
    return false;
}

// The administrator passes every menu, and "xtsz" is refused to everyone else. Otherwise the id
// passes when it occurs in the module-code text loaded at init.
bool DbUser::checkPrivilegeMenu(QString id)
{
    if (isAdministrator())
        return true;
    if (id == QLatin1String("xtsz"))
        return false;
    return menus.contains(id);
}

bool DbUser::checkPrivilegeData(QString id)
{
    if (isAdministrator())
        return true;
    if (id.isEmpty())
        return false;
    // Data rights are all of the account's rows except the menu row. The id may match either
    // archiveid or complanyid.
    QString sql = QStringLiteral("select count(0) from [sys_privilege] where [loginName]=%1 and [complanyid]<>%2"
                                 " and ([archiveid]=%3 or [complanyid]=%3)")
                      .arg(DbSql::quote(sysId), DbSql::quote(menuPrivilegeKey()), DbSql::quote(id));
    DBHelper db;
    return db.scalar(sql).toInt() > 0;
}

// Replaces all of the account's rows inside one transaction: a delete, then one insert per unit
// id. The category id at the same index is used, or an empty string when categoryIds is shorter.
// The menu unit's module-code text is converted to flags first. The first failed insert stops the
// loop, and endTrans receives false.
bool DbUser::updatePrivileges(QString& userSysId, QStringList& unitIds, QStringList& categoryIds)
{
    if (userSysId == adminSysId() || !isAdministrator())
        return false;
    DBHelper db;
    if (!db.beginTrans())
        return false;
    DbSql::exec(QStringLiteral("delete from [sys_privilege] where [loginName]=%1").arg(DbSql::quote(userSysId)));
    bool ok = true;
    for (int i = 0; i < unitIds.size() && ok; ++i) {
        QString value = i < categoryIds.size() ? categoryIds.at(i) : QString();
        if (unitIds.at(i) == menuPrivilegeKey())
            value = flagsFromMenus(value);
        ok = DbSql::exec(
                 QStringLiteral("insert into [sys_privilege]([loginName],[complanyid],[archiveid]) values(%1,%2,%3)")
                     .arg(DbSql::quote(userSysId), DbSql::quote(unitIds.at(i)), DbSql::quote(value)))
             > 0;
    }
    DBHelper end;
    end.endTrans(ok);
    return ok;
}

// Returns an empty string on success, "error:1" when the caller is not the administrator, and
// "error" when the user query fails; out is written only on success. The administrator is left
// out, and an isdel of NULL counts as not deleted.
QString DbUser::getList(QList<BuSysUserData>* out)
{
    if (!isAdministrator())
        return QStringLiteral("error:1");
    QString sql = QStringLiteral("select [sys_id],[loginName],[name],[telphone] from [sys_user]"
                                 " where [sys_id]<>%1 and ifnull([isdel],0)<>1")
                      .arg(DbSql::quote(adminSysId()));
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return QStringLiteral("error");
    QList<BuSysUserData> users;
    while (rs->next()) {
        BuSysUserData user;
        user.sysId = rs->getString(0);
        user.loginName = rs->getString(1);
        user.name = rs->getString(2);
        user.telphone = rs->getString(3);
        // Stored password hashes never leave the store.
        user.pwd.clear();
        users.append(user);
    }
    // Every account row is read before the cursor is released; one privilege query per account
    // runs after that.
    rs.reset();

    for (BuSysUserData& user : users) {
        QString psql = QStringLiteral("select [complanyid],[archiveid] from [sys_privilege] where [loginName]=%1"
                                      " order by [sys_order]")
                           .arg(DbSql::quote(user.sysId));
        ScopedResultSet prs(db.select(psql));
        // A failed privilege query leaves that account without menus or privileges instead of
        // failing the whole list.
        if (!prs)
            continue;
        while (prs->next()) {
            const QString unit = prs->getString(0);
            const QString value = prs->getString(1);
            if (unit == menuPrivilegeKey()) {
                user.menus = menusFromFlags(value);
            } else {
                BuSysUserPrivilegeData privilege;
                privilege.type = QStringLiteral("data");
                privilege.userId = user.sysId;
                privilege.companyId = unit;
                privilege.archiveId = value;
                user.privileges.append(privilege);
            }
        }
    }
    *out = users;
    return QString();
}
