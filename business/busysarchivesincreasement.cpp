/*
 * Reads the automatic-numbering rules of one category level into rows with buReadLevelRows. Each
 * refresh discards the earlier rows first.
 */
#include "busysarchivesincreasement.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivesincreasement.h"

BuSysArchivesIncreasement::BuSysArchivesIncreasement(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesIncreasement::refresh()
{
    buReadLevelRows<DbSysArchivesIncreasement>(sessionHandle, ownerId, level, rows);
}
