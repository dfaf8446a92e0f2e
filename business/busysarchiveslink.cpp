/*
 * Reads the links of one category level into rows with buReadLevelRows. Each refresh discards the
 * earlier rows first.
 */
#include "busysarchiveslink.h"

#include "busysreader.h"
#include "tallystore/dbsysarchiveslink.h"

BuSysArchivesLink::BuSysArchivesLink(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesLink::refresh()
{
    buReadLevelRows<DbSysArchivesLink>(sessionHandle, ownerId, level, rows);
}
