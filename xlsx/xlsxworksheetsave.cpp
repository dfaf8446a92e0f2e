/*
 * Writes a worksheet part, either by splicing freshly generated elements into the loaded part's
 * text or by building a whole new part. The byte-array save returns the loaded bytes untouched
 * when nothing changed; otherwise it collects the pieces that the streaming save hands to a sink.
 * The streaming save picks which element names to regenerate and sorts them into the schema order
 * of elementOrder. It then walks the loaded layout and writes each generated element just before
 * the first kept element that is ordered after it. generate dispatches on the element name, and
 * writeSheetData streams rows and cells, flushing through the sink as the buffer grows.
 */
#include "xlsxworksheet.h"

#include "xlsxcellformula.h"
#include "xlsxpartlayout.h"
#include "xlsxparttext.h"
#include "xlsxrichstring.h"
#include "xlsxworkbook.h"
#include "xlsxxmlwriter.h"

#include <QColor>
#include <QStringList>

#include <algorithm>
#include <limits>

// Saving a sheet part: the loaded part with only the edited elements written
// anew, or a whole new part.

namespace QXlsx {

namespace {

// Order of the top-level elements of a worksheet part.
const char* const elementOrder[] = {"sheetPr",
                                    "dimension",
                                    "sheetViews",
                                    "sheetFormatPr",
                                    "cols",
                                    "sheetData",
                                    "sheetCalcPr",
                                    "sheetProtection",
                                    "protectedRanges",
                                    "scenarios",
                                    "autoFilter",
                                    "sortState",
                                    "dataConsolidate",
                                    "customSheetViews",
                                    "mergeCells",
                                    "phoneticPr",
                                    "conditionalFormatting",
                                    "dataValidations",
                                    "hyperlinks",
                                    "printOptions",
                                    "pageMargins",
                                    "pageSetup",
                                    "headerFooter",
                                    "rowBreaks",
                                    "colBreaks",
                                    "customProperties",
                                    "cellWatches",
                                    "ignoredErrors",
                                    "smartTags",
                                    "drawing",
                                    "legacyDrawing",
                                    "legacyDrawingHF",
                                    "drawingHF",
                                    "picture",
                                    "oleObjects",
                                    "controls",
                                    "webPublishItems",
                                    "tableParts",
                                    "extLst"};

// Linear search of elementOrder; gives -1 for any name not listed, the empty string included.
int orderOf(const QString& name)
{
    for (int i = 0; i < int(sizeof(elementOrder) / sizeof(elementOrder[0])); ++i)
        if (name == QLatin1String(elementOrder[i]))
            return i;
    return -1;
}

// Bijective base-26 letters, found last letter first and then written in reverse: column 28 gives
// (27 % 26) = 'B', then column 1 gives 'A', so "AB".
void appendColumnName(QByteArray& out, int column)
{
    char buffer[4];
    int n = 0;
    while (column > 0) {
        buffer[n++] = char('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out.append(buffer[--n]);
}

} // namespace

void Worksheet::writeSheetData(QByteArray& out, const QByteArray& p, const Sink& flush) const
{
    // Rows are flushed once the buffer passes 4 MiB; the reservation guesses 64 bytes per cell of
    // each row, capped just above that size, e.g. 1000 rows of 10 columns reserve 640000 bytes.
    constexpr int FlushSize = 1 << 22;
    out.reserve(out.size()
                + int(qMin<qint64>(qint64(m_rows.size()) * 64 * qMax(1, m_maxColumn), FlushSize + (1 << 20))));
    XmlWriter w(out);
    w.raw("<").raw(p).raw("sheetData>");
    QByteArray rowText;
    for (const auto& entry : m_rows) {
        const int row = entry.first;
        const RowInfo& info = entry.second;
        // A row with no cells is still written, as an empty element, when it carries any of these
        // attributes.
        const bool hasAttributes
            = info.height >= 0 || info.hidden || info.style > 0 || info.outlineLevel > 0 || info.collapsed;
        if (info.cells.empty() && !hasAttributes)
            continue;
        // The row number text is built once and reused in every cell reference of the row.
        rowText = QByteArray::number(row);
        w.raw("<").raw(p).raw("row r=\"").raw(rowText).raw("\"");
        if (info.height >= 0)
            w.attrNumber("ht", info.height).raw(" customHeight=\"1\"");
        if (info.hidden)
            w.raw(" hidden=\"1\"");
        if (info.style > 0)
            w.attr("s", info.style).raw(" customFormat=\"1\"");
        if (info.outlineLevel > 0)
            w.attr("outlineLevel", info.outlineLevel);
        if (info.collapsed)
            w.raw(" collapsed=\"1\"");
        if (info.cells.empty()) {
            w.raw("/>");
            continue;
        }
        w.raw(">");
        for (const Slot& slot : info.cells) {
            // cellOf gives a Cell by value for the slot, and the rest of the loop reads that copy.
            const Cell cellCopy = cellOf(row, slot);
            const Cell* cell = &cellCopy;
            out.append('<').append(p).append("c r=\"");
            appendColumnName(out, slot.column);
            // The reference is the column letters followed by the row number, e.g. column 28 of
            // row 5 gives "AB5".
            out.append(rowText).append('"');
            if (cell->styleNumber() > 0)
                w.attr("s", cell->styleNumber());
            const QVariant value = cell->value();
            const Cell::CellType type = cell->cellType();
            const bool isText = type == Cell::SharedStringType || type == Cell::InlineStringType;
            // A formula cell gets t only from its cached value's type; shared and inline text
            // results are both written as "str", since a formula's result is never a shared or
            // inline string.
            if (cell->hasFormula()) {
                const CellFormula f = cell->formula();
                const bool textResult = type == Cell::StringType || isText;
                if (textResult)
                    w.raw(" t=\"str\"");
                else if (type == Cell::BooleanType)
                    w.raw(" t=\"b\"");
                else if (type == Cell::ErrorType)
                    w.raw(" t=\"e\"");
                else if (type == Cell::DateType)
                    w.raw(" t=\"d\"");
                w.raw("><").raw(p).raw("f");
                // Only an array formula with a valid range gets t and ref; every other formula is
                // written as an f element holding only its text.
                if (f.formulaType() == CellFormula::ArrayType && f.reference().isValid())
                    w.raw(" t=\"array\"").attr("ref", f.reference().toString());
                w.raw(">").text(f.formulaText()).raw("</").raw(p).raw("f>");
                // The cached result is written only when there is one: booleans as 1 or 0, dates
                // as unescaped text, strings and errors escaped, anything else as a number.
                if (value.isValid() && !value.isNull()) {
                    w.raw("<").raw(p).raw("v>");
                    if (type == Cell::BooleanType)
                        w.raw(value.toBool() ? "1" : "0");
                    else if (type == Cell::DateType)
                        w.plainText(value.toString());
                    else if (textResult || type == Cell::ErrorType)
                        w.text(value.toString());
                    else
                        w.number(value.toDouble());
                    w.raw("</").raw(p).raw("v>");
                }
                w.raw("</").raw(p).raw("c>");
                continue;
            }
            // A cell with neither formula nor value is written empty, which keeps its style and
            // its place.
            if (!value.isValid() || value.isNull()) {
                w.raw("/>");
                continue;
            }
            switch (type) {
            case Cell::BooleanType:
                w.raw(" t=\"b\"><").raw(p).raw("v>").raw(value.toBool() ? "1" : "0").raw("</").raw(p).raw("v>");
                break;
            case Cell::ErrorType:
                w.raw(" t=\"e\"><").raw(p).raw("v>").text(value.toString()).raw("</").raw(p).raw("v>");
                break;
            case Cell::DateType:
                // A date as the ISO text it was read as: a date for every reader of the format,
                // which reads no string escape in it.
                w.raw(" t=\"d\"><").raw(p).raw("v>").plainText(value.toString()).raw("</").raw(p).raw("v>");
                break;
            case Cell::SharedStringType:
            case Cell::InlineStringType:
            case Cell::StringType:
            case Cell::CustomType: {
                const QString text = value.toString();
                const int si = cell->sharedStringIndex();
                // The shared string index is reused only while the workbook's entry at si still
                // equals the cell's text, so an edited cell is never written with a stale index;
                // otherwise the text goes inline.
                if (si >= 0 && m_book && m_book->sharedStringIs(si, text)) {
                    w.raw(" t=\"s\"><").raw(p).raw("v>").integer(si).raw("</").raw(p).raw("v>");
                    break;
                }
                w.raw(" t=\"inlineStr\"><").raw(p).raw("is>");
                const RichString rich = cell->isRichString() ? cell->richString() : RichString();
                if (rich.isRichString()) {
                    for (int i = 0; i < rich.fragmentCount(); ++i) {
                        w.raw("<").raw(p).raw("r>");
                        // Run properties kept from loading are reused with the prefix put in; only
                        // runs without them get rPr built from the Format's bold, italic, size,
                        // colour and font name.
                        if (!rich.fragmentPropertiesXml(i).isEmpty()) {
                            w.raw(XmlWriter::withPrefix(rich.fragmentPropertiesXml(i).toUtf8(), p));
                        } else if (rich.fragmentFormat(i).isValid()) {
                            const Format f = rich.fragmentFormat(i);
                            QByteArray props;
                            XmlWriter pw(props);
                            pw.raw("<rPr>");
                            if (f.fontBold())
                                pw.raw("<b/>");
                            if (f.fontItalic())
                                pw.raw("<i/>");
                            if (f.fontSize() > 0)
                                pw.raw("<sz").attrNumber("val", f.fontSize()).raw("/>");
                            // HexArgb names look like "#ffff0000"; dropping the "#" and
                            // upper-casing gives rgb="FFFF0000".
                            if (f.fontColor().isValid())
                                pw.raw("<color rgb=\"")
                                    .raw(f.fontColor().name(QColor::HexArgb).mid(1).toUpper().toLatin1())
                                    .raw("\"/>");
                            if (!f.fontName().isEmpty())
                                pw.raw("<rFont").attr("val", f.fontName()).raw("/>");
                            pw.raw("</rPr>");
                            w.raw(XmlWriter::withPrefix(props, p));
                        }
                        w.raw("<")
                            .raw(p)
                            .raw("t xml:space=\"preserve\">")
                            .text(rich.fragmentText(i))
                            .raw("</")
                            .raw(p)
                            .raw("t></")
                            .raw(p)
                            .raw("r>");
                    }
                } else {
                    w.raw("<").raw(p).raw("t");
                    // xml:space="preserve" is added only when the text starts or ends with white
                    // space, the case where readers would otherwise trim it.
                    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
                        w.raw(" xml:space=\"preserve\"");
                    w.raw(">").text(text).raw("</").raw(p).raw("t>");
                }
                w.raw("</").raw(p).raw("is>");
                break;
            }
            // NumberType and any type not listed above are written as a number with no t
            // attribute.
            case Cell::NumberType:
            default:
                w.raw("><").raw(p).raw("v>").number(value.toDouble()).raw("</").raw(p).raw("v>");
                break;
            }
            w.raw("</").raw(p).raw("c>");
        }
        w.raw("</").raw(p).raw("row>");
        // Checked only between rows, so a row is never split across two flushes.
        if (out.size() > FlushSize)
            flush(out);
    }
    w.raw("</").raw(p).raw("sheetData>");
}

// Writes the one element named; unknown names write nothing, and cols, mergeCells, pageMargins and
// pageSetup are left out entirely when they hold nothing.
void Worksheet::generate(QByteArray& out, const QString& name, const QByteArray& p, const Sink& flush) const
{
    XmlWriter w(out);
    if (name == QLatin1String("dimension")) {
        const CellRange dim = dimension();
        // A sheet with no valid dimension is given "A1".
        w.raw("<").raw(p).raw("dimension").attr("ref", dim.isValid() ? dim.toString() : QStringLiteral("A1")).raw("/>");
    } else if (name == QLatin1String("sheetViews")) {
        // Only a new part regenerates sheetViews, so it gets a single view of the first workbook
        // view.
        w.raw("<")
            .raw(p)
            .raw("sheetViews><")
            .raw(p)
            .raw("sheetView workbookViewId=\"0\"/></")
            .raw(p)
            .raw("sheetViews>");
    } else if (name == QLatin1String("sheetFormatPr")) {
        w.raw("<").raw(p).raw("sheetFormatPr");
        if (m_hasDefaultColumnWidth)
            w.attrNumber("defaultColWidth", m_defaultColumnWidth);
        // defaultRowHeight is always written; defaultColWidth only when one was set.
        w.attrNumber("defaultRowHeight", m_defaultRowHeight).raw("/>");
    } else if (name == QLatin1String("cols")) {
        if (m_columns.isEmpty())
            return;
        w.raw("<").raw(p).raw("cols>");
        for (const ColumnInfo& c : m_columns) {
            w.raw("<")
                .raw(p)
                .raw("col")
                .attr("min", c.first)
                .attr("max", c.last)
                .attrNumber("width", c.width >= 0 ? c.width : m_defaultColumnWidth);
            if (c.style >= 0)
                w.attr("style", c.style);
            if (c.hidden)
                w.raw(" hidden=\"1\"");
            if (c.bestFit)
                w.raw(" bestFit=\"1\"");
            if (c.width >= 0)
                w.raw(" customWidth=\"1\"");
            if (c.outlineLevel > 0)
                w.attr("outlineLevel", c.outlineLevel);
            if (c.collapsed)
                w.raw(" collapsed=\"1\"");
            w.raw("/>");
        }
        w.raw("</").raw(p).raw("cols>");
    } else if (name == QLatin1String("sheetData")) {
        writeSheetData(out, p, flush);
    } else if (name == QLatin1String("mergeCells")) {
        if (m_merges.isEmpty())
            return;
        w.raw("<").raw(p).raw("mergeCells").attr("count", m_merges.size()).raw(">");
        for (const CellRange& range : m_merges) {
            w.raw("<").raw(p).raw("mergeCell").attr("ref", range.toString()).raw("/>");
            // Large merge lists are flushed at the same 4 MiB size as the rows.
            if (out.size() >= (1 << 22))
                flush(out);
        }
        w.raw("</").raw(p).raw("mergeCells>");
    } else if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
        const Attributes& attrs = name == QLatin1String("pageMargins") ? m_pageMargins : m_pageSetup;
        if (attrs.isEmpty())
            return;
        // The stored attributes are written in their stored order under the element's own name.
        w.raw("<").raw(p).raw(name.toLatin1());
        for (const auto& a : attrs)
            w.attr(a.first.toUtf8().constData(), a.second);
        w.raw("/>");
    }
}

QByteArray Worksheet::save(const QByteArray& original) const
{
    // An unmodified loaded part is returned byte for byte; an empty original means a new part is
    // built.
    if (!original.isEmpty() && !m_modified)
        return original;
    QByteArray whole;
    const auto sink = [&whole](QByteArray& piece) {
        whole.append(piece);
        piece.clear();
    };
    if (original.isEmpty()) {
        save(nullptr, sink);
        return whole;
    }
    PartText text(original);
    // Pieces may already have been appended before a failure, so the whole result is dropped and
    // the caller gets an empty array.
    if (!save(&text, sink))
        whole.clear();
    return whole;
}

bool Worksheet::save(PartText* original, const Sink& sink, QString* error) const
{
    // The loaded part's elements are kept as they stand, found in its text
    // as it streams by (in UTF-8, which the elements written here are in too).
    const bool keepLayout = original != nullptr;
    // These four are always rebuilt; page and format elements are rebuilt only for a new part or
    // after they were changed, and sheetViews only for a new part.
    QStringList generated = {QStringLiteral("dimension"), QStringLiteral("cols"), QStringLiteral("sheetData"),
                             QStringLiteral("mergeCells")};
    if (!keepLayout || m_pageModified)
        generated << QStringLiteral("pageMargins") << QStringLiteral("pageSetup");
    if (!keepLayout || m_formatModified)
        generated << QStringLiteral("sheetFormatPr");
    if (!keepLayout)
        generated << QStringLiteral("sheetViews");
    // The loaded part's prefix, e.g. "x", becomes "x:" before every element name written; a new
    // part uses none.
    const QByteArray p = keepLayout && !m_prefix.isEmpty() ? m_prefix.toUtf8() + ":" : QByteArray();
    // The elements written here in their order; each goes before the first
    // kept element that comes after it.
    std::stable_sort(generated.begin(), generated.end(),
                     [](const QString& a, const QString& b) { return orderOf(a) < orderOf(b); });
    QByteArray out;
    int next = 0;
    // Writes each pending generated element whose order is below order; next only moves forward,
    // so each is written once. With dimension(1), cols(4), sheetData(5) and mergeCells(14)
    // pending, a kept sheetViews(2) first writes dimension.
    const auto writeUpTo = [&](double order) {
        while (next < generated.size() && orderOf(generated.at(next)) < order)
            generate(out, generated.at(next++), p, sink);
    };
    // Kept text is forwarded to the sink once the buffer reaches 1 MiB.
    const auto append = [&](const char* data, qint64 size) {
        out.append(data, int(size));
        if (out.size() >= (1 << 20))
            sink(out);
    };
    if (keepLayout) {
        // An element of a name no order is known of stays after the one before it.
        double previous = -1;
        bool tail = false;
        PartLayoutWalk walk;
        walk.head = append;
        // Returns false for an element being regenerated, so its old text is dropped, and true for
        // one that is kept, after writing the generated elements ordered before it.
        walk.child = [&](QLatin1String name, bool own) {
            // An element of another namespace was read by no reader: it is
            // kept as it stands, whatever its name.
            const QString element = own ? QString(name) : QString();
            const int order = orderOf(element);
            if (generated.contains(element)) {
                // Written anew where its order puts it: what follows it
                // in the part stays after it.
                previous = order;
                return false;
            }
            // An unknown element gets a key just after the last known one: after cols (4) it gets
            // 4.5, so sheetData (5) still follows it, and previous stays 4.
            const double key = order >= 0 ? order : previous + 0.5;
            previous = order >= 0 ? order : previous;
            writeUpTo(key);
            return true;
        };
        walk.kept = append;
        walk.tail = [&](const char* data, qint64 size) {
            // The first tail chunk, the document's closing text, is preceded by every generated
            // element not yet written, and only once.
            if (!tail) {
                tail = true;
                writeUpTo(std::numeric_limits<double>::infinity());
            }
            append(data, size);
        };
        QString why;
        if (!walkPartLayout(*original, walk, &why)) {
            if (error)
                *error = why;
            return false;
        }
    } else {
        // A new part declares the main and relationships namespaces and gets every generated
        // element in order.
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
        writeUpTo(std::numeric_limits<double>::infinity());
        out.append("</worksheet>");
    }
    // Hands over whatever is left; the byte-array save's sink appends it and empties the buffer.
    sink(out);
    return true;
}

} // namespace QXlsx
