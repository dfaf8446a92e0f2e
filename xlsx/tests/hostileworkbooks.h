#ifndef HOSTILEWORKBOOKS_H
#define HOSTILEWORKBOOKS_H

// Workbooks of a few KB or hundreds of KB that unpack to what a reader would
// build hundreds of megabytes from: many shared strings or style entries,
// white space after the sheet data, one long cell text or formula, millions
// of empty cells on one sheet or on eight. Written byte by byte: a part is a
// deflate stream of pieces, each deflated once and repeated, so that a part
// of a gigabyte costs a few milliseconds to make.

#include "rawzip.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace HostileWorkbooks {

// A piece of a part and how many times it follows itself.
using Piece = QPair<QByteArray, qint64>;

// A part made of pieces, its bytes deflated block by block.
inline RawZip::Entry part(const QString& name, const QList<Piece>& pieces)
{
    RawZip::Entry entry;
    entry.name = name;
    qint64 size = 0;
    for (const Piece& piece : pieces) {
        if (piece.second <= 0)
            continue;
        // About a MiB of the piece deflated at once, repeated as a whole.
        const qint64 unit = qBound<qint64>(1, (1 << 20) / qMax(1, piece.first.size()), piece.second);
        entry.data
            += RawZip::deflated(piece.first.repeated(int(unit)), Z_FULL_FLUSH).repeated(int(piece.second / unit));
        if (piece.second % unit > 0)
            entry.data += RawZip::deflated(piece.first.repeated(int(piece.second % unit)), Z_FULL_FLUSH);
        size += piece.first.size() * piece.second;
    }
    // An empty last block ends the stream.
    entry.data += QByteArray("\x03\x00", 2);
    entry.declaredSize = size;
    return entry;
}

inline const QByteArray& sheetHead()
{
    static const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    return head;
}

// A package of one sheet for each entry of sheetParts, sheet i naming the
// part xl/worksheets/sheet<sheetParts[i]>.xml, with the parts given; a
// shared-string part and a style part among them are named too.
inline QByteArray package(const QList<int>& sheetParts, const QList<RawZip::Entry>& parts)
{
    RawZip::Entry workbook;
    workbook.name = QStringLiteral("xl/workbook.xml");
    workbook.content = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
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
    return RawZip::build(QList<RawZip::Entry>{workbook, rels} + parts);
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
    return package({1},
                   {namingSheet(1), part(QStringLiteral("xl/sharedStrings.xml"),
                                         {{"<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                           "<si><t>a</t></si>",
                                           1},
                                          {"<si><t>a</t></si>", count - 1},
                                          {"</sst>", 1}})});
}

// count cell formats in the style part.
inline QByteArray styleEntries(qint64 count)
{
    return package({1}, {namingSheet(1),
                         part(QStringLiteral("xl/sharedStrings.xml"),
                              {{"<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                "<si><t>a</t></si></sst>",
                                1}}),
                         part(QStringLiteral("xl/styles.xml"),
                              {{"<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                "<cellXfs>",
                                1},
                               {"<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>", count},
                               {"</cellXfs></styleSheet>", 1}})});
}

// bytes of white space after the sheet data; A1 holds 1.
inline QByteArray blanksAfterSheetData(qint64 bytes)
{
    return package({1}, {part(QStringLiteral("xl/worksheets/sheet1.xml"),
                              {{sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>", 1},
                               {" ", bytes},
                               {"</worksheet>", 1}})});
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

} // namespace HostileWorkbooks

#endif // HOSTILEWORKBOOKS_H
