/*
 * Reads the option entries of one owner, a category or a unit, into rows through the shared owner
 * reader.
 */
#include "busyscombox.h"

#include "busysreader.h"
#include "tallystore/dbsyscombox.h"

BuSysCombox::BuSysCombox(void* session, QString ownerId)
    : sessionHandle(session)
    , ownerId(ownerId)
{ }

void BuSysCombox::refresh()
{
    buReadOwnerRows<DbSysCombox>(sessionHandle, ownerId, rows);
}
