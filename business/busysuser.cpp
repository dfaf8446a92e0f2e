/*
 * Passes user administration to the session's DbUser, whose store holds the permission rules.
 * Without a logged-in user, every change fails. Each change creates a BuFailureCause just before
 * its store call, so the returned text carries only that call's database reason. Adds and updates
 * are written to the file log under the acting login name; removals and privilege changes are not.
 */
#include "busysuser.h"

#include "butransaction.h"
#include "journal/filelogger.h"
#include "session.h"
#include "tallystore/dbsql.h"
#include "tallystore/dbuser.h"

BuSysUser::BuSysUser(void* session)
    : sessionHandle(session)
{ }

// Unlike the other readers, rows is not cleared here, and without a session user it keeps its
// previous contents.
void BuSysUser::refresh()
{
    DbUser* user = Session::userOf(sessionHandle);
    if (user)
        user->getList(&rows);
}

QString BuSysUser::add(BuSysUserData& user)
{
    if (user.loginName.isEmpty() || user.pwd.isEmpty())
        return QStringLiteral("用户数据不全");
    // A missing id is generated here. Because user is passed by reference, the caller sees the new
    // id.
    if (user.sysId.isEmpty())
        user.sysId = DbSql::newId();
    DbUser* self = Session::userOf(sessionHandle);
    const BuFailureCause cause;
    if (!self || !self->add(user))
        return cause.failed(QStringLiteral("加入失败"));
    FileLogger().write(Session::loginNameOf(sessionHandle), QStringLiteral("addUser"), user.loginName);
    return QString();
}

QString BuSysUser::update(QString& userId, BuSysUserData& user)
{
    DbUser* self = Session::userOf(sessionHandle);
    const BuFailureCause cause;
    if (!self || !self->update(userId, user))
        return cause.failed(QStringLiteral("更新失败"));
    FileLogger().write(Session::loginNameOf(sessionHandle), QStringLiteral("updateUser"), user.loginName);
    return QString();
}

QString BuSysUser::remove(QString& userId)
{
    DbUser* self = Session::userOf(sessionHandle);
    const BuFailureCause cause;
    if (!self || !self->remove(userId))
        return cause.failed(QStringLiteral("删除失败"));
    return QString();
}

QString BuSysUser::setPrivilege(QString& userId, QStringList& companyIds, QStringList& categoryIds)
{
    if (companyIds.size() != categoryIds.size())
        return QStringLiteral("参数长度不匹配");
    DbUser* self = Session::userOf(sessionHandle);
    const BuFailureCause cause;
    if (!self || !self->updatePrivileges(userId, companyIds, categoryIds))
        return cause.failed(QStringLiteral("更新失败"));
    return QString();
}
