/*
 * Checks block copying and the worksheet features around it. formula_offset shifts the cell
 * references in a formula's text, and formulaValue builds a cell's shown text from its references.
 * The page setup attributes are mapped onto a QPrinter, and margins are read back. copyRange takes
 * a snapshot of cells, sizes and merges, and writeRange pastes it elsewhere. setCell enforces the
 * sheet's bounds, a workbook without sheets is handled, and a saved file is read back through
 * openpyxl. buildPage gives the copy test and the save test the same page template.
 */
#include "xlsx/xlsxcellformula.h"
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsxfixture.h"

#include <QBuffer>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>
#include <private/qzipwriter_p.h>

using namespace QXlsx;

class TestXlsxRangeCopy : public QObject
{
    Q_OBJECT

private slots:
    void formulaOffset_data();
    void formulaOffset();
    void formulaValue_data();
    void formulaValue();
    void formulaValueKeepsPlainValues();
    void pageSetup_data();
    void pageSetup();
    void marginsDefaultToZero();
    void copyPageWrittenBelow();
    void copyOfEmptyBlockOnlySizes();
    void mergeStartingOutsideIsNotCopied();
    void setCellRefusesOutsideTheSheet();
    void documentWithoutSheet();
    void pastedPagesSaveAndReload();
};

void TestXlsxRangeCopy::formulaOffset_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");
    // Worked case with a move of 2 rows and 1 column: A1 becomes B3 and C3 becomes D5. B$2 moves
    // to C4 like the others, so a $ does not pin its row here.
    QTest::newRow("example") << "A1+B$2*C3" << 2 << 1 << "B3+C4*D5";
    QTest::newRow("join") << "A1&A10" << 1 << 0 << "A2&A11";
    // With no offset the text still changes, because every $ marker is removed.
    QTest::newRow("zero offsets drop $") << "$A$1+B$2-$C3" << 0 << 0 << "A1+B2-C3";
    QTest::newRow("both ends of a range") << "SUM(A1:B2)" << 1 << 1 << "SUM(B2:C3)";
    // LOG10 looks like a column and a row but is kept as the function name, while the reference in
    // its argument moves.
    QTest::newRow("function like a reference") << "LOG10(A1)" << 1 << 0 << "LOG10(A2)";
    QTest::newRow("two-argument function") << "ATAN2(A1,B1)" << 0 << 1 << "ATAN2(B1,C1)";
    // Text inside double quotes is never shifted, even when it spells a reference or holds
    // operator characters.
    QTest::newRow("quoted text stays") << "\"A1\"&B1" << 1 << 0 << "\"A1\"&B2";
    QTest::newRow("quoted text with separators") << "\"x-A1\"&B1" << 1 << 0 << "\"x-A1\"&B2";
    // Only upper-case letters are read as a column, so a1 stays as written.
    QTest::newRow("lower case stays") << "a1+A1" << 1 << 0 << "a1+A2";
    // A reference qualified by another sheet's name is left alone.
    QTest::newRow("sheet-qualified stays") << "Sheet2!A1+A1" << 1 << 0 << "Sheet2!A1+A2";
    QTest::newRow("spaces around operators") << "A1 + B1" << 1 << 0 << "A2 + B2";
    QTest::newRow("numbers stay") << "3.5*A1+100" << 0 << 1 << "3.5*B1+100";
    // Moving A1 up one row would go above row 1, so the reference is removed and only "-1" is
    // left.
    QTest::newRow("moved above row 1") << "A1-1" << -1 << 0 << "-1";
    // XFD is the last column, so a move of one column drops the reference, leaving an empty
    // formula.
    QTest::newRow("moved beyond the last column") << "XFD1" << 0 << 1 << "";
    // Three-letter columns carry like the others: ABC plus one is ABD.
    QTest::newRow("three letters") << "ABC12" << 1 << 1 << "ABD13";
}

