#ifndef XLSXFORMULASCANNER_H
#define XLSXFORMULASCANNER_H

#include <QString>

#include <functional>

namespace QXlsx {

// Walks the cell references of a formula text. Quoted texts and function names
// are skipped; each end of a range is a reference of its own.
class FormulaScanner
{
public:
    struct Reference
    {
        int row = 0;
        int column = 0;
        bool rowAbsolute = false;
        bool columnAbsolute = false;
        bool sheetQualified = false;
    };
    // Gets each reference; its answer replaces the reference text.
    using Replacer = std::function<QString(const Reference&)>;

    static QString replaceReferences(const QString& formula, const Replacer& replace);

    // The formula of a cell that shares the formula of another cell rowOffset
    // rows and columnOffset columns away: relative references move, "$" parts stay.
    static QString shareShift(const QString& formula, int rowOffset, int columnOffset);

    // Parses "$A$1" style text; false when it is not a reference.
    static bool parseReference(const QString& text, Reference& reference);
};

} // namespace QXlsx

#endif
