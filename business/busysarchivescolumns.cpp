/*
 * Reads the column definitions of one category level into rows through the shared level reader.
 * The constructor only stores its arguments.
 */
#include "busysarchivescolumns.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivescolumn.h"

BuSysArchivesColumns::BuSysArchivesColumns(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesColumns::refresh()
{
    buReadLevelRows<DbSysArchivesColumn>(sessionHandle, ownerId, level, rows);
}
