/*
 * Reads the zero-filling rules of one category level into rows with buReadLevelRows. Each refresh
 * discards the earlier rows first.
 */
#include "busysarchivesfillzero.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivesfillzero.h"

BuSysArchivesFillZero::BuSysArchivesFillZero(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesFillZero::refresh()
{
    buReadLevelRows<DbSysArchivesFillZero>(sessionHandle, ownerId, level, rows);
}
