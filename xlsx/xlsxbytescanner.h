#ifndef XLSXBYTESCANNER_H
#define XLSXBYTESCANNER_H

// Included by the loading sources of the library only.

#include "xlsxxmlguard.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <cstring>

namespace QXlsx {

// Reads the common forms of a workbook's bulk parts (the sheet data, the
// shared strings) straight from UTF-8 bytes: start tags of names the caller
// expects, end tags, text, comments and the five entities of XML and
// character references. It reads only what the XML reader would read the
// same way: anything it does not expect (prefixes other than xml:, namespace
// declarations, processing instructions, CDATA, document types, other
// entities, carriage returns or tabs where XML would change them, a name or
// character XML does not allow, bytes that are no UTF-8, an attribute named
// twice, "--" inside a comment) makes it say no, and the caller hands the
// part to the XML reader, which checks it whole. It never nests: its callers
// walk a fixed shape of elements.
class ByteScanner
{
public:
    ByteScanner(const char* begin, const char* end)
        : p(begin)
        , e(end)
    { }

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

    // Whether a part of the declared encoding is read by the scanner: UTF-8,
    // declared or not.
    static bool readsEncoding(const QStringRef& declared)
    {
        return declared.isEmpty() || declared.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    }

    // Where the scanner stands.
    const char* position() const { return p; }

    // Goes on from at, a place ahead that the caller has read otherwise.
    void skipTo(const char* at) { p = at; }

    bool atEnd()
    {
        skipSpaceAndComments();
        return p >= e;
    }

    // At "<name": reads the start tag; selfClosing tells whether it was "<name/>".
    bool startTag(const char* name, QVarLengthArray<Attribute, 8>& attributes, bool& selfClosing)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        if (e - p < n + 2 || p[0] != '<' || memcmp(p + 1, name, size_t(n)) != 0)
            return false;
        const char after = p[n + 1];
        if (after != '>' && after != '/' && !isSpace(after))
            return false;
        p += n + 1;
        return attributesAndEnd(attributes, selfClosing);
    }

    // At "<" and a name without prefix: reads the start tag and its name.
    bool startAnyTag(QByteArray& name, QVarLengthArray<Attribute, 8>& attributes, bool& selfClosing)
    {
        skipSpaceAndComments();
        if (e - p < 2 || p[0] != '<' || p[1] == '/' || p[1] == '!' || p[1] == '?')
            return false;
        const char* start = ++p;
        while (p < e && *p != '>' && *p != '/' && !isSpace(*p)) {
            if (!isNameChar(*p) || (p == start && !isNameStart(*p)))
                return false;
            ++p;
        }
        if (p == start)
            return false;
        name = QByteArray(start, int(p - start));
        return attributesAndEnd(attributes, selfClosing);
    }

    bool peekStart(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        return e - p >= n + 2 && p[0] == '<' && memcmp(p + 1, name, size_t(n)) == 0
               && (p[n + 1] == '>' || p[n + 1] == '/' || isSpace(p[n + 1]));
    }

    bool endTag(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        if (e - p < n + 3 || p[0] != '<' || p[1] != '/' || memcmp(p + 2, name, size_t(n)) != 0)
            return false;
        p += n + 2;
        while (p < e && isSpace(*p))
            ++p;
        if (p >= e || *p != '>')
            return false;
        ++p;
        return true;
    }

    bool peekEnd(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        return e - p >= n + 3 && p[0] == '<' && p[1] == '/' && memcmp(p + 2, name, size_t(n)) == 0;
    }

