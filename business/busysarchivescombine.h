#ifndef BUSYSARCHIVESCOMBINE_H
#define BUSYSARCHIVESCOMBINE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecombinedata.h"

// The combined-column parts of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesCombine
{
public:
    BuSysArchivesCombine(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveCombineData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESCOMBINE_H
