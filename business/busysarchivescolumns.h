#ifndef BUSYSARCHIVESCOLUMNS_H
#define BUSYSARCHIVESCOLUMNS_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecolumndata.h"

// The column definitions of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesColumns
{
public:
    BuSysArchivesColumns(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveColumnData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESCOLUMNS_H
