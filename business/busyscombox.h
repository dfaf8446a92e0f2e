#ifndef BUSYSCOMBOX_H
#define BUSYSCOMBOX_H

#include <QList>
#include <QString>

#include "datamodel/busyscomboxdata.h"

// The option entries of one owner (a category or a unit). Reads only.
class BuSysCombox
{
public:
    BuSysCombox(void* session, QString ownerId);

    void refresh();

    QList<BuSysComboxData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
};

#endif // BUSYSCOMBOX_H
