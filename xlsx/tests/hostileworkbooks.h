#ifndef HOSTILEWORKBOOKS_H
#define HOSTILEWORKBOOKS_H

// Workbooks of a few KB to about a MB that unpack to what a reader would
// build hundreds of megabytes or gigabytes from: many shared strings, style
// entries, relationships or sheet entries, long font names and format codes,
// runs each naming a font of their own, white space or empty elements after
// the sheet data (also in UTF-16), runs of white space inside or after a
// sheet or the shared strings, one long cell text or formula, one text of
// many long pieces, one tag of many attributes (also in a part of another
// declared encoding, or in UTF-16 after a processing instruction or a CDATA
// section), cells, rows or shared strings of hundreds of attributes each,
// or of long names (prefixed or not), millions of empty cells on one sheet or on eight, millions of
// data validations, conditional formats or merged ranges after the sheet
// data, shared strings of runs. Written byte by byte: a part is a deflate
// stream of pieces, each deflated once and repeated, so that a part of a
// gigabyte costs a few milliseconds to make.

#include "rawzip.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace HostileWorkbooks {

// A piece of a part and how many times it follows itself.
using Piece = QPair<QByteArray, qint64>;

// The CRC-32 of piece repeated count times, continuing crc.
inline quint32 repeatedCrc(quint32 crc, const QByteArray& piece, qint64 count)
{
    uLong unit = crc32(0, reinterpret_cast<const Bytef*>(piece.constData()), uInt(piece.size()));
    z_off_t unitLength = piece.size();
    for (qint64 n = count; n > 0; n >>= 1) {
        if (n & 1)
            crc = quint32(crc32_combine(crc, unit, unitLength));
        unit = crc32_combine(unit, unit, unitLength);
        unitLength *= 2;
    }
    return crc;
}

// The deflated blocks of pieces, without the last block that ends a stream;
// *size grows by the bytes they give, and *crc (when given) takes them in.
inline QByteArray deflatedPieces(const QList<Piece>& pieces, qint64* size, qint64* crc = nullptr)
{
    QByteArray data;
    for (const Piece& piece : pieces) {
        if (piece.second <= 0 || piece.first.isEmpty())
            continue;
        // About a MiB of the piece deflated at once, repeated as a whole.
        const qint64 unit = qBound<qint64>(1, (1 << 20) / qMax(1, piece.first.size()), piece.second);
        data += RawZip::deflated(piece.first.repeated(int(unit)), Z_FULL_FLUSH).repeated(int(piece.second / unit));
        if (piece.second % unit > 0)
            data += RawZip::deflated(piece.first.repeated(int(piece.second % unit)), Z_FULL_FLUSH);
        *size += piece.first.size() * piece.second;
        if (crc)
            *crc = repeatedCrc(quint32(qMax<qint64>(0, *crc)), piece.first, piece.second);
    }
    return data;
}

// An empty last block ends the stream.
inline const QByteArray& lastBlock()
{
    static const QByteArray block("\x03\x00", 2);
    return block;
}

// A part made of pieces, its bytes deflated block by block.
inline RawZip::Entry part(const QString& name, const QList<Piece>& pieces)
{
    RawZip::Entry entry;
    entry.name = name;
    entry.declaredSize = 0;
    entry.crc = 0;
    entry.data = deflatedPieces(pieces, &entry.declaredSize, &entry.crc) + lastBlock();
    return entry;
}

// A part of head, count pieces that may each differ (piece(i) for i from 0)
// and tail: the pieces deflated about a MiB at a time, so that a part of
// hundreds of megabytes of distinct names costs a few seconds to make.
inline RawZip::Entry numberedPart(const QString& name, const QByteArray& head, qint64 count,
                                  const std::function<QByteArray(qint64)>& piece, const QByteArray& tail)
{
    RawZip::Entry entry;
    entry.name = name;
    entry.declaredSize = 0;
    entry.crc = 0;
    entry.data = deflatedPieces({{head, 1}}, &entry.declaredSize, &entry.crc);
    QByteArray chunk;
    for (qint64 i = 0; i < count; ++i) {
        chunk += piece(i);
        if (chunk.size() >= (1 << 20) || i + 1 == count) {
            entry.data += deflatedPieces({{chunk, 1}}, &entry.declaredSize, &entry.crc);
            chunk.clear();
        }
    }
    entry.data += deflatedPieces({{tail, 1}}, &entry.declaredSize, &entry.crc) + lastBlock();
    return entry;
}

