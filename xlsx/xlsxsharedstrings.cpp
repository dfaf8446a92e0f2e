#include "xlsxworkbook.h"

#include "xlsxbytescanner.h"
#include "xlsxpartlayout.h"
#include "xlsxpartwindows.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

#include <QHash>

#include <cstring>

// Loading the shared-string part: the strings of common parts straight from
// the bytes, after the XML reader has checked all around them; any other
// form through the XML reader alone.

namespace QXlsx {

namespace {

using Attributes = QVarLengthArray<ByteScanner::Attribute, 8>;

// The properties of runs by their bytes: a table's runs use a few kinds of
// properties many times over, each read once and shared.
struct RunProperties
{
    QString xml;
    Format format;
};
using RunPropertiesCache = QHash<QByteArray, RunProperties>; // the bytes as they stand in the part
// Longer properties are read each time, and kinds past the first few
// thousand too (a table made to hold ever new properties gains nothing).
constexpr qint64 MaxCachedProperties = 4096;
constexpr int MaxCachedKinds = 4096;

// The first "</rPr>" from begin before end; null when there is none.
const char* endOfProperties(const char* begin, const char* end)
{
    for (const char* p = begin; p < end;) {
        p = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 6)
            return nullptr;
        if (memcmp(p, "</rPr>", 6) == 0)
            return p;
        ++p;
    }
    return nullptr;
}

// The text of a <t> element at the scanner; a null text when it is empty, as
// the XML reader gives it.
bool scanText(ByteScanner& scan, Attributes& attrs, QString& text, qint64 mostCharacters, bool& tooLong)
{
    bool closed = false;
    if (!scan.startTag("t", attrs, closed))
        return false;
    text = QString();
    if (closed)
        return true;
    if (scan.textCharacters() > mostCharacters) {
        tooLong = true;
        return false;
    }
    if (!scan.text(text) || !scan.endTag("t"))
        return false;
    if (text.isEmpty())
        text = QString();
    return true;
}

// The properties of a run, <rPr> with empty elements in it, as the XML
// reader's run keeps them: the elements written out again, and the font.
bool scanRunProperties(ByteScanner& scan, Attributes& attrs, const QVector<QColor>& theme, Format& format,
                       QString& props)
{
    bool closed = false;
    if (!scan.startTag("rPr", attrs, closed))
        return false;
    QByteArray raw("<rPr>");
    XmlWriter w(raw);
    QByteArray name;
    QString value;
    while (!closed && !scan.peekEnd("rPr")) {
        bool empty = false;
        if (!scan.startAnyTag(name, attrs, empty) || !empty)
            return false;
        raw.append('<').append(name);
        QXmlStreamAttributes attributes;
        for (const ByteScanner::Attribute& a : attrs) {
            // Namespaces and prefixes are the XML reader's to resolve.
            const QByteArray attributeName(a.name, a.nameLength);
            if (attributeName.startsWith("xmlns") || attributeName.contains(':'))
                return false;
            ByteScanner::value(a, value);
            w.attr(attributeName.constData(), value);
            attributes.append(QString::fromUtf8(attributeName), value);
        }
        raw.append("/>");
        RichString::applyRunProperty(format, QLatin1String(name), attributes, theme);
    }
    if (!closed && !scan.endTag("rPr"))
        return false;
    raw.append("</rPr>");
    props = QString::fromUtf8(raw);
    return true;
}

// One <si>: texts and runs of a text and its properties, nothing else.
bool scanString(ByteScanner& scan, const char* end, Attributes& attrs, const QVector<QColor>& theme,
                RunPropertiesCache& known, RichString& rich, qint64 mostCharacters, bool& tooLong)
{
    bool closed = false;
    if (!scan.startTag("si", attrs, closed))
        return false;
    QString text;
    // Every piece of the string counts toward its bound as it is read.
    qint64 characters = 0;
    while (!closed && !scan.peekEnd("si")) {
        if (scan.peekStart("t")) {
            if (!scanText(scan, attrs, text, mostCharacters - characters, tooLong))
                return false;
            characters += text.size();
            rich.addLoadedFragment(XmlWriter::unescaped(text), Format(), QString(), false);
            continue;
        }
        bool runClosed = false;
        if (!scan.startTag("r", attrs, runClosed))
            return false;
        QString runText;
        QString props;
        Format format;
        while (!runClosed && !scan.peekEnd("r")) {
            if (scan.peekStart("rPr")) {
                if (!props.isNull()) {
                    // A second <rPr> in one run adds to its font, as with the XML reader.
                    if (!scanRunProperties(scan, attrs, theme, format, props))
                        return false;
                    continue;
                }
                // Properties read before, byte for byte, give what they gave then.
                const char* begin = scan.position(); // at "<rPr"
                const char* close = endOfProperties(begin, begin + qMin<qint64>(end - begin, MaxCachedProperties));
                const QByteArray bytes = QByteArray::fromRawData(begin, close ? int(close + 6 - begin) : 0);
                const auto it = close ? known.constFind(bytes) : known.constEnd();
                if (it != known.constEnd()) {
                    scan.skipTo(close + 6);
                    format = it->format;
                    props = it->xml;
                    continue;
                }
                if (!scanRunProperties(scan, attrs, theme, format, props))
                    return false;
                if (close && scan.position() == close + 6 && known.size() < MaxCachedKinds)
                    known.insert(QByteArray(bytes.constData(), bytes.size()), RunProperties{props, format});
            } else if (scanText(scan, attrs, text, mostCharacters - characters, tooLong)) {
                characters += text.size();
                runText += XmlWriter::unescaped(text);
            } else {
                return false;
            }
        }
        if (!runClosed && !scan.endTag("r"))
            return false;
        rich.addLoadedFragment(runText, format, props, true);
    }
    return closed || scan.endTag("si");
}

// Where the table's start tag begins when nothing but a byte order mark, an
// XML declaration and white space comes before it; -1 otherwise. Only then is
// the table's start tag the document element's for certain: before it there
// is no comment, processing instruction or document type in which "<sst"
// could stand, nor one that the bytes after it could close.
int plainTableStart(const QByteArray& xml)
{
    const auto startsAt = [&xml](int at, const char* bytes) {
        const int n = int(qstrlen(bytes));
        return xml.size() - at >= n && memcmp(xml.constData() + at, bytes, size_t(n)) == 0;
    };
    int at = startsAt(0, "\xEF\xBB\xBF") ? 3 : 0;
    if (startsAt(at, "<?xml ")) {
        const int end = xml.indexOf("?>", at);
        if (end < 0)
            return -1;
        at = end + 2;
    }
    while (at < xml.size() && (xml.at(at) == ' ' || xml.at(at) == '\n' || xml.at(at) == '\r' || xml.at(at) == '\t'))
        ++at;
    return startsAt(at, "<sst") ? at : -1;
}

// Takes what the string costs from budget before it joins the table; false
// with why once it passes the bound of a text or of the budget.
bool addString(Workbook& book, const RichString& rich, LoadBudget& budget, QString* why)
{
    const QString text = rich.toPlainText();
    if (text.size() > budget.maxCellText) {
        *why = budget.overCellText();
        return false;
    }
    qint64 cost = LoadBudget::StringCost + 2 * qint64(text.size());
    if (rich.isRichString())
        cost += 8 * (rich.fragmentCount() + 1);
    if (!budget.take(cost)) {
        *why = budget.overMemory();
        return false;
    }
    book.addSharedString(rich);
    return true;
}

// False when the part is not of the form read here, or, with *why saying
// why, when its strings are refused whichever reader reads them.
bool scanStrings(const char* begin, const char* end, Workbook& book, LoadBudget& budget, RunPropertiesCache& known,
                 QString* why)
{
    ByteScanner scan(begin, end);
    Attributes attrs;
    // A text past the bound of a cell's text is refused before it is copied.
    const qint64 mostCharacters = budget.maxCellText;
    while (!scan.atEnd()) {
        RichString rich;
        bool tooLong = false;
        if (!scanString(scan, end, attrs, book.themeColors, known, rich, mostCharacters, tooLong)) {
            if (tooLong)
                *why = budget.overCellText();
            return false;
        }
        if (!addString(book, rich, budget, why))
            return false;
    }
    return true;
}

// Whether the part with its strings (from openEnd up to close) cut out is a UTF-8 document whose
// document element is an <sst> that holds nothing, checked by the XML reader.
bool emptyTable(const QByteArray& xml, int openEnd, int close, const QString& part, QString* error)
{
    XmlReader reader(xml, XmlPartDevice::Range{openEnd, close});
    bool utf8 = true;
    bool empty = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            utf8 = ByteScanner::readsEncoding(reader.documentEncoding());
            break;
        case QXmlStreamReader::StartElement:
            empty = reader.depth() == 1 && reader.name() == QLatin1String("sst");
            if (!empty)
                return false;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (reader.depth() > 0)
                return false;
            break;
        default:
            break;
        }
    }
    if (!reader.refusal().isEmpty()) {
        *error = partRefusal(part, reader.refusal());
        return false;
    }
    return !reader.hasError() && utf8 && empty;
}

} // namespace

