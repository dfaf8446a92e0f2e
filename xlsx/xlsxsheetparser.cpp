#include "xlsxsheetparser.h"

#include "xlsxbytescanner.h"
#include "xlsxformat.h"
#include "xlsxparttext.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

#include <QHash>

#include <charconv>
#include <cstring>

// The two readers of the bulk parts. The byte scanner reads the common forms
// unit by unit (a row, a string, an element beside the sheet data) from a
// window of the part's text that grows when a unit does not end in it; at the
// first form it does not read, the part is read again from its start by the
// XML reader, which reads every form. Neither holds the part whole.

namespace QXlsx {

SheetEvents::~SheetEvents() = default;

const QVector<QColor>& SheetEvents::themeColors() const
{
    static const QVector<QColor> none;
    return none;
}

StringEvents::~StringEvents() = default;

const QVector<QColor>& StringEvents::themeColors() const
{
    static const QVector<QColor> none;
    return none;
}

QString sheetError(const QString& what, int row, int column)
{
    const QString place = column > 0 ? QStringLiteral("（第%1行第%2列）").arg(row).arg(column)
                          : row > 0  ? QStringLiteral("（第%1行）").arg(row)
                                     : QString();
    // A sheet refused at a bound of the load is too large, not wrong.
    const LoadBudget* budget = LoadBudget::Scope::current();
    const QString heading = budget && budget->passed() ? QStringLiteral("工作表过大") : QStringLiteral("工作表数据错误");
    return heading + place + QStringLiteral("：") + what;
}

namespace {

// A cell without a position takes the column after the last: one past the
// sheet's last column (XFD) is refused as the same cell written there is.
QString pastLastColumn(int row)
{
    return QStringLiteral("单元格位置无效：%1")
        .arg(CellReference::columnName(MaxColumnCount + 1) + QString::number(row));
}

using Attributes = ByteScanner::Attributes;

// A unit longer than this (a row, a string, an element) is left to the XML
// reader, which reads it as it streams by: no honest unit comes near it.
constexpr qint64 MaxUnit = 64 * 1024 * 1024;
// The window the byte scanner reads in, unless a unit needs more.
qint64 window()
{
    return PartText::piece() < PartText::Piece ? PartText::piece() : 1024 * 1024;
}

// How reading one unit ended.
enum class Unit {
    Read,    // read; the next one follows
    Short,   // the window ended first: read it again in a longer one (nothing of it was told)
    Other,   // a form the byte scanner does not read
    Refused, // refused for what it holds, whichever reader reads it
    Stopped, // the reader of the events has all it wants
    Done,    // the part has ended
    Bound    // the load passed its bound, wherever (in a run of blanks, a tag's attributes)
};

// Reads the units of a part from text, window by window, with next(scan,
// last) reading one unit at the scanner's position (last: no byte follows
// the window). Short units are read again in a longer window, up to MaxUnit.
Unit drive(PartText& text, const ByteScanner::Namespaces& around, const std::function<Unit(ByteScanner&, bool)>& next)
{
    const qint64 Window = window();
    qint64 want = Window;
    for (;;) {
        text.want(want);
        if (!text.error().isEmpty())
            return text.budget() && !text.budget()->within() ? Unit::Bound : Unit::Other;
        const char* begin = text.data();
        ByteScanner scan(begin, begin + text.size());
        scan.setNamespaces(&around);
        for (;;) {
            const char* start = scan.position();
            const Unit unit = next(scan, text.ended());
            if ((unit == Unit::Short || unit == Unit::Other) && !scan.countWork())
                return Unit::Bound;
            if (unit == Unit::Read) {
                // A window read through is taken, whatever it held.
                if (scan.position() - begin >= Window / 2) {
                    text.take(scan.position() - begin);
                    want = Window;
                    break;
                }
                continue;
            }
            if (unit == Unit::Short && !text.ended()) {
                // What was read of the unit is read again in a longer
                // window: a unit of many megabytes is read a few times over.
                LoadBudget* budget = LoadBudget::Scope::current();
                if (budget && !budget->read((begin + text.size() - start) * LoadBudget::ByteWork))
                    return Unit::Bound;
                const bool nothingRead = start == begin;
                text.take(start - begin);
                want = nothingRead ? text.size() * 2 : Window;
                if (want > MaxUnit)
                    return Unit::Other;
                break;
            }
            if (unit == Unit::Done)
                text.take(text.size());
            return unit == Unit::Short ? Unit::Other : unit;
        }
    }
}

ElementAttributes toAttributes(const Attributes& attributes)
{
    ElementAttributes out;
    out.reserve(attributes.size());
    for (const ByteScanner::Attribute& a : attributes)
        out.append(qMakePair(QString::fromUtf8(a.name, a.nameLength), QString::fromUtf8(a.value, a.valueLength)));
    return out;
}

ElementAttributes toAttributes(const QXmlStreamAttributes& attributes)
{
    ElementAttributes out;
    out.reserve(attributes.size());
    for (const QXmlStreamAttribute& a : attributes)
        out.append(qMakePair(a.qualifiedName().toString(), a.value().toString()));
    return out;
}

// The namespaces whose elements a sheet or shared-string part is made of:
// SpreadsheetML's main namespace, transitional or strict, as the document
// element names it (or none, as parts written by hand declare none). Both
// readers take only the elements of the document element's namespace: an
// element of another is another vocabulary's, passed over with its content.
const char* const SheetNamespaces[]
    = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"};

template <typename Text>
bool isSheetNamespace(const Text& uri)
{
    if (uri.isEmpty())
        return true;
    for (const char* known : SheetNamespaces)
        if (uri == QLatin1String(known))
            return true;
    return false;
}

// The declaration and the document element's start tag, named root: Read,
// with *closed telling whether it was empty, or why not. A document element
// of another namespace is the XML reader's to refuse.
Unit prolog(ByteScanner& scan, ByteScanner::Name root, ByteScanner::Namespaces& ns, bool* closed)
{
    if (!scan.declaration() || !scan.rootStartTag(root, ns, *closed))
        return scan.isShort() ? Unit::Short : Unit::Other;
    return isSheetNamespace(QLatin1String(ns.uri)) ? Unit::Read : Unit::Other;
}

// Past the white space and comments before a unit: true when a unit
// follows in the window; else *unit is Read when some were passed (they are
// done with, however long a run of them), Short when none were.
bool beforeUnit(ByteScanner& scan, Unit* unit)
{
    const char* before = scan.position();
    if (!scan.atEnd() && !scan.isShort())
        return true;
    *unit = scan.position() > before ? Unit::Read : Unit::Short;
    return false;
}

// After the document element: white space and comments to the part's end
// (last: no byte follows the window).
Unit epilog(ByteScanner& scan, bool last)
{
    Unit unit = Unit::Short;
    if (beforeUnit(scan, &unit))
        return Unit::Other;
    return unit == Unit::Short && last ? Unit::Done : unit;
}

// The attributes of the row's start tag as the reader of either kind gives them.
template <typename Value>
void setRowAttribute(RowAttributes& ra, QString& r, const QString& name, const Value& value)
{
    QString* target = name == QLatin1String("r")              ? &r
                      : name == QLatin1String("ht")           ? &ra.ht
                      : name == QLatin1String("hidden")       ? &ra.hidden
                      : name == QLatin1String("customFormat") ? &ra.customFormat
                      : name == QLatin1String("s")            ? &ra.s
                      : name == QLatin1String("outlineLevel") ? &ra.outlineLevel
                      : name == QLatin1String("collapsed")    ? &ra.collapsed
                                                              : nullptr;
    if (target)
        *target = value;
}

// The number of the row with r as its attribute, after lastRow; false with
// *what when it is no row number.
bool rowNumber(const QString& r, int& lastRow, int& row, QString* what)
{
    row = lastRow + 1;
    if (!r.isEmpty()) {
        bool ok = false;
        const qint64 n = r.toLongLong(&ok);
        if (!ok || n < 1 || n > MaxRowCount) {
            *what = QStringLiteral("行号超出范围");
            return false;
        }
        row = int(n);
    }
    if (row > MaxRowCount) {
        *what = QStringLiteral("行号超出范围");
        return false;
    }
    lastRow = row;
    return true;
}

// ---------------------------------------------------------------------------
// Texts and runs by the byte scanner.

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

// Reads the texts and runs of a shared or inline string by the byte scanner.
class RunScan
{
public:
    RunScan(const QVector<QColor>& theme, qint64 maxCellText)
        : m_theme(theme)
        , m_most(maxCellText)
    { }

