#ifndef TALLYSTORE_H
#define TALLYSTORE_H

#include <QString>

class DbUser;

// Entry point of the store for logging in.
class Tallystore
{
public:
    explicit Tallystore(DbUser* user);

    // A new DbUser owned by the caller, or nullptr when the account is refused.
    static DbUser* login(QString loginName, QString password);

private:
    DbUser* user;
};

#endif // TALLYSTORE_H
