#ifndef XLSXBYTESCANNER_H
#define XLSXBYTESCANNER_H

// Included by the loading sources of the library only.

#include "xlsxloadbudget.h"
#include "xlsxxmlguard.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <cstring>
#include <vector>

namespace QXlsx {

// Reads the common forms of a workbook's parts straight from their UTF-8
// bytes (PartText gives every part so): the XML declaration, start tags of
// names the caller expects, end tags, text (comments in it add nothing, as
// with the XML reader), comments, the five entities of
// XML and character references, and, for elements the caller passes over,
// any element with its attributes and content, prefixes checked against the
// namespaces declared. The names the caller expects carry the prefix of the
// document element's name, as some writers bind the spreadsheet namespace
// to one ("x:row"), and are read at the same speed either way. It reads
// only what the XML reader would read the same way: anything it does not
// expect (processing instructions, CDATA, document types, other entities,
// carriage returns or tabs where XML would change them, a name or character
// XML does not allow, a name longer than the XML reader reads, bytes that
// are no UTF-8, an attribute named twice, an undeclared prefix, "--" inside
// a comment) makes it say no, and the caller reads the part with the XML
// reader instead.
//
// It reads a window of the part's bytes. When it says no because the window
// ended before what it was reading did (isShort()), the caller reads on from
// where it began that piece, in a longer window.
class ByteScanner
{
public:
    // A name the caller expects, its length told at compile time for a literal.
    struct Name
    {
        template <int N>
        Name(const char (&text)[N])
            : data(text)
            , size(N - 1)
        { }
        Name(const QByteArray& text)
            : data(text.constData())
            , size(text.size())
        { }
        const char* data;
        int size;
    };

    ByteScanner(const char* begin, const char* end)
        : p(begin)
        , e(end)
    { }
    ~ByteScanner() { countWork(); }
    ByteScanner(const ByteScanner&) = delete;
    ByteScanner& operator=(const ByteScanner&) = delete;

    // The work of the attributes read so far, beside their bytes, counted
    // towards the load of this thread (LoadBudget::Scope): each attribute,
    // and each comparison of its name with another's at the bytes it reads,
    // which a tag of hundreds of attributes makes tens of thousands of.
    // Counted as it mounts up, when the scanner goes and when it is asked
    // for: false once the load is past its bound, where the scanner says no
    // to the tag it was reading.
    bool countWork()
    {
        LoadBudget* budget = LoadBudget::Scope::current();
        const bool within = !budget || budget->read(m_work);
        m_work = 0;
        return within;
    }

    // An attribute of the last start tag read. Its value is the one XML
    // gives: references decoded, in UTF-8. It stays valid until the next
    // start tag is read.
    struct Attribute
    {
        const char* name;
        int nameLength;
        const char* value;
        int valueLength;
    };
    using Attributes = QVarLengthArray<Attribute, 8>;

    // The namespace prefixes declared around what is read (xml always is):
    // the prefix and the depth of the element that declared it; the prefix
    // of the document element's name, which the names the caller expects
    // carry too (none when it has none), and the namespace that name is in
    // (none when empty). The names the caller expects are in that namespace
    // too: a declaration on an element the caller expects, which could bind
    // its prefix anew, is no form the scanner reads.
    struct Namespaces
    {
        QVarLengthArray<QPair<QByteArray, int>, 8> declared;
        QByteArray element;
        QByteArray uri;
        // Whether prefix (n bytes) is declared; *compared grows by the
        // declarations compared with it.
        bool knows(const char* prefix, int n, qint64* compared) const
        {
            if (n == 3 && memcmp(prefix, "xml", 3) == 0)
                return true;
            for (const auto& d : declared) {
                ++*compared;
                if (d.first.size() == n && memcmp(d.first.constData(), prefix, size_t(n)) == 0)
                    return true;
            }
            return false;
        }
        void leave(int depth)
        {
            while (!declared.isEmpty() && declared.last().second >= depth)
                declared.removeLast();
        }
    };

    // The namespaces declared around the elements of names the caller
    // expects (by the document element): attributes of their prefixes are
    // read on those elements too, as writers add them (x14ac:dyDescent).
    void setNamespaces(const Namespaces* around)
    {
        m_around = around;
        expect(around->element);
    }

    // Whether the last no was for want of bytes past the window's end.
    bool isShort() const { return m_short; }
    const char* position() const { return p; }
    const char* end() const { return e; }
    void skipTo(const char* at) { p = at; }

    // Past white space and comments, at the end of the window; short when a
    // comment does not end within it.
    bool atEnd()
    {
        skipSpaceAndComments();
        return p >= e;
    }

    // At "<name": reads the start tag; selfClosing tells whether it was "<name/>".
    // (Each of these reads a name the caller expects the same way with the
    // prefix expected or without; without, as every tag of an unprefixed
    // sheet is read, at the cost of the name alone.)
    bool startTag(Name name, Attributes& attributes, bool& selfClosing)
    {
        return Q_LIKELY(m_prefixLength == 0) ? startTagOf<false>(name, attributes, selfClosing)
                                             : prefixedStartTag(name, attributes, selfClosing);
    }
    bool peekStart(Name name) { return Q_LIKELY(m_prefixLength == 0) ? peekStartOf<false>(name) : prefixedPeekStart(name); }
    bool endTag(Name name) { return Q_LIKELY(m_prefixLength == 0) ? endTagOf<false>(name) : prefixedEndTag(name); }
    bool peekEnd(Name name) { return Q_LIKELY(m_prefixLength == 0) ? peekEndOf<false>(name) : prefixedPeekEnd(name); }

private:
    Q_NEVER_INLINE bool prefixedStartTag(Name name, Attributes& attributes, bool& selfClosing)
    {
        return startTagOf<true>(name, attributes, selfClosing);
    }
    Q_NEVER_INLINE bool prefixedPeekStart(Name name) { return peekStartOf<true>(name); }
    Q_NEVER_INLINE bool prefixedEndTag(Name name) { return endTagOf<true>(name); }
    Q_NEVER_INLINE bool prefixedPeekEnd(Name name) { return peekEndOf<true>(name); }