    // A <t> element: its text, unescaped; a null text when it is empty, as
    // the XML reader gives it. Past most characters, tooLong.
    bool text(ByteScanner& scan, QString& out, qint64 most, bool& tooLong);
    // A <t> element's text appended to bytes in UTF-8 (the string's
    // characters so far counted in characters).
    bool piece(ByteScanner& scan, qint64& characters, bool& escapes, bool& tooLong);
    // An <r> run: its text, and with keep, its font and properties as the
    // XML reader's run keeps them.
    bool run(ByteScanner& scan, bool keep, qint64 most, QString& text, Format& format, QString& props,
             bool& tooLong);
    // An <rPr> read over, its properties checked.
    bool skipProperties(ByteScanner& scan);
    // An <rPr> read as properties() reads it, nothing built: whether it is
    // of the form that reads.
    bool checkProperties(ByteScanner& scan);

    QByteArray bytes;

private:
    bool properties(ByteScanner& scan, Format& format, QString& props);

    const QVector<QColor>& m_theme;
    const qint64 m_most;
    Attributes m_attrs;
    RunPropertiesCache m_known;
    // The properties met last, byte for byte: most runs have those of the
    // run before the one before.
    QByteArray m_recent[2];
    int m_nextRecent = 0;
    QByteArray m_name;
};

bool RunScan::text(ByteScanner& scan, QString& out, qint64 most, bool& tooLong)
{
    bool closed = false;
    if (!scan.startTag("t", m_attrs, closed))
        return false;
    out = QString();
    if (closed)
        return true;
    if (scan.textCharacters(most) > most) {
        tooLong = true;
        return false;
    }
    if (!scan.text(out) || !scan.endTag("t"))
        return false;
    out = out.isEmpty() ? QString() : XmlWriter::unescaped(out);
    return true;
}

bool RunScan::piece(ByteScanner& scan, qint64& characters, bool& escapes, bool& tooLong)
{
    bool closed = false;
    if (!scan.startTag("t", m_attrs, closed))
        return false;
    if (closed)
        return true;
    const qint64 left = m_most - characters;
    const qint64 n = scan.textCharacters(left);
    if (n > left) {
        tooLong = true;
        return false;
    }
    characters += n;
    return scan.appendText(bytes, escapes) && scan.endTag("t");
}

// The properties of a run, <rPr> with empty elements in it, as the XML
// reader's run keeps them: the elements written out again, and the font.
bool RunScan::properties(ByteScanner& scan, Format& format, QString& props)
{
    bool closed = false;
    if (!scan.startTag("rPr", m_attrs, closed))
        return false;
    QByteArray raw("<rPr>");
    XmlWriter w(raw);
    QByteArray name;
    QString value;
    while (!closed && !scan.peekEnd("rPr")) {
        bool empty = false;
        if (!scan.startAnyTag(name, m_attrs, empty) || !empty)
            return false;
        raw.append('<').append(name);
        QXmlStreamAttributes attributes;
        for (const ByteScanner::Attribute& a : m_attrs) {
            const QByteArray attributeName(a.name, a.nameLength);
            if (attributeName.startsWith("xmlns") || attributeName.contains(':'))
                return false;
            ByteScanner::value(a, value);
            w.attr(attributeName.constData(), value);
            attributes.append(QString::fromUtf8(attributeName), value);
        }
        raw.append("/>");
        RichString::applyRunProperty(format, QLatin1String(name), attributes, m_theme);
    }
    if (!closed && !scan.endTag("rPr"))
        return false;
    raw.append("</rPr>");
    props = QString::fromUtf8(raw);
    return true;
}

bool RunScan::skipProperties(ByteScanner& scan)
{
    // Properties read before, byte for byte, need no reading again: those
    // of the runs just before first, which end with their end tag.
    const char* begin = scan.position(); // at "<rPr"
    for (const QByteArray& recent : m_recent) {
        if (!recent.isEmpty() && scan.end() - begin >= recent.size()
            && memcmp(recent.constData(), begin, size_t(recent.size())) == 0) {
            scan.skipTo(begin + recent.size());
            return true;
        }
    }
    // Else checked, nothing of them built: a text's runs are not kept, and
    // properties of a run each of their own cost no more than their bytes.
    const char* close = scan.pastEndTag(begin, begin + qMin<qint64>(scan.end() - begin, MaxCachedProperties), "rPr");
    if (!checkProperties(scan))
        return false;
    if (close && scan.position() == close) {
        QByteArray& recent = m_recent[m_nextRecent++ % 2];
        recent.resize(int(close - begin));
        memcpy(recent.data(), begin, size_t(recent.size()));
    }
    return true;
}

bool RunScan::checkProperties(ByteScanner& scan)
{
    bool closed = false;
    if (!scan.startTag("rPr", m_attrs, closed))
        return false;
    while (!closed && !scan.peekEnd("rPr")) {
        bool empty = false;
        if (!scan.startAnyTag(m_name, m_attrs, empty) || !empty)
            return false;
        for (const ByteScanner::Attribute& a : m_attrs) {
            if ((a.nameLength >= 5 && memcmp(a.name, "xmlns", 5) == 0) || memchr(a.name, ':', size_t(a.nameLength)))
                return false;
        }
    }
    return closed || scan.endTag("rPr");
}

bool RunScan::run(ByteScanner& scan, bool keep, qint64 most, QString& text, Format& format, QString& props,
                  bool& tooLong)
{
    bool runClosed = false;
    if (!scan.startTag("r", m_attrs, runClosed))
        return false;
    text.clear();
    while (!runClosed && !scan.peekEnd("r")) {
        if (scan.peekStart("rPr")) {
            if (!keep) {
                if (!skipProperties(scan))
                    return false;
                continue;
            }
            if (!props.isNull()) {
                // A second <rPr> in one run adds to its font, as with the XML reader.
                if (!properties(scan, format, props))
                    return false;
                continue;
            }
            // Properties read before, byte for byte, give what they gave then.
            const char* begin = scan.position(); // at "<rPr"
            const char* close
                = scan.pastEndTag(begin, begin + qMin<qint64>(scan.end() - begin, MaxCachedProperties), "rPr");
            const QByteArray bytes = QByteArray::fromRawData(begin, close ? int(close - begin) : 0);
            const auto it = close ? m_known.constFind(bytes) : m_known.constEnd();
            if (it != m_known.constEnd()) {
                scan.skipTo(close);
                format = it->format;
                props = it->xml;
                continue;
            }
            if (!properties(scan, format, props))
                return false;
            if (close && scan.position() == close && m_known.size() < MaxCachedKinds)
                m_known.insert(QByteArray(bytes.constData(), bytes.size()), RunProperties{props, format});
            continue;
        }
        QString piece;
        if (!this->text(scan, piece, most - text.size(), tooLong))
            return false;
        text += piece;
    }
    return runClosed || scan.endTag("r");
}

// ---------------------------------------------------------------------------
// Sheets by the byte scanner.

class SheetScan
{
public:
    SheetScan(SheetEvents& events, LoadBudget& budget)
        : m_events(events)
        , m_budget(budget)
        , m_run(events.themeColors(), budget.maxCellText)
    { }

