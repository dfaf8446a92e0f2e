#ifndef DBSYSCOMBOX_H
#define DBSYSCOMBOX_H

#include <QList>
#include <QString>

#include "datamodel/busyscomboxdata.h"

class DbUser;

// Option lists of categories and the organisation lists of units (sys_combox).
class DbSysCombox
{
public:
    explicit DbSysCombox(DbUser* user);

    QString add(BuSysComboxData entry, int order);
    QString remove(QString ownerId, QString comboxId);
    QString removeAll(QString ownerId);
    // Appends every entry of the owner's lists; an error text when they cannot be read.
    QString getList(QString ownerId, QList<BuSysComboxData>* list);

private:
    DbUser* user;
};

#endif // DBSYSCOMBOX_H
