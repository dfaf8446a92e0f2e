#include "vesk/core/xlsxtablemodel.h"
#include "vesk/importsheetreader.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/tests/hostileworkbooks.h"
#include "xlsx/tests/localzone.h"

#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <ctime>
#include <sys/stat.h>

using namespace QXlsx;

class TestXlsxTableModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void colToName_data();
    void colToName();
    void withoutWorkbook();
    void openErrors();
    void lyingTemplatesRefused_data();
    void lyingTemplatesRefused();
    void nonRegularTemplatesRefused_data();
    void nonRegularTemplatesRefused();
    void hostileWorkbooksThroughBothReaders_data();
    void hostileWorkbooksThroughBothReaders();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void rowsStartAtSheetRowOne();
    void roles();
    void sizesHiddenMergesAndPage();
    void headers();
    void setValueByReference();
    void pastedPageResetsModel();
    void saveas();
    void isoDatesShowImportAndSaveAsDates();
    void damagedSheetAboveLongTailRefused_data();
    void damagedSheetAboveLongTailRefused();
    void sheetPartsOfAnySizeSaveAgain_data();
    void sheetPartsOfAnySizeSaveAgain();
    void partGivingMoreThanDeclaredIsDamaged_data();
    void partGivingMoreThanDeclaredIsDamaged();
    void datesWhateverTheLocalZone_data();
    void datesWhateverTheLocalZone();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Fixtures: a formatted template with a second sheet, a sheet whose cells
// start at row 3, and a workbook without any worksheet.
static const char fixtureScript[] = R"PY(
import sys
from openpyxl import Workbook
from openpyxl.styles import Font, Alignment, PatternFill, Border, Side
wb = Workbook()
ws = wb.active
ws.title = "模板"
ws["A1"] = "标题"
ws["A1"].font = Font(name="黑体", size=16, bold=True, color="FF0000FF")
ws["A1"].alignment = Alignment(horizontal="center", vertical="center")
ws["A1"].fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
ws.merge_cells("A1:D1")
ws["B2"] = "边框"
ws["B2"].border = Border(left=Side(style="thin"), right=Side(style="medium"), bottom=Side(style="thin"))
ws["C2"] = "换行"
ws["C2"].alignment = Alignment(wrap_text=True, horizontal="left", vertical="top")
ws["D2"] = "无色"
ws["D2"].fill = PatternFill(fill_type="solid")
ws["E2"] = "两端"
ws["E2"].alignment = Alignment(horizontal="justify", vertical="distributed")
ws["A3"] = 12
ws["B3"] = "abc"
ws["C3"] = '=A3&"-"&B3'
ws.row_dimensions[1].height = 30
ws.row_dimensions[4].hidden = True
ws.column_dimensions["B"].width = 9.625
ws.column_dimensions["E"].hidden = True
ws.page_margins.left = 0.5
ws.page_margins.top = 0.7
ws.page_setup.paperSize = 8
ws.page_setup.orientation = "landscape"
wb.create_sheet("Other")["A1"] = "second"
wb.save(sys.argv[1])
late = Workbook()
late.active["B3"] = "第三行"
late.save(sys.argv[2])
)PY";

// The same dates through openpyxl twice: as ISO texts (iso_dates, cells of
// type "d") into argv[1] and as date-formatted numbers into argv[2]. Column B
// has no date format: its ISO cells are dates all the same.
static const char isoDatesScript[] = R"PY(
import sys, datetime
from openpyxl import Workbook
rows = [["时间", "无格式", "日期", "时刻"],
        [datetime.datetime(2020, 1, 2, 1, 0), datetime.datetime(2021, 3, 4, 5, 6, 7), datetime.date(2020, 1, 2),
         datetime.time(10, 30)],
        [datetime.datetime(2020, 1, 2, 1, 0, 0, 250000), datetime.datetime(2020, 1, 2), datetime.date(1999, 12, 31),
         datetime.time(23, 59, 59)]]
for path, iso in ((sys.argv[1], True), (sys.argv[2], False)):
    wb = Workbook(iso_dates=iso)
    for row in rows:
        wb.active.append(row)
    for r in (2, 3):
        wb.active.cell(row=r, column=2).number_format = "General"
    wb.save(path)
)PY";

// Whether openpyxl reads every cell of argv[1] in argv[2] as the same value
// of the same type, the cell argv[3] left out.
static const char sameCellsScript[] = R"PY(
import sys
from openpyxl import load_workbook
a = load_workbook(sys.argv[1]).active
b = load_workbook(sys.argv[2]).active
differ = [(c.coordinate, c.value, b[c.coordinate].value) for row in a.iter_rows() for c in row
          if c.coordinate != sys.argv[3] and (c.value, c.data_type, c.is_date)
          != (b[c.coordinate].value, b[c.coordinate].data_type, b[c.coordinate].is_date)]
if differ:
    sys.exit("cells read otherwise: %r" % differ)
)PY";

static const char noSheetScript[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>')
z.close()
)PY";

// Whether bytes were written whole to file.
static bool written(const QString& file, const QByteArray& bytes)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == qint64(bytes.size());
}

static bool python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(120000))
        return false;
    if (process.exitCode() != 0)
        qWarning().noquote() << process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestXlsxTableModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(python(QString::fromUtf8(fixtureScript),
                   {path(QStringLiteral("model.xlsx")), path(QStringLiteral("late.xlsx"))}));
    // A workbook without any worksheet.
    QVERIFY(python(QString::fromUtf8(noSheetScript), {path(QStringLiteral("nosheet.xlsx"))}));
}

