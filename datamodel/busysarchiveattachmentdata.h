#ifndef BUSYSARCHIVEATTACHMENTDATA_H
#define BUSYSARCHIVEATTACHMENTDATA_H

#include <QString>

// One part of a level's attachment file-name pattern (sys_archives_attachment).
class BuSysArchiveAttachmentData
{
public:
    BuSysArchiveAttachmentData();

    QString sysId;
    QString archiveId;
    int level = 0;
    QString conditionString; // column id when isColumnId, literal text otherwise
    bool isColumnId = false;
};

#endif // BUSYSARCHIVEATTACHMENTDATA_H
