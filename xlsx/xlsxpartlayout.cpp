#include "xlsxpartlayout.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <cstring>

namespace QXlsx {

namespace {

// Where text begins at or after from; size when it does not occur.
qint64 find(const QByteArray& xml, const char* text, qint64 from)
{
    const int at = xml.indexOf(text, int(from));
    return at < 0 ? xml.size() : at;
}

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

} // namespace

bool PartLayout::scan(const QByteArray& xml, const Child& child, qint64 skipFrom, qint64 skipTo)
{
    rootOpenEnd = rootCloseBegin = -1;
    const char* data = xml.constData();
    const qint64 size = xml.size();
    int depth = 0;
    qint64 childBegin = -1;
    QLatin1String childName;
    qint64 pos = 0;
    while (pos < size) {
        const void* lt = memchr(data + pos, '<', size_t(size - pos));
        if (!lt)
            break;
        pos = static_cast<const char*>(lt) - data;
        if (skipFrom >= 0 && pos >= skipFrom && pos < skipTo) {
            pos = skipTo;
            continue;
        }
        const auto startsWith = [&](const char* text) {
            const qint64 n = qint64(qstrlen(text));
            return size - pos >= n && memcmp(data + pos, text, size_t(n)) == 0;
        };
        if (startsWith("<!--")) {
            pos = find(xml, "-->", pos + 4) + 3;
            continue;
        }
        if (startsWith("<![CDATA[")) {
            pos = find(xml, "]]>", pos + 9) + 3;
            continue;
        }
        if (startsWith("<?")) {
            pos = find(xml, "?>", pos + 2) + 2;
            continue;
        }
        if (startsWith("<!"))
            return false; // a document type: never read
        const bool endTag = startsWith("</");
        const qint64 begin = pos;
        qint64 nameBegin = pos + (endTag ? 2 : 1);
        qint64 nameEnd = nameBegin;
        while (nameEnd < size && !isNameEnd(data[nameEnd]))
            ++nameEnd;
        // The tag's end, past quoted attribute values.
        qint64 end = nameEnd;
        char quote = 0;
        while (end < size && (quote || data[end] != '>')) {
            if (quote) {
                if (data[end] == quote)
                    quote = 0;
            } else if (data[end] == '"' || data[end] == '\'') {
                quote = data[end];
            }
            ++end;
        }
        if (end >= size)
            return false;
        ++end;
        pos = end;
        for (qint64 i = nameBegin; i < nameEnd; ++i)
            if (data[i] == ':')
                nameBegin = i + 1;
        const QLatin1String name(data + nameBegin, int(nameEnd - nameBegin));
        if (endTag) {
            if (--depth < 0)
                return false;
            if (depth == 0) {
                rootCloseBegin = begin;
                return rootOpenEnd > 0 && childBegin < 0;
            }
            if (depth == 1) {
                if (child)
                    child(childName, childBegin, end);
                childBegin = -1;
            }
            continue;
        }
        const bool empty = data[end - 2] == '/';
        if (depth == 0) {
            if (rootOpenEnd >= 0 || empty)
                return false;
            rootOpenEnd = end;
        } else if (depth == 1) {
            if (empty) {
                if (child)
                    child(name, begin, end);
                continue;
            }
            childBegin = begin;
            childName = name;
        }
        if (!empty)
            ++depth;
    }
    return false;
}

namespace {

bool isWide(const QByteArray& xml)
{
    const uchar* b = reinterpret_cast<const uchar*>(xml.constData());
    return xml.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF) || !b[0] || !b[1]);
}

// The encoding the declaration of a part in ASCII-compatible bytes names; "" when it names none.
QString declaredEncoding(const QByteArray& xml)
{
    const int start = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (xml.mid(start, 5) != "<?xml")
        return QString();
    const QByteArray declaration = xml.mid(start, qMax(0, xml.indexOf("?>", start) - start));
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    return encoding.match(QString::fromLatin1(declaration)).captured(1);
}

} // namespace

bool isUtf8Part(const QByteArray& head)
{
    const QString declared = declaredEncoding(head);
    return !isWide(head) && (declared.isEmpty() || declared.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0);
}

QByteArray asUtf8Part(const QByteArray& xml)
{
    if (isUtf8Part(xml))
        return xml;
    const uchar* b = reinterpret_cast<const uchar*>(xml.constData());
    QTextCodec* codec = isWide(xml)
                            ? QTextCodec::codecForUtfText(xml, QTextCodec::codecForName(b[0] ? "UTF-16LE" : "UTF-16BE"))
                            : QTextCodec::codecForName(declaredEncoding(xml).toLatin1());
    if (!codec)
        return QByteArray();
    QString text = codec->toUnicode(xml);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The declaration names the encoding the part is now written in.
    const int close = text.indexOf(QLatin1String("?>"));
    if (text.startsWith(QLatin1String("<?xml")) && close > 0) {
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"'][^\"']*[\"']"));
        QString declaration = text.left(close);
        declaration.replace(encoding, QStringLiteral("encoding=\"UTF-8\""));
        text.replace(0, close, declaration);
    }
    return text.toUtf8();
}

} // namespace QXlsx