void TestXlsxTableModel::colToName_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-3") << -3 << "";
    QTest::newRow("1") << 1 << "A";
    QTest::newRow("26") << 26 << "Z";
    QTest::newRow("27") << 27 << "AA";
    QTest::newRow("52") << 52 << "AZ";
    QTest::newRow("53") << 53 << "BA";
    QTest::newRow("702") << 702 << "ZZ";
    QTest::newRow("703") << 703 << "AAA";
    QTest::newRow("16384") << 16384 << "XFD";
}

void TestXlsxTableModel::colToName()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    QCOMPARE(col_to_name(n), name);
    QCOMPARE(col_to_name(n), name); // from the cache
}

void TestXlsxTableModel::withoutWorkbook()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QCOMPARE(model.xlsxRowHeight(1), 0.0);
    QCOMPARE(model.xlsxColumnWidth(1), 0.0);
    QVERIFY(!model.xlsxIsRowHidden(1));
    QVERIFY(!model.xlsxIsColumnHidden(1));
    QVERIFY(model.xlsxMergedCell().isEmpty());
    QCOMPARE(model.xlsxMargins(), QMarginsF());
    QCOMPARE(model.xlsxCopy(1, 1, 5, 5).firstRow, -1);
    CellRangeCopy copy;
    QVERIFY(!model.xlsxWrite(1, 1, copy));
    model.xlsxSetValue(1, 1, QStringLiteral("x"));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(XlsxTableView::saveas(&model, path(QStringLiteral("never.xlsx"))), QStringLiteral("保存失败"));
    QVERIFY(!QFile::exists(path(QStringLiteral("never.xlsx"))));
    QVERIFY(model.xlsxFileName().isEmpty());
}

void TestXlsxTableModel::openErrors()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString missing = path(QStringLiteral("missing.xlsx"));
    QCOMPARE(model.xlsxOpen(missing), QStringLiteral("文件打开错误-%1\n文件不存在：%1").arg(missing));
    const QString text = path(QStringLiteral("text.xlsx"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a workbook");
    file.close();
    QCOMPARE(model.xlsxOpen(text), QStringLiteral("文件打开错误-") + text
                                       + QStringLiteral("\n不是有效的 xlsx 文件（无法作为 zip 压缩包读取）"));
    const QString noSheet = path(QStringLiteral("nosheet.xlsx"));
    QCOMPARE(model.xlsxOpen(noSheet), QStringLiteral("文件没有数据-") + noSheet);
    QVERIFY(model.xlsxFileName().isEmpty());

    // A failed open keeps the workbook the model had.
    const QString good = path(QStringLiteral("model.xlsx"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.xlsxOpen(good), QString());
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.xlsxFileName(), good);
    QCOMPARE(model.xlsxOpen(missing), QStringLiteral("文件打开错误-%1\n文件不存在：%1").arg(missing));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.xlsxFileName(), good);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("标题"));
}

void TestXlsxTableModel::lyingTemplatesRefused_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("sheet") << "xl/worksheets/sheet1.xml";
    QTest::newRow("styles") << "xl/styles.xml";
    QTest::newRow("workbook") << "xl/workbook.xml";
}

