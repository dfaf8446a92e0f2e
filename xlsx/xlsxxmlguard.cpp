#include "xlsxxmlguard.h"

#include "xlsxloadbudget.h"

#include <cstring>

namespace QXlsx {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// White space kept between elements, for the reader's line numbers.
constexpr qint64 KeptBlanks = 64;

} // namespace

XmlPartDevice::XmlPartDevice(const QByteArray& xml, Range cut)
    : m_xml(xml)
    , m_cut(cut)
{
    // Only in encodings that write markup and white space as ASCII bytes,
    // and never use those bytes within other characters, are they told
    // apart by their bytes; a part in any other (UTF-16, UTF-7) is given as
    // it is.
    const uchar* b = reinterpret_cast<const uchar*>(xml.constData());
    m_asIs = xml.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF) || !b[0] || !b[1]);
    // UTF-16, by its byte order mark or its zero bytes: little-endian
    // units have their low byte first.
    if (m_asIs)
        m_lowByte = (b[0] == 0xFF || (b[0] && !b[1])) ? 0 : 1;
    if (!m_asIs && xml.startsWith("<?xml")) {
        const QByteArray head = xml.left(1024);
        const QByteArray declaration = head.left(qMax(0, head.indexOf("?>"))).toLower();
        const int at = declaration.indexOf("encoding");
        if (at >= 0) {
            const QByteArray rest = declaration.mid(at + 8);
            const int quote
                = rest.indexOf('"') >= 0 && (rest.indexOf('\'') < 0 || rest.indexOf('"') < rest.indexOf('\''))
                      ? rest.indexOf('"')
                      : rest.indexOf('\'');
            const QByteArray name
                = quote < 0 ? QByteArray() : rest.mid(quote + 1, rest.indexOf(rest.at(quote), quote + 1) - quote - 1);
            static const char* const asBytes[] = {"utf-8", "us-ascii",  "gbk",      "gb2312", "gb18030",
                                                  "big5",  "iso-8859-", "windows-", "euc-",   "shift_jis"};
            m_asIs = true;
            for (const char* known : asBytes)
                if (name == known || (QByteArray(known).endsWith('-') && name.startsWith(known)))
                    m_asIs = false;
        }
    }
    open(QIODevice::ReadOnly);
}

QString XmlPartDevice::tooManyAttributes()
{
    return QStringLiteral("一个标记的属性超过%1个，不予读取").arg(MaxXmlAttributes);
}

bool XmlPartDevice::countWideAttributes(qint64 begin, qint64 end)
{
    const uchar* b = reinterpret_cast<const uchar*>(m_xml.constData());
    for (qint64 i = begin; i + 1 < end; i += 2) {
        const ushort u = ushort(b[i + m_lowByte] | (b[i + 1 - m_lowByte] << 8));
        if (m_wideComment > 0) {
            // In a comment: "--" then ">" ends it.
            m_wideComment = u == '-' ? qMin(m_wideComment + 1, 3) : (u == '>' && m_wideComment == 3 ? 0 : 1);
        } else if (m_wideTag) {
            if (m_wideQuote) {
                if (u == m_wideQuote)
                    m_wideQuote = 0;
            } else if (u == '"' || u == '\'') {
                m_wideQuote = u;
            } else if (u == '!' && m_attributes == 0 && i >= 2 && (b[i - 2 + m_lowByte] | (b[i - 1 - m_lowByte] << 8)) == '<') {
                // "<!": a comment, a CDATA section or a declaration; only
                // comments are looked through here, the reader refuses the rest.
                m_wideTag = false;
                m_wideComment = 1;
            } else if (u == '=') {
                if (++m_attributes > MaxXmlAttributes) {
                    refuse(tooManyAttributes());
                    return false;
                }
            } else if (u == '>') {
                m_wideTag = false;
            }
        } else if (u == '<') {
            m_wideTag = true;
            m_attributes = 0;
        }
    }
    return true;
}

void XmlPartDevice::refuse(const QString& why)
{
    m_refusal = why;
    m_pos = m_xml.size();
}

