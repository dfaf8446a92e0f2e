#ifndef DBSYSARCHIVESCOMBINE_H
#define DBSYSARCHIVESCOMBINE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecombinedata.h"

class DbUser;

// The parts of a level's combined columns (sys_archives_combine).
class DbSysArchivesCombine
{
public:
    explicit DbSysArchivesCombine(DbUser* user);

    QString add(BuSysArchiveCombineData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveCombineData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCOMBINE_H