inline const QByteArray& sheetHead()
{
    static const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    return head;
}

inline const QByteArray& workbookHead()
{
    static const QByteArray head
        = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    return head;
}

inline const QByteArray& relationshipsHead()
{
    static const QByteArray head
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    return head;
}

inline const QByteArray& relationshipType()
{
    static const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return type;
}

inline const QByteArray& sharedStringsHead()
{
    static const QByteArray head = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    return head;
}

inline const QByteArray& stylesHead()
{
    static const QByteArray head = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    return head;
}

// A package of one sheet for each entry of sheetParts, sheet i naming the
// part xl/worksheets/sheet<sheetParts[i]>.xml, with the parts given; a
// shared-string part and a style part among them are named too. A workbook
// part or a relationship part of the workbook among parts stands in for the
// one made here.
inline QByteArray package(const QList<int>& sheetParts, const QList<RawZip::Entry>& parts)
{
    RawZip::Entry workbook;
    workbook.name = QStringLiteral("xl/workbook.xml");
    workbook.content = workbookHead();
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = relationshipsHead();
    const QByteArray& type = relationshipType();
    QList<int> named;
    for (int i = 0; i < sheetParts.size(); ++i) {
        const QByteArray n = QByteArray::number(sheetParts.at(i));
        workbook.content += "<sheet name=\"S" + QByteArray::number(i + 1) + "\" sheetId=\"" + QByteArray::number(i + 1)
                            + "\" r:id=\"rId" + n + "\"/>";
        if (named.contains(sheetParts.at(i)))
            continue;
        named.append(sheetParts.at(i));
        rels.content += "<Relationship Id=\"rId" + n + "\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet" + n
                        + ".xml\"/>";
    }
    workbook.content += "</sheets></workbook>";
    for (const RawZip::Entry& entry : parts) {
        if (entry.name == QLatin1String("xl/sharedStrings.xml"))
            rels.content
                += "<Relationship Id=\"rIdS\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        else if (entry.name == QLatin1String("xl/styles.xml"))
            rels.content += "<Relationship Id=\"rIdT\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>";
    }
    rels.content += "</Relationships>";
    QList<RawZip::Entry> made;
    for (const RawZip::Entry& own : {workbook, rels}) {
        bool given = false;
        for (const RawZip::Entry& entry : parts)
            given = given || entry.name == own.name;
        if (!given)
            made.append(own);
    }
    // Sizes past 4 GB in zip64 fields.
    bool large = false;
    for (const RawZip::Entry& entry : parts)
        large = large || entry.declaredSize > qint64(0xFFFFFFFFu);
    return RawZip::build(made + parts, large);
}

// A sheet part whose first row holds the text of shared string 0 in A1.
inline RawZip::Entry namingSheet(int index, const QByteArray& after = QByteArray())
{
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(index);
    sheet.content = sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>" + after
                    + "</worksheet>";
    return sheet;
}

// count shared strings of one character.
inline QByteArray sharedStrings(qint64 count)
{
    return package(
        {1}, {namingSheet(1),
              part(QStringLiteral("xl/sharedStrings.xml"),
                   {{sharedStringsHead() + "<si><t>a</t></si>", 1}, {"<si><t>a</t></si>", count - 1}, {"</sst>", 1}})});
}

// count entries in the list of the style part, all alike.
inline QByteArray styleListEntries(const QByteArray& list, const QByteArray& entry, qint64 count)
{
    return package(
        {1}, {namingSheet(1),
              part(QStringLiteral("xl/sharedStrings.xml"), {{sharedStringsHead() + "<si><t>a</t></si></sst>", 1}}),
              part(QStringLiteral("xl/styles.xml"),
                   {{stylesHead() + "<" + list + ">", 1}, {entry, count}, {"</" + list + "></styleSheet>", 1}})});
}

// count cell formats in the style part.
inline QByteArray styleEntries(qint64 count)
{
    return styleListEntries("cellXfs", "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>", count);
}

// count differential styles (the formats conditional formats give), each a
// bold red font on a pink fill, as spreadsheet programs write them.
inline QByteArray differentialStyles(qint64 count)
{
    return styleListEntries("dxfs",
                            "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill>"
                            "<bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>",
                            count);
}

