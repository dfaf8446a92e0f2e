#ifndef BUSYSARCHIVESTEMPLATE_H
#define BUSYSARCHIVESTEMPLATE_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivetemplatedata.h"

// Every archive template row: the header rows (level 0) and their level rows,
// ordered by template id, level and split flag. Reads only.
class BuSysArchivesTemplate
{
public:
    explicit BuSysArchivesTemplate(void* session);

    void refresh();
    // Appends the header rows (level 0) in rows order; out is not emptied first.
    void getTemplate(QList<BuSysArchiveTemplateData>& out);
    // Appends the level rows (level != 0) of that template (exact id) in rows order.
    void getTemplateLevels(QString templateId, QList<BuSysArchiveTemplateData>& out);

    QList<BuSysArchiveTemplateData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
};

#endif // BUSYSARCHIVESTEMPLATE_H