    template <bool Prefixed>
    Q_ALWAYS_INLINE bool startTagOf(Name name, Attributes& attributes, bool& selfClosing)
    {
        skipSpaceAndComments();
        const int n = written<Prefixed>(name);
        if (!need(n + 2))
            return false;
        if (p[0] != '<' || !named<Prefixed>(p + 1, name))
            return false;
        const char after = p[n + 1];
        if (after == '>') {
            // A tag of no attributes, as most of a sheet's are.
            p += n + 2;
            if (!attributes.isEmpty())
                attributes.resize(0);
            if (!m_decoded.isEmpty())
                m_decoded.clear();
            selfClosing = false;
            return true;
        }
        if (after != '/' && !isSpace(after))
            return false;
        p += n + 1;
        return attributesAndEnd(attributes, selfClosing, nullptr, 0);
    }

    template <bool Prefixed>
    const char* findEndTagOf(const char* begin, const char* end, Name name) const
    {
        const int n = written<Prefixed>(name);
        const char* last = end - n - 3;
        for (const char* c = begin; c <= last; ++c) {
            // From one "<" to the next as memory is searched: a row of
            // megabytes of values is passed at the speed of memory.
            c = static_cast<const char*>(memchr(c, '<', size_t(last - c + 1)));
            if (!c)
                return nullptr;
            if (c[1] != '/' || !named<Prefixed>(c + 2, name))
                continue;
            const char after = c[2 + n];
            if (after == '>' || isSpace(after))
                return c;
        }
        return nullptr;
    }

    template <bool Prefixed>
    Q_ALWAYS_INLINE bool peekStartOf(Name name)
    {
        skipSpaceAndComments();
        const int n = written<Prefixed>(name);
        if (!tagRoom(n + 2))
            return false;
        return p[0] == '<' && named<Prefixed>(p + 1, name)
               && (p[n + 1] == '>' || p[n + 1] == '/' || isSpace(p[n + 1]));
    }

    template <bool Prefixed>
    Q_ALWAYS_INLINE bool endTagOf(Name name)
    {
        skipSpaceAndComments();
        const int n = written<Prefixed>(name);
        if (!need(n + 3))
            return false;
        return p[0] == '<' && p[1] == '/' && named<Prefixed>(p + 2, name) && closeOfEndTag(n);
    }

    template <bool Prefixed>
    Q_ALWAYS_INLINE bool peekEndOf(Name name)
    {
        skipSpaceAndComments();
        const int n = written<Prefixed>(name);
        if (!tagRoom(n + 3))
            return false;
        return p[0] == '<' && p[1] == '/' && named<Prefixed>(p + 2, name);
    }

public:
    // At "<" and a name of the prefix expected: reads the start tag and
    // its name without the prefix.
    bool startAnyTag(QByteArray& name, Attributes& attributes, bool& selfClosing)
    {
        skipSpaceAndComments();
        if (!need(2 + m_prefixLength))
            return false;
        if (p[0] != '<' || p[1] == '/' || p[1] == '!' || p[1] == '?')
            return false;
        const char* start = p + 1;
        if (m_prefixLength > 0) {
            if (!need(3 + m_prefixLength))
                return false;
            if (!prefixAt(start))
                return false;
            start += m_prefixLength + 1;
        }
        const char* q = start;
        while (q < e && *q != '>' && *q != '/' && !isSpace(*q)) {
            if (!isNameChar(*q) || (q == start && !isNameStart(*q)))
                return false;
            ++q;
        }
        if (q >= e)
            return shortOf();
        if (q == start || q - (p + 1) > MaxXmlName)
            return false;
        name = QByteArray(start, int(q - start));
        p = q;
        return attributesAndEnd(attributes, selfClosing, nullptr, 0);
    }

    // The local name of the start tag at p (after white space and
    // comments), whatever its prefix: a name the caller expects read with
    // another prefix than the expected one is no form the scanner reads.
    // An empty view when an end tag or something other than a start tag
    // stands there.
    QLatin1String peekName()
    {
        skipSpaceAndComments();
        if (!need(2) || p[0] != '<' || !isNameStart(p[1]))
            return QLatin1String();
        const char* local = p + 1;
        const char* q = local;
        for (;;) {
            while (q < e && isNameChar(*q))
                ++q;
            if (q >= e) {
                m_short = true;
                return QLatin1String();
            }
            if (*q != ':' || local != p + 1)
                break;
            local = ++q;
            if (q < e && !isNameStart(*q))
                return QLatin1String();
        }
        if (q == local || (*q != '>' && *q != '/' && !isSpace(*q)))
            return QLatin1String();
        return QLatin1String(local, int(q - local));
    }

    // About the characters (UTF-16 units) of the text at p, what text()
    // would read, told without decoding it: a character reference counts as
    // one, a comment in the text as nothing (the count ends at one that does
    // not end within the window).
    Q_ALWAYS_INLINE qint64 textCharacters(qint64 most) const
    {
        const char* end = pieceEnd(p);
        // Most texts hold no comment: they end at a tag.
        if (Q_LIKELY(e - end < 4 || end[1] != '!'))
            return pieceCharacters(p, end, most);
        return charactersAcross(end, most);
    }
    // textCharacters() of a text whose first piece ends at end, before
    // what may be a comment.
    Q_NEVER_INLINE qint64 charactersAcross(const char* end, qint64 most) const
    {
        qint64 n = 0;
        for (const char* c = p;;) {
            n += pieceCharacters(c, end, most - n);
            if (n > most || !commentAt(end))
                return n;
            const void* close = memmem(end + 4, size_t(e - end - 4), "-->", 3);
            if (!close)
                return n;
            c = static_cast<const char*>(close) + 3;
            end = pieceEnd(c);
        }
    }