// count column entries before the sheet data, all alike; A1 holds 1.
inline QByteArray columnEntries(qint64 count)
{
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{sheetHead() + "<cols>", 1},
                               {"<col min=\"1\" max=\"1\" width=\"9.5\" customWidth=\"1\"/>", count},
                               {"</cols><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                                "</worksheet>",
                                1}})});
}

// Sheet part 1, its A1 holding 1, with the pieces after its sheet data;
// written in UTF-16 (with a byte order mark) when wide.
inline RawZip::Entry oneNumberSheet(const QList<Piece>& after = QList<Piece>(), bool wide = false)
{
    QList<Piece> pieces{{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>", 1}};
    pieces += after;
    pieces.append({"</worksheet>", 1});
    if (wide) {
        for (Piece& piece : pieces) {
            QByteArray utf16;
            for (const char c : qAsConst(piece.first))
                utf16.append(c).append('\0');
            piece.first = utf16;
        }
        pieces.first().first.prepend("\xFF\xFE");
    }
    return part(QStringLiteral("xl/worksheets/sheet1.xml"), pieces);
}

// bytes of white space after the sheet data; A1 holds 1.
inline QByteArray blanksAfterSheetData(qint64 bytes)
{
    return package({1}, {oneNumberSheet({{" ", bytes}})});
}

// After the sheet data, depth elements nested, each declaring perElement
// namespace prefixes, and within them count empty elements of a prefix
// declared on the innermost (deepest: a reader that compares it with every
// declaration from the outermost on reads them all), or on the document
// element. With xmlOnly, the part begins with a processing instruction, a
// form only the XML reader reads. A1 holds 1.
inline QByteArray nestedDeclarations(int depth, int perElement, qint64 count, bool deepest, bool xmlOnly = false)
{
    QByteArray head = sheetHead();
    if (!deepest)
        head.insert(head.size() - 1, " xmlns:q=\"urn:q\"");
    if (xmlOnly)
        head.prepend("<?xml version=\"1.0\"?><?writer declarations?>");
    QByteArray open;
    for (int d = 0; d < depth; ++d) {
        open += "<a";
        for (int i = 0; i < perElement; ++i)
            open += " xmlns:p" + QByteArray::number(d) + "_" + QByteArray::number(i) + "=\"urn:p\"";
        open += d + 1 == depth && deepest ? " xmlns:q=\"urn:q\">" : ">";
    }
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{head + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>" + open, 1},
                               {"<q:b/>", count},
                               {QByteArray("</a>").repeated(depth) + "</worksheet>", 1}})});
}

// count defined names in the workbook part, each naming a cell of the sheet.
inline QByteArray definedNames(qint64 count)
{
    return package({1}, {oneNumberSheet(),
                         part(QStringLiteral("xl/workbook.xml"),
                              {{workbookHead() + "<sheet name=\"S1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                                 "<definedNames>",
                                1},
                               {"<definedName name=\"Print_Area\" localSheetId=\"0\">S1!$A$1:$B$2</definedName>", count},
                               {"</definedNames></workbook>", 1}})});
}

// rows rows of 16,384 cells each, every cell sharing the formula of A1,
// whose range is the whole sheet, each with its cached result 0.
inline QByteArray sharedFormulaRows(qint64 rows)
{
    const QByteArray cell = "<c><f t=\"shared\" si=\"0\"/><v>0</v></c>";
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" "
                                              "ref=\"A1:XFD1048576\" si=\"0\">B1+1</f><v>0</v></c>"
                                    + cell.repeated(16383) + "</row>",
                                1},
                               {"<row>" + cell.repeated(16384) + "</row>", rows - 1},
                               {"</sheetData></worksheet>", 1}})});
}

// count times piece after the sheet data (empty elements, white space),
// between open and close; A1 holds 1. In UTF-16 when wide.
inline QByteArray afterSheetData(const QByteArray& piece, qint64 count, bool wide = false,
                                 const QByteArray& open = QByteArray(), const QByteArray& close = QByteArray())
{
    return package({1}, {oneNumberSheet({{open, 1}, {piece, count}, {close, 1}}, wide)});
}

// A1 holds the text "ab" with count empty comments between its two
// characters: its inline string, or shared string 0; with a processing
// instruction before the sheet data (or the strings), in a form only the
// XML reader reads.
inline QByteArray commentsInText(qint64 count, bool shared, bool xmlReaderOnly)
{
    const QByteArray instruction = xmlReaderOnly ? "<?note?>" : "";
    if (shared)
        return package(
            {1},
            {namingSheet(1),
             part(QStringLiteral("xl/sharedStrings.xml"),
                  {{sharedStringsHead() + instruction + "<si><t>a", 1}, {"<!---->", count}, {"b</t></si></sst>", 1}})});
    return package(
        {1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                   {{sheetHead() + instruction + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a", 1},
                    {"<!---->", count},
                    {"b</t></is></c></row></sheetData></worksheet>", 1}})});
}

// A1 holds one inline string of characters "x".
inline QByteArray longInlineCell(qint64 characters)
{
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", 1},
                               {"x", characters},
                               {"</t></is></c></row></sheetData></worksheet>", 1}})});
}

// A1 holds one plain formula (not shared) of about characters: "A2+A2+...".
inline QByteArray longFormula(qint64 characters)
{
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><f>A2", 1},
                               {"+A2", characters / 3},
                               {"</f><v>0</v></c></row></sheetData></worksheet>", 1}})});
}

// A sheet part of cells cells (empty ones by default), rows of 16,384.
inline RawZip::Entry emptyCellsPart(int index, qint64 cells, const QByteArray& cell = "<c/>")
{
    const qint64 perRow = 16384;
    QList<Piece> pieces{{sheetHead() + "<sheetData>", 1}};
    if (cells / perRow > 0)
        pieces.append({"<row>" + cell.repeated(int(perRow)) + "</row>", cells / perRow});
    if (cells % perRow > 0)
        pieces.append({"<row>" + cell.repeated(int(cells % perRow)) + "</row>", 1});
    pieces.append({"</sheetData></worksheet>", 1});
    return part(QStringLiteral("xl/worksheets/sheet%1.xml").arg(index), pieces);
}

// One sheet of cells empty cells.
inline QByteArray emptyCells(qint64 cells)
{
    return package({1}, {emptyCellsPart(1, cells)});
}

// One sheet of cells numbers 7.
inline QByteArray numbers(qint64 cells)
{
    return package({1}, {emptyCellsPart(1, cells, "<c><v>7</v></c>")});
}

// sheets sheets of cells empty cells each: distinct parts, or one part
// named by every sheet.
inline QByteArray sheetsOfEmptyCells(int sheets, qint64 cells, bool onePart)
{
    QList<int> named;
    QList<RawZip::Entry> parts;
    for (int i = 1; i <= sheets; ++i) {
        named.append(onePart ? 1 : i);
        if (!onePart || i == 1)
            parts.append(emptyCellsPart(i, cells));
    }
    return package(named, parts);
}

// A text of characters characters that ends in the number i, so that no two are equal.
inline QByteArray distinctText(qint64 i, int characters)
{
    return QByteArray::number(i).rightJustified(characters, 'x');
}

// Relationships of the workbook of about bytes beside its sheet's, all
// alike, each naming a part that is not there.
inline QByteArray relationships(qint64 bytes)
{
    const QByteArray other
        = "<Relationship Id=\"rIdX\" Type=\"" + relationshipType() + "customXml\" Target=\"../customXml/item1.xml\"/>";
    const QByteArray sheet
        = "<Relationship Id=\"rId1\" Type=\"" + relationshipType() + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    return package({1},
                   {oneNumberSheet(),
                    part(QStringLiteral("xl/_rels/workbook.xml.rels"),
                         {{relationshipsHead() + sheet, 1}, {other, bytes / other.size()}, {"</Relationships>", 1}})});
}

// <sheet> entries of about bytes in the workbook part, all alike, naming the
// one sheet part.
inline QByteArray sheetEntries(qint64 bytes)
{
    const QByteArray entry = "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";
    return package({1}, {oneNumberSheet(),
                         part(QStringLiteral("xl/workbook.xml"),
                              {{workbookHead(), 1}, {entry, bytes / entry.size()}, {"</sheets></workbook>", 1}})});
}

// count fonts, or number formats, in the style part, each with a distinct
// name or format code of characters characters.
inline QByteArray longStyleTexts(bool fonts, qint64 count, int characters)
{
    const QByteArray list = fonts ? "fonts" : "numFmts";
    const auto entry = [fonts, characters](qint64 i) {
        return fonts ? "<font><name val=\"" + distinctText(i, characters) + "\"/></font>"
                     : "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\""
                           + distinctText(i, characters) + "\"/>";
    };
    return package({1}, {oneNumberSheet(),
                         numberedPart(QStringLiteral("xl/styles.xml"),
                                      stylesHead() + "<" + list + " count=\"" + QByteArray::number(count) + "\">",
                                      count, entry, "</" + list + "></styleSheet>")});
}

