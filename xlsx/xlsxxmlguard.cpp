#include "xlsxxmlguard.h"

#include "xlsxbytescanner.h"
#include "xlsxloadbudget.h"
#include "xlsxparttext.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace QXlsx {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// White space kept between elements, for the reader's line numbers.
constexpr qint64 KeptBlanks = 64;

// The units the reader reads comparing the names of a tag's attributes,
// each with every one before it: names of one length to their end.
qint64 comparedNameUnits(const QXmlStreamAttributes& attributes)
{
    QVarLengthArray<int, 16> lengths;
    for (const QXmlStreamAttribute& a : attributes)
        lengths.append(a.name().size());
    std::sort(lengths.begin(), lengths.end());
    qint64 units = 0;
    for (int i = 0, j = 0; i < lengths.size(); i = j) {
        while (j < lengths.size() && lengths.at(j) == lengths.at(i))
            ++j;
        units += LoadBudget::comparisons(j - i) * lengths.at(i);
    }
    return units;
}

} // namespace

XmlPartDevice::XmlPartDevice(PartText& text)
    : m_text(text)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

XmlPartDevice::XmlPartDevice(const QByteArray& xml)
    : m_own(new PartText(xml, LoadBudget::Scope::current()))
    , m_text(*m_own)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

XmlPartDevice::~XmlPartDevice() = default;

QString XmlPartDevice::tooManyAttributes()
{
    return QStringLiteral("一个标记的属性超过%1个，不予读取").arg(MaxXmlAttributes);
}

qint64 XmlPartDevice::refuse(const QString& why)
{
    if (m_refusal.isEmpty())
        m_refusal = why;
    return -1;
}