void TestXlsxRangeCopy::formulaOffset()
{
    QFETCH(QString, formula);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QString, expected);
    // The argument is passed by value: the test checks that formula_offset leaves the caller's
    // string unchanged.
    const QString before = formula;
    QCOMPARE(formula_offset(formula, rows, columns), expected);
    QCOMPARE(formula, before);
}

void TestXlsxRangeCopy::formulaValue_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("expected");
    // In the sheet built below, A1 holds 12 and B1 holds "abc". Each reference is replaced by its
    // value and the & joins are dropped, which gives "12-abc".
    QTest::newRow("join with quoted hyphen") << "A1&\"-\"&B1"
                                             << "12-abc";
    // Operators other than & are not evaluated: A2+B2 shows as "1+2", not 3.
    QTest::newRow("other operators shown") << "A2+B2"
                                           << "1+2";
    // Z9 has no cell, so it adds nothing to the joined text.
    QTest::newRow("missing cell is empty") << "A1&Z9&B1"
                                           << "12abc";
    // An & inside quotes is part of the text, not a join.
    QTest::newRow("ampersand inside quotes") << "\"R&D\"&A1"
                                             << "R&D12";
    // Spaces around a join are dropped, while a quoted space is kept.
    QTest::newRow("spaces around joins") << "A1 & \" \" & B1"
                                         << "12 abc";
    QTest::newRow("dollar references") << "$A$1&B$1"
                                       << "12abc";
    // C1 holds 3 M characters: what passes the bound of a cell's text in all is left out.
    QTest::newRow("named values past the bound of a cell's text")
        << "C1&\"-\"&C1&B1" << QString(3 << 20, QLatin1Char('x')) + QStringLiteral("-abc");
}

void TestXlsxRangeCopy::formulaValue()
{
    QFETCH(QString, formula);
    QFETCH(QString, expected);
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    sheet->write(1, 1, 12);
    sheet->write(1, 2, QStringLiteral("abc"));
    sheet->write(2, 1, 1);
    sheet->write(2, 2, 2);
    // 3 << 20 is 3,145,728 characters, so C1 appears twice in one row's formula.
    sheet->write(1, 3, QString(3 << 20, QLatin1Char('x')));
    QVERIFY(sheet->writeFormula(5, 5, CellFormula(formula)));
    const QVariant value = sheet->cellAt(5, 5)->formulaValue();
    // The result is always a string, even when every part is a number.
    QCOMPARE(value.type(), QVariant::String);
    QCOMPARE(value.toString(), expected);
    // A copy still looks its references up in the sheet it came from.
    const Cell copy(*sheet->cellAt(5, 5));
    QCOMPARE(copy.formulaValue().toString(), expected);
}

void TestXlsxRangeCopy::formulaValueKeepsPlainValues()
{
    Document doc;
    doc.write(1, 1, 12);
    doc.write(1, 2, QStringLiteral("abc"));
    // A cell without a formula gives its stored value with its own type, here a double.
    QCOMPARE(doc.cellAt(1, 1)->formulaValue().type(), QVariant::Double);
    QCOMPARE(doc.cellAt(1, 1)->formulaValue().toDouble(), 12.0);
    QCOMPARE(doc.cellAt(1, 2)->formulaValue().toString(), QStringLiteral("abc"));
}

void TestXlsxRangeCopy::pageSetup_data()
{
    QTest::addColumn<QString>("paperSize");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("landscape");
    // Paper size codes 8, 11 and 9 map to A3, A5 and A4. Code 1, an empty value and non-numeric
    // text all fall back to A4.
    QTest::newRow("8 is A3") << "8"
                             << "" << int(QPageSize::A3) << false;
    QTest::newRow("11 is A5") << "11"
                              << "portrait" << int(QPageSize::A5) << false;
    QTest::newRow("9 is A4") << "9"
                             << "landscape" << int(QPageSize::A4) << true;
    QTest::newRow("1 is A4") << "1"
                             << "" << int(QPageSize::A4) << false;
    QTest::newRow("empty is A4") << ""
                                 << "" << int(QPageSize::A4) << false;
    QTest::newRow("text is A4") << "x"
                                << "" << int(QPageSize::A4) << false;
    // Only the lower-case "landscape" turns the page. "Landscape" leaves it portrait.
    QTest::newRow("capital L keeps orientation") << "8"
                                                 << "Landscape" << int(QPageSize::A3) << false;
}

