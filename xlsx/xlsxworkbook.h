#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include "xlsxloadbudget.h"
#include "xlsxrichstring.h"
#include "xlsxstyles.h"

#include <QColor>
#include <QHash>
#include <QVector>

namespace QXlsx {

// What the sheets of one workbook share: styles, shared strings, theme colours
// and the date system.
class Workbook
{
public:
    Styles styles;
    QVector<QString> sharedStrings;
    // Shared strings made of several runs, by index.
    QHash<int, RichString> richSharedStrings;
    QVector<QColor> themeColors;
    bool date1904 = false;
    // False for a workbook without a style part, which cannot take new formats.
    bool hasStyles = true;

    // Reads the shared-string part named part (after the theme, whose colours
    // runs may use); false with *error when it cannot be read. Common parts
    // are read straight from the bytes once the XML reader has checked what
    // lies around the strings, other forms by the XML reader (Any);
    // ByteScanner and XmlReader use that reader alone, ByteScanner failing
    // where it would hand over.
    enum class PartReader { Any, ByteScanner, XmlReader };
    // Each string is taken from budget (one of its own without it) before it
    // joins the table, none longer than a cell's text may be.
    bool loadSharedStrings(const QByteArray& xml, const QString& part, QString* error,
                           PartReader reader = PartReader::Any, LoadBudget* budget = nullptr);
};

} // namespace QXlsx

#endif
