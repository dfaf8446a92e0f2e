/*
 * Declares CellRange: four inclusive bounds with getters and setters, plus containment,
 * intersection and equality tests. It is registered with Q_DECLARE_METATYPE so that it can be held
 * in a QVariant. Rows and columns count from 1.
 */
#ifndef XLSXCELLRANGE_H
#define XLSXCELLRANGE_H

#include "xlsxcellreference.h"

#include <QMetaType>

namespace QXlsx {

// A rectangular block of cells, "A1:C3"; a single cell "B2" is a range too.
class CellRange
{
public:
    CellRange();
    CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn);
    CellRange(const CellReference& topLeft, const CellReference& bottomRight);
    CellRange(const QString& text);
    CellRange(const char* text);

    bool isValid() const;
    QString toString(bool rowAbsolute = false, bool columnAbsolute = false) const;

    int firstRow() const { return m_top; }
    int firstColumn() const { return m_left; }
    int lastRow() const { return m_bottom; }
    int lastColumn() const { return m_right; }
    // A default range has top -1 and bottom -2, so both of its counts are 0. For A1:C3 each count
    // is 3.
    int rowCount() const { return m_bottom - m_top + 1; }
    int columnCount() const { return m_right - m_left + 1; }
    CellReference topLeft() const { return CellReference(m_top, m_left); }
    CellReference bottomRight() const { return CellReference(m_bottom, m_right); }
    // The setters check nothing, so a range can be left with its last row above its first and then
    // fail isValid().
    void setFirstRow(int row) { m_top = row; }
    void setFirstColumn(int column) { m_left = column; }
    void setLastRow(int row) { m_bottom = row; }
    void setLastColumn(int column) { m_right = column; }
    bool contains(int row, int column) const
    {
        return row >= m_top && row <= m_bottom && column >= m_left && column <= m_right;
    }
    bool intersects(const CellRange& other) const;

    bool operator==(const CellRange& other) const
    {
        // Only the bounds are compared. A range parsed from refused text keeps the defaults and so
        // equals CellRange().
        return m_top == other.m_top && m_left == other.m_left && m_bottom == other.m_bottom && m_right == other.m_right;
    }
    bool operator!=(const CellRange& other) const { return !(*this == other); }

private:
    void parse(const QString& text);
    // The defaults put the bottom above the top and the right left of the left, so an unset range
    // is invalid and its counts are 0.
    int m_top = -1;
    int m_left = -1;
    int m_bottom = -2;
    int m_right = -2;
};

} // namespace QXlsx

Q_DECLARE_METATYPE(QXlsx::CellRange)

#endif
