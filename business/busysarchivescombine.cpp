/*
 * Reads the combined-column parts of one category level into rows with buReadLevelRows. Each
 * refresh discards the earlier rows first.
 */
#include "busysarchivescombine.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivescombine.h"

BuSysArchivesCombine::BuSysArchivesCombine(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesCombine::refresh()
{
    buReadLevelRows<DbSysArchivesCombine>(sessionHandle, ownerId, level, rows);
}
