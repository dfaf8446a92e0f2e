#ifndef BUSYSARCHIVESCOLUMNTEMPLATE_H
#define BUSYSARCHIVESCOLUMNTEMPLATE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivecolumntemplatedata.h"

// The column types of one archive template. Reads only.
class BuSysArchivesColumnTemplate
{
public:
    BuSysArchivesColumnTemplate(void* session, QString templateId);

    void refresh();

    QList<BuSysArchiveColumnTemplateData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
};

#endif // BUSYSARCHIVESCOLUMNTEMPLATE_H