qint64 XmlPartDevice::readData(char* data, qint64 maxSize)
{
    if (!m_refusal.isEmpty())
        return -1;
    // What the reader builds of the bytes given so far, however few tokens
    // they make, counts as they are given.
    if (LoadBudget* budget = LoadBudget::Scope::current()) {
        if (!budget->within())
            return refuse(budget->overMemory());
    }
    const auto tooLong = [this]() {
        return refuse(QStringLiteral("一段文字或标记超过%1字节，不予读取").arg(MaxXmlRun));
    };
    qint64 given = 0;
    // The bytes waiting in the text, read from i on; taken as they are given.
    const char* xml = nullptr;
    qint64 size = 0;
    qint64 i = 0;
    const auto ahead = [&](const char* bytes) {
        const qint64 n = qint64(qstrlen(bytes));
        return size - i >= n && memcmp(xml + i, bytes, size_t(n)) == 0;
    };
    // Gives the bytes from i up to the next stop, as far as there is room,
    // at once; false when the run they belong to grows too long.
    const auto giveUpTo = [&](char stop) {
        const qint64 window = qMin(size, i + (maxSize - given));
        const void* found = memchr(xml + i, stop, size_t(window - i));
        const qint64 end = found ? static_cast<const char*>(found) - xml : window;
        if (m_run + (end - i) > MaxXmlRun)
            return false;
        memcpy(data + given, xml + i, size_t(end - i));
        given += end - i;
        m_run += end - i;
        i = end;
        m_previous = data[given - 1];
        return true;
    };
    while (given < maxSize) {
        // Enough waits to tell what markup begins here.
        if (size - i < 16 && !m_text.ended()) {
            m_text.take(i);
            m_text.want(16);
            i = 0;
        }
        if (!m_text.error().isEmpty())
            return refuse(m_text.error());
        if (i == 0) {
            xml = m_text.data();
            size = m_text.size();
        }
        if (i >= size)
            break;
        const char c = xml[i];
        if (m_state == Text && c != '<') {
            // Text up to the next markup, as far as there is room.
            const qint64 room = maxSize - given;
            if (m_runBlank) {
                // White space past what is kept is left out, however long.
                const qint64 keep = m_afterStart ? MaxXmlRun : KeptBlanks;
                const qint64 limit = qMin(size, i + qMin(room, qMax<qint64>(0, keep - m_run)));
                qint64 blank = i;
                while (blank < limit && isBlank(xml[blank]))
                    ++blank;
                memcpy(data + given, xml + i, size_t(blank - i));
                given += blank - i;
                m_run += blank - i;
                i = blank;
                if (m_run >= keep && i < size && isBlank(xml[i])) {
                    blank = ByteScanner::pastSpace(xml + i, xml + size) - xml;
                    m_run += blank - i;
                    i = blank;
                    m_droppedAfterStart = m_afterStart;
                }
                if (i < size && !isBlank(xml[i]) && xml[i] != '<')
                    m_runBlank = false;
                if (given > 0)
                    m_previous = data[given - 1];
                continue;
            }
            if (!giveUpTo('<'))
                return tooLong();
            continue;
        }
        if (m_state == Tag && m_quote && c != m_quote) {
            // An attribute's value up to its closing quote, which alone ends it.
            if (!giveUpTo(m_quote))
                return tooLong();
            continue;
        }
        if (m_state == Comment && c != '-' && c != '>') {
            // A comment's bytes up to the next "-": none of them ends it.
            if (!giveUpTo('-'))
                return tooLong();
            m_comment = false;
            continue;
        }
        switch (m_state) {
        case Text:
            // White space left out after a start tag was the element's text
            // after all when the element ends here: too long to read.
            if (m_droppedAfterStart && i + 1 < size && xml[i + 1] == '/')
                return tooLong();
            m_state = ahead("<!--")        ? Comment
                      : ahead("<![CDATA[") ? CData
                      : ahead("<?")        ? Instruction
                      : ahead("<!")        ? Declaration
                                           : Tag;
            m_endTag = m_state == Tag && i + 1 < size && xml[i + 1] == '/';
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
                if (++m_attributes > MaxXmlAttributes)
                    return refuse(tooManyAttributes());
            } else if (c == '>') {
                m_afterStart = !m_endTag && m_previous != '/';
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
            // The end of the markup, told by the bytes given last.
            const bool ends = m_state == Comment       ? c == '>' && m_run > 4 && m_previous == '-' && m_comment
                              : m_state == CData       ? c == '>' && m_run > 9 && m_previous == ']' && m_comment
                              : m_state == Instruction ? c == '>' && m_run > 2 && m_previous == '?'
                                                       : c == '>';
            m_comment = (m_state == Comment && c == '-' && m_previous == '-')
                        || (m_state == CData && c == ']' && m_previous == ']');
            if (ends) {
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
        m_previous = c;
        ++i;
    }
    m_text.take(i);
    // What the reader parses of the bytes given costs it more than reading them.
    if (LoadBudget* budget = LoadBudget::Scope::current())
        budget->read(given * (budget->bulkXml ? LoadBudget::BulkXmlByteWork : LoadBudget::XmlByteWork));
    return given;
}

XmlReader::XmlReader(const QByteArray& xml)
    : m_part(new XmlPartDevice(xml))
{
    setDevice(m_part.get());
}

XmlReader::XmlReader(PartText& text)
    : m_part(new XmlPartDevice(text))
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
    // A start tag's namespace (and that of each prefixed attribute) is
    // looked up among the declarations in scope, its own included.
    qint64 lookups = 0;
    if (token == StartElement) {
        const int declared = namespaceDeclarations().size();
        m_declarations.append(declared);
        m_inScope += declared;
        lookups = 1;
        for (const QXmlStreamAttribute& a : attributes())
            lookups += a.prefix().isEmpty() ? 0 : 1;
    }
    // Each token is work, its attributes too, each of whose names the
    // reader compares with every one before it, and whatever the caller
    // builds of the tokens is counted as they come.
    if (LoadBudget* budget = LoadBudget::Scope::current()) {
        const qint64 n = token == StartElement ? attributes().size() : 0;
        const qint64 past = qMax<qint64>(0, n - LoadBudget::BulkTagAttributes);
        const qint64 work = (budget->bulkXml ? LoadBudget::BulkTokenWork + past * LoadBudget::BulkAttributeWork
                                             : LoadBudget::TokenWork + n * LoadBudget::AttributeWork)
                            + LoadBudget::comparisons(n) * LoadBudget::NameCompareWork
                            + (n > 1 ? LoadBudget::comparedBytesWork(comparedNameUnits(attributes())) : 0)
                            + lookups * m_inScope * LoadBudget::PrefixLookupWork;
        if (!budget->read(work) && m_refusal.isEmpty()) {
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
        ended();
        break;
    case StartDocument:
        m_started = true;
        // The reader refuses other versions itself; this holds whatever it does.
        if (!documentVersion().isEmpty() && documentVersion() != QLatin1String("1.0"))
            refuse(QStringLiteral("XML版本不是1.0（%1），不予读取").arg(quoted(documentVersion().toString())));
        break;
    case DTD:
    case EntityReference:
        refuse(QStringLiteral("含有文档类型声明（DTD），不予读取"));
        break;
    case Invalid:
        // The reader could not make out how to read the document at all (its
        // declaration, its encoding): nothing to decide on.
        if (!m_started && m_refusal.isEmpty() && hasError())
            refuse(QStringLiteral("XML声明无法读取（%1），不予读取").arg(xmlErrorText(*this)));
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
    // The pieces of the text joined as Qt's own reading joins them, which
    // stops with an error at any element or document type inside, so
    // nothing passed here needs the guard; it ends on the element's end tag.
    // The comments and processing instructions between the pieces are
    // tokens like any other, each counted as one: a text of millions of
    // empty comments costs what reading them takes, not what its few
    // characters do.
    LoadBudget* budget = LoadBudget::Scope::current();
    QString text;
    for (;;) {
        switch (QXmlStreamReader::readNext()) {
        case Characters:
            text.insert(text.size(), QXmlStreamReader::text().unicode(), QXmlStreamReader::text().size());
            break;
        case Comment:
        case ProcessingInstruction:
            if (budget && !budget->read(budget->bulkXml ? LoadBudget::BulkTokenWork : LoadBudget::TokenWork)) {
                if (m_refusal.isEmpty())
                    refuse(budget->overMemory());
                return text;
            }
            break;
        case EndElement:
            ended();
            return text;
        default:
            if (!hasError())
                raiseError(QStringLiteral("Expected character data."));
            return text;
        }
    }
}

void XmlReader::ended()
{
    --m_depth;
    if (!m_declarations.isEmpty()) {
        m_inScope -= m_declarations.last();
        m_declarations.removeLast();
    }
}

QString xmlRefusal(const QByteArray& xml)
{
    XmlReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.refusal().isEmpty())
        return reader.refusal();
    return reader.hasError() ? xmlErrorText(reader) : QString();
}

QString quoted(const QString& text)
{
    if (text.size() <= MaxQuoted)
        return text;
    // A character of two units is not cut in half.
    const int n = text.at(MaxQuoted - 1).isHighSurrogate() ? MaxQuoted - 1 : MaxQuoted;
    return text.left(n) + QChar(0x2026);
}

QString partRefusal(const QString& part, const QString& refusal)
{
    // One call of arg: a part name holding "%2" must stay as it is. A part
    // refused at a bound of the load is no malformed one.
    const bool bound = refusal == LoadBudget().overCellText() || refusal.startsWith(QStringLiteral("读取所建的内容"))
                       || refusal.startsWith(QStringLiteral("要读取的文字与标记"));
    return (bound ? QStringLiteral("文件部件 %1 不予读取：%2") : QStringLiteral("文件部件 %1 格式错误：%2"))
        .arg(quoted(part), refusal);
}

QString xmlErrorText(const XmlReader& reader)
{
    if (!reader.refusal().isEmpty())
        return reader.refusal();
    // The reader's messages are in English: each kind it gives is told in
    // Chinese, the rest as malformed XML.
    static const struct
    {
        const char* english;
        const char* chinese;
    } known[] = {
        {"Premature end of document", "文档不完整，在应有的结尾之前结束"},
        {"Opening and ending tag mismatch", "开始标记与结束标记不匹配"},
        {"Extra content at end of document", "文档的根元素之后有多余的内容"},
        {"Encountered incorrectly encoded content", "含有不符合其编码的字节"},
        {"Invalid XML character", "含有XML不允许的字符"},
        {"Invalid XML name", "含有无效的XML名称"},
        {"Invalid XML version string", "XML版本无效"},
        {"Unsupported XML version", "XML版本不受支持"},
        {"Namespace prefix", "使用了未声明的命名空间前缀"},
        {"Illegal namespace declaration", "命名空间声明无效"},
        {"Attribute redefined", "一个标记中的属性重复"},
        {"Attribute '", "一个标记中的属性重复"},
        {"Sequence ']]>' not allowed in content", "文字中不允许出现“]]>”"},
        {"Invalid entity value", "实体的值无效"},
        {"Invalid character reference", "字符引用无效"},
        {"Entity '", "使用了未声明的实体"},
        {"Reference to unparsed entity", "引用了未解析的实体"},
        {"Invalid document", "文档无效"},
        {"Start tag expected", "应为开始标记"},
        {"Expected character data", "元素中应只有文字"},
        {"XML declaration not at start of document", "XML声明不在文档开头"},
        {"Invalid processing instruction name", "处理指令的名称无效"},
        {"Length of XML attribute name exceeds", "属性名称过长"},
        {"Length of XML attribute value exceeds", "属性值过长"},
        {"Length of XML", "名称或文字过长"},
        {"Standalone accepts only yes or no", "XML声明的standalone只能是yes或no"},
        {"The standalone pseudo attribute must appear after the encoding", "XML声明中standalone应在encoding之后"},
        {"Invalid attribute in XML declaration", "XML声明中有无效的属性"},
        {"is an invalid encoding name", "编码名称无效"},
        {"Encoding ", "编码不受支持"},
        {"is an invalid processing instruction name", "处理指令的名称无效"},
        {"Self-referencing entity", "实体引用了自身"},
        {"Entity expands to more characters", "实体展开后过长"},
        {"Reference to external entity", "引用了外部实体"},
        // What the reader expected and did not find, where the XML is not
        // as XML is written (a misspelt declaration, a tag cut short).
        {"Expected ", "有不合XML写法的内容"},
        {"Unexpected ", "有不合XML写法的内容"},
    };
    const QString english = reader.errorString();
    for (const auto& k : known)
        if (english.startsWith(QLatin1String(k.english)) || english.contains(QLatin1String(k.english)))
            return QString::fromUtf8(k.chinese);
    // Messages of this library's own are Chinese already.
    return !english.isEmpty() && english.at(0).unicode() >= 0x80 ? english : QStringLiteral("XML格式错误");
}

QString partXmlError(const QString& part, const XmlReader& reader)
{
    if (!reader.refusal().isEmpty())
        return partRefusal(part, reader.refusal());
    // One call of arg: a part name holding "%2" must stay as it is.
    return QStringLiteral("文件部件 %1 格式错误（第%2行）：%3")
        .arg(quoted(part), QString::number(reader.lineNumber()), xmlErrorText(reader));
}

} // namespace QXlsx