// A template whose part gives megabytes while it declares 1000 bytes is
// refused as damaged as soon as it gives more, with the part named in the
// log; the model keeps the workbook it had.
void TestXlsxTableModel::lyingTemplatesRefused()
{
    QFETCH(QString, part);
    const QString lying = path(QStringLiteral("lying.xlsx"));
    {
        QList<QPair<QString, QByteArray>> parts;
        QZipReader source(path(QStringLiteral("model.xlsx")));
        for (const QZipReader::FileInfo& info : source.fileInfoList()) {
            QByteArray data = source.fileData(info.filePath);
            if (info.filePath == part)
                data.append(QByteArray(8 << 20, ' '));
            parts.append({info.filePath, data});
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QZipWriter writer(&buffer);
        writer.setCompressionPolicy(QZipWriter::AlwaysCompress);
        for (const auto& entry : qAsConst(parts))
            writer.addFile(entry.first, entry.second);
        writer.close();
        QByteArray bytes = buffer.data();
        // The directory entry of the part declares 1000 bytes.
        const QByteArray name = part.toUtf8();
        for (int at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
            if (bytes.mid(at + 46, name.size()) == name)
                qToLittleEndian<quint32>(1000, reinterpret_cast<uchar*>(bytes.data()) + at + 24);
        }
        QFile file(lying);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    XlsxTableModel model;
    const QString good = path(QStringLiteral("model.xlsx"));
    QCOMPARE(model.xlsxOpen(good), QString());
    const QString damaged = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(part);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: .*") + QRegularExpression::escape(damaged)));
    const QString refused = model.xlsxOpen(lying);
    QVERIFY2(refused.startsWith(QStringLiteral("文件打开错误-") + lying + QLatin1Char('\n')), qPrintable(refused));
    QVERIFY2(refused.contains(damaged), qPrintable(refused));
    QCOMPARE(model.xlsxFileName(), good);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("标题"));
}

void TestXlsxTableModel::nonRegularTemplatesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

// A FIFO or a device named as a template is refused at once (a FIFO without
// a writer would hang the opening for good); the model keeps its workbook.
void TestXlsxTableModel::nonRegularTemplatesRefused()
{
    QFETCH(QString, kind);
    const QString odd = path(kind + QStringLiteral(".xlsx"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
    XlsxTableModel model;
    const QString good = path(QStringLiteral("model.xlsx"));
    QCOMPARE(model.xlsxOpen(good), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: .*不是普通文件")));
    QCOMPARE(model.xlsxOpen(odd), QStringLiteral("文件打开错误-%1\n不是有效的 xlsx 文件（不是普通文件）：%1").arg(odd));
    QCOMPARE(model.xlsxFileName(), good);
    QVERIFY(QFile::remove(odd));
}

void TestXlsxTableModel::hostileWorkbooksThroughBothReaders_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    // What the import page's reader says (a part of its message; "" when it
    // reads the workbook), and whether the report view, which loads every
    // sheet, reads it too.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("reportOpens");
    // The bound of work both readers start with (0: the load's own).
    QTest::addColumn<qint64>("maxWork");
    QTest::newRow("49 M shared strings of one character")
        << sharedStrings(49000000)
        // At the bound of work: each string is held once, its text shared.
        << QStringLiteral("文件部件 xl/sharedStrings.xml 不予读取：要读取的文字与标记过多") << false << qint64(0);
    QTest::newRow("70,000 cell formats") << styleEntries(70000)
                                         << QStringLiteral("样式部件中的<xf>条目过多（超过65536个）") << false
                                         << qint64(0);
    // Long font names are refused at what the style part may build, long
    // before the memory bound.
    QTest::newRow("2,000 fonts, each named by 20,000 characters")
        << longStyleTexts(true, 2000, 20000) << QStringLiteral("样式部件所建的内容过多（超过32 MB）") << false
        << qint64(0);
    QTest::newRow("64 MB of white space after the sheet data")
        << blanksAfterSheetData(64 << 20) << QString() << true << qint64(0);
    // White space after the sheet data is left out as it streams by.
    QTest::newRow("900 MB of white space after the sheet data")
        << blanksAfterSheetData(900 << 20) << QString() << true << qint64(0);
    QTest::newRow("an inline string past the bound of a cell's text")
        << longInlineCell(4 * 1024 * 1024 + 1)
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：单元格文字过长（超过4194304个字符）") << false
        << qint64(0);
    QTest::newRow("a plain formula past the bound of a cell's text")
        << longFormula(4 * 1024 * 1024 + 3)
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：单元格文字过长（超过4194304个字符）") << false
        << qint64(0);
    // Workbooks that are refused only once millions of cells are built (20 M
    // empty cells, 3.77 M numbers, 8 sheets of 2.49 M cells) take minutes
    // under the sanitizers: bench_importexport reads them through both readers,
    // and xlsx_tst_xlsxdocument counts cells and rows at their cost against a
    // small bound.
    QTest::newRow("one part of 2.49 M empty cells named by 8 sheets")
        << sheetsOfEmptyCells(8, 2490000, true)
        << QStringLiteral("工作表“S1”与工作表“S2”是同一部件：xl/worksheets/sheet1.xml，不予读取") << false << qint64(0);
    // A refusal quotes a short piece of the file, however long (a message
    // box laying out a megabyte froze the page for many seconds), and tells
    // a declaration it cannot read in Chinese, in a sheet or in the
    // workbook's relationships.
    const auto sheet = [](const QByteArray& declaration, const QByteArray& rows) {
        RawZip::Entry entry;
        entry.name = QStringLiteral("xl/worksheets/sheet1.xml");
        entry.content = declaration + sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + rows
                        + "</sheetData></worksheet>";
        return entry;
    };
    QTest::newRow("a 1 MB cell reference in row 3")
        << package({1}, {sheet(QByteArray(), "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\""
                                                 + QByteArray(1 << 20, 'A') + "3\"><v>3</v></c></row>")})
        << QStringLiteral("工作表“S1”：工作表数据错误（第3行）：单元格位置无效：")
               + QString(MaxQuoted, QLatin1Char('A')) + QChar(0x2026)
        << false << qint64(0);
    const QByteArray misspelt = "<?xml versi/n=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const QString untold = QStringLiteral("XML声明无法读取（有不合XML写法的内容），不予读取");
    QTest::newRow("a misspelt declaration in a sheet")
        << package({1}, {sheet(misspelt, QByteArray())}) << untold << false << qint64(0);
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = misspelt + relationshipsHead() + "<Relationship Id=\"rId1\" Type=\"" + relationshipType()
                   + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    QTest::newRow("a misspelt declaration in the workbook's relationships")
        << package({1}, {rels, sheet(QByteArray(), QByteArray())}) << untold << false << qint64(0);
    // The bound of work is looked at where the work is counted: in a run
    // of white space, after the last element, in a tag's attributes; the
    // refusal names the part that holds what was refused, the same in both
    // readers. At a bound of 16 M, runs of 64 MB and tags whose attribute
    // names of 1,000 bytes differ only at their end.
    const qint64 lowered = qint64(16) << 20;
    const QString tooMuch = QStringLiteral(" 不予读取：要读取的文字与标记过多，超过一次读取的上限");
    const QString inSheet = QStringLiteral("工作表“S1”无法读取：文件部件 xl/worksheets/sheet1.xml") + tooMuch;
    const QString inStrings = QStringLiteral("文件部件 xl/sharedStrings.xml") + tooMuch;
    const qint64 run = qint64(64) << 20;
    QTest::newRow("64 MB of white space in the sheet data")
        << blankRun(BlankRun::InSheetData, run) << inSheet << false << lowered;
    QTest::newRow("64 MB of white space after the sheet")
        << blankRun(BlankRun::AfterSheet, run) << inSheet << false << lowered;
    QTest::newRow("64 MB of white space between two rows of a prefixed sheet")
        << blankRun(BlankRun::BetweenRows, run, true) << inSheet << false << lowered;
    QTest::newRow("64 MB of white space after the shared strings")
        << blankRun(BlankRun::AfterStrings, run) << inStrings << false << lowered;
    QTest::newRow("1 MB of white space in the sheet data")
        << blankRun(BlankRun::InSheetData, 1 << 20) << QString() << true << lowered;
    for (const bool prefixed : {false, true})
        QTest::addRow("rows of 255 attributes of 1,000-byte names%s", prefixed ? ", prefixed" : "")
            << attributeTags(AttributeTags::Rows, 8, longNamedAttributes(255, 1000, false), prefixed) << inSheet
            << false << lowered;
}

// Workbooks of a few hundred KB at most that would make hundreds of MB to
// GB of strings, style entries, text and cells: each part is counted at
// what it builds before it is built, so each is read, or refused with the
// part and the bound named, by the import page's reader (the active sheet)
// and by the report view (every sheet), which says why in the reader's words.
void TestXlsxTableModel::hostileWorkbooksThroughBothReaders()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    QFETCH(bool, reportOpens);
    QFETCH(qint64, maxWork);
    LoadBudget::setMaxWorkForTesting(maxWork);
    const auto ownBound = qScopeGuard([] { LoadBudget::setMaxWorkForTesting(0); });
    const QString file = path(QStringLiteral("hostile.xlsx"));
    QVERIFY(written(file, workbook));
    QString importError;
    {
        ImportSheetReader reader;
        bool opened = reader.open(file);
        if (opened) {
            // Every column the header names, as the page reads them.
            QList<int> columns;
            const int named = reader.headers().size();
            for (int c = 1; c <= named; ++c)
                columns << c;
            opened = reader.readRows(columns, nullptr);
        }
        importError = reader.errorString();
        if (refusal.isEmpty()) {
            QVERIFY2(opened, qPrintable(importError));
        } else {
            QVERIFY(!opened);
            QVERIFY2(importError.contains(refusal), qPrintable(importError));
            QVERIFY2(importError.size() < 400, qPrintable(importError.left(1000)));
        }
    }
    XlsxTableModel model;
    if (!reportOpens)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    const QString result = model.xlsxOpen(file);
    if (reportOpens) {
        QCOMPARE(result, QString());
        QCOMPARE(model.data(model.index(0, 0)).toInt(), refusal.isEmpty() ? 1 : 7);
        return;
    }
    const QString start = QStringLiteral("文件打开错误-") + file + QLatin1Char('\n');
    QVERIFY2(result.startsWith(start), qPrintable(result));
    // The same words as the import's, or, where only the report view reads
    // every sheet, the memory bound they pass together.
    QVERIFY2(refusal.isEmpty() ? result.contains(QStringLiteral("读取所建的内容超过内存上限（384 MB）"))
                               : result == start + importError,
             qPrintable(result));
}

void TestXlsxTableModel::refusalsSayWhy_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("refusal");
    const auto sheet = [](const QByteArray& rows) {
        RawZip::Entry part;
        part.name = QStringLiteral("xl/worksheets/sheet1.xml");
        part.content = sheetHead() + "<sheetData>" + rows + "</sheetData></worksheet>";
        return package({1}, {part});
    };
    // A formula of 1 M characters moved to cells far away, where each would
    // hold 3.7 M: past the bound of what shared formulas give at the 19th.
    QByteArray master = QByteArray("A1+").repeated(333334);
    master.chop(1);
    QByteArray far = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:XFA1000063\" si=\"0\">" + master
                     + "</f><v>0</v></c></row>";
    for (int i = 0; i < 64; ++i)
        far += "<row r=\"" + QByteArray::number(1000000 + i) + "\"><c r=\"XFA" + QByteArray::number(1000000 + i)
               + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
    QTest::newRow("too large: a shared formula past its bound")
        << sheet(far)
        << QStringLiteral("工作表“S1”：工作表过大（第1000018行第16381列）：共享公式展开的文字过多（超过67108864个字符）");
    QTest::newRow("wrong: a shared string the table does not have")
        << sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：共享字符串索引无效");
}

// The report view says whether a workbook is refused for its size or for
// what its data holds.
void TestXlsxTableModel::refusalsSayWhy()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    const QString file = path(QStringLiteral("refused.xlsx"));
    QVERIFY(written(file, workbook));
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    QCOMPARE(model.xlsxOpen(file), QStringLiteral("文件打开错误-") + file + QLatin1Char('\n') + refusal);
}

