#ifndef XTSZREPORTRULES_H
#define XTSZREPORTRULES_H

#include <QString>

#include "datamodel/busysarchivereportdata.h"

// The checks of the reports tab and of the report templates it names, kept apart
// from the widgets.
class XtszReportRules
{
public:
    // "" when the report's settings may be kept, else the message: a missing name,
    // template, rows or columns per page ("数据未填写完整"), rows or columns per page
    // below 1, repeated rows below 1 for a data report, or an item whose cells are
    // filled but not valid.
    static QString checkReport(const BuSysArchiveReportData& report);
    // A filled row cell must be a whole number from 1 to the rows per page.
    static QString checkItemRow(const QString& row, int pageRow);
    // A filled column cell must be a column name in capital letters ("A", "AB").
    static QString checkItemColumn(const QString& column);

    // Checks a template chosen for a report: it must be an existing .xlsx file
    // lying directly in the folder (compared as canonical paths, so links and
    // "." or ".." in the path do not matter; a subfolder is not the folder).
    // Nothing is copied. Returns "" and the template's file name in fileName, or
    // the error and an empty fileName.
    static QString checkTemplate(const QString& chosen, const QString& folder, QString& fileName);
};

#endif // XTSZREPORTRULES_H
