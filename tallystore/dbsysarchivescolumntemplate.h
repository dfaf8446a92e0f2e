#ifndef DBSYSARCHIVESCOLUMNTEMPLATE_H
#define DBSYSARCHIVESCOLUMNTEMPLATE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecolumntemplatedata.h"

class DbUser;

// The column types of an archive template (sys_archives_column_type); read only.
class DbSysArchivesColumnTemplate
{
public:
    explicit DbSysArchivesColumnTemplate(DbUser* user);

    // Appends the template's column types; an error text when they cannot be read.
    QString getList(QString templateId, QList<BuSysArchiveColumnTemplateData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCOLUMNTEMPLATE_H
