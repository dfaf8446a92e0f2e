#ifndef BUSYSARCHIVESINCREASEMENT_H
#define BUSYSARCHIVESINCREASEMENT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchiveincreasementdata.h"

// The automatic-numbering rules of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesIncreasement
{
public:
    BuSysArchivesIncreasement(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveIncreasementData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESINCREASEMENT_H
