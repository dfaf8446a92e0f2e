#ifndef DBSYSARCHIVESORDER_H
#define DBSYSARCHIVESORDER_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveorderdata.h"

class DbUser;

// The default sort keys of a level (sys_archives_viewsort).
class DbSysArchivesOrder
{
public:
    explicit DbSysArchivesOrder(DbUser* user);

    QString add(BuSysArchiveOrderData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveOrderData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESORDER_H
