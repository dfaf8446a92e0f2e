/*
 * Keeps the session user given at construction and runs no queries.
 */
#include "dbsysprivilege.h"

DbSysPrivilege::DbSysPrivilege(DbUser* user)
    : user(user)
{ }