    Unit next(ByteScanner& scan, bool last);
    const ByteScanner::Namespaces& namespaces() const { return m_ns; }
    QString refused;

private:
    enum Context { Prolog, Children, Cols, Rows, Merges, Container, Epilog };
    Unit shortOr(const ByteScanner& scan, Unit otherwise = Unit::Other) const
    {
        return scan.isShort() ? Unit::Short : otherwise;
    }
    Unit refuse(const QString& why, int row, int column = 0)
    {
        refused = sheetError(why, row, column >= 1 && column <= MaxColumnCount ? column : 0);
        return Unit::Refused;
    }
    Unit told(bool ok, const QString& what, int row, int column = 0)
    {
        if (ok)
            return Unit::Read;
        return what.isEmpty() ? Unit::Stopped : refuse(what, row, column);
    }
    Unit children(ByteScanner& scan);
    // Whether the <col> entry just read would not be kept: its first column
    // (min, in plain digits) not past the columns kept, or its last before it.
    bool columnDropped() const
    {
        int first = -1;
        int last = -1;
        for (const ByteScanner::Attribute& a : m_attrs) {
            if (a.nameLength != 3)
                continue;
            if (first < 0 && memcmp(a.name, "min", 3) == 0)
                first = plainNumber(a);
            else if (last < 0 && memcmp(a.name, "max", 3) == 0)
                last = plainNumber(a);
        }
        if (first < 0)
            return false;
        first = qMax(1, first);
        return first <= m_events.columnsKept() || (last >= 0 && qMin(last, MaxColumnCount) < first);
    }
    // An attribute's value of one to nine decimal digits, else -1.
    static int plainNumber(const ByteScanner::Attribute& a)
    {
        if (a.valueLength < 1 || a.valueLength > 9)
            return -1;
        int n = 0;
        for (int i = 0; i < a.valueLength; ++i) {
            if (a.value[i] < '0' || a.value[i] > '9')
                return -1;
            n = n * 10 + (a.value[i] - '0');
        }
        return n;
    }
    // The end tag of the element whose content was read: back among the
    // document element's children.
    Unit leave(ByteScanner& scan, ByteScanner::Name name)
    {
        if (!scan.endTag(name))
            return shortOr(scan);
        m_context = Children;
        return Unit::Read;
    }
    Unit row(ByteScanner& scan);
    Unit value(ByteScanner& scan, CellData& d, int row);
    // An element with only attributes: "<name .../>" or "<name ...></name>".
    bool emptyElement(ByteScanner& scan, ByteScanner::Name name, bool& found);