void TestXlsxTableModel::rowsStartAtSheetRowOne()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("late.xlsx"))), QString());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("第三行"));
    // The size hint is there with or without a cell.
    QCOMPARE(model.data(model.index(0, 0), Qt::SizeHintRole).toSize(), QSize(8, 15));
}

void TestXlsxTableModel::roles()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("model.xlsx"))), QString());
    // Always the first sheet.
    QCOMPARE(model.xlsxDocument()->currentWorksheet()->sheetName(), QStringLiteral("模板"));
    const QModelIndex title = model.index(0, 0);
    const QFont font = model.data(title, Qt::FontRole).value<QFont>();
    QVERIFY(font.bold());
    QCOMPARE(font.pointSizeF(), 16.0);
    QCOMPARE(model.data(title, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(model.data(title, Qt::BackgroundRole).value<QBrush>(), QBrush(QColor(255, 255, 0), Qt::SolidPattern));
    QCOMPARE(model.data(title, Qt::ForegroundRole).value<QBrush>(), QBrush(QColor(0, 0, 255), Qt::SolidPattern));

    const QModelIndex border = model.index(1, 1);
    QCOMPARE(model.data(border, XlsxTableModel::BorderRole).toRect(), QRect(1, 0, 2, 1));
    QCOMPARE(model.data(border, XlsxTableModel::WrapRole).toBool(), false);
    QCOMPARE(model.data(border, Qt::TextAlignmentRole).toInt(), int(Qt::AlignBottom));
    QVERIFY(!model.data(border, Qt::BackgroundRole).isValid());
    QVERIFY(model.data(border, Qt::ForegroundRole).isValid());

    const QModelIndex wrap = model.index(1, 2);
    QCOMPARE(model.data(wrap, XlsxTableModel::WrapRole).toBool(), true);
    QCOMPARE(model.data(wrap, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignTop));
    // A solid fill of no valid colour gives no background.
    QVERIFY(!model.data(model.index(1, 3), Qt::BackgroundRole).isValid());
    QCOMPARE(model.data(model.index(1, 4), Qt::TextAlignmentRole).toInt(), int(Qt::AlignJustify));

    // A joined-text formula shows its joined value; a number stays a number.
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("12-abc"));
    QCOMPARE(model.data(model.index(2, 0)).type(), QVariant::Double);
    QCOMPARE(model.data(model.index(2, 0)).toDouble(), 12.0);
    // Positions without a cell give nothing but the size hint; unknown roles nothing.
    QVERIFY(!model.data(model.index(2, 3), Qt::FontRole).isValid());
    QVERIFY(!model.data(title, Qt::ToolTipRole).isValid());
    QCOMPARE(model.data(title, Qt::SizeHintRole).toSize(), QSize(8, 30));
    QCOMPARE(model.data(model.index(0, 1), Qt::SizeHintRole).toSize(), QSize(9, 30));
}