    // The text at p, its references decoded. A text runs up to the next
    // "<" that begins no comment: comments in it add nothing, and the
    // characters around them are its text, as the XML reader reads it.
    bool text(QString& out)
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool entities = false;
        return textBytes(begin, end, entities) && decode(begin, end, entities, out);
    }

    // Past the text at p, its references checked, as text() reads it,
    // nothing made of it: the text of an element passed over.
    bool passText()
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool entities = false;
        return textBytes(begin, end, entities) && (!entities || decodeBytes(begin, end, m_text));
    }

    // Appends the text at p, its references decoded, to out in UTF-8;
    // escapes tells whether it held "_x" (an escaped character that
    // XmlWriter::unescaped reads).
    bool appendText(QByteArray& out, bool& escapes)
    {
        const char* b = nullptr;
        const char* end = nullptr;
        bool entities = false;
        if (!textBytes(b, end, entities))
            return false;
        int n = int(end - b);
        if (entities) {
            if (!decodeBytes(b, end, m_text))
                return false;
            b = m_text.constData();
            n = m_text.size();
        }
        out.append(b, n);
        if (!escapes && n >= 7 && memchr(b, '_', size_t(n)))
            escapes = QByteArray::fromRawData(b, n).contains("_x");
        return true;
    }

    // The first "<" + name from begin before end that is an end tag of
    // name ("</name" then white space or ">"); null when there is none.
    Q_ALWAYS_INLINE const char* findEndTag(const char* begin, const char* end, Name name) const
    {
        return m_prefixLength == 0 ? findEndTagOf<false>(begin, end, name) : findEndTagOf<true>(begin, end, name);
    }

    // Just past the first end tag of name from begin before end written
    // without white space ("</name>"); null when there is none.
    Q_ALWAYS_INLINE const char* pastEndTag(const char* begin, const char* end, Name name) const
    {
        const char* found = findEndTag(begin, end, name);
        const int n = written(name) + 3;
        return found && end - found >= n && found[n - 1] == '>' ? found + n : nullptr;
    }

    // Where the element at p, of the tag name given, ends in the window:
    // just past its "/>" or its end tag; null when the window holds no end
    // of it. Found by the bytes: what is read afterwards says short when a
    // comment held the end tag's bytes.
    const char* elementEnd(Name name) const
    {
        const void* gt = memchr(p, '>', size_t(e - p));
        if (!gt)
            return nullptr;
        const char* close = static_cast<const char*>(gt);
        if (close > p && close[-1] == '/')
            return close + 1;
        const char* found = findEndTag(close, e, name);
        if (!found)
            return nullptr;
        const char* q = found + 2 + written(name);
        while (q < e && isSpace(*q))
            ++q;
        return q < e && *q == '>' ? q + 1 : nullptr;
    }

    // The text at p as bytes, when it holds no reference (begin and end into
    // the window, or the text's own bytes when comments stood in it); false
    // otherwise, p left where it was.
    bool plainText(const char*& begin, const char*& end)
    {
        const char* start = p;
        bool entities = false;
        if (!textBytes(begin, end, entities) || entities) {
            p = start;
            return false;
        }
        return true;
    }

    // The XML declaration, when the window begins with one (after a byte
    // order mark): version 1.0, and an encoding, if any, of UTF-8 (the
    // part's text is given so), a standalone of yes or no.
    bool declaration()
    {
        if (e - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        if (!need(6))
            return false;
        if (memcmp(p, "<?xml", 5) != 0 || !isSpace(p[5]))
            return true;
        const char* q = p + 5;
        const char* close = nullptr;
        for (const char* c = q; c + 1 < e; ++c)
            if (c[0] == '?' && c[1] == '>') {
                close = c;
                break;
            }
        if (!close)
            return shortOf();
        static const char* const names[] = {"version", "encoding", "standalone"};
        int next = 0;
        for (;;) {
            const char* before = q;
            while (q < close && isSpace(*q))
                ++q;
            if (q == close)
                break;
            if (q == before)
                return false;
            const char* nameStart = q;
            while (q < close && *q != '=' && !isSpace(*q))
                ++q;
            const QByteArray name(nameStart, int(q - nameStart));
            while (q < close && isSpace(*q))
                ++q;
            if (q >= close || *q != '=')
                return false;
            ++q;
            while (q < close && isSpace(*q))
                ++q;
            if (q >= close || (*q != '"' && *q != '\''))
                return false;
            const char quote = *q++;
            const char* valueStart = q;
            while (q < close && *q != quote)
                ++q;
            if (q >= close)
                return false;
            const QByteArray value(valueStart, int(q - valueStart));
            ++q;
            while (next < 3 && name != names[next])
                ++next;
            if (next == 3 || (next == 0 && value != "1.0")
                || (next == 1 && value.compare("UTF-8", Qt::CaseInsensitive) != 0)
                || (next == 2 && value != "yes" && value != "no"))
                return false;
            ++next;
        }
        if (next == 0)
            return false;
        p = close + 2;
        return true;
    }

    // The document element's start tag, of the local name given: the
    // namespaces it declares join ns, at depth 1; its other attributes, of
    // declared prefixes, are passed over. The prefix of its name, which it
    // declares itself, is expected on every name the caller expects after
    // it (ns.element); the namespace its own declarations bind that prefix
    // (or the default one) to is ns.uri.
    bool rootStartTag(Name name, Namespaces& ns, bool& selfClosing)
    {
        skipSpaceAndComments();
        if (!need(2) || p[0] != '<')
            return false;
        const char* local = p + 1;
        const char* q = local;
        while (q < e && isNameChar(*q))
            ++q;
        if (q >= e)
            return shortOf();
        if (*q == ':' && isNameStart(p[1]))
            local = q + 1;
        const int n = name.size;
        if (e - local < n + 1)
            return shortOf();
        if (!same(local, name.data, n) || (local[n] != '>' && local[n] != '/' && !isSpace(local[n]))
            || local + n - (p + 1) > MaxXmlName)
            return false;
        const char* before = p;
        p = local + n;
        Attributes attributes;
        if (!attributesAndEnd(attributes, selfClosing, &ns, 1))
            return false;
        const int prefix = local > before + 1 ? int(local - before - 2) : 0;
        if (prefix > 0) {
            // Its own prefix, declared on it; never the reserved ones, nor
            // one too long for every name expected to stay within what the
            // XML reader reads.
            if (prefix > MaxXmlName - 32 || (prefix == 3 && memcmp(before + 1, "xml", 3) == 0)
                || (prefix == 5 && memcmp(before + 1, "xmlns", 5) == 0) || !declared(ns, before + 1, prefix))
                return false;
            ns.element = QByteArray(before + 1, prefix);
            expect(ns.element);
        }
        ns.uri.clear();
        for (const Attribute& a : attributes) {
            const bool binds = prefix > 0 ? a.nameLength == 6 + prefix && memcmp(a.name, "xmlns:", 6) == 0
                                                && memcmp(a.name + 6, before + 1, size_t(prefix)) == 0
                                          : a.nameLength == 5 && memcmp(a.name, "xmlns", 5) == 0;
            if (binds)
                ns.uri = QByteArray(a.value, a.valueLength);
        }
        return true;
    }

    // The start tag at p (after white space and comments) of any name,
    // prefixes checked against ns, into which its declarations go at depth;
    // name is its qualified name.
    // (name is set only for an element that is not empty: only its end tag needs it.)
    bool anyStartTag(Namespaces& ns, int depth, QByteArray& name, bool& selfClosing)
    {
        skipSpaceAndComments();
        const char* start = nullptr;
        int length = 0;
        if (!startElement(ns, depth, m_scratch, start, length, selfClosing))
            return false;
        if (!selfClosing)
            name = QByteArray(start, length);
        return true;
    }

    // The end tag of the element named name at p (after white space and comments).
    bool anyEndTag(const QByteArray& name)
    {
        skipSpaceAndComments();
        return endTagOf(name.constData(), name.size());
    }

    // Any element at p (after white space and comments), with its content,
    // passed over: its names and attributes of declared prefixes, at most
    // MaxXmlDepth elements deep counting from depth, where it stands.
    // *passed grows by the elements and attributes passed over.
    bool skipElement(Namespaces& ns, int depth, qint64* passed)
    {
        skipSpaceAndComments();
        m_stack.clear();
        Attributes attributes;
        int open = 0;
        for (;;) {
            // The content: text (its references checked) and comments.
            while (open > 0) {
                const char* start = p;
                bool entities = false;
                if (!characters('<', false, entities))
                    return false;
                if (entities && !decodeBytes(start, p, m_text))
                    return false;
                if (!need(4))
                    return false;
                if (memcmp(p, "<!--", 4) != 0)
                    break;
                if (!skipComment())
                    return false;
            }
            if (!need(2) || p[0] != '<')
                return false;
            if (p[1] == '/') {
                // An end tag of the name its start tag had.
                if (!endTagOf(m_stack.last().first, m_stack.last().second))
                    return false;
                m_stack.removeLast();
                ns.leave(depth + --open);
                if (open == 0)
                    return true;
                continue;
            }
            if (depth + open > MaxXmlDepth)
                return false;
            const char* start = nullptr;
            int length = 0;
            bool selfClosing = false;
            if (!startElement(ns, depth + open, attributes, start, length, selfClosing))
                return false;
            *passed += 1 + attributes.size();
            if (selfClosing) {
                ns.leave(depth + open);
                if (open == 0)
                    return true;
                continue;
            }
            m_stack.append(qMakePair(start, length));
            ++open;
        }
    }

    // The length of the UTF-8 sequence at p of a character XML allows; 0 for
    // a malformed or overlong sequence, a surrogate, U+FFFE or U+FFFF, and
    // for one cut off by end.
    static int utf8Sequence(const char* p, const char* end)
    {
        const uchar c = uchar(*p);
        int n = 0;
        uint code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            code = c & 0x07;
        } else {
            return 0;
        }
        if (end - p < n)
            return 0;
        for (int i = 1; i < n; ++i) {
            const uchar k = uchar(p[i]);
            if ((k & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (k & 0x3F);
        }
        if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
            return 0;
        return n;
    }

    // The text of the UTF-8 bytes from b to end, checked already (as
    // characters() checks them), references decoded when there are any:
    // made in a buffer and held in a text of its own length.
    bool decode(const char* b, const char* end, bool entities, QString& out)
    {
        if (qint64(m_wide.size()) < end - b)
            m_wide.resize(size_t(end - b));
        char16_t* w = m_wide.data();
        while (b < end) {
            const uchar c = uchar(*b);
            uint code = 0;
            if (c < 0x80) {
                if (c != '&' || !entities) {
                    *w++ = c;
                    ++b;
                    continue;
                }
                const char* semi = b + 1;
                const char* limit = end - b > 12 ? b + 12 : end;
                while (semi < limit && *semi != ';')
                    ++semi;
                if (semi >= limit || !entityCode(b + 1, int(semi - b - 1), &code))
                    return false;
                b = semi + 1;
            } else if (c < 0xE0) {
                code = (uint(c & 0x1F) << 6) | (uchar(b[1]) & 0x3F);
                b += 2;
            } else if (c < 0xF0) {
                code = (uint(c & 0x0F) << 12) | (uint(uchar(b[1]) & 0x3F) << 6) | (uchar(b[2]) & 0x3F);
                b += 3;
            } else {
                code = (uint(c & 0x07) << 18) | (uint(uchar(b[1]) & 0x3F) << 12) | (uint(uchar(b[2]) & 0x3F) << 6)
                       | (uchar(b[3]) & 0x3F);
                b += 4;
            }
            if (code >= 0x10000) {
                *w++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
                *w++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                *w++ = char16_t(code);
            }
        }
        const int n = int(w - m_wide.data());
        out = n == 0 ? QString(QLatin1String("")) : QString(reinterpret_cast<const QChar*>(m_wide.data()), n);
        return true;
    }

    // The character an entity or character reference (name, n bytes between
    // "&" and ";") stands for; false for one the scanner does not take.
    static bool entityCode(const char* name, int n, uint* code)
    {
        const auto is = [name, n](const char* entity, int length) {
            return n == length && memcmp(name, entity, size_t(length)) == 0;
        };
        if (is("amp", 3))
            *code = '&';
        else if (is("lt", 2))
            *code = '<';
        else if (is("gt", 2))
            *code = '>';
        else if (is("quot", 4))
            *code = '"';
        else if (is("apos", 4))
            *code = '\'';
        else if (n >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const char* digit = name + (hex ? 2 : 1);
            const char* end = name + n;
            if (digit == end || end - digit > 8)
                return false;
            uint value = 0;
            for (; digit < end; ++digit) {
                const char d = *digit;
                const int v = d >= '0' && d <= '9'            ? d - '0'
                              : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                            : -1;
                if (v < 0)
                    return false;
                value = value * (hex ? 16 : 10) + uint(v);
            }
            if (value == 0 || value > 0x10FFFF || (value < 0x20 && value != 9 && value != 10 && value != 13)
                || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
                return false;
            *code = value;
        } else {
            return false;
        }
        return true;
    }

    // The bytes from b to end with their entities and character references
    // decoded, in UTF-8; false at one the scanner does not take.
    static bool decodeBytes(const char* b, const char* end, QByteArray& bytes)
    {
        bytes.resize(int(end - b));
        char* out = bytes.data();
        while (b < end) {
            if (*b != '&') {
                *out++ = *b++;
                continue;
            }
            const char* semi = b + 1;
            const char* limit = end - b > 12 ? b + 12 : end;
            while (semi < limit && *semi != ';')
                ++semi;
            uint code = 0;
            if (semi >= limit || !entityCode(b + 1, int(semi - b - 1), &code))
                return false;
            // A reference is never shorter than the bytes it stands for.
            out = appendUtf8(out, code);
            b = semi + 1;
        }
        bytes.resize(int(out - bytes.constData()));
        return true;
    }

    // Past the white space (blank, tab, line feed, carriage return) from p
    // before end: runs of it eight bytes at a time, of blanks alone at the
    // cost of a comparison, so that a run of gigabytes of any of them is
    // passed at the speed of memory.
    static const char* pastSpace(const char* p, const char* end)
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 low = 0x7F7F7F7F7F7F7F7Full;
        // The high bit of each byte of v that is zero, exactly.
        const auto zeros = [](quint64 v) { return ~(((v & low) + low) | v | low); };
        while (end - p >= 8) {
            quint64 word;
            memcpy(&word, p, 8);
            if (word != ones * ' '
                && (zeros(word ^ (ones * ' ')) | zeros(word ^ (ones * '\t')) | zeros(word ^ (ones * '\n'))
                    | zeros(word ^ (ones * '\r')))
                       != ~low)
                break;
            p += 8;
        }
        while (p < end && isSpace(*p))
            ++p;
        return p;
    }

    static bool is(const Attribute& a, Name name)
    {
        return a.nameLength == name.size && same(a.name, name.data, name.size);
    }

    static void value(const Attribute& a, QString& out) { out = QString::fromUtf8(a.value, a.valueLength); }

private:
    static char* appendUtf8(char* out, uint code)
    {
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        }
        return out;
    }

    // The end tag of the name at p.
    static bool same(const char* a, const char* b, int n)
    {
        for (int i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    bool endTagOf(const char* name, int n)
    {
        if (!need(n + 3))
            return false;
        if (p[0] != '<' || p[1] != '/' || !same(p + 2, name, n))
            return false;
        return closeOfEndTag(n);
    }
    // After "</" and a name of n bytes at p: white space and ">".
    Q_ALWAYS_INLINE bool closeOfEndTag(int n)
    {
        const char* q = p + n + 2;
        while (q < e && isSpace(*q))
            ++q;
        if (q >= e)
            return shortOf();
        if (*q != '>')
            return false;
        p = q + 1;
        return true;
    }

    // The names the caller expects carry prefix (none when empty), which
    // stays as long as the scanner does.
    void expect(const QByteArray& prefix)
    {
        m_prefix = prefix.constData();
        m_prefixLength = prefix.size();
        m_prefixBytes = m_prefixLength > 0 ? m_prefixLength + 1 : 0;
    }
    // The bytes of name as the part writes it, and whether it stands at q
    // (which has as many bytes).
    // (Inline: they stand in the reading of every tag, unprefixed ones at
    // the cost of the name alone.)
    Q_ALWAYS_INLINE int written(Name name) const { return m_prefixBytes + name.size; }
    Q_ALWAYS_INLINE bool named(const char* q, Name name) const
    {
        return m_prefixLength == 0 ? named<false>(q, name) : named<true>(q, name);
    }
    template <bool Prefixed>
    Q_ALWAYS_INLINE int written(Name name) const
    {
        return Prefixed ? m_prefixBytes + name.size : name.size;
    }
    template <bool Prefixed>
    Q_ALWAYS_INLINE bool named(const char* q, Name name) const
    {
        if (!Prefixed)
            return same(q, name.data, name.size);
        return prefixAt(q) && same(q + m_prefixBytes, name.data, name.size);
    }
    // Whether the prefix expected and ":" stand at q (which has as many
    // bytes); a long prefix, the file's own, compared as memory is.
    Q_NEVER_INLINE bool prefixAt(const char* q) const
    {
        const bool prefix = m_prefixLength <= 8 ? same(q, m_prefix, m_prefixLength)
                                                : memcmp(q, m_prefix, size_t(m_prefixLength)) == 0;
        return prefix && q[m_prefixLength] == ':';
    }

    // The start tag at p of any name (start, length), its prefixes checked
    // against ns, into which its declarations go at depth; p where it was
    // when it cannot be read.
    bool startElement(Namespaces& ns, int depth, Attributes& attributes, const char*& start, int& length,
                      bool& selfClosing)
    {
        if (!need(2))
            return false;
        if (p[0] != '<' || p[1] == '/' || p[1] == '!' || p[1] == '?')
            return false;
        start = p + 1;
        const char* q = start;
        while (q < e && *q != '>' && *q != '/' && !isSpace(*q))
            ++q;
        if (q >= e)
            return shortOf();
        if (!qualifiedName(start, q))
            return false;
        const char* before = p;
        p = q;
        // The element's own declarations count for its name too.
        if (!attributesAndEnd(attributes, selfClosing, &ns, depth) || !prefixKnown(start, q, ns)) {
            ns.leave(depth);
            p = before;
            return false;
        }
        length = int(q - start);
        return true;
    }

    // Whether n bytes of a tag to look at stand in the window; short when
    // not, if the window ends at a tag or before anything.
    Q_ALWAYS_INLINE bool tagRoom(qint64 n)
    {
        if (e - p >= n)
            return true;
        if (p >= e || p[0] == '<')
            m_short = true;
        return false;
    }

    // Whether n more bytes stand in the window; short when not.
    bool need(qint64 n)
    {
        if (e - p >= n)
            return true;
        m_short = true;
        return false;
    }
    bool shortOf()
    {
        m_short = true;
        return false;
    }

    // A name with at most one prefix (checked by prefixKnown once the
    // element's own declarations are read).
    static bool qualifiedName(const char* b, const char* end)
    {
        if (b == end || !isNameStart(*b) || end - b > MaxXmlName)
            return false;
        const char* colon = nullptr;
        for (const char* c = b; c < end; ++c) {
            if (*c == ':') {
                if (colon || c == b || c + 1 == end || !isNameStart(c[1]))
                    return false;
                colon = c;
            } else if (!isNameChar(*c)) {
                return false;
            }
        }
        return true;
    }
    bool prefixKnown(const char* b, const char* end, const Namespaces& ns)
    {
        const void* colon = memchr(b, ':', size_t(end - b));
        return !colon || declared(ns, b, int(static_cast<const char*>(colon) - b));
    }
    // Whether prefix (n bytes) is declared in ns, each declaration compared
    // with it counted (a part may declare tens of thousands of prefixes on
    // nested elements); false too once the load is past its bound.
    bool declared(const Namespaces& ns, const char* prefix, int n)
    {
        qint64 compared = 0;
        const bool known = ns.knows(prefix, n, &compared);
        m_work += compared * LoadBudget::PrefixLookupWork;
        return known && (m_work < CountedWork || countWork());
    }

    // After the name of a start tag: its attributes and its end, "/>" or
    // ">". With ns, attributes may have prefixes, checked against ns once
    // the tag's own declarations (which join ns at depth) are read;
    // without, only names without prefix (or xml:) and no declarations.
    bool attributesAndEnd(Attributes& attributes, bool& selfClosing, Namespaces* ns, int depth)
    {
        if (!attributes.isEmpty())
            attributes.resize(0);
        if (!m_decoded.isEmpty())
            m_decoded.clear();
        for (;;) {
            const char* before = p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e)
                return shortOf();
            if (*p == '>') {
                ++p;
                selfClosing = false;
                break;
            }
            if (*p == '/') {
                if (!need(2))
                    return false;
                if (p[1] != '>')
                    return false;
                p += 2;
                selfClosing = true;
                break;
            }
            // Attributes are set apart by white space.
            if (p == before)
                return false;
            const char* nameStart = p;
            while (p < e && *p != '=' && !isSpace(*p) && *p != '>' && *p != '/')
                ++p;
            const char* nameEnd = p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e)
                return shortOf();
            if (*p != '=')
                return false;
            const int length = int(nameEnd - nameStart);
            if (length > MaxXmlName)
                return false;
            if (ns ? !qualifiedName(nameStart, nameEnd) : !knownAttributeName(nameStart, nameEnd, attributes))
                return false;
            // A tag of more attributes than the XML reader takes is its to refuse.
            if (attributes.size() >= MaxXmlAttributes)
                return false;
            // Names of one length are compared byte by byte.
            qint64 compared = 0;
            for (const Attribute& other : attributes) {
                if (other.nameLength != length)
                    continue;
                compared += length;
                if (memcmp(other.name, nameStart, size_t(length)) == 0)
                    return false;
            }
            if (!counted(attributes.size(), compared))
                return false;
            ++p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e)
                return shortOf();
            if (*p != '"' && *p != '\'')
                return false;
            const char quote = *p++;
            const char* valueStart = p;
            bool entities = false;
            if (!characters(quote, true, entities))
                return false;
            // A value with references is held decoded, so that no reader of
            // it can take the references for its text.
            const char* valueBytes = valueStart;
            int valueLength = int(p - valueStart);
            if (entities) {
                m_decoded.append(QByteArray());
                QByteArray& decoded = m_decoded.last();
                if (!decodeBytes(valueStart, p, decoded))
                    return false;
                valueBytes = decoded.constData();
                valueLength = decoded.size();
            }
            attributes.append(Attribute{nameStart, int(nameEnd - nameStart), valueBytes, valueLength});
            m_work += LoadBudget::ScanAttributeWork;
            ++p;
        }
        if (!ns)
            return true;
        // Declarations first, then every prefix checked; the same local
        // name twice under two prefixes is the XML reader's to judge.
        for (const Attribute& a : attributes) {
            if (a.nameLength > 6 && memcmp(a.name, "xmlns:", 6) == 0) {
                if (a.valueLength == 0)
                    return false;
                ns->declared.append(qMakePair(QByteArray(a.name + 6, a.nameLength - 6), depth));
            } else if (a.nameLength == 5 && memcmp(a.name, "xmlns", 5) == 0) {
                continue;
            }
        }
        for (int i = 0; i < attributes.size(); ++i) {
            const Attribute& a = attributes.at(i);
            const char* colon = static_cast<const char*>(memchr(a.name, ':', size_t(a.nameLength)));
            if (!colon || (a.nameLength > 6 && memcmp(a.name, "xmlns:", 6) == 0))
                continue;
            if (!declared(*ns, a.name, int(colon - a.name)))
                return false;
            const int local = a.nameLength - int(colon + 1 - a.name);
            qint64 compared = 0;
            for (int j = 0; j < attributes.size(); ++j) {
                const Attribute& b = attributes.at(j);
                if (j == i || b.nameLength < local)
                    continue;
                compared += local;
                if (memcmp(b.name + b.nameLength - local, colon + 1, size_t(local)) == 0
                    && (b.nameLength == local || b.name[b.nameLength - local - 1] == ':'))
                    return false;
            }
            if (!counted(attributes.size(), compared))
                return false;
        }
        return true;
    }

    // Over the characters up to stop, which must come; false at one that XML
    // does not allow there or would change: a control character, and in a
    // text a carriage return or "]]>", in an attribute value "<" and white
    // space other than blanks. entities tells whether a "&" was met.
    bool characters(char stop, bool value, bool& entities)
    {
        // A run longer than the XML reader's guard takes is its to refuse.
        const char* most = e - p > MaxXmlRun ? p + MaxXmlRun + 1 : e;
        // Bytes that need a look: the ends, a reference, what XML does not
        // take as it stands, the bytes of characters beyond ASCII.
        static const struct Special
        {
            bool text[256];
            bool value[256];
            Special()
            {
                for (int c = 0; c < 256; ++c) {
                    text[c] = c < 0x20 || c >= 0x80 || c == '<' || c == '&' || c == ']';
                    value[c] = c < 0x20 || c >= 0x80 || c == '<' || c == '&' || c == '"' || c == '\'';
                }
                text['\t'] = text['\n'] = false;
            }
        } special;
        const bool* look = value ? special.value : special.text;
        for (;;) {
            while (p < most && !look[uchar(*p)])
                ++p;
            if (p >= most)
                return p >= e ? shortOf() : false;
            const uchar c = uchar(*p);
            if (c == uchar(stop))
                return true;
            if (c >= 0x80) {
                const int n = utf8Sequence(p, e);
                if (n == 0) {
                    if (e - p < 4)
                        m_short = true;
                    return false;
                }
                p += n;
                continue;
            }
            if (c == '&') {
                entities = true;
                ++p;
                continue;
            }
            if (value ? c != '"' && c != '\'' : c != ']')
                return false;
            if (!value) {
                if (e - p < 3)
                    return shortOf();
                if (p[1] == ']' && p[2] == '>')
                    return false;
            }
            ++p;
        }
    }
    // The text at p up to the next "<" that begins no comment, the comments
    // in it passed over: begin and end hold its bytes, in the window, or,
    // when comments stood in it, its pieces joined in a buffer of the
    // scanner's (valid until the next text is read). Short when the window
    // ends before it is told whether a "<" begins a comment.
    Q_ALWAYS_INLINE bool textBytes(const char*& begin, const char*& end, bool& entities)
    {
        begin = p;
        if (!characters('<', false, entities))
            return false;
        // As mostly: the text ends at a tag.
        if (Q_LIKELY(e - p >= 4 && p[1] != '!')) {
            end = p;
            return true;
        }
        return textAcross(begin, end, entities);
    }
    // textBytes() of a text whose first piece ends at p, at what may be a
    // comment or cut by the window's end.
    Q_NEVER_INLINE bool textAcross(const char*& begin, const char*& end, bool& entities)
    {
        if (!commentAt(p)) {
            if (e - p < 4 && (e - p < 2 || p[1] == '!'))
                return shortOf();
            end = p;
            return true;
        }
        // A reference is whole within its piece, as XML has it.
        if (entities && !decodeBytes(begin, p, m_text))
            return false;
        m_joined.resize(0);
        const char* piece = begin;
        for (;;) {
            m_joined.append(piece, int(p - piece));
            if (!skipComment())
                return false;
            piece = p;
            bool references = false;
            if (!characters('<', false, references) || (references && !decodeBytes(piece, p, m_text)))
                return false;
            entities = entities || references;
            if (commentAt(p))
                continue;
            if (e - p < 4 && (e - p < 2 || p[1] == '!'))
                return shortOf();
            break;
        }
        m_joined.append(piece, int(p - piece));
        begin = m_joined.constData();
        end = begin + m_joined.size();
        return true;
    }
    // Where the piece of text at b ends: at the next "<", or the window's end.
    Q_ALWAYS_INLINE const char* pieceEnd(const char* b) const
    {
        const void* lt = memchr(b, '<', size_t(e - b));
        return lt ? static_cast<const char*>(lt) : e;
    }
    // Whether a comment begins at q (within the window).
    bool commentAt(const char* q) const { return e - q >= 4 && memcmp(q, "<!--", 4) == 0; }
    // About the characters of the text from b before end, as textCharacters
    // counts them: its bytes when they are no more than most (no text has
    // more characters than bytes).
    Q_ALWAYS_INLINE static qint64 pieceCharacters(const char* b, const char* end, qint64 most)
    {
        if (end - b <= most)
            return end - b;
        qint64 n = 0;
        for (const char* c = b; c < end; ++c) {
            const uchar u = uchar(*c);
            if (u == '&') {
                const void* semi = memchr(c, ';', size_t(end - c));
                if (semi)
                    c = static_cast<const char*>(semi);
                ++n;
            } else if (u < 0x80 || u >= 0xC0) {
                n += u >= 0xF0 ? 2 : 1;
            }
        }
        return n;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    // An attribute name of an element the caller expects: one without
    // prefix, or of a prefix declared around it (never a declaration), whose
    // local name no other attribute of the tag has.
    bool knownAttributeName(const char* b, const char* end, const Attributes& others)
    {
        if (plainAttributeName(b, end))
            return true;
        const char* colon = static_cast<const char*>(memchr(b, ':', size_t(end - b)));
        if (!m_around || !colon || !qualifiedName(b, end) || !declared(*m_around, b, int(colon - b))
            || (colon - b == 5 && memcmp(b, "xmlns", 5) == 0))
            return false;
        const int local = int(end - colon - 1);
        qint64 compared = 0;
        for (const Attribute& other : others) {
            const char* c = static_cast<const char*>(memchr(other.name, ':', size_t(other.nameLength)));
            const char* name = c ? c + 1 : other.name;
            // memchr read up to the colon, or the whole name.
            compared += c ? name - other.name : other.nameLength;
            if (other.name + other.nameLength - name != local)
                continue;
            compared += local;
            // Compared as memory is, as the names of one length are
            // (attributesAndEnd): long names that differ only at their end
            // cost what comparedBytesWork counts for them.
            if (memcmp(name, colon + 1, size_t(local)) == 0)
                return false;
        }
        return counted(others.size(), compared);
    }

    // Counts the comparisons of a name with n others, which read bytes
    // bytes of names; false once the load is past its bound.
    bool counted(qint64 n, qint64 bytes)
    {
        m_work += n * LoadBudget::NameCompareWork;
        if (bytes > 0)
            m_work += LoadBudget::comparedBytesWork(bytes);
        return m_work < CountedWork || countWork();
    }
    // The work that mounts up before it is counted: a few milliseconds.
    static constexpr qint64 CountedWork = 4 * 1000 * 1000;

    // A name of ASCII letters, digits, "_", "-" and "." that begins with a
    // letter or "_", without a prefix or with xml:, which needs no
    // declaration; never a namespace declaration.
    static bool plainAttributeName(const char* b, const char* end)
    {
        if (end - b > 4 && memcmp(b, "xml:", 4) == 0)
            b += 4;
        if (b == end || !isNameStart(*b))
            return false;
        for (const char* c = b; c < end; ++c) {
            if (!isNameChar(*c))
                return false;
        }
        return !(end - b >= 5 && memcmp(b, "xmlns", 5) == 0);
    }

    // Past white space and whole comments. A comment that does not end, holds
    // "--" before its end or a character XML does not allow is left where it
    // starts: nothing reads on from there (short when the window ended first).
    Q_ALWAYS_INLINE void skipSpaceAndComments()
    {
        // At a tag, as mostly: nothing to pass over.
        if (e - p >= 4 && p[0] == '<' && p[1] != '!')
            return;
        passSpaceAndComments();
    }
    void passSpaceAndComments()
    {
        for (;;) {
            if (p < e && *p != '<') {
                p = pastSpace(p, e);
            }
            if (e - p < 4) {
                if (p < e && *p == '<' && (e - p < 2 || p[1] == '!'))
                    m_short = true;
                return;
            }
            if (memcmp(p, "<!--", 4) != 0 || !skipComment())
                return;
        }
    }

    // Past the comment at p; false, p where it was, when it does not end
    // within the window (short) or is no comment XML allows, and false past
    // it once the load is past its bound.
    bool skipComment()
    {
        const char* c = p + 4;
        // A comment longer than the XML reader's guard takes is its to refuse.
        const char* most = e - p > MaxXmlRun ? p + MaxXmlRun : e;
        while (c < most && !(*c == '-' && c + 1 < e && c[1] == '-')) {
            const uchar u = uchar(*c);
            if (u >= 0x80) {
                const int n = utf8Sequence(c, e);
                if (n == 0) {
                    if (e - c < 4)
                        m_short = true;
                    return false;
                }
                c += n;
            } else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
                return false;
            } else {
                ++c;
            }
        }
        if (c >= most && most < e)
            return false;
        if (e - c < 3)
            return shortOf();
        if (c[2] != '>')
            return false;
        p = c + 3;
        // Each comment costs its passing beside its bytes, wherever it
        // stands: millions of empty ones in a text add nothing to it.
        m_work += LoadBudget::CommentWork;
        return m_work < CountedWork || countWork();
    }

    const char* p;
    const char* e;
    bool m_short = false;
    qint64 m_work = 0;
    const Namespaces* m_around = nullptr;
    const char* m_prefix = nullptr;
    int m_prefixLength = 0;
    // With its ":", when there is one.
    int m_prefixBytes = 0;
    // The decoded values of the last start tag's attributes that hold
    // references. A list of arrays, each holding its bytes apart: the
    // attributes point into them while the list grows.
    QVarLengthArray<QByteArray, 2> m_decoded;
    // The bytes of the last text with references, decoded; the last text decoded.
    QByteArray m_text;
    // The pieces of the last text read that held comments, joined.
    QByteArray m_joined;
    std::vector<char16_t> m_wide;
    // The attributes of tags read over.
    Attributes m_scratch;
    // The names of the elements open while one is passed over.
    QVarLengthArray<QPair<const char*, int>, 16> m_stack;
};

} // namespace QXlsx

#endif
