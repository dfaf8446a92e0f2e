/*
 * Appends XML text to a byte buffer the caller owns and reads back the format's escapes. text()
 * makes one scan to decide, then either appends the UTF-8 at once or builds an escaped copy:
 * markup characters become entities, and characters XML cannot carry become _xHHHH_, which
 * unescaped() turns back. plainText() uses entities and a character reference for a carriage
 * return, and hands only the remaining control characters to text(). number() and attrNumber()
 * share numberText().
 */
#include "xlsxxmlwriter.h"

#include <QLocale>

#include <cmath>

namespace QXlsx {

namespace {
// Reads p[0..3], so the caller must have four characters there; each caller checks i + 6 < n
// first.
bool isHex4(const QChar* p)
{
    for (int i = 0; i < 4; ++i)
        if (!isxdigit(p[i].toLatin1()))
            return false;
    return true;
}
} // namespace

QByteArray XmlWriter::escaped(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    XmlWriter(out).text(text);
    return out;
}

XmlWriter& XmlWriter::text(const QString& text)
{
    const QChar* p = text.constData();
    const int n = text.size();
    // The first pass only decides, so the common text with nothing to escape is converted and
    // appended in one step.
    bool plain = true;
    for (int i = 0; i < n && plain; ++i) {
        const ushort u = p[i].unicode();
        if (u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"' || u == '_' || u >= 0xFFFE
            || (u >= 0xD800 && u <= 0xDFFF))
            plain = false;
    }
    if (plain) {
        m_out.append(text.toUtf8());
        return *this;
    }
    QString buffer;
    buffer.reserve(n + 16);
    for (int i = 0; i < n; ++i) {
        const ushort u = p[i].unicode();
        switch (u) {
        case '&':
            buffer += QLatin1String("&amp;");
            continue;
        case '<':
            buffer += QLatin1String("&lt;");
            continue;
        case '>':
            buffer += QLatin1String("&gt;");
            continue;
        case '"':
            buffer += QLatin1String("&quot;");
            continue;
        // These two are the only characters below 0x20 kept as they are; a carriage return falls
        // to the _xHHHH_ branch and becomes "_x000D_".
        case '\t':
        case '\n':
            buffer += p[i];
            continue;
        // An underscore counts as special only here. For example, "_x0041_" is written
        // "_x005F_x0041_", which unescaped() turns back into "_x0041_".
        case '_':
            // A literal "_xHHHH_" must not read back as an escape.
            if (i + 6 < n && p[i + 1] == QLatin1Char('x') && isHex4(p + i + 2) && p[i + 6] == QLatin1Char('_'))
                buffer += QLatin1String("_x005F_");
            else
                buffer += p[i];
            continue;
        default:
            break;
        }
        // Only a high surrogate followed by a low one is kept as a pair; a lone surrogate is
        // escaped, so 0xD800 becomes "_xD800_".
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && p[i + 1].isLowSurrogate()) {
            buffer += p[i];
            buffer += p[++i];
        } else if (u < 0x20 || u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF)) {
            // The code is written in upper-case hex padded to four digits, so U+0001 gives
            // "_x0001_".
            buffer += QLatin1String("_x") + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                      + QLatin1Char('_');
        } else {
            buffer += p[i];
        }
    }
    m_out.append(buffer.toUtf8());
    return *this;
}

XmlWriter& XmlWriter::plainText(const QString& value)
{
    const QChar* p = value.constData();
    const int n = value.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = p[i].unicode();
        // Ordinary characters are not copied one by one: each run from start is appended whole
        // when a special character ends it. For example, "a<b" appends "a", then "&lt;", then "b"
        // after the loop.
        if ((u >= 0x20 && u != '&' && u != '<' && u != '>' && u < 0xFFFE) || u == '\t' || u == '\n')
            continue;
        m_out.append(QStringView(p + start, i - start).toUtf8());
        start = i + 1;
        if (u == '\r')
            m_out.append("&#13;");
        else if (u == '&')
            m_out.append("&amp;");
        else if (u == '<')
            m_out.append("&lt;");
        else if (u == '>')
            m_out.append("&gt;");
        else
            text(QString(p[i]));
    }
    m_out.append(QStringView(p + start, n - start).toUtf8());
    return *this;
}

QString XmlWriter::unescaped(const QString& text)
{
    // Most texts hold no "_": told without a search for the pair.
    const QChar* data = text.constData();
    const int size = text.size();
    int underscore = 0;
    while (underscore < size && data[underscore].unicode() != '_')
        ++underscore;
    // An escape takes seven characters. If the first underscore lies at size - 6 or later, none
    // fits, and the text is returned as it is.
    if (underscore >= size - 6 || !text.midRef(underscore).contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < n && text.at(i + 1) == QLatin1Char('x')
            && isHex4(text.constData() + i + 2) && text.at(i + 6) == QLatin1Char('_')) {
            // Four hex digits always fit one UTF-16 unit. The i += 6 skips the escape's closing
            // underscore, so "_x005F_x0041_" gives "_x0041_".
            out += QChar(ushort(text.midRef(i + 2, 4).toUInt(nullptr, 16)));
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

QByteArray XmlWriter::numberText(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    // Whole values below 1e15 in magnitude go through qint64, so 1e14 is written
    // "100000000000000", not "1e+14". Other values take the shortest form that reads back to the
    // same double, such as "0.1".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
}

XmlWriter& XmlWriter::number(double value)
{
    m_out.append(numberText(value));
    return *this;
}

XmlWriter& XmlWriter::integer(qint64 value)
{
    m_out.append(QByteArray::number(value));
    return *this;
}

XmlWriter& XmlWriter::attr(const char* name, const QString& value)
{
    m_out.append(' ').append(name).append("=\"");
    // text() also escapes '"', so a quote in the value cannot close the attribute.
    text(value);
    m_out.append('"');
    return *this;
}

XmlWriter& XmlWriter::attr(const char* name, qint64 value)
{
    m_out.append(' ').append(name).append("=\"").append(QByteArray::number(value)).append('"');
    return *this;
}

XmlWriter& XmlWriter::attrNumber(const char* name, double value)
{
    m_out.append(' ').append(name).append("=\"").append(numberText(value)).append('"');
    return *this;
}

QByteArray XmlWriter::withPrefix(QByteArray xml, const QByteArray& prefix)
{
    if (prefix.isEmpty())
        return xml;
    // "</" is first parked as byte 0x01 so that the "<" pass leaves closing tags alone. For
    // example, "<a><b/></a>" with "x:" gives "<x:a><x:b/></x:a>".
    return xml.replace("</", "\x01").replace("<", "<" + prefix).replace("\x01", "</" + prefix);
}

bool XmlWriter::parseBool(const QStringRef& text, bool defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    // Only "1" and "true" in any case are true; "0", "yes" or any other text is false.
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace QXlsx
