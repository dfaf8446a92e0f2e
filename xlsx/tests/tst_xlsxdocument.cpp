#include "hostileworkbooks.h"
#include "rawzip.h"
#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxparttext.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworkbook.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"
#include "xlsxfixture.h"

#include <QBuffer>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QtTest>
#include <private/qzipreader_p.h>

#include <limits>
#include <sys/stat.h>
#include <private/qzipwriter_p.h>

using namespace QXlsx;
using XlsxFixture::zipOf;

class TestXlsxDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsSheetsAndSelection();
    void readsValuesFormulasAndDates();
    void readsFormats();
    void readsSizesHiddenMergesAndPage();
    void saveKeepsEverythingOpenpyxlSees();
    void saveKeepsUntouchedPartsByteForByte();
    void recordTextsStayText();
    void exportWorkbookOpens();
    void malformedFilesAreRefused_data();
    void malformedFilesAreRefused();
    void packageBoundsCountWhatIsBuilt_data();
    void packageBoundsCountWhatIsBuilt();
    void partsCountedBeforeBuilt_data();
    void partsCountedBeforeBuilt();
    void savedSheetKeepsEveryElement_data();
    void savedSheetKeepsEveryElement();
    void shapesMeasuredAsBuilt_data();
    void shapesMeasuredAsBuilt();
    void partsCountedAtWhatTheyCost_data();
    void partsCountedAtWhatTheyCost();
    void attributesCountedWithTheirComparisons_data();
    void attributesCountedWithTheirComparisons();
    void longAttributeNamesCountedByTheirBytes_data();
    void longAttributeNamesCountedByTheirBytes();
    void blankRunsCheckedWhereCounted_data();
    void blankRunsCheckedWhereCounted();
    void formulasCountedWhereBuilt_data();
    void formulasCountedWhereBuilt();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void zipForms_data();
    void zipForms();
    void zipEntriesRefused_data();
    void zipEntriesRefused();
    void declaredSizesNearTheLimit_data();
    void declaredSizesNearTheLimit();
    void stylesDeclaringHugeCompressedSizesSave_data();
    void stylesDeclaringHugeCompressedSizesSave();
    void outsideXml_data();
    void outsideXml();
    void hugeDimensionsLoadWithoutRunaway();
    void otherProducersAreRead();
    void sheetDataForms_data();
    void sheetDataForms();
    void sheetDataFormsThroughEachReader_data();
    void sheetDataFormsThroughEachReader();
    void cellsWithoutPositionsEndAtTheLastColumn_data();
    void cellsWithoutPositionsEndAtTheLastColumn();
    void onlyTheSheetsOwnRows_data();
    void onlyTheSheetsOwnRows();
    void sharedStringFormsThroughEachReader_data();
    void sharedStringFormsThroughEachReader();
    void hostileBulkPartsRefusedByEveryReader_data();
    void hostileBulkPartsRefusedByEveryReader();
    void refusalsQuoteAShortPiece_data();
    void refusalsQuoteAShortPiece();
    void corruptedEntryIsReported();
    void mutatedSheetsNeverCrash();
    void prefixedPartsAreReadAndKept();
    void prefixedSheetCountedAtItsCells();
    void dateFormatsAreRecognised_data();
    void dateFormatsAreRecognised();

private:
    QString fixture() const { return m_dir.filePath(QStringLiteral("standard.xlsx")); }
    QJsonObject inspect(const QString& path);
    QTemporaryDir m_dir;
};

void TestXlsxDocument::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(XlsxFixture::makeStandardWorkbook(fixture()));
}

QJsonObject TestXlsxDocument::inspect(const QString& path)
{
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
    if (!XlsxFixture::runPython(script, {path}, &output))
        return QJsonObject();
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

void TestXlsxDocument::readsSheetsAndSelection()
{
    Document doc(fixture());
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.sheetNames(), QStringList({QStringLiteral("报表"), QStringLiteral("Other")}));
    QVERIFY(doc.currentWorksheet());
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("报表"));
    QVERIFY(doc.selectSheet(QStringLiteral("Other")));
    QCOMPARE(doc.read(1, 1).toString(), QStringLiteral("第二页"));
    QCOMPARE(doc.read(2, 2).toDouble(), 3.5);
    QVERIFY(!doc.selectSheet(QStringLiteral("missing")));
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("Other"));
    QVERIFY(doc.selectSheet(0));
    QCOMPARE(doc.read(1, 1).toString(), QStringLiteral("标题"));
}

void TestXlsxDocument::readsValuesFormulasAndDates()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    QCOMPARE(doc.read(3, 1).toDouble(), 12.0);
    QCOMPARE(doc.read(3, 1).toString(), QStringLiteral("12"));
    QCOMPARE(doc.read(3, 2).toString(), QStringLiteral("abc"));
    // A formula reads as its text, or as its cached result.
    QCOMPARE(doc.read(3, 3).toString(), QStringLiteral("=A3&\"-\"&B3"));
    QCOMPARE(doc.readValue(3, 3).toString(), QStringLiteral("12-abc"));
    // A date-formatted number reads as a date, or as its serial.
    QCOMPARE(doc.read(3, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(doc.read(3, 4).toString(), QStringLiteral("2024-01-15"));
    QCOMPARE(doc.readValue(3, 4).toDouble(), 45306.0);
    QVERIFY(doc.cellAt(3, 4)->isDateTime());
    // The shared formula is expanded into each of its cells.
    QCOMPARE(doc.read(3, 5).toString(), QStringLiteral("=A3*2"));
    QCOMPARE(doc.read(4, 5).toString(), QStringLiteral("=A4*2"));
    QCOMPARE(doc.read(5, 5).toString(), QStringLiteral("=A5*2"));
    QCOMPARE(doc.readValue(5, 5).toDouble(), 14.0);
    QCOMPARE(doc.cellAt(5, 5)->formula().formulaType(), CellFormula::NormalType);
    QVERIFY(!doc.cellAt(20, 20));
    QVERIFY(!doc.read(20, 20).isValid());
    QCOMPARE(doc.dimension().toString(), QStringLiteral("A1:E7"));
}

void TestXlsxDocument::readsFormats()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    const Format title = doc.cellAt(1, 1)->format();
    QVERIFY(title.fontBold());
    QCOMPARE(title.fontSize(), 16.0);
    QCOMPARE(title.fontName(), QStringLiteral("黑体"));
    QCOMPARE(title.font().pointSizeF(), 16.0);
    QCOMPARE(title.fontColor(), QColor(255, 0, 0));
    QCOMPARE(title.horizontalAlignment(), Format::AlignHCenter);
    QCOMPARE(title.verticalAlignment(), Format::AlignVCenter);
    QCOMPARE(title.fillPattern(), Format::PatternSolid);
    QCOMPARE(title.patternBackgroundColor(), QColor(255, 255, 0));

    const Format border = doc.cellAt(2, 2)->format();
    QCOMPARE(border.leftBorderStyle(), Format::BorderThin);
    QCOMPARE(border.topBorderStyle(), Format::BorderNone);
    QCOMPARE(border.rightBorderStyle(), Format::BorderMedium);
    QCOMPARE(border.bottomBorderStyle(), Format::BorderThin);
    // Bottom is the vertical default.
    QCOMPARE(border.verticalAlignment(), Format::AlignBottom);
    QVERIFY(!border.textWrap());

    const Format wrap = doc.cellAt(2, 3)->format();
    QVERIFY(wrap.textWrap());
    QCOMPARE(wrap.horizontalAlignment(), Format::AlignLeft);
    QCOMPARE(wrap.verticalAlignment(), Format::AlignTop);

    // A solid fill without a colour has no valid background colour.
    QVERIFY(!doc.cellAt(2, 4)->format().patternBackgroundColor().isValid());
    QVERIFY(doc.cellAt(3, 4)->format().isDateTimeFormat());
}

void TestXlsxDocument::readsSizesHiddenMergesAndPage()
{
    Document doc(fixture());
    QVERIFY(doc.load());
    const Worksheet* sheet = doc.currentWorksheet();
    QCOMPARE(sheet->rowHeight(1), 30.0);
    QCOMPARE(sheet->rowHeight(2), 20.0);
    QCOMPARE(sheet->rowHeight(4), sheet->defaultRowHeight());
    QCOMPARE(sheet->defaultRowHeight(), 15.0);
    QCOMPARE(sheet->columnWidth(3), 20.0);
    QCOMPARE(sheet->columnWidth(2), 9.625);
    QCOMPARE(sheet->columnWidth(10), sheet->defaultColumnWidth());
    QVERIFY(sheet->isRowHidden(6));
    QVERIFY(!sheet->isRowHidden(5));
    QVERIFY(sheet->isColumnHidden(6));
    QVERIFY(!sheet->isColumnHidden(3));
    QCOMPARE(sheet->mergedCells(), QVector<CellRange>({CellRange("A1:F1"), CellRange("B7:C8")}));
    CellRange range;
    QVERIFY(sheet->mergedCell(7, 2, range));
    QCOMPARE(range, CellRange("B7:C8"));
    QVERIFY(!sheet->mergedCell(8, 3, range));
    const QMarginsF margins = sheet->margins();
    QCOMPARE(margins.left(), 0.5);
    QCOMPARE(margins.top(), 0.7);
    QCOMPARE(margins.right(), 0.6);
    QCOMPARE(margins.bottom(), 0.8);
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("paperSize")), QStringLiteral("8"));
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("orientation")), QStringLiteral("landscape"));
}

void TestXlsxDocument::saveKeepsEverythingOpenpyxlSees()
{
    const QString out = m_dir.filePath(QStringLiteral("saved.xlsx"));
    {
        Document doc(fixture());
        QVERIFY(doc.load());
        Worksheet* sheet = doc.currentWorksheet();
        QVERIFY(sheet->write(10, 2, QStringLiteral("新值")));
        QVERIFY(sheet->writeFormula(10, 3, CellFormula(QStringLiteral("A3+A4"))));
        QVERIFY(sheet->mergeCells(CellRange("D10:E11")));
        QVERIFY(sheet->setRowHeight(10, 10, 25));
        QVERIFY(sheet->setColumnWidth(4, 4, 15));
        Format bold;
        bold.setFontBold(true);
        bold.setBorderStyle(Format::BorderThin);
        QVERIFY(sheet->write(11, 1, 42, bold));
        Format chineseDate;
        chineseDate.setNumberFormat(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
        QVERIFY(sheet->write(12, 1, QDate(2024, 3, 5), chineseDate));
        QVERIFY(sheet->write(12, 2, QDate(2024, 3, 6)));
        QVERIFY(doc.saveAs(out));
    }
    const QJsonObject seen = inspect(out);
    QVERIFY(!seen.isEmpty());
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    QCOMPARE(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("标题"));
    QCOMPARE(cells.value(QStringLiteral("C3")).toString(), QStringLiteral("=A3&\"-\"&B3"));
    QCOMPARE(cells.value(QStringLiteral("E4")).toString(), QStringLiteral("=A4*2"));
    QCOMPARE(cells.value(QStringLiteral("B10")).toString(), QStringLiteral("新值"));
    QCOMPARE(cells.value(QStringLiteral("C10")).toString(), QStringLiteral("=A3+A4"));
    QCOMPARE(cells.value(QStringLiteral("A11")).toString(), QStringLiteral("42"));
    QCOMPARE(cells.value(QStringLiteral("D3")).toString(), QStringLiteral("2024-01-15 00:00:00"));
    QCOMPARE(cells.value(QStringLiteral("A12")).toString(), QStringLiteral("2024-03-05 00:00:00"));
    QCOMPARE(cells.value(QStringLiteral("B12")).toString(), QStringLiteral("2024-03-06 00:00:00"));
    const QJsonObject formats = seen.value(QStringLiteral("formats")).toObject();
    QCOMPARE(formats.value(QStringLiteral("A12")).toString(), QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
    QCOMPARE(formats.value(QStringLiteral("D3")).toString(), QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(seen.value(QStringLiteral("merges")).toArray().toVariantList(),
             QVariantList({QStringLiteral("A1:F1"), QStringLiteral("B7:C8"), QStringLiteral("D10:E11")}));
    const QJsonObject heights = seen.value(QStringLiteral("heights")).toObject();
    QCOMPARE(heights.value(QStringLiteral("1")).toDouble(), 30.0);
    QCOMPARE(heights.value(QStringLiteral("10")).toDouble(), 25.0);
    const QJsonObject widths = seen.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 20.0);
    QCOMPARE(widths.value(QStringLiteral("D")).toDouble(), 15.0);
    QVERIFY(seen.value(QStringLiteral("hiddenRows")).toArray().contains(6));
    QVERIFY(seen.value(QStringLiteral("hiddenColumns")).toArray().contains(QStringLiteral("F")));
    QCOMPARE(seen.value(QStringLiteral("margins")).toArray().toVariantList(), QVariantList({0.5, 0.6, 0.7, 0.8}));
    QCOMPARE(seen.value(QStringLiteral("paperSize")).toString(), QStringLiteral("8"));
    QCOMPARE(seen.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
    QCOMPARE(seen.value(QStringLiteral("other")).toObject().value(QStringLiteral("A1")).toString(),
             QStringLiteral("第二页"));

    // Read back by the library itself: the new format and the formats kept.
    Document again(out);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    QVERIFY(again.cellAt(11, 1)->format().fontBold());
    QCOMPARE(again.cellAt(11, 1)->format().leftBorderStyle(), Format::BorderThin);
    QVERIFY(again.cellAt(1, 1)->format().fontBold());
    QCOMPARE(again.cellAt(2, 2)->format().rightBorderStyle(), Format::BorderMedium);
    QCOMPARE(again.read(3, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(again.read(12, 1).toDate(), QDate(2024, 3, 5));
    QCOMPARE(again.read(12, 2).toDate(), QDate(2024, 3, 6));
}

void TestXlsxDocument::saveKeepsUntouchedPartsByteForByte()
{
    const QString out = m_dir.filePath(QStringLiteral("bytes.xlsx"));
    {
        Document doc(fixture());
        QVERIFY(doc.load());
        QVERIFY(doc.write(12, 1, QStringLiteral("x")));
        QVERIFY(doc.saveAs(out));
    }
    const QString script = QStringLiteral(R"PY(
import sys, zipfile
a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2])
names_a = [i.filename for i in a.infolist()]; names_b = [i.filename for i in b.infolist()]
assert names_a == names_b, (names_a, names_b)
changed = [n for n in names_a if a.read(n) != b.read(n)]
print(",".join(changed))
)PY");
    QString output;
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
        QVERIFY(doc.write(1, 1, QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")")));
        QVERIFY(doc.write(1, 2, QStringLiteral("http://example.com")));
        QVERIFY(doc.write(1, 3, QStringLiteral("+1+2")));
        QVERIFY(doc.write(1, 4, QStringLiteral("a\x01b _x0041_ <&>")));
        QVERIFY(!doc.cellAt(1, 1)->hasFormula());
        QVERIFY(doc.saveAs(out));
    }
    const QJsonObject seen = inspect(out);
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    const QJsonObject types = seen.value(QStringLiteral("types")).toObject();
    for (const QString& ref : {QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("C1")})
        QCOMPARE(types.value(ref).toString(), QStringLiteral("s"));
    QCOMPARE(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")"));
    Document again(out);
    QVERIFY(again.load());
    QCOMPARE(again.read(1, 1).toString(), QStringLiteral("=HYPERLINK(\"http://example.com\",\"x\")"));
    QVERIFY(!again.cellAt(1, 1)->hasFormula());
    QCOMPARE(again.read(1, 4).toString(), QStringLiteral("a\x01b _x0041_ <&>"));
}