void TestXlsxTableModel::sizesHiddenMergesAndPage()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("model.xlsx"))), QString());
    QCOMPARE(model.xlsxColumnWidth(2), 9.0);
    QCOMPARE(model.xlsxRowHeight(1), 30.0);
    QCOMPARE(model.xlsxRowHeight(2), 15.0);
    QVERIFY(model.xlsxIsRowHidden(4));
    QVERIFY(!model.xlsxIsRowHidden(3));
    QVERIFY(model.xlsxIsColumnHidden(5));
    QVERIFY(!model.xlsxIsColumnHidden(2));
    QCOMPARE(model.xlsxMergedCell(), QList<CellRange>({CellRange("A1:D1")}));
    const QMarginsF margins = model.xlsxMargins();
    QCOMPARE(margins.left(), 0.5);
    QCOMPARE(margins.top(), 0.7);
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Portrait);
    model.xlsxSetPageSetup(&printer);
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A3);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

void TestXlsxTableModel::headers()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("model.xlsx"))), QString());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    QCOMPARE(model.headerData(26, Qt::Horizontal).toString(), QStringLiteral("AA"));
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
}

void TestXlsxTableModel::setValueByReference()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("model.xlsx"))), QString());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A formula's text, once shown, is made again after a write: C3 joins A3 and B3.
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("12-abc"));
    model.xlsxSetValue(QStringLiteral("B3"), QStringLiteral("新"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("新"));
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("12-新"));
    QCOMPARE(reset.count(), 1);
    model.xlsxSetValue(QStringLiteral("b3"), QStringLiteral("lower"));
    model.xlsxSetValue(QStringLiteral("12"), QStringLiteral("digits"));
    QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("新"));
    QCOMPARE(reset.count(), 1);
    // The written cell keeps the template's format.
    model.xlsxSetValue(2, 2, QStringLiteral("改"));
    QCOMPARE(model.data(model.index(1, 1), XlsxTableModel::BorderRole).toRect(), QRect(1, 0, 2, 1));
    // A record value that looks like a formula stays text.
    model.xlsxSetValue(QStringLiteral("F5"), QStringLiteral("=1+1"));
    QCOMPARE(model.data(model.index(4, 5)).toString(), QStringLiteral("=1+1"));
    QVERIFY(!model.xlsxDocument()->cellAt(5, 6)->hasFormula());
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.columnCount(), 6);
}

void TestXlsxTableModel::pastedPageResetsModel()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(path(QStringLiteral("model.xlsx"))), QString());
    CellRangeCopy page = model.xlsxCopy(1, 1, 4, 5);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(model.xlsxWrite(5, 1, page));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 7);
    QCOMPARE(model.data(model.index(4, 0)).toString(), QStringLiteral("标题"));
    QCOMPARE(model.data(model.index(6, 2)).toString(), QStringLiteral("12-abc"));
    QCOMPARE(model.xlsxRowHeight(5), 30.0);
    QCOMPARE(model.xlsxMergedCell().last(), CellRange("A5:D5"));
}

