#ifndef DBSYSARCHIVESINCREASEMENT_H
#define DBSYSARCHIVESINCREASEMENT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveincreasementdata.h"

class DbUser;

// The auto-numbered columns of a level and their condition columns (sys_archives_increasement).
class DbSysArchivesIncreasement
{
public:
    explicit DbSysArchivesIncreasement(DbUser* user);

    QString add(BuSysArchiveIncreasementData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveIncreasementData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESINCREASEMENT_H
