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

    // The formula a cell takes from a shared formula of the cell rowOffset
    // rows and columnOffset columns away (its references moved along). It
    // holds the shared text, not a copy: its own text is made when asked for,
    // so that many cells sharing one long formula cost no more than it does.
    static CellFormula shared(const QString& formula, int rowOffset, int columnOffset);

    bool isValid() const { return !m_text.isEmpty(); }
    FormulaType formulaType() const { return m_type; }
    QString formulaText() const;
    CellRange reference() const { return m_reference; }
    int sharedIndex() const { return m_sharedIndex; }
    void setSharedIndex(int index) { m_sharedIndex = index; }

    bool operator==(const CellFormula& other) const
    {
        if (m_type != other.m_type || !(m_reference == other.m_reference))
            return false;
        if (m_rowOffset == other.m_rowOffset && m_columnOffset == other.m_columnOffset && m_text == other.m_text)
            return true;
        return (m_rowOffset || m_columnOffset || other.m_rowOffset || other.m_columnOffset)
               && formulaText() == other.formulaText();
    }
    bool operator!=(const CellFormula& other) const { return !(*this == other); }

private:
    QString m_text;
    FormulaType m_type = NormalType;
    CellRange m_reference;
    int m_sharedIndex = -1;
    // Where the shared formula in m_text is moved to (0, 0: m_text is the formula).
    int m_rowOffset = 0;
    int m_columnOffset = 0;
};

// Moves the cell references of a formula text rowOffset rows down and
// columnOffset columns right, as a block of cells pasted elsewhere needs:
// both ends of a range move, "$" markers are dropped, quoted texts, function
// names (a name followed by "(") and sheet-qualified references stay as they
// are; a reference moved above row 1 or left of column A becomes empty text.
QString formula_offset(const QString& formula, int rowOffset, int columnOffset);

} // namespace QXlsx

#endif
