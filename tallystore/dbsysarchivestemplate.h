#ifndef DBSYSARCHIVESTEMPLATE_H
#define DBSYSARCHIVESTEMPLATE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivetemplatedata.h"

class DbUser;

// The archive templates and their levels (sys_archives_template); read only.
class DbSysArchivesTemplate
{
public:
    explicit DbSysArchivesTemplate(DbUser* user);

    // Appends every template row not deleted; an error text when they cannot be read.
    QString getList(QList<BuSysArchiveTemplateData>* list);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESTEMPLATE_H
