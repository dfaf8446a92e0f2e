/*
 * Packs texts end to end into a list of byte blocks and names each text by a place: its block's
 * index above BlockBits bits, its byte offset below. A text is written as a header (length, null
 * bit, wide bit) at seven bits a byte, low bits first, then its characters: one byte each when all
 * fit Latin-1, else UTF-16 starting at an even offset. plan decides which block a text goes into
 * and what the allocator is charged, and add carries out that same plan, so costOf asked just
 * before add equals what heldBytes grows by. Texts are never removed one by one; a caller rebuilds
 * a pool and swaps it in.
 */
#include "xlsxtextpool.h"

#include "xlsxloadbudget.h"

#include <cstring>

namespace QXlsx {

namespace {

// A place is its block's index above BlockBits bits and its offset in the
// block below: a block that takes many texts is at most BlockBytes long; a
// text longer than half of that has a block of its own.
constexpr int BlockBits = 20;
constexpr qint64 BlockBytes = qint64(1) << BlockBits;
constexpr quint64 OffsetMask = quint64(BlockBytes - 1);
// The first block of a pool, grown by doubling up to BlockBytes: a sheet of
// a few texts takes a few hundred bytes.
constexpr qint64 FirstBlock = 256;

// A text's header: its length, whether it is null, and whether its
// characters take two bytes each, seven bits a byte.
constexpr quint64 Wide = 1;
// The length sits above these two bits: a 3-character Latin-1 text has header 12, a null text
// (length 0) header 2.
constexpr quint64 Null = 2;

bool fitsLatin1(const QString& text)
{
    const ushort* c = text.utf16();
    for (int i = 0, n = text.size(); i < n; ++i)
        if (c[i] > 0xFF)
            return false;
    return true;
}

quint64 headerOf(const QString& text)
{
    return (quint64(text.size()) << 2) | (text.isNull() ? Null : 0) | (fitsLatin1(text) ? 0 : Wide);
}

// Header bytes at seven bits each: 12 takes one byte, the header 160 of a 40-character Latin-1
// text takes two.
int headerBytes(quint64 header)
{
    int n = 1;
    while (header >= 0x80) {
        header >>= 7;
        ++n;
    }
    return n;
}

} // namespace

qint64 TextPool::tableCost(size_t capacity)
{
    return LoadBudget::arrayCost(qint64(capacity), qint64(sizeof(Block)));
}

// Leaves out the null bit, which never changes the header's byte count since a null text has
// length 0. The result depends on offset because a wide text gets one pad byte when its characters
// would start at an odd offset.
qint64 TextPool::spanAt(qint64 offset, qint64 length, bool wide)
{
    const quint64 header = (quint64(length) << 2) | (wide ? Wide : 0);
    qint64 start = offset + headerBytes(header);
    // Two-byte characters start at an even offset.
    if (wide && (start & 1))
        ++start;
    return start + length * (wide ? 2 : 1) - offset;
}

int TextPool::placeFor(qint64 length, bool wide, qint64* grown) const
{
    if (!m_blocks.empty()) {
        const Block& last = m_blocks.back();
        const qint64 end = last.used + spanAt(last.used, length, wide);
        if (end <= last.capacity) {
            *grown = last.capacity;
            return int(m_blocks.size() - 1);
        }
        // The last block, still below full size, is doubled until the text fits: capacity 256 with
        // 250 used and an 11-byte span (end 261) grows to 512.
        if (last.capacity < BlockBytes && end <= BlockBytes) {
            qint64 capacity = qMax<qint64>(last.capacity, FirstBlock);
            while (capacity < end)
                capacity *= 2;
            *grown = qMin(capacity, BlockBytes);
            return int(m_blocks.size() - 1);
        }
    }
    const qint64 span = spanAt(0, length, wide);
    // A text over half a block gets a block of exactly its span, so its place has offset 0.
    if (span > BlockBytes / 2) {
        *grown = span;
        return -1;
    }
    // After a full block of many texts the next is made full size at once.
    qint64 capacity = !m_blocks.empty() && m_blocks.back().capacity == BlockBytes ? BlockBytes : FirstBlock;
    while (capacity < span)
        capacity *= 2;
    *grown = capacity;
    return -1;
}

TextPool::Plan TextPool::plan(const QString& text) const
{
    Plan p;
    p.header = headerOf(text);
    p.index = placeFor(text.size(), p.header & Wide, &p.grown);
    if (p.index >= 0) {
        // Growing the last block costs only the difference in allocator chunks between its new and
        // old sizes.
        p.cost = LoadBudget::chunk(p.grown) - LoadBudget::chunk(m_blocks[size_t(p.index)].capacity);
        return p;
    }
    p.cost = LoadBudget::chunk(p.grown);
    // add doubles a full table of blocks (to at least 8 entries) before pushing, so that growth is
    // charged here too.
    if (m_blocks.size() == m_blocks.capacity())
        p.cost += tableCost(qMax<size_t>(8, 2 * m_blocks.capacity())) - tableCost(m_blocks.capacity());
    return p;
}

qint64 TextPool::costOf(const QString& text) const
{
    return plan(text).cost;
}

TextPool::Place TextPool::add(const QString& text)
{
    const Plan p = plan(text);
    const bool wide = p.header & Wide;
    int index = p.index;
    if (index < 0) {
        // Reserving exactly as plan assumed keeps the charged table growth equal to what happens.
        if (m_blocks.size() == m_blocks.capacity())
            m_blocks.reserve(qMax<size_t>(8, 2 * m_blocks.capacity()));
        Block block;
        block.data.reset(new char[size_t(p.grown)]);
        block.capacity = p.grown;
        m_blocks.push_back(std::move(block));
        index = int(m_blocks.size() - 1);
    } else if (p.grown > m_blocks[size_t(index)].capacity) {
        Block& block = m_blocks[size_t(index)];
        // Only the used bytes are copied; texts already in the block keep their offsets, so their
        // places stay valid.
        std::unique_ptr<char[]> larger(new char[size_t(p.grown)]);
        if (block.used > 0)
            std::memcpy(larger.get(), block.data.get(), size_t(block.used));
        block.data = std::move(larger);
        block.capacity = p.grown;
    }
    m_held += p.cost;
    Block& block = m_blocks[size_t(index)];
    // Taken before writing: the place points at the header's first byte.
    const Place place = (Place(index) << BlockBits) | Place(block.used);
    char* out = block.data.get() + block.used;
    for (quint64 rest = p.header;; rest >>= 7) {
        *out++ = char((rest & 0x7F) | (rest >= 0x80 ? 0x80 : 0));
        if (rest < 0x80)
            break;
    }
    if (wide) {
        // The pad byte keeps UTF-16 data at an even offset from the block start, as spanAt counted
        // it.
        if ((out - block.data.get()) & 1)
            *out++ = 0;
        std::memcpy(out, text.utf16(), size_t(text.size()) * 2);
        out += text.size() * 2;
    } else {
        // headerOf chose one-byte width only when every character is at most 0xFF, so this
        // narrowing keeps each character.
        const ushort* c = text.utf16();
        for (int i = 0; i < text.size(); ++i)
            *out++ = char(uchar(c[i]));
    }
    block.used = out - block.data.get();
    return place;
}

const char* TextPool::at(Place place, quint64* header) const
{
    const size_t index = size_t(place >> BlockBits);
    // A place past the table reads as a null header and no data, so text() gives a null text.
    if (index >= m_blocks.size()) {
        *header = Null;
        return nullptr;
    }
    const Block& block = m_blocks[index];
    const char* in = block.data.get() + (place & OffsetMask);
    quint64 value = 0;
    // Decodes the header seven bits at a time, low bits first, until a byte without the high bit.
    for (int shift = 0;; shift += 7) {
        const uchar byte = uchar(*in++);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    *header = value;
    if ((value & Wide) && ((in - block.data.get()) & 1))
        ++in;
    return in;
}

QString TextPool::text(Place place) const
{
    quint64 header = 0;
    const char* data = at(place, &header);
    const int length = int(header >> 2);
    if (header & Null)
        return QString();
    if (header & Wide)
        return QString(reinterpret_cast<const QChar*>(data), length);
    return QString::fromLatin1(data, length);
}

bool TextPool::equals(Place place, const QString& text) const
{
    quint64 header = 0;
    const char* data = at(place, &header);
    const int length = int(header >> 2);
    // Lengths are compared first, so the byte comparison never reads past the stored text.
    if (length != text.size())
        return false;
    if (header & Wide)
        return std::memcmp(data, text.utf16(), size_t(length) * 2) == 0;
    return QLatin1String(data, length) == text;
}

qint64 TextPool::bytesOf(Place place) const
{
    quint64 header = 0;
    at(place, &header);
    // Measured from the place's own offset, so a wide text's pad byte is counted as add counted
    // it.
    return spanAt(qint64(place & OffsetMask), qint64(header >> 2), header & Wide);
}

qint64 TextPool::squeeze()
{
    if (m_blocks.empty())
        return 0;
    Block& last = m_blocks.back();
    // A block already exactly full gives nothing back.
    if (last.used >= last.capacity)
        return 0;
    const qint64 freed = LoadBudget::chunk(last.capacity) - LoadBudget::chunk(last.used);
    std::unique_ptr<char[]> exact(new char[size_t(last.used)]);
    std::memcpy(exact.get(), last.data.get(), size_t(last.used));
    last.data = std::move(exact);
    last.capacity = last.used;
    m_held -= freed;
    return freed;
}

void TextPool::clear()
{
    // Swapping with an empty vector releases the table's storage as well as the blocks.
    std::vector<Block>().swap(m_blocks);
    m_held = 0;
}

void TextPool::swap(TextPool& other)
{
    m_blocks.swap(other.m_blocks);
    std::swap(m_held, other.m_held);
}

} // namespace QXlsx