void TestXlsxTableModel::saveas()
{
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString source = path(QStringLiteral("model.xlsx"));
    QCOMPARE(model.xlsxOpen(source), QString());
    model.xlsxSetValue(QStringLiteral("A3"), QStringLiteral("99"));
    const QString target = path(QStringLiteral("filled.xlsx"));
    QCOMPARE(XlsxTableView::saveas(&model, target), QString());
    QCOMPARE(model.xlsxFileName(), target);
    // A save that fails says why.
    QCOMPARE(XlsxTableView::saveas(&model, path(QStringLiteral("no/such/dir.xlsx"))),
             QStringLiteral("保存失败\n原因：无法写入文件：%1（文件或文件夹不存在）")
                 .arg(path(QStringLiteral("no/such/dir.xlsx"))));
    QCOMPARE(model.xlsxFileName(), target);
    XlsxTableModel reread;
    QAbstractItemModelTester rereadTester(&reread, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(reread.xlsxOpen(target), QString());
    QCOMPARE(reread.data(reread.index(2, 0)).toString(), QStringLiteral("99"));
    // The template itself is unchanged.
    XlsxTableModel original;
    QAbstractItemModelTester originalTester(&original, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(original.xlsxOpen(source), QString());
    QCOMPARE(original.data(original.index(2, 0)).toDouble(), 12.0);
}

// Dates written as ISO texts show as dates, with or without a date format;
// the import reads the same texts from them as from the same dates written
// as numbers of a date format; and the view's save writes them back as dates, which
// openpyxl reads as it read the loaded file.
void TestXlsxTableModel::isoDatesShowImportAndSaveAsDates()
{
    const QString iso = path(QStringLiteral("isodates.xlsx"));
    const QString serial = path(QStringLiteral("serialdates.xlsx"));
    QVERIFY(python(QString::fromUtf8(isoDatesScript), {iso, serial}));
    const QStringList shown = {QStringLiteral("2020-01-02 01:00:00"),     QStringLiteral("2021-03-04 05:06:07"),
                               QStringLiteral("2020-01-02"),              QStringLiteral("10:30:00"),
                               QStringLiteral("2020-01-02 01:00:00.250"), QStringLiteral("2020-01-02"),
                               QStringLiteral("1999-12-31"),              QStringLiteral("23:59:59")};
    const auto shownCells = [](const XlsxTableModel& model) {
        QStringList cells;
        for (int row = 1; row <= 2; ++row)
            for (int column = 0; column < 4; ++column)
                cells << model.data(model.index(row, column)).toString();
        return cells;
    };
    XlsxTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.xlsxOpen(iso), QString());
    QCOMPARE(shownCells(model), shown);
    // A number of a date format shows its stored number.
    XlsxTableModel numbers;
    QCOMPARE(numbers.xlsxOpen(serial), QString());
    const QStringList numbersShown = shownCells(numbers);
    QVERIFY2(qAbs(numbersShown.at(0).toDouble() - 43832.0416666667) < 1e-6, qPrintable(numbersShown.at(0)));
    QVERIFY2(qAbs(numbersShown.at(1).toDouble() - 44259.2125810185) < 1e-6, qPrintable(numbersShown.at(1)));

    const auto imported = [](const QString& file) {
        ImportSheetReader reader;
        if (!reader.open(file) || !reader.readRows({1, 2, 3, 4}, nullptr))
            return QList<QStringList>{{reader.errorString()}};
        return reader.rows;
    };
    const QList<QStringList> isoRows = imported(iso);
    QCOMPARE(isoRows,
             QList<QStringList>({{"2020-01-02T01:00:00", "2021-03-04T05:06:07", "2020-01-02", "10:30:00"},
                                 {"2020-01-02T01:00:00", "2020-01-02", "1999-12-31", "23:59:59"}}));
    QList<QStringList> serialRows = imported(serial);
    QCOMPARE(serialRows.size(), 2);
    serialRows[0][1] = isoRows.at(0).at(1);
    serialRows[1][1] = isoRows.at(1).at(1);
    QCOMPARE(serialRows, isoRows);

    // An edit makes the save write the sheet's cells anew.
    model.xlsxSetValue(QStringLiteral("F1"), QStringLiteral("备注"));
    const QString saved = path(QStringLiteral("isodates-saved.xlsx"));
    QCOMPARE(XlsxTableView::saveas(&model, saved), QString());
    XlsxTableModel reread;
    QCOMPARE(reread.xlsxOpen(saved), QString());
    QCOMPARE(shownCells(reread), shown);
    QCOMPARE(imported(saved), isoRows);
    QVERIFY(python(QString::fromUtf8(sameCellsScript), {iso, saved, QStringLiteral("F1")}));
}

// A sheet whose CRC-32 is wrong, its records ending at a missing row above
// megabytes of notes: the rest of the part is inflated for its CRC-32
// wherever the reading stopped, so neither the import page's reader nor the
// report view takes a row of it, deflated or stored. Each refuses it after
// one reading of the part: the report view's XML reader does not read it
// again where the byte scanner found it damaged. So too a sheet of records
// alone, and one that gives more than it declares (refused there).
void TestXlsxTableModel::damagedSheetAboveLongTailRefused_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("overDeclared");
    QTest::newRow("deflated, 25,000 rows of notes") << 8 << 25000 << 200 << false;
    QTest::newRow("stored, 25,000 rows of notes") << 0 << 25000 << 200 << false;
    QTest::newRow("deflated, 40,000 rows of notes") << 8 << 40000 << 200 << false;
    QTest::newRow("deflated, 40,000 records, no notes") << 8 << 0 << 40000 << false;
    QTest::newRow("stored, 40,000 records, no notes") << 0 << 0 << 40000 << false;
    QTest::newRow("deflated, 40,000 records, giving more than declared") << 8 << 0 << 40000 << true;
}

