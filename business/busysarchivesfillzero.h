#ifndef BUSYSARCHIVESFILLZERO_H
#define BUSYSARCHIVESFILLZERO_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivefillzerodata.h"

// The zero-filling rules of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesFillZero
{
public:
    BuSysArchivesFillZero(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveFillZeroData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESFILLZERO_H
