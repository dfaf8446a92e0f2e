#ifndef BUSYSARCHIVESATTACHMENT_H
#define BUSYSARCHIVESATTACHMENT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveattachmentdata.h"

// The attachment file-name parts of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesAttachment
{
public:
    BuSysArchivesAttachment(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveAttachmentData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESATTACHMENT_H
