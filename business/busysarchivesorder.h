#ifndef BUSYSARCHIVESORDER_H
#define BUSYSARCHIVESORDER_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveorderdata.h"

// The default sort keys of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesOrder
{
public:
    BuSysArchivesOrder(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveOrderData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESORDER_H
