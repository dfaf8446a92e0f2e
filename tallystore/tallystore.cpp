/*
 * Holds the given user and forwards login to DbUser::login unchanged.
 */
#include "tallystore.h"

#include "dbuser.h"

Tallystore::Tallystore(DbUser* user)
    : user(user)
{ }

DbUser* Tallystore::login(QString loginName, QString password)
{
    return DbUser::login(loginName, password);
}
