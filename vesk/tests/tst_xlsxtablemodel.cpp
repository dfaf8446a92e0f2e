// The report view's model: columns' names, roles, sizes, hidden rows and
// columns, merges and page of a formatted template, values written by
// reference, pasted pages, saves (sheet parts of any size saved again),
// dates shown, imported and saved as written whatever the local zone, and
// texts shown as the XML says them.

#include "xlsxtablemodeltestkit.h"

#include "xlsx/tests/textsandnamespaces.h"
#include "xlsx/xlsxparttext.h"

#include <QBrush>
#include <QFont>
#include <QPageSize>
#include <QPrinter>
#include <QRect>
#include <QSignalSpy>

using namespace QXlsx;
using namespace XlsxTableModelTestKit;

class TestXlsxTableModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void colToName_data();
    void colToName();
    void withoutWorkbook();
    void openErrors();
    void rowsStartAtSheetRowOne();
    void roles();
    void sizesHiddenMergesAndPage();
    void headers();
    void setValueByReference();
    void pastedPageResetsModel();
    void saveas();
    void isoDatesShowImportAndSaveAsDates();
    void sheetPartsOfAnySizeSaveAgain_data();
    void sheetPartsOfAnySizeSaveAgain();
    void datesWhateverTheLocalZone_data();
    void datesWhateverTheLocalZone();
    void textsAsTheXmlSaysThem_data();
    void textsAsTheXmlSaysThem();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestXlsxTableModel::initTestCase()
{
    QVERIFY(makeTemplates(m_dir));
}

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

// Comments and processing instructions in a text add nothing to it, and
// elements of another namespace none of the sheet's cells or strings,
// wherever the windows of the parts cut them and whatever prefix the
// spreadsheet namespace is bound to (what openpyxl reads of the same
// workbooks is compared in the import's tests).
void TestXlsxTableModel::textsAsTheXmlSaysThem_data()
{
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("cells");
    for (const TextsAndNamespaces::Form& form : TextsAndNamespaces::forms()) {
        QTest::newRow(form.name.constData()) << TextsAndNamespaces::workbook(form, false) << form.cells;
        QTest::newRow((form.name + ", prefixed x:").constData())
            << TextsAndNamespaces::workbook(form, true) << form.cells;
    }
}

void TestXlsxTableModel::textsAsTheXmlSaysThem()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, cells);
    const QString file = path(QStringLiteral("texts.xlsx"));
    QVERIFY(written(file, workbook));
    const auto windows = qScopeGuard([] { PartText::setPiecesForTesting(0); });
    for (const qint64 piece : {qint64(1), qint64(5), qint64(0)}) {
        PartText::setPiecesForTesting(piece);
        XlsxTableModel model;
        QCOMPARE(model.xlsxOpen(file), QString());
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("乙"));
        QStringList shown;
        for (int row = 1; row < model.rowCount(); ++row)
            for (int column = 0; column < 4; ++column) {
                const QString text = model.data(model.index(row, column)).toString();
                if (!text.isEmpty())
                    shown << col_to_name(column + 1) + QString::number(row + 1) + QLatin1Char('=') + text;
            }
        QCOMPARE(shown.join(QLatin1Char(';')), cells);
    }
}

QTEST_MAIN(TestXlsxTableModel)
#include "tst_xlsxtablemodel.moc"