void TestXlsxTableModel::damagedSheetAboveLongTailRefused()
{
    using namespace HostileWorkbooks;
    QFETCH(int, method);
    QFETCH(int, notes);
    QFETCH(int, records);
    QFETCH(bool, overDeclared);
    // A header, the records, no row after them, then the notes.
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>题名</t></is></c></row>";
    for (int r = 2; r <= records + 1; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                + QByteArray::number(r) + "</v></c></row>";
    for (int r = records + 3; r < records + 3 + notes; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"B" + QByteArray::number(r)
                + "\" t=\"inlineStr\"><is><t>注：本行为说明文字，不是记录</t></is></c></row>";
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    sheet.content = sheetHead() + "<sheetData>" + rows + "</sheetData></worksheet>";
    sheet.method = quint16(method);
    // Wrong, or the true one of a part that gives more than it declares.
    if (overDeclared)
        sheet.declaredSize = sheet.content.size() * 3 / 4;
    else
        sheet.crc = 0x12345678;
    QVERIFY(sheet.content.size() > (1 << 20));
    const QString file = path(QStringLiteral("damaged-tail.xlsx"));
    QVERIFY(written(file, package({1}, {sheet})));
    const QString damaged = QStringLiteral(
        "工作表“S1”无法读取：无法读取文件部件：xl/worksheets/sheet1.xml（压缩格式不受支持或文件已损坏）");
    // One reading of the sheet as its entry declares it, beside the few
    // hundred bytes of the workbook's other parts; never two.
    const qint64 declared = overDeclared ? sheet.declaredSize : sheet.content.size();
    const auto readOnce = [declared](qint64 read) {
        return QStringLiteral("%1 bytes inflated, the sheet declares %2").arg(read).arg(declared);
    };
    qint64 before = ZipReader::inflatedBytes();
    {
        ImportSheetReader reader;
        bool read = reader.open(file);
        if (read) {
            QCOMPARE(reader.headers(), QStringList{QStringLiteral("题名")});
            read = reader.readRows({1}, nullptr);
        }
        QVERIFY(!read);
        QCOMPARE(reader.errorString(), damaged);
        QVERIFY(reader.rows.isEmpty());
    }
    qint64 read = ZipReader::inflatedBytes() - before;
    QVERIFY2(read < declared * 3 / 2, qPrintable(readOnce(read)));
    if (!overDeclared)
        QVERIFY2(read >= declared, qPrintable(readOnce(read)));
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    before = ZipReader::inflatedBytes();
    QCOMPARE(model.xlsxOpen(file), QStringLiteral("文件打开错误-") + file + QLatin1Char('\n') + damaged);
    read = ZipReader::inflatedBytes() - before;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY2(read < declared * 3 / 2, qPrintable(readOnce(read)));
    if (!overDeclared)
        QVERIFY2(read >= declared, qPrintable(readOnce(read)));
}

namespace {

// A package whose sheet part is exactly size bytes: a header row whose B1
// pads the part to its size, rows of numbers, page margins after them, so
// that the part's end falls in markup or in text as the size says.
QByteArray sheetOfSize(int size)
{
    using namespace HostileWorkbooks;
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + sheetHead()
                            + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>";
    const QByteArray padded = "</t></is></c></row>";
    const QByteArray tail = "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                            "header=\"0.3\" footer=\"0.3\"/></worksheet>";
    QByteArray rows;
    for (int r = 2;; ++r) {
        const QByteArray row = "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                               + QByteArray::number(r) + "</v></c></row>";
        if (head.size() + padded.size() + rows.size() + row.size() + tail.size() + 16 > size)
            break;
        rows += row;
    }
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    sheet.content
        = head + QByteArray(size - head.size() - padded.size() - rows.size() - tail.size(), 'x') + padded + rows + tail;
    return package({1}, {sheet});
}

} // namespace

// The report view saves a loaded workbook again whatever the size of its
// sheet part: a tag cut by the end of the part's first window is read whole
// near the part's end too. Each is saved with an edit, twice (the second
// time from what the first wrote), and read back.
void TestXlsxTableModel::sheetPartsOfAnySizeSaveAgain_data()
{
    QTest::addColumn<int>("size");
    for (int size = 4090; size <= 4200; ++size)
        QTest::addRow("%d bytes", size) << size;
    for (int size = 8186; size <= 8198; ++size)
        QTest::addRow("%d bytes", size) << size;
}

void TestXlsxTableModel::sheetPartsOfAnySizeSaveAgain()
{
    QFETCH(int, size);
    const QString file = path(QStringLiteral("sized.xlsx"));
    const QByteArray bytes = sheetOfSize(size);
    QVERIFY(written(file, bytes));
    QString source = file;
    for (int round = 1; round <= 2; ++round) {
        XlsxTableModel model;
        QCOMPARE(model.xlsxOpen(source), QString());
        model.xlsxSetValue(QStringLiteral("C2"), QStringLiteral("改%1").arg(round));
        const QString target = path(QStringLiteral("sized-%1.xlsx").arg(round));
        QCOMPARE(XlsxTableView::saveas(&model, target), QString());
        XlsxTableModel reread;
        QCOMPARE(reread.xlsxOpen(target), QString());
        QCOMPARE(reread.data(reread.index(0, 0)).toInt(), 1);
        QCOMPARE(reread.data(reread.index(1, 0)).toInt(), 2);
        QCOMPARE(reread.data(reread.index(1, 2)).toString(), QStringLiteral("改%1").arg(round));
        QCOMPARE(reread.xlsxMargins().left(), 0.7);
        source = target;
    }
}

// A part that inflates past the size its directory entry declares (a theme
// or a sheet whose sizes were damaged) is told as damaged, as the same part
// declared larger is, never as a part too large; by the report view and by
// the import page's reader alike.
void TestXlsxTableModel::partGivingMoreThanDeclaredIsDamaged_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("declared");
    QTest::newRow("theme, 100 bytes declared") << QStringLiteral("xl/theme/theme1.xml") << 100;
    QTest::newRow("theme, 100,000 bytes declared") << QStringLiteral("xl/theme/theme1.xml") << 100000;
    QTest::newRow("sheet, 100 bytes declared") << QStringLiteral("xl/worksheets/sheet1.xml") << 100;
    QTest::newRow("sheet, 100,000 bytes declared") << QStringLiteral("xl/worksheets/sheet1.xml") << 100000;
}

void TestXlsxTableModel::partGivingMoreThanDeclaredIsDamaged()
{
    using namespace HostileWorkbooks;
    QFETCH(QString, part);
    QFETCH(int, declared);
    RawZip::Entry sheet = namingSheet(1);
    sheet.content = sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                    + QByteArray(4000, ' ') + "</worksheet>";
    RawZip::Entry theme;
    theme.name = QStringLiteral("xl/theme/theme1.xml");
    theme.content = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
                    "<a:clrScheme name=\"x\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1></a:clrScheme>"
                    + QByteArray(4000, ' ') + "</a:themeElements></a:theme>";
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = relationshipsHead() + "<Relationship Id=\"rId1\" Type=\"" + relationshipType()
                   + "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId9\" Type=\""
                   + relationshipType() + "theme\" Target=\"theme/theme1.xml\"/></Relationships>";
    RawZip::Entry& lying = part == theme.name ? theme : sheet;
    lying.declaredSize = declared;
    const QString file = path(QStringLiteral("lying-part.xlsx"));
    QVERIFY(written(file, package({1}, {rels, sheet, theme})));
    const QString damaged = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(part);
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    const QString refused = model.xlsxOpen(file);
    QVERIFY2(refused.startsWith(QStringLiteral("文件打开错误-") + file + QLatin1Char('\n')), qPrintable(refused));
    QVERIFY2(refused.endsWith(damaged), qPrintable(refused));
    QVERIFY2(!refused.contains(QStringLiteral("过大")), qPrintable(refused));
    // The import reads no theme.
    if (part == theme.name)
        return;
    ImportSheetReader reader;
    QVERIFY(!reader.open(file));
    QVERIFY2(reader.errorString().endsWith(damaged), qPrintable(reader.errorString()));
}

// A date and time is imported and shown as written, as an ISO date and as a
// date-formatted number, whatever the local zone (a time in its
// daylight-saving gap included), and never past 9999-12-31.
void TestXlsxTableModel::datesWhateverTheLocalZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("iso");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("imported");
    QTest::addColumn<QString>("shown");
    const QByteArray shanghai = "Asia/Shanghai";
    const QByteArray newYork = "America/New_York";
    QTest::newRow("Shanghai, summer time 1986") << shanghai << QByteArray("1986-05-04T02:30:00")
                                                << QByteArray("31536.104166666668") << "1986-05-04T02:30:00"
                                                << "1986-05-04 02:30:00";
    QTest::newRow("Shanghai, summer time 1988") << shanghai << QByteArray("1988-04-17T02:15:00")
                                                << QByteArray("32250.09375") << "1988-04-17T02:15:00"
                                                << "1988-04-17 02:15:00";
    QTest::newRow("Shanghai, last day") << shanghai << QByteArray("9999-12-31T23:59:59.9995")
                                        << QByteArray("2958465.999999999") << "9999-12-31T23:59:59"
                                        << "9999-12-31 23:59:59.999";
    QTest::newRow("New York, 2024") << newYork << QByteArray("2024-03-10T02:30:00")
                                    << QByteArray("45361.104166666664") << "2024-03-10T02:30:00"
                                    << "2024-03-10 02:30:00";
    QTest::newRow("New York, an hour later") << newYork << QByteArray("2024-03-10T03:30:00")
                                             << QByteArray("45361.145833333336") << "2024-03-10T03:30:00"
                                             << "2024-03-10 03:30:00";
}

