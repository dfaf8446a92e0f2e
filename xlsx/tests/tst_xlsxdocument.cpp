// Workbooks read and saved: sheets, values, formats, sizes and page of the
// standard workbook (openpyxl's view of what a save keeps), the forms other
// producers write (sheet data, shared strings, prefixed parts, dates) through
// each reader, elements of other namespaces passed over, and a saved sheet
// keeping every element it was opened with.

#include "textsandnamespaces.h"
#include "xlsxdocumenttestkit.h"

#include <QScopeGuard>

using namespace QXlsx;
using namespace XlsxDocumentTestKit;

// QtTest runs every private slot as a test, with initTestCase before the rest. Each slot whose
// name ends in _data fills the row table of the slot of the same name without that ending. The
// other slots read the standard workbook that initTestCase writes, and save their own copies
// beside it in the one temporary folder.
class TestXlsxDocument : public QObject
{
    Q_OBJECT

private slots:
    // Must succeed before any other slot can use fixture(). If it fails, QtTest runs none of the
    // other test functions.
    void initTestCase();
    void readsSheetsAndSelection();
    void readsValuesFormulasAndDates();
    void readsFormats();
    void readsSizesHiddenMergesAndPage();
    // Checks a saved copy twice: through openpyxl by way of inspect, and by loading it again with
    // the library itself.
    void saveKeepsEverythingOpenpyxlSees();
    void saveKeepsUntouchedPartsByteForByte();
    void recordTextsStayText();
    void exportWorkbookOpens();
    void savedSheetKeepsEveryElement_data();
    void savedSheetKeepsEveryElement();
    void hugeDimensionsLoadWithoutRunaway();
    void otherProducersAreRead();
    void sheetDataForms_data();
    void sheetDataForms();
    void sheetDataFormsThroughEachReader_data();
    void sheetDataFormsThroughEachReader();
    void onlyTheSheetsOwnRows_data();
    void onlyTheSheetsOwnRows();
    void sharedStringFormsThroughEachReader_data();
    void sharedStringFormsThroughEachReader();
    void sheetElementsOfAnotherNamespace_data();
    void sheetElementsOfAnotherNamespace();
    void documentElementsNamespace_data();
    void documentElementsNamespace();
    void runPropertiesOfAnotherNamespace();
    void prefixedPartsAreReadAndKept();
    void dateFormatsAreRecognised_data();
    void dateFormatsAreRecognised();
    void textsHeldAsWritten_data();
    void textsHeldAsWritten();

private:
    // Returns only a path. The file behind it exists once initTestCase has written it. Edits are
    // always saved under other names, so every test that reopens it gets the same workbook.
    QString fixture() const { return m_dir.filePath(QStringLiteral("standard.xlsx")); }
    // Needs a Python with openpyxl reachable by XlsxFixture::runPython. On any failure the
    // returned object is empty, which callers either test for or meet as missing values in their
    // comparisons.
    QJsonObject inspect(const QString& path);
    // Holds every file the tests write. QTemporaryDir removes the folder and its contents when the
    // test object is destroyed.
    QTemporaryDir m_dir;
};

void TestXlsxDocument::initTestCase()
{
    // An invalid folder would leave fixture() and every filePath call pointing nowhere, so the run
    // stops here instead.
    QVERIFY(m_dir.isValid());
    QVERIFY(XlsxFixture::makeStandardWorkbook(fixture()));
}

QJsonObject TestXlsxDocument::inspect(const QString& path)
{
    // Reads the first sheet's cells, and the second sheet's cells into "other". Values pass
    // through str, so dates arrive as "2024-01-15 00:00:00" and formulas as their "=" text.
    // Formats are listed only when not General, heights only when set and widths only when marked
    // custom. Margins are listed left, right, top, bottom, so the fixture's 0.5, 0.6, 0.7, 0.8
    // mean left 0.5, right 0.6, top 0.7 and bottom 0.8. JSON keys are strings, hence row keys like
    // "10".
    const QString script = QStringLiteral(R"PY(
import sys, json
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {"sheets": wb.sheetnames, "cells": {}, "types": {}}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            out["cells"][c.coordinate] = str(c.value)
            out["types"][c.coordinate] = c.data_type
            if c.number_format != "General":
                out.setdefault("formats", {})[c.coordinate] = c.number_format
out["merges"] = sorted(str(r) for r in ws.merged_cells.ranges)
out["heights"] = {str(k): v.height for k, v in ws.row_dimensions.items() if v.height is not None}
out["hiddenRows"] = [k for k, v in ws.row_dimensions.items() if v.hidden]
out["widths"] = {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}
out["hiddenColumns"] = [k for k, v in ws.column_dimensions.items() if v.hidden]
m = ws.page_margins
out["margins"] = [m.left, m.right, m.top, m.bottom]
out["paperSize"] = str(ws.page_setup.paperSize)
out["orientation"] = str(ws.page_setup.orientation)
out["other"] = {c.coordinate: str(c.value) for row in wb.worksheets[1].iter_rows() for c in row if c.value is not None} if len(wb.worksheets) > 1 else {}
print(json.dumps(out))
)PY");
    QString output;
    // A failed script run gives an empty object rather than a half-filled one.
    if (!XlsxFixture::runPython(script, {path}, &output))
        return QJsonObject();
    // Output that is not valid JSON makes fromJson return a null document, whose object() is empty
    // as well.
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

void TestXlsxDocument::readsSheetsAndSelection()
{
    Document doc(fixture());
    // errorString() is printed only when the load fails, so a failure shows its reason.
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.sheetNames(), QStringList({QStringLiteral("报表"), QStringLiteral("Other")}));
    QVERIFY(doc.currentWorksheet());
    // Right after load, the current sheet is the first one in the workbook's list.
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("报表"));
    QVERIFY(doc.selectSheet(QStringLiteral("Other")));
    // Reads now go to the selected sheet, so row 1, column 1 is the first cell of "Other".
    QCOMPARE(doc.read(1, 1).toString(), QStringLiteral("第二页"));
    QCOMPARE(doc.read(2, 2).toDouble(), 3.5);
    // Selecting an unknown name returns false and, as the next check shows, leaves the current
    // sheet where it was.
    QVERIFY(!doc.selectSheet(QStringLiteral("missing")));
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("Other"));
    // The index form counts from 0, so 0 brings back the first sheet.
    QVERIFY(doc.selectSheet(0));
    QCOMPARE(doc.read(1, 1).toString(), QStringLiteral("标题"));
}

void TestXlsxDocument::readsValuesFormulasAndDates()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    QCOMPARE(doc.read(3, 1).toDouble(), 12.0);
    // The number 12 turns into text without a decimal part.
    QCOMPARE(doc.read(3, 1).toString(), QStringLiteral("12"));
    QCOMPARE(doc.read(3, 2).toString(), QStringLiteral("abc"));
    // A formula reads as its text, or as its cached result.
    QCOMPARE(doc.read(3, 3).toString(), QStringLiteral("=A3&\"-\"&B3"));
    // read gives the formula text and readValue gives the cached result, so one cell answers both
    // ways.
    QCOMPARE(doc.readValue(3, 3).toString(), QStringLiteral("12-abc"));
    // A date-formatted number reads as a date, or as its serial.
    QCOMPARE(doc.read(3, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(doc.read(3, 4).toString(), QStringLiteral("2024-01-15"));
    // readValue skips the date conversion and returns the stored serial. 45306 is the day count
    // that read turned into 2024-01-15 above.
    QCOMPARE(doc.readValue(3, 4).toDouble(), 45306.0);
    QVERIFY(doc.cellAt(3, 4)->isDateTime());
    // The shared formula is expanded into each of its cells.
    QCOMPARE(doc.read(3, 5).toString(), QStringLiteral("=A3*2"));
    // Each cell of the shared range carries the master formula shifted by its row offset: A3 in
    // row 3 becomes A4 in row 4 and A5 in row 5.
    QCOMPARE(doc.read(4, 5).toString(), QStringLiteral("=A4*2"));
    QCOMPARE(doc.read(5, 5).toString(), QStringLiteral("=A5*2"));
    QCOMPARE(doc.readValue(5, 5).toDouble(), 14.0);
    // An expanded cell holds a normal formula of its own, not a reference back to the shared
    // master.
    QCOMPARE(doc.cellAt(5, 5)->formula().formulaType(), CellFormula::NormalType);
    // Outside the stored cells, cellAt returns null and read returns an invalid QVariant. Callers
    // must check before dereferencing.
    QVERIFY(!doc.cellAt(20, 20));
    QVERIFY(!doc.read(20, 20).isValid());
    // The dimension ends at row 7, although the merge B7:C8 checked in
    // readsSizesHiddenMergesAndPage reaches row 8. The merge is not taken into it.
    QCOMPARE(doc.dimension().toString(), QStringLiteral("A1:E7"));
}

void TestXlsxDocument::readsFormats()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    // A1 carries most style parts at once: bold, size, font name, colour, both alignments and a
    // solid yellow fill.
    const Format title = doc.cellAt(1, 1)->format();
    QVERIFY(title.fontBold());
    QCOMPARE(title.fontSize(), 16.0);
    QCOMPARE(title.fontName(), QStringLiteral("黑体"));
    // The QFont built from the format has the same point size as fontSize, so both views of the
    // font agree.
    QCOMPARE(title.font().pointSizeF(), 16.0);
    QCOMPARE(title.fontColor(), QColor(255, 0, 0));
    QCOMPARE(title.horizontalAlignment(), Format::AlignHCenter);
    QCOMPARE(title.verticalAlignment(), Format::AlignVCenter);
    QCOMPARE(title.fillPattern(), Format::PatternSolid);
    QCOMPARE(title.patternBackgroundColor(), QColor(255, 255, 0));

    // B2 has three of its four borders set, with thin and medium mixed. This shows each side is
    // read on its own and the unset side stays BorderNone.
    const Format border = doc.cellAt(2, 2)->format();
    QCOMPARE(border.leftBorderStyle(), Format::BorderThin);
    QCOMPARE(border.topBorderStyle(), Format::BorderNone);
    QCOMPARE(border.rightBorderStyle(), Format::BorderMedium);
    QCOMPARE(border.bottomBorderStyle(), Format::BorderThin);
    // Bottom is the vertical default.
    QCOMPARE(border.verticalAlignment(), Format::AlignBottom);
    QVERIFY(!border.textWrap());

    // C2 combines wrapping with left and top alignment, where the title used centre alignment.
    const Format wrap = doc.cellAt(2, 3)->format();
    QVERIFY(wrap.textWrap());
    QCOMPARE(wrap.horizontalAlignment(), Format::AlignLeft);
    QCOMPARE(wrap.verticalAlignment(), Format::AlignTop);

    // A solid fill without a colour has no valid background colour.
    QVERIFY(!doc.cellAt(2, 4)->format().patternBackgroundColor().isValid());
    // D3, the date cell of readsValuesFormulasAndDates, also reports a date format in its Format,
    // matching isDateTime there.
    QVERIFY(doc.cellAt(3, 4)->format().isDateTimeFormat());
}

void TestXlsxDocument::readsSizesHiddenMergesAndPage()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    const Worksheet* sheet = doc.currentWorksheet();
    // Rows 1 and 2 have their own heights. Row 4 has none and falls back to the sheet default of
    // 15.
    QCOMPARE(sheet->rowHeight(1), 30.0);
    QCOMPARE(sheet->rowHeight(2), 20.0);
    QCOMPARE(sheet->rowHeight(4), sheet->defaultRowHeight());
    QCOMPARE(sheet->defaultRowHeight(), 15.0);
    QCOMPARE(sheet->columnWidth(3), 20.0);
    // Widths are compared exactly, so a fractional width like 9.625 must come back unrounded.
    QCOMPARE(sheet->columnWidth(2), 9.625);
    // Column 10 has no entry of its own and reports the sheet's default width.
    QCOMPARE(sheet->columnWidth(10), sheet->defaultColumnWidth());
    QVERIFY(sheet->isRowHidden(6));
    QVERIFY(!sheet->isRowHidden(5));
    // Column 6 is F, the letter openpyxl lists among hidden columns in
    // saveKeepsEverythingOpenpyxlSees.
    QVERIFY(sheet->isColumnHidden(6));
    QVERIFY(!sheet->isColumnHidden(3));
    // Merged ranges come back in the order the sheet lists them.
    QCOMPARE(sheet->mergedCells(), QVector<CellRange>({CellRange("A1:F1"), CellRange("B7:C8")}));
    CellRange range;
    // Row 7, column 2 is B7, the top-left cell of B7:C8, so the range is found and written into
    // range.
    QVERIFY(sheet->mergedCell(7, 2, range));
    QCOMPARE(range, CellRange("B7:C8"));
    // Row 8, column 3 is C8, inside the same range, yet the answer is false. mergedCell answers
    // true for B7 but not for C8.
    QVERIFY(!sheet->mergedCell(8, 3, range));
    const QMarginsF margins = sheet->margins();
    QCOMPARE(margins.left(), 0.5);
    QCOMPARE(margins.top(), 0.7);
    QCOMPARE(margins.right(), 0.6);
    QCOMPARE(margins.bottom(), 0.8);
    // The page setup attribute comes back as the raw text of the file, "8", not as a paper size
    // value.
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("paperSize")), QStringLiteral("8"));
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("orientation")), QStringLiteral("landscape"));
}

