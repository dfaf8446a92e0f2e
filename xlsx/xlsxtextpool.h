#ifndef XLSXTEXTPOOL_H
#define XLSXTEXTPOOL_H

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace QXlsx {

// Texts held packed, one after another in large blocks: each text is its
// length and its characters, one byte each where every character fits in
// one (Latin-1), else two (UTF-16). A text is named by its place, a 64-bit
// number, and is never changed: a cell that takes another text takes
// another place. Millions of short texts cost their characters and a byte or
// two each, not an allocation each.
class TextPool
{
public:
    using Place = quint64;

    TextPool() = default;
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;
    TextPool(TextPool&&) = default;
    TextPool& operator=(TextPool&&) = default;

    // What adding text would cost the allocator now (LoadBudget::chunk): the
    // block it goes into grown or made, the table of blocks grown. Counted
    // before the text is added.
    qint64 costOf(const QString& text) const;
    Place add(const QString& text);
    // The text at place, a null text (as it was added) where it was null.
    QString text(Place place) const;
    bool equals(Place place, const QString& text) const;
    // The bytes the text at place takes in its block, its length included.
    qint64 bytesOf(Place place) const;
    // What the pool costs the allocator, as costOf counted it.
    qint64 heldBytes() const { return m_held; }
    // The last block made no larger than what it holds (a later text grows
    // it again); what that gave back.
    qint64 squeeze();
    void clear();
    void swap(TextPool& other);

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        qint64 used = 0;
        qint64 capacity = 0;
    };
    // What the table of blocks costs at capacity.
    static qint64 tableCost(size_t capacity);
    // How a text is added: its header, the block it goes into (-1: a new
    // one), that block's size after, and what that costs.
    struct Plan
    {
        quint64 header = 0;
        int index = -1;
        qint64 grown = 0;
        qint64 cost = 0;
    };
    Plan plan(const QString& text) const;
    // Where a text goes: the bytes it takes from its start, given its length
    // and width, at offset in a block.
    static qint64 spanAt(qint64 offset, qint64 length, bool wide);
    // How adding a text of length characters of width would go: into the
    // last block as it is (its index), the last block grown to *grown, or a
    // new block of *grown bytes (-1).
    int placeFor(qint64 length, bool wide, qint64* grown) const;
    const char* at(Place place, quint64* header) const;

    std::vector<Block> m_blocks;
    qint64 m_held = 0;
};

} // namespace QXlsx

#endif
