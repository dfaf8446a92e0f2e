/*
 * Reads the option-list bindings of one category level into rows with buReadLevelRows. Each
 * refresh discards the earlier rows first.
 */
#include "busysarchivescombox.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivescombox.h"

BuSysArchivesCombox::BuSysArchivesCombox(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesCombox::refresh()
{
    buReadLevelRows<DbSysArchivesCombox>(sessionHandle, ownerId, level, rows);
}