void TestXlsxDocument::saveKeepsEverythingOpenpyxlSees()
{
    const QString out = m_dir.filePath(QStringLiteral("saved.xlsx"));
    {
        // The document lives only in this block, so it is gone before the saved file is read by
        // openpyxl and reopened below.
        Document doc(fixture());
        QVERIFY(doc.load());
        Worksheet* sheet = doc.currentWorksheet();
        // One edit of each kind checked later: a new text, a formula, a merge, a height for rows
        // 10 to 10, and a width for columns 4 (D) to 4.
        QVERIFY(sheet->write(10, 2, QStringLiteral("新值")));
        QVERIFY(sheet->writeFormula(10, 3, CellFormula(QStringLiteral("A3+A4"))));
        QVERIFY(sheet->mergeCells(CellRange("D10:E11")));
        QVERIFY(sheet->setRowHeight(10, 10, 25));
        QVERIFY(sheet->setColumnWidth(4, 4, 15));
        // A bold, bordered format given on write. Its font and border are read back by the library
        // at the end of the test.
        Format bold;
        bold.setFontBold(true);
        bold.setBorderStyle(Format::BorderThin);
        QVERIFY(sheet->write(11, 1, 42, bold));
        Format chineseDate;
        // The literals are quoted inside the date code. The y, m and d outside the quotes still
        // make it a date format, as openpyxl reading A12 as a datetime shows.
        chineseDate.setNumberFormat(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
        QVERIFY(sheet->write(12, 1, QDate(2024, 3, 5), chineseDate));
        // A date written with no format. Both openpyxl and the reload below read B12 as a date, so
        // the write gives the cell a date format of its own.
        QVERIFY(sheet->write(12, 2, QDate(2024, 3, 6)));
        QVERIFY(doc.saveAs(out));
    }
    const QJsonObject seen = inspect(out);
    // Empty means the Python run or its JSON failed. Without this check, the comparisons below
    // would fail on missing keys with a less clear message.
    QVERIFY(!seen.isEmpty());
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    QCOMPARE(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("标题"));
    // openpyxl, reading formulas rather than cached values, reports each formula as its text with
    // the leading "=".
    QCOMPARE(cells.value(QStringLiteral("C3")).toString(), QStringLiteral("=A3&\"-\"&B3"));
    // E4 is one cell of the expanded shared formula, saved so another reader sees its own shifted
    // text.
    QCOMPARE(cells.value(QStringLiteral("E4")).toString(), QStringLiteral("=A4*2"));
    QCOMPARE(cells.value(QStringLiteral("B10")).toString(), QStringLiteral("新值"));
    QCOMPARE(cells.value(QStringLiteral("C10")).toString(), QStringLiteral("=A3+A4"));
    QCOMPARE(cells.value(QStringLiteral("A11")).toString(), QStringLiteral("42"));
    // D3's date from the fixture survives the save together with its format. openpyxl's datetime
    // value shows this, and so does the "yyyy-mm-dd" code checked below.
    QCOMPARE(cells.value(QStringLiteral("D3")).toString(), QStringLiteral("2024-01-15 00:00:00"));
    QCOMPARE(cells.value(QStringLiteral("A12")).toString(), QStringLiteral("2024-03-05 00:00:00"));
    QCOMPARE(cells.value(QStringLiteral("B12")).toString(), QStringLiteral("2024-03-06 00:00:00"));
    const QJsonObject formats = seen.value(QStringLiteral("formats")).toObject();
    QCOMPARE(formats.value(QStringLiteral("A12")).toString(), QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
    QCOMPARE(formats.value(QStringLiteral("D3")).toString(), QStringLiteral("yyyy-mm-dd"));
    // The script sorts the ranges as text, so the new D10:E11 comes after A1:F1 and B7:C8.
    QCOMPARE(seen.value(QStringLiteral("merges")).toArray().toVariantList(),
             QVariantList({QStringLiteral("A1:F1"), QStringLiteral("B7:C8"), QStringLiteral("D10:E11")}));
    const QJsonObject heights = seen.value(QStringLiteral("heights")).toObject();
    QCOMPARE(heights.value(QStringLiteral("1")).toDouble(), 30.0);
    // Row 10's height of 25 comes from the setRowHeight call above; row 1's 30 comes from the
    // fixture.
    QCOMPARE(heights.value(QStringLiteral("10")).toDouble(), 25.0);
    const QJsonObject widths = seen.value(QStringLiteral("widths")).toObject();
    // The script lists only custom widths, so D appearing shows the saved width is marked custom.
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 20.0);
    QCOMPARE(widths.value(QStringLiteral("D")).toDouble(), 15.0);
    // Hidden rows arrive as JSON numbers and hidden columns as letters, hence 6 for the row and
    // "F" for the column.
    QVERIFY(seen.value(QStringLiteral("hiddenRows")).toArray().contains(6));
    QVERIFY(seen.value(QStringLiteral("hiddenColumns")).toArray().contains(QStringLiteral("F")));
    QCOMPARE(seen.value(QStringLiteral("margins")).toArray().toVariantList(), QVariantList({0.5, 0.6, 0.7, 0.8}));
    QCOMPARE(seen.value(QStringLiteral("paperSize")).toString(), QStringLiteral("8"));
    QCOMPARE(seen.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
    // The second sheet, untouched by the edits, still holds its first cell.
    QCOMPARE(seen.value(QStringLiteral("other")).toObject().value(QStringLiteral("A1")).toString(),
             QStringLiteral("第二页"));

    // Read back by the library itself: the new format and the formats kept.
    Document again(out);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    // The new bold, bordered format read back, next to the formats the fixture already had on A1
    // and B2.
    QVERIFY(again.cellAt(11, 1)->format().fontBold());
    QCOMPARE(again.cellAt(11, 1)->format().leftBorderStyle(), Format::BorderThin);
    QVERIFY(again.cellAt(1, 1)->format().fontBold());
    QCOMPARE(again.cellAt(2, 2)->format().rightBorderStyle(), Format::BorderMedium);
    QCOMPARE(again.read(3, 4).toDate(), QDate(2024, 1, 15));
    // Both new dates, one with a format given and one without, read as dates again.
    QCOMPARE(again.read(12, 1).toDate(), QDate(2024, 3, 5));
    QCOMPARE(again.read(12, 2).toDate(), QDate(2024, 3, 6));
}

void TestXlsxDocument::saveKeepsUntouchedPartsByteForByte()
{
    const QString out = m_dir.filePath(QStringLiteral("bytes.xlsx"));
    {
        Document doc(fixture());
        QVERIFY(doc.load());
        // A plain text with no format, so only the first sheet has reason to change.
        QVERIFY(doc.write(12, 1, QStringLiteral("x")));
        QVERIFY(doc.saveAs(out));
    }
    // Compares the fixture and the copy entry by entry. The entry names must match in the same
    // order, or the assert ends the script before it prints. Otherwise it prints the names whose
    // bytes differ, joined by commas.
    const QString script = QStringLiteral(R"PY(
import sys, zipfile
a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2])
names_a = [i.filename for i in a.infolist()]; names_b = [i.filename for i in b.infolist()]
assert names_a == names_b, (names_a, names_b)
changed = [n for n in names_a if a.read(n) != b.read(n)]
print(",".join(changed))
)PY");
    QString output;
    // The fixture goes in as the first argument and the copy as the second, matching a and b in
    // the script.
    QVERIFY(XlsxFixture::runPython(script, {fixture(), out}, &output));
    // Only the edited sheet changed: the other sheet, the styles (no new
    // format was needed), the shared strings and the unknown part are equal.
    QCOMPARE(output.trimmed(), QStringLiteral("xl/worksheets/sheet1.xml"));
}

void TestXlsxDocument::recordTextsStayText()
{
    const QString out = m_dir.filePath(QStringLiteral("texts.xlsx"));
    {
        Document doc;
        // A text starting with "=" given to write stays text. The check after the writes shows
        // that no formula was made.
        QVERIFY(doc.write(1, 1, QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")")));
        QVERIFY(doc.write(1, 2, QStringLiteral("http://example.com")));
        // A leading "+" is kept as text too, as openpyxl's "s" type for C1 shows.
        QVERIFY(doc.write(1, 3, QStringLiteral("+1+2")));
        // A control character, the format's own escape form written literally, and the three XML
        // specials. Saving must escape all of them so the reload gives back exactly these
        // characters.
        QVERIFY(doc.write(1, 4, QStringLiteral("a\x01b _x0041_ <&>")));
        QVERIFY(!doc.cellAt(1, 1)->hasFormula());
        QVERIFY(doc.saveAs(out));
    }
    const QJsonObject seen = inspect(out);
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    const QJsonObject types = seen.value(QStringLiteral("types")).toObject();
    // openpyxl's type "s" marks a string, where a formula would be "f". So A1 to C1 were saved as
    // plain text.
    for (const QString& ref : {QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("C1")})
        QCOMPARE(types.value(ref).toString(), QStringLiteral("s"));
    QCOMPARE(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")"));
    Document again(out);
    QVERIFY(again.load());
    QCOMPARE(again.read(1, 1).toString(), QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")"));
    // After the reload the text is still not a formula.
    QVERIFY(!again.cellAt(1, 1)->hasFormula());
    QCOMPARE(again.read(1, 4).toString(), QStringLiteral("a\x01b _x0041_ <&>"));
}

void TestXlsxDocument::exportWorkbookOpens()
{
    const QString out = m_dir.filePath(QStringLiteral("export.xlsx"));
    {
        Document doc;
        // A new document starts with one sheet, Sheet1.
        QCOMPARE(doc.sheetNames(), QStringList({QStringLiteral("Sheet1")}));
        // An explicit default Format works like the shorter write: openpyxl reads the text back in
        // A1.
        QVERIFY(doc.write(1, 1, QStringLiteral("题名"), Format()));
        QVERIFY(doc.write(1, 2, QStringLiteral("年度"), Format()));
        // Rows 2 to 50, that is 49 rows of two texts each.
        for (int r = 2; r <= 50; ++r) {
            QVERIFY(doc.write(r, 1, QStringLiteral("文件%1").arg(r)));
            // A year given as a QString stays a string, as the type check of B50 below shows.
            QVERIFY(doc.write(r, 2, QStringLiteral("2024")));
        }
        QVERIFY(doc.saveAs(out));
    }
    const QJsonObject seen = inspect(out);
    QCOMPARE(seen.value(QStringLiteral("sheets")).toArray().toVariantList(), QVariantList({QStringLiteral("Sheet1")}));
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    QCOMPARE(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("题名"));
    QCOMPARE(cells.value(QStringLiteral("A50")).toString(), QStringLiteral("文件50"));
    QCOMPARE(seen.value(QStringLiteral("types")).toObject().value(QStringLiteral("B50")).toString(),
             QStringLiteral("s"));
    Document again(out);
    QVERIFY(again.load());
    QCOMPARE(again.read(50, 1).toString(), QStringLiteral("文件50"));
    // Saving to a folder that does not exist fails and says so.
    Document doc;
    // The folder is not created. Saving fails and fills in the error text for the caller.
    QVERIFY(!doc.saveAs(m_dir.filePath(QStringLiteral("missing/folder/x.xlsx"))));
    QVERIFY(!doc.errorString().isEmpty());
}

