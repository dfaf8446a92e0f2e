#include "recordvalues.h"

#include <limits>

namespace RecordValues {

namespace {

// The white space SQLite skips before a number.
bool isSqlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v')
           || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

ushort foldedCode(QChar c)
{
    const ushort u = c.unicode();
    return u >= 'A' && u <= 'Z' ? ushort(u + 32) : u;
}

} // namespace

qint64 leadingInteger(const QString& text)
{
    int i = 0;
    while (i < text.size() && isSqlSpace(text.at(i)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulated as a negative number, whose range reaches one further.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool beyond = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        if (beyond || value < (lowest + digit) / 10) {
            beyond = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return beyond ? lowest : value;
    if (beyond || value == lowest)
        return std::numeric_limits<qint64>::max();
    return -value;
}

QString foldAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        c = QChar(foldedCode(c));
    return out;
}

QString cellsKey(const QStringList& cells)
{
    QString key;
    for (const QString& cell : cells) {
        key += QString::number(cell.size());
        key += QLatin1Char(':');
        key += cell;
    }
    return key;
}

QString groupKey(const QStringList& cells)
{
    return foldAscii(cellsKey(cells));
}

bool groupEqual(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QString& x = a.at(i);
        const QString& y = b.at(i);
        if (x.size() != y.size())
            return false;
        if (x.constData() == y.constData())
            continue;
        for (int k = 0; k < x.size(); ++k) {
            if (foldedCode(x.at(k)) != foldedCode(y.at(k)))
                return false;
        }
    }
    return true;
}

uint groupHash(const QStringList& cells, uint seed)
{
    uint h = seed;
    for (const QString& cell : cells) {
        h = h * 31 + uint(cell.size());
        for (const QChar c : cell)
            h = h * 31 + foldedCode(c);
    }
    return h;
}

} // namespace RecordValues
