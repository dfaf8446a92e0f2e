#ifndef DBSYSARCHIVESATTACHMENT_H
#define DBSYSARCHIVESATTACHMENT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveattachmentdata.h"

class DbUser;

// The parts of a level's attachment file-name pattern (sys_archives_attachment).
class DbSysArchivesAttachment
{
public:
    explicit DbSysArchivesAttachment(DbUser* user);

    QString add(BuSysArchiveAttachmentData record, int order);
    QString removeAll(QString archiveId, int level);
    QString remove(QString archiveId, int level, QString sysId);
    // Appends the level's rows; an error text when the rows cannot be read.
    QString getList(QString archiveId, int level, QList<BuSysArchiveAttachmentData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESATTACHMENT_H
