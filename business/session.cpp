/*
 * Owns the DbUser of one login and gives static access to it from the opaque void* handles that
 * the business classes keep. A null handle yields no user and an empty login name.
 */
#include "session.h"

#include "tallystore/dbuser.h"
#include "tallystore/tallystore.h"

Session::Session() = default;

Session::~Session()
{
    delete user;
}

QString Session::setDatabase(QString& databaseFile, const QString& user, const QString& password)
{
    return DbUser::setDatabase(databaseFile, user, password);
}

DbUser* Session::userOf(void* session)
{
    return session ? static_cast<Session*>(session)->user : nullptr;
}

QString Session::loginNameOf(void* session)
{
    return session ? static_cast<Session*>(session)->getUserId() : QString();
}

QString Session::login(QString loginName, QString password)
{
    DbUser* logged = Tallystore::login(loginName, password);
    if (!logged)
        return QStringLiteral("用户名或密码不正确！");
    // The previous user is freed only after a successful login, so a failed attempt keeps the old
    // one.
    delete user;
    user = logged;
    return QString();
}

void Session::close()
{
    if (user)
        user->logout();
}

QString Session::getUserName()
{
    return user ? user->name : QString();
}

QString Session::getUserId()
{
    return user ? user->loginName : QString();
}
