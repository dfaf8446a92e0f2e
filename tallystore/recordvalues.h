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

// The same for lists of cells compared exactly (letter case counts).
bool cellsEqual(const QStringList& a, const QStringList& b);
uint cellsHash(const QStringList& cells, uint seed = 0);

// The hashes above are keyed with a secret drawn once per process (SipHash),
// so that no input can be chosen to make many lists share a hash: a table of
// imported rows stays linear whatever the rows say. (Qt 5's own string hash
// is a CRC or h * 31 + c, whose collisions do not depend on its seed.)
//
// How many pairs of lists groupEqual and cellsEqual have compared in this
// process: a measure of the work of a table keyed by them.
quint64 comparisonCount();

// Lists of values as keys of a hash table, held without a copy of their
// texts: grouped as the record tables group them, or exactly.
template <bool (*Equal)(const QStringList&, const QStringList&), uint (*Hash)(const QStringList&, uint)>
struct CellsKey
{
    QStringList cells;
    friend bool operator==(const CellsKey& a, const CellsKey& b) { return Equal(a.cells, b.cells); }
    friend uint qHash(const CellsKey& key, uint seed) { return Hash(key.cells, seed); }
};
using GroupedCells = CellsKey<groupEqual, groupHash>;
using ExactCells = CellsKey<cellsEqual, cellsHash>;

} // namespace RecordValues

#endif // RECORDVALUES_H
