#ifndef XTSZREPORTRULES_H
#define XTSZREPORTRULES_H

#include <QString>

#include <functional>

#include "datamodel/busysarchivereportdata.h"

// The checks of the reports tab and the placing of report templates in the data
// directory's template folder, kept apart from the widgets.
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

    // Makes the chosen file a template of the folder. A file already in the folder
    // (compared as canonical paths) is taken as it is; a file elsewhere is copied in
    // under its own file name, and an existing template of that name is replaced only
    // when confirmOverwrite (given the file name) says so; the copy is written to a
    // scratch name and renamed over the old one only when it is complete. Returns ""
    // or the error; fileName receives the template's file name, or "" when the
    // administrator declined to replace an existing template.
    static QString importTemplate(const QString& chosen, const QString& folder,
                                  const std::function<bool(const QString& fileName)>& confirmOverwrite,
                                  QString& fileName);
};

#endif // XTSZREPORTRULES_H
