#ifndef DBSYSPRIVILEGE_H
#define DBSYSPRIVILEGE_H

class DbUser;

// Privilege rows are read and written by DbUser; this class only carries the session's user.
class DbSysPrivilege
{
public:
    explicit DbSysPrivilege(DbUser* user);

private:
    DbUser* user;
};

#endif // DBSYSPRIVILEGE_H