void TestXlsxRangeCopy::pageSetup()
{
    QFETCH(QString, paperSize);
    QFETCH(QString, orientation);
    QFETCH(int, pageSize);
    QFETCH(bool, landscape);
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    if (!paperSize.isEmpty())
        sheet->setPageSetupAttribute(QStringLiteral("paperSize"), paperSize);
    if (!orientation.isEmpty())
        sheet->setPageSetupAttribute(QStringLiteral("orientation"), orientation);
    QPrinter printer;
    // The printer starts at Letter portrait, so each A4 or portrait result is set by setPageSetup
    // rather than left over.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    sheet->setPageSetup(&printer);
    QCOMPARE(int(printer.pageLayout().pageSize().id()), pageSize);
    QCOMPARE(printer.pageLayout().orientation() == QPageLayout::Landscape, landscape);
}

void TestXlsxRangeCopy::marginsDefaultToZero()
{
    Document doc;
    // A new sheet has zero margins, not the usual spreadsheet defaults.
    QCOMPARE(doc.currentWorksheet()->margins(), QMarginsF(0, 0, 0, 0));
    doc.currentWorksheet()->setPageMargins(0.5, 0.6, 0.7, 0.8);
    // The arguments are taken as left, right, top and bottom. margins() returns them in QMarginsF
    // order (left, top, right, bottom), so 0.6 and 0.7 swap places.
    QCOMPARE(doc.currentWorksheet()->margins(), QMarginsF(0.5, 0.7, 0.6, 0.8));
}

// A page template A1:F20: a merged title, headings, a formula row and a merge
// that starts inside the block and reaches below it.
static void buildPage(Worksheet* sheet)
{
    Format title;
    title.setFontBold(true);
    title.setHorizontalAlignment(Format::AlignHCenter);
    sheet->write(1, 1, QStringLiteral("归档文件目录"), title);
    // The title merge lies wholly inside the A1:F20 block.
    sheet->mergeCells(CellRange("A1:D1"));
    Format boxed;
    boxed.setBorderStyle(Format::BorderThin);
    for (int c = 1; c <= 6; ++c)
        sheet->write(2, c, QStringLiteral("列%1").arg(c), boxed);
    sheet->write(3, 1, 12);
    sheet->write(3, 2, QStringLiteral("abc"));
    sheet->writeFormula(3, 3, CellFormula(QStringLiteral("A3&\"-\"&B3")), Format(), 0);
    // Gives D4 a border with no value, so a cell that carries only a style is copied too.
    sheet->writeBlank(4, 4, boxed);
    sheet->mergeCells(CellRange("B7:C8"));
    sheet->write(19, 5, QStringLiteral("跨页"));
    // This merge starts at row 19, inside the block, and ends at row 22, past it.
    sheet->mergeCells(CellRange("E19:F22"));
    sheet->setRowHeight(1, 1, 30);
    sheet->setRowHeight(2, 2, 20);
    sheet->setColumnWidth(3, 3, 25);
}

