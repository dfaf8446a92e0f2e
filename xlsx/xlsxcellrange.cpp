/*
 * Builds, parses, prints and compares rectangular cell ranges. Text goes through parse(), which
 * changes the default, invalid bounds only when both ends are valid cell references. toString()
 * prints a one-cell range as a single reference.
 */
#include "xlsxcellrange.h"

namespace QXlsx {

CellRange::CellRange() = default;

CellRange::CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn)
    : m_top(firstRow)
    , m_left(firstColumn)
    , m_bottom(lastRow)
    , m_right(lastColumn)
{ }

CellRange::CellRange(const CellReference& topLeft, const CellReference& bottomRight)
    : m_top(topLeft.row())
    , m_left(topLeft.column())
    , m_bottom(bottomRight.row())
    , m_right(bottomRight.column())
{ }

CellRange::CellRange(const QString& text)
{
    parse(text);
}

CellRange::CellRange(const char* text)
{
    parse(QString::fromLatin1(text));
}

void CellRange::parse(const QString& text)
{
    // Without a colon both ends parse the same text, so "B2" becomes the one-cell range B2:B2.
    const int colon = text.indexOf(QLatin1Char(':'));
    const CellReference first(colon < 0 ? text : text.left(colon));
    const CellReference last(colon < 0 ? text : text.mid(colon + 1));
    // If either end is invalid, all four bounds keep their defaults. An end before the start, as
    // in "C3:A1", is stored as written and then fails isValid().
    if (!first.isValid() || !last.isValid())
        return;
    m_top = first.row();
    m_left = first.column();
    m_bottom = last.row();
    m_right = last.column();
}

bool CellRange::isValid() const
{
    return m_top >= 1 && m_left >= 1 && m_bottom >= m_top && m_right >= m_left && m_bottom <= MaxRowCount
           && m_right <= MaxColumnCount;
}

QString CellRange::toString(bool rowAbsolute, bool columnAbsolute) const
{
    if (!isValid())
        return QString();
    const QString first = topLeft().toString(rowAbsolute, columnAbsolute);
    if (m_top == m_bottom && m_left == m_right)
        return first;
    return first + QLatin1Char(':') + bottomRight().toString(rowAbsolute, columnAbsolute);
}

bool CellRange::intersects(const CellRange& other) const
{
    // Bounds are inclusive, so ranges that share only a corner cell intersect: A1:B2 and B2:C3
    // both hold B2.
    return m_top <= other.m_bottom && other.m_top <= m_bottom && m_left <= other.m_right && other.m_left <= m_right;
}

} // namespace QXlsx