// count shared strings of one run each, every run naming a distinct font of
// characters characters, or all of them one font.
inline QByteArray richRunFonts(qint64 count, int characters, bool distinct = true)
{
    const auto string = [characters, distinct](qint64 i) {
        return "<si><r><rPr><rFont val=\"" + distinctText(distinct ? i : 0, characters)
               + "\"/></rPr><t>a</t></r></si>";
    };
    return package({1}, {namingSheet(1), numberedPart(QStringLiteral("xl/sharedStrings.xml"), sharedStringsHead(),
                                                      count, string, "</sst>")});
}

// Where the pieces of one long text stand.
enum class TextPieces { SharedTexts, SharedRuns, InlineTexts };

// One text of count pieces of characters "x" each: <t> pieces or runs of
// shared string 0, which A1 names, or <t> pieces of A1's inline string.
inline QByteArray longTextPieces(TextPieces kind, qint64 count, int characters)
{
    QByteArray piece = "<t>" + QByteArray(characters, 'x') + "</t>";
    if (kind == TextPieces::SharedRuns)
        piece = "<r>" + piece + "</r>";
    if (kind == TextPieces::InlineTexts)
        return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                                  {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>", 1},
                                   {piece, count},
                                   {"</is></c></row></sheetData></worksheet>", 1}})});
    return package({1},
                   {namingSheet(1), part(QStringLiteral("xl/sharedStrings.xml"),
                                         {{sharedStringsHead() + "<si>", 1}, {piece, count}, {"</si></sst>", 1}})});
}

// One start tag with count distinct attributes: A1's row in the sheet data,
// or an element after it.
inline QByteArray manyAttributes(qint64 count, bool inSheetData)
{
    const QByteArray row = "<sheetData><row r=\"1\"";
    const QByteArray rowEnd = "><c r=\"A1\"><v>1</v></c></row></sheetData>";
    return package({1}, {numberedPart(
                            QStringLiteral("xl/worksheets/sheet1.xml"),
                            sheetHead() + row + (inSheetData ? QByteArray() : rowEnd + "<a"), count,
                            [](qint64 i) { return " a" + QByteArray::number(i) + "=\"\""; },
                            (inSheetData ? rowEnd : QByteArray("/>")) + "</worksheet>")});
}

// bytes in UTF-16, low byte first.
inline QByteArray utf16(const QByteArray& bytes)
{
    QByteArray wide;
    wide.reserve(bytes.size() * 2);
    for (const char c : bytes)
        wide.append(c).append('\0');
    return wide;
}

// A sheet part that declares encoding (none when empty) and whose second row
// opens with one start tag of count distinct attributes, after A1's inline
// text, written as text (a processing instruction, a CDATA section); in
// UTF-16 with a byte order mark when wide.
inline QByteArray declaredManyAttributes(const QByteArray& encoding, qint64 count, bool wide,
                                         const QByteArray& text = "a")
{
    const auto spelled = [wide](const QByteArray& bytes) { return wide ? utf16(bytes) : bytes; };
    const QByteArray declaration
        = encoding.isEmpty() ? QByteArray() : "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
    return package(
        {1}, {numberedPart(QStringLiteral("xl/worksheets/sheet1.xml"),
                           (wide ? QByteArray("\xFF\xFE") : QByteArray())
                               + spelled(declaration + sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                         "<is><t>" + text + "</t></is></c></row><row r=\"2\""),
                           count, [spelled](qint64 i) { return spelled(" a" + QByteArray::number(i) + "=\"\""); },
                           spelled("><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>"))});
}

// A sheet whose A1 holds 1, then head, count pieces that may each differ
// (piece(i) for i from 0) and tail after the sheet data: data validations,
// conditional formats, merged ranges.
inline QByteArray numberedAfterSheetData(const QByteArray& head, qint64 count,
                                         const std::function<QByteArray(qint64)>& piece, const QByteArray& tail)
{
    return package({1}, {numberedPart(QStringLiteral("xl/worksheets/sheet1.xml"),
                                      sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                                          + head,
                                      count, piece, tail + "</worksheet>")});
}