    SheetEvents& m_events;
    LoadBudget& m_budget;
    RunScan m_run;
    Context m_context = Prolog;
    ByteScanner::Namespaces m_ns;
    QByteArray m_container;
    Attributes m_attrs;
    CellData m_cell;
    int m_lastRow = 0;
    QString m_what;
};

bool SheetScan::emptyElement(ByteScanner& scan, ByteScanner::Name name, bool& found)
{
    bool closed = false;
    found = false;
    if (!scan.startTag(name, m_attrs, closed))
        return false;
    if (!closed) {
        // Its end tag may come only after all its attributes were taken.
        const Attributes kept = m_attrs;
        if (!scan.endTag(name))
            return false;
        m_attrs = kept;
    }
    found = true;
    return true;
}

Unit SheetScan::next(ByteScanner& scan, bool last)
{
    switch (m_context) {
    case Prolog: {
        bool closed = false;
        const Unit unit = prolog(scan, "worksheet", m_ns, &closed);
        if (unit != Unit::Read)
            return unit;
        m_events.root(QString::fromLatin1(m_ns.element));
        m_context = closed ? Epilog : Children;
        return Unit::Read;
    }
    case Children:
        return children(scan);
    case Cols: {
        if (scan.peekEnd("cols"))
            return leave(scan, "cols");
        bool found = false;
        if (!emptyElement(scan, "col", found))
            return shortOr(scan);
        // An entry that cannot be kept (one for each column, in order) is
        // passed over as it is read: millions of them cost what reading
        // their elements and attributes costs.
        if (!columnDropped())
            m_events.column(toAttributes(m_attrs));
        return m_budget.read(LoadBudget::SkipWork * (1 + m_attrs.size())) ? Unit::Read
                                                                           : refuse(m_budget.overMemory(), 0);
    }
    case Rows: {
        Unit between = Unit::Short;
        if (!beforeUnit(scan, &between))
            return between;
        if (scan.peekEnd("sheetData"))
            return leave(scan, "sheetData");
        if (scan.isShort())
            return Unit::Short;
        return row(scan);
    }
    case Merges: {
        if (scan.peekEnd("mergeCells"))
            return leave(scan, "mergeCells");
        bool found = false;
        if (!emptyElement(scan, "mergeCell", found))
            return shortOr(scan);
        QString ref;
        for (const auto& a : m_attrs)
            if (ByteScanner::is(a, "ref"))
                ByteScanner::value(a, ref);
        const CellRange range(ref);
        if (!range.isValid())
            return refuse(QStringLiteral("合并区域无效：%1").arg(quoted(ref)), 0);
        if (!m_budget.read(LoadBudget::SkipWork * (1 + m_attrs.size())))
            return refuse(m_budget.overMemory(), 0);
        return told(m_events.merge(range, &m_what), m_what, 0);
    }
    case Container: {
        // Text, comments and whole elements, up to the container's end tag.
        Unit between = Unit::Short;
        if (!beforeUnit(scan, &between))
            return between;
        if (scan.position()[0] != '<') {
            if (!scan.passText())
                return shortOr(scan);
            return Unit::Read;
        }
        if (scan.position() + 1 < scan.end() && scan.position()[1] == '/') {
            if (!scan.anyEndTag(m_container))
                return shortOr(scan);
            m_ns.leave(2);
            m_context = Children;
            return Unit::Read;
        }
        qint64 passed = 0;
        if (!scan.skipElement(m_ns, 3, &passed))
            return shortOr(scan);
        return m_budget.read(LoadBudget::SkipWork * passed) ? Unit::Read : refuse(m_budget.overMemory(), 0);
    }
    case Epilog:
        return epilog(scan, last);
    }
    return Unit::Other;
}

Unit SheetScan::children(ByteScanner& scan)
{
    Unit between = Unit::Short;
    if (!beforeUnit(scan, &between))
        return between;
    if (scan.peekEnd("worksheet")) {
        if (!scan.endTag("worksheet"))
            return shortOr(scan);
        m_context = Epilog;
        return Unit::Read;
    }
    const QLatin1String name = scan.peekName();
    if (scan.isShort())
        return Unit::Short;
    bool found = false;
    if (name == QLatin1String("sheetData") || name == QLatin1String("cols") || name == QLatin1String("mergeCells")) {
        bool closed = false;
        const QByteArray element(name.data(), name.size());
        if (!scan.startTag(element, m_attrs, closed))
            return shortOr(scan);
        if (!closed)
            m_context = element == "sheetData" ? Rows : element == "cols" ? Cols : Merges;
        return Unit::Read;
    }
    if (name == QLatin1String("sheetFormatPr")) {
        if (!emptyElement(scan, "sheetFormatPr", found))
            return shortOr(scan);
        m_events.sheetFormat(toAttributes(m_attrs));
        return Unit::Read;
    }
    if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
        const bool margins = name == QLatin1String("pageMargins");
        if (!(margins ? emptyElement(scan, "pageMargins", found) : emptyElement(scan, "pageSetup", found)))
            return shortOr(scan);
        m_events.pageAttributes(margins, toAttributes(m_attrs));
        return Unit::Read;
    }
    // Any other element, of any name: its start tag, then its content
    // element by element (a list of millions is no one unit).
    bool closed = false;
    if (!scan.anyStartTag(m_ns, 2, m_container, closed))
        return shortOr(scan);
    if (closed)
        m_ns.leave(2);
    else
        m_context = Container;
    return m_budget.read(LoadBudget::SkipWork) ? Unit::Read : refuse(m_budget.overMemory(), 0);
}

Unit SheetScan::value(ByteScanner& scan, CellData& d, int row)
{
    // <v>: a number or an index straight from its bytes, any other text as text.
    bool closed = false;
    if (!scan.startTag("v", m_attrs, closed))
        return Unit::Other;
    d.hasV = true;
    if (closed)
        return Unit::Read;
    if (d.type == CellData::Number || d.type == CellData::Shared) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (scan.plainText(begin, end)) {
            int index = 0;
            if (parsePlainIndex(begin, int(end - begin), index)) {
                d.number = index;
                d.hasNumber = true;
            } else if (d.type == CellData::Number && end - begin <= 64) {
                double number = 0;
                const auto result = std::from_chars(begin, end, number);
                if (result.ec == std::errc() && result.ptr == end && *begin != '+') {
                    d.number = number;
                    d.hasNumber = true;
                }
            }
            if (!d.hasNumber)
                d.v = QString::fromUtf8(begin, int(end - begin));
            return scan.endTag("v") ? Unit::Read : Unit::Other;
        }
    }
    if (scan.textCharacters(m_budget.maxCellText) > m_budget.maxCellText)
        return refuse(m_budget.overCellText(), row, d.column);
    if (!scan.text(d.v) || !scan.endTag("v"))
        return Unit::Other;
    return Unit::Read;
}

