#include "xlsxpartwindows.h"

namespace QXlsx {

namespace {

constexpr int MaxHead = 4 * 1024 * 1024;
constexpr int KeptTailBlanks = 64;
constexpr int MaxUnit = 64 * 1024 * 1024;

} // namespace

PartWindows::PartWindows(const char* open, const char* close, const char* unitEnd, LoadBudget& budget)
    : m_open(open)
    , m_close(close)
    , m_unitEnd(unitEnd)
    , m_budget(budget)
{ }

void PartWindows::hold(QByteArray& bytes, const char* data, qint64 size)
{
    // What is held while the part streams by counts as it is taken.
    m_budget.take(size);
    bytes.append(data, int(size));
}

void PartWindows::holdTail(const char* data, qint64 size)
{
    // White space between the elements that follow is kept only to a few
    // bytes: their readers read attributes, never what stands between tags,
    // and a part of hundreds of MB of it is no more than its elements.
    const int before = tail.size();
    qint64 kept = 0; // the start of the bytes not yet appended
    const auto keep = [&](qint64 end) {
        tail.append(data + kept, int(end - kept));
        kept = end;
    };
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (m_tailQuote) {
            if (c == m_tailQuote)
                m_tailQuote = 0;
        } else if (m_tailInTag) {
            if (c == '"' || c == '\'')
                m_tailQuote = c;
            else if (c == '>')
                m_tailInTag = false;
        } else if (c == '<') {
            m_tailInTag = true;
            m_tailBlanks = 0;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (++m_tailBlanks > KeptTailBlanks) {
                keep(i);
                kept = i + 1;
            }
            continue;
        } else {
            m_tailBlanks = 0;
        }
    }
    keep(size);
    m_budget.take(tail.size() - before);
}

bool PartWindows::feed(const char* data, qint64 size, const Window& window)
{
    switch (m_state) {
    case Head:
    {
        const int searched = qMax(0, head.size() - m_open.size());
        hold(head, data, size);
        if (openAt < 0) {
            const int at = head.indexOf(m_open, searched);
            // What comes before the element is a few KB in the parts read
            // here; a part that holds it far on is read whole, not twice.
            if (at < 0 && head.size() > MaxHead) {
                m_state = Failed;
                return false;
            }
            if (at < 0)
                return m_budget.within();
            openAt = at;
        }
        // The start tag, once it has come whole: a name followed by white
        // space or its end, and an element that is not empty.
        const int after = int(openAt) + m_open.size();
        if (after >= head.size())
            return m_budget.within();
        const char next = head.at(after);
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') {
            m_state = Failed;
            return false;
        }
        const int end = head.indexOf('>', after);
        if (end < 0)
            return m_budget.within();
        if (head.at(end - 1) == '/') {
            m_state = Failed;
            return false;
        }
        const QByteArray rest = head.mid(end + 1);
        head.truncate(end + 1);
        m_budget.giveBack(rest.size());
        m_state = Content;
        return content(rest.constData(), rest.size(), window);
    }
    case Content:
        return content(data, size, window);
    case Tail:
        holdTail(data, size);
        return m_budget.within();
    case Failed:
        break;
    }
    return false;
}

bool PartWindows::content(const char* data, qint64 size, const Window& window)
{
    const int searched = qMax(0, m_buffer.size() - m_close.size() + 1);
    hold(m_buffer, data, size);
    const int close = m_buffer.indexOf(m_close, searched);
    if (close >= 0) {
        // The content ends here: its last window, then the tail.
        const bool read = window(m_buffer.constData(), m_buffer.constData() + close);
        m_budget.giveBack(m_buffer.size());
        holdTail(m_buffer.constData() + close, m_buffer.size() - close);
        m_buffer.clear();
        m_state = read ? Tail : Failed;
        return read && m_budget.within();
    }
    // Every whole unit so far; the rest waits for the piece that ends it.
    // What was held before this piece ended no unit: only the piece can.
    const int found = QByteArray::fromRawData(m_buffer.constData() + searched, m_buffer.size() - searched)
                          .lastIndexOf(m_unitEnd);
    const int last = found < 0 ? -1 : searched + found;
    if (last < 0) {
        // A unit far longer than any honest one (a row, a string of many
        // MB) goes to its reader as it stands, which refuses what it
        // holds, or fails on its missing end: then the part is read whole.
        if (m_buffer.size() > MaxUnit) {
            window(m_buffer.constData(), m_buffer.constData() + m_buffer.size());
            m_state = Failed;
            return false;
        }
        return m_budget.within();
    }
    const int end = last + m_unitEnd.size();
    if (!window(m_buffer.constData(), m_buffer.constData() + end)) {
        m_state = Failed;
        return false;
    }
    m_buffer.remove(0, end);
    m_budget.giveBack(end);
    return m_budget.within();
}

} // namespace QXlsx