void TestXlsxDocument::exportWorkbookOpens()
{
    const QString out = m_dir.filePath(QStringLiteral("export.xlsx"));
    {
        Document doc;
        QCOMPARE(doc.sheetNames(), QStringList({QStringLiteral("Sheet1")}));
        QVERIFY(doc.write(1, 1, QStringLiteral("题名"), Format()));
        QVERIFY(doc.write(1, 2, QStringLiteral("年度"), Format()));
        for (int r = 2; r <= 50; ++r) {
            QVERIFY(doc.write(r, 1, QStringLiteral("文件%1").arg(r)));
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
    QVERIFY(!doc.saveAs(m_dir.filePath(QStringLiteral("missing/folder/x.xlsx"))));
    QVERIFY(!doc.errorString().isEmpty());
}

static bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}


static QByteArray workbookWith(const QByteArray& sheetXml, bool withSheet = true)
{
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                            "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    QList<QPair<QString, QByteArray>> parts
        = {{QStringLiteral("xl/workbook.xml"), workbook}, {QStringLiteral("xl/_rels/workbook.xml.rels"), rels}};
    if (withSheet)
        parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml});
    return zipOf(parts);
}

// A workbook of one sheet, with shared strings and styles, written byte by
// byte: the part named lying gives 2.6 GB of zeros while it declares 1000
// bytes; parts in replaced have the content given.
static QByteArray lyingWorkbook(const QString& lying, const QMap<QString, QByteArray>& replaced = {})
{
    QMap<QString, QByteArray> parts;
    parts["xl/workbook.xml"] = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"]
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
          "Target=\"sharedStrings.xml\"/></Relationships>";
    parts["xl/sharedStrings.xml"] = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<si><t>题名</t></si></sst>";
    parts["xl/worksheets/sheet1.xml"]
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    for (auto it = replaced.begin(); it != replaced.end(); ++it)
        parts[it.key()] = it.value();
    QList<RawZip::Entry> entries;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        RawZip::Entry entry;
        entry.name = it.key();
        entry.content = it.value();
        if (it.key() == lying) {
            entry.data = RawZip::zeros(2496);
            entry.declaredSize = 1000;
        }
        entries.append(entry);
    }
    return RawZip::build(entries);
}

void TestXlsxDocument::malformedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray sheetHead
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是有效的 xlsx 文件");
    QTest::newRow("text file") << QByteArray("题名,年度\n文件,2024\n") << QStringLiteral("不是有效的 xlsx 文件");
    QByteArray good = workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
    QTest::newRow("truncated zip") << good.left(good.size() / 2) << QStringLiteral("xlsx");
    QTest::newRow("no workbook") << zipOf({{QStringLiteral("a.txt"), "x"}}) << QStringLiteral("缺少工作簿部件");
    QTest::newRow("sheet part missing") << workbookWith(QByteArray(), false) << QStringLiteral("缺少部件");
    QTest::newRow("malformed sheet xml") << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></row>")
                                         << QStringLiteral("格式错误");
    QTest::newRow("row beyond the sheet")
        << workbookWith(sheetHead + "<row r=\"99999999\"><c><v>1</v></c></row></sheetData></worksheet>")
        << QStringLiteral("行号超出范围");
    QTest::newRow("cell beyond the sheet")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>")
        << QStringLiteral("单元格位置无效");
    QTest::newRow("bad shared string") << workbookWith(
        sheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row></sheetData></worksheet>")
                                       << QStringLiteral("共享字符串索引无效");
    QTest::newRow("bad merge") << workbookWith(
        sheetHead + "</sheetData><mergeCells><mergeCell ref=\"A0:B2\"/></mergeCells></worksheet>")
                               << QStringLiteral("合并区域无效");
    QTest::newRow("wrong root") << workbookWith("<chartsheet/>") << QStringLiteral("根元素");
    // Data errors name the sheet row, and the column where there is one.
    QTest::newRow("bad shared string in row 5")
        << workbookWith(sheetHead
                        + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c r=\"B5\"><v>2</v></c>"
                          "<c r=\"C5\" t=\"s\"><v>7</v></c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表数据错误（第5行第3列）：共享字符串索引无效"));
    QTest::newRow("cell of another row")
        << workbookWith(sheetHead
                        + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n<row r=\"2\"><c r=\"A3\"><v>1</v>"
                          "</c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表数据错误（第2行）：单元格位置无效：A3"));
    // A few KB naming one long shared formula in every cell: the copies it
    // gives are bounded (64 M characters, reached at the 1,678th copy of a
    // formula of 40,002), whether its first cell comes first or last.
    const QByteArray longFormula = "\"" + QByteArray(40000, 'x') + "\"";
    QByteArray copies;
    for (int r = 2; r <= 2001; ++r)
        copies += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                  + "\"><f t=\"shared\" si=\"0\"/></c></row>";
    const QByteArray first = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2001\" si=\"0\">" + longFormula
                             + "</f></c></row>";
    const QString tooMuch = QRegularExpression::escape(QStringLiteral("共享公式展开的文字过多（超过67108864个字符）"));
    QTest::newRow("one long shared formula in every cell")
        << workbookWith(sheetHead + first + copies + "</sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表过大（第1679行第1列）：")) + tooMuch;
    QTest::newRow("one long shared formula, its first cell last")
        << workbookWith(sheetHead + copies + first + "</sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("工作表过大（第1679行）：")) + tooMuch;
    // Parts that give more than they declare are refused as damaged as soon
    // as they do, whatever they would give (here 2.6 GB of zeros in 2.6 MB).
    for (const char* part : {"xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"})
        QTest::addRow("lying %s", part) << lyingWorkbook(QLatin1String(part))
                                        << QRegularExpression::escape(
                                               QStringLiteral("无法读取文件部件：") + part
                                               + QStringLiteral("（压缩格式不受支持或文件已损坏）"));
    // Document type declarations (entities) and deep nesting, in any part.
    const QByteArray laughs = "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    QTest::newRow("shared strings declaring entities")
        << lyingWorkbook(QString(), {{"xl/sharedStrings.xml", laughs + "<sst><si><t>&b;</t></si></sst>"}})
        << QRegularExpression::escape(
               QStringLiteral("文件部件 xl/sharedStrings.xml 格式错误：含有文档类型声明（DTD）"));
    QTest::newRow("sheet with a document type")
        << workbookWith("<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" + sheetHead
                        + "</sheetData></worksheet>")
        << QStringLiteral("sheet1.xml 格式错误：含有文档类型声明");
    QTest::newRow("sheet nested 257 deep")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData><extLst>"
                        + QByteArray("<x>").repeated(255) + QByteArray("</x>").repeated(255) + "</extLst></worksheet>")
        << QStringLiteral("sheet1.xml 格式错误：元素嵌套超过256层");
    QTest::newRow("relationships nested deep")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", QByteArray("<a>").repeated(100000)}})
        << QStringLiteral("workbook.xml.rels 格式错误：元素嵌套超过256层");
    QTest::newRow("sheet nested 100,000 deep in its data")
        << workbookWith(sheetHead + "<row r=\"1\"><c r=\"A1\"><is>" + QByteArray("<x>").repeated(100000)
                        + QByteArray("</x>").repeated(100000) + "</is></c></row></sheetData></worksheet>")
        << QRegularExpression::escape(QStringLiteral("无法读取：文件部件 xl/worksheets/sheet1.xml "
                                                     "格式错误：元素嵌套超过256层，不予读取"));
    // Declarations the reader cannot read are refused before anything after
    // them is (here a document type that would expand), in any part, and
    // the cause is told in Chinese.
    const QList<QPair<const char*, QString>> declarations{
        {"<?xml version=\"1.0\" encoding=\"x-bogus\"?>", QStringLiteral("编码不受支持：x-bogus")},
        {"<?xml version=\"1.1\"?>", QStringLiteral("XML版本不受支持")},
        {"<?xml version=\"1.0\" encoding=\" UTF-7 \"?>", QStringLiteral("编码名称无效： UTF-7 ")},
        {"<?xml versi/n=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", QStringLiteral("有不合XML写法的内容")},
        {"<?xml version=\"1.0\" encoding=UTF-8?>", QStringLiteral("有不合XML写法的内容")}};
    for (const auto& declaration : declarations) {
        const QByteArray head = declaration.first + laughs;
        const QString said = QStringLiteral(" 格式错误：XML声明无法读取（")
                             + QRegularExpression::escape(declaration.second) + QStringLiteral("），不予读取");
        QTest::addRow("sheet declared %s", declaration.first)
            << workbookWith(head + sheetHead + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>")
            << QStringLiteral("无法读取：文件部件 xl/worksheets/sheet1\\.xml") + said;
        QTest::addRow("shared strings declared %s", declaration.first)
            << lyingWorkbook(QString(), {{"xl/sharedStrings.xml", head + "<sst><si><t>&b;</t></si></sst>"}})
            << QStringLiteral("^文件部件 xl/sharedStrings\\.xml") + said;
        QTest::addRow("relationships declared %s", declaration.first)
            << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", head + "<Relationships/>"}})
            << QStringLiteral("^文件部件 xl/_rels/workbook\\.xml\\.rels") + said;
    }
    // The theme and the styles too, which the workbook names here.
    const QByteArray themeAndStyles
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas."
          "openxmlformats.org/officeDocument/2006/relationships/theme\" Target=\"theme/theme1.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "styles\" Target=\"styles.xml\"/></Relationships>";
    QTest::newRow("theme declaring entities")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", themeAndStyles},
                                     {"xl/theme/theme1.xml", laughs + "<theme><clrScheme/></theme>"},
                                     {"xl/styles.xml", "<styleSheet/>"}})
        << QRegularExpression::escape(
               QStringLiteral("文件部件 xl/theme/theme1.xml 格式错误：含有文档类型声明（DTD），不予读取"));
    QTest::newRow("styles in an unknown encoding")
        << lyingWorkbook(QString(), {{"xl/_rels/workbook.xml.rels", themeAndStyles},
                                     {"xl/theme/theme1.xml", "<theme><clrScheme/></theme>"},
                                     {"xl/styles.xml", "<?xml version=\"1.0\" encoding=\"x-bogus\"?>" + laughs
                                                           + "<styleSheet/>"}})
        << QStringLiteral("^文件部件 xl/styles\\.xml 格式错误：XML声明无法读取（.*x-bogus.*），不予读取");
    // Part names are the file's own: one holding "%2" is named as it is.
    const QByteArray packageRels
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/officeDocument\" Target=\"xl/book%2.xml\"/></Relationships>";
    QTest::newRow("part name holding %2")
        << zipOf(
               {{QStringLiteral("_rels/.rels"), packageRels}, {QStringLiteral("xl/book%2.xml"), "<workbook><sheets>"}})
        << QRegularExpression::escape(QStringLiteral("文件部件 xl/book%2.xml 格式错误（第1行）"));
}

void TestXlsxDocument::malformedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = m_dir.filePath(QStringLiteral("bad.xlsx"));
    QVERIFY(writeAll(path, bytes));
    Document doc(path);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QRegularExpression(error)), qPrintable(doc.errorString()));
    QVERIFY(doc.sheetNames().isEmpty());
    QVERIFY(!doc.currentWorksheet());
    QVERIFY(!doc.write(1, 1, 1));
    QVERIFY(!doc.saveAs(m_dir.filePath(QStringLiteral("never.xlsx"))));
}

// A FIFO, a device or a folder named as a workbook is refused at once, by the
// descriptor it was opened on: a FIFO without a writer would hang the reading
// for good, /dev/zero give bytes without end.
void TestXlsxDocument::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
}

void TestXlsxDocument::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(kind + QStringLiteral(".xlsx"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("link to fifo"))
        QVERIFY(mkfifo(QFile::encodeName(path + QStringLiteral(".fifo")).constData(), 0600) == 0
                && QFile::link(path + QStringLiteral(".fifo"), path));
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir().mkpath(path));
    Document doc(path);
    QVERIFY(!doc.load());
    QCOMPARE(doc.errorString(), QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：") + path);
    const ZipReader zip(path);
    QVERIFY(!zip.isOpen());
}

namespace {

// Peak resident memory in MB since resetPeak().
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

namespace {

// A workbook whose sheets (name, relationship id) point through the
// relationships (id, target) at the parts given; the sheet at activeTab is
// marked active.
QByteArray bookOf(const QList<QPair<QString, QString>>& sheets, const QList<QPair<QString, QString>>& relationships,
                  const QMap<QString, QByteArray>& parts, int activeTab = 0)
{
    QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<bookViews><workbookView activeTab=\""
                          + QByteArray::number(activeTab) + "\"/></bookViews><sheets>";
    for (int i = 0; i < sheets.size(); ++i)
        workbook += "<sheet name=\"" + sheets.at(i).first.toUtf8() + "\" sheetId=\"" + QByteArray::number(i + 1)
                    + "\" r:id=\"" + sheets.at(i).second.toUtf8() + "\"/>";
    workbook += "</sheets></workbook>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : relationships)
        rels += "<Relationship Id=\"" + r.first.toUtf8()
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\""
                + r.second.toUtf8() + "\"/>";
    rels += "</Relationships>";
    QList<QPair<QString, QByteArray>> all
        = {{QStringLiteral("xl/workbook.xml"), workbook}, {QStringLiteral("xl/_rels/workbook.xml.rels"), rels}};
    for (auto it = parts.begin(); it != parts.end(); ++it)
        all.append({it.key(), it.value()});
    return zipOf(all);
}

QByteArray sheetOf(const QByteArray& rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
           + "</sheetData></worksheet>";
}

// Rows 1.. of count cells each, columns 1.. without positions.
QByteArray plainRows(int rows, int cells)
{
    QByteArray out;
    for (int r = 1; r <= rows; ++r)
        out += "<row r=\"" + QByteArray::number(r) + "\">" + QByteArray("<c><v>1</v></c>").repeated(cells) + "</row>";
    return out;
}

} // namespace

// What a package may make is counted as it is made, for the whole package:
// the formulas shared formulas give (their references moved, however short
// the master), the cells of every sheet together, and a part named by more
// than one sheet is refused. Bounds small enough for a test stand in for the
// workbook's own where a row says so (0: the workbook's own).
void TestXlsxDocument::packageBoundsCountWhatIsBuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("activeOnly");
    QTest::addColumn<qint64>("maxCells");
    QTest::addColumn<qint64>("maxFormulaText");
    QTest::addColumn<QString>("error"); // a pattern; "" when the workbook loads
    QTest::addColumn<QStringList>("sheets"); // the sheets loaded

