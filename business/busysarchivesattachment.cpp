/*
 * Holds the attachment rows of one category level, which refresh() fills through the level-row
 * reader using the stored session.
 */
#include "busysarchivesattachment.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivesattachment.h"

BuSysArchivesAttachment::BuSysArchivesAttachment(void* session, QString categoryId, int level)
    : sessionHandle(session)
    , ownerId(categoryId)
    , level(level)
{ }

void BuSysArchivesAttachment::refresh()
{
    buReadLevelRows<DbSysArchivesAttachment>(sessionHandle, ownerId, level, rows);
}
