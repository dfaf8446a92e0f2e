#ifndef DBSYSARCHIVESLINK_H
#define DBSYSARCHIVESLINK_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivelinkdata.h"

class DbUser;

// The links of a level's columns to the next level (sys_archives_link).
class DbSysArchivesLink
{
public:
    explicit DbSysArchivesLink(DbUser* user);

    QString add(BuSysArchiveLinkData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveLinkData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESLINK_H