void TestXlsxTableModel::datesWhateverTheLocalZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, iso);
    QFETCH(QByteArray, serial);
    QFETCH(QString, imported);
    QFETCH(QString, shown);
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    sheet.content = HostileWorkbooks::sheetHead()
                    + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>日期</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t>序号日期</t></is></c></row><row r=\"2\">"
                      "<c r=\"A2\" t=\"d\"><v>"
                    + iso + "</v></c><c r=\"B2\" s=\"1\"><v>" + serial + "</v></c></row></sheetData></worksheet>";
    RawZip::Entry styles;
    styles.name = QStringLiteral("xl/styles.xml");
    styles.content = HostileWorkbooks::stylesHead()
                     + "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"22\" applyNumberFormat=\"1\"/>"
                       "</cellXfs></styleSheet>";
    const QString file = path(QStringLiteral("zone.xlsx"));
    QVERIFY(written(file, HostileWorkbooks::package({1}, {sheet, styles})));

    const LocalZone local(zone);
    ImportSheetReader reader;
    QVERIFY2(reader.open(file), qPrintable(reader.errorString()));
    QVERIFY2(reader.readRows({1, 2}, nullptr), qPrintable(reader.errorString()));
    QCOMPARE(reader.rows, QList<QStringList>({{imported, imported}}));
    XlsxTableModel model;
    QCOMPARE(model.xlsxOpen(file), QString());
    QCOMPARE(model.data(model.index(1, 0)).toString(), shown);
}

QTEST_MAIN(TestXlsxTableModel)
#include "tst_xlsxtablemodel.moc"
