#ifndef XLSXBYTESCANNER_H
#define XLSXBYTESCANNER_H

// Included by the loading sources of the library only.

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <cstring>

namespace QXlsx {

// Reads the common forms of a workbook's bulk parts (the sheet data, the
// shared strings) straight from UTF-8 bytes: start tags of names the caller
// expects, end tags, text and the five entities of XML and character
// references. Anything it does not expect (prefixes, processing instructions,
// CDATA, other entities, carriage returns or tabs where XML would change them)
// makes it say no, and the caller hands the part to the XML reader. It never
// nests: its callers walk a fixed shape of elements.
class ByteScanner
{
public:
    ByteScanner(const char* begin, const char* end)
        : p(begin)
        , e(end)
    { }

    struct Attribute
    {
        const char* name;
        int nameLength;
        const char* value;
        int valueLength;
    };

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
            if (*p == ':' || *p == '<' || *p == '&' || *p == '"' || *p == '\'' || *p == '=')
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

    // The text up to the next "<", with its entities decoded.
    bool text(QString& out)
    {
        const char* start = p;
        bool entities = false;
        while (p < e && *p != '<') {
            if (*p == '&')
                entities = true;
            else if (*p == '\r' || (*p == ']' && e - p >= 3 && p[1] == ']' && p[2] == '>'))
                return false;
            ++p;
        }
        if (p >= e)
            return false;
        return decode(start, p, entities, out);
    }

    static bool decode(const char* b, const char* end, bool entities, QString& out)
    {
        if (!entities) {
            out = QString::fromUtf8(b, int(end - b));
            return true;
        }
        QByteArray bytes;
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
                bool ok = false;
                const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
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
        out = QString::fromUtf8(bytes);
        return true;
    }

    static bool is(const Attribute& a, const char* name)
    {
        const int n = int(qstrlen(name));
        return a.nameLength == n && memcmp(a.name, name, size_t(n)) == 0;
    }

    static bool value(const Attribute& a, QString& out)
    {
        const char* end = a.value + a.valueLength;
        return decode(a.value, end, memchr(a.value, '&', size_t(a.valueLength)) != nullptr, out);
    }

private:
    // After the name of a start tag: its attributes and its end, "/>" or ">".
    bool attributesAndEnd(QVarLengthArray<Attribute, 8>& attributes, bool& selfClosing)
    {
        attributes.clear();
        for (;;) {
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
            const char* nameStart = p;
            while (p < e && *p != '=' && !isSpace(*p) && *p != '>' && *p != '/')
                ++p;
            const char* nameEnd = p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || *p != '=' || nameEnd == nameStart)
                return false;
            ++p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char* valueStart = p;
            while (p < e && *p != quote) {
                if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r')
                    return false;
                ++p;
            }
            if (p >= e)
                return false;
            attributes.append(Attribute{nameStart, int(nameEnd - nameStart), valueStart, int(p - valueStart)});
            ++p;
        }
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpaceAndComments()
    {
        for (;;) {
            while (p < e && isSpace(*p))
                ++p;
            if (e - p >= 4 && memcmp(p, "<!--", 4) == 0) {
                const char* close = p + 4;
                while (close + 3 <= e && memcmp(close, "-->", 3) != 0)
                    ++close;
                if (close + 3 > e) {
                    p = e;
                    return;
                }
                p = close + 3;
                continue;
            }
            return;
        }
    }

    const char* p;
    const char* e;
};

} // namespace QXlsx

#endif