// A formatted sheet saved after an edit keeps every element it was opened
// with, well-formed, whatever white space stands between its elements, and
// its texts read back as they were in whatever encoding it was declared in.
void TestXlsxDocument::savedSheetKeepsEveryElement_data()
{
    QTest::addColumn<QString>("after"); // the gaps given white space: an element's end, "root" or "every"
    QTest::addColumn<QByteArray>("blank");
    QTest::addColumn<QByteArray>("encoding"); // the declared encoding, "" for none
    // Pairs the text to search for with the readable name used in the row name.
    const struct
    {
        const char* after;
        const char* name;
    } gaps[] = {{"root", "the root's start tag"},
                {"</conditionalFormatting>", "conditional formatting"},
                {"</headerFooter>", "the header and footer"},
                {"</sheetData>", "the sheet data"},
                {"<pageMargins/>", "the page margins"},
                {"every", "every gap"}};
    // A space (1 byte), a newline with four spaces (5 bytes), and CR, LF, tab (3 bytes). Row names
    // count bytes, for example "after the sheet data, 5 blank bytes".
    const QByteArray blanks[] = {" ", "\n    ", "\r\n\t"};
    // Six gaps times three blanks gives 18 rows, all without an encoding declaration.
    for (const auto& gap : gaps)
        for (const QByteArray& blank : blanks)
            QTest::addRow("after %s, %d blank bytes", gap.name, blank.size())
                << QString::fromLatin1(gap.after) << blank << QByteArray();
    // A part declared as GBK with a newline in every gap, so the Chinese texts are GBK bytes, not
    // UTF-8.
    QTest::newRow("declared GBK") << QStringLiteral("every") << QByteArray("\n") << QByteArray("GBK");
    // A part declared as UTF-8 with no white space added, since an empty "after" takes none of the
    // insertion branches.
    QTest::newRow("declared UTF-8") << QString() << QByteArray() << QByteArray("UTF-8");
}

void TestXlsxDocument::savedSheetKeepsEveryElement()
{
    QFETCH(QString, after);
    QFETCH(QByteArray, blank);
    QFETCH(QByteArray, encoding);
    // The one text used in A1, in the header and in the new cell, so each can be compared with the
    // same value.
    const QString words = QStringLiteral("中国档案管理");
    // The twelve top-level elements of body, in the order they stand there. The save must give
    // back this exact list.
    const QStringList elements = {
        QStringLiteral("sheetPr"),       QStringLiteral("dimension"),   QStringLiteral("sheetViews"),
        QStringLiteral("sheetFormatPr"), QStringLiteral("cols"),        QStringLiteral("sheetData"),
        QStringLiteral("mergeCells"),    QStringLiteral("conditionalFormatting"), QStringLiteral("dataValidations"),
        QStringLiteral("pageMargins"),   QStringLiteral("pageSetup"),   QStringLiteral("headerFooter")};
    // A sheet with one element of each kind listed above. %1 is filled in both as A1's inline text
    // and as the odd-page header.
    const QString body
        = QStringLiteral("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                         "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"A1:B2\"/>"
                         "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                         "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"2\" width=\"20\"/></cols>"
                         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>%1</t></is></c></row></sheetData>"
                         "<mergeCells count=\"1\"><mergeCell ref=\"A2:B2\"/></mergeCells>"
                         "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
                         "operator=\"equal\"><formula>1</formula></cfRule></conditionalFormatting>"
                         "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B1\"><formula1>\"a,b\""
                         "</formula1></dataValidation></dataValidations>"
                         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                         "footer=\"0.3\"/><pageSetup paperSize=\"9\"/>"
                         "<headerFooter><oddHeader>%1</oddHeader></headerFooter></worksheet>")
              .arg(words);
    QString text = body;
    const QString gap = QString::fromLatin1(blank);
    if (after == QLatin1String("every")) {
        // Replacing each "><" also puts white space between nested tags, such as inside sheetPr,
        // not only between top-level elements.
        text.replace(QStringLiteral("><"), QLatin1Char('>') + gap + QLatin1Char('<'));
    } else if (after == QLatin1String("root")) {
        // The first ">" ends the root start tag, and the gap goes right after it.
        const int end = text.indexOf(QLatin1Char('>')) + 1;
        text.insert(end, gap);
    } else if (!after.isEmpty()) {
        // replace puts the gap after every occurrence of the searched text.
        text.replace(after, after + gap);
    }
    QByteArray part;
    if (encoding.isEmpty()) {
        // Without a declaration the bytes are UTF-8, which XML then assumes.
        part = text.toUtf8();
    } else {
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n";
        // The declaration is ASCII, so it can stand as raw bytes ahead of the text encoded with
        // the named codec.
        part = declaration + QTextCodec::codecForName(encoding)->fromUnicode(text);
    }
    // A sheet with no workbook has no shared strings or styles, which is why the part uses only
    // inline texts.
    Worksheet sheet(QStringLiteral("S"), nullptr);
    QString error;
    QVERIFY2(sheet.load(part, &error), qPrintable(error));
    QCOMPARE(sheet.read(1, 1).toString(), words);
    // An edit in row 3, so the saved sheet data differs from what was read.
    QVERIFY(sheet.write(3, 1, words));
    // save takes the bytes the sheet was loaded from and returns the new part built against them.
    const QByteArray saved = sheet.save(part);
    // Whatever white space was added and whatever encoding was declared, the saved part holds
    // every original top-level element, once each and in order.
    QCOMPARE(topLevelElements(saved), elements);
    // Read as its declaration says: the texts are what they were.
    QCOMPARE(elementText(saved, QStringLiteral("oddHeader")), words);
    // The validation's quoted list keeps its quotes.
    QCOMPARE(elementText(saved, QStringLiteral("formula1")), QStringLiteral("\"a,b\""));
    Worksheet again(QStringLiteral("S"), nullptr);
    QVERIFY2(again.load(saved, &error), qPrintable(error));
    QCOMPARE(again.read(1, 1).toString(), words);
    QCOMPARE(again.read(3, 1).toString(), words);
    // The page margins survived, with 0.7 as written in body.
    QCOMPARE(again.margins().left(), 0.7);
}

void TestXlsxDocument::hugeDimensionsLoadWithoutRunaway()
{
    const QString path = m_dir.filePath(QStringLiteral("huge.xlsx"));
    // The part claims the largest sheet the format allows: column XFD (16384) and row 1048576. It
    // also has a column range reaching 99999 and sizes of 1e300, and loading it must still finish.
    QVERIFY(writeAll(
        path,
        workbookWith("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                     "<dimension ref=\"A1:XFD1048576\"/><cols><col min=\"1\" max=\"99999\" width=\"1e300\"/></cols>"
                     "<sheetData><row r=\"1048576\" ht=\"1e300\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData>"
                     "<mergeCells count=\"1\"><mergeCell ref=\"A1:XFD1048576\"/></mergeCells></worksheet>")));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    // The dimension matches the declared ref.
    QCOMPARE(doc.dimension().lastRow(), 1048576);
    QCOMPARE(doc.dimension().lastColumn(), 16384);
    // The width of 1e300 reads back as 255 for the last column.
    QCOMPARE(doc.currentWorksheet()->columnWidth(16384), 255.0);
    // The row height of 1e300 on the last row reads back as 15.
    QCOMPARE(doc.currentWorksheet()->rowHeight(1048576), 15.0);
    // A copy of the whole sheet is not attempted cell by cell here; a corner is.
    CellRangeCopy copy = doc.copyRange(1048575, 16383, 1048576, 16384);
    // Only the bottom-right 2 by 2 corner is copied. The copy's cells count from 0 at the range's
    // top-left, so XFD1048576 sits at row 1048576 − 1048575 = 1 and column 16384 − 16383 = 1.
    QCOMPARE(copy.cells.value(1).value(1)->value().toInt(), 1);
}