    const QList<QPair<QString, QString>> one{{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")}};
    const QList<QPair<QString, QString>> two{{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")},
                                             {QStringLiteral("rId2"), QStringLiteral("worksheets/sheet2.xml")}};
    const QList<QPair<QString, QString>> sheet1{{QStringLiteral("S"), QStringLiteral("rId1")}};
    const QList<QPair<QString, QString>> sheets12{{QStringLiteral("S1"), QStringLiteral("rId1")},
                                                  {QStringLiteral("S2"), QStringLiteral("rId2")}};

    // One formula of 20,000 references "A1" (59,999 characters) shared by
    // cells of column XFA from row 1,000,000 on: each copy names XFA1000000
    // and the like, 219,999 characters, so the 306th copy passes 64 M
    // characters, where the master's length would allow 1,118.
    QByteArray master = QByteArray("A1+").repeated(20000);
    master.chop(1);
    auto copies = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += "<row r=\"" + QByteArray::number(1000000 + i) + "\"><c r=\"XFA" + QByteArray::number(1000000 + i)
                   + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
        return out;
    };
    const QByteArray first = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:XFA1000399\" si=\"0\">" + master
                             + "</f><v>0</v></c></row>";
    const QString tooMuch = QRegularExpression::escape(QStringLiteral("共享公式展开的文字过多（超过67108864个字符）"));
    QTest::newRow("shared formula moved far, past the bound")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(first + copies(400))}}) << false << qint64(0)
        << qint64(0) << QRegularExpression::escape(QStringLiteral("工作表“S”：工作表过大（第1000305行第16381列）："))
                            + tooMuch
        << QStringList();
    QTest::newRow("shared formula moved far, its first cell last")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(copies(400) + first)}}) << false << qint64(0)
        << qint64(0) << QRegularExpression::escape(QStringLiteral("工作表“S”：工作表过大（第1000305行）：")) + tooMuch
        << QStringList();
    QTest::newRow("shared formula moved far, within the bound")
        << bookOf(sheet1, one, {{"xl/worksheets/sheet1.xml", sheetOf(first + copies(305))}}) << false << qint64(0)
        << qint64(0) << QString() << QStringList{"S"};

    // Shared formulas of two sheets, each within a bound of 100 characters
    // and together past it: "A2" to "A31" are 82 characters, so the second
    // sheet passes the bound at row 10.
    const QByteArray small = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A31\" si=\"0\">A1</f></c></row>";
    QByteArray smallCopies;
    for (int r = 2; r <= 31; ++r)
        smallCopies += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                       + "\"><f t=\"shared\" si=\"0\"/></c></row>";
    const QMap<QString, QByteArray> formulaParts{{"xl/worksheets/sheet1.xml", sheetOf(small + smallCopies)},
                                                 {"xl/worksheets/sheet2.xml", sheetOf(small + smallCopies)}};
    QTest::newRow("shared formulas of two sheets past the bound together")
        << bookOf(sheets12, two, formulaParts) << false << qint64(0) << qint64(100)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S2”：工作表过大（第10行第1列）：共享公式展开的文字过多（超过100个字符）"))
        << QStringList();

    // Cells: two sheets of 600 cells each under a bound of 1,000; the
    // second passes it at its 401st cell.
    const QMap<QString, QByteArray> cellParts{{"xl/worksheets/sheet1.xml", sheetOf(plainRows(6, 100))},
                                              {"xl/worksheets/sheet2.xml", sheetOf(plainRows(6, 100))}};
    QTest::newRow("two sheets each under the cell bound, together past it")
        << bookOf(sheets12, two, cellParts) << false << qint64(1000) << qint64(0)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S2”：工作表过大（第5行第1列）：单元格过多（超过1000个）"))
        << QStringList();
    QTest::newRow("the active sheet alone within the cell bound")
        << bookOf(sheets12, two, cellParts, 1) << true << qint64(1000) << qint64(0) << QString() << QStringList{"S2"};
    // The sheet read alone is not held by what the others would have made
    // (here a sheet that cannot be read at all).
    QTest::newRow("the active sheet alone beside a broken one")
        << bookOf(sheets12, two,
                  {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"},
                   {"xl/worksheets/sheet2.xml", sheetOf(plainRows(6, 100))}},
                  1)
        << true << qint64(0) << qint64(0) << QString() << QStringList{"S2"};

    // One part named by several sheets, through one relationship or through
    // two that spell it apart.
    const QList<QPair<QString, QString>> thrice{{QStringLiteral("S1"), QStringLiteral("rId1")},
                                                {QStringLiteral("S2"), QStringLiteral("rId1")},
                                                {QStringLiteral("S3"), QStringLiteral("rId1")}};
    const QString named = QRegularExpression::escape(
        QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/sheet1.xml，不予读取"));
    for (bool activeOnly : {false, true})
        QTest::addRow("one part named by three sheets%s", activeOnly ? ", the active one read" : "")
            << bookOf(thrice, one, {{"xl/worksheets/sheet1.xml", sheetOf(plainRows(1, 1))}}) << activeOnly
            << qint64(0) << qint64(0) << named << QStringList();
    QTest::newRow("one part by two relationships spelled apart")
        << bookOf(sheets12,
                  {{QStringLiteral("rId1"), QStringLiteral("worksheets/sheet1.xml")},
                   {QStringLiteral("rId2"), QStringLiteral("/xl/worksheets/../worksheets/./Sheet1.xml")}},
                  {{"xl/worksheets/sheet1.xml", sheetOf(plainRows(1, 1))}})
        << false << qint64(0) << qint64(0)
        << QRegularExpression::escape(
               QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/Sheet1.xml，不予读取"))
        << QStringList();
}

void TestXlsxDocument::packageBoundsCountWhatIsBuilt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, activeOnly);
    QFETCH(qint64, maxCells);
    QFETCH(qint64, maxFormulaText);
    QFETCH(QString, error);
    QFETCH(QStringList, sheets);
    const QString path = m_dir.filePath(QStringLiteral("bounds.xlsx"));
    QVERIFY(writeAll(path, bytes));
    Document::LoadOptions options;
    options.activeSheetOnly = activeOnly;
    if (maxCells > 0)
        options.budget.maxCells = maxCells;
    if (maxFormulaText > 0)
        options.budget.maxSharedFormulaText = maxFormulaText;
    resetPeak();
    const double before = peakMegabytes();
    Document doc(path, options);
    // Copies of a shared formula hold its text, not theirs: 305 copies of
    // 219,999 characters would be 134 MB.
    QVERIFY2(peakMegabytes() - before < 40, qPrintable(QString::number(peakMegabytes() - before)));
    if (!error.isEmpty()) {
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(QRegularExpression(error)), qPrintable(doc.errorString()));
        QVERIFY(!doc.currentWorksheet());
        return;
    }
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.sheetNames(), sheets);
    QCOMPARE(doc.currentWorksheet()->sheetName(), sheets.last());
    if (doc.cellAt(1000304, 16381)) {
        // The last copy's formula, made when read.
        QString expected = QStringLiteral("XFA1000304+").repeated(20000);
        expected.chop(1);
        QCOMPARE(doc.cellAt(1000304, 16381)->formula().formulaText(), expected);
        QCOMPARE(doc.read(1000304, 16381).toString(), QLatin1Char('=') + expected);
        return;
    }
    QCOMPARE(doc.read(6, 100).toInt(), 1);
    // A workbook of its active sheet alone saves every other part unchanged.
    QVERIFY(doc.write(7, 1, QStringLiteral("x")));
    QTemporaryFile again;
    QVERIFY(again.open());
    again.write(doc.saveToData());
    again.close();
    Document reread(again.fileName(), options);
    QVERIFY2(reread.load(), qPrintable(reread.errorString()));
    QCOMPARE(reread.read(7, 1).toString(), QStringLiteral("x"));
    QCOMPARE(ZipReader(again.fileName()).entries().size(), ZipReader(path).entries().size());
}

static QString cellsOf(const Worksheet& sheet);

void TestXlsxDocument::partsCountedBeforeBuilt_data()
{
    QTest::addColumn<QString>("kind"); // the part: sheet, strings or styles
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<qint64>("maxBytes"); // the budget's memory bound; 0 for the default
    QTest::addColumn<QString>("expected"); // the cells read, or the refusal as a pattern
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray margins = "<pageMargins left=\"0.25\" right=\"0.25\" top=\"1\" bottom=\"1\" header=\"0\" footer=\"0\"/>";
    const QByteArray a1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const QByteArray overRun = QByteArray(17 << 20, ' ');
    QTest::newRow("white space after the sheet data, left out")
        << "sheet" << head + "<sheetData>" + a1 + "</sheetData>" + QByteArray(100000, '\n') + margins + "</worksheet>"
        << qint64(0) << "A1=1";
    QTest::newRow("white space after a start tag past a run, left out")
        << "sheet" << head + "<sheetData><row r=\"1\">" + overRun + "<c r=\"A1\"><v>1</v></c></row></sheetData>" + margins
                      + "</worksheet>"
        << qint64(0) << "A1=1";
    QTest::newRow("white space of a text kept")
        << "sheet"
        << head + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + QByteArray(100, ' ')
               + "</t></is></c></row></sheetData>" + margins + "</worksheet>"
        << qint64(0) << "A1=" + QString(100, QLatin1Char(' '));
    QTest::newRow("white space of a text past a run")
        << "sheet"
        << head + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + overRun
               + "</t></is></c></row></sheetData>" + margins + "</worksheet>"
        << qint64(0) << "单元格文字过长（超过4194304个字符）|一段文字或标记超过16777216字节";
    QTest::newRow("a comment past a run")
        << "sheet" << head + "<!--" + QByteArray(17 << 20, 'x') + "--><sheetData>" + a1 + "</sheetData></worksheet>"
        << qint64(0) << "一段文字或标记超过16777216字节";
    // Cells, rows and merged ranges built past a bound of 1 MB: what they
    // take is measured, so the place they stop at depends on the machine.
    QTest::newRow("cells past the bound")
        << "sheet"
        << head + "<sheetData>" + ("<row>" + QByteArray("<c/>").repeated(16000) + "</row>").repeated(4)
               + "</sheetData></worksheet>"
        << qint64(1 << 20) << "工作表过大（第\\d+行第\\d+列）：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("rows past the bound")
        << "sheet" << head + "<sheetData>" + QByteArray("<row/>").repeated(48000) + "</sheetData></worksheet>"
        << qint64(1 << 20) << "工作表过大（第\\d+行）：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("merged ranges past the bound")
        << "sheet"
        << head + "<sheetData>" + a1 + "</sheetData><mergeCells>"
               + QByteArray("<mergeCell ref=\"A1:B2\"/>").repeated(88000) + "</mergeCells></worksheet>"
        << qint64(1 << 20) << "读取所建的内容超过内存上限（1 MB）";
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    QTest::newRow("shared strings past the bound")
        << "strings" << sst + QByteArray("<si><t>a</t></si>").repeated(84000) + "</sst>" << qint64(1 << 20)
        << "文件部件 xl/sharedStrings.xml 不予读取：读取所建的内容超过内存上限（1 MB）";
    QTest::newRow("a shared string past the bound of a cell's text")
        << "strings" << sst + "<si><t>" + QByteArray(4 * 1024 * 1024 + 1, 'x') + "</t></si></sst>" << qint64(0)
        << "文件部件 xl/sharedStrings.xml 不予读取：单元格文字过长（超过4194304个字符）";
    QTest::newRow("style entries past their bound")
        << "styles"
        << "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts>"
               + QByteArray("<font/>").repeated(65537) + "</fonts></styleSheet>"
        << qint64(0) << "样式部件中的<font>条目过多（超过65536个）";
}

// Every part a reader builds is counted before it is built, whichever
// reader reads it, and what no reader needs is left out as it streams by.
void TestXlsxDocument::partsCountedBeforeBuilt()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, part);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, expected);
    const bool refused = expected.contains(QStringLiteral("超过"));
    for (const bool byXml : {false, true}) {
        const char* name = byXml ? "XML reader" : "either way";
        LoadBudget budget;
        if (maxBytes > 0)
            budget.maxBytes = maxBytes;
        QString error;
        bool loaded = false;
        if (kind == QLatin1String("strings")) {
            Workbook book;
            loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error,
                                            byXml ? Workbook::PartReader::XmlReader : Workbook::PartReader::Any,
                                            &budget);
            QVERIFY2(!loaded || book.sharedStrings.size() > 0, name);
        } else if (kind == QLatin1String("styles")) {
            Styles styles;
            loaded = styles.load(part, {}, &error, nullptr, &budget);
        } else {
            Worksheet sheet(QStringLiteral("S"), nullptr);
            loaded = sheet.load(part, &error,
                                byXml ? Worksheet::SheetDataReader::XmlReader : Worksheet::SheetDataReader::Any,
                                nullptr, &budget);
            if (loaded) {
                QCOMPARE(cellsOf(sheet), expected);
                QCOMPARE(sheet.margins().left(), 0.25);
                // Saved, the parts around the sheet data stay as they were.
                QVERIFY(sheet.write(2, 1, QStringLiteral("x")));
                Worksheet again(QStringLiteral("S"), nullptr);
                QVERIFY2(again.load(sheet.save(part), &error), qPrintable(error));
                QCOMPARE(again.margins().left(), 0.25);
                QCOMPARE(again.read(2, 1).toString(), QStringLiteral("x"));
            }
        }
        QCOMPARE(loaded, !refused);
        if (refused)
            QVERIFY2(error.contains(QRegularExpression(expected)),
                     qPrintable(QLatin1String(name) + QLatin1String(": ") + error));
    }
}

namespace {

// The local names of the elements directly inside the document element of
// xml, in order; "malformed: ..." when the XML reader finds an error.
QStringList topLevelElements(const QByteArray& xml)
{
    QStringList names;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && ++depth == 2)
            names << reader.name().toString();
        else if (reader.isEndElement())
            --depth;
    }
    return reader.hasError() ? QStringList{QStringLiteral("malformed: ") + reader.errorString()} : names;
}

// The text of the first element named name in xml.
QString elementText(const QByteArray& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == name)
            return reader.readElementText();
        if (!reader.isStartElement())
            reader.readNext();
    }
    return QString();
}

} // namespace

// A formatted sheet saved after an edit keeps every element it was opened
// with, well-formed, whatever white space stands between its elements, and
// its texts read back as they were in whatever encoding it was declared in.
void TestXlsxDocument::savedSheetKeepsEveryElement_data()
{
    QTest::addColumn<QString>("after"); // the gaps given white space: an element's end, "root" or "every"
    QTest::addColumn<QByteArray>("blank");
    QTest::addColumn<QByteArray>("encoding"); // the declared encoding, "" for none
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
    const QByteArray blanks[] = {" ", "\n    ", "\r\n\t"};
    for (const auto& gap : gaps)
        for (const QByteArray& blank : blanks)
            QTest::addRow("after %s, %d blank bytes", gap.name, blank.size())
                << QString::fromLatin1(gap.after) << blank << QByteArray();
    QTest::newRow("declared GBK") << QStringLiteral("every") << QByteArray("\n") << QByteArray("GBK");
    QTest::newRow("declared UTF-8") << QString() << QByteArray() << QByteArray("UTF-8");
}

void TestXlsxDocument::savedSheetKeepsEveryElement()
{
    QFETCH(QString, after);
    QFETCH(QByteArray, blank);
    QFETCH(QByteArray, encoding);
    const QString words = QStringLiteral("中国档案管理");
    const QStringList elements = {
        QStringLiteral("sheetPr"),       QStringLiteral("dimension"),   QStringLiteral("sheetViews"),
        QStringLiteral("sheetFormatPr"), QStringLiteral("cols"),        QStringLiteral("sheetData"),
        QStringLiteral("mergeCells"),    QStringLiteral("conditionalFormatting"), QStringLiteral("dataValidations"),
        QStringLiteral("pageMargins"),   QStringLiteral("pageSetup"),   QStringLiteral("headerFooter")};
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
        text.replace(QStringLiteral("><"), QLatin1Char('>') + gap + QLatin1Char('<'));
    } else if (after == QLatin1String("root")) {
        const int end = text.indexOf(QLatin1Char('>')) + 1;
        text.insert(end, gap);
    } else if (!after.isEmpty()) {
        text.replace(after, after + gap);
    }
    QByteArray part;
    if (encoding.isEmpty()) {
        part = text.toUtf8();
    } else {
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n";
        part = declaration + QTextCodec::codecForName(encoding)->fromUnicode(text);
    }
    Worksheet sheet(QStringLiteral("S"), nullptr);
    QString error;
    QVERIFY2(sheet.load(part, &error), qPrintable(error));
    QCOMPARE(sheet.read(1, 1).toString(), words);
    QVERIFY(sheet.write(3, 1, words));
    const QByteArray saved = sheet.save(part);
    QCOMPARE(topLevelElements(saved), elements);
    // Read as its declaration says: the texts are what they were.
    QCOMPARE(elementText(saved, QStringLiteral("oddHeader")), words);
    QCOMPARE(elementText(saved, QStringLiteral("formula1")), QStringLiteral("\"a,b\""));
    Worksheet again(QStringLiteral("S"), nullptr);
    QVERIFY2(again.load(saved, &error), qPrintable(error));
    QCOMPARE(again.read(1, 1).toString(), words);
    QCOMPARE(again.read(3, 1).toString(), words);
    QCOMPARE(again.margins().left(), 0.7);
}