qint64 XmlPartDevice::readData(char* data, qint64 maxSize)
{
    // What the reader builds from the bytes given so far, however few
    // tokens they make (one long text, one tag of many attributes), is
    // measured as they are given.
    if (LoadBudget* budget = LoadBudget::Scope::current()) {
        if (!budget->step()) {
            refuse(budget->overMemory());
            return -1;
        }
    }
    const char* xml = m_xml.constData();
    const qint64 size = m_xml.size();
    const auto tooLong = [this]() {
        refuse(QStringLiteral("一段文字或标记超过%1字节，不予读取").arg(MaxXmlRun));
        return qint64(-1);
    };
    const auto ahead = [&](const char* bytes) {
        const qint64 n = qint64(qstrlen(bytes));
        return size - m_pos >= n && memcmp(xml + m_pos, bytes, size_t(n)) == 0;
    };
    if (m_asIs) {
        if (m_pos == m_cut.begin && m_cut.end > m_cut.begin)
            m_pos = m_cut.end;
        const qint64 bound = m_cut.end > m_cut.begin && m_cut.begin > m_pos ? m_cut.begin : size;
        qint64 n = qMin(maxSize, bound - m_pos);
        if (m_lowByte >= 0) {
            // Whole units only, each looked at before the reader takes it.
            n -= n % 2;
            if (n == 0 && bound - m_pos == 1)
                n = 1;
            if (!countWideAttributes(m_pos, m_pos + n - n % 2))
                return -1;
        }
        memcpy(data, xml + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 given = 0;
    while (given < maxSize && m_pos < size) {
        if (m_pos == m_cut.begin && m_cut.end > m_cut.begin) {
            m_pos = m_cut.end;
            continue;
        }
        const char c = xml[m_pos];
        if (m_state == Text && c != '<') {
            // Text up to the next markup, as far as there is room, never into the cut.
            const qint64 room = maxSize - given;
            const qint64 bound = m_cut.end > m_cut.begin && m_cut.begin > m_pos ? m_cut.begin : size;
            if (m_runBlank) {
                // White space past what is kept is left out, however long.
                const qint64 keep = m_afterStart ? MaxXmlRun : KeptBlanks;
                const qint64 limit = qMin(bound, m_pos + qMin(room, qMax<qint64>(0, keep - m_run)));
                qint64 blank = m_pos;
                while (blank < limit && isBlank(xml[blank]))
                    ++blank;
                memcpy(data + given, xml + m_pos, size_t(blank - m_pos));
                given += blank - m_pos;
                m_run += blank - m_pos;
                m_pos = blank;
                if (m_run >= keep && m_pos < bound && isBlank(xml[m_pos])) {
                    while (blank < bound && isBlank(xml[blank]))
                        ++blank;
                    m_run += blank - m_pos;
                    m_pos = blank;
                    m_droppedAfterStart = m_afterStart;
                }
                if (m_pos < bound && !isBlank(xml[m_pos]) && xml[m_pos] != '<')
                    m_runBlank = false;
                continue;
            }
            const qint64 window = qMin(bound, m_pos + room);
            const void* lt = memchr(xml + m_pos, '<', size_t(window - m_pos));
            const qint64 stop = lt ? static_cast<const char*>(lt) - xml : window;
            if (m_run + (stop - m_pos) > MaxXmlRun)
                return tooLong();
            memcpy(data + given, xml + m_pos, size_t(stop - m_pos));
            given += stop - m_pos;
            m_run += stop - m_pos;
            m_pos = stop;
            continue;
        }
        switch (m_state) {
        case Text:
            // White space left out after a start tag was the element's text
            // after all when the element ends here: too long to read.
            if (m_droppedAfterStart && m_pos + 1 < size && xml[m_pos + 1] == '/')
                return tooLong();
            m_state = ahead("<!--")        ? Comment
                      : ahead("<![CDATA[") ? CData
                      : ahead("<?")        ? Instruction
                      : ahead("<!")        ? Declaration
                                           : Tag;
            m_endTag = m_state == Tag && m_pos + 1 < size && xml[m_pos + 1] == '/';
            m_quote = 0;
            m_run = 0;
            m_attributes = 0;
            break;
        case Tag:
            if (++m_run > MaxXmlRun)
                return tooLong();
            if (m_quote) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '=') {
                if (++m_attributes > MaxXmlAttributes) {
                    refuse(tooManyAttributes());
                    return -1;
                }
            } else if (c == '>') {
                m_afterStart = !m_endTag && xml[m_pos - 1] != '/';
                m_state = Text;
                m_run = 0;
                m_runBlank = true;
                m_droppedAfterStart = false;
            }
            break;
        case Comment:
        case CData:
        case Instruction:
        case Declaration: {
            if (++m_run > MaxXmlRun)
                return tooLong();
            const char* end = m_state == Comment       ? "-->"
                              : m_state == CData       ? "]]>"
                              : m_state == Instruction ? "?>"
                                                       : ">";
            const qint64 n = qint64(qstrlen(end));
            if (m_run > n && memcmp(xml + m_pos + 1 - n, end, size_t(n)) == 0) {
                // What follows goes on as what came before: text within an
                // element stays its text.
                m_state = Text;
                m_run = 0;
                m_runBlank = true;
                m_droppedAfterStart = false;
            }
            break;
        }
        }
        data[given++] = c;
        ++m_pos;
    }
    return given;
}

XmlReader::XmlReader(const QByteArray& xml, XmlPartDevice::Range cut)
    : m_part(new XmlPartDevice(xml, cut))
{
    setDevice(m_part.get());
}

XmlReader::~XmlReader() = default;

XmlReader::XmlReader(QIODevice* device)
    : QXmlStreamReader(device)
{ }

void XmlReader::refuse(const QString& why)
{
    m_refusal = why;
    raiseError(why);
}

QXmlStreamReader::TokenType XmlReader::readNext()
{
    const TokenType token = QXmlStreamReader::readNext();
    if (m_part && !m_part->refusal().isEmpty() && m_refusal.isEmpty()) {
        refuse(m_part->refusal());
        return tokenType();
    }
    // Whatever the caller builds of the tokens is measured as they come.
    if (LoadBudget* budget = LoadBudget::Scope::current()) {
        if (!budget->step() && m_refusal.isEmpty()) {
            refuse(budget->overMemory());
            return tokenType();
        }
    }
    switch (token) {
    case StartElement:
        if (++m_depth > MaxXmlDepth)
            refuse(QStringLiteral("元素嵌套超过%1层，不予读取").arg(MaxXmlDepth));
        break;
    case EndElement:
        --m_depth;
        break;
    case StartDocument:
        m_started = true;
        // The reader refuses other versions itself; this holds whatever it does.
        if (!documentVersion().isEmpty() && documentVersion() != QLatin1String("1.0"))
            refuse(QStringLiteral("XML版本不是1.0（%1），不予读取").arg(documentVersion()));
        break;
    case DTD:
    case EntityReference:
        refuse(QStringLiteral("含有文档类型声明（DTD），不予读取"));
        break;
    case Invalid:
        // The reader could not make out how to read the document at all (its
        // declaration, its encoding): nothing to decide on.
        if (!m_started && m_refusal.isEmpty() && hasError())
            refuse(QStringLiteral("XML声明无法读取（%1），不予读取").arg(errorString()));
        break;
    default:
        break;
    }
    return tokenType();
}

bool XmlReader::readNextStartElement()
{
    while (readNext() != Invalid) {
        if (isEndElement())
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

void XmlReader::skipCurrentElement()
{
    int open = 1;
    while (open > 0 && readNext() != Invalid) {
        if (isEndElement())
            --open;
        else if (isStartElement())
            ++open;
    }
}

QString XmlReader::readElementText()
{
    if (!isStartElement())
        return QString();
    // Qt's own reading of the text stops with an error at any element or
    // document type inside, so nothing it passes needs the guard; it ends on
    // the element's end tag.
    const QString text = QXmlStreamReader::readElementText(ErrorOnUnexpectedElement);
    if (tokenType() == EndElement)
        --m_depth;
    return text;
}

QString xmlRefusal(const QByteArray& xml)
{
    XmlReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.refusal().isEmpty())
        return reader.refusal();
    return reader.hasError() ? reader.errorString() : QString();
}

QString partRefusal(const QString& part, const QString& refusal)
{
    // One call of arg: a part name holding "%2" must stay as it is.
    return QStringLiteral("文件部件 %1 格式错误：%2").arg(part, refusal);
}

QString partXmlError(const QString& part, const XmlReader& reader)
{
    if (!reader.refusal().isEmpty())
        return partRefusal(part, reader.refusal());
    // One call of arg: a part name holding "%2" must stay as it is.
    return QStringLiteral("文件部件 %1 格式错误（第%2行）：%3")
        .arg(part, QString::number(reader.lineNumber()), reader.errorString());
}

} // namespace QXlsx