Unit SheetScan::row(ByteScanner& scan)
{
    // The row is read only once its end is in the window: nothing of a row
    // is told before all of it can be read.
    const char* end = scan.elementEnd("row");
    if (!end)
        return scan.peekStart("row") || scan.isShort() ? Unit::Short : Unit::Other;
    bool selfClosing = false;
    if (!scan.startTag("row", m_attrs, selfClosing))
        return Unit::Other;
    RowAttributes ra;
    QString r;
    for (const auto& a : m_attrs)
        setRowAttribute(ra, r, QString::fromLatin1(a.name, a.nameLength), QString::fromUtf8(a.value, a.valueLength));
    int row = 0;
    if (!rowNumber(r, m_lastRow, row, &m_what))
        return refuse(m_what, row);
    if (!m_budget.read(LoadBudget::ElementWork))
        return refuse(m_budget.overMemory(), row);
    if (!m_events.rowStart(row, ra, &m_what))
        return told(false, m_what, row);
    // Once the row was told, nothing of it may be read again: what does
    // not read here is read by the XML reader.
    const auto other = [&scan](Unit unit) { return unit == Unit::Short || scan.isShort() ? Unit::Other : unit; };
    if (!selfClosing) {
        int lastColumn = 0;
        const bool formulas = m_events.wantsFormulas();
        while (!scan.peekEnd("row")) {
            bool cellClosed = false;
            if (!scan.startTag("c", m_attrs, cellClosed))
                return Unit::Other;
            CellData& d = m_cell;
            d.reset(lastColumn + 1);
            for (const auto& a : m_attrs) {
                if (ByteScanner::is(a, "r")) {
                    int refRow = 0;
                    if (!parseCellPosition(a.value, a.valueLength, refRow, d.column) || refRow != row)
                        return Unit::Other;
                } else if (ByteScanner::is(a, "s")) {
                    if (!parsePlainIndex(a.value, a.valueLength, d.style))
                        d.style = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                } else if (ByteScanner::is(a, "t")) {
                    d.type = CellData::typeOf(QLatin1String(a.value, a.valueLength));
                }
            }
            if (d.column > MaxColumnCount)
                return refuse(pastLastColumn(row), row);
            lastColumn = d.column;
            while (!cellClosed && !scan.peekEnd("c")) {
                bool closed = false;
                if (scan.peekStart("v")) {
                    const Unit read = value(scan, d, row);
                    if (read != Unit::Read)
                        return other(read);
                } else if (scan.peekStart("f")) {
                    if (!scan.startTag("f", m_attrs, closed))
                        return Unit::Other;
                    // Read at what reading it costs, whether it is kept or
                    // not; whoever builds it counts the building. Without
                    // formulas, nothing of it is built.
                    if (!m_budget.read(LoadBudget::FormulaReadWork))
                        return refuse(m_budget.overMemory(), row, d.column);
                    if (formulas) {
                        d.hasText = true;
                        for (const auto& a : m_attrs) {
                            if (ByteScanner::is(a, "t"))
                                ByteScanner::value(a, d.fType);
                            else if (ByteScanner::is(a, "ref"))
                                ByteScanner::value(a, d.fRef);
                            else if (ByteScanner::is(a, "si"))
                                d.si = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                        }
                        d.hasF = true;
                    }
                    if (!closed && scan.textCharacters(m_budget.maxCellText) > m_budget.maxCellText)
                        return refuse(m_budget.overCellText(), row, d.column);
                    if (!closed) {
                        d.hasText = true;
                        if (!scan.text(d.fText) || !scan.endTag("f"))
                            return Unit::Other;
                    }
                    if (!formulas)
                        d.fText.clear();
                } else if (scan.peekStart("is")) {
                    d.hasText = true;
                    if (!scan.startTag("is", m_attrs, closed))
                        return Unit::Other;
                    while (!closed && !scan.peekEnd("is")) {
                        // Plain texts, and runs, whose fonts are kept when formulas are.
                        bool tooLong = false;
                        QString runText;
                        Format format;
                        QString props;
                        const qint64 left = m_budget.maxCellText - d.inlineText.size();
                        const bool isRun = !scan.peekStart("t");
                        const bool read = isRun ? m_run.run(scan, formulas, left, runText, format, props, tooLong)
                                                : m_run.text(scan, runText, left, tooLong);
                        if (tooLong)
                            return refuse(m_budget.overCellText(), row, d.column);
                        if (!read)
                            return Unit::Other;
                        d.inlineText += runText;
                        if (isRun && formulas) {
                            d.hasRuns = true;
                            d.rich.addLoadedFragment(runText, format, props, true);
                        }
                        if (d.inlineText.size() > m_budget.maxCellText)
                            return refuse(m_budget.overCellText(), row, d.column);
                    }
                    if (!closed && !scan.endTag("is"))
                        return Unit::Other;
                } else {
                    return Unit::Other;
                }
            }
            if (!cellClosed && !scan.endTag("c"))
                return Unit::Other;
            if (!m_budget.read(LoadBudget::ElementWork))
                return refuse(m_budget.overMemory(), row, d.column);
            if (!m_events.cell(row, d, &m_what))
                return told(false, m_what, row, d.column);
        }
        if (!scan.endTag("row"))
            return Unit::Other;
    }
    if (scan.position() != end)
        return Unit::Other;
    return told(m_events.rowEnd(row, &m_what), m_what, row);
}

