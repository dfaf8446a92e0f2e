#include "xlsxpartwindows.h"

namespace QXlsx {

namespace {

constexpr int MaxHead = 4 * 1024 * 1024;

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
        hold(tail, data, size);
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
        tail = m_buffer.mid(close);
        m_budget.giveBack(close);
        m_buffer.clear();
        m_state = read ? Tail : Failed;
        return read && m_budget.within();
    }
    // Every whole unit so far; the rest waits for the piece that ends it.
    const int last = m_buffer.lastIndexOf(m_unitEnd);
    if (last < 0)
        return m_budget.within();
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