// Shapes that build much without being cells (relationships, sheet entries,
// long font names and format codes, the text of a UTF-16 part) are measured
// as they are built, so each is refused at a small bound, not after it; a
// string's pieces count toward its text as they are read; a tag of very many
// attributes is refused before the reader compares them.
void TestXlsxDocument::shapesMeasuredAsBuilt_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("refusal"); // a pattern
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const auto book = [&](const QList<Piece>& workbook, const QList<Piece>& rels, const QList<RawZip::Entry>& more) {
        RawZip::Entry sheet = namingSheet(1);
        sheet.content = sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
        return RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), workbook),
                                                  part(QStringLiteral("xl/_rels/workbook.xml.rels"), rels), sheet}
                             + more);
    };
    const QList<Piece> oneSheet{{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1)
                                     + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                                 1}};
    const QByteArray sheetRel = "<Relationship Id=\"rId1\" Type=\"" + relType
                                + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    const QByteArray relsHead = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QList<Piece> oneRel{{relsHead + sheetRel + "</Relationships>", 1}};
    const QByteArray fontName(5000, 'F');
    const QString overMemory = QStringLiteral("读取所建的内容超过内存上限（16 MB）");
    QTest::newRow("64 MB of relationships")
        << book(oneSheet,
                {{relsHead + sheetRel, 1},
                 {"<Relationship Id=\"rX\" Type=\"" + relType + "image\" Target=\"../media/image1.png\"/>", 500000},
                 {"</Relationships>", 1}},
                {})
        << overMemory;
    QTest::newRow("24 MB of sheet entries naming one part")
        << book({{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1) + "\"><sheets>", 1},
                 {"<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>", 600000},
                 {"</sheets></workbook>", 1}},
                oneRel, {})
        << overMemory;
    RawZip::Entry fonts = part(QStringLiteral("xl/styles.xml"),
                               {{"<styleSheet xmlns=\"" + main + "\"><fonts>", 1},
                                {"<font><name val=\"" + fontName + "\"/></font>", 4000},
                                {"</fonts></styleSheet>", 1}});
    QTest::newRow("fonts of 5,000-character names")
        << book(oneSheet,
                {{relsHead + sheetRel + "<Relationship Id=\"rIdT\" Type=\"" + relType
                      + "styles\" Target=\"styles.xml\"/></Relationships>",
                  1}},
                {fonts})
        << overMemory;
    QTest::newRow("a shared string of pieces past the bound of a text")
        << book(oneSheet,
                {{relsHead + sheetRel + "<Relationship Id=\"rIdS\" Type=\"" + relType
                      + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>",
                  1}},
                {part(QStringLiteral("xl/sharedStrings.xml"),
                      {{"<sst xmlns=\"" + main + "\"><si>", 1},
                       {"<t>" + QByteArray(1 << 20, 'x') + "</t>", 5},
                       {"</si></sst>", 1}})})
        << QStringLiteral("单元格文字过长（超过4194304个字符）");
    QByteArray attributes;
    for (int i = 0; i < 20000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("a tag of 20,000 attributes")
        << book({{"<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relType.left(relType.size() - 1) + "\"><workbookPr"
                      + attributes + "/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                  1}},
                oneRel, {})
        << QStringLiteral("一个标记的属性超过256个");
    // The same in UTF-16, whose bytes the reader is given as they are.
    const QString wide = QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\"%2><v>1</v></c>"
                                        "</row></sheetData></worksheet>")
                             .arg(QString::fromLatin1(main), QString::fromLatin1(attributes));
    RawZip::Entry wideSheet = namingSheet(1);
    wideSheet.content = QByteArray("\xFF\xFE", 2)
                        + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    QTest::newRow("a UTF-16 tag of 20,000 attributes")
        << RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), oneSheet),
                                              part(QStringLiteral("xl/_rels/workbook.xml.rels"), oneRel), wideSheet})
        << QStringLiteral("一个标记的属性超过256个");
    const QString text = QStringLiteral("<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                        "<is><t>")
                             .arg(QString::fromLatin1(main));
    RawZip::Entry longText;
    longText.name = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    longText = part(QStringLiteral("xl/worksheets/sheet1.xml"),
                    {{QByteArray("\xFF\xFE", 2) + utf16(text), 1},
                     {utf16(QStringLiteral(" ")), 24 << 20},
                     {utf16(QStringLiteral("</t></is></c></row></sheetData></worksheet>")), 1}});
    QTest::newRow("a UTF-16 part of 48 MB of text")
        << RawZip::build(QList<RawZip::Entry>{part(QStringLiteral("xl/workbook.xml"), oneSheet),
                                              part(QStringLiteral("xl/_rels/workbook.xml.rels"), oneRel), longText})
        << overMemory + QStringLiteral("|单元格文字过长");
}

void TestXlsxDocument::shapesMeasuredAsBuilt()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    const QString path = m_dir.filePath(QStringLiteral("shape.xlsx"));
    QVERIFY(writeAll(path, workbook));
    Document::LoadOptions options;
    options.budget.maxBytes = 16 << 20;
    resetPeak();
    const double before = peakMegabytes();
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QRegularExpression(refusal)), qPrintable(doc.errorString()));
    // Refused near the bound, not after building what the shape would make.
    QVERIFY2(peakMegabytes() - before < 160, qPrintable(QString::number(peakMegabytes() - before)));
}

// Parts that build nothing the load keeps still cost what reading them
// costs: each shape is refused by the bound of work at its measured cost
// (CPU nanoseconds for each entry of the release build on an office
// machine), so that at the load's own bound it is answered within seconds,
// in both readers: lists of the style part and the workbook part that only
// the XML reader reads, cells that share one formula, which the import
// does not expand, and what a sheet holds beside its rows.
void TestXlsxDocument::partsCountedAtWhatTheyCost_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<qint64>("maxWork"); // the entries times what each costs
    const qint64 entries = 20000;
    QTest::newRow("differential styles") << differentialStyles(entries) << entries * 6900;
    QTest::newRow("empty differential styles") << styleListEntries("dxfs", "<dxf/>", entries) << entries * 470;
    QTest::newRow("cell styles")
        << styleListEntries("cellStyles", "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>", entries)
        << entries * 2600;
    QTest::newRow("formats of cell styles")
        << styleListEntries("cellStyleXfs", "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>",
                            entries)
        << entries * 3200;
    QTest::newRow("defined names") << definedNames(entries) << entries * 3400;
    // Each cell's formula is read (the import) at what reading it costs, and
    // moved to its place (the report view) at what building it costs beside.
    QTest::newRow("rows of cells sharing one formula") << sharedFormulaRows(2) << qint64(2 * 16384) * 150;
    // Parts of a sheet the byte scanner reads outside its rows or passes over.
    QTest::newRow("empty elements after the sheet data") << afterSheetData("<a/>", 10 * entries) << 10 * entries * 92;
    QTest::newRow("column entries") << columnEntries(entries) << entries * 240;
    QTest::newRow("data validations") << dataValidations(entries) << entries * 670;
    QTest::newRow("conditional formats") << conditionalFormats(entries) << entries * 800;
    QTest::newRow("merged ranges") << mergedRanges(entries) << entries * 375;
    // Prefixed elements within nested elements declaring 10,000 prefixes,
    // each compared with the prefix looked up: where the byte scanner finds
    // it last, and where the XML reader does.
    QTest::newRow("prefixes among 10,000 declarations")
        << nestedDeclarations(250, 40, 2000, true) << qint64(2000) * 30000;
    QTest::newRow("prefixes among 10,000 declarations, read by the XML reader")
        << nestedDeclarations(250, 40, 2000, false, true) << qint64(2000) * 25000;
}

void TestXlsxDocument::partsCountedAtWhatTheyCost()
{
    QFETCH(QByteArray, workbook);
    QFETCH(qint64, maxWork);
    const QString path = m_dir.filePath(QStringLiteral("cost.xlsx"));
    QVERIFY(writeAll(path, workbook));
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(cause), qPrintable(doc.errorString()));
    LoadBudget budget;
    budget.maxWork = maxWork;
    SheetReader reader(budget);
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    QVERIFY(!(reader.open(path) && reader.readRows(rows)));
    QVERIFY2(reader.errorString().contains(cause), qPrintable(reader.errorString()));
    // Within the load's own bound, each opens.
    Document whole(path);
    QVERIFY2(whole.load() || whole.errorString().contains(QStringLiteral("共享公式展开")), qPrintable(whole.errorString()));
}

// The cells a reader gave, counted.
struct CellCount : SheetReader::Rows
{
    qint64 cells = 0;
    bool row(int, const QVector<SheetReader::CellValue>& values, QString*) override
    {
        cells += values.size();
        return true;
    }
    void restart() override { cells = 0; }
};

// Whether the import page's reader reads every row of the workbook at path
// within budget; *error says why not.
static bool importReads(const QString& path, const LoadBudget& budget, QString* error)
{
    SheetReader reader(budget);
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    const bool read = reader.open(path) && reader.readRows(rows);
    *error = reader.errorString();
    return read;
}

// Whether the report view's document and the import page's reader both read
// the workbook at path within budget (cause empty), or both refuse it for
// cause; *why holds what each said.
static bool bothReaders(const QString& path, const LoadBudget& budget, const QString& cause, QString* why)
{
    Document::LoadOptions options;
    options.budget = budget;
    Document doc(path, options);
    QString error;
    const bool imported = importReads(path, budget, &error);
    *why = doc.errorString() + QStringLiteral(" | ") + error;
    if (cause.isEmpty())
        return doc.load() && imported;
    return !doc.load() && !imported && doc.errorString().contains(cause) && error.contains(cause);
}

// Tags of many attributes cost what their names cost to compare, each with
// every one before it, in both readers: the same number of cells, rows or
// shared strings that opens with three attributes each is refused with 255
// each at a bound of half the comparisons' work, prefixed or not.
void TestXlsxDocument::attributesCountedWithTheirComparisons_data()
{
    using HostileWorkbooks::AttributeTags;
    QTest::addColumn<int>("where");
    QTest::addColumn<bool>("prefixed");
    const struct
    {
        const char* name;
        AttributeTags where;
    } shapes[] = {{"cells", AttributeTags::Cells}, {"rows", AttributeTags::Rows}, {"shared strings", AttributeTags::Strings}};
    for (const auto& shape : shapes) {
        QTest::newRow(shape.name) << int(shape.where) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, prefixed").arg(QLatin1String(shape.name))))
            << int(shape.where) << true;
    }
}

void TestXlsxDocument::attributesCountedWithTheirComparisons()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    using namespace HostileWorkbooks;
    const qint64 tags = 300;
    const qint64 maxWork = tags * LoadBudget::comparisons(255) * LoadBudget::NameCompareWork / 2;
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    QString error;
    for (const int attributes : {3, 255}) {
        const QString path = m_dir.filePath(QStringLiteral("attributes%1.xlsx").arg(attributes));
        QVERIFY(writeAll(path, manyAttributeTags(AttributeTags(where), tags, attributes, prefixed)));
        QVERIFY2(bothReaders(path, options.budget, attributes == 3 ? QString() : cause, &error), qPrintable(error));
        if (attributes == 3)
            continue;
        // Within the load's own bound, it opens.
        Document whole(path);
        QVERIFY2(whole.load(), qPrintable(whole.errorString()));
    }
}

// A comparison of two attribute names costs the bytes it reads: tags of 255
// attributes whose 1,000-byte names differ only at their end are refused at
// a bound that the same tags pass when each name is of a length of its own
// (so that no two are compared byte by byte), in both readers and by the
// XML reader alone, plain or prefixed.
void TestXlsxDocument::longAttributeNamesCountedByTheirBytes_data()
{
    attributesCountedWithTheirComparisons_data();
}

void TestXlsxDocument::longAttributeNamesCountedByTheirBytes()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    using namespace HostileWorkbooks;
    const qint64 tags = 8;
    const int length = 1000;
    // Half of what one tag's comparisons read, at their rate, for each tag:
    // several times what reading such a tag otherwise costs.
    const qint64 maxWork = tags * LoadBudget::comparedBytesWork(LoadBudget::comparisons(255) * length) / 2;
    const QString cause = QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
    const bool strings = AttributeTags(where) == AttributeTags::Strings;
    const QString partName
        = strings ? QStringLiteral("xl/sharedStrings.xml") : QStringLiteral("xl/worksheets/sheet1.xml");
    for (const bool lengthsApart : {true, false}) {
        const QString path = m_dir.filePath(QStringLiteral("long-names.xlsx"));
        QVERIFY(writeAll(
            path, attributeTags(AttributeTags(where), tags, longNamedAttributes(255, length, lengthsApart), prefixed)));
        LoadBudget budget;
        budget.maxWork = maxWork;
        QString error;
        QVERIFY2(bothReaders(path, budget, lengthsApart ? QString() : cause, &error), qPrintable(error));
        // The part by the XML reader alone, which reads names of either form
        // alike (so the plain ones only).
        bool readByXml = lengthsApart;
        QString byXml = cause;
        if (!prefixed) {
            const QByteArray part = QZipReader(path).fileData(partName);
            if (strings) {
                Workbook book;
                readByXml = book.loadSharedStrings(part, partName, &byXml, Workbook::PartReader::XmlReader, &budget);
            } else {
                Worksheet sheet(QStringLiteral("S"), nullptr);
                readByXml = sheet.load(part, &byXml, Worksheet::SheetDataReader::XmlReader, nullptr, &budget);
            }
        }
        QCOMPARE(readByXml, lengthsApart);
        QVERIFY2(readByXml || byXml.contains(cause), qPrintable(byXml));
    }
}

// The bound of work is looked at as the bytes are counted, inside a run of
// white space and after the document element alike: a run of 64 MB is
// refused at a bound of 16 M in both readers, in the sheet data, between
// two rows, after the sheet or after the shared strings, plain, prefixed
// or in a form only the XML reader reads, and the refusal names the part
// that holds the run; a run of 1 MB in its place opens.
void TestXlsxDocument::blankRunsCheckedWhereCounted_data()
{
    using HostileWorkbooks::BlankRun;
    QTest::addColumn<int>("where");
    QTest::addColumn<bool>("prefixed");
    QTest::addColumn<bool>("xmlOnly");
    const struct
    {
        const char* name;
        BlankRun where;
    } places[] = {{"in the sheet data after its last row", BlankRun::InSheetData},
                  {"between two rows", BlankRun::BetweenRows},
                  {"after the sheet", BlankRun::AfterSheet},
                  {"after the shared strings", BlankRun::AfterStrings}};
    for (const auto& place : places) {
        QTest::newRow(place.name) << int(place.where) << false << false;
        QTest::addRow("%s, prefixed", place.name) << int(place.where) << true << false;
        QTest::addRow("%s, read by the XML reader", place.name) << int(place.where) << false << true;
    }
}