void TestXlsxRangeCopy::copyPageWrittenBelow()
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    buildPage(sheet);
    // Both corners are inclusive: rows 1 to 20 and columns 1 to 6.
    CellRangeCopy page = doc.copyRange(1, 1, 20, 6);
    QCOMPARE(page.rowCount(), 20);
    QCOMPARE(page.columnCount(), 6);
    QCOMPARE(page.rowHeights.size(), 20);
    QCOMPARE(page.columnWidths.size(), 6);
    QCOMPARE(page.rowHeights.at(0), 30.0);
    // Row 6 has no height of its own, so the snapshot records the sheet's default row height.
    QCOMPARE(page.rowHeights.at(5), sheet->defaultRowHeight());
    QCOMPARE(page.columnWidths.at(2), 25.0);
    // cells is indexed by row, then column, from the block's first cell. Row 11 has nothing in
    // column A, so it gives a null pointer.
    QVERIFY(page.cells.value(0).value(0));
    QVERIFY(!page.cells.value(10).value(0));
    // Merges are kept when they start inside the block, even if they reach past it, as E19:F22
    // does.
    QCOMPARE(page.merges, QList<CellRange>({CellRange("A1:D1"), CellRange("B7:C8"), CellRange("E19:F22")}));

    // The template is then filled, which must not change the snapshot.
    sheet->write(3, 1, 99);
    // The block is pasted 20 rows lower, so every row in it shifts by 20.
    QVERIFY(doc.writeRange(21, 1, page));
    QCOMPARE(sheet->read(21, 1).toString(), QStringLiteral("归档文件目录"));
    QVERIFY(sheet->cellAt(21, 1)->format().fontBold());
    QCOMPARE(sheet->cellAt(22, 3)->format().leftBorderStyle(), Format::BorderThin);
    QCOMPARE(sheet->cellAt(24, 4)->format().bottomBorderStyle(), Format::BorderThin);
    QCOMPARE(sheet->read(23, 1).toInt(), 12);
    // The formula is shifted with its cell: A3 becomes A23 and B3 becomes B23.
    QCOMPARE(sheet->read(23, 3).toString(), QStringLiteral("=A23&\"-\"&B23"));
    // The pasted formula has no cached result, so its read value is 0.
    QCOMPARE(sheet->readValue(23, 3).toDouble(), 0.0);
    // A23 still holds 12, not the 99 written after the copy, which shows that the snapshot kept
    // its own cells.
    QCOMPARE(sheet->cellAt(23, 3)->formulaValue().toString(), QStringLiteral("12-abc"));
    // The pasted cell belongs to the target sheet, so formulaValue looks its references up there.
    QCOMPARE(sheet->cellAt(23, 3)->worksheet(), sheet);
    QCOMPARE(sheet->rowHeight(21), 30.0);
    QCOMPARE(sheet->rowHeight(22), 20.0);
    QCOMPARE(sheet->columnWidth(3), 25.0);
    // Each copied merge is moved down by 20 rows and added after the sheet's own merges.
    QCOMPARE(sheet->mergedCells(),
             QVector<CellRange>({CellRange("A1:D1"), CellRange("B7:C8"), CellRange("E19:F22"), CellRange("A21:D21"),
                               CellRange("B27:C28"), CellRange("E39:F42")}));
    // Pasting again at the same place adds no second copy of a merge.
    QVERIFY(doc.writeRange(21, 1, page));
    QCOMPARE(sheet->mergedCells().size(), 6);
    // The last written cell is E39, the text from E19. The merge reaching row 42 does not extend
    // the dimension.
    QCOMPARE(sheet->dimension().lastRow(), 39);
    // A merge that would overlap another is refused: the file would be broken.
    QVERIFY(!sheet->mergeCells(CellRange("A21:B22")));
    QCOMPARE(sheet->mergedCells().size(), 6);
}

void TestXlsxRangeCopy::copyOfEmptyBlockOnlySizes()
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    sheet->setRowHeight(2, 2, 40);
    sheet->setColumnWidth(2, 2, 30);
    // On an empty sheet the copy has two rows whose cells are all null, and only the sizes are
    // kept.
    CellRangeCopy block = sheet->copyRange(2, 2, 3, 3);
    QCOMPARE(block.cells.size(), 2);
    QVERIFY(!block.cells.value(0).value(0));
    QVERIFY(sheet->writeRange(10, 5, block));
    // No cell is written, so the dimension stays invalid. Row 10 and column 5 still take the
    // height and width of row 2 and column 2.
    QVERIFY(!sheet->dimension().isValid());
    QCOMPARE(sheet->rowHeight(10), 40.0);
    QCOMPARE(sheet->columnWidth(5), 30.0);
    CellRangeCopy empty;
    QVERIFY(empty.isEmpty());
    // Writing an empty copy succeeds and changes nothing.
    QVERIFY(sheet->writeRange(1, 1, empty));
}

