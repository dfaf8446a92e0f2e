#ifndef DBSYSARCHIVESCOLUMN_H
#define DBSYSARCHIVESCOLUMN_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecolumndata.h"

class DbUser;

// The column definitions of a category level (sys_archives_column).
class DbSysArchivesColumn
{
public:
    explicit DbSysArchivesColumn(DbUser* user);

    QString add(BuSysArchiveColumnData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveColumnData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCOLUMN_H