// What LibreOffice and Excel write differently: "true"/"false" flags, built-in
// date formats without applyNumberFormat, rich shared strings, theme and
// indexed colours.
void TestXlsxDocument::otherProducersAreRead()
{
    // activeTab="1" counts from 0, so after load the second sheet should be current.
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<bookViews><workbookView activeTab=\"1\"/></bookViews>"
                                "<sheets><sheet name=\"一\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"二\" "
                                "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
    // The first sheet's target is relative to the workbook part; the second is absolute from the
    // package root. Both must lead to the same folder.
    const QByteArray rels
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"/xl/worksheets/sheet2.xml\"/>"
          "<Relationship Id=\"rId3\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
          "<Relationship Id=\"rId4\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
          "Target=\"sharedStrings.xml\"/>"
          "<Relationship Id=\"rId5\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
          "Target=\"theme/theme1.xml\"/>"
          "</Relationships>";
    // Five cell styles: 0 plain; 1 and 2 with built-in formats 14 and 31 and no applyNumberFormat;
    // 3 with bold font 1 plus wrap and top alignment; 4 with format 22 and font 2 (italic "false",
    // indexed colour 10). Flags are spelled "true" and "false" instead of 1 and 0.
    const QByteArray styles
        = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<fonts count=\"3\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/></font>"
          "<font><b val=\"true\"/><sz val=\"12\"/><color theme=\"4\"/><name val=\"宋体\"/></font>"
          "<font><i val=\"false\"/><color indexed=\"10\"/><name val=\"宋体\"/></font></fonts>"
          "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
          "patternType=\"gray125\"/></fill></fills>"
          "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"31\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyAlignment=\"true\"><alignment "
          "wrapText=\"true\" vertical=\"top\"/></xf>"
          "<xf numFmtId=\"22\" fontId=\"2\" fillId=\"0\" borderId=\"0\"/></cellXfs></styleSheet>";
    // The scheme lists dk1, lt1, dk2, lt2, accent1, so index 4 lands on accent1, 4F81BD. That is
    // the colour expected for the bold font.
    const QByteArray theme
        = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:clrScheme "
          "name=\"x\">"
          "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" "
          "lastClr=\"FFFFFF\"/></a:lt1>"
          "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
          "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1></a:clrScheme></a:themeElements></a:theme>";
    // Two strings. The first holds the escape form of a carriage return. The second has two runs:
    // the first bold and red, the second starting with a preserved space.
    const QByteArray sst
        = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" uniqueCount=\"2\">"
          "<si><t>plain_x000D_text</t></si>"
          "<si><r><rPr><b/><sz val=\"11\"/><color rgb=\"FFFF0000\"/><rFont val=\"宋体\"/></rPr><t>粗</t></r><r><t "
          "xml:space=\"preserve\"> 细</t></r></si></sst>";
    const QByteArray sheet1
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c "
          "r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    // B1 uses style 3, D1 style 1, E1 style 2 and F1 style 4. The error cell in row 2 has no
    // position, so it takes the column after A2, which is B2, where the checks below read it.
    const QByteArray sheet2
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetFormatPr defaultRowHeight=\"12.8\" defaultColWidth=\"11.5\"/>"
          "<cols><col min=\"2\" max=\"3\" width=\"20\" hidden=\"true\" customWidth=\"true\"/></cols><sheetData>"
          "<row r=\"1\" ht=\"30\" customHeight=\"true\" hidden=\"false\">"
          "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"3\"><v>1</v></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
          "<c r=\"D1\" s=\"1\"><v>45306</v></c><c r=\"E1\" s=\"2\"><v>45306.5</v></c><c r=\"F1\" "
          "s=\"4\"><v>0.25</v></c></row>"
          "<row r=\"2\" hidden=\"true\"><c r=\"A2\" "
          "t=\"inlineStr\"><is><r><rPr><i/></rPr><t>斜</t></r><r><t>正</t></r></is></c>"
          "<c t=\"e\"><v>#N/A</v></c><c r=\"D2\" t=\"str\"><f>A1&amp;\"x\"</f><v>plain</v></c></row>"
          "</sheetData></worksheet>";
    // The package holds only these entries, with no content-types part and no root relationships,
    // and the load below is still expected to succeed.
    const QByteArray bytes = zipOf({{QStringLiteral("xl/workbook.xml"), workbook},
                                    {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                                    {QStringLiteral("xl/styles.xml"), styles},
                                    {QStringLiteral("xl/theme/theme1.xml"), theme},
                                    {QStringLiteral("xl/sharedStrings.xml"), sst},
                                    {QStringLiteral("xl/worksheets/sheet1.xml"), sheet1},
                                    {QStringLiteral("xl/worksheets/sheet2.xml"), sheet2}});
    const QString path = m_dir.filePath(QStringLiteral("producers.xlsx"));
    QVERIFY(writeAll(path, bytes));

    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    // The workbook's active sheet is the current one.
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("二"));
    const Worksheet* sheet = doc.currentWorksheet();
    // Shared string 0, with its escape read as a carriage return.
    QCOMPARE(sheet->read(1, 1).toString(), QStringLiteral("plain\rtext"));
    QCOMPARE(sheet->read(1, 2).toString(), QStringLiteral("粗 细"));
    // A pointer to cell B1, used for the copies below.
    const auto rich = sheet->cellAt(1, 2);
    QVERIFY(rich->isRichString());
    QCOMPARE(rich->richString().fragmentCount(), 2);
    QVERIFY(rich->richString().fragmentFormat(0).fontBold());
    QCOMPARE(rich->richString().fragmentFormat(0).fontColor(), QColor(255, 0, 0));
    // Its copies keep the runs, in this workbook and in another.
    QVERIFY(doc.currentWorksheet()->setCell(7, 1, rich));
    QCOMPARE(sheet->cellAt(7, 1)->richString().fragmentCount(), 2);
    Document other;
    QVERIFY(other.currentWorksheet()->setCell(1, 1, rich));
    QCOMPARE(other.cellAt(1, 1)->richString().fragmentCount(), 2);
    QVERIFY(other.cellAt(1, 1)->richString().fragmentFormat(0).fontBold());
    // A boolean stored as 1 reads as true.
    QCOMPARE(sheet->read(1, 3), QVariant(true));
    // Style 1 (format 14) makes 45306 a date, though the style never sets applyNumberFormat.
    QCOMPARE(sheet->read(1, 4).toDate(), QDate(2024, 1, 15));
    // 45306.5 under format 31 is the same day at noon: the fraction 0.5 is half of 24 hours.
    QCOMPARE(sheet->read(1, 5).toDateTime(), QDateTime(QDate(2024, 1, 15), QTime(12, 0)));
    // 0.25 of a day under format 22 is 6 hours, read as a time. readValue still gives the stored
    // 0.25.
    QCOMPARE(sheet->read(1, 6).toTime(), QTime(6, 0));
    QCOMPARE(sheet->readValue(1, 6).toDouble(), 0.25);
    // B1's style 3 gives wrap, bold and top alignment, from an xf that sets applyAlignment="true".
    const Format wrapped = sheet->cellAt(1, 2)->format();
    QVERIFY(wrapped.textWrap());
    QVERIFY(wrapped.fontBold());
    QCOMPARE(wrapped.verticalAlignment(), Format::AlignTop);
    // Theme index 4 is accent1 of the scheme above.
    QCOMPARE(wrapped.fontColor(), QColor(0x4F, 0x81, 0xBD));
    // Theme index 1 is expected to give black, although the scheme's second entry, lt1, holds
    // FFFFFF.
    QCOMPARE(sheet->cellAt(1, 1)->format().fontColor(), QColor(Qt::black));
    // i val="false" must switch italic off, not on.
    QVERIFY(!sheet->cellAt(1, 6)->format().fontItalic());
    // Indexed colour 10 is expected to be red.
    QCOMPARE(sheet->cellAt(1, 6)->format().fontColor(), QColor(Qt::red));
    QCOMPARE(sheet->rowHeight(1), 30.0);
    // Row 3 has no row element, so it takes defaultRowHeight 12.8 from sheetFormatPr.
    QCOMPARE(sheet->rowHeight(3), 12.8);
    QVERIFY(!sheet->isRowHidden(1));
    QVERIFY(sheet->isRowHidden(2));
    // Column 3 lies inside the hidden col range 2 to 3.
    QVERIFY(sheet->isColumnHidden(3));
    QCOMPARE(sheet->columnWidth(2), 20.0);
    // Column 4 has no col entry and takes defaultColWidth 11.5.
    QCOMPARE(sheet->columnWidth(4), 11.5);
    // A2's inline rich text: its two runs joined, the first run italic.
    QCOMPARE(sheet->read(2, 1).toString(), QStringLiteral("斜正"));
    QVERIFY(sheet->cellAt(2, 1)->richString().fragmentFormat(0).fontItalic());
    QCOMPARE(sheet->read(2, 2).toString(), QStringLiteral("#N/A"));
    QCOMPARE(sheet->cellAt(2, 2)->cellType(), Cell::ErrorType);
    // The formula text comes from the f element, while the cached text "plain" stays the value.
    QCOMPARE(sheet->read(2, 4).toString(), QStringLiteral("=A1&\"x\""));
    QCOMPARE(sheet->readValue(2, 4).toString(), QStringLiteral("plain"));

    // Saved again, the rich runs and the flags come back the same.
    const QString saved = m_dir.filePath(QStringLiteral("producers-saved.xlsx"));
    // A new cell, so that the save writes the sheet again.
    QVERIFY(doc.write(5, 1, QStringLiteral("new")));
    QVERIFY(doc.saveAs(saved));
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    const Worksheet* back = again.currentWorksheet();
    QCOMPARE(back->cellAt(1, 2)->richString().fragmentCount(), 2);
    QVERIFY(back->cellAt(1, 2)->richString().fragmentFormat(0).fontBold());
    // The copy made at row 7 before the save kept its runs through it.
    QCOMPARE(back->cellAt(7, 1)->richString().fragmentCount(), 2);
    QVERIFY(back->cellAt(2, 1)->richString().fragmentFormat(0).fontItalic());
    QCOMPARE(back->read(1, 1).toString(), QStringLiteral("plain\rtext"));
    QVERIFY(back->isRowHidden(2));
    // Column 2, the other column of the hidden range, is still hidden after the save.
    QVERIFY(back->isColumnHidden(2));
    QCOMPARE(back->read(1, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(back->read(2, 2).toString(), QStringLiteral("#N/A"));
    QCOMPARE(back->read(5, 1).toString(), QStringLiteral("new"));
}

// The forms of sheet data that files hold. "scanned" tells whether the byte
// scanner reads the form itself or leaves it to the XML reader.
void TestXlsxDocument::sheetDataForms_data()
{
    // Each row's sheetData is wrapped by sheetPartWith and compared through cellsOf, whose form is
    // "REF=value" joined by ";". The value "error" means the load must fail.
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("scanned");
    // Predefined entities and both forms of character reference, resolved in one text.
    QTest::newRow("entities") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" "
        "t=\"inlineStr\"><is><t>a&amp;b&lt;&gt;&quot;&apos;&#x4E2D;&#25991;</t></is></c></row>")
                              << "A1=a&b<>\"'中文" << true;
    QTest::newRow("comments and white space")
        << QByteArray("\n  <row r=\"1\">\n <!-- c --> <c r=\"A1\"> <v>1</v> </c>\n</row>\n") << "A1=1" << true;
    QTest::newRow("quotes and spacing") << QByteArray(
        "<row r='2' ><c r = 'B2' t = 'str' ><f>A1</f><v>x</v></c ></row >")
                                        << "B2==A1" << true;
    // Cells without r take the next column, and rows without r the next row. The two cells become
    // A1 and B1, and the next row's cell becomes A2.
    QTest::newRow("positions left out") << QByteArray(
        "<row><c><v>1</v></c><c><v>2</v></c></row><row><c t=\"b\"><v>1</v></c></row>")
                                        << "A1=1;B1=2;A2=true" << true;
    // Cells that exist but hold nothing show as "REF=". A row with only a height adds no cell.
    QTest::newRow("empty forms") << QByteArray(
        "<row r=\"1\"><c r=\"A1\"/><c r=\"B1\"><v/></c><c r=\"C1\" t=\"inlineStr\"><is/></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t/></is></c></row><row r=\"3\" ht=\"20\" customHeight=\"1\"/>")
                                 << "A1=;B1=;C1=;D1=" << true;
    // A "]]" in ordinary text ends nothing and stays part of the value.
    QTest::newRow("brackets in text") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>[2024]]</t></is></c></row>")
                                      << "A1=[2024]]" << true;
    // t="b" accepts the word true as well as 0. A number in exponent form, -1.5E2, reads as -150.
    QTest::newRow("words for booleans, errors, numbers")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>true</v></c><c r=\"B1\" t=\"b\"><v>0</v></c><c r=\"C1\" "
                      "t=\"e\"><v>#N/A</v></c><c r=\"D1\" t=\"n\"><v>-1.5E2</v></c></row>")
        << "A1=true;B1=false;C1=#N/A;D1=-150" << true;
    // The texts of several t elements in one is are joined in order.
    QTest::newRow("text split over several t") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>前</t><t xml:space=\"preserve\"> 后</t></is></c></row>")
                                               << "A1=前 后" << true;
    QTest::newRow("character data section")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<b>&x]]></t></is></c></row>")
        << "A1=<b>&x" << false;
    QTest::newRow("rich text runs") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>甲</t></r><r><rPr><b/></rPr><t>乙</t></r></is></c></row>")
                                    << "A1=甲乙" << true;
    // A cell written twice in one row: the later value, 3, replaces the earlier one.
    QTest::newRow("later cell wins") << QByteArray(
        "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>3</v></c></row>")
                                     << "A1=1;B1=3" << true;
    QTest::newRow("rows out of order") << QByteArray(
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")
                                       << "A1=1;A2=2" << true;
    // B1 names shared formula 3 before its master A1 appears. B1 is one column right of A1, so D1
    // shifts to E1, while $C1, whose column is fixed, stays.
    QTest::newRow("shared formula first cell later")
        << QByteArray("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"3\"/></c><c r=\"A1\"><f t=\"shared\" "
                      "ref=\"A1:B1\" si=\"3\">$C1+D1</f></c></row>")
        << "A1==$C1+D1;B1==$C1+E1" << true;
    // A v element closed by a c end tag is not well-formed XML and must be refused.
    QTest::newRow("mismatched tags") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</c></row>") << "error" << false;
    // nbsp is not one of XML's predefined entities, so the part is refused.
    QTest::newRow("unknown entity") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>&nbsp;</v></c></row>") << "error"
                                    << false;
    // Stray text between a row and its cell is passed over by the XML reader; the byte scanner
    // leaves this form to it.
    QTest::newRow("text outside cells") << QByteArray("<row r=\"1\">stray<c r=\"A1\"><v>1</v></c></row>") << "A1=1"
                                        << false;
    // Attribute values are what XML makes of their character references.
    QTest::newRow("reference for a shared string's type")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"&#115;\"><v>0</v></c><c r=\"B1\" t=\"&#x73;\"><v>0</v></c></row>")
        << "A1=甲;B1=甲" << true;
    // The reference spells style 1, which formsStyles gives a date format, so 45000 reads as
    // 2023-03-15.
    QTest::newRow("reference for a date style") << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"&#49;\"><v>45000</v></c></row>")
                                                << "A1=2023-03-15" << true;
    // A reference in the middle of the inline type still spells the inline form.
    QTest::newRow("reference inside an inline type") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inline&#83;tr\"><is><t>乙</t></is></c></row>")
                                                     << "A1=乙" << true;
    // The row number and B2 are spelled by references. C2's type is a lone quote, which is no
    // known type, and its value is expected as the plain number 2.
    QTest::newRow("references in positions")
        << QByteArray("<row r=\"&#50;\"><c r=\"&#x42;&#50;\"><v>1</v></c><c r=\"C&#50;\" t=\"&quot;\"><v>2</v></c></row>")
        << "B2=1;C2=2" << true;
    // The shared type and index are spelled by references in the master and in C1 alike. Relative
    // to A1, B1 shifts C1 one column to D1 and C1 shifts it two columns to E1.
    QTest::newRow("reference in a shared formula's index")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><f t=\"&#115;hared\" ref=\"A1:B1\" si=\"&#51;\">C1</f></c><c r=\"B1\">"
                      "<f t=\"shared\" si=\"3\"/></c><c r=\"C1\"><f t=\"shared\" si=\"&#x33;\"/></c></row>")
        << "A1==C1;B1==D1;C1==E1" << true;
}

