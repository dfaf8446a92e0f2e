#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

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
};

} // namespace QXlsx

#endif