// ---------------------------------------------------------------------------
// Sheets by the XML reader.

class SheetXml
{
public:
    SheetXml(XmlReader& reader, SheetEvents& events, LoadBudget& budget)
        : m_reader(reader)
        , m_events(events)
        , m_budget(budget)
    { }
    // False with *error when refused, with it empty when stopped.
    bool read(QString* error);

private:
    bool sheetData(QString* error);
    bool partError(QString* error)
    {
        *error = QStringLiteral("工作表部件格式错误（第%1行）：%2")
                     .arg(QString::number(m_reader.lineNumber()), xmlErrorText(m_reader));
        return false;
    }

    XmlReader& m_reader;
    SheetEvents& m_events;
    LoadBudget& m_budget;
};

bool SheetXml::read(QString* error)
{
    XmlReader& reader = m_reader;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // Elements of other names or namespaces, however many, are passed
        // over as they come.
        const QStringRef name = reader.name();
        if (!rootSeen) {
            rootSeen = true;
            if (name != QLatin1String("worksheet") || !isSheetNamespace(reader.namespaceUri())) {
                *error = QStringLiteral("工作表部件的根元素不是 worksheet");
                return false;
            }
            reader.keepNamespace();
            m_events.root(reader.prefix().toString());
            continue;
        }
        if (reader.depth() != 2 || !reader.inKeptNamespace()) {
            reader.skipCurrentElement();
        } else if (name == QLatin1String("sheetFormatPr")) {
            m_events.sheetFormat(toAttributes(reader.attributes()));
            reader.skipCurrentElement();
        } else if (name == QLatin1String("sheetData")) {
            if (!sheetData(error))
                return false;
        } else if (name == QLatin1String("cols")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("col") && reader.inKeptNamespace())
                    m_events.column(toAttributes(reader.attributes()));
                reader.skipCurrentElement();
            }
        } else if (name == QLatin1String("mergeCells")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("mergeCell") && reader.inKeptNamespace()) {
                    const QString ref = reader.attributes().value(QLatin1String("ref")).toString();
                    const CellRange range(ref);
                    if (!range.isValid()) {
                        *error = sheetError(QStringLiteral("合并区域无效：%1").arg(quoted(ref)), 0);
                        return false;
                    }
                    if (!m_events.merge(range, error)) {
                        if (!error->isEmpty())
                            *error = sheetError(*error, 0);
                        return false;
                    }
                }
                reader.skipCurrentElement();
            }
        } else if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
            m_events.pageAttributes(name == QLatin1String("pageMargins"), toAttributes(reader.attributes()));
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (reader.hasError())
        return reader.refusal().isEmpty() ? partError(error) : (*error = reader.refusal(), false);
    if (!rootSeen) {
        *error = QStringLiteral("工作表部件为空");
        return false;
    }
    return true;
}

