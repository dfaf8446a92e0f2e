/*
 * Converts between A1-style cell references and row and column numbers. parse() reads an optional
 * "$", one to three capital letters, another optional "$" and then digits. It takes the text only
 * when all of it is used and both numbers are in range; otherwise the reference keeps its invalid
 * default. columnName and columnNumber convert between letters and numbers in base 26 with no zero
 * digit.
 */
#include "xlsxcellreference.h"

namespace QXlsx {

CellReference::CellReference() = default;

CellReference::CellReference(int row, int column)
    : m_row(row)
    , m_column(column)
{ }

CellReference::CellReference(const QString& text)
{
    parse(text);
}

CellReference::CellReference(const char* text)
{
    parse(QString::fromLatin1(text));
}

void CellReference::parse(const QString& text)
{
    const int n = text.size();
    int i = 0;
    if (i < n && text.at(i) == QLatin1Char('$'))
        ++i;
    int column = 0;
    int letters = 0;
    // No column has more than three letters: a longer name is refused at
    // its fourth, before its number can overflow.
    while (i < n && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z')) {
        if (++letters > 3)
            return;
        // For example, "AB" gives 1 * 26 + 2 = 28.
        column = column * 26 + (text.at(i).unicode() - 'A' + 1);
        ++i;
    }
    // Lowercase letters are not read, so "a1" is refused here.
    if (letters < 1)
        return;
    if (i < n && text.at(i) == QLatin1Char('$'))
        ++i;
    qint64 row = 0;
    int digits = 0;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        row = row * 10 + (text.at(i).unicode() - '0');
        ++i;
        // The count caps the row at eight digits, so the 64-bit row cannot overflow; "A123456789"
        // is refused at its ninth digit.
        if (++digits > 8)
            return;
    }
    // Trailing text, as in "A1B" or "A1:B2", leaves i short of n. "A0" fails the row check.
    if (digits == 0 || i != n || row < 1 || row > MaxRowCount || column > MaxColumnCount)
        return;
    m_row = int(row);
    m_column = column;
}

bool CellReference::isValid() const
{
    return m_row >= 1 && m_row <= MaxRowCount && m_column >= 1 && m_column <= MaxColumnCount;
}

QString CellReference::toString(bool rowAbsolute, bool columnAbsolute) const
{
    if (!isValid())
        return QString();
    QString text;
    if (columnAbsolute)
        text += QLatin1Char('$');
    text += columnName(m_column);
    if (rowAbsolute)
        text += QLatin1Char('$');
    text += QString::number(m_row);
    return text;
}

QString CellReference::columnName(int column)
{
    QString name;
    while (column > 0) {
        // Subtracting 1 before each step maps 1..26 onto A..Z. For 28: 27 % 26 = 1 gives "B", then
        // 27 / 26 = 1 gives "A", so the name is "AB". For 26 the name is "Z".
        const int m = (column - 1) % 26;
        name.prepend(QChar(ushort('A' + m)));
        column = (column - 1) / 26;
    }
    return name;
}

int CellReference::columnNumber(const QString& letters)
{
    // Empty text, more than three letters or any character that is not a capital letter gives 0,
    // which is never a valid column.
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return 0;
        column = column * 26 + (ch.unicode() - 'A' + 1);
    }
    return column;
}

} // namespace QXlsx
