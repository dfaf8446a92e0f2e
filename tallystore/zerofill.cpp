/*
 * Pads a value with leading zeros in C++ and builds the matching SQLite expression, so in-memory
 * filling and the store's statement give the same text. Both cap the length at maxLength.
 */
#include "zerofill.h"

#include <QtGlobal>

bool ZeroFill::isZeros(const QString& value)
{
    for (const QChar c : value) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

QString ZeroFill::pad(const QString& value, int length)
{
    // A length above maxLength is cut to it. A length of 0 or less can never exceed the character
    // count, so the value comes back unchanged.
    const int n = qMin(length, maxLength);
    // Lengths count characters, as SQL's length() does: a character beyond the
    // basic plane (two UTF-16 units) is one.
    int characters = value.size();
    for (int i = 0; i + 1 < value.size(); ++i) {
        if (value.at(i).isHighSurrogate() && value.at(i + 1).isLowSurrogate())
            --characters;
    }
    if (characters >= n)
        return value;
    // Example: "42" with length 5 has 2 characters, so 3 zeros go in front, giving "00042".
    return QString(n - characters, QLatin1Char('0')) + value;
}

QString ZeroFill::sqlExpression(const QString& column, int length)
{
    return sqlExpression(column, QString::number(qBound(0, length, int(maxLength))));
}

QString ZeroFill::sqlExpression(const QString& column, const QString& lengthExpression)
{
    // The length is clamped to 0..maxLength inside SQL too. ifnull makes a NULL column count as
    // empty in the length test and the padding.
    const QString n = QStringLiteral("min(max(") + lengthExpression + QStringLiteral(",0),")
                      + QString::number(maxLength) + QLatin1Char(')');
    const QString value = QStringLiteral("ifnull(") + column + QStringLiteral(",'')");
    // printf('%0*d', n, 0) gives n zeros.
    return QStringLiteral("(case when length(") + value + QStringLiteral(") < ") + n
           + QStringLiteral(" then substr(printf('%0*d', ") + n + QStringLiteral(", 0) || ") + value
           + QStringLiteral(", -") + n + QStringLiteral(") else ") + column + QStringLiteral(" end)");
}