struct Workbook::StringsLoader::Private
{
    Private(Workbook& b, const QString& p, LoadBudget& bu)
        : book(b)
        , part(p)
        , budget(bu)
        , before(bu)
        , windows("<sst", "</sst>", "</si>", bu)
    { }

    Workbook& book;
    const QString part;
    LoadBudget& budget;
    const LoadBudget before;
    PartWindows windows;
    RunPropertiesCache known;
    QString why;
    bool headChecked = false;
};

Workbook::StringsLoader::StringsLoader(Workbook& book, const QString& part, LoadBudget& budget)
    : d(new Private(book, part, budget))
{
    book.clearSharedStrings();
}

Workbook::StringsLoader::~StringsLoader() = default;

bool Workbook::StringsLoader::feed(const char* data, qint64 size)
{
    const LoadBudget::Scope measured(&d->budget);
    return d->windows.feed(data, size, [this](const char* begin, const char* end) {
        // The strings are read straight from the bytes only in UTF-8, and
        // only when nothing but a declaration comes before the table.
        if (!d->headChecked) {
            d->headChecked = true;
            if (!isUtf8Part(d->windows.head) || plainTableStart(d->windows.head) != d->windows.openAt)
                return false;
        }
        return scanStrings(begin, end, d->book, d->budget, d->known, &d->why);
    });
}