bool SheetXml::sheetData(QString* error)
{
    XmlReader& reader = m_reader;
    const QVector<QColor>& theme = m_events.themeColors();
    const bool formulas = m_events.wantsFormulas();
    int lastRow = 0;
    QString what;
    const auto told = [&](int row, int column) {
        if (!what.isEmpty())
            *error = sheetError(what, row, column);
        else
            error->clear();
        return false;
    };
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("row") || !reader.inKeptNamespace()) {
            reader.skipCurrentElement();
            continue;
        }
        RowAttributes ra;
        QString r;
        for (const QXmlStreamAttribute& a : reader.attributes())
            setRowAttribute(ra, r, a.qualifiedName().toString(), a.value().toString());
        int row = 0;
        if (!rowNumber(r, lastRow, row, &what))
            return told(row, 0);
        if (!m_events.rowStart(row, ra, &what))
            return told(row, 0);
        int lastColumn = 0;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("c") || !reader.inKeptNamespace()) {
                reader.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes ca = reader.attributes();
            CellData d;
            d.column = lastColumn + 1;
            const QStringRef cellRef = ca.value(QLatin1String("r"));
            if (cellRef.isEmpty() && d.column > MaxColumnCount) {
                *error = sheetError(pastLastColumn(row), row, 0);
                return false;
            }
            if (!cellRef.isEmpty()) {
                int refRow = 0;
                if (!parseCellPosition(cellRef, refRow, d.column) || refRow != row) {
                    *error = sheetError(QStringLiteral("单元格位置无效：%1").arg(quoted(cellRef.toString())), row);
                    return false;
                }
            }
            lastColumn = d.column;
            d.style = ca.value(QLatin1String("s")).toInt();
            d.type = CellData::typeOf(ca.value(QLatin1String("t")));
            while (reader.readNextStartElement()) {
                const QStringRef name = reader.name();
                if (!reader.inKeptNamespace()) {
                    reader.skipCurrentElement();
                } else if (name == QLatin1String("v")) {
                    d.v = reader.readElementText();
                    d.hasV = true;
                } else if (name == QLatin1String("f")) {
                    const QXmlStreamAttributes fa = reader.attributes();
                    d.fType = fa.value(QLatin1String("t")).toString();
                    d.fRef = fa.value(QLatin1String("ref")).toString();
                    if (fa.hasAttribute(QLatin1String("si")))
                        d.si = fa.value(QLatin1String("si")).toInt();
                    d.fText = reader.readElementText();
                    d.hasF = formulas;
                    if (!formulas)
                        d.fText.clear();
                } else if (name == QLatin1String("is")) {
                    // Plain texts are read directly; runs only when there are any.
                    while (reader.readNextStartElement()) {
                        bool tooLong = false;
                        if (!reader.inKeptNamespace()) {
                            reader.skipCurrentElement();
                        } else if (reader.name() == QLatin1String("t")) {
                            d.inlineText += XmlWriter::unescaped(reader.readElementText());
                        } else if (reader.name() == QLatin1String("r")) {
                            d.hasRuns = true;
                            const RichString run = RichString::readRun(
                                reader, theme, m_budget.maxCellText - d.inlineText.size(), &tooLong);
                            d.inlineText += run.toPlainText();
                            if (formulas)
                                d.rich.append(run);
                        } else {
                            reader.skipCurrentElement();
                        }
                        // Its pieces count toward the bound of a cell's text as they are read.
                        if (tooLong || d.inlineText.size() > m_budget.maxCellText) {
                            *error = sheetError(m_budget.overCellText(), row, d.column);
                            return false;
                        }
                    }
                    if (!formulas)
                        d.hasRuns = false;
                } else {
                    reader.skipCurrentElement();
                }
                if (d.v.size() > m_budget.maxCellText || d.fText.size() > m_budget.maxCellText) {
                    *error = sheetError(m_budget.overCellText(), row, d.column);
                    return false;
                }
            }
            if (reader.hasError())
                break;
            if (!m_events.cell(row, d, &what))
                return told(row, d.column);
        }
        if (reader.hasError())
            break;
        if (!m_events.rowEnd(row, &what))
            return told(row, 0);
    }
    if (reader.hasError()) {
        if (!reader.refusal().isEmpty()) {
            *error = reader.refusal();
            return false;
        }
        // The sheet row being read, when there is one.
        *error = lastRow > 0 ? QStringLiteral("工作表数据格式错误（第%1行）：%2")
                                   .arg(QString::number(lastRow), xmlErrorText(reader))
                             : QStringLiteral("工作表部件格式错误（第%1行）：%2")
                                   .arg(QString::number(reader.lineNumber()), xmlErrorText(reader));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Shared strings by the byte scanner.

class StringScan
{
public:
    StringScan(StringEvents& events, LoadBudget& budget)
        : m_events(events)
        , m_budget(budget)
        , m_runs(events.wantsRuns())
        , m_run(events.themeColors(), budget.maxCellText)
    { }
    Unit next(ByteScanner& scan, bool last);
    const ByteScanner::Namespaces& namespaces() const { return m_ns; }
    QString refused;

private:
    enum Context { Prolog, Strings, Epilog };
    Unit string(ByteScanner& scan);
    // The string's text alone, its pieces' bytes joined (runs not kept):
    // Unit::Short as "read it the full way" when a piece holds an escape.
    Unit plainString(ByteScanner& scan, bool& escapes);

    StringEvents& m_events;
    LoadBudget& m_budget;
    const bool m_runs;
    Context m_context = Prolog;
    ByteScanner::Namespaces m_ns;
    Attributes m_attrs;
    RunScan m_run;
    QString m_what;
};

Unit StringScan::plainString(ByteScanner& scan, bool& escapes)
{
    bool closed = false;
    if (!scan.startTag("si", m_attrs, closed))
        return Unit::Other;
    m_run.bytes.resize(0);
    qint64 characters = 0;
    bool hasRuns = false;
    bool tooLong = false;
    const auto failed = [&]() {
        if (!tooLong)
            return Unit::Other;
        refused = m_budget.overCellText();
        return Unit::Refused;
    };
    while (!closed && !scan.peekEnd("si")) {
        if (scan.peekStart("t")) {
            if (!m_run.piece(scan, characters, escapes, tooLong))
                return failed();
            continue;
        }
        bool runClosed = false;
        if (!scan.startTag("r", m_attrs, runClosed))
            return Unit::Other;
        hasRuns = true;
        while (!runClosed && !scan.peekEnd("r")) {
            if (scan.peekStart("rPr") ? !m_run.skipProperties(scan)
                                      : !m_run.piece(scan, characters, escapes, tooLong))
                return failed();
        }
        if (!runClosed && !scan.endTag("r"))
            return Unit::Other;
    }
    if (!closed && !scan.endTag("si"))
        return Unit::Other;
    if (escapes)
        return Unit::Short;
    if (!m_budget.read(LoadBudget::StringWork)) {
        refused = m_budget.overMemory();
        return Unit::Refused;
    }
    if (!m_events.string(QString::fromUtf8(m_run.bytes), nullptr, hasRuns, &m_what)) {
        refused = m_what;
        return Unit::Refused;
    }
    return Unit::Read;
}

Unit StringScan::next(ByteScanner& scan, bool last)
{
    switch (m_context) {
    case Prolog: {
        bool closed = false;
        const Unit unit = prolog(scan, "sst", m_ns, &closed);
        if (unit == Unit::Read)
            m_context = closed ? Epilog : Strings;
        return unit;
    }
    case Strings: {
        Unit between = Unit::Short;
        if (!beforeUnit(scan, &between))
            return between;
        if (scan.peekEnd("sst")) {
            if (!scan.endTag("sst"))
                return scan.isShort() ? Unit::Short : Unit::Other;
            m_context = Epilog;
            return Unit::Read;
        }
        return string(scan);
    }
    case Epilog:
        return epilog(scan, last);
    }
    return Unit::Other;
}

Unit StringScan::string(ByteScanner& scan)
{
    // Nothing of a string is told before all of it is read: one cut off
    // by the window's end is read again in a longer one.
    if (!m_runs) {
        const char* start = scan.position();
        bool escapes = false;
        const Unit unit = plainString(scan, escapes);
        if (!escapes)
            return unit == Unit::Other && scan.isShort() ? Unit::Short : unit;
        scan.skipTo(start);
    }
    const qint64 most = m_budget.maxCellText;
    QString whole;
    RichString rich;
    bool hasRuns = false;
    bool tooLong = false;
    // A string cut off by the window's end anywhere, its start tag
    // included, is short: the reader of the runs never hands a part over
    // to the XML reader for where it was cut.
    const auto failed = [&]() {
        if (!tooLong)
            return scan.isShort() ? Unit::Short : Unit::Other;
        refused = m_budget.overCellText();
        return Unit::Refused;
    };
    bool closed = false;
    if (!scan.startTag("si", m_attrs, closed))
        return failed();
    while (!closed && !scan.peekEnd("si")) {
        if (scan.peekStart("t")) {
            QString piece;
            if (!m_run.text(scan, piece, most - whole.size(), tooLong))
                return failed();
            whole += piece;
            if (m_runs)
                rich.addLoadedFragment(piece, Format(), QString(), false);
            continue;
        }
        QString runText;
        QString props;
        Format format;
        if (!m_run.run(scan, m_runs, most - whole.size(), runText, format, props, tooLong))
            return failed();
        hasRuns = true;
        whole += runText;
        if (m_runs)
            rich.addLoadedFragment(runText, format, props, true);
    }
    if (!closed && !scan.endTag("si"))
        return failed();
    if (whole.size() > most) {
        refused = m_budget.overCellText();
        return Unit::Refused;
    }
    if (!m_budget.read(LoadBudget::StringWork)) {
        refused = m_budget.overMemory();
        return Unit::Refused;
    }
    if (!m_events.string(whole, m_runs ? &rich : nullptr, hasRuns, &m_what)) {
        refused = m_what;
        return Unit::Refused;
    }
    return Unit::Read;
}

// Shared strings by the XML reader.
bool readStringsXml(XmlReader& reader, StringEvents& events, LoadBudget& budget, QString* error)
{
    const bool runs = events.wantsRuns();
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (!rootSeen) {
            rootSeen = true;
            if (reader.name() != QLatin1String("sst") || !isSheetNamespace(reader.namespaceUri())) {
                *error = QStringLiteral("共享字符串部件的根元素不是 sst");
                return false;
            }
            reader.keepNamespace();
            continue;
        }
        // A string of another namespace is none of the table's: the
        // strings after it keep their indexes.
        if (reader.depth() != 2 || reader.name() != QLatin1String("si") || !reader.inKeptNamespace()) {
            reader.skipCurrentElement();
            continue;
        }
        bool tooLong = false;
        const RichString rich = RichString::fromXml(reader, events.themeColors(), budget.maxCellText, &tooLong);
        if (tooLong) {
            *error = budget.overCellText();
            return false;
        }
        if (reader.hasError())
            break;
        if (!events.string(rich.toPlainText(), runs ? &rich : nullptr, rich.isRichString(), error))
            return false;
    }
    if (reader.hasError()) {
        *error = reader.refusal().isEmpty() ? QStringLiteral("格式错误（第%1行）：%2")
                                                  .arg(QString::number(reader.lineNumber()), xmlErrorText(reader))
                                            : reader.refusal();
        return false;
    }
    return true;
}

