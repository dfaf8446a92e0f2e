#ifndef RECORDVALUES_H
#define RECORDVALUES_H

#include <QString>
#include <QStringList>

// How the record tables compare and count their text values, for work done in
// memory that must agree with the store's statements on the same values.
namespace RecordValues {

// The integer SQLite's cast(text as int) gives: leading white space, an optional
// sign and the leading ASCII digits; anything else counts as 0. A number beyond
// the 64-bit range is held at its end, as SQLite holds it.
qint64 leadingInteger(const QString& text);

// The letter-case folding of the record tables' columns (COLLATE NOCASE folds
// the ASCII letters only): two values are equal to the tables exactly when their
// folded texts are equal.
QString foldAscii(const QString& text);

// A key that tells lists of cells apart exactly (each cell is length-prefixed).
QString cellsKey(const QStringList& cells);

// A key equal for two lists of values exactly when the record tables find them
// equal cell by cell (a GROUP BY over the columns puts them in one group).
QString groupKey(const QStringList& cells);

// What groupKey tells without making a key (a copy of every value): whether
// two lists of values are equal to the record tables, and a hash equal for
// lists that are.
bool groupEqual(const QStringList& a, const QStringList& b);
uint groupHash(const QStringList& cells, uint seed = 0);

} // namespace RecordValues

#endif // RECORDVALUES_H