void TestXlsxDocument::blankRunsCheckedWhereCounted()
{
    QFETCH(int, where);
    QFETCH(bool, prefixed);
    QFETCH(bool, xmlOnly);
    using namespace HostileWorkbooks;
    const qint64 maxWork = 16 << 20;
    const bool strings = BlankRun(where) == BlankRun::AfterStrings;
    const QString partName
        = strings ? QStringLiteral("xl/sharedStrings.xml") : QStringLiteral("xl/worksheets/sheet1.xml");
    const QString refusal
        = QStringLiteral("文件部件 %1 不予读取：要读取的文字与标记过多，超过一次读取的上限").arg(partName);
    for (const qint64 blanks : {qint64(1) << 20, qint64(64) << 20}) {
        const QString path = m_dir.filePath(QStringLiteral("blanks.xlsx"));
        QVERIFY(writeAll(path, blankRun(BlankRun(where), blanks, prefixed, xmlOnly)));
        Document::LoadOptions options;
        options.budget.maxWork = maxWork;
        Document doc(path, options);
        SheetReader reader(options.budget);
        CellCount rows;
        const bool opened = reader.open(path);
        const bool imported = opened && reader.readRows(rows);
        if (blanks < maxWork) {
            QVERIFY2(doc.load(), qPrintable(doc.errorString()));
            QCOMPARE(doc.read(1, 1).toString(), strings ? QStringLiteral("a") : QStringLiteral("1"));
            QVERIFY2(imported, qPrintable(reader.errorString()));
            QCOMPARE(rows.cells, qint64(2));
            continue;
        }
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(refusal), qPrintable(doc.errorString()));
        QVERIFY(!imported);
        QVERIFY2(reader.errorString().contains(refusal), qPrintable(reader.errorString()));
        // Refused in the part that holds the run: the shared strings as the
        // workbook opens, a sheet as it is read (and named).
        QCOMPARE(opened, !strings);
        QCOMPARE(doc.errorString().contains(QStringLiteral("工作表")), !strings);
        QCOMPARE(reader.errorString().contains(QStringLiteral("工作表“S1”")), !strings);
        // Stopped where the bound was passed, not at the run's end.
        if (strings)
            QVERIFY2(reader.budget().work < maxWork + 4 * PartText::Piece,
                     qPrintable(QString::number(reader.budget().work)));
    }
}

// A formula is counted at what reading it costs where it is passed over
// (the import page's reader) and at what building it costs where it is
// built (the report view): rows of six formulas with their results, plain or
// shared down each column, are imported at a bound that the report view,
// which builds every formula, passes.
void TestXlsxDocument::formulasCountedWhereBuilt_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("plain formulas") << false;
    QTest::newRow("shared formulas") << true;
}

void TestXlsxDocument::formulasCountedWhereBuilt()
{
    QFETCH(bool, shared);
    const int rowCount = 2000;
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int row = 1; row <= rowCount; ++row) {
        const QByteArray r = QByteArray::number(row);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>Z" + r + "</t></is></c><c r=\"B" + r
                 + "\"><v>" + r + "</v></c>";
        for (int column = 3; column <= 8; ++column) {
            const QByteArray place = CellReference(row, column).toString().toLatin1();
            const QByteArray text = "B" + r + "*" + QByteArray::number(column);
            QByteArray f = "<f>" + text + "</f>";
            if (shared && row == 1)
                f = "<f t=\"shared\" ref=\"" + place + ":" + CellReference(rowCount, column).toString().toLatin1()
                    + "\" si=\"" + QByteArray::number(column) + "\">" + text + "</f>";
            else if (shared)
                f = "<f t=\"shared\" si=\"" + QByteArray::number(column) + "\"/>";
            sheet += "<c r=\"" + place + "\">" + f + "<v>" + QByteArray::number(row * column) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("formulas.xlsx"));
    QVERIFY(writeAll(path, workbookWith(sheet)));
    const qint64 formulas = qint64(rowCount) * 6;
    Document::LoadOptions options;
    // More than reading a formula costs, less than building one.
    options.budget.maxWork = formulas * 500;
    QVERIFY(LoadBudget::FormulaWork > 500);
    QString error;
    QVERIFY2(importReads(path, options.budget, &error), qPrintable(error));
    Document doc(path, options);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QStringLiteral("要读取的文字与标记过多")), qPrintable(doc.errorString()));
    Document whole(path);
    QVERIFY2(whole.load(), qPrintable(whole.errorString()));
    QCOMPARE(whole.read(rowCount, 2).toInt(), rowCount);
}

// What writers put in a package: stored and deflated entries, sizes in data
// descriptors after the data, zip64 fields, names beginning "/" or "./",
// folder entries. The reader gives every part as written, and the workbook loads.
void TestXlsxDocument::zipForms_data()
{
    QTest::addColumn<quint16>("method");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<bool>("zip64");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("deflated") << quint16(8) << quint16(0) << false << QString();
    QTest::newRow("stored") << quint16(0) << quint16(0) << false << QString();
    QTest::newRow("data descriptors, deflated") << quint16(8) << quint16(8) << false << QString();
    QTest::newRow("data descriptors, stored") << quint16(0) << quint16(8) << false << QString();
    QTest::newRow("zip64 fields") << quint16(8) << quint16(0) << true << QString();
    QTest::newRow("zip64 fields and data descriptors") << quint16(8) << quint16(8) << true << QString();
    QTest::newRow("names beginning /") << quint16(8) << quint16(0) << false << QStringLiteral("/");
    QTest::newRow("names beginning ./") << quint16(8) << quint16(0) << false << QStringLiteral("./");
}

void TestXlsxDocument::zipForms()
{
    QFETCH(quint16, method);
    QFETCH(quint16, flags);
    QFETCH(bool, zip64);
    QFETCH(QString, prefix);
    const QMap<QString, QByteArray> parts{
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>"
             + QByteArray(100000, ' ') + "</sheetData></worksheet>"},
        {QStringLiteral("xl/empty.bin"), QByteArray()},
    };
    QList<RawZip::Entry> entries;
    RawZip::Entry folder;
    folder.name = prefix + QStringLiteral("xl/");
    folder.method = 0;
    entries.append(folder);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        RawZip::Entry entry;
        entry.name = prefix + it.key();
        entry.content = it.value();
        entry.method = method;
        entry.flags = flags;
        entries.append(entry);
    }
    const QByteArray bytes = RawZip::build(entries, zip64);

    const ZipReader zip(bytes);
    QVERIFY(zip.isValid());
    QCOMPARE(zip.entries().size(), parts.size() + 1);
    QVERIFY(!zip.entries().first().isFile);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        QByteArray read;
        // A limit of exactly the part's size is enough.
        QCOMPARE(zip.read(it.key(), &read, it.value().size()), ZipReader::Read);
        QCOMPARE(read, it.value());
    }
    const QString path = m_dir.filePath(QStringLiteral("forms.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const ZipReader onDisk(path);
    QByteArray read;
    QCOMPARE(onDisk.read(QStringLiteral("xl/worksheets/sheet1.xml"), &read, 1 << 20), ZipReader::Read);
    QCOMPARE(read, parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(1, 1).toInt(), 42);
}

// Entries that cannot be read whole: refused when they declare more than the
// call allows; damaged as soon as they give more than they declare, in
// bounded memory whatever they would give; damaged, encrypted or otherwise
// packed data as unreadable.
void TestXlsxDocument::zipEntriesRefused_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("result");
    const QByteArray text = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
    auto one = [](const RawZip::Entry& entry) { return RawZip::build({entry}); };
    RawZip::Entry e;
    e.name = QStringLiteral("part.xml");
    e.content = text;
    e.declaredSize = 1000;
    QTest::newRow("deflated, gives more than it declares") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.method = 0;
    QTest::newRow("stored, longer than it declares") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.method = 8;
    e.declaredSize = -1;
    QTest::newRow("declares more than allowed") << one(e) << qint64(1000) << int(ZipReader::TooLarge);
    e.declaredSize = 1000;
    e.data = RawZip::zeros(2496);
    QTest::newRow("2.6 GB of zeros declaring 1000 bytes") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.flags = 8;
    QTest::newRow("the same with a data descriptor") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.flags = 0;
    e.declaredSize = 2496ll << 20;
    QTest::newRow("2.6 GB of zeros declared") << one(e) << (qint64(1) << 30) << int(ZipReader::TooLarge);
    e.declaredSize = -1;
    e.data = RawZip::deflated(text).left(200);
    QTest::newRow("cut short") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.data = QByteArray(200, char(0xFF));
    QTest::newRow("damaged stream") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.data = QByteArray();
    e.flags = 1;
    QTest::newRow("encrypted") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.flags = 0;
    e.method = 12;
    e.data = text;
    QTest::newRow("another method") << one(e) << (qint64(1) << 30) << int(ZipReader::Unreadable);
    e.method = 8;
    e.data = QByteArray();
    e.name = QStringLiteral("other.xml");
    QTest::newRow("missing") << one(e) << (qint64(1) << 30) << int(ZipReader::Missing);
}

void TestXlsxDocument::zipEntriesRefused()
{
    QFETCH(QByteArray, zip);
    QFETCH(qint64, limit);
    QFETCH(int, result);
    const ZipReader reader(zip);
    QVERIFY(reader.isValid());
    QByteArray read("old");
    resetPeak();
    const double before = peakMegabytes();
    QCOMPARE(int(reader.read(QStringLiteral("part.xml"), &read, limit)), result);
    QVERIFY(read.isEmpty());
    const double growth = peakMegabytes() - before;
    QVERIFY2(growth < 64, qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(growth)));
}

// The check of outside XML: document type declarations and more than 256
// nested elements are refused; what only looks like them is not.
void TestXlsxDocument::outsideXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("refusal");
    const QString dtd = QStringLiteral("含有文档类型声明（DTD），不予读取");
    const QString deep = QStringLiteral("元素嵌套超过256层，不予读取");
    auto nested
        = [](int depth, const QByteArray& open) { return open.repeated(depth) + QByteArray("</e>").repeated(depth); };
    QTest::newRow("plain") << QByteArray("<?xml version=\"1.0\"?><a><b x=\"1\"/><c>t</c></a>") << QString();
    QTest::newRow("256 deep") << nested(256, "<e>") << QString();
    QTest::newRow("257 deep") << nested(257, "<e>") << deep;
    QTest::newRow("empty elements do not nest") << "<a>" + QByteArray("<e/>").repeated(1000) + "</a>" << QString();
    QTest::newRow("\"/>\" in a value does not end the element") << nested(257, "<e a=\"/>\">") << deep;
    QTest::newRow("\">\" in a value of an empty element")
        << "<a>" + QByteArray("<e a=\">\"/>").repeated(300) + "</a>" << QString();
    QTest::newRow("document type") << QByteArray("<!DOCTYPE a><a/>") << dtd;
    QTest::newRow("entities") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>")
                              << dtd;
    QTest::newRow("a document type in a comment")
        << QByteArray("<!-- <!DOCTYPE a> <e><e> --><a><![CDATA[<!DOCTYPE <e><e>]]></a>") << QString();
    QTest::newRow("a processing instruction") << QByteArray("<?pi <!DOCTYPE a> <e>?><a/>") << QString();
    QTest::newRow("UTF-16") << QTextCodec::codecForName("UTF-16")->fromUnicode(QStringLiteral("<a><b/></a>"))
                            << QString();
    QTest::newRow("UTF-16 entities") << QTextCodec::codecForName("UTF-16")->fromUnicode(
        QStringLiteral("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"))
                                     << dtd;
    // Encodings that write "<" other than as the byte "<" are read as the
    // parser will decode them.
    QTest::newRow("UTF-7 entities") << QByteArray("<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE a +AFs-+ADw-"
                                                  "!ENTITY e 'x'+AD4-+AF0-+AD4-+ADw-a+AD4-+ACY-e;+ADw-/a+AD4-")
                                    << dtd;
    QTest::newRow("UTF-16 without a mark, after white space")
        << QTextCodec::codecForName("UTF-16LE")
               ->fromUnicode(QStringLiteral(" <!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"))
        << dtd;
    QTest::newRow("GBK entities") << QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><!DOCTYPE a [<!ENTITY x \"文\">]><a>&x;</a>"))
                                  << dtd;
    QTest::newRow("GBK plain") << QTextCodec::codecForName("GBK")->fromUnicode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><a b=\"文\"><c/></a>"))
                               << QString();
    QTest::newRow("UTF-16 257 deep") << QTextCodec::codecForName("UTF-16")->fromUnicode(QString::fromLatin1(
        nested(257, "<e>"))) << deep;
}

void TestXlsxDocument::outsideXml()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, refusal);
    QCOMPARE(xmlRefusal(xml), refusal);
}

void TestXlsxDocument::hugeDimensionsLoadWithoutRunaway()
{
    const QString path = m_dir.filePath(QStringLiteral("huge.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        workbookWith("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                     "<dimension ref=\"A1:XFD1048576\"/><cols><col min=\"1\" max=\"99999\" width=\"1e300\"/></cols>"
                     "<sheetData><row r=\"1048576\" ht=\"1e300\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData>"
                     "<mergeCells count=\"1\"><mergeCell ref=\"A1:XFD1048576\"/></mergeCells></worksheet>"));
    file.close();
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.dimension().lastRow(), 1048576);
    QCOMPARE(doc.dimension().lastColumn(), 16384);
    QCOMPARE(doc.currentWorksheet()->columnWidth(16384), 255.0);
    QCOMPARE(doc.currentWorksheet()->rowHeight(1048576), 15.0);
    // A copy of the whole sheet is not attempted cell by cell here; a corner is.
    CellRangeCopy copy = doc.copyRange(1048575, 16383, 1048576, 16384);
    QCOMPARE(copy.cells.value(1).value(1)->value().toInt(), 1);
}

