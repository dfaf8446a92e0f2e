#ifndef XLSXPARTWINDOWS_H
#define XLSXPARTWINDOWS_H

#include "xlsxloadbudget.h"

#include <QByteArray>

#include <functional>

namespace QXlsx {

// A part given piece by piece as it is inflated, split into what comes
// before the content of one element (the head, with the element's start
// tag), that content in windows of whole units (rows of a sheet's data,
// strings of the shared-string table), and what follows from the element's
// end tag on (the tail). Only the unit being read and the head and tail are
// held, never the content whole. Where the part is not of that form (no such
// element, an empty one, a content that never ends), the caller reads it
// whole instead; the readers of the windows refuse what is no whole unit.
class PartWindows
{
public:
    // The element's start tag begins with open ("<sheetData"), its end tag is
    // close ("</sheetData>"), and a unit ends with unitEnd ("</row>").
    PartWindows(const char* open, const char* close, const char* unitEnd, LoadBudget& budget);

    // The content from begin up to end: whole units, white space between
    // them; false stops the reading.
    using Window = std::function<bool(const char* begin, const char* end)>;
    // Takes the next piece of the part; false once the reading stops (a
    // window's false, or no element of the form read here).
    bool feed(const char* data, qint64 size, const Window& window);
    // Whether the element's end tag came: the whole content went to windows.
    bool complete() const { return m_state == Tail; }

    // Up to the end of the element's start tag; from its end tag on.
    QByteArray head;
    QByteArray tail;
    // Where the element's start tag begins in head.
    qint64 openAt = -1;

private:
    enum State { Head, Content, Tail, Failed };
    bool content(const char* data, qint64 size, const Window& window);
    void hold(QByteArray& bytes, const char* data, qint64 size);
    void holdTail(const char* data, qint64 size);

    QByteArray m_open;
    QByteArray m_close;
    QByteArray m_unitEnd;
    LoadBudget& m_budget;
    QByteArray m_buffer;
    State m_state = Head;
    // Where the tail given so far ends: in a tag, in a quoted value, after
    // how many blank bytes.
    bool m_tailInTag = false;
    char m_tailQuote = 0;
    int m_tailBlanks = 0;
};

} // namespace QXlsx

#endif
