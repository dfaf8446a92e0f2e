#include "xlsxworksheet.h"

#include "xlsxworksheetloadstate.h"
#include "xlsxxmlwriter.h"

#include <QByteArray>
#include <QVarLengthArray>

#include <cstring>

namespace QXlsx {

namespace {

// Reads the sheet data of common files straight from the bytes. Anything it
// does not expect (prefixes, rich runs, processing instructions, unusual
// entities or white space) makes it give up, and the XML reader takes over.
class FastSheetScanner
{
public:
    FastSheetScanner(const char* begin, const char* end)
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

} // namespace

bool Worksheet::readSheetDataFast(const char* begin, const char* end)
{
    FastSheetScanner scan(begin, end);
    LoadState state;
    QVarLengthArray<FastSheetScanner::Attribute, 8> attrs;
    QString what;
    QString value;
    while (!scan.atEnd()) {
        bool selfClosing = false;
        if (!scan.startTag("row", attrs, selfClosing))
            return false;
        RowAttributes ra;
        for (const auto& a : attrs) {
            QString* target = FastSheetScanner::is(a, "r")              ? &ra.r
                              : FastSheetScanner::is(a, "ht")           ? &ra.ht
                              : FastSheetScanner::is(a, "hidden")       ? &ra.hidden
                              : FastSheetScanner::is(a, "customFormat") ? &ra.customFormat
                              : FastSheetScanner::is(a, "s")            ? &ra.s
                              : FastSheetScanner::is(a, "outlineLevel") ? &ra.outlineLevel
                              : FastSheetScanner::is(a, "collapsed")    ? &ra.collapsed
                                                                        : nullptr;
            if (target && !FastSheetScanner::value(a, *target))
                return false;
        }
        int row = 0;
        RowInfo* info = startRow(state, ra, row, &what);
        if (!info)
            return false;
        if (selfClosing)
            continue;
        int lastColumn = 0;
        while (!scan.peekEnd("row")) {
            bool cellClosed = false;
            if (!scan.startTag("c", attrs, cellClosed))
                return false;
            CellData d;
            d.column = lastColumn + 1;
            for (const auto& a : attrs) {
                if (FastSheetScanner::is(a, "r")) {
                    int refRow = 0;
                    const QString ref = QString::fromLatin1(a.value, a.valueLength);
                    if (!parseCellPosition(QStringRef(&ref), refRow, d.column) || refRow != row)
                        return false;
                } else if (FastSheetScanner::is(a, "s")) {
                    d.style = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                } else if (FastSheetScanner::is(a, "t")) {
                    const QString t = QString::fromLatin1(a.value, a.valueLength);
                    d.type = CellData::typeOf(QStringRef(&t));
                }
            }
            lastColumn = d.column;
            while (!cellClosed && !scan.peekEnd("c")) {
                bool closed = false;
                if (scan.peekStart("v")) {
                    if (!scan.startTag("v", attrs, closed))
                        return false;
                    d.hasV = true;
                    if (!closed && (!scan.text(d.v) || !scan.endTag("v")))
                        return false;
                } else if (scan.peekStart("f")) {
                    if (!scan.startTag("f", attrs, closed))
                        return false;
                    for (const auto& a : attrs) {
                        if (FastSheetScanner::is(a, "t")) {
                            if (!FastSheetScanner::value(a, d.fType))
                                return false;
                        } else if (FastSheetScanner::is(a, "ref")) {
                            if (!FastSheetScanner::value(a, d.fRef))
                                return false;
                        } else if (FastSheetScanner::is(a, "si")) {
                            d.si = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                        }
                    }
                    d.hasF = true;
                    if (!closed && (!scan.text(d.fText) || !scan.endTag("f")))
                        return false;
                } else if (scan.peekStart("is")) {
                    if (!scan.startTag("is", attrs, closed))
                        return false;
                    while (!closed && !scan.peekEnd("is")) {
                        bool textClosed = false;
                        if (!scan.startTag("t", attrs, textClosed))
                            return false;
                        if (!textClosed) {
                            if (!scan.text(value) || !scan.endTag("t"))
                                return false;
                            d.inlineText += XmlWriter::unescaped(value);
                        }
                    }
                    if (!closed && !scan.endTag("is"))
                        return false;
                } else {
                    return false;
                }
            }
            if (!cellClosed && !scan.endTag("c"))
                return false;
            if (!storeCell(state, row, *info, d, &what))
                return false;
        }
        if (!scan.endTag("row"))
            return false;
    }
    finishSheetData(state);
    return true;
}

} // namespace QXlsx
