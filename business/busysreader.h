#ifndef BUSYSREADER_H
#define BUSYSREADER_H

#include <QList>
#include <QString>

#include "session.h"

// The read shared by the configuration readers: empties the rows, makes the
// store object of the reader's table on the session's user and lets it append
// the owner's rows. A failed read leaves what the store appended (normally
// nothing); the store's error text is not reported.
template <class Store, class Row>
void buReadLevelRows(void* session, const QString& ownerId, int level, QList<Row>& rows)
{
    rows.clear();
    Store store(Session::userOf(session));
    store.getList(ownerId, level, &rows);
}

template <class Store, class Row>
void buReadOwnerRows(void* session, const QString& ownerId, QList<Row>& rows)
{
    rows.clear();
    Store store(Session::userOf(session));
    store.getList(ownerId, &rows);
}

#endif // BUSYSREADER_H