void TestXlsxDocument::sheetDataForms()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, expected);
    // Every row reuses, and overwrites, the same file name.
    const QString path = m_dir.filePath(QStringLiteral("forms.xlsx"));
    // formsWorkbook from XlsxDocumentTestKit supplies the package around the sheet part, including
    // the shared strings and styles the rows refer to.
    QVERIFY(writeAll(path, formsWorkbook(sheetPartWith(sheetData))));
    Document doc(path);
    if (expected == QLatin1String("error")) {
        QVERIFY(!doc.load());
        // The same error text the XML reader gives for these rows in
        // sheetDataFormsThroughEachReader.
        QVERIFY2(doc.errorString().contains(QStringLiteral("格式错误")), qPrintable(doc.errorString()));
        return;
    }
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(cellsOf(*doc.currentWorksheet()), expected);
    // The parts around the sheet data are read as well, and kept on saving.
    QCOMPARE(doc.currentWorksheet()->margins().left(), 0.25);
    QVERIFY(doc.write(9, 9, QStringLiteral("x")));
    // saveToData builds the whole package in memory. It goes into a temporary file only because
    // Document loads from a path.
    const QByteArray saved = doc.saveToData();
    QVERIFY(!saved.isEmpty());
    // The QTemporaryFile keeps its file until it is destroyed at the end of the test, so reread
    // can open it after close.
    QTemporaryFile again;
    QVERIFY(again.open());
    again.write(saved);
    again.close();
    Document reread(again.fileName());
    QVERIFY2(reread.load(), qPrintable(reread.errorString()));
    // The margins come from the elements sheetPartWith puts around the sheet data. Left was 0.25
    // before the save, and top is 1.0 after the reload.
    QCOMPARE(reread.currentWorksheet()->margins().top(), 1.0);
    QCOMPARE(reread.read(9, 9).toString(), QStringLiteral("x"));
}

// The same forms through each reader alone: the byte scanner reads what it
// handles and refuses the rest without leaving cells behind; the XML reader reads all.
void TestXlsxDocument::sheetDataFormsThroughEachReader_data()
{
    // Both tests share one row table, including the scanned column that sheetDataForms does not
    // fetch.
    sheetDataForms_data();
}

void TestXlsxDocument::sheetDataFormsThroughEachReader()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, expected);
    QFETCH(bool, scanned);
    // Only the sheet part is built. The shared strings and styles go into a bare Workbook, so each
    // reader is run alone, with no package around it.
    const QByteArray part = sheetPartWith(sheetData);
    Workbook book;
    QString bookError;
    QVERIFY(book.loadSharedStrings(formsStrings, QStringLiteral("xl/sharedStrings.xml"), &bookError));
    QVERIFY(book.styles.load(formsStyles, {}, &bookError));
    // Each reader is forced in turn, with a fresh sheet on the same workbook each time.
    for (const auto reader : {Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader}) {
        const bool byBytes = reader == Worksheet::SheetDataReader::ByteScanner;
        const char* name = byBytes ? "byte scanner" : "XML reader";
        Worksheet sheet(QStringLiteral("S"), &book);
        QString error;
        const bool loaded = sheet.load(part, &error, reader);
        // The scanner refuses every row not marked scanned as well as the error rows; the XML
        // reader refuses only the error rows. Each reader's message carries its own text.
        if (expected == QLatin1String("error") || (byBytes && !scanned)) {
            QVERIFY2(!loaded, name);
            QVERIFY2(error.contains(byBytes ? QStringLiteral("字节读取") : QStringLiteral("格式错误")),
                     qPrintable(error));
            // A refused load leaves the sheet with no dimension and null margins, so nothing read
            // before the refusal stays behind.
            QVERIFY2(!sheet.dimension().isValid(), name);
            QVERIFY2(sheet.margins().isNull(), name);
            continue;
        }
        QVERIFY2(loaded, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), error)));
        QCOMPARE(cellsOf(sheet), expected);
        // Both margins come from the same part, whichever reader read the sheet data.
        QCOMPARE(sheet.margins().left(), 0.25);
        QCOMPARE(sheet.margins().top(), 1.0);
    }
}

// The bytes read straight are those the XML reader finds to be the sheet's
// one sheet data, of a part in UTF-8: text that only looks like it is read
// as the XML says.
void TestXlsxDocument::onlyTheSheetsOwnRows_data()
{
    // part is a whole worksheet part. expected uses the same "REF=value" form and is empty when no
    // cell belongs to the sheet.
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("expected");
    // Whether the byte scanner reads the part alone (else the XML reader does).
    QTest::addColumn<bool>("scanned");
    // The real rows hold 1 and 2, the decoy's 9 and FAKE-4, so any decoy cell that gets read shows
    // in the result.
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\">"
                            "<v>2</v></c></row></sheetData>";
    const QByteArray decoy = "<sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c><c r=\"B1\"><v>9</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>FAKE-4</t></is></c></row></sheetData>";
    // A sheetData start tag inside a comment must not be taken as the start of the data.
    QTest::newRow("named in a comment first") << head + "<!-- <sheetData> -->" + data + "</worksheet>"
                                              << "A1=1;A2=2" << true;
    QTest::newRow("rows in a comment first") << head + "<!-- " + decoy + " -->" + data + "</worksheet>"
                                             << "A1=1;A2=2" << true;
    QTest::newRow("a row in a comment in the data")
        << head + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><!-- <row r=\"3\"><c r=\"A3\"><v>3</v>"
                  "</c></row> --><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>"
        << "A1=1;A2=2" << true;
    // The decoy inside a processing instruction; the scanner leaves this form to the XML reader.
    QTest::newRow("in a processing instruction first") << head + "<?x " + decoy + "?>" + data + "</worksheet>"
                                                       << "A1=1;A2=2" << false;
    QTest::newRow("in a CDATA section first") << head + "<extLst><![CDATA[" + decoy + "]]></extLst>" + data
                                                     + "</worksheet>"
                                              << "A1=1;A2=2" << false;
    // The only sheetData is nested in another element, so the sheet has no cells and expected is
    // empty.
    QTest::newRow("inside another element") << head + "<extLst>" + decoy + "</extLst></worksheet>" << "" << true;
    QTest::newRow("inside another element, then the data")
        << head + "<extLst><ext xmlns:x=\"urn:x\"><x:a>" + decoy + "</x:a></ext></extLst>" + data + "</worksheet>"
        << "A1=1;A2=2" << true;
    // The single byte E9 in ISO-8859-1 is é. The scanner is expected to read this part too, giving
    // café.
    QTest::newRow("in another encoding")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + head
               + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData>"
                 "</worksheet>"
        << "A1=café" << true;
    // Rows, cells and what cells hold are the sheet's by their namespace,
    // whatever their prefix: those of another (named by another prefix, or
    // by the prefix or default namespace bound anew) are passed over with
    // their content, and take no column of a cell without a position.
    QTest::newRow("a row of another namespace")
        << head
               + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><y:row xmlns:y=\"urn:y\" r=\"2\">"
                 "<y:c r=\"A2\"><y:v>9</y:v></y:c></y:row><row r=\"3\" xmlns=\"urn:y\"><c r=\"A3\"><v>9</v></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>"
        << "A1=1;A2=2" << false;
    // The first c is A1. The y:c and the c whose default namespace is rebound are skipped and take
    // no column. The last c only declares a prefix, is still the sheet's, and becomes B1.
    QTest::newRow("cells of another namespace")
        << head
               + "<sheetData><row r=\"1\"><c><v>1</v></c><y:c xmlns:y=\"urn:y\"><y:v>9</y:v></y:c>"
                 "<c xmlns=\"urn:y\"><v>9</v></c><c xmlns:y=\"urn:y\"><v>2</v></c></row></sheetData></worksheet>"
        << "A1=1;B1=2" << false;
    // Only the sheet's v, t, r and f count. A1 keeps 1, B1 joins a and b, and C1 has no formula,
    // just the value 2.
    QTest::newRow("values, formulas and texts of another namespace")
        << head
               + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v><y:v xmlns:y=\"urn:y\">9</y:v></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><is><t>a</t><t xmlns=\"urn:y\">9</t><y:r xmlns:y=\"urn:y\"><y:t>9</y:t>"
                 "</y:r><r><t>b</t><y:t xmlns:y=\"urn:y\">9</y:t></r></is><y:is xmlns:y=\"urn:y\"><y:t>9</y:t>"
                 "</y:is></c><c r=\"C1\"><y:f xmlns:y=\"urn:y\">1+1</y:f><v>2</v></c></row></sheetData></worksheet>"
        << "A1=1;B1=ab;C1=2" << false;
    // Another prefix bound to the spreadsheet namespace still names the sheet's own cell.
    QTest::newRow("a cell of another prefix of the spreadsheet namespace")
        << head
               + "<sheetData><row r=\"1\"><m:c xmlns:m=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                 "r=\"A1\"><m:v>1</m:v></m:c></row></sheetData></worksheet>"
        << "A1=1" << false;
    // A1 rebinds x to urn:y and is skipped. B1 rebinds only the default namespace, so x still
    // names the sheet and B1 = 2. C1 is unprefixed while no default namespace is declared, and row
    // 2 rebinds x, so both are skipped.
    QTest::newRow("prefixed x:, the prefix bound anew") << QByteArray(
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"A1\" xmlns:x=\"urn:y\"><x:v>9</x:v></x:c><x:c r=\"B1\" xmlns=\"urn:y\"><x:v>2"
        "</x:v></x:c><c r=\"C1\"><v>9</v></c></x:row><x:row r=\"2\" xmlns:x=\"urn:y\"><x:c r=\"A2\"><x:v>9</x:v>"
        "</x:c></x:row></x:sheetData></x:worksheet>") << "B1=2"
                                                        << false;
    // A processing instruction in a text adds nothing to it (the XML
    // reader's to read); a comment neither, read straight from the bytes.
    QTest::newRow("processing instructions in texts")
        << head
               + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a<?x y?>  </t></is></c>"
                 "<c r=\"B1\" t=\"str\"><v><?x?> b</v></c></row></sheetData></worksheet>"
        << "A1=a  ;B1= b" << false;
    // Comments are dropped from texts with the white space around them kept: "a  " and " b".
    // Inside a value they join its parts, so 1 and 2 give 12.
    QTest::newRow("comments in texts")
        << head
               + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a<!--x-->  </t></is></c>"
                 "<c r=\"B1\" t=\"str\"><v><!--x--> b</v></c><c r=\"C1\"><v>1<!--x-->2</v></c></row></sheetData>"
                 "</worksheet>"
        << "A1=a  ;B1= b;C1=12" << true;
}

void TestXlsxDocument::onlyTheSheetsOwnRows()
{
    QFETCH(QByteArray, part);
    QFETCH(QString, expected);
    QFETCH(bool, scanned);
    // In windows of every size: a comment or a row meets a cut anywhere.
    for (const qint64 piece : {qint64(1), qint64(5), qint64(0)}) {
    // Window sizes 1, 5 and 0, set globally. The loop ends on 0, the value the scope guard in
    // sheetElementsOfAnotherNamespace restores, so later tests see that setting.
    PartText::setPiecesForTesting(piece);
    // Any lets the sheet pick its reader; the two forced readers follow.
    for (const auto reader : {Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::ByteScanner,
                              Worksheet::SheetDataReader::XmlReader}) {
        Worksheet sheet(QStringLiteral("S"), nullptr);
        QString error;
        const bool loaded = sheet.load(part, &error, reader);
        // For parts not marked scanned, only the scanner's refusal is checked.
        if (reader == Worksheet::SheetDataReader::ByteScanner && !scanned) {
            QVERIFY(!loaded);
            continue;
        }
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(cellsOf(sheet), expected);
    }
    }
    // The import's reader, which keeps no workbook, reads the same rows.
    const QString path = m_dir.filePath(QStringLiteral("own-rows.xlsx"));
    QVERIFY(writeAll(path, workbookWith(part)));
    // SheetReader reads the rows from the file on disk, without a Workbook or Worksheet.
    SheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    // Collects each row's cells in the "REF=value" form that cellsOf gives, so one expected string
    // serves both.
    struct Seen : SheetReader::Rows
    {
        QStringList cells;
        bool row(int row, const QVector<SheetReader::CellValue>& values, QString*) override
        {
            // CellReference turns a row and column into a reference, for example row 2, column 1
            // into A2.
            for (const SheetReader::CellValue& v : values)
                cells << CellReference(row, v.column).toString() + QLatin1Char('=') + v.value.toString();
            return true;
        }
        // Empties what was collected, so a reader that starts the rows over does not leave cells
        // from the earlier pass behind.
        void restart() override { cells.clear(); }
    } seen;
    QVERIFY2(reader.readRows(seen), qPrintable(reader.errorString()));
    QCOMPARE(seen.cells.join(QLatin1Char(';')), expected);
}

