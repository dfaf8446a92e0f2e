/*
 * Holds the in-memory value helpers of the record tables: SQLite-style integer reading, ASCII case
 * folding, length-prefixed keys, and equality and hash pairs for hash tables of cell lists.
 * groupEqual and groupHash fold the ASCII letters, so lists the tables find equal share a hash,
 * while cellsEqual and cellsHash compare exactly. Both hashes run KeyedHash, whose secret is drawn
 * once per process. Both equality functions bump one shared atomic counter, which comparisonCount
 * reads.
 */
#include "recordvalues.h"

#include <QRandomGenerator>

#include <atomic>
#include <limits>

namespace RecordValues {

namespace {

// The white space SQLite skips before a number.
bool isSqlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v')
           || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

// Folds only 'A'..'Z' by adding 32 and leaves every other unit, non-ASCII letters included, as it
// is.
ushort foldedCode(QChar c)
{
    const ushort u = c.unicode();
    return u >= 'A' && u <= 'Z' ? ushort(u + 32) : u;
}

// Relaxed ordering is enough here, since the counter is only a tally and orders no other memory.
std::atomic<quint64> comparisons{0};

// SipHash-1-3 over a stream of 16-bit code units, keyed by a secret of the
// process (mixed with the seed a hash table gives).
class KeyedHash
{
public:
    explicit KeyedHash(uint seed)
    {
        // The function-local static is set once, thread-safely, so every KeyedHash of the process
        // shares these keys, and only k0 takes the table's seed.
        static const quint64 secret[2]
            = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
        const quint64 k0 = secret[0] ^ seed;
        const quint64 k1 = secret[1];
        v0 = k0 ^ 0x736f6d6570736575ULL;
        v1 = k1 ^ 0x646f72616e646f6dULL;
        v2 = k0 ^ 0x6c7967656e657261ULL;
        v3 = k1 ^ 0x7465646279746573ULL;
    }
    // A cell: its length, then its units four to a block, the last block
    // filled with zeros (the length tells them apart).
    template <typename Fold>
    void addCell(const QString& cell, Fold fold)
    {
        // The top bit marks this block as a length, so that cells differing only by trailing zero
        // units, such as "ab" and "ab\0", still hash apart.
        block(quint64(uint(cell.size())) | (quint64(1) << 63));
        const QChar* c = cell.constData();
        const int n = cell.size();
        int i = 0;
        for (; i + 4 <= n; i += 4)
            block(quint64(fold(c[i])) | quint64(fold(c[i + 1])) << 16 | quint64(fold(c[i + 2])) << 32
                  | quint64(fold(c[i + 3])) << 48);
        // The tail of the cell: a cell of 6 units gives one full block of units 0 to 3, then units
        // 4 and 5 in the low 32 bits of a second block.
        if (i < n) {
            quint64 m = 0;
            for (int shift = 0; i < n; ++i, shift += 16)
                m |= quint64(fold(c[i])) << shift;
            block(m);
        }
    }
    uint finish()
    {
        // The block count sits in a quint8, so it wraps at 256, and goes in the top byte of the
        // final block. Then three finishing rounds follow.
        block(quint64(m_blocks) << 56);
        v2 ^= 0xff;
        round();
        round();
        round();
        const quint64 h = v0 ^ v1 ^ v2 ^ v3;
        // Folds the 64-bit state into the 32-bit uint that Qt 5's qHash takes.
        return uint(h ^ (h >> 32));
    }

private:
    static quint64 rotl(quint64 x, int b) { return (x << b) | (x >> (64 - b)); }
    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void block(quint64 m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
        ++m_blocks;
    }
    quint64 v0, v1, v2, v3;
    quint8 m_blocks = 0;
};

template <typename Fold>
uint keyedHash(const QStringList& cells, uint seed, Fold fold)
{
    KeyedHash h(seed);
    for (const QString& cell : cells)
        h.addCell(cell, fold);
    return h.finish();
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
        // Truncating division rounds the negative bound up, so value * 10 - digit stays at or
        // above lowest exactly when this test fails. Once beyond, the remaining digits are read
        // but ignored.
        if (beyond || value < (lowest + digit) / 10) {
            beyond = true;
            continue;
        }
        value = value * 10 - digit;
    }
    // "-9223372036854775808" fits exactly as lowest, and anything longer saturates there. A
    // positive lowest cannot be negated, so it gives max.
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
        // ["a", "b"] gives "1:a1:b", and the length prefixes keep the cell boundaries unambiguous.
        key += QString::number(cell.size());
        key += QLatin1Char(':');
        key += cell;
    }
    return key;
}

QString groupKey(const QStringList& cells)
{
    // Folding after joining gives the same result, because digits and ':' do not fold and lengths
    // do not change.
    return foldAscii(cellsKey(cells));
}

bool groupEqual(const QStringList& a, const QStringList& b)
{
    comparisons.fetch_add(1, std::memory_order_relaxed);
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const QString& x = a.at(i);
        const QString& y = b.at(i);
        if (x.size() != y.size())
            return false;
        // Strings that share data are equal without a walk over their units.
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
    return keyedHash(cells, seed, [](QChar c) { return foldedCode(c); });
}

bool cellsEqual(const QStringList& a, const QStringList& b)
{
    comparisons.fetch_add(1, std::memory_order_relaxed);
    return a == b;
}

uint cellsHash(const QStringList& cells, uint seed)
{
    return keyedHash(cells, seed, [](QChar c) { return c.unicode(); });
}

quint64 comparisonCount()
{
    return comparisons.load(std::memory_order_relaxed);
}

} // namespace RecordValues
