#ifndef DBSYSTEMINFO_H
#define DBSYSTEMINFO_H

#include <QString>

class DbUser;

// Named texts of the key/value table sys_systeminfo.
class DbSystemInfo
{
public:
    explicit DbSystemInfo(DbUser* user);

    bool set(QString& key, QString& value);
    QString get(QString& key);

private:
    DbUser* user;
};

#endif // DBSYSTEMINFO_H