void TestXlsxRangeCopy::mergeStartingOutsideIsNotCopied()
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    sheet->write(1, 1, QStringLiteral("x"));
    sheet->mergeCells(CellRange("A1:B3"));
    sheet->mergeCells(CellRange("C2:D2"));
    // The block covers rows 2 to 4. A1:B3 starts in row 1, above the block, so only C2:D2 is kept.
    CellRangeCopy block = sheet->copyRange(2, 1, 4, 4);
    QCOMPARE(block.merges, QList<CellRange>({CellRange("C2:D2")}));
}

void TestXlsxRangeCopy::setCellRefusesOutsideTheSheet()
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    sheet->write(1, 1, QStringLiteral("x"));
    const auto cell = sheet->cellAt(1, 1);
    // Rows run from 1 to 1048576 and columns from 1 to 16384. Zero, or one past either end, is
    // refused.
    QVERIFY(!sheet->setCell(0, 1, cell));
    QVERIFY(!sheet->setCell(1, 16385, cell));
    QVERIFY(!sheet->setCell(1048577, 1, cell));
    QVERIFY(sheet->setCell(1048576, 16384, cell));
    QCOMPARE(sheet->read(1048576, 16384).toString(), QStringLiteral("x"));
    // A cell of another workbook brings its format, not its style number.
    Document other;
    Format red;
    red.setFontColor(Qt::red);
    red.setFontBold(true);
    other.write(1, 1, QStringLiteral("红"), red);
    QVERIFY(sheet->setCell(2, 2, other.cellAt(1, 1)));
    QVERIFY(sheet->cellAt(2, 2)->format().fontBold());
    QCOMPARE(sheet->cellAt(2, 2)->format().fontColor(), QColor(Qt::red));
}

void TestXlsxRangeCopy::documentWithoutSheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nosheet.xlsx"));
    QBuffer buffer;
    // The package holds nothing but a workbook part with an empty sheets list, and it still loads.
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    writer.addFile(
        QStringLiteral("xl/workbook.xml"),
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>");
    writer.close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(buffer.data());
    file.close();
    Document doc(path);
    QVERIFY(doc.load());
    QVERIFY(doc.sheetNames().isEmpty());
    QVERIFY(!doc.currentWorksheet());
    CellRangeCopy copy = doc.copyRange(1, 1, 5, 5);
    // A copy taken with no current sheet has firstRow set to -1 and no cells, and writeRange
    // refuses it.
    QCOMPARE(copy.firstRow, -1);
    QVERIFY(copy.cells.isEmpty());
    QVERIFY(!doc.writeRange(1, 1, copy));
}

void TestXlsxRangeCopy::pastedPagesSaveAndReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.xlsx"));
    {
        Document doc;
        buildPage(doc.currentWorksheet());
        CellRangeCopy page = doc.copyRange(1, 1, 20, 6);
        // Three pastes start at rows 21, 41 and 61, giving four pages in all.
        for (int p = 1; p < 4; ++p)
            QVERIFY(doc.writeRange(1 + 20 * p, 1, page));
        QVERIFY(doc.saveAs(path));
    }
    QString output;
    // C63 is row 3 of the fourth page, so its formula is shifted by 60 rows. Each page has three
    // merges, 12 in all, and row 61 keeps the title's height of 30.
    QVERIFY(XlsxFixture::runPython(QStringLiteral(R"PY(
import sys
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1]).active
print(ws["C63"].value, ws["A61"].value, ws.row_dimensions[61].height, len(ws.merged_cells.ranges))
)PY"),
                                   {path}, &output));
    QCOMPARE(output.trimmed(), QStringLiteral("=A63&\"-\"&B63 归档文件目录 30.0 12"));
}

QTEST_MAIN(TestXlsxRangeCopy)
#include "tst_xlsxrangecopy.moc"
