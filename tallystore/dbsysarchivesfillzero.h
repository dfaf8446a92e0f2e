#ifndef DBSYSARCHIVESFILLZERO_H
#define DBSYSARCHIVESFILLZERO_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivefillzerodata.h"

class DbUser;

// The zero-filled columns of a level (sys_archives_fillzero).
class DbSysArchivesFillZero
{
public:
    explicit DbSysArchivesFillZero(DbUser* user);

    QString add(BuSysArchiveFillZeroData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveFillZeroData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESFILLZERO_H
