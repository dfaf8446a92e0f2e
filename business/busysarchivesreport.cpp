/*
 * Reads the print reports of one category level into rows with buReadLevelRows. Each refresh
 * discards the earlier rows first.
 */
#include "busysarchivesreport.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivesreport.h"

BuSysArchivesReport::BuSysArchivesReport(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesReport::refresh()
{
    buReadLevelRows<DbSysArchivesReport>(sessionHandle, ownerId, level, rows);
}