bool Workbook::StringsLoader::finish(QString* error)
{
    const LoadBudget::Scope measured(&d->budget);
    error->clear();
    const auto refuse = [&](const QString& why) {
        d->book.clearSharedStrings();
        *error = QStringLiteral("文件部件 %1 不予读取：%2").arg(d->part, why);
        return false;
    };
    if (!d->why.isEmpty())
        return refuse(d->why);
    if (!d->budget.within())
        return refuse(d->budget.overMemory());
    const QByteArray around = d->windows.head + d->windows.tail;
    const int openEnd = d->windows.head.size();
    if (d->windows.complete() && d->headChecked && emptyTable(around, openEnd, openEnd, d->part, error))
        return true;
    // Refused for what lies around the strings, or of a form read only whole.
    d->book.clearSharedStrings();
    if (error->isEmpty())
        d->budget = d->before;
    return false;
}

void Workbook::addSharedString(const RichString& rich)
{
    const QString text = rich.toPlainText();
    if (rich.isRichString()) {
        if (m_hasRuns.size() <= sharedStrings.size())
            m_hasRuns.resize(qMax(sharedStrings.size() + 1, m_hasRuns.size() * 2));
        m_hasRuns.setBit(sharedStrings.size());
        ++m_richCount;
    }
    m_runsKept = keepRuns;
    if (keepRuns && rich.isRichString()) {
        // The first string with runs: those before it have none.
        if (m_richAt.isEmpty())
            m_richAt.fill(-1, sharedStrings.size());
        m_richAt.append(m_runs.size());
        m_runs.append(rich.fragmentCount());
        for (int i = 0; i < rich.fragmentCount(); ++i) {
            const QString xml = rich.fragmentPropertiesXml(i);
            const bool isRun = rich.fragmentIsRun(i);
            // One kind of each properties, however many runs have them.
            const QString key = (isRun ? QLatin1Char('r') : QLatin1Char('t')) + xml;
            auto kind = m_kindOf.constFind(key);
            if (kind == m_kindOf.constEnd()) {
                kind = m_kindOf.insert(key, m_kinds.size());
                m_kinds.append(RunKind{xml, rich.fragmentFormat(i), isRun});
            }
            m_runs.append(rich.fragmentText(i).size());
            m_runs.append(kind.value());
        }
    } else if (keepRuns && !m_richAt.isEmpty()) {
        m_richAt.append(-1);
    }
    sharedStrings.append(text);
}

