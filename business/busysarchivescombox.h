#ifndef BUSYSARCHIVESCOMBOX_H
#define BUSYSARCHIVESCOMBOX_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecomboxdata.h"

// The option-list bindings of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesCombox
{
public:
    BuSysArchivesCombox(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveComboxData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESCOMBOX_H
