#ifndef BUSYSARCHIVESLINK_H
#define BUSYSARCHIVESLINK_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivelinkdata.h"

// The links of one level of a category to the level below.
// Reads only; the rows come in the store's order.
class BuSysArchivesLink
{
public:
    BuSysArchivesLink(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveLinkData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESLINK_H
