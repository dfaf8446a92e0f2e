/*
 * Reads the default sort keys of one category level into rows with buReadLevelRows. Each refresh
 * discards the earlier rows first.
 */
#include "busysarchivesorder.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivesorder.h"

BuSysArchivesOrder::BuSysArchivesOrder(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesOrder::refresh()
{
    buReadLevelRows<DbSysArchivesOrder>(sessionHandle, ownerId, level, rows);
}