// The shared strings of common parts are read straight from the bytes, the
// rest by the XML reader; both give the same texts and runs.
void TestXlsxDocument::sharedStringFormsThroughEachReader_data()
{
    // strings is the content placed inside sst.
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QString>("expected"); // the texts joined by "|", then the number of texts with runs
    QTest::addColumn<bool>("scanned");
    // Two texts, the second with its spaces kept by xml:space. No runs, so the count is 0.
    QTest::newRow("plain texts") << QByteArray("<si><t>甲</t></si>\n<si><t xml:space=\"preserve\"> 乙 </t></si>")
                                 << "甲| 乙 ;0" << true;
    QTest::newRow("LibreOffice's runs")
        << QByteArray("<si><r><rPr><sz val=\"10\"/><rFont val=\"Noto Sans CJK SC\"/><family val=\"2\"/></rPr>"
                      "<t xml:space=\"preserve\">其他</t></r><r><rPr><sz val=\"10\"/><rFont val=\"DejaVu Sans\"/>"
                      "<family val=\"2\"/></rPr><t xml:space=\"preserve\">15</t></r></si>")
        << "其他15;1" << true;
    // The first string has runs plus a bare t after them, all joined in order. The second's odd
    // tint value does not stop the load. Both have runs, so the count is 2.
    QTest::newRow("runs with bold, colour and entities")
        << QByteArray("<si><r><rPr><b/><i val=\"0\"/><color rgb=\"FFFF0000\"/><u val=\"single\"/><strike/>"
                      "<vertAlign val=\"superscript\"/></rPr><t>a&amp;b&#x4E2D;&lt;</t></r><r><t>plain</t><t>2</t></r>"
                      "<t>tail</t></si><si><r><rPr><color theme=\"1\" tint=\"&quot;\"/></rPr><t>c</t></r></si>")
        << "a&b中<plain2tail|c;2" << true;
    // Five strings: four empty (no t, an empty t twice, a run without t) and then x. The two with
    // r elements count as rich, the empty run included, so the count is 2.
    QTest::newRow("empty forms") << QByteArray("<si/><si><t/></si><si><t></t></si><si><r/></si>"
                                               "<si><r><rPr/><t>x</t></r></si>")
                                 << "||||x;2" << true;
    QTest::newRow("escaped characters") << QByteArray("<si><t>_x000D_行</t></si>") << "\r行;0" << true;
    // Properties met again are not read again; a second set in one run adds to the first.
    QTest::newRow("repeated properties")
        << QByteArray("<si><r><rPr><b/><sz val=\"9\"/></rPr><t>a</t></r></si><si><r><rPr><b/><sz val=\"9\"/></rPr>"
                      "<t>b</t></r><r><rPr><b/><sz val=\"9\"/></rPr><t>c</t></r></si>")
        << "a|bc;2" << true;
    // The middle string's run has two property sets. All three strings have runs, so the count is
    // 3.
    QTest::newRow("two sets of properties in one run")
        << QByteArray("<si><r><rPr><i/></rPr><t>d</t></r></si><si><r><rPr><b/></rPr><rPr><i/></rPr><t>e</t></r></si>"
                      "<si><r><rPr><i/></rPr><t>f</t></r></si>")
        << "d|e|f;3" << true;
    // A si start tag inside a comment adds no string.
    QTest::newRow("comments between strings") << QByteArray("<si><t>a</t></si><!-- <si> --><si><t>b</t></si>")
                                              << "a|b;0" << true;
    // An sst end tag inside a comment does not end the table.
    QTest::newRow("end tag in a comment") << QByteArray("<si><t>a</t></si><!-- </sst> -->") << "a;0" << true;
    // References in the font name, size, colour and xml:space value. The last one spells preserve,
    // so the spaces around x stay.
    QTest::newRow("references in attribute values")
        << QByteArray("<si><r><rPr><rFont val=\"A&#38;B\"/><sz val=\"1&#x31;\"/><color rgb=\"FF&#70;F0000\"/></rPr>"
                      "<t xml:space=\"&#112;reserve\"> x </t></r></si>")
        << " x ;1" << true;
    // A processing instruction holding a whole string adds nothing; the scanner leaves this form
    // to the XML reader.
    QTest::newRow("strings in a processing instruction")
        << QByteArray("<?x <si><t>b</t></si>?><si><t>a</t></si>") << "a;0" << false;
    // Comments in a text add nothing to it, and the white space after them
    // is its own; processing instructions neither (the XML reader's to read).
    QTest::newRow("comments in texts") << QByteArray(
        "<si><t xml:space=\"preserve\">abc<!--c-->   </t></si><si><t><!--c-->  </t></si><si><r><rPr><b/>"
        "</rPr><t>a<!--c--> </t></r><r><t><!--c--><!--d--> b&amp;<!---->c</t></r></si>")
                                       << "abc   |  |a  b&c;1" << true;
    // Processing instructions dropped from texts with the white space kept. The second string is a
    // run, which makes the count 1.
    QTest::newRow("processing instructions in texts")
        << QByteArray("<si><t>abc<?x y?>   </t></si><si><r><t><?x?>  </t></r></si>") << "abc   |  ;1" << false;
    // Strings, texts and runs of another namespace are none of the table's,
    // named by another prefix or by the default namespace bound anew: the
    // indexes after them stay. A prefix bound to the spreadsheet namespace
    // names its own.
    QTest::newRow("strings of another namespace")
        << QByteArray("<si><t>a</t></si><y:si xmlns:y=\"urn:y\"><y:t>x</y:t></y:si><si xmlns=\"urn:y\"><t>x</t></si>"
                      "<si><t>b</t></si>")
        << "a|b;0" << false;
    // Only a and b are read. The first string has no run of the sheet's namespace and the second
    // does, so the count is 1.
    QTest::newRow("texts and runs of another namespace") << QByteArray(
        "<si><t>a</t><y:t xmlns:y=\"urn:y\">x</y:t><t xmlns=\"urn:y\">x</t><y:r xmlns:y=\"urn:y\"><y:t>x"
        "</y:t></y:r></si><si><r><t>b</t><y:t xmlns:y=\"urn:y\">x</y:t></r><r xmlns=\"urn:y\"><t>x</t></r>"
        "</si>") << "a|b;1" << false;
    // m, bound to the spreadsheet namespace, names the table's own si, so m takes index 0.
    QTest::newRow("a prefix bound to the spreadsheet namespace")
        << QByteArray("<m:si xmlns:m=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><m:t>m</m:t></m:si>"
                      "<si><t>a</t></si>")
        << "m|a;0" << false;
    // Forms the XML reader alone reads.
    QTest::newRow("phonetic runs") << QByteArray("<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh>"
                                                 "<phoneticPr fontId=\"1\"/></si>")
                                   << "漢字;0" << false;
    // Forms the scanner leaves to the XML reader: CDATA, line ends and run properties with foreign
    // or nested elements.
    QTest::newRow("CDATA") << QByteArray("<si><t><![CDATA[a<b]]></t></si>") << "a<b;0" << false;
    // XML's line-end rule turns CR LF into LF.
    QTest::newRow("carriage return") << QByteArray("<si><t>a\r\nb</t></si>") << "a\nb;0" << false;
    // A run whose properties hold a foreign or nested element still counts as a run, so the count
    // is 1.
    QTest::newRow("prefixed run property")
        << QByteArray("<si><r><rPr><x:b xmlns:x=\"urn:x\"/></rPr><t>p</t></r></si>") << "p;1" << false;
    QTest::newRow("nested run property")
        << QByteArray("<si><r><rPr><sz val=\"9\"><x/></sz></rPr><t>n</t></r></si>") << "n;1" << false;
    QTest::newRow("malformed") << QByteArray("<si><t>a</si>") << "error" << false;
    // What XML does not allow is refused by both.
    QTest::newRow("comment holding --") << QByteArray("<si><t>a</t></si><!-- a -- b -->") << "error" << false;
    // An unended comment is refused by both readers.
    QTest::newRow("comment not ended") << QByteArray("<si><t>a</t></si><!-- a") << "error" << false;
    // Each of the rows from here on breaks an XML rule: a repeated attribute, attributes with no
    // space between them, a name starting with a digit, an undeclared prefix, a control character,
    // an overlong UTF-8 form, a sign in a reference, and an undeclared entity in an attribute.
    QTest::newRow("attribute named twice") << QByteArray("<si><t a=\"1\" a=\"2\">x</t></si>") << "error" << false;
    QTest::newRow("attributes not apart") << QByteArray("<si><t a=\"1\"b=\"2\">x</t></si>") << "error" << false;
    QTest::newRow("attribute name of no XML")
        << QByteArray("<si><r><rPr><b 1v=\"1\"/></rPr><t>x</t></r></si>") << "error" << false;
    QTest::newRow("undeclared prefix") << QByteArray("<si><t p:a=\"1\">x</t></si>") << "error" << false;
    QTest::newRow("control character") << QByteArray("<si><t>a\x01</t></si>") << "error" << false;
    QTest::newRow("overlong UTF-8") << QByteArray("<si><t>a\xC0\xBC</t></si>") << "error" << false;
    QTest::newRow("character reference with a sign") << QByteArray("<si><t>&#x+41;</t></si>") << "error" << false;
    QTest::newRow("entity in an attribute") << QByteArray("<si><t a=\"&e;\">x</t></si>") << "error" << false;
}

void TestXlsxDocument::sharedStringFormsThroughEachReader()
{
    QFETCH(QByteArray, strings);
    QFETCH(QString, expected);
    QFETCH(bool, scanned);
    // count="9" whatever the rows hold, and the expected texts count the si elements instead:
    // "plain texts" has two.
    const QByteArray part = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"9\">"
                            + strings + "</sst>";
    // Carry the scanner's texts and runs over to the XML reader's pass, which runs second.
    QVector<QString> texts;
    QHash<int, RichString> runs;
    for (const auto reader : {Workbook::PartReader::ByteScanner, Workbook::PartReader::XmlReader}) {
        const bool byBytes = reader == Workbook::PartReader::ByteScanner;
        const char* name = byBytes ? "byte scanner" : "XML reader";
        Workbook book;
        QString error;
        const bool loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error, reader);
        // The same rule as for sheet data: the scanner refuses unscanned rows, and both readers
        // refuse the error rows.
        if (expected == QLatin1String("error") || (byBytes && !scanned)) {
            QVERIFY2(!loaded, name);
            QVERIFY2(error.contains(byBytes ? QStringLiteral("字节读取") : QStringLiteral("格式错误")),
                     qPrintable(error));
            continue;
        }
        QVERIFY2(loaded, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), error)));
        QVector<QString> table;
        // The table counts from 0 to sharedStringCount() − 1.
        for (int i = 0; i < book.sharedStringCount(); ++i)
            table.append(book.sharedString(i));
        QCOMPARE(QStringList(table.toList()).join(QLatin1Char('|')) + QLatin1Char(';')
                     + QString::number(book.richSharedStringCount()),
                 expected);
        QHash<int, RichString> read;
        for (int i = 0; i < table.size(); ++i)
            if (book.hasRichSharedString(i))
                read.insert(i, book.richSharedString(i));
        // Only when the scanner read the part too: the XML reader's texts and runs must equal the
        // scanner's, index by index.
        if (!byBytes && scanned) {
            QCOMPARE(table, texts);
            QVERIFY(read == runs);
        }
        texts = table;
        runs = read;
    }
}

namespace {

// What a sheet holds beside its cells: its format, columns, merges and page.
QString layoutOf(const Worksheet& sheet)
{
    QStringList merges;
    for (const CellRange& range : sheet.mergedCells())
        merges << range.toString();
    QStringList widths;
    // Columns 1 to 3 are the ones the cases below give widths to.
    for (int column = 1; column <= 3; ++column)
        widths << QString::number(sheet.columnWidth(column));
    // One text for everything, so a single QCOMPARE shows any difference in cells, default row
    // height, widths, merges, left margin or paper size.
    return cellsOf(sheet)
           + QStringLiteral(" | row height %1 | widths %2 | merges %3 | left margin %4 | paper %5")
                 .arg(sheet.defaultRowHeight())
                 .arg(widths.join(QLatin1Char(',')), merges.join(QLatin1Char(',')))
                 .arg(sheet.margins().left())
                 .arg(sheet.pageSetupAttribute(QStringLiteral("paperSize")));
}

} // namespace