// What LibreOffice and Excel write differently: "true"/"false" flags, built-in
// date formats without applyNumberFormat, rich shared strings, theme and
// indexed colours.
void TestXlsxDocument::otherProducersAreRead()
{
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<bookViews><workbookView activeTab=\"1\"/></bookViews>"
                                "<sheets><sheet name=\"一\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"二\" "
                                "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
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
    const QByteArray theme
        = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:clrScheme "
          "name=\"x\">"
          "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" "
          "lastClr=\"FFFFFF\"/></a:lt1>"
          "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
          "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1></a:clrScheme></a:themeElements></a:theme>";
    const QByteArray sst
        = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" uniqueCount=\"2\">"
          "<si><t>plain_x000D_text</t></si>"
          "<si><r><rPr><b/><sz val=\"11\"/><color rgb=\"FFFF0000\"/><rFont val=\"宋体\"/></rPr><t>粗</t></r><r><t "
          "xml:space=\"preserve\"> 细</t></r></si></sst>";
    const QByteArray sheet1
        = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c "
          "r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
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
    const QByteArray bytes = zipOf({{QStringLiteral("xl/workbook.xml"), workbook},
                                    {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                                    {QStringLiteral("xl/styles.xml"), styles},
                                    {QStringLiteral("xl/theme/theme1.xml"), theme},
                                    {QStringLiteral("xl/sharedStrings.xml"), sst},
                                    {QStringLiteral("xl/worksheets/sheet1.xml"), sheet1},
                                    {QStringLiteral("xl/worksheets/sheet2.xml"), sheet2}});
    const QString path = m_dir.filePath(QStringLiteral("producers.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    // The workbook's active sheet is the current one.
    QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("二"));
    const Worksheet* sheet = doc.currentWorksheet();
    QCOMPARE(sheet->read(1, 1).toString(), QStringLiteral("plain\rtext"));
    QCOMPARE(sheet->read(1, 2).toString(), QStringLiteral("粗 细"));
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
    QCOMPARE(sheet->read(1, 3), QVariant(true));
    QCOMPARE(sheet->read(1, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(sheet->read(1, 5).toDateTime(), QDateTime(QDate(2024, 1, 15), QTime(12, 0)));
    QCOMPARE(sheet->read(1, 6).toTime(), QTime(6, 0));
    QCOMPARE(sheet->readValue(1, 6).toDouble(), 0.25);
    const Format wrapped = sheet->cellAt(1, 2)->format();
    QVERIFY(wrapped.textWrap());
    QVERIFY(wrapped.fontBold());
    QCOMPARE(wrapped.verticalAlignment(), Format::AlignTop);
    QCOMPARE(wrapped.fontColor(), QColor(0x4F, 0x81, 0xBD));
    QCOMPARE(sheet->cellAt(1, 1)->format().fontColor(), QColor(Qt::black));
    QVERIFY(!sheet->cellAt(1, 6)->format().fontItalic());
    QCOMPARE(sheet->cellAt(1, 6)->format().fontColor(), QColor(Qt::red));
    QCOMPARE(sheet->rowHeight(1), 30.0);
    QCOMPARE(sheet->rowHeight(3), 12.8);
    QVERIFY(!sheet->isRowHidden(1));
    QVERIFY(sheet->isRowHidden(2));
    QVERIFY(sheet->isColumnHidden(3));
    QCOMPARE(sheet->columnWidth(2), 20.0);
    QCOMPARE(sheet->columnWidth(4), 11.5);
    QCOMPARE(sheet->read(2, 1).toString(), QStringLiteral("斜正"));
    QVERIFY(sheet->cellAt(2, 1)->richString().fragmentFormat(0).fontItalic());
    QCOMPARE(sheet->read(2, 2).toString(), QStringLiteral("#N/A"));
    QCOMPARE(sheet->cellAt(2, 2)->cellType(), Cell::ErrorType);
    QCOMPARE(sheet->read(2, 4).toString(), QStringLiteral("=A1&\"x\""));
    QCOMPARE(sheet->readValue(2, 4).toString(), QStringLiteral("plain"));

    // Saved again, the rich runs and the flags come back the same.
    const QString saved = m_dir.filePath(QStringLiteral("producers-saved.xlsx"));
    QVERIFY(doc.write(5, 1, QStringLiteral("new")));
    QVERIFY(doc.saveAs(saved));
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    const Worksheet* back = again.currentWorksheet();
    QCOMPARE(back->cellAt(1, 2)->richString().fragmentCount(), 2);
    QVERIFY(back->cellAt(1, 2)->richString().fragmentFormat(0).fontBold());
    QCOMPARE(back->cellAt(7, 1)->richString().fragmentCount(), 2);
    QVERIFY(back->cellAt(2, 1)->richString().fragmentFormat(0).fontItalic());
    QCOMPARE(back->read(1, 1).toString(), QStringLiteral("plain\rtext"));
    QVERIFY(back->isRowHidden(2));
    QVERIFY(back->isColumnHidden(2));
    QCOMPARE(back->read(1, 4).toDate(), QDate(2024, 1, 15));
    QCOMPARE(back->read(2, 2).toString(), QStringLiteral("#N/A"));
    QCOMPARE(back->read(5, 1).toString(), QStringLiteral("new"));
}

// The forms of sheet data that files hold. "scanned" tells whether the byte
// scanner reads the form itself or leaves it to the XML reader.
void TestXlsxDocument::sheetDataForms_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("scanned");
    QTest::newRow("entities") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" "
        "t=\"inlineStr\"><is><t>a&amp;b&lt;&gt;&quot;&apos;&#x4E2D;&#25991;</t></is></c></row>")
                              << "A1=a&b<>\"'中文" << true;
    QTest::newRow("comments and white space")
        << QByteArray("\n  <row r=\"1\">\n <!-- c --> <c r=\"A1\"> <v>1</v> </c>\n</row>\n") << "A1=1" << true;
    QTest::newRow("quotes and spacing") << QByteArray(
        "<row r='2' ><c r = 'B2' t = 'str' ><f>A1</f><v>x</v></c ></row >")
                                        << "B2==A1" << true;
    QTest::newRow("positions left out") << QByteArray(
        "<row><c><v>1</v></c><c><v>2</v></c></row><row><c t=\"b\"><v>1</v></c></row>")
                                        << "A1=1;B1=2;A2=true" << true;
    QTest::newRow("empty forms") << QByteArray(
        "<row r=\"1\"><c r=\"A1\"/><c r=\"B1\"><v/></c><c r=\"C1\" t=\"inlineStr\"><is/></c><c r=\"D1\" "
        "t=\"inlineStr\"><is><t/></is></c></row><row r=\"3\" ht=\"20\" customHeight=\"1\"/>")
                                 << "A1=;B1=;C1=;D1=" << true;
    QTest::newRow("brackets in text") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>[2024]]</t></is></c></row>")
                                      << "A1=[2024]]" << true;
    QTest::newRow("words for booleans, errors, numbers")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>true</v></c><c r=\"B1\" t=\"b\"><v>0</v></c><c r=\"C1\" "
                      "t=\"e\"><v>#N/A</v></c><c r=\"D1\" t=\"n\"><v>-1.5E2</v></c></row>")
        << "A1=true;B1=false;C1=#N/A;D1=-150" << true;
    QTest::newRow("text split over several t") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>前</t><t xml:space=\"preserve\"> 后</t></is></c></row>")
                                               << "A1=前 后" << true;
    QTest::newRow("character data section")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<b>&x]]></t></is></c></row>")
        << "A1=<b>&x" << false;
    QTest::newRow("rich text runs") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>甲</t></r><r><rPr><b/></rPr><t>乙</t></r></is></c></row>")
                                    << "A1=甲乙" << true;
    QTest::newRow("later cell wins") << QByteArray(
        "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>3</v></c></row>")
                                     << "A1=1;B1=3" << true;
    QTest::newRow("rows out of order") << QByteArray(
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")
                                       << "A1=1;A2=2" << true;
    QTest::newRow("shared formula first cell later")
        << QByteArray("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"3\"/></c><c r=\"A1\"><f t=\"shared\" "
                      "ref=\"A1:B1\" si=\"3\">$C1+D1</f></c></row>")
        << "A1==$C1+D1;B1==$C1+E1" << true;
    QTest::newRow("mismatched tags") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</c></row>") << "error" << false;
    QTest::newRow("unknown entity") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>&nbsp;</v></c></row>") << "error"
                                    << false;
    QTest::newRow("text outside cells") << QByteArray("<row r=\"1\">stray<c r=\"A1\"><v>1</v></c></row>") << "A1=1"
                                        << false;
    // Attribute values are what XML makes of their character references.
    QTest::newRow("reference for a shared string's type")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"&#115;\"><v>0</v></c><c r=\"B1\" t=\"&#x73;\"><v>0</v></c></row>")
        << "A1=甲;B1=甲" << true;
    QTest::newRow("reference for a date style") << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"&#49;\"><v>45000</v></c></row>")
                                                << "A1=2023-03-15" << true;
    QTest::newRow("reference inside an inline type") << QByteArray(
        "<row r=\"1\"><c r=\"A1\" t=\"inline&#83;tr\"><is><t>乙</t></is></c></row>")
                                                     << "A1=乙" << true;
    QTest::newRow("references in positions")
        << QByteArray("<row r=\"&#50;\"><c r=\"&#x42;&#50;\"><v>1</v></c><c r=\"C&#50;\" t=\"&quot;\"><v>2</v></c></row>")
        << "B2=1;C2=2" << true;
    QTest::newRow("reference in a shared formula's index")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><f t=\"&#115;hared\" ref=\"A1:B1\" si=\"&#51;\">C1</f></c><c r=\"B1\">"
                      "<f t=\"shared\" si=\"3\"/></c><c r=\"C1\"><f t=\"shared\" si=\"&#x33;\"/></c></row>")
        << "A1==C1;B1==D1;C1==E1" << true;
}

static QByteArray sheetPartWith(const QByteArray& sheetData)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetData
           + "</sheetData><pageMargins left=\"0.25\" right=\"0.25\" top=\"1\" bottom=\"1\" header=\"0\" "
             "footer=\"0\"/></worksheet>";
}

// What the forms may name: shared string 0, "甲", and style 1, a built-in date format.
static const QByteArray formsStrings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<si><t>甲</t></si></sst>";
static const QByteArray formsStyles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
                                      "</styleSheet>";

// The parts of a workbook of one sheet with the strings and styles above.
static QList<QPair<QString, QByteArray>> formsParts(const QByteArray& sheetXml)
{
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                            "<Relationship Id=\"rId3\" Type=\"" + type + "styles\" Target=\"styles.xml\"/>"
                            "</Relationships>";
    return {{QStringLiteral("xl/workbook.xml"), workbook},
            {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
            {QStringLiteral("xl/sharedStrings.xml"), formsStrings},
            {QStringLiteral("xl/styles.xml"), formsStyles},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml}};
}

// That workbook as Qt's writer packs it.
static QByteArray formsWorkbook(const QByteArray& sheetXml)
{
    return zipOf(formsParts(sheetXml));
}

// The cells of the used range as "A1=value;B1=value".
static QString cellsOf(const Worksheet& sheet)
{
    QStringList seen;
    const CellRange used = sheet.dimension();
    for (int r = used.firstRow(); used.isValid() && r <= used.lastRow(); ++r)
        for (int c = used.firstColumn(); c <= used.lastColumn(); ++c)
            if (sheet.cellAt(r, c))
                seen << CellReference(r, c).toString() + QLatin1Char('=') + sheet.read(r, c).toString();
    return seen.join(QLatin1Char(';'));
}

void TestXlsxDocument::sheetDataForms()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath(QStringLiteral("forms.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(formsWorkbook(sheetPartWith(sheetData)));
    file.close();
    Document doc(path);
    if (expected == QLatin1String("error")) {
        QVERIFY(!doc.load());
        QVERIFY2(doc.errorString().contains(QStringLiteral("格式错误")), qPrintable(doc.errorString()));
        return;
    }
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(cellsOf(*doc.currentWorksheet()), expected);
    // The parts around the sheet data are read as well, and kept on saving.
    QCOMPARE(doc.currentWorksheet()->margins().left(), 0.25);
    QVERIFY(doc.write(9, 9, QStringLiteral("x")));
    const QByteArray saved = doc.saveToData();
    QVERIFY(!saved.isEmpty());
    QTemporaryFile again;
    QVERIFY(again.open());
    again.write(saved);
    again.close();
    Document reread(again.fileName());
    QVERIFY2(reread.load(), qPrintable(reread.errorString()));
    QCOMPARE(reread.currentWorksheet()->margins().top(), 1.0);
    QCOMPARE(reread.read(9, 9).toString(), QStringLiteral("x"));
}

// The same forms through each reader alone: the byte scanner reads what it
// handles and refuses the rest without leaving cells behind; the XML reader reads all.
void TestXlsxDocument::sheetDataFormsThroughEachReader_data()
{
    sheetDataForms_data();
}

void TestXlsxDocument::sheetDataFormsThroughEachReader()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QString, expected);
    QFETCH(bool, scanned);
    const QByteArray part = sheetPartWith(sheetData);
    Workbook book;
    QString bookError;
    QVERIFY(book.loadSharedStrings(formsStrings, QStringLiteral("xl/sharedStrings.xml"), &bookError));
    QVERIFY(book.styles.load(formsStyles, {}, &bookError));
    for (const auto reader : {Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader}) {
        const bool byBytes = reader == Worksheet::SheetDataReader::ByteScanner;
        const char* name = byBytes ? "byte scanner" : "XML reader";
        Worksheet sheet(QStringLiteral("S"), &book);
        QString error;
        const bool loaded = sheet.load(part, &error, reader);
        if (expected == QLatin1String("error") || (byBytes && !scanned)) {
            QVERIFY2(!loaded, name);
            QVERIFY2(error.contains(byBytes ? QStringLiteral("字节读取") : QStringLiteral("格式错误")),
                     qPrintable(error));
            QVERIFY2(!sheet.dimension().isValid(), name);
            QVERIFY2(sheet.margins().isNull(), name);
            continue;
        }
        QVERIFY2(loaded, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), error)));
        QCOMPARE(cellsOf(sheet), expected);
        QCOMPARE(sheet.margins().left(), 0.25);
        QCOMPARE(sheet.margins().top(), 1.0);
    }
}

// Cells without positions take the column after the last: a row of them
// ends at the sheet's last column (XFD), and one past it is refused as a
// cell written there is, by each reader (the byte scanner, the XML reader,
// the workbook, the import's rows), at the cell that passes it however
// many follow. A workbook of a full row saves and reads back the same.
void TestXlsxDocument::cellsWithoutPositionsEndAtTheLastColumn_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("error");
    const QString beyond = QStringLiteral("工作表数据错误（第2行）：单元格位置无效：XFE2");
    QTest::newRow("16,384 cells") << 16384 << QString();
    QTest::newRow("16,385 cells") << 16385 << beyond;
    QTest::newRow("8,000,000 cells") << 8000000 << beyond;
}