void Workbook::readRunsAgain() const
{
    if (m_runsKept)
        return;
    auto* self = const_cast<Workbook*>(this);
    self->m_runsKept = true;
    Workbook again;
    again.themeColors = themeColors;
    if (!readRuns || !readRuns(again) || again.sharedStrings.size() != sharedStrings.size())
        return;
    self->m_richAt = std::move(again.m_richAt);
    self->m_runs = std::move(again.m_runs);
    self->m_kinds = std::move(again.m_kinds);
    self->m_kindOf = std::move(again.m_kindOf);
}

RichString Workbook::richSharedString(int index) const
{
    const QString text = sharedStrings.value(index);
    if (!hasRichSharedString(index))
        return RichString(text);
    readRunsAgain();
    if (index >= m_richAt.size() || m_richAt.at(index) < 0)
        return RichString(text);
    RichString rich;
    int at = m_richAt.at(index);
    const int count = m_runs.at(at++);
    int start = 0;
    for (int i = 0; i < count; ++i, at += 2) {
        const RunKind& kind = m_kinds.at(m_runs.at(at + 1));
        rich.addLoadedFragment(text.mid(start, m_runs.at(at)), kind.format, kind.xml, kind.isRun);
        start += m_runs.at(at);
    }
    return rich;
}

void Workbook::clearSharedStrings()
{
    sharedStrings.clear();
    m_richAt.clear();
    m_runs.clear();
    m_kinds.clear();
    m_kindOf.clear();
    m_hasRuns.clear();
    m_richCount = 0;
    m_runsKept = true;
}

bool Workbook::loadSharedStrings(const QByteArray& xml, const QString& part, QString* error, PartReader reader,
                                 LoadBudget* budget)
{
    clearSharedStrings();
    error->clear();
    LoadBudget own;
    if (!budget)
        budget = &own;
    const LoadBudget::Scope measured(budget);
    // What a reading handed over to the other reader took is not spent.
    const LoadBudget before = *budget;
    const auto refuse = [&](const QString& why) {
        clearSharedStrings();
        *error = QStringLiteral("文件部件 %1 不予读取：%2").arg(part, why);
        return false;
    };
    if (reader != PartReader::XmlReader) {
        const int open = plainTableStart(xml);
        const int openEnd = open < 0 ? -1 : xml.indexOf('>', open) + 1;
        const int close = xml.lastIndexOf("</sst>");
        if (openEnd > 0 && (xml.at(open + 4) == '>' || xml.at(open + 4) == ' ') && xml.at(openEnd - 2) != '/'
            && close >= openEnd) {
            QString why;
            RunPropertiesCache known;
            if (emptyTable(xml, openEnd, close, part, error)
                && scanStrings(xml.constData() + openEnd, xml.constData() + close, *this, *budget, known, &why))
                return true;
            if (!error->isEmpty())
                return false; // refused for what lies around the strings: so is the whole part
            if (!why.isEmpty())
                return refuse(why);
            clearSharedStrings();
            *budget = before;
        }
        if (reader == PartReader::ByteScanner) {
            *error = QStringLiteral("共享字符串不是字节读取所处理的常见形式");
            return false;
        }
    }
    XmlReader xmlReader(xml);
    while (!xmlReader.atEnd()) {
        xmlReader.readNext();
        if (xmlReader.isStartElement() && xmlReader.name() == QLatin1String("si")) {
            bool tooLong = false;
            const RichString rich = RichString::fromXml(xmlReader, themeColors, budget->maxCellText, &tooLong);
            if (tooLong)
                return refuse(budget->overCellText());
            QString why;
            if (!xmlReader.hasError() && !addString(*this, rich, *budget, &why))
                return refuse(why);
        }
    }
    if (xmlReader.hasError()) {
        *error = partXmlError(part, xmlReader);
        return false;
    }
    return true;
}

} // namespace QXlsx