// The elements beside the sheet data are the sheet's by their namespace as
// well: those of another namespace (named by another prefix, or by the
// prefix or default namespace bound anew) read as if they were not there,
// by each reader, in windows of every size, in both spellings.
void TestXlsxDocument::sheetElementsOfAnotherNamespace_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("without"); // the part without them
    QTest::addColumn<QByteArray>("kept");    // the elements a save keeps as they stand
    // %P and %R are placeholders that TextsAndNamespaces::spelled fills in for the chosen
    // spelling.
    const QByteArray format = "<%PsheetFormatPr defaultRowHeight=\"20\"/>";
    const QByteArray columns = "<%Pcols><%Pcol min=\"2\" max=\"2\" width=\"30\" customWidth=\"1\"/></%Pcols>";
    const QByteArray data = "<%PsheetData><%Prow r=\"1\"><%Pc r=\"A1\"><%Pv>1</%Pv></%Pc></%Prow></%PsheetData>";
    const QByteArray merges = "<%PmergeCells count=\"1\"><%PmergeCell ref=\"A1:B1\"/></%PmergeCells>";
    // The sheet's own values: default row height 20, column 2 width 30, merge A1:B1, left margin
    // 0.5, paper 8.
    const QByteArray page = "<%PpageMargins left=\"0.5\" right=\"0.5\" top=\"1\" bottom=\"1\" header=\"0\" "
                            "footer=\"0\"/><%PpageSetup paperSize=\"8\"/>";
    // Each with the elements of another namespace inserted before the
    // sheet's own element of the number given (5: after the last), where
    // they would count if they were taken: columns before the sheet's (the
    // first entry of a column is kept), a format or page after.
    const QList<QPair<QByteArray, QPair<int, QByteArray>>> inserted = {
        {"a sheet format",
         {1, "<y:sheetFormatPr defaultRowHeight=\"40\"/><%PsheetFormatPr %R defaultRowHeight=\"30\"/>"}},
        {"columns",
         {1, "<y:cols><y:col min=\"1\" max=\"3\" width=\"50\"/></y:cols><%Pcols %R><%Pcol min=\"1\" max=\"1\" "
             "width=\"40\"/></%Pcols>"}},
        {"sheet data",
         {3, "<y:sheetData><y:row r=\"2\"><y:c r=\"A2\"><y:v>9</y:v></y:c></y:row></y:sheetData><%PsheetData %R>"
             "<%Prow r=\"3\"><%Pc r=\"A3\"><%Pv>9</%Pv></%Pc></%Prow></%PsheetData>"}},
        {"merges",
         {3, "<y:mergeCells count=\"1\"><y:mergeCell ref=\"C3:D4\"/></y:mergeCells><%PmergeCells %R count=\"1\">"
             "<%PmergeCell ref=\"E5:F6\"/></%PmergeCells>"}},
        {"a page",
         {5, "<y:pageMargins left=\"2\" right=\"2\" top=\"2\" bottom=\"2\" header=\"0\" footer=\"0\"/>"
             "<%PpageSetup %R paperSize=\"11\"/>"}},
    };
    // And inside the elements kept: a column, a merge of another namespace.
    const QByteArray columnsInside
        = "<%Pcols><y:col min=\"1\" max=\"1\" width=\"50\"/><%Pcol min=\"2\" max=\"2\" width=\"30\" "
          "customWidth=\"1\"/><%Pcol %R min=\"3\" max=\"3\" width=\"50\"/></%Pcols>";
    // Inside the kept elements: a foreign column 1 and a foreign merge C3:D4, next to entries
    // marked %R.
    const QByteArray mergesInside = "<%PmergeCells count=\"1\"><y:mergeCell ref=\"C3:D4\"/><%PmergeCell ref=\"A1:B1\"/>"
                                    "<%PmergeCell %R ref=\"E5:F6\"/></%PmergeCells>";
    // Each case is written twice: once unprefixed, and once with the sheet's elements prefixed x:.
    for (const bool prefixed : {false, true}) {
        const QByteArray p = prefixed ? "x:" : "";
        // own lists the five blocks in order. i runs one past the end, where own.value(i) gives an
        // empty array, so at = 5 puts the foreign text after the last block and at = -1 puts it
        // nowhere.
        const auto part = [&](int at, const QByteArray& foreign, const QByteArray& cols, const QByteArray& mergeCells) {
            const QList<QByteArray> own = {format, cols, data, mergeCells, page};
            QByteArray body;
            for (int i = 0; i <= own.size(); ++i)
                body += (i == at ? foreign : QByteArray()) + own.value(i);
            return TextsAndNamespaces::rootTag("worksheet", prefixed) + TextsAndNamespaces::spelled(body, prefixed)
                   + "</" + p + "worksheet>";
        };
        // The same sheet with nothing foreign, whose layout every case must match.
        const QByteArray without = part(-1, QByteArray(), columns, merges);
        const char* spelling = prefixed ? ", prefixed x:" : "";
        // kept is the foreign text in the same spelling, which must appear unchanged in the saved
        // part.
        for (const auto& kind : inserted)
            QTest::addRow("%s of another namespace%s", kind.first.constData(), spelling)
                << part(kind.second.first, kind.second.second, columns, merges) << without
                << TextsAndNamespaces::spelled(kind.second.second, prefixed);
        // (The columns and merges a save writes anew are those read.)
        QTest::addRow("a column and a merge of another namespace inside%s", spelling)
            << part(-1, QByteArray(), columnsInside, mergesInside) << without << QByteArray();
    }
}

void TestXlsxDocument::sheetElementsOfAnotherNamespace()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, without);
    QFETCH(QByteArray, kept);
    // Loaded from the part without foreign elements, this sheet gives the expected layout.
    Worksheet plain(QStringLiteral("S"), nullptr);
    QString error;
    QVERIFY2(plain.load(without, &error), qPrintable(error));
    const QString expected = layoutOf(plain);
    {
        // Resets the window size to 0 on leaving the block, also when a failed check returns
        // early.
        const auto windows = qScopeGuard([] { PartText::setPiecesForTesting(0); });
        for (const qint64 piece : {qint64(1), qint64(5), qint64(0)}) {
            PartText::setPiecesForTesting(piece);
            // Any and the XML reader are each run against the same expected layout.
            for (const auto reader : {Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::XmlReader}) {
                Worksheet sheet(QStringLiteral("S"), nullptr);
                QVERIFY2(sheet.load(part, &error, reader), qPrintable(error));
                QCOMPARE(layoutOf(sheet), expected);
            }
        }
    }
    // Saved after an edit, the elements passed over stay as they stand, and
    // read as they did.
    Worksheet sheet(QStringLiteral("S"), nullptr);
    // Loaded with the default reader for the save check.
    QVERIFY2(sheet.load(part, &error), qPrintable(error));
    // The same write on both sheets, so their cells still match in the final comparison.
    QVERIFY(sheet.write(9, 9, QStringLiteral("后")) && plain.write(9, 9, QStringLiteral("后")));
    const QByteArray saved = sheet.save(part);
    // On failure the saved part is printed.
    QVERIFY2(saved.contains(kept), saved.constData());
    // Where they stood: between the same elements of the sheet's own.
    if (!kept.isEmpty()) {
        // The kept text is replaced by a marker element, so its place among the top-level elements
        // can be compared. dimension is removed from the list, since the parts built here hold
        // none. The lambda takes xml by value, so replace changes only its copy.
        const auto order = [&kept](QByteArray xml) {
            QStringList names = topLevelElements(xml.replace(kept, "<kept/>"));
            names.removeAll(QStringLiteral("dimension"));
            return names;
        };
        QCOMPARE(order(saved), order(part));
    }
    Worksheet again(QStringLiteral("S"), nullptr);
    QVERIFY2(again.load(saved, &error), qPrintable(error));
    // After the save, the foreign elements still read as if absent.
    QCOMPARE(layoutOf(again), layoutOf(plain));
}

// A sheet's or shared-string table's document element is of the
// spreadsheet namespace, transitional or strict (or of none, as parts
// written by hand are): one of another namespace is no sheet or table, and
// is refused alike by both readers.
void TestXlsxDocument::documentElementsNamespace_data()
{
    QTest::addColumn<QByteArray>("prefix"); // of the elements' names
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<bool>("read");
    // The quotes belong to the values, so they follow xmlns= directly.
    const QByteArray transitional = "\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray strict = "\"http://purl.oclc.org/ooxml/spreadsheetml/main\"";
    QTest::newRow("transitional") << QByteArray() << "xmlns=" + transitional << true;
    QTest::newRow("transitional, prefixed x:") << QByteArray("x:") << "xmlns:x=" + transitional << true;
    QTest::newRow("strict") << QByteArray() << "xmlns=" + strict << true;
    QTest::newRow("strict, prefixed x:") << QByteArray("x:") << "xmlns:x=" + strict << true;
    // No namespace at all, as hand-written parts may have.
    QTest::newRow("none") << QByteArray() << QByteArray() << true;
    QTest::newRow("another namespace") << QByteArray() << QByteArray("xmlns=\"urn:y\"") << false;
    QTest::newRow("another namespace, prefixed x:") << QByteArray("x:") << QByteArray("xmlns:x=\"urn:y\"") << false;
    // The elements are prefixed x:, which is bound to urn:y. Making the spreadsheet namespace the
    // default does not change their namespace.
    QTest::newRow("another namespace, the default one the spreadsheet's")
        << QByteArray("x:") << "xmlns:x=\"urn:y\" xmlns=" + transitional << false;
    // The unprefixed elements sit in urn:y. Binding the spreadsheet namespace to m does not change
    // theirs.
    QTest::newRow("another namespace, the spreadsheet's bound to another prefix")
        << QByteArray() << "xmlns=\"urn:y\" xmlns:m=" + transitional << false;
}

void TestXlsxDocument::documentElementsNamespace()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, declaration);
    QFETCH(bool, read);
    const QByteArray p = prefix;
    // A sheet whose A1 is shared string 0 and a table whose entry 0 is 甲, both spelled with the
    // row's prefix and declaration.
    const QByteArray sheetPart = "<" + p + "worksheet " + declaration + "><" + p + "sheetData><" + p + "row r=\"1\"><"
                                 + p + "c r=\"A1\" t=\"s\"><" + p + "v>0</" + p + "v></" + p + "c></" + p + "row></" + p
                                 + "sheetData></" + p + "worksheet>";
    const QByteArray stringsPart
        = "<" + p + "sst " + declaration + "><" + p + "si><" + p + "t>甲</" + p + "t></" + p + "si></" + p + "sst>";
    // Any and the XML reader for the sheet, each paired with the part reader of the same kind for
    // the table.
    for (const auto reader : {Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::XmlReader}) {
        const bool byXml = reader == Worksheet::SheetDataReader::XmlReader;
        Workbook book;
        QString error;
        const bool strings
            = book.loadSharedStrings(stringsPart, QStringLiteral("xl/sharedStrings.xml"), &error,
                                     byXml ? Workbook::PartReader::XmlReader : Workbook::PartReader::Any);
        QCOMPARE(strings, read);
        if (!read) {
            // The error names sst as the root element that was looked for.
            QVERIFY2(error.contains(QStringLiteral("根元素不是 sst")), qPrintable(error));
            // Loading the kit's formsStrings gives the sheet a table, so the next check sees the
            // sheet's own refusal.
            QVERIFY(book.loadSharedStrings(formsStrings, QStringLiteral("xl/sharedStrings.xml"), &error));
        }
        Worksheet sheet(QStringLiteral("S"), &book);
        QCOMPARE(sheet.load(sheetPart, &error, reader), read);
        // A1 reaches 甲 through the table just read.
        if (read)
            QCOMPARE(cellsOf(sheet), QStringLiteral("A1=甲"));
        else
            QVERIFY2(error.contains(QStringLiteral("根元素不是 worksheet")), qPrintable(error));
    }
    // The byte scanner reads those it may alone.
    Workbook book;
    QString error;
    // With the scanner forced, the outcome must match read for both the table and the sheet.
    QCOMPARE(book.loadSharedStrings(stringsPart, QStringLiteral("xl/sharedStrings.xml"), &error,
                                    Workbook::PartReader::ByteScanner),
             read);
    Worksheet sheet(QStringLiteral("S"), &book);
    QCOMPARE(sheet.load(sheetPart, &error, Worksheet::SheetDataReader::ByteScanner), read);
}

