#ifndef BUSYSARCHIVESREPORT_H
#define BUSYSARCHIVESREPORT_H

#include <QList>
#include <QString>

#include "datamodel/busysarchivereportdata.h"

// The print reports (with their items) of one level of a category.
// Reads only; the rows come in the store's order.
class BuSysArchivesReport
{
public:
    BuSysArchivesReport(void* session, QString categoryId, int level);

    // Replaces rows by the stored rows of (category, level).
    void refresh();

    QList<BuSysArchiveReportData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString ownerId;
    int level = 0;
};

#endif // BUSYSARCHIVESREPORT_H