void TestXlsxDocument::cellsWithoutPositionsEndAtTheLastColumn()
{
    QFETCH(int, cells);
    QFETCH(QString, error);
    // Row 1 names its one cell; row 2 holds the cells without positions, the
    // first few with their column's number, the last with its own.
    QByteArray row = "<c><v>1</v></c><c><v>2</v></c>" + QByteArray("<c/>").repeated(cells - 3) + "<c><v>"
                     + QByteArray::number(cells) + "</v></c>";
    const QByteArray part = sheetPartWith("<row r=\"1\"><c r=\"A1\"><v>0</v></c></row><row r=\"2\">" + row + "</row>");
    row.clear();
    Workbook book;
    QString bookError;
    QVERIFY(book.loadSharedStrings(formsStrings, QStringLiteral("xl/sharedStrings.xml"), &bookError));
    QVERIFY(book.styles.load(formsStyles, {}, &bookError));
    for (const auto reader : {Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader}) {
        Worksheet sheet(QStringLiteral("S"), &book);
        QString said;
        const bool loaded = sheet.load(part, &said, reader);
        QCOMPARE(said, error);
        QCOMPARE(loaded, error.isEmpty());
        if (loaded) {
            QCOMPARE(sheet.dimension().lastColumn(), MaxColumnCount);
            QCOMPARE(sheet.read(2, 2).toInt(), 2);
            QCOMPARE(sheet.read(2, MaxColumnCount).toInt(), MaxColumnCount);
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("unpositioned.xlsx"));
    QVERIFY(writeAll(path, formsWorkbook(part)));
    // The import's reader: row 2 as it is told, or the same refusal.
    struct LastCell : SheetReader::Rows
    {
        bool row(int row, const QVector<SheetReader::CellValue>& cells, QString*) override
        {
            if (row == 2 && !cells.isEmpty())
                last = QStringLiteral("%1=%2").arg(cells.last().column).arg(cells.last().value.toString());
            return true;
        }
        void restart() override { last.clear(); }
        QString last;
    };
    const QString lastCell = QStringLiteral("%1=%1").arg(MaxColumnCount);
    const QString saved = m_dir.filePath(QStringLiteral("unpositioned saved.xlsx"));
    for (const QString& file : {path, saved}) {
        Document doc(file);
        QCOMPARE(doc.load(), error.isEmpty());
        SheetReader rows;
        QVERIFY2(rows.open(file), qPrintable(rows.errorString()));
        LastCell told;
        QCOMPARE(rows.readRows(told), error.isEmpty());
        if (!error.isEmpty()) {
            QVERIFY2(doc.errorString().endsWith(error), qPrintable(doc.errorString()));
            QCOMPARE(rows.errorString(), QStringLiteral("工作表“S”：") + error);
            return;
        }
        QCOMPARE(told.last, lastCell);
        QCOMPARE(doc.read(2, MaxColumnCount).toInt(), MaxColumnCount);
        if (file == saved) {
            QCOMPARE(doc.read(1, 2).toString(), QStringLiteral("x"));
            break;
        }
        // Saved with an edit: every cell is written with its position.
        QVERIFY(doc.write(1, 2, QStringLiteral("x")));
        QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    }
}

// Sizes and offsets a zip64 directory declares near 2^63 (and the zip64 end
// records' own): each is checked before any arithmetic on it, whether the
// entry is read whole or streamed, from bytes or from a file. A compressed
// size past the file's end reads what the file holds; an uncompressed size
// no entry gives is refused whole and found wrong at the stream's end.
void TestXlsxDocument::declaredSizesNearTheLimit_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("streamed");
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    const auto one = [](qint64 compressed, qint64 size, qint64 offset, quint16 method) {
        RawZip::Entry e;
        e.name = QStringLiteral("part.xml");
        e.content = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
        e.method = method;
        e.declaredCompressedSize = compressed;
        e.declaredSize = size;
        e.declaredOffset = offset;
        return RawZip::build({e}, true);
    };
    for (const quint16 method : {quint16(8), quint16(0)}) {
        const bool deflated = method == 8;
        const char* how = deflated ? "deflated" : "stored";
        // Stored data longer than the entry declares: damaged.
        const int pastFile = deflated ? int(ZipReader::Read) : int(ZipReader::Unreadable);
        QTest::addRow("%s, compressed size 2^59", how) << one(qint64(1) << 59, -1, -1, method) << pastFile << pastFile;
        QTest::addRow("%s, compressed size 2^63 - 1", how) << one(most, -1, -1, method) << pastFile << pastFile;
        QTest::addRow("%s, uncompressed size 2^63 - 1", how)
            << one(-1, most, -1, method) << int(ZipReader::TooLarge) << int(ZipReader::Unreadable);
        QTest::addRow("%s, both sizes 2^63 - 1", how)
            << one(most, most, -1, method) << int(ZipReader::TooLarge) << int(ZipReader::Unreadable);
        QTest::addRow("%s, offset 2^63 - 1", how)
            << one(-1, -1, most, method) << int(ZipReader::Unreadable) << int(ZipReader::Unreadable);
    }
    // The zip64 end records: no directory is found.
    const QByteArray honest = one(-1, -1, -1, 8);
    const auto patched = [&honest](const char* signature, int at, quint64 value) {
        QByteArray bytes = honest;
        qToLittleEndian<quint64>(value, bytes.data() + bytes.lastIndexOf(signature) + at);
        return bytes;
    };
    for (const quint64 value : {quint64(most), ~quint64(0)}) {
        const char* near = value == quint64(most) ? "2^63 - 1" : "2^64 - 1";
        QTest::addRow("directory size %s", near)
            << patched("PK\x06\x06", 40, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
        QTest::addRow("directory offset %s", near)
            << patched("PK\x06\x06", 48, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
        QTest::addRow("zip64 end record at %s", near)
            << patched("PK\x06\x07", 8, value) << int(ZipReader::Missing) << int(ZipReader::Missing);
    }
}

void TestXlsxDocument::declaredSizesNearTheLimit()
{
    QFETCH(QByteArray, zip);
    QFETCH(int, whole);
    QFETCH(int, streamed);
    const QByteArray content = QByteArray("<sst><si><t>文本</t></si></sst>").repeated(3000);
    const QString path = m_dir.filePath(QStringLiteral("declared.zip"));
    QVERIFY(writeAll(path, zip));
    const ZipReader fromBytes(zip);
    const ZipReader fromFile(path);
    for (const ZipReader* reader : {&fromBytes, &fromFile}) {
        QCOMPARE(reader->isValid(), whole != ZipReader::Missing);
        QByteArray read("old");
        QCOMPARE(int(reader->read(QStringLiteral("part.xml"), &read, qint64(1) << 30)), whole);
        QCOMPARE(read, whole == ZipReader::Read ? content : QByteArray());
        std::unique_ptr<EntryStream> stream
            = reader->openEntry(reader->indexOf(QStringLiteral("part.xml")), std::numeric_limits<qint64>::max());
        QByteArray given;
        char piece[65536];
        for (qint64 n; (n = stream->read(piece, sizeof piece)) > 0;)
            given.append(piece, int(n));
        QVERIFY(stream->atEnd());
        QCOMPARE(int(stream->result()), streamed);
        if (streamed == ZipReader::Read)
            QCOMPARE(given, content);
    }
}

// A workbook whose styles' zip64 entry declares a huge compressed size: the
// styles stream by when it loads, and a save that adds a style reads them
// whole (as the file holds them) and writes them with the new one.
void TestXlsxDocument::stylesDeclaringHugeCompressedSizesSave_data()
{
    QTest::addColumn<qint64>("compressed");
    QTest::newRow("2^59") << (qint64(1) << 59);
    QTest::newRow("2^63 - 1") << std::numeric_limits<qint64>::max();
}

void TestXlsxDocument::stylesDeclaringHugeCompressedSizesSave()
{
    QFETCH(qint64, compressed);
    QList<RawZip::Entry> entries;
    for (const auto& part : formsParts(sheetPartWith("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c></row>"))) {
        RawZip::Entry entry;
        entry.name = part.first;
        entry.content = part.second;
        if (part.first == QLatin1String("xl/styles.xml"))
            entry.declaredCompressedSize = compressed;
        entries.append(entry);
    }
    const QString path = m_dir.filePath(QStringLiteral("styles declared.xlsx"));
    QVERIFY(writeAll(path, RawZip::build(entries, true)));
    Document doc(path);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(1, 1).toDate(), QDate(2023, 3, 15));
    Format bold;
    bold.setFontBold(true);
    QVERIFY(doc.write(2, 1, QStringLiteral("粗体"), bold));
    const QString saved = m_dir.filePath(QStringLiteral("styles declared saved.xlsx"));
    QVERIFY2(doc.saveAs(saved), qPrintable(doc.errorString()));
    Document back(saved);
    QVERIFY2(back.load(), qPrintable(back.errorString()));
    QCOMPARE(back.read(1, 1).toDate(), QDate(2023, 3, 15));
    QCOMPARE(back.read(2, 1).toString(), QStringLiteral("粗体"));
    QVERIFY(back.cellAt(2, 1)->format().fontBold());
}

// The bytes read straight are those the XML reader finds to be the sheet's
// one sheet data, of a part in UTF-8: text that only looks like it is read
// as the XML says.
void TestXlsxDocument::onlyTheSheetsOwnRows_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("expected");
    // Whether the byte scanner reads the part alone (else the XML reader does).
    QTest::addColumn<bool>("scanned");
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\">"
                            "<v>2</v></c></row></sheetData>";
    const QByteArray decoy = "<sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c><c r=\"B1\"><v>9</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>FAKE-4</t></is></c></row></sheetData>";
    QTest::newRow("named in a comment first") << head + "<!-- <sheetData> -->" + data + "</worksheet>"
                                              << "A1=1;A2=2" << true;
    QTest::newRow("rows in a comment first") << head + "<!-- " + decoy + " -->" + data + "</worksheet>"
                                             << "A1=1;A2=2" << true;
    QTest::newRow("a row in a comment in the data")
        << head + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><!-- <row r=\"3\"><c r=\"A3\"><v>3</v>"
                  "</c></row> --><row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>"
        << "A1=1;A2=2" << true;
    QTest::newRow("in a processing instruction first") << head + "<?x " + decoy + "?>" + data + "</worksheet>"
                                                       << "A1=1;A2=2" << false;
    QTest::newRow("in a CDATA section first") << head + "<extLst><![CDATA[" + decoy + "]]></extLst>" + data
                                                     + "</worksheet>"
                                              << "A1=1;A2=2" << false;
    QTest::newRow("inside another element") << head + "<extLst>" + decoy + "</extLst></worksheet>" << "" << true;
    QTest::newRow("inside another element, then the data")
        << head + "<extLst><ext xmlns:x=\"urn:x\"><x:a>" + decoy + "</x:a></ext></extLst>" + data + "</worksheet>"
        << "A1=1;A2=2" << true;
    QTest::newRow("in another encoding")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + head
               + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData>"
                 "</worksheet>"
        << "A1=café" << true;
}

void TestXlsxDocument::onlyTheSheetsOwnRows()
{
    QFETCH(QByteArray, part);
    QFETCH(QString, expected);
    QFETCH(bool, scanned);
    // In windows of every size: a comment or a row meets a cut anywhere.
    for (const qint64 piece : {qint64(1), qint64(5), qint64(0)}) {
    PartText::setPiecesForTesting(piece);
    for (const auto reader : {Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::ByteScanner,
                              Worksheet::SheetDataReader::XmlReader}) {
        Worksheet sheet(QStringLiteral("S"), nullptr);
        QString error;
        const bool loaded = sheet.load(part, &error, reader);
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
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(workbookWith(part));
    file.close();
    SheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    struct Seen : SheetReader::Rows
    {
        QStringList cells;
        bool row(int row, const QVector<SheetReader::CellValue>& values, QString*) override
        {
            for (const SheetReader::CellValue& v : values)
                cells << CellReference(row, v.column).toString() + QLatin1Char('=') + v.value.toString();
            return true;
        }
        void restart() override { cells.clear(); }
    } seen;
    QVERIFY2(reader.readRows(seen), qPrintable(reader.errorString()));
    QCOMPARE(seen.cells.join(QLatin1Char(';')), expected);
}

// The shared strings of common parts are read straight from the bytes, the
// rest by the XML reader; both give the same texts and runs.
void TestXlsxDocument::sharedStringFormsThroughEachReader_data()
{
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<QString>("expected"); // the texts joined by "|", then the number of texts with runs
    QTest::addColumn<bool>("scanned");
    QTest::newRow("plain texts") << QByteArray("<si><t>甲</t></si>\n<si><t xml:space=\"preserve\"> 乙 </t></si>")
                                 << "甲| 乙 ;0" << true;
    QTest::newRow("LibreOffice's runs")
        << QByteArray("<si><r><rPr><sz val=\"10\"/><rFont val=\"Noto Sans CJK SC\"/><family val=\"2\"/></rPr>"
                      "<t xml:space=\"preserve\">其他</t></r><r><rPr><sz val=\"10\"/><rFont val=\"DejaVu Sans\"/>"
                      "<family val=\"2\"/></rPr><t xml:space=\"preserve\">15</t></r></si>")
        << "其他15;1" << true;
    QTest::newRow("runs with bold, colour and entities")
        << QByteArray("<si><r><rPr><b/><i val=\"0\"/><color rgb=\"FFFF0000\"/><u val=\"single\"/><strike/>"
                      "<vertAlign val=\"superscript\"/></rPr><t>a&amp;b&#x4E2D;&lt;</t></r><r><t>plain</t><t>2</t></r>"
                      "<t>tail</t></si><si><r><rPr><color theme=\"1\" tint=\"&quot;\"/></rPr><t>c</t></r></si>")
        << "a&b中<plain2tail|c;2" << true;
    QTest::newRow("empty forms") << QByteArray("<si/><si><t/></si><si><t></t></si><si><r/></si>"
                                               "<si><r><rPr/><t>x</t></r></si>")
                                 << "||||x;2" << true;
    QTest::newRow("escaped characters") << QByteArray("<si><t>_x000D_行</t></si>") << "\r行;0" << true;
    // Properties met again are not read again; a second set in one run adds to the first.
    QTest::newRow("repeated properties")
        << QByteArray("<si><r><rPr><b/><sz val=\"9\"/></rPr><t>a</t></r></si><si><r><rPr><b/><sz val=\"9\"/></rPr>"
                      "<t>b</t></r><r><rPr><b/><sz val=\"9\"/></rPr><t>c</t></r></si>")
        << "a|bc;2" << true;
    QTest::newRow("two sets of properties in one run")
        << QByteArray("<si><r><rPr><i/></rPr><t>d</t></r></si><si><r><rPr><b/></rPr><rPr><i/></rPr><t>e</t></r></si>"
                      "<si><r><rPr><i/></rPr><t>f</t></r></si>")
        << "d|e|f;3" << true;
    QTest::newRow("comments between strings") << QByteArray("<si><t>a</t></si><!-- <si> --><si><t>b</t></si>")
                                              << "a|b;0" << true;
    QTest::newRow("end tag in a comment") << QByteArray("<si><t>a</t></si><!-- </sst> -->") << "a;0" << true;
    QTest::newRow("references in attribute values")
        << QByteArray("<si><r><rPr><rFont val=\"A&#38;B\"/><sz val=\"1&#x31;\"/><color rgb=\"FF&#70;F0000\"/></rPr>"
                      "<t xml:space=\"&#112;reserve\"> x </t></r></si>")
        << " x ;1" << true;
    QTest::newRow("strings in a processing instruction")
        << QByteArray("<?x <si><t>b</t></si>?><si><t>a</t></si>") << "a;0" << false;
    // Forms the XML reader alone reads.
    QTest::newRow("phonetic runs") << QByteArray("<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh>"
                                                 "<phoneticPr fontId=\"1\"/></si>")
                                   << "漢字;0" << false;
    QTest::newRow("CDATA") << QByteArray("<si><t><![CDATA[a<b]]></t></si>") << "a<b;0" << false;
    QTest::newRow("carriage return") << QByteArray("<si><t>a\r\nb</t></si>") << "a\nb;0" << false;
    QTest::newRow("prefixed run property")
        << QByteArray("<si><r><rPr><x:b xmlns:x=\"urn:x\"/></rPr><t>p</t></r></si>") << "p;1" << false;
    QTest::newRow("nested run property")
        << QByteArray("<si><r><rPr><sz val=\"9\"><x/></sz></rPr><t>n</t></r></si>") << "n;1" << false;
    QTest::newRow("malformed") << QByteArray("<si><t>a</si>") << "error" << false;
    // What XML does not allow is refused by both.
    QTest::newRow("comment holding --") << QByteArray("<si><t>a</t></si><!-- a -- b -->") << "error" << false;
    QTest::newRow("comment not ended") << QByteArray("<si><t>a</t></si><!-- a") << "error" << false;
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
    const QByteArray part = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"9\">"
                            + strings + "</sst>";
    QVector<QString> texts;
    QHash<int, RichString> runs;
    for (const auto reader : {Workbook::PartReader::ByteScanner, Workbook::PartReader::XmlReader}) {
        const bool byBytes = reader == Workbook::PartReader::ByteScanner;
        const char* name = byBytes ? "byte scanner" : "XML reader";
        Workbook book;
        QString error;
        const bool loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error, reader);
        if (expected == QLatin1String("error") || (byBytes && !scanned)) {
            QVERIFY2(!loaded, name);
            QVERIFY2(error.contains(byBytes ? QStringLiteral("字节读取") : QStringLiteral("格式错误")),
                     qPrintable(error));
            continue;
        }
        QVERIFY2(loaded, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), error)));
        QCOMPARE(QStringList(book.sharedStrings.toList()).join(QLatin1Char('|')) + QLatin1Char(';')
                     + QString::number(book.richSharedStringCount()),
                 expected);
        QHash<int, RichString> read;
        for (int i = 0; i < book.sharedStrings.size(); ++i)
            if (book.hasRichSharedString(i))
                read.insert(i, book.richSharedString(i));
        if (!byBytes && scanned) {
            QCOMPARE(book.sharedStrings, texts);
            QVERIFY(read == runs);
        }
        texts = book.sharedStrings;
        runs = read;
    }
}

