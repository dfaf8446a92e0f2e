#include "xlsxxmlguard.h"

#include <QXmlStreamReader>

#include <cstring>

namespace QXlsx {

namespace {

QString declarationRefused()
{
    return QStringLiteral("含有文档类型声明（DTD），不予读取");
}

QString depthRefused()
{
    return QStringLiteral("元素嵌套超过%1层，不予读取").arg(MaxXmlDepth);
}

// Just after the first close at or after p; end when there is none.
const char* after(const char* p, const char* end, const char* close)
{
    const size_t length = strlen(close);
    while (p < end) {
        const void* hit = memchr(p, close[0], size_t(end - p));
        if (!hit)
            return end;
        p = static_cast<const char*>(hit);
        if (size_t(end - p) >= length && memcmp(p, close, length) == 0)
            return p + length;
        ++p;
    }
    return end;
}

bool startsWith(const char* p, const char* end, const char* text)
{
    const size_t length = strlen(text);
    return size_t(end - p) >= length && memcmp(p, text, length) == 0;
}

// Encodings in which "<", ">", quotes and "!" are the single ASCII bytes
// (UTF-8 and the other ASCII-based ones): the markup is found byte by byte.
// Malformed text is not judged here; the reader that follows reports it.
QString scanBytes(const char* p, const char* end)
{
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 2)
            return QString();
        const char next = p[1];
        if (next == '?') {
            p = after(p + 2, end, "?>");
        } else if (next == '!') {
            if (startsWith(p, end, "<!--"))
                p = after(p + 4, end, "-->");
            else if (startsWith(p, end, "<![CDATA["))
                p = after(p + 9, end, "]]>");
            else
                return declarationRefused(); // "<!DOCTYPE", the only other "<!" outside a DTD
        } else if (next == '/') {
            --depth;
            p = after(p + 2, end, ">");
        } else {
            // A start tag; a quoted attribute value may hold ">".
            const char* q = p + 1;
            for (;;) {
                while (q < end && *q != '>' && *q != '"' && *q != '\'')
                    ++q;
                if (q >= end || *q == '>')
                    break;
                const char quote = *q++;
                while (q < end && *q != quote)
                    ++q;
                ++q;
            }
            if (q >= end)
                return QString();
            if (q[-1] != '/' && ++depth > MaxXmlDepth)
                return depthRefused();
            p = q + 1;
        }
    }
    return QString();
}

// Other encodings (UTF-16 and UTF-32): through the XML reader.
QString scanTokens(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return declarationRefused();
        case QXmlStreamReader::StartElement:
            if (++depth > MaxXmlDepth)
                return depthRefused();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return QString();
}

// Whether the markup of xml is in single ASCII bytes: UTF-8 (with or without
// its byte-order mark) or ASCII, as the XML declaration says or by default.
// Any other encoding (UTF-16 and UTF-32, or one the declaration names, such
// as UTF-7, that could hide "<!DOCTYPE" from a byte scan) is read through the
// XML reader, which decodes it as the parser after the check will.
bool asciiMarkup(const QByteArray& xml)
{
    const char* data = xml.constData();
    const int size = xml.size();
    if (memchr(data, '\0', size_t(qMin(size, 4))) != nullptr)
        return false;
    if (size >= 2
        && ((uchar(data[0]) == 0xFE && uchar(data[1]) == 0xFF) || (uchar(data[0]) == 0xFF && uchar(data[1]) == 0xFE)))
        return false;
    const int start = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (xml.mid(start, 5) != "<?xml")
        return true;
    const int close = xml.indexOf("?>", start);
    const QByteArray declaration = xml.mid(start, close < 0 ? 256 : close - start);
    const int at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    int quote = at + 8;
    while (quote < declaration.size() && declaration.at(quote) != '"' && declaration.at(quote) != '\'')
        ++quote;
    const int end = declaration.indexOf(quote < declaration.size() ? declaration.at(quote) : '"', quote + 1);
    const QByteArray encoding = declaration.mid(quote + 1, end - quote - 1).trimmed().toLower();
    return encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii" || encoding == "ascii";
}

} // namespace

QString xmlRefusal(const QByteArray& xml)
{
    return asciiMarkup(xml) ? scanBytes(xml.constData(), xml.constData() + xml.size()) : scanTokens(xml);
}

} // namespace QXlsx
