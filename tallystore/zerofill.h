#ifndef ZEROFILL_H
#define ZEROFILL_H

#include <QString>

// The zero-filling rule of the system, shared by the store's update and the
// entry form's live filling: a value shorter than the length gets leading
// zeros up to the length (lengths count characters, as SQL does); a value as
// long or longer is never cut; a length of 0 or less changes nothing.
class ZeroFill
{
public:
    // Longest width honoured (the width of a value column).
    static constexpr int maxLength = 4000;

    // The value padded by the rule.
    static QString pad(const QString& value, int length);
    // A value of zeros only, the empty value included: what filling makes of
    // an empty value, so a number that was never given.
    static bool isZeros(const QString& value);
    // The same rule as an SQL expression over a quoted column reference.
    static QString sqlExpression(const QString& column, int length);
    // The same with the length given as an SQL integer expression (for example a bound value).
    static QString sqlExpression(const QString& column, const QString& lengthExpression);
};

#endif // ZEROFILL_H