// A cell of a range of rows below 1,000,000 in the columns A, B, C ..., the i-th.
inline QByteArray placeOf(qint64 i)
{
    return char('A' + i / 1000000) + QByteArray::number(i % 1000000 + 1);
}

// The name of column (1 for A).
inline QByteArray columnLetters(int column)
{
    QByteArray name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(char('A' + (column - 1) % 26));
    return name;
}

// count data validations after the sheet data, each a list of one cell.
inline QByteArray dataValidations(qint64 count)
{
    return numberedAfterSheetData(
        "<dataValidations count=\"" + QByteArray::number(count) + "\">", count,
        [](qint64 i) {
            return "<dataValidation type=\"list\" allowBlank=\"1\" showErrorMessage=\"1\" sqref=\"" + placeOf(i)
                   + "\"><formula1>\"永久,30年,10年\"</formula1></dataValidation>";
        },
        "</dataValidations>");
}

// count conditional formats after the sheet data, each of one cell.
inline QByteArray conditionalFormats(qint64 count)
{
    return numberedAfterSheetData(
        QByteArray(), count,
        [](qint64 i) {
            return "<conditionalFormatting sqref=\"" + placeOf(i) + "\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\""
                   + QByteArray::number(i + 1) + "\" operator=\"equal\"><formula>0</formula></cfRule>"
                   "</conditionalFormatting>";
        },
        QByteArray());
}

// count merged ranges of two cells after the sheet data, 8,192 to a row.
inline QByteArray mergedRanges(qint64 count)
{
    return numberedAfterSheetData(
        "<mergeCells count=\"" + QByteArray::number(count) + "\">", count,
        [](qint64 i) {
            const QByteArray row = QByteArray::number(i / 8192 + 1);
            const int column = int(i % 8192) * 2 + 1;
            return "<mergeCell ref=\"" + columnLetters(column) + row + ':' + columnLetters(column + 1) + row + "\"/>";
        },
        "</mergeCells>");
}

// count distinct shared strings, each of two runs as LibreOffice writes a
// text of CJK and digits (one font for each script), A1 naming the first.
inline QByteArray sharedStringsOfRuns(qint64 count)
{
    const auto string = [](qint64 i) {
        return "<si><r><rPr><sz val=\"11\"/><rFont val=\"宋体\"/><family val=\"2\"/>"
               "<charset val=\"134\"/></rPr><t>档案</t></r><r><rPr><sz val=\"11\"/>"
               "<rFont val=\"Arial\"/><family val=\"2\"/></rPr><t>"
               + QByteArray::number(i) + "-" + QByteArray::number(i % 20 + 1) + "</t></r></si>";
    };
    return package({1}, {namingSheet(1), numberedPart(QStringLiteral("xl/sharedStrings.xml"), sharedStringsHead(),
                                                      count, string, "</sst>")});
}

// The attributes " a0=\"\" a1=\"\" ..." of a tag, count of them.
inline QByteArray emptyAttributes(int count)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    return attributes;
}

// count attributes of a tag whose names of length bytes differ only at
// their end (" aaa...a007=\"\""), which a reader compares to their end; or,
// with lengthsApart, of names about as long each of a length of its own,
// which no reader compares byte by byte.
inline QByteArray longNamedAttributes(int count, int length, bool lengthsApart)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
        const int n = lengthsApart ? length - count / 2 + i : length;
        attributes += " " + QByteArray(n - number.size(), 'a') + number + "=\"\"";
    }
    return attributes;
}

// The spreadsheet namespace, bound to the prefix "x:" when prefixed (a form
// only the XML reader reads), or the default one.
inline QByteArray spreadsheetNamespace(bool prefixed)
{
    return prefixed ? "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                    : "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
}

// Where a tag of many attributes stands.
enum class AttributeTags { Cells, Rows, Strings };

