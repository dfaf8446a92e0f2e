#ifndef DBSYSARCHIVESCOMBOX_H
#define DBSYSARCHIVESCOMBOX_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecomboxdata.h"

class DbUser;

// The bindings of a level's columns to option lists (sys_archives_combox).
class DbSysArchivesCombox
{
public:
    explicit DbSysArchivesCombox(DbUser* user);

    QString add(BuSysArchiveComboxData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveComboxData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCOMBOX_H