// Shared strings and sheet data that the XML reader may not read are refused
// whichever way the part is read: straight from the bytes where it can be,
// or by the XML reader alone. Among them are parts whose table or sheet data
// begins inside a comment, where the bytes that look like its content close
// that comment and declare a document type before the real document element.
void TestXlsxDocument::hostileBulkPartsRefusedByEveryReader_data()
{
    QTest::addColumn<bool>("strings"); // the shared strings, or else a sheet
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("expected"); // what the XML reader says, as a pattern
    const QByteArray laughs = "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const QByteArray deep = QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000);
    const QString dtd = QStringLiteral("含有文档类型声明（DTD），不予读取");
    const QString declaration = QStringLiteral("(XML声明无法读取|XML版本不是1\\.0).*不予读取");
    const QList<QPair<const char*, QByteArray>> declarations{
        {"XML 1.1", "<?xml version=\"1.1\"?>"},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-bogus\"?>"},
        {"a spaced UTF-7", "<?xml version=\"1.0\" encoding=\" UTF-7 \"?>"}};

    QTest::newRow("strings under a document type") << true << laughs + sst + "<si><t>&b;</t></si></sst>" << dtd;
    QTest::newRow("strings hiding a document type")
        << true
        << QByteArray("<?xml version=\"1.0\"?><!-- <sst><!--><!DOCTYPE sst [<!ENTITY e \"boom\">]><!-- -->"
                      "<si><t>a</t></si></sst> --><sst/>")
        << dtd;
    // Here the bytes after the first ">" are in fact the table's attribute
    // value, which may not hold "<".
    QTest::newRow("strings inside the table's attribute")
        << true << QByteArray("<sst a=\"><si><t>a</t></si></sst>\"/>") << QStringLiteral("格式错误");
    for (const auto& d : declarations)
        QTest::addRow("strings in %s", d.first) << true << d.second + sst + "<si><t>a</t></si></sst>" << declaration;
    QTest::newRow("strings nested deep") << true << sst + "<si><t>a</t>" + deep + "</si></sst>"
                                         << QStringLiteral("元素嵌套超过256层");
    QTest::newRow("strings naming an undeclared entity") << true << sst + "<si><t>&e;</t></si></sst>"
                                                         << QStringLiteral("格式错误");

    const QByteArray row = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>";
    QTest::newRow("sheet under a document type")
        << false << laughs + sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><v>&b;</v></c></row></sheetData></worksheet>"
        << dtd;
    QTest::newRow("sheet hiding a document type")
        << false
        << QByteArray("<?xml version=\"1.0\"?><!-- <sheetData><!--><!DOCTYPE worksheet [<!ENTITY e \"boom\">]>"
                      "<!-- -->")
               + row + "</sheetData> -->" + sheet + "<sheetData/></worksheet>"
        << dtd;
    for (const auto& d : declarations)
        QTest::addRow("sheet in %s", d.first)
            << false << d.second + sheet + "<sheetData>" + row + "</sheetData></worksheet>" << declaration;
    QTest::newRow("sheet nested deep in its data")
        << false << sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><is>" + deep + "</is></c></row></sheetData></worksheet>"
        << QStringLiteral("元素嵌套超过256层");
    QTest::newRow("sheet naming an undeclared entity")
        << false << sheet + "<sheetData><row r=\"1\"><c r=\"A1\"><v>&e;</v></c></row></sheetData></worksheet>"
        << QStringLiteral("格式错误");
}

void TestXlsxDocument::hostileBulkPartsRefusedByEveryReader()
{
    QFETCH(bool, strings);
    QFETCH(QByteArray, part);
    QFETCH(QString, expected);
    // Either way, straight from the bytes only, the XML reader only.
    const Workbook::PartReader stringReaders[]
        = {Workbook::PartReader::Any, Workbook::PartReader::ByteScanner, Workbook::PartReader::XmlReader};
    const Worksheet::SheetDataReader sheetReaders[] = {
        Worksheet::SheetDataReader::Any, Worksheet::SheetDataReader::ByteScanner, Worksheet::SheetDataReader::XmlReader};
    for (int way = 0; way < 3; ++way) {
        const char* name = way == 0 ? "either way" : way == 1 ? "byte scanner" : "XML reader";
        QString error;
        bool loaded = false;
        if (strings) {
            Workbook book;
            loaded = book.loadSharedStrings(part, QStringLiteral("xl/sharedStrings.xml"), &error,
                                            stringReaders[way]);
            QVERIFY2(book.sharedStrings.isEmpty() || !loaded, name);
        } else {
            Worksheet sheet(QStringLiteral("S"), nullptr);
            loaded = sheet.load(part, &error, sheetReaders[way]);
            QVERIFY2(!sheet.dimension().isValid() || !loaded, name);
        }
        QVERIFY2(!loaded, name);
        if (way == 1)
            QVERIFY2(!error.isEmpty(), name);
        else
            QVERIFY2(error.contains(QRegularExpression(expected)), qPrintable(QLatin1String(name) + QLatin1String(": ") + error));
    }
}

// A refusal quotes at most a short piece of what the file holds, however
// long (a message box laying out a megabyte of text freezes the window for
// many seconds): a cell reference, a merged range, a sheet name, a part
// name, an encoding name; in both readers.
void TestXlsxDocument::refusalsQuoteAShortPiece_data()
{
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("quote"); // the piece quoted, cut
    const QByteArray head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>";
    const QByteArray mega(1 << 20, 'A');
    const QString cut = QString(MaxQuoted, QLatin1Char('A')) + QChar(0x2026);
    QTest::newRow("1 MB cell reference in row 3")
        << workbookWith(head + rows + "<row r=\"3\"><c r=\"" + mega + "3\"><v>3</v></c></row></sheetData></worksheet>")
        << "单元格位置无效：" + cut;
    QTest::newRow("1 MB merged range")
        << workbookWith(head + rows + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"" + mega
                        + "\"/></mergeCells></worksheet>")
        << "合并区域无效：" + cut;
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                            "relationships/worksheet\" Target=\"";
    const QByteArray name(100000, 'A');
    QTest::newRow("100 KB sheet name")
        << zipOf({{QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                   "name=\"" + name + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "worksheets/sheet1.xml\"/></Relationships>"},
                  {QStringLiteral("xl/worksheets/sheet1.xml"), head + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c>"
                                                                      "</row></sheetData></worksheet>"}})
        << "工作表“" + cut + "”";
    QTest::newRow("100 KB part name")
        << zipOf({{QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
                   "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), rels + name + "\"/></Relationships>"}})
        << "xl/" + QString(MaxQuoted - 3, QLatin1Char('A')) + QChar(0x2026);
    QTest::newRow("long encoding name")
        << workbookWith("<?xml version=\"1.0\" encoding=\"" + QByteArray(3000, 'A') + "\"?>" + head + rows
                        + "</sheetData></worksheet>")
        << "编码不受支持：" + cut;
}

void TestXlsxDocument::refusalsQuoteAShortPiece()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, quote);
    const QString path = m_dir.filePath(QStringLiteral("quoting.xlsx"));
    QVERIFY(writeAll(path, workbook));
    Document doc(path);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(quote), qPrintable(doc.errorString()));
    QVERIFY2(doc.errorString().size() < 400, qPrintable(doc.errorString().left(1000)));
    SheetReader reader;
    struct None : SheetReader::Rows
    {
        bool row(int, const QVector<SheetReader::CellValue>&, QString*) override { return true; }
        void restart() override { }
    } rows;
    const bool read = reader.open(path) && reader.readRows(rows);
    QVERIFY(!read);
    QVERIFY2(reader.errorString().contains(quote), qPrintable(reader.errorString()));
    QVERIFY2(reader.errorString().size() < 400, qPrintable(reader.errorString().left(1000)));
}

void TestXlsxDocument::corruptedEntryIsReported()
{
    QByteArray bytes = workbookWith("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
    // Spoil the deflated data of the last entry (the sheet).
    const int at = bytes.lastIndexOf("xl/worksheets/sheet1.xml", bytes.indexOf("PK\x01\x02") - 1);
    QVERIFY(at > 0);
    for (int i = at + 24; i < at + 40 && i < bytes.size(); ++i)
        bytes[i] = char(0xFF);
    const QString path = m_dir.filePath(QStringLiteral("corrupt.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    Document doc(path);
    QVERIFY(!doc.load());
    QVERIFY2(doc.errorString().contains(QRegularExpression(QStringLiteral("无法读取|格式错误"))),
             qPrintable(doc.errorString()));
}

// Damaged parts, made by changing and cutting the fixture's parts (mostly its
// sheet) at random places: each either loads or is refused; none may crash.
void TestXlsxDocument::mutatedSheetsNeverCrash()
{
    QFile source(fixture());
    QVERIFY(source.open(QIODevice::ReadOnly));
    QBuffer sourceBuffer;
    sourceBuffer.setData(source.readAll());
    sourceBuffer.open(QIODevice::ReadOnly);
    QZipReader reader(&sourceBuffer);
    QList<QPair<QString, QByteArray>> parts;
    for (const QZipReader::FileInfo& info : reader.fileInfoList())
        parts.append({info.filePath, reader.fileData(info.filePath)});
    int sheetIndex = -1;
    for (int i = 0; i < parts.size(); ++i)
        if (parts.at(i).first == QLatin1String("xl/worksheets/sheet1.xml"))
            sheetIndex = i;
    QVERIFY(sheetIndex >= 0);
    const char replacements[] = {'<', '>', '&', '"', '/', ' ', 'x', '\0', '\xE4', '=', ';', '#', 'r', '9'};
    QRandomGenerator random(20240115);
    const QString path = m_dir.filePath(QStringLiteral("mutated.xlsx"));
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        const int target = round % 3 == 0 ? random.bounded(parts.size()) : sheetIndex;
        QByteArray mutated = parts.at(target).second;
        if (mutated.isEmpty())
            continue;
        if (round % 5 == 4) {
            mutated.truncate(random.bounded(mutated.size()));
        } else {
            const int changes = 1 + random.bounded(3);
            for (int i = 0; i < changes; ++i)
                mutated[random.bounded(mutated.size())] = replacements[random.bounded(int(sizeof(replacements)))];
        }
        QList<QPair<QString, QByteArray>> damaged = parts;
        damaged[target].second = mutated;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(zipOf(damaged));
        file.close();
        Document doc(path);
        if (!doc.load()) {
            QVERIFY(!doc.errorString().isEmpty());
            continue;
        }
        ++loaded;
        const CellRange used = doc.dimension();
        for (int r = used.firstRow(); used.isValid() && r <= qMin(used.lastRow(), used.firstRow() + 50); ++r)
            for (int c = used.firstColumn(); c <= qMin(used.lastColumn(), used.firstColumn() + 20); ++c)
                doc.read(r, c);
        doc.write(1, 1, QStringLiteral("x"));
        QVERIFY(!doc.saveToData().isEmpty());
    }
    QVERIFY(loaded > 0);
}

// A sheet in a form only the XML reader reads (a prefixed namespace, as some
// honest writers give it) is counted at its cells and tokens, not at the
// rate of the small parts that build nothing: 20,000 such cells open within
// 3,000 units of work a cell in both readers, as 100,000 rows of 20 do
// within the load's own bound.
void TestXlsxDocument::prefixedSheetCountedAtItsCells()
{
    const QByteArray ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const int rowCount = 1000;
    const int columnCount = 20;
    QByteArray sheet = "<x:worksheet " + ns + "><x:sheetData>";
    for (int row = 1; row <= rowCount; ++row) {
        sheet += "<x:row r=\"" + QByteArray::number(row) + "\">";
        for (int column = 1; column <= columnCount; ++column)
            sheet += "<x:c r=\"" + CellReference(row, column).toString().toLatin1()
                     + "\" t=\"inlineStr\"><x:is><x:t>v" + QByteArray::number(row * 100 + column)
                     + "</x:t></x:is></x:c>";
        sheet += "</x:row>";
    }
    sheet += "</x:sheetData></x:worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("prefixed-bulk.xlsx"));
    QVERIFY(writeAll(path, workbookWith(sheet)));
    const qint64 maxWork = qint64(rowCount) * columnCount * 3000;
    Document::LoadOptions options;
    options.budget.maxWork = maxWork;
    Document doc(path, options);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read(rowCount, columnCount).toString(), QStringLiteral("v%1").arg(rowCount * 100 + columnCount));
    LoadBudget budget;
    budget.maxWork = maxWork;
    SheetReader reader(budget);
    CellCount rows;
    QVERIFY2(reader.open(path) && reader.readRows(rows), qPrintable(reader.errorString()));
    QCOMPARE(rows.cells, qint64(rowCount) * columnCount);
}

// Some producers bind the spreadsheet namespace to a prefix ("x:").
void TestXlsxDocument::prefixedPartsAreReadAndKept()
{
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
    const QByteArray styles = "<x:styleSheet " + ns
                              + "><x:fonts count=\"1\"><x:font><x:sz val=\"11\"/></x:font></x:fonts>"
                                "<x:fills count=\"1\"><x:fill><x:patternFill patternType=\"none\"/></x:fill></x:fills>"
                                "<x:borders count=\"1\"><x:border/></x:borders><x:cellXfs count=\"1\"><x:xf "
                                "fontId=\"0\"/></x:cellXfs></x:styleSheet>";
    const QByteArray sheet = "<x:worksheet " + ns
                             + "><x:sheetData><x:row r=\"1\" ht=\"22\" customHeight=\"1\">"
                               "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>前</x:t></x:is></x:c><x:c "
                               "r=\"B1\"><x:v>2</x:v></x:c></x:row></x:sheetData>"
                               "<x:mergeCells count=\"1\"><x:mergeCell ref=\"A2:B2\"/></x:mergeCells>"
                               "<x:pageMargins left=\"0.3\" right=\"0.3\" top=\"0.4\" bottom=\"0.4\" header=\"0\" "
                               "footer=\"0\"/></x:worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("prefixed.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(zipOf({{QStringLiteral("xl/workbook.xml"), workbook},
                      {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                      {QStringLiteral("xl/styles.xml"), styles},
                      {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}}));
    file.close();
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
        QVERIFY(doc.write(3, 1, QStringLiteral("后"), bold));
        QVERIFY(doc.saveAs(saved));
    }
    Document again(saved);
    QVERIFY2(again.load(), qPrintable(again.errorString()));
    QCOMPARE(again.read(1, 1).toString(), QStringLiteral("前"));
    QCOMPARE(again.read(3, 1).toString(), QStringLiteral("后"));
    QVERIFY(again.cellAt(3, 1)->format().fontBold());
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
    for (int id = 14; id <= 22; ++id)
        QTest::addRow("built-in %d", id) << id << QString() << true;
    for (int id : {0, 1, 2, 9, 10, 11, 12, 13, 23, 37, 44, 49})
        QTest::addRow("built-in %d", id) << id << QString() << false;
    for (int id : {27, 31, 36, 45, 47, 50, 58})
        QTest::addRow("built-in %d", id) << id << QString() << true;
    QTest::newRow("LibreOffice date") << 164 << QStringLiteral("YYYY\\-MM\\-DD") << true;
    QTest::newRow("Chinese date") << 165 << QStringLiteral("yyyy\"年\"m\"月\"d\"日\"") << true;
    QTest::newRow("locale and date") << 166 << QStringLiteral("[$-804]yyyy/m/d") << true;
    QTest::newRow("elapsed hours") << 167 << QStringLiteral("[h]:mm:ss") << true;
    QTest::newRow("date and time") << 168 << QStringLiteral("yyyy-mm-dd hh:mm:ss") << true;
    QTest::newRow("decimals") << 169 << QStringLiteral("0.00") << false;
    QTest::newRow("colour") << 170 << QStringLiteral("[Red]#,##0") << false;
    QTest::newRow("general") << 171 << QStringLiteral("General") << false;
    QTest::newRow("quoted letters") << 172 << QStringLiteral("0\" days\"") << false;
    QTest::newRow("escaped letter") << 173 << QStringLiteral("0\\d") << false;
    QTest::newRow("text section") << 174 << QStringLiteral("@") << false;
}

void TestXlsxDocument::dateFormatsAreRecognised()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(Format::isDateFormat(id, code), date);
}

QTEST_MAIN(TestXlsxDocument)
#include "tst_xlsxdocument.moc"
