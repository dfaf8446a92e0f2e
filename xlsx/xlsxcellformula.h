#ifndef XLSXCELLFORMULA_H
#define XLSXCELLFORMULA_H

#include "xlsxcellrange.h"

#include <QString>

namespace QXlsx {

// The formula of a cell, held without its leading "=".
class CellFormula
{
public:
    enum FormulaType { NormalType, ArrayType, DataTableType, SharedType };

    CellFormula();
    CellFormula(const char* formula, FormulaType type = NormalType);
    CellFormula(const QString& formula, FormulaType type = NormalType);
    CellFormula(const QString& formula, const CellRange& reference, FormulaType type);

    bool isValid() const { return !m_text.isEmpty(); }
    FormulaType formulaType() const { return m_type; }
    QString formulaText() const { return m_text; }
    CellRange reference() const { return m_reference; }
    int sharedIndex() const { return m_sharedIndex; }
    void setSharedIndex(int index) { m_sharedIndex = index; }

    bool operator==(const CellFormula& other) const
    {
        return m_type == other.m_type && m_text == other.m_text && m_reference == other.m_reference;
    }
    bool operator!=(const CellFormula& other) const { return !(*this == other); }

private:
    QString m_text;
    FormulaType m_type = NormalType;
    CellRange m_reference;
    int m_sharedIndex = -1;
};

// Moves the cell references of a formula text rowOffset rows down and
// columnOffset columns right, as a block of cells pasted elsewhere needs:
// both ends of a range move, "$" markers are dropped, quoted texts, function
// names (a name followed by "(") and sheet-qualified references stay as they
// are; a reference moved above row 1 or left of column A becomes empty text.
QString formula_offset(const QString& formula, int rowOffset, int columnOffset);

} // namespace QXlsx

#endif