// Reads a part by the byte scanner (unless how says otherwise), then, at a
// form it does not read, by the XML reader from the part's start.
template <typename Scan, typename Events>
bool readPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, Events& events,
              LoadBudget& budget, PartReading how, const std::function<bool(XmlReader&, QString*)>& byXml,
              QString* error, QString* refusal)
{
    error->clear();
    if (refusal)
        refusal->clear();
    const LoadBudget::Scope counted(&budget);
    std::unique_ptr<PartText> anew;
    PartText* source = &text;
    if (how != PartReading::XmlReader) {
        Scan scan(events, budget);
        const Unit unit
            = drive(text, scan.namespaces(), [&scan](ByteScanner& s, bool last) { return scan.next(s, last); });
        switch (unit) {
        case Unit::Done:
            return true;
        case Unit::Stopped:
            return false;
        case Unit::Refused:
            *error = scan.refused;
            return false;
        case Unit::Bound:
            // Refused as the XML reader refuses it: the part is named.
            *error = budget.overMemory();
            if (refusal)
                *refusal = *error;
            return false;
        default:
            break;
        }
        if (how == PartReading::ByteScanner) {
            *error = QStringLiteral("部件不是字节读取所处理的常见形式");
            return false;
        }
        events.restart();
        anew = again();
        if (!anew) {
            *error = QStringLiteral("部件无法再次读取");
            return false;
        }
        source = anew.get();
    }
    XmlReader reader(*source);
    const bool wasBulk = budget.bulkXml;
    budget.bulkXml = true;
    const bool read = byXml(reader, error);
    budget.bulkXml = wasBulk;
    if (read)
        return true;
    if (refusal && !reader.refusal().isEmpty())
        *refusal = reader.refusal();
    return false;
}

} // namespace

bool readSheetPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, SheetEvents& events,
                   LoadBudget& budget, PartReading how, QString* error, QString* refusal)
{
    return readPart<SheetScan>(
        text, again, events, budget, how,
        [&events, &budget](XmlReader& reader, QString* error) { return SheetXml(reader, events, budget).read(error); },
        error, refusal);
}

bool readStringsPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, StringEvents& events,
                     LoadBudget& budget, PartReading how, QString* error, QString* refusal)
{
    return readPart<StringScan>(
        text, again, events, budget, how,
        [&events, &budget](XmlReader& reader, QString* error) {
            return readStringsXml(reader, events, budget, error);
        },
        error, refusal);
}

} // namespace QXlsx