// A run's properties are its font's by their namespace too: a property, or
// a whole set of them, of another namespace says nothing of the font and is
// not kept with the run's properties, in inline and shared strings alike.
void TestXlsxDocument::runPropertiesOfAnotherNamespace()
{
    // The first run holds a foreign bold, an italic, and a size with a foreign child. The second
    // has a foreign property set and a set whose default is rebound to urn:y, so none of its
    // properties belong to the sheet.
    const QByteArray runs = "<r><rPr><y:b xmlns:y=\"urn:y\"/><i/><sz val=\"9\"><y:x xmlns:y=\"urn:y\"/></sz></rPr>"
                            "<t>a</t></r><r><y:rPr xmlns:y=\"urn:y\"><y:b/></y:rPr><rPr xmlns=\"urn:y\"><b/></rPr>"
                            "<t>b</t></r>";
    Workbook book;
    QString error;
    // The same runs appear as shared string 0 and as the inline string of B1.
    QVERIFY2(book.loadSharedStrings("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si>"
                                        + runs + "</si></sst>",
                                    QStringLiteral("xl/sharedStrings.xml"), &error),
             qPrintable(error));
    Worksheet sheet(QStringLiteral("S"), &book);
    QVERIFY2(sheet.load(sheetPartWith("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is>"
                                      + runs + "</is></c></row>"),
                        &error),
             qPrintable(error));
    // Column 1 holds the shared string and column 2 the inline one.
    for (const int column : {1, 2}) {
        const RichString rich = sheet.cellAt(1, column)->richString();
        QCOMPARE(rich.fragmentCount(), 2);
        QCOMPARE(rich.toPlainText(), QStringLiteral("ab"));
        QVERIFY(!rich.fragmentFormat(0).fontBold());
        QVERIFY(rich.fragmentFormat(0).fontItalic());
        // The properties kept lose the foreign bold and the foreign child of sz.
        QCOMPARE(rich.fragmentPropertiesXml(0), QStringLiteral("<rPr><i/><sz val=\"9\"/></rPr>"));
        QVERIFY(!rich.fragmentFormat(1).fontBold());
        // The second run keeps no properties XML at all: a null QString.
        QCOMPARE(rich.fragmentPropertiesXml(1), QString());
    }
}

// Some producers bind the spreadsheet namespace to a prefix ("x:").
void TestXlsxDocument::prefixedPartsAreReadAndKept()
{
    // Every spreadsheet element below is prefixed x:, while the relationships use their own
    // default namespace.
    const QByteArray ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray workbook = "<x:workbook " + ns
                                + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                  "<x:sheets><x:sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                            "Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                            "Target=\"styles.xml\"/></Relationships>";
    // A minimal style table: one font, one fill, one border and one cell style.
    const QByteArray styles = "<x:styleSheet " + ns
                              + "><x:fonts count=\"1\"><x:font><x:sz val=\"11\"/></x:font></x:fonts>"
                                "<x:fills count=\"1\"><x:fill><x:patternFill patternType=\"none\"/></x:fill></x:fills>"
                                "<x:borders count=\"1\"><x:border/></x:borders><x:cellXfs count=\"1\"><x:xf "
                                "fontId=\"0\"/></x:cellXfs></x:styleSheet>";
    // Row 1 with a custom height of 22, an inline text and a number, plus a merge and page
    // margins, all prefixed.
    const QByteArray sheet = "<x:worksheet " + ns
                             + "><x:sheetData><x:row r=\"1\" ht=\"22\" customHeight=\"1\">"
                               "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>前</x:t></x:is></x:c><x:c "
                               "r=\"B1\"><x:v>2</x:v></x:c></x:row></x:sheetData>"
                               "<x:mergeCells count=\"1\"><x:mergeCell ref=\"A2:B2\"/></x:mergeCells>"
                               "<x:pageMargins left=\"0.3\" right=\"0.3\" top=\"0.4\" bottom=\"0.4\" header=\"0\" "
                               "footer=\"0\"/></x:worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("prefixed.xlsx"));
    // As in otherProducersAreRead, the package has no content-types part.
    QVERIFY(writeAll(path, zipOf({{QStringLiteral("xl/workbook.xml"), workbook},
                                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                                  {QStringLiteral("xl/styles.xml"), styles},
                                  {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}})));
    const QString saved = m_dir.filePath(QStringLiteral("prefixed-saved.xlsx"));
    {
        Document doc(path);
        QVERIFY2(doc.load(), qPrintable(doc.errorString()));
        QCOMPARE(doc.read(1, 1).toString(), QStringLiteral("前"));
        QCOMPARE(doc.read(1, 2).toInt(), 2);
        QCOMPARE(doc.currentWorksheet()->rowHeight(1), 22.0);
        QCOMPARE(doc.currentWorksheet()->mergedCells(), QVector<CellRange>({CellRange("A2:B2")}));
        Format bold;
        bold.setFontBold(true);
        // The one font in the style table is not bold, so the save has to add a bold one to the
        // prefixed style part for the reload to find.
        QVERIFY(doc.write(3, 1, QStringLiteral("后"), bold));
        QVERIFY(doc.saveAs(saved));
    }
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    QCOMPARE(again.read(1, 1).toString(), QStringLiteral("前"));
    QCOMPARE(again.read(3, 1).toString(), QStringLiteral("后"));
    QVERIFY(again.cellAt(3, 1)->format().fontBold());
    // The margins and the merge still stand after the save.
    QCOMPARE(again.currentWorksheet()->margins().left(), 0.3);
    QCOMPARE(again.currentWorksheet()->mergedCells(), QVector<CellRange>({CellRange("A2:B2")}));
}

// Which number formats mark a number as a date: the built-in ids, and custom
// codes with a date or time letter outside quotes, escapes and brackets.
void TestXlsxDocument::dateFormatsAreRecognised_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");
    // Ids 14 to 22 are each expected to be dates.
    for (int id = 14; id <= 22; ++id)
        QTest::addRow("built-in %d", id) << id << QString() << true;
    // Built-in ids expected not to be dates, 23, 37, 44 and 49 among them.
    for (int id : {0, 1, 2, 9, 10, 11, 12, 13, 23, 37, 44, 49})
        QTest::addRow("built-in %d", id) << id << QString() << false;
    // Built-in ids above 22 that are expected to be dates.
    for (int id : {27, 31, 36, 45, 47, 50, 58})
        QTest::addRow("built-in %d", id) << id << QString() << true;
    // Custom ids from 164 carry their code. Upper-case letters and escaped hyphens still count.
    QTest::newRow("LibreOffice date") << 164 << QStringLiteral("YYYY\\-MM\\-DD") << true;
    QTest::newRow("Chinese date") << 165 << QStringLiteral("yyyy\"年\"m\"月\"d\"日\"") << true;
    // The locale in brackets is skipped; the y, m and d after it make the date.
    QTest::newRow("locale and date") << 166 << QStringLiteral("[$-804]yyyy/m/d") << true;
    QTest::newRow("elapsed hours") << 167 << QStringLiteral("[h]:mm:ss") << true;
    QTest::newRow("date and time") << 168 << QStringLiteral("yyyy-mm-dd hh:mm:ss") << true;
    QTest::newRow("decimals") << 169 << QStringLiteral("0.00") << false;
    // [Red] holds a d, which does not count because it is inside brackets.
    QTest::newRow("colour") << 170 << QStringLiteral("[Red]#,##0") << false;
    QTest::newRow("general") << 171 << QStringLiteral("General") << false;
    // The letters of " days" are inside quotes and do not count.
    QTest::newRow("quoted letters") << 172 << QStringLiteral("0\" days\"") << false;
    // The d after a backslash is escaped and does not count.
    QTest::newRow("escaped letter") << 173 << QStringLiteral("0\\d") << false;
    QTest::newRow("text section") << 174 << QStringLiteral("@") << false;
}

void TestXlsxDocument::dateFormatsAreRecognised()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(bool, date);
    // Built-in rows pass an empty code, so for them the id alone decides.
    QCOMPARE(Format::isDateFormat(id, code), date);
}

// Texts are held packed, each its length and its characters in one byte or
// two: every text comes back as it was written, whatever its characters
// (ASCII, Latin-1, Chinese, beyond the basic plane), its length (where its
// length takes a byte more, where it takes a block of its own, longer than
// a block of many texts) and whether it is null or empty, among thousands of
// short texts before and after it; and so once saved and loaded again, and
// as a shared string.
void TestXlsxDocument::textsHeldAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // Null and empty are separate rows; the in-memory check below tells them apart.
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("one ASCII character") << QStringLiteral("a");
    QTest::newRow("Latin-1") << QStringLiteral("caf\u00e9 \u00a0\u00ff");
    QTest::newRow("Chinese") << QStringLiteral("关于档案整理工作的请示");
    // Two characters beyond the basic plane, each held as a surrogate pair of QChars.
    QTest::newRow("beyond the basic plane") << QStringLiteral("档案\U0001F600\U00020000");
    // Lengths on both sides of 32 and of 4096, plus two far longer ones.
    for (const int length : {31, 32, 4095, 4096, 300000, 1100000}) {
        QTest::addRow("%d ASCII characters", length) << QString(length, QLatin1Char('x'));
        // Cycles through 2000 consecutive code points from U+4E00, all in the basic plane, so the
        // string ends at exactly length QChars.
        QString wide;
        for (int i = 0; wide.size() < length; ++i)
            wide += QChar(0x4E00 + i % 2000);
        QTest::addRow("%d Chinese characters", length) << wide;
    }
}

void TestXlsxDocument::textsHeldAsWritten()
{
    QFETCH(QString, text);
    // The number of short texts written before and after the tested one.
    const int around = 3000;
    const auto shortText = [](int row, int column) { return QStringLiteral("短%1-%2").arg(row).arg(column); };
    const QString out = m_dir.filePath(QStringLiteral("held.xlsx"));
    {
        Document doc;
        Worksheet* sheet = doc.currentWorksheet();
        // Column 1 is written before the tested text and column 3 after it, so the tested text
        // sits between texts written earlier and later.
        for (int r = 1; r <= around; ++r)
            QVERIFY(sheet->writeString(r, 1, shortText(r, 1)));
        QVERIFY(sheet->writeString(1, 2, text));
        for (int r = 1; r <= around; ++r)
            QVERIFY(sheet->writeString(r, 3, shortText(r, 3)));
        const QString held = sheet->cellAt(1, 2)->value().toString();
        QCOMPARE(held, text);
        // Null stays null and empty stays empty in memory.
        QCOMPARE(held.isNull(), text.isNull());
        // Spot checks at the first, middle and last rows show the neighbouring texts unharmed.
        for (const int r : {1, around / 2, around}) {
            QCOMPARE(sheet->read(r, 1).toString(), shortText(r, 1));
            QCOMPARE(sheet->read(r, 3).toString(), shortText(r, 3));
        }
        QVERIFY(doc.saveAs(out));
    }
    Document again(out);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    // QString comparison treats null and empty alike, so after the save only the characters are
    // checked.
    QCOMPARE(again.read(1, 2).toString(), text);
    QCOMPARE(again.read(around, 1).toString(), shortText(around, 1));
    QCOMPARE(again.read(around, 3).toString(), shortText(around, 3));
    // A table of 3000 short texts at indexes 0 to 2999, followed by the tested text at index 3000.
    QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < around; ++i)
        strings += "<si><t>" + shortText(i, 0).toUtf8() + "</t></si>";
    // toHtmlEscaped escapes <, >, & and the double quote, so any tested text becomes valid
    // character data.
    strings += "<si><t>" + text.toHtmlEscaped().toUtf8() + "</t></si></sst>";
    Workbook book;
    QString error;
    QVERIFY2(book.loadSharedStrings(strings, QStringLiteral("xl/sharedStrings.xml"), &error), qPrintable(error));
    QCOMPARE(book.sharedStringCount(), around + 1);
    QCOMPARE(book.sharedString(around), text);
    QVERIFY(book.sharedStringIs(around, text));
    // A text one character longer must not match, so the comparison covers the whole length.
    QVERIFY(!book.sharedStringIs(around, text + QLatin1Char('x')));
    QCOMPARE(book.sharedString(around - 1), shortText(around - 1, 0));
}

// QTEST_MAIN creates the application object and runs the test functions of TestXlsxDocument.
QTEST_MAIN(TestXlsxDocument)
#include "tst_xlsxdocument.moc"
