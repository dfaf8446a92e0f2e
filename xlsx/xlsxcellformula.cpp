/*
 * Builds CellFormula values and moves the references of formula text. The constructors store the
 * text without a leading "=". shared() keeps the shared text together with an offset, and
 * formulaText() makes the moved text through FormulaScanner only when it is asked for.
 * formula_offset rewrites each reference that the scanner hands to its callback.
 */
#include "xlsxcellformula.h"

#include "xlsxformulascanner.h"

namespace QXlsx {

namespace {
QString withoutEquals(const QString& text)
{
    // Only one "=" is removed, so "==A1" is kept as "=A1".
    return text.startsWith(QLatin1Char('=')) ? text.mid(1) : text;
}
} // namespace

CellFormula::CellFormula() = default;

CellFormula::CellFormula(const char* formula, FormulaType type)
    : m_text(withoutEquals(QString::fromUtf8(formula)))
    , m_type(type)
{ }

CellFormula::CellFormula(const QString& formula, FormulaType type)
    : m_text(withoutEquals(formula))
    , m_type(type)
{ }

CellFormula::CellFormula(const QString& formula, const CellRange& reference, FormulaType type)
    : m_text(withoutEquals(formula))
    , m_type(type)
    , m_reference(reference)
{ }

CellFormula CellFormula::shared(const QString& formula, int rowOffset, int columnOffset)
{
    CellFormula f;
    // The text is stored as given; unlike the constructors, shared() strips no leading "=".
    f.m_text = formula;
    f.m_rowOffset = rowOffset;
    f.m_columnOffset = columnOffset;
    return f;
}

QString CellFormula::formulaText() const
{
    // With both offsets zero the stored text already is the formula, so no scan is needed.
    if (!m_rowOffset && !m_columnOffset)
        return m_text;
    return FormulaScanner::shareShift(m_text, m_rowOffset, m_columnOffset);
}

QString formula_offset(const QString& formula, int rowOffset, int columnOffset)
{
    return FormulaScanner::replaceReferences(formula, [&](const FormulaScanner::Reference& ref) {
        // A sheet-qualified reference is written back unmoved with its "$" markers. Every other
        // reference is printed by toString() without markers.
        if (ref.sheetQualified)
            return CellReference(ref.row, ref.column).toString(ref.rowAbsolute, ref.columnAbsolute);
        // The sums are taken in 64 bits so that a large offset cannot overflow int before the
        // bounds check. For example, B2 moved by (-2, 0) gives row 0, and that reference becomes
        // empty text.
        const qint64 row = qint64(ref.row) + rowOffset;
        const qint64 column = qint64(ref.column) + columnOffset;
        if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
            return QString();
        return CellReference(int(row), int(column)).toString();
    });
}

} // namespace QXlsx