// count tags of the attributes given each, with or without the prefix "x:":
// cells holding 1 in rows of 100, rows of one such cell, or shared strings
// "a" that A1 names the first of.
inline QByteArray attributeTags(AttributeTags where, qint64 count, const QByteArray& names, bool prefixed)
{
    const QByteArray x = prefixed ? "x:" : "";
    const QByteArray cell = "<" + x + "c" + names + "><" + x + "v>1</" + x + "v></" + x + "c>";
    const QByteArray sheetOpen = "<" + x + "worksheet " + spreadsheetNamespace(prefixed) + "><" + x + "sheetData>";
    const QByteArray sheetClose = "</" + x + "sheetData></" + x + "worksheet>";
    if (where == AttributeTags::Strings) {
        const QByteArray string = "<" + x + "si" + names + "><" + x + "t>a</" + x + "t></" + x + "si>";
        return package({1}, {namingSheet(1),
                             part(QStringLiteral("xl/sharedStrings.xml"),
                                  {{"<" + x + "sst " + spreadsheetNamespace(prefixed) + ">", 1},
                                   {string, count},
                                   {"</" + x + "sst>", 1}})});
    }
    QList<Piece> pieces{{sheetOpen, 1}};
    if (where == AttributeTags::Rows) {
        pieces.append({"<" + x + "row" + names + "><" + x + "c><" + x + "v>1</" + x + "v></" + x + "c></" + x + "row>",
                       count});
    } else {
        if (count >= 100)
            pieces.append({"<" + x + "row>" + cell.repeated(100) + "</" + x + "row>", count / 100});
        if (count % 100 > 0)
            pieces.append({"<" + x + "row>" + cell.repeated(int(count % 100)) + "</" + x + "row>", 1});
    }
    pieces.append({sheetClose, 1});
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"), pieces)});
}

// Where a run of white space stands.
enum class BlankRun { InSheetData, BetweenRows, AfterSheet, AfterStrings };

// bytes of white space where given: in the sheet data after its last row,
// between rows 1 and 2, after the document element of the sheet, or after
// that of the shared strings (the sheet's A1 names string 0, "a"). The
// sheet's A1 holds 1 and A2 2. With prefixed, the sheet and the strings
// are bound to the prefix "x:"; with xmlOnly, the part with the run begins
// with a processing instruction, a form only the XML reader reads. The run
// is of blank repeated (blanks unless told).
inline QByteArray blankRun(BlankRun where, qint64 bytes, bool prefixed = false, bool xmlOnly = false,
                           const QByteArray& blank = " ")
{
    const QByteArray x = prefixed ? "x:" : "";
    const QByteArray first = xmlOnly ? "<?xml version=\"1.0\"?><?writer blanks?>" : "";
    const bool strings = where == BlankRun::AfterStrings;
    const QByteArray a1 = strings ? "<" + x + "c r=\"A1\" t=\"s\"><" + x + "v>0</" + x + "v></" + x + "c>"
                                  : "<" + x + "c r=\"A1\"><" + x + "v>1</" + x + "v></" + x + "c>";
    const QByteArray row1 = "<" + x + "row r=\"1\">" + a1 + "</" + x + "row>";
    const QByteArray row2
        = "<" + x + "row r=\"2\"><" + x + "c r=\"A2\"><" + x + "v>2</" + x + "v></" + x + "c></" + x + "row>";
    const QByteArray open = (strings ? QByteArray() : first) + "<" + x + "worksheet " + spreadsheetNamespace(prefixed)
                            + "><" + x + "sheetData>" + row1;
    const QByteArray close = "</" + x + "sheetData></" + x + "worksheet>";
    const Piece blanks{blank, bytes / blank.size()};
    QList<Piece> sheet{{open, 1}};
    if (where == BlankRun::BetweenRows)
        sheet += QList<Piece>{blanks, {row2 + close, 1}};
    else if (where == BlankRun::InSheetData)
        sheet += QList<Piece>{{row2, 1}, blanks, {close, 1}};
    else
        sheet.append({row2 + close, 1});
    if (where == BlankRun::AfterSheet)
        sheet.append(blanks);
    QList<RawZip::Entry> parts{part(QStringLiteral("xl/worksheets/sheet1.xml"), sheet)};
    if (strings)
        parts.append(part(QStringLiteral("xl/sharedStrings.xml"),
                          {{first + "<" + x + "sst " + spreadsheetNamespace(prefixed) + "><" + x + "si><" + x + "t>a</"
                                + x + "t></" + x + "si></" + x + "sst>",
                            1},
                           blanks}));
    return package({1}, parts);
}

// count tags of attributes distinct attributes each (emptyAttributes).
inline QByteArray manyAttributeTags(AttributeTags where, qint64 count, int attributes, bool prefixed)
{
    return attributeTags(where, count, emptyAttributes(attributes), prefixed);
}

} // namespace HostileWorkbooks

#endif // HOSTILEWORKBOOKS_H