    // About the characters (UTF-16 units) of the text up to the next "<",
    // what text() would read, told without decoding it: a character
    // reference counts as one.
    qint64 textCharacters() const
    {
        const void* lt = memchr(p, '<', size_t(e - p));
        const char* end = lt ? static_cast<const char*>(lt) : e;
        qint64 n = 0;
        for (const char* c = p; c < end; ++c) {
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

    // The text up to the next "<", with its entities decoded.
    bool text(QString& out)
    {
        const char* start = p;
        bool entities = false;
        if (!characters('<', false, entities))
            return false;
        return decode(start, p, entities, out);
    }

    // The length of the UTF-8 sequence at p of a character XML allows; 0 for
    // a malformed or overlong sequence, a surrogate, U+FFFE or U+FFFF.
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

    static bool decode(const char* b, const char* end, bool entities, QString& out)
    {
        if (!entities) {
            out = QString::fromUtf8(b, int(end - b));
            return true;
        }
        QByteArray bytes;
        if (!decodeBytes(b, end, bytes))
            return false;
        out = QString::fromUtf8(bytes);
        return true;
    }

    // The bytes from b to end with their entities and character references
    // decoded, in UTF-8; false at one the scanner does not take.
    static bool decodeBytes(const char* b, const char* end, QByteArray& bytes)
    {
        bytes.clear();
        bytes.reserve(int(end - b));
        while (b < end) {
            if (*b != '&') {
                bytes.append(*b++);
                continue;
            }
            const char* semi = static_cast<const char*>(memchr(b, ';', size_t(end - b)));
            if (!semi)
                return false;
            const QByteArray name(b + 1, int(semi - b - 1));
            if (name == "amp")
                bytes.append('&');
            else if (name == "lt")
                bytes.append('<');
            else if (name == "gt")
                bytes.append('>');
            else if (name == "quot")
                bytes.append('"');
            else if (name == "apos")
                bytes.append('\'');
            else if (name.startsWith('#')) {
                const bool hex = name.startsWith("#x");
                const QByteArray digits = name.mid(hex ? 2 : 1);
                bool ok = !digits.isEmpty() && digits.size() <= 8;
                for (const char d : digits)
                    ok = ok && ((d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F'))));
                const uint code = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
                if (!ok || code == 0 || code > 0x10FFFF || (code < 0x20 && code != 9 && code != 10 && code != 13)
                    || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
                    return false;
                const char32_t c32 = char32_t(code);
                bytes.append(QString::fromUcs4(&c32, 1).toUtf8());
            } else {
                return false;
            }
            b = semi + 1;
        }
        return true;
    }

    static bool is(const Attribute& a, const char* name)
    {
        const int n = int(qstrlen(name));
        return a.nameLength == n && memcmp(a.name, name, size_t(n)) == 0;
    }

    static void value(const Attribute& a, QString& out) { out = QString::fromUtf8(a.value, a.valueLength); }

private:
    // After the name of a start tag: its attributes and its end, "/>" or ">".
    bool attributesAndEnd(QVarLengthArray<Attribute, 8>& attributes, bool& selfClosing)
    {
        attributes.clear();
        m_decoded.clear();
        for (;;) {
            const char* before = p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e)
                return false;
            if (*p == '>') {
                ++p;
                selfClosing = false;
                return true;
            }
            if (*p == '/') {
                if (p + 1 >= e || p[1] != '>')
                    return false;
                p += 2;
                selfClosing = true;
                return true;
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
            if (p >= e || *p != '=' || !plainAttributeName(nameStart, nameEnd))
                return false;
            // A tag of more attributes than the XML reader takes is its to refuse.
            if (attributes.size() >= MaxXmlAttributes)
                return false;
            for (const Attribute& other : attributes) {
                if (other.nameLength == nameEnd - nameStart
                    && memcmp(other.name, nameStart, size_t(other.nameLength)) == 0)
                    return false;
            }
            ++p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || (*p != '"' && *p != '\''))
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
            ++p;
        }
    }

    // Over the characters up to stop, which must come; false at one that XML
    // does not allow there or would change: a control character, and in a
    // text a carriage return or "]]>", in an attribute value "<" and white
    // space other than blanks. entities tells whether a "&" was met.
    bool characters(char stop, bool value, bool& entities)
    {
        while (p < e && *p != stop) {
            const uchar c = uchar(*p);
            if (c >= 0x80) {
                const int n = utf8Sequence(p, e);
                if (n == 0)
                    return false;
                p += n;
                continue;
            }
            if (c < 0x20) {
                if (value || (c != '\t' && c != '\n'))
                    return false;
            } else if (value ? c == '<' : c == ']' && e - p >= 3 && p[1] == ']' && p[2] == '>') {
                return false;
            }
            entities = entities || c == '&';
            ++p;
        }
        return p < e;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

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
    // starts: nothing reads on from there.
    void skipSpaceAndComments()
    {
        for (;;) {
            while (p < e && isSpace(*p))
                ++p;
            if (e - p < 4 || memcmp(p, "<!--", 4) != 0)
                return;
            const char* c = p + 4;
            while (c < e && !(*c == '-' && c + 1 < e && c[1] == '-')) {
                const uchar u = uchar(*c);
                if (u >= 0x80) {
                    const int n = utf8Sequence(c, e);
                    if (n == 0)
                        return;
                    c += n;
                } else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
                    return;
                } else {
                    ++c;
                }
            }
            if (e - c < 3 || c[2] != '>')
                return;
            p = c + 3;
        }
    }

    const char* p;
    const char* e;
    // The decoded values of the last start tag's attributes that hold
    // references. A list of arrays, each holding its bytes apart: the
    // attributes point into them while the list grows.
    QVarLengthArray<QByteArray, 2> m_decoded;
};

} // namespace QXlsx

#endif
