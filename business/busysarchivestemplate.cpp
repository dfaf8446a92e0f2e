/*
 * Loads every archive template row once, then filters the cached rows in memory into header rows
 * (level 0) or one template's level rows. Call refresh before either filter; until then rows is
 * empty and both filters append nothing.
 */
#include "busysarchivestemplate.h"

#include "session.h"
#include "tallystore/dbsysarchivestemplate.h"

BuSysArchivesTemplate::BuSysArchivesTemplate(void* session)
    : sessionHandle(session)
{ }

void BuSysArchivesTemplate::refresh()
{
    rows.clear();
    DbSysArchivesTemplate store(Session::userOf(sessionHandle));
    store.getList(&rows);
}

void BuSysArchivesTemplate::getTemplate(QList<BuSysArchiveTemplateData>& out)
{
    for (const BuSysArchiveTemplateData& row : qAsConst(rows)) {
        if (row.level == 0)
            out.append(row);
    }
}

void BuSysArchivesTemplate::getTemplateLevels(QString templateId, QList<BuSysArchiveTemplateData>& out)
{
    for (const BuSysArchiveTemplateData& row : qAsConst(rows)) {
        // The template's own header row shares its id, but it is skipped because its level is 0.
        if (row.level != 0 && row.sysId == templateId)
            out.append(row);
    }
}
