/*
 * Reads the column types of one template into rows through the shared owner reader, keyed by
 * template id alone with no level.
 */
#include "busysarchivescolumntemplate.h"

#include "busysreader.h"
#include "tallystore/dbsysarchivescolumntemplate.h"

BuSysArchivesColumnTemplate::BuSysArchivesColumnTemplate(void* session, QString templateId)
    : sessionHandle(session)
    , ownerId(templateId)
{ }

void BuSysArchivesColumnTemplate::refresh()
{
    buReadOwnerRows<DbSysArchivesColumnTemplate>(sessionHandle, ownerId, rows);
}
