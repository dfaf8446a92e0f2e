// Report filling, showing, printing and saving: pages from the template, page
// and sequence numbers, unit, date and time fields, child-level records, the
// personnel catalogue rules, refused report definitions, and the filled pages
// on paper and in the saved workbook.

#include <QDirIterator>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QToolButton>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/bufolder.h"
#include "business/business.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/desktophooks.h"
#include "vesk/fileprint.h"
#include "vesk/filetransfer.h"
#include "vesk/mainwindow.h"
#include "vesk/pagepreviewwidget.h"
#include "vesk/printpreviewdialog.h"
#include "vesk/reportdialog.h"
#include "vesk/startup.h"
#include "vesk/userdataforui.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxworksheet.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ShellTestKit;
using namespace QXlsx;

// The text of a printed page without the layout's white space.
static QString pageText(const PdfDocument& paper, int page)
{
    // Dropping every whitespace character makes the comparisons ignore how the PDF layout spaces
    // or breaks the text, so "题名 1\n" and "题名1" read the same.
    return paper.pageText(page).remove(QRegularExpression(QStringLiteral("\\s")));
}

// Qt Test fixture: each private slot is one case, run in declared order, with init() before each.
// The in-memory company, category and level built once in initTestCase serve the template-file
// cases through memoryContext. The last three cases log in through business() and use dbContext
// with the levels and reports of the template database.
class TestReportDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every case; a failed QVERIFY here stops the whole run, since all later
    // cases rely on the template file and the level it builds.
    void initTestCase();
    // Only company and loggedIn are deleted here; loggedIn is null unless business() logged in.
    void cleanupTestCase();
    // Runs before each case and puts the data path back, because the database and font cases point
    // MainWindow::m_sysDataPath at programDir().
    void init();

    void sevenRecordsOnThreePages();
    void generalFields_data();
    void generalFields();
    void noRecordsLeavesTheBareTemplate();
    void pagesStopAtTheSheetsLastRow_data();
    void pagesStopAtTheSheetsLastRow();
    void blankFormWritesNothing();
    void refusedDefinitions_data();
    void refusedDefinitions();
    void itemLevelsOffTheChainPrintNothing();
    void valuesStayText();
    void printedPagesAndSavedWorkbook();
    void saveNamesAndFolder();
    void previewZoom();
    void previewOfManyPages();
    void cancelledPrintLeavesTheViewUsable();
    void printToAFile_data();
    void printToAFile();
    void unfinishedFileIsNotPutInPlace();
    void failedPrintDoesNotDecideTheNext();
    void strayCellFarDownAndRight();
    void printedTextComesBackExactly();

    void volumeReportWithChildRecords();
    void standardTemplateOneLevel();
    void personnelCatalogue();

private:
    // Builds one report item: value is a column sysId, a ".=" key or literal text; row is stored
    // as text; printType "1" writes once per page and "2" in the repeated rows in the cases below;
    // level 0 is the default.
    BuSysArchiveReportItemData item(const QString& value, int row, const QString& col, const QString& printType,
                                    int level = 0);
    // pageRow is rows per page, pageCol columns per page, repeatRow records per page; the type is
    // always 2, the kind these cases fill (blankFormWritesNothing switches to 1).
    BuSysArchiveReportData report(const QString& file, int pageRow, int pageCol, int repeatRow);
    // Records in the column order of level: value 0 for "title", value 1 for "number".
    QList<VeskArchiveLevelRecordData> records(int count);
    // Reads a cell such as "B24" from the document shown by the dialog's sheet view, so it sees
    // the filled pages.
    QString cell(ReportDialog& dialog, const QString& ref);
    // 12 pages of the test template: 36 records, three a page, with the
    // unit's code and the page number in each page's footer.
    void fillTwelvePages(ReportDialog& dialog);
    // Prints through the report dialog's printing into a PDF file of the
    // temporary folder; the file's path.
    QString printToPdf(ReportDialog& dialog, const QString& name);
    // Logs in to the copy of the template database (once).
    Business* business();
    // Saves one record of level through the logged-in session and returns the error text, empty on
    // success.
    QString saveRecord(BuVeskArchiveCategoryLevelData* level, const QMap<QString, QString>& values);
    // Loads every record of level with no filters; the cases use the list in the order returned.
    QList<VeskArchiveLevelRecordData> loadAll(BuVeskArchiveCategoryLevelData* level);

    // Holds the home, data, database and print output of the whole run and is removed with it.
    QTemporaryDir tmp;
    // The data path with a trailing slash; report templates are looked up in its "xlsx" folder.
    QString dataDir;
    // Owns the in-memory category; its code "J001" and name feed ".=companyCode" and ".=company".
    BuVeskCompanyData* company = nullptr;
    // The single in-memory level, with columns "title" then "number", matching the value order
    // from records().
    BuVeskArchiveCategoryLevelData* level = nullptr;
    // Null until business() succeeds, then reused by every later database case.
    Business* loggedIn = nullptr;
    // Context of the template-file cases: a current category and no business.
    UserDataForUI memoryContext;
    // Context of the database cases, given its business and data path by business().
    UserDataForUI dbContext;
};

// A three-column page template of 20 rows: title A1 merged A1:C1, once cells
// in row 2, repeated rows from row 4, a footer in A20 joining B2 and C2.
void TestReportDialog::initTestCase()
{
    // Every file of the run lives under tmp, so nothing can go on without it.
    QVERIFY(tmp.isValid());
    useTemporaryHome(tmp);
    // Report templates are resolved inside dataDir's "xlsx" folder, as refusedDefinitions shows by
    // refusing names that step out of it.
    dataDir = tmp.path() + QStringLiteral("/data/");
    QDir().mkpath(dataDir + QStringLiteral("xlsx"));
    MainWindow::m_sysDataPath = dataDir;

    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    Format bordered;
    bordered.setBorderStyle(Format::BorderThin);
    // The title in A1, merged over A1:C1 on the next line; sevenRecordsOnThreePages checks the
    // merge is copied to each page.
    sheet->write(1, 1, QStringLiteral("测试目录"));
    sheet->mergeCells(CellRange(1, 1, 1, 3));
    // Rows 4 to 19 are bordered blanks, room for up to 16 repeated rows; the cases use 3 or fewer.
    for (int r = 4; r <= 19; ++r)
        for (int c = 1; c <= 3; ++c)
            sheet->writeBlank(r, c, bordered);
    // Footer A20 joins B2 and C2; with "J001" in B2 and page 1 in C2 it shows "全宗号J001第1页", the
    // text looked for on paper and in the saved workbook.
    sheet->writeFormula(20, 1, CellFormula(QStringLiteral("\"全宗号\"&B2&\"第\"&C2&\"页\"")));
    // Rows 1 to 20 get height 15, so every page row has the same screen height in
    // strayCellFarDownAndRight.
    sheet->setRowHeight(1, 20, 15);
    sheet->setColumnWidth(1, 3, 12);
    // A cell below the 20-row page: with no records the sheet keeps it (25 rows), and with records
    // the sheet holds only the pages (60 rows for three).
    sheet->write(25, 1, QStringLiteral("模板下方"));
    sheet->setPageMargins(0.5, 0.5, 0.5, 0.5);
    // Saved under the name every report below gives as xlsFile, "测试.xlsx".
    QVERIFY(doc.saveAs(dataDir + QStringLiteral("xlsx/测试.xlsx")));

    // The company is the parent of the category, which in turn is the parent of the level.
    company = new BuVeskCompanyData(
        nullptr, BuSysCompanyData(QStringLiteral("u1"), QStringLiteral("档案馆"), QStringLiteral("J001")));
    auto* category
        = new BuVeskArchiveCategoryData(company, BuSysArchiveCategoryData(QStringLiteral("c1"), QStringLiteral("测试"),
                                                                          QStringLiteral("t1"), QStringLiteral("c1")));
    company->categories.append(category);
    level = new BuVeskArchiveCategoryLevelData(
        category, BuSysArchiveTemplateData(QStringLiteral("t1"), QStringLiteral("文件"), 1, 10, false));
    // Two columns in this order, so "title" items read value 0 and "number" items value 1 of each
    // record.
    for (const char* id : {"title", "number"}) {
        BuSysArchiveColumnData column(1);
        column.sysId = QLatin1String(id);
        column.name = QLatin1String(id);
        level->columns.append(column);
    }
    category->levels.append(level);
    // The dialog takes the company's fields from this current category.
    memoryContext.currentCategory = category;
}

void TestReportDialog::cleanupTestCase()
{
    delete company;
    delete loggedIn;
}

void TestReportDialog::init()
{
    // Resets the path that printedTextComesBackExactly and the database cases change to
    // programDir().
    MainWindow::m_sysDataPath = dataDir;
}

BuSysArchiveReportItemData TestReportDialog::item(const QString& value, int row, const QString& col,
                                                  const QString& printType, int level)
{
    // Fields not set here keep their defaults.
    BuSysArchiveReportItemData item;
    item.value = value;
    // The row is stored as text, e.g. 4 becomes "4".
    item.row = QString::number(row);
    item.col = col;
    item.printType = printType;
    item.level = level;
    return item;
}

BuSysArchiveReportData TestReportDialog::report(const QString& file, int pageRow, int pageCol, int repeatRow)
{
    BuSysArchiveReportData report;
    report.name = QStringLiteral("测试目录");
    report.xlsFile = file;
    report.pageRow = pageRow;
    report.pageCol = pageCol;
    report.repeatRow = repeatRow;
    // Type 2 fills records; type 1 is tried only in blankFormWritesNothing.
    report.type = 2;
    return report;
}

QList<VeskArchiveLevelRecordData> TestReportDialog::records(int count)
{
    QList<VeskArchiveLevelRecordData> list;
    // Record i gets "题名i" and 100+i, e.g. record 3 is {"题名3", "103"}.
    for (int i = 1; i <= count; ++i) {
        VeskArchiveLevelRecordData record;
        record.values = QStringList{QStringLiteral("题名%1").arg(i), QString::number(100 + i)};
        list.append(record);
    }
    return list;
}

QString TestReportDialog::cell(ReportDialog& dialog, const QString& ref)
{
    // "B24" parses to row 24, column 2; an empty cell reads as an empty string.
    const CellReference reference(ref);
    return dialog.sheetView->model()->xlsxDocument()->read(reference.row(), reference.column()).toString();
}

void TestReportDialog::sevenRecordsOnThreePages()
{
    // The second argument is 0 in every case.
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    // Once-per-page page number in C2 and literal "abc" in A2; repeated sequence, title and number
    // in row 4; row 3 items with printType "0" and "" are expected to write nothing.
    r.items = {item(".=pagenumber", 2, "C", "1"), item(".=sequencenumber", 4, "A", "2"),
               item("title", 4, "B", "2", 1),     item("number", 4, "C", "2", 1),
               item("abc", 2, "A", "1"),          item("title", 3, "A", "0", 1),
               item("number", 3, "B", "", 1)};
    QList<VeskArchiveLevelRecordData> list = records(7);
    // init takes the list by reference, removes the records it fills and returns an empty string
    // on success.
    QCOMPARE(dialog.init(list, level, r), QString());
    QVERIFY(list.isEmpty());
    // 7 records at 3 a page need 3 pages: 3 × 20 rows = 60.
    QCOMPARE(dialog.sheetView->model()->rowCount(), 60);
    // Pages start at rows 1, 21 and 41.
    for (int page = 0; page < 3; ++page) {
        // Pages start at rows 1, 21 and 41.
        const int start = 1 + 20 * page;
        QCOMPARE(cell(dialog, QStringLiteral("A%1").arg(start)), QStringLiteral("测试目录"));
        QCOMPARE(cell(dialog, QStringLiteral("C%1").arg(start + 1)), QString::number(page + 1));
        QCOMPARE(cell(dialog, QStringLiteral("A%1").arg(start + 1)), QStringLiteral("abc"));
        // Row 3 stays empty: items of printType "0" and "" are not written.
        QCOMPARE(cell(dialog, QStringLiteral("A%1").arg(start + 2)), QString());
        QCOMPARE(cell(dialog, QStringLiteral("B%1").arg(start + 2)), QString());
    }
    // Record i sits at row 20 × (i/3) + 4 + i%3 (0-based i); record 7 is on page 3, row 44.
    const QStringList seq{"A4", "A5", "A6", "A24", "A25", "A26", "A44"};
    for (int i = 0; i < seq.size(); ++i) {
        QCOMPARE(cell(dialog, seq.at(i)), QString::number(i + 1));
        // Same row, column B holds the title and column C the number.
        QCOMPARE(cell(dialog, QString(seq.at(i)).replace('A', 'B')), QStringLiteral("题名%1").arg(i + 1));
        QCOMPARE(cell(dialog, QString(seq.at(i)).replace('A', 'C')), QString::number(101 + i));
    }
    // Only 7 records, so the fourth repeated row of page 3 stays empty.
    QCOMPARE(cell(dialog, "A45"), QString());
    // Page merges are pasted with each page.
    CellRange merged;
    // 41 is the title row of page 3.
    QVERIFY(dialog.sheetView->model()->xlsxDocument()->currentWorksheet()->mergedCell(41, 1, merged));
    QCOMPARE(merged, CellRange(41, 1, 41, 3));
}

void TestReportDialog::generalFields_data()
{
    // Each row fills A2 with a value and expects the text shown.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fonds number") << ".=companyCode"
                                  << "J001";
    QTest::newRow("unit") << ".=company" << QStringLiteral("档案馆");
    // The date is taken when the data rows are built, in yyyyMMdd form.
    QTest::newRow("date") << ".=date" << QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QTest::newRow("other text") << "abc"
                                << "abc";
    // Key matching is exact: ".=Company" is not ".=company" and is written as given.
    QTest::newRow("keys are case-sensitive") << ".=Company"
                                             << ".=Company";
}

void TestReportDialog::generalFields()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    // ".=time" in B2 rides along in every row to check the time field.
    r.items = {item(value, 2, "A", "1"), item(".=time", 2, "B", "1")};
    QList<VeskArchiveLevelRecordData> list = records(1);
    // Taken before init so the filled time can be at most a moment later.
    const QTime before = QTime::currentTime();
    QCOMPARE(dialog.init(list, level, r), QString());
    QCOMPARE(cell(dialog, "A2"), expected);
    // The time must parse as hh:mm:ss.
    const QTime printed = QTime::fromString(cell(dialog, "B2"), QStringLiteral("hh:mm:ss"));
    QVERIFY(printed.isValid());
    // Up to 2 seconds apart allows for the filling and a second tick.
    QVERIFY(qAbs(printed.secsTo(before)) <= 2);
}

void TestReportDialog::noRecordsLeavesTheBareTemplate()
{
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    r.items = {item(".=pagenumber", 2, "C", "1"), item("abc", 2, "A", "1")};
    // An empty list: no page is filled.
    QList<VeskArchiveLevelRecordData> list;
    QCOMPARE(dialog.init(list, level, r), QString());
    // With no records even the once-per-page fields stay empty.
    QCOMPARE(cell(dialog, "C2"), QString());
    QCOMPARE(cell(dialog, "A2"), QString());
    // The template's content below the page is kept as is.
    QCOMPARE(cell(dialog, "A25"), QStringLiteral("模板下方"));
    // The sheet keeps the template's 25 rows.
    QCOMPARE(dialog.sheetView->model()->rowCount(), 25);
}

void TestReportDialog::pagesStopAtTheSheetsLastRow_data()
{
    // Each row stacks pages of pageRow rows with one column; the sheet's last row is 1,048,576.
    QTest::addColumn<int>("pageRow");
    QTest::addColumn<int>("repeatRow");
    QTest::addColumn<int>("repeatedAt"); // the page row of the repeated item
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("printed");
    // Two pages of 524,288 rows end exactly on row 1,048,576; the third record would need a page
    // from row 1,048,577, so 2 are filled.
    QTest::newRow("two pages end on the last row") << 524288 << 1 << 4 << 3 << 2;
    QTest::newRow("every record fits") << 524288 << 1 << 4 << 2 << 2;
    // The second page would run to row 1,200,000, past the last row, so only 1 record is filled.
    QTest::newRow("a page crossing the last row is not begun") << 600000 << 1 << 4 << 3 << 1;
    // One page whose repeated rows start at 1,048,570: rows 1,048,570 to 1,048,576 hold 7 of the
    // 10 records.
    QTest::newRow("repeated rows stop at the last row") << 1048570 << 10 << 1048570 << 10 << 7;
    // One 20-row page takes all 3 records in rows 4 to 6, however many repeats are allowed.
    QTest::newRow("more repeated rows than the sheet has") << 20 << 2000000 << 4 << 3 << 3;
    // A single page of 1,048,577 rows would not fit at all, so nothing is filled.
    QTest::newRow("a page longer than the sheet") << 1048577 << 1 << 4 << 2 << 0;
}

// Pages are stacked down one sheet of 1,048,576 rows: the records whose page
// would pass its last row stay in the list, and the dialog tells how many were
// filled in and how many were left before it shows what fitted.
void TestReportDialog::pagesStopAtTheSheetsLastRow()
{
    QFETCH(int, pageRow);
    QFETCH(int, repeatRow);
    QFETCH(int, repeatedAt);
    QFETCH(int, count);
    QFETCH(int, printed);
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), pageRow, 1, repeatRow);
    // Page number in B2 once per page; the title in the repeated rows from repeatedAt.
    r.items = {item(".=pagenumber", 2, "B", "1"), item("title", repeatedAt, "A", "2", 1)};
    QList<VeskArchiveLevelRecordData> list = records(count);
    QCOMPARE(dialog.init(list, level, r), QString());
    // The list keeps just the records that did not fit.
    QCOMPARE(list.size(), count - printed);
    for (int i = 0; i < printed; ++i) {
        // Record i (0-based) is on page i/repeatRow at row page × pageRow + repeatedAt +
        // i%repeatRow; in the first row, i=1 is on page 1, row 524,292.
        const int page = i / repeatRow;
        QCOMPARE(cell(dialog, QStringLiteral("A%1").arg(page * pageRow + repeatedAt + i % repeatRow)),
                 QStringLiteral("题名%1").arg(i + 1));
        // Each filled page carries its own page number in B, e.g. row 524,290 reads "2".
        QCOMPARE(cell(dialog, QStringLiteral("B%1").arg(page * pageRow + 2)), QString::number(page + 1));
    }
    // The leftover records keep their first order: the first left is the first that did not fit.
    for (int i = printed; i < count; ++i)
        QCOMPARE(list.at(i - printed).values.value(0), QStringLiteral("题名%1").arg(i + 1));
    // The model never reports more rows than a sheet can hold.
    QVERIFY(dialog.sheetView->model()->rowCount() <= MaxRowCount);

    // The notice names how many records were filled and how many were left; empty when all fit.
    const QString notice
        = printed == count ? QString()
                           : QStringLiteral("报表已到工作表的最后一行（第1048576行）：已填入%1条记录，剩余%2条记录未填入，"
                                            "请分批打印剩余的记录")
                                 .arg(printed)
                                 .arg(count - printed);
    QStringList told;
    // Records icon, title and text and answers Ok, so no real box blocks the run.
    DesktopHooks::messageHook = [&told](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) {
        told.append(QStringLiteral("%1|%2|%3").arg(icon).arg(title, text));
        return QMessageBox::Ok;
    };
    // Stands in for the dialog's exec: notes that it was shown and returns at once.
    DesktopHooks::execHook = [&told](QDialog*) {
        told.append(QStringLiteral("shown"));
        return 0;
    };
    // show() is expected to warn first and then exec the dialog.
    dialog.show();
    // Cleared so later cases get the real boxes and dialogs.
    DesktopHooks::messageHook = nullptr;
    DesktopHooks::execHook = nullptr;
    QStringList expected{QStringLiteral("shown")};
    if (!notice.isEmpty())
        expected.prepend(QStringLiteral("%1|提示|%2").arg(QMessageBox::Warning).arg(notice));
    QCOMPARE(told, expected);
}

void TestReportDialog::blankFormWritesNothing()
{
    ReportDialog dialog(&memoryContext, 0);
    // A repeat count of 0 is taken here, while refusedDefinitions refuses it for type 2.
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 0);
    // Type 1 writes nothing, so the items are ignored.
    r.type = 1;
    r.items = {item("abc", 2, "A", "1"), item("title", 4, "B", "2", 1)};
    QList<VeskArchiveLevelRecordData> list = records(5);
    QCOMPARE(dialog.init(list, level, r), QString());
    // None of the records is removed from the list.
    QCOMPARE(list.size(), 5);
    QCOMPARE(cell(dialog, "A2"), QString());
    QCOMPARE(cell(dialog, "B4"), QString());
}

void TestReportDialog::refusedDefinitions_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageRow");
    QTest::addColumn<int>("pageCol");
    QTest::addColumn<int>("repeatRow");
    QTest::addColumn<QString>("error");
    // The one message for any page row, page column or repeat count of 0 or below.
    const QString rule = QStringLiteral("报表[测试目录]的每页行数、每页列数和重复行数都必须大于0");
    // A missing template is refused by its name.
    QTest::newRow("missing template") << "无此文件.xlsx" << 20 << 3 << 3 << QStringLiteral("文件不存在-无此文件.xlsx");
    // Names with a folder part, "/" or "\\", are refused even when a file exists where they point.
    QTest::newRow("folder part") << "../xlsx/测试.xlsx" << 20 << 3 << 3
                                 << QStringLiteral("报表模板文件名不正确-../xlsx/测试.xlsx");
    QTest::newRow("sub folder") << "sub/测试.xlsx" << 20 << 3 << 3
                                << QStringLiteral("报表模板文件名不正确-sub/测试.xlsx");
    QTest::newRow("backslash") << "..\\测试.xlsx" << 20 << 3 << 3
                               << QStringLiteral("报表模板文件名不正确-..\\测试.xlsx");
    // Repeat counts of 0 or below are refused for type 2.
    QTest::newRow("no repeated rows") << "测试.xlsx" << 20 << 3 << 0 << rule;
    QTest::newRow("negative repeated rows") << "测试.xlsx" << 20 << 3 << -2 << rule;
    QTest::newRow("no rows per page") << "测试.xlsx" << 0 << 3 << 3 << rule;
    QTest::newRow("no columns per page") << "测试.xlsx" << 20 << 0 << 3 << rule;
}

void TestReportDialog::refusedDefinitions()
{
    QFETCH(QString, file);
    QFETCH(int, pageRow);
    QFETCH(int, pageCol);
    QFETCH(int, repeatRow);
    QFETCH(QString, error);
    // A decoy template outside the templates folder, for names that try to reach it.
    QVERIFY(writeFile(tmp.path() + QStringLiteral("/xlsx/测试.xlsx"), "outside the templates folder"));
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(file, pageRow, pageCol, repeatRow);
    r.items = {item("title", 4, "B", "2", 1)};
    QList<VeskArchiveLevelRecordData> list = records(3);
    // The refusal comes back as the returned text.
    QCOMPARE(dialog.init(list, level, r), error);
    // A refused report fills nothing, so the list stays whole.
    QCOMPARE(list.size(), 3);
}

void TestReportDialog::itemLevelsOffTheChainPrintNothing()
{
    // The only level is 1: items of levels 2 and 3 are off its chain.
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    // Level 1 is the only level: items of levels 3 and 0-above print nothing,
    // and the filling neither crashes nor loops.
    r.items = {item("title", 4, "B", "2", 1), item("title", 4, "C", "2", 3), item("number", 2, "A", "1", 2)};
    // 4 records at 3 a page: record 4 goes to page 2, row 24.
    QList<VeskArchiveLevelRecordData> list = records(4);
    QCOMPARE(dialog.init(list, level, r), QString());
    QVERIFY(list.isEmpty());
    // Level-1 items are still filled on both pages.
    QCOMPARE(cell(dialog, "B4"), QStringLiteral("题名1"));
    QCOMPARE(cell(dialog, "B24"), QStringLiteral("题名4"));
    // The level-3 item in C4 writes nothing.
    QCOMPARE(cell(dialog, "C4"), QString());
    // The level-2 once-per-page item in A2 writes nothing.
    QCOMPARE(cell(dialog, "A2"), QString());
}

void TestReportDialog::valuesStayText()
{
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    r.items = {item("title", 4, "B", "2", 1), item("number", 4, "C", "2", 1)};
    QList<VeskArchiveLevelRecordData> list;
    VeskArchiveLevelRecordData record;
    // A value that starts with "=" and a number with leading zeros.
    record.values = QStringList{QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("007")};
    list.append(record);
    QCOMPARE(dialog.init(list, level, r), QString());
    const auto formula = dialog.sheetView->model()->xlsxDocument()->cellAt(4, 2);
    // The value is stored as text, not as a formula.
    QVERIFY(formula && !formula->hasFormula());
    QCOMPARE(formula->value().toString(), QStringLiteral("=HYPERLINK(\"http://x\")"));
    const auto number = dialog.sheetView->model()->xlsxDocument()->cellAt(4, 3);
    // "007" stays the string "007", not the number 7.
    QCOMPARE(number->value(), QVariant(QStringLiteral("007")));
}

void TestReportDialog::printedPagesAndSavedWorkbook()
{
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    r.items = {item(".=companyCode", 2, "B", "1"), item(".=pagenumber", 2, "C", "1"), item("title", 4, "B", "2", 1)};
    // 5 records at 3 a page: 2 pages.
    QList<VeskArchiveLevelRecordData> list = records(5);
    QCOMPARE(dialog.init(list, level, r), QString());
    // Shown so the view has the sizes that printing measures.
    dialog.sheetView->show();

    // On paper: one printed page per report page, with its own values.
    const QString pdf = tmp.path() + QStringLiteral("/report.pdf");
    // Screen resolution keeps page measures the same as on screen.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Calls the slot the preview calls to paint, straight to a PDF; it is expected to switch the
    // printer to full-page.
    dialog.on_previewdlg_paintRequested(&printer);
    QVERIFY(printer.fullPage());
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QCOMPARE(paper.pageCount(), 2);
    const QString first = pageText(paper, 0);
    const QString second = pageText(paper, 1);
    // Page 1 carries the title, records 1 to 3 and its own footer.
    for (const QString& text : {QStringLiteral("测试目录"), QStringLiteral("题名1"), QStringLiteral("题名3"),
                                QStringLiteral("全宗号J001第1页")})
        QVERIFY2(first.contains(text), qPrintable(text + QStringLiteral(" in ") + first));
    // Record 4 belongs to page 2.
    QVERIFY(!first.contains(QStringLiteral("题名4")));
    for (const QString& text : {QStringLiteral("题名4"), QStringLiteral("题名5"), QStringLiteral("全宗号J001第2页")})
        QVERIFY2(second.contains(text), qPrintable(text + QStringLiteral(" in ") + second));

    // Saved: other programs read the footers' stored results.
    const QString saved = tmp.path() + QStringLiteral("/saved.xlsx");
    // An empty string means the workbook was written.
    QCOMPARE(dialog.sheetView->saveas(saved), QString());
    QProcess python;
    // Debian's own interpreter carries python3-openpyxl.
    const QString interpreter = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                                    ? QStringLiteral("/usr/bin/python3")
                                    : QStringLiteral("python3");
    python.start(interpreter,
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]\n"
                                 "print(ws['A20'].value); print(ws['A40'].value); print(ws['B24'].value)\n"),
                  saved});
    // Waits up to 30 seconds for the interpreter.
    QVERIFY(python.waitForFinished(30000));
    // Skipped only when the module is missing; any other failure reaches the comparison below.
    if (python.exitCode() != 0 && python.readAllStandardError().contains("No module named"))
        QSKIP("python3-openpyxl is not installed (scripts/install-deps.sh installs it)");
    // mid(0, 3) drops the empty piece after the last newline.
    QCOMPARE(
        QString::fromUtf8(python.readAllStandardOutput()).split('\n').mid(0, 3),
        (QStringList{QStringLiteral("全宗号J001第1页"), QStringLiteral("全宗号J001第2页"), QStringLiteral("题名4")}));
}

void TestReportDialog::saveNamesAndFolder()
{
    // Collects the message boxes shown while it lives.
    MessageBoxCatcher boxes;
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    QList<VeskArchiveLevelRecordData> list = records(1);
    QCOMPARE(dialog.init(list, level, r), QString());
    QString answer;
    QStringList captions;
    // Records caption and filter and answers with answer; an empty answer is a cancelled save.
    DesktopHooks::saveFileNameHook = [&](QWidget*, const QString& caption, const QString&, const QString& filter) {
        captions.append(caption + QLatin1Char('|') + filter);
        return answer;
    };
    MainWindow::m_currentQFileDialogDir = QStringLiteral("/start");
    auto* save = dialog.findChild<QToolButton*>(QStringLiteral("save_toolButton"));
    save->click(); // cancelled
    // A cancelled save does not change the remembered folder.
    QCOMPARE(MainWindow::m_currentQFileDialogDir, QStringLiteral("/start"));
    QCOMPARE(captions, QStringList{QStringLiteral("保存为(*.xlsx)|*.xlsx")});

    QDir().mkpath(tmp.path() + QStringLiteral("/out"));
    // A name without extension gets ".xlsx" added.
    answer = tmp.path() + QStringLiteral("/out/报表");
    save->click();
    QVERIFY(QFileInfo::exists(answer + QStringLiteral(".xlsx")));
    // The folder of a saved file is remembered for the next dialog.
    QCOMPARE(MainWindow::m_currentQFileDialogDir, tmp.path() + QStringLiteral("/out"));
    // An upper-case ".XLSX" is kept as is, with nothing added.
    answer = tmp.path() + QStringLiteral("/out/大写.XLSX");
    save->click();
    QVERIFY(QFileInfo::exists(answer));
    // Neither save showed a box.
    QCOMPARE(boxes.seen, QStringList());

    answer = tmp.path() + QStringLiteral("/no/such/folder/x.xlsx");
    save->click();
    // The box says why.
    QTRY_COMPARE_WITH_TIMEOUT(
        boxes.seen,
        QStringList{QStringLiteral("错误|保存失败\n原因：无法写入文件：%1（文件或文件夹不存在）").arg(answer)},
        ShellTestKit::eventWaitMs);
    // The folder is remembered even when the save failed.
    QCOMPARE(MainWindow::m_currentQFileDialogDir, tmp.path() + QStringLiteral("/no/such/folder"));
    DesktopHooks::saveFileNameHook = nullptr;
}

void TestReportDialog::previewZoom()
{
    QPrinter printer(QPrinter::ScreenResolution);
    PrintPreviewDialog preview(&printer);
    QCOMPARE(preview.windowTitle(), QStringLiteral("打印预览"));
    // Each zoom-in multiplies by 1.1: 1.0, then 1.1, then 1.21; two zoom-outs divide back to 1.0.
    preview.previewWidget->setZoomFactor(1.0);
    preview.findChild<QToolButton*>(QStringLiteral("zoomin_toolButton"))->click();
    preview.findChild<QToolButton*>(QStringLiteral("zoomin_toolButton"))->click();
    QVERIFY(qAbs(preview.previewWidget->zoomFactor() - 1.21) < 1e-9);
    preview.findChild<QToolButton*>(QStringLiteral("zoomout_toolButton"))->click();
    preview.findChild<QToolButton*>(QStringLiteral("zoomout_toolButton"))->click();
    QVERIFY(qAbs(preview.previewWidget->zoomFactor() - 1.0) < 1e-9);
    // A million pages at the largest zoom: the view reaches the last one.
    preview.setWindowState(Qt::WindowNoState);
    preview.resize(1366, 768);
    preview.previewWidget->setPageCount(1000000);
    // A zoom of a million is clamped below that.
    preview.previewWidget->setZoomFactor(1e6);
    QVERIFY(preview.previewWidget->zoomFactor() < 1e6);
    // grab() paints the preview, so layout runs at this size and zoom.
    preview.grab();
    // Pages are counted from 1: 1,000,000 is the last.
    preview.previewWidget->setCurrentPage(1000000);
    preview.grab();
    QCOMPARE(preview.previewWidget->currentPage(), 1000000);
    preview.previewWidget->setCurrentPage(500000);
    QCOMPARE(preview.previewWidget->currentPage(), 500000);
    // Cancelling the print dialog prints nothing.
    bool asked = false;
    // The print dialog is answered with a cancel.
    DesktopHooks::printDialogHook = [&](QPrinter*, QWidget*) {
        asked = true;
        return false;
    };
    int painted = 0;
    // Counts any painting the print button would start.
    connect(preview.previewWidget, &PagePreviewWidget::paintRequested, [&](QPrinter*) { ++painted; });
    preview.findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
    QVERIFY(asked);
    // The cancel leaves paintRequested unsent.
    QCOMPARE(painted, 0);
    DesktopHooks::printDialogHook = nullptr;
}

void TestReportDialog::fillTwelvePages(ReportDialog& dialog)
{
    // 36 records at 3 a page: 12 pages of 20 rows.
    BuSysArchiveReportData r = report(QStringLiteral("测试.xlsx"), 20, 3, 3);
    r.items = {item(".=companyCode", 2, "B", "1"), item(".=pagenumber", 2, "C", "1"), item("title", 4, "B", "2", 1)};
    QList<VeskArchiveLevelRecordData> list = records(36);
    // A failure here ends only this helper, so callers check currentTestFailed().
    QCOMPARE(dialog.init(list, level, r), QString());
    dialog.sheetView->show();
}

QString TestReportDialog::printToPdf(ReportDialog& dialog, const QString& name)
{
    const QString pdf = tmp.path() + QLatin1Char('/') + name;
    QPrinter printer(QPrinter::ScreenResolution);
    // The sheet's page setup goes to the printer before it is sent to a PDF.
    dialog.sheetView->setPageSetup(&printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The path is returned whether a file was written or not.
    dialog.on_previewdlg_paintRequested(&printer);
    return pdf;
}

// The preview of a report of 12 pages opens with its 12 pages and draws only
// those in view: the first at first, the last once it is stepped to. Its
// pages are the printed pages, and printed from the preview they are the
// pages the report always printed.
void TestReportDialog::previewOfManyPages()
{
    ReportDialog dialog(&memoryContext, 0);
    fillTwelvePages(dialog);
    // Stops when fillTwelvePages failed.
    if (QTest::currentTestFailed())
        return;
    PdfDocument printed;
    // The report's own print is the reference for the preview's pages.
    QVERIFY(printed.load(printToPdf(dialog, QStringLiteral("twelve.pdf"))));
    QCOMPARE(printed.pageCount(), 12);

    // Stays -1 if no preview dialog reaches the hook.
    int pages = -1;
    QSet<int> atFirst, atLast;
    const QString previewPdf = tmp.path() + QStringLiteral("/preview.pdf");
    const QString fromPreview = tmp.path() + QStringLiteral("/fromPreview.pdf");
    // Runs in place of the preview's exec, so every check here happens while the preview exists.
    DesktopHooks::execHook = [&](QDialog* d) {
        auto* preview = qobject_cast<PrintPreviewDialog*>(d);
        // Other dialogs are let through.
        if (!preview)
            return 0;
        QSet<int> drawn;
        QObject guard; // the counting ends with this run
        connect(preview->previewWidget, &PagePreviewWidget::pagePaintRequested, &guard,
                [&drawn](QPainter*, int page) { drawn.insert(page); });
        d->setWindowState(Qt::WindowNoState);
        d->resize(1366, 768);
        d->show();
        // grab() paints only the pages in view.
        d->grab();
        pages = preview->previewWidget->pageCount();
        atFirst = drawn;
        drawn.clear();
        // Current pages count from 1, while pagePaintRequested and paintPage count from 0: page 12
        // here is index 11 below.
        preview->previewWidget->setCurrentPage(pages);
        d->grab();
        atLast = drawn;
        // The preview's first and last pages, drawn as the preview draws them.
        QPrinter paper(QPrinter::ScreenResolution);
        paper.setOutputFormat(QPrinter::PdfFormat);
        paper.setOutputFileName(previewPdf);
        // Full-page, like the printing of the report.
        paper.setFullPage(true);
        QPainter painter(&paper);
        preview->previewWidget->paintPage(&painter, 0);
        paper.newPage();
        // The last page, index pages - 1.
        preview->previewWidget->paintPage(&painter, pages - 1);
        painter.end();
        // The print dialog is accepted with the output set to a PDF file.
        DesktopHooks::printDialogHook = [&fromPreview](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(fromPreview);
            return true;
        };
        preview->findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
        DesktopHooks::printDialogHook = nullptr;
        return 0;
    };
    dialog.findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
    DesktopHooks::execHook = nullptr;

    QCOMPARE(pages, 12);
    QVERIFY(atFirst.contains(0));
    // At most 3 pages are drawn for a view.
    QVERIFY2(atFirst.size() <= 3, qPrintable(QString::number(atFirst.size())));
    QVERIFY(atLast.contains(11));
    // Once at the last page, the first page is no longer drawn.
    QVERIFY(!atLast.contains(0));
    QVERIFY2(atLast.size() <= 3, qPrintable(QString::number(atLast.size())));

    PdfDocument shown;
    QVERIFY(shown.load(previewPdf));
    QCOMPARE(shown.pageCount(), 2);
    const QString first = pageText(shown, 0);
    const QString last = pageText(shown, 1);
    for (const QString& text : {QStringLiteral("测试目录"), QStringLiteral("题名1"), QStringLiteral("题名3"),
                                QStringLiteral("全宗号J001第1页")})
        QVERIFY2(first.contains(text), qPrintable(text + QStringLiteral(" in ") + first));
    QVERIFY(!first.contains(QStringLiteral("题名4")));
    // The last page holds records 34 to 36 and the 12th footer.
    for (const QString& text : {QStringLiteral("题名34"), QStringLiteral("题名36"), QStringLiteral("全宗号J001第12页")})
        QVERIFY2(last.contains(text), qPrintable(text + QStringLiteral(" in ") + last));
    QVERIFY(!last.contains(QStringLiteral("题名33")));
    // The preview draws each page exactly as the report prints it.
    QCOMPARE(first, pageText(printed, 0));
    QCOMPARE(last, pageText(printed, 11));

    PdfDocument again;
    QVERIFY(again.load(fromPreview));
    // Printed from the preview, all 12 pages match the direct print.
    QCOMPARE(again.pageCount(), 12);
    for (int page = 0; page < 12; ++page)
        QCOMPARE(pageText(again, page), pageText(printed, page));
}

// A print cancelled from its progress stops there, before the next page,
// leaves no file and says so; the report stays as it was: it prints whole
// again and its preview opens with every page.
void TestReportDialog::cancelledPrintLeavesTheViewUsable()
{
    ReportDialog dialog(&memoryContext, 0);
    fillTwelvePages(dialog);
    // Stops when fillTwelvePages failed.
    if (QTest::currentTestFailed())
        return;
    const int after = ReportDialog::printProgressAfterMs;
    // A delay of 0 shows the progress from the first page on.
    ReportDialog::printProgressAfterMs = 0;
    QList<int> told;
    // Told before each page: checks the count and label, then cancels at once.
    DesktopHooks::progressHook = [&told](QProgressDialog* progress, int value, int count) {
        told.append(value);
        QCOMPARE(count, 12);
        QCOMPARE(progress->labelText(), QStringLiteral("正在打印第%1页，共12页").arg(value + 1));
        progress->cancel();
    };
    // The box that says so comes once the progress is gone.
    QStringList boxes;
    // Notes a progress still visible when the box comes, which must not happen.
    DesktopHooks::messageHook = [&boxes](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog*>(widget) && widget->isVisible())
                boxes.append(QStringLiteral("progress shown"));
        boxes.append(title + QLatin1Char('|') + text);
        return QMessageBox::Ok;
    };
    // The cancelled print's path, which must not exist afterwards.
    const QString cancelled = printToPdf(dialog, QStringLiteral("cancelled.pdf"));
    DesktopHooks::progressHook = nullptr;
    DesktopHooks::messageHook = nullptr;
    // Restored so later cases get the normal delay.
    ReportDialog::printProgressAfterMs = after;
    // Only page 0 was told: the print stopped before the second page.
    QCOMPARE(told, QList<int>{0});
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog*>(widget) || !widget->isVisible());
    // One box, naming the file nothing was printed to.
    QCOMPARE(boxes, QStringList{QStringLiteral("提示|打印已取消，没有打印到文件：\n") + cancelled});
    QVERIFY(!QFileInfo::exists(cancelled));

    PdfDocument whole;
    // The same report prints whole afterwards.
    QVERIFY(whole.load(printToPdf(dialog, QStringLiteral("whole.pdf"))));
    QCOMPARE(whole.pageCount(), 12);
    QVERIFY(pageText(whole, 11).contains(QStringLiteral("全宗号J001第12页")));
    int pages = -1;
    // Reads the page count of the preview without running it.
    DesktopHooks::execHook = [&pages](QDialog* d) {
        if (auto* preview = qobject_cast<PrintPreviewDialog*>(d))
            pages = preview->previewWidget->pageCount();
        return 0;
    };
    dialog.findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
    DesktopHooks::execHook = nullptr;
    // The preview still opens with all 12 pages.
    QCOMPARE(pages, 12);
}

void TestReportDialog::printToAFile_data()
{
    QTest::addColumn<QString>("name");    // the chosen name, in a folder of its own
    QTest::addColumn<QString>("linkTo");  // where the chosen name leads when it is a link
    QTest::addColumn<bool>("earlier");    // a file of an earlier print is where the name leads
    QTest::addColumn<QString>("stop");    // "", "cancel" after the first page, "scratch" or "rename" failing
    // The row is "whole" only when both stop and because are empty.
    QTest::addColumn<QString>("because"); // the cause told, "" for a cancel or a print in place

    const QString pdf = QStringLiteral("目录.pdf");
    QTest::newRow("whole, over an earlier print") << pdf << QString() << true << QString() << QString();
    QTest::newRow("whole, a new file") << pdf << QString() << false << QString() << QString();
    QTest::newRow("cancelled, over an earlier print") << pdf << QString() << true << "cancel" << QString();
    QTest::newRow("cancelled, no earlier file") << pdf << QString() << false << "cancel" << QString();
    // Opening the scratch file fails with EACCES, told as the access cause.
    QTest::newRow("scratch file refused") << pdf << QString() << true << "scratch"
                                          << "没有访问权限";
    // The rename onto the chosen name fails with EIO, told as a disk error.
    QTest::newRow("rename fails") << pdf << QString() << true << "rename"
                                  << "磁盘读写错误";
    // A folder that does not exist: no earlier file, and the print fails.
    QTest::newRow("folder missing") << QStringLiteral("无此文件夹/目录.pdf") << QString() << false << QString()
                                    << "文件或文件夹不存在";
    // The chosen name is a link to 存放/上次.pdf in the same folder.
    QTest::newRow("whole, a link to an earlier print")
        << pdf << QStringLiteral("存放/上次.pdf") << true << QString() << QString();
    QTest::newRow("whole, a link to no file yet")
        << pdf << QStringLiteral("存放/上次.pdf") << false << QString() << QString();
    QTest::newRow("cancelled, a link to an earlier print")
        << pdf << QStringLiteral("存放/上次.pdf") << true << "cancel" << QString();
    // Scratch names are no longer than the name they stand for.
    QTest::newRow("whole, a short name") << QStringLiteral("a.pdf") << QString() << true << QString() << QString();
    // 84 characters of 3 bytes each in UTF-8 give 252 bytes, plus ".pd" makes 255.
    QTest::newRow("whole, a name of 255 bytes")
        << QString(84, QChar(0x6863)) + QStringLiteral(".pd") << QString() << true << QString() << QString();
}

// A print of the report to a file: the file takes the print only when every
// page is printed, through a hidden scratch file beside it that is never
// left behind; a cancelled or failed print leaves an earlier file of that
// name byte for byte and says that nothing was printed to it. A chosen name
// that is a link still leads to the print.
void TestReportDialog::printToAFile()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTo);
    QFETCH(bool, earlier);
    QFETCH(QString, stop);
    QFETCH(QString, because);
    ReportDialog dialog(&memoryContext, 0);
    fillTwelvePages(dialog);
    if (QTest::currentTestFailed())
        return;
    // A folder per row, so the entries compared at the end belong to this print only.
    QTemporaryDir folder(tmp.path() + QStringLiteral("/printsXXXXXX"));
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(name);
    // The file the print must end in: the chosen name, or the link's target.
    const QString file = linkTo.isEmpty() ? chosen : folder.filePath(linkTo);
    QDir().mkpath(folder.filePath(QStringLiteral("存放")));
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, chosen));
    const QByteArray before = "%PDF-1.4\n% an earlier print of the report\n%%EOF\n";
    if (earlier) {
        QVERIFY(writeFile(file, before));
        // 0640, so a replaced file can be checked to keep its permissions.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    // Every entry under the folder, hidden ones too, relative to it and sorted.
    auto entries = [&folder]() {
        QStringList all;
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all.append(it.next().mid(folder.path().size() + 1));
        all.sort();
        return all;
    };
    // Taken before printing; afterwards only the new file may be added.
    const QStringList present = entries();

    QStringList told;
    DesktopHooks::messageHook = [&told](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) {
        told.append(title + QLatin1Char('|') + text);
        return QMessageBox::Ok;
    };
    const int after = ReportDialog::printProgressAfterMs;
    QList<int> steps;
    if (stop == QLatin1String("cancel")) {
        // The progress shows at once; the first page lasts long enough for
        // the progress to be told again at the second, where it is cancelled.
        ReportDialog::printProgressAfterMs = 0;
        // Page 0 sleeps 30 ms so the progress is told again at page 1, where it is cancelled:
        // steps must be {0, 1}.
        DesktopHooks::progressHook = [&steps](QProgressDialog* progress, int value, int) {
            steps.append(value);
            if (value == 0)
                QThread::msleep(30);
            else
                progress->cancel();
        };
    }
    if (stop == QLatin1String("scratch"))
        BuFolder::failHook = [](BuFolder::Step step, const QString& entry) {
            return step == BuFolder::Step::Open && entry.startsWith(QLatin1String(".~")) ? EACCES : 0;
        };
    QString scratch;
    // Notes the scratch path and fails the rename when asked; otherwise renames for real.
    FileTransfer::renameHook = [&scratch, stop](const QByteArray& from, const QByteArray& to) {
        scratch = QFile::decodeName(from);
        if (stop == QLatin1String("rename")) {
            errno = EIO;
            return -1;
        }
        return ::rename(from.constData(), to.constData());
    };
    QPrinter printer(QPrinter::ScreenResolution);
    dialog.sheetView->setPageSetup(&printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(chosen);
    // umask(0) returns the current mask, put back at once; a new file expects 0666 & ~mask, e.g.
    // 0644 for a mask of 022.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    dialog.on_previewdlg_paintRequested(&printer);
    DesktopHooks::messageHook = nullptr;
    DesktopHooks::progressHook = nullptr;
    ReportDialog::printProgressAfterMs = after;
    BuFolder::failHook = nullptr;
    FileTransfer::renameHook = nullptr;

    // The printer keeps the user's choice for the next print.
    QCOMPARE(printer.outputFileName(), chosen);
    if (!linkTo.isEmpty())
        QCOMPARE(QFileInfo(chosen).symLinkTarget(), QFileInfo(file).absoluteFilePath());
    // Set only when a rename was tried; the scratch lies beside the file and starts with ".~".
    if (!scratch.isEmpty()) {
        const QString scratchName = QFileInfo(scratch).fileName();
        QVERIFY2(scratchName.startsWith(QLatin1String(".~")), qPrintable(scratchName));
        QCOMPARE(QFileInfo(scratch).absolutePath(), QFileInfo(file).absolutePath());
        // The scratch name is not longer in bytes than the file's name: for "a.pdf" it fits in 5
        // bytes, for the 255-byte name in 255.
        QVERIFY2(QFile::encodeName(scratchName).size() <= QFile::encodeName(QFileInfo(file).fileName()).size(),
                 qPrintable(scratchName));
    }
    const bool whole = stop.isEmpty() && because.isEmpty();
    if (stop == QLatin1String("cancel"))
        QCOMPARE(steps, (QList<int>{0, 1}));
    if (whole) {
        QCOMPARE(told, QStringList());
        PdfDocument printed;
        QVERIFY(printed.load(file));
        QCOMPARE(printed.pageCount(), 12);
        // The last page has the 12th footer, so no page was left out.
        QVERIFY(pageText(printed, 11).contains(QStringLiteral("全宗号J001第12页")));
        // A new file is made as any new file; a replaced one keeps its permissions.
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        // A replaced file keeps the 0640 set above.
        QCOMPARE(status.st_mode & 0777, earlier ? 0640u : 0666u & ~mask);
    } else {
        // Cancel and failure have their own wording; only a failure names the cause.
        QString text = stop == QLatin1String("cancel")
                           ? QStringLiteral("打印已取消，没有打印到文件：\n%1").arg(chosen)
                           : QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2").arg(chosen, because);
        if (earlier)
            text += QStringLiteral("\n原有的同名文件保持不变。");
        QCOMPARE(told, QStringList{QStringLiteral("提示|") + text});
        if (earlier)
            QCOMPARE(readFile(file), before);
        else
            QVERIFY(!QFileInfo::exists(file));
    }
    QStringList expected = present;
    // Only a whole print with no earlier file adds an entry: the chosen name or the link's target;
    // no scratch file stays.
    if (whole && !earlier)
        expected.append(linkTo.isEmpty() ? name : linkTo);
    expected.sort();
    QCOMPARE(entries(), expected);
}

// A painting that says it printed every page while the file did not get a
// finished PDF (the disk full under the printer, which does not tell) leaves
// the earlier file in place and says so.
void TestReportDialog::unfinishedFileIsNotPutInPlace()
{
    QTemporaryDir folder(tmp.path() + QStringLiteral("/printsXXXXXX"));
    QVERIFY(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("目录.pdf"));
    const QByteArray before = "%PDF-1.4\n% an earlier print of the report\n%%EOF\n";
    QVERIFY(writeFile(chosen, before));
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(chosen);
    QString told;
    // A painter that writes the start of a PDF and no end, yet reports every page printed.
    QVERIFY(!FilePrint::print(
        &printer,
        [](QPrinter* paper) {
            // The start of a PDF file and no end.
            QFile file(paper->outputFileName());
            // Failed only when the file cannot be opened or written.
            if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n1 0 obj\n<<") < 0)
                return FilePrint::Outcome::Failed;
            return FilePrint::Outcome::Whole;
        },
        &told));
    // The cause given is that the pages were not written whole to the file.
    QCOMPARE(told, QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：打印的页面未能完整写入文件\n"
                                  "原有的同名文件保持不变。")
                       .arg(chosen));
    // The earlier file is left as it was.
    QCOMPARE(readFile(chosen), before);
    // No scratch file is left in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("目录.pdf")});
    // The printer keeps the chosen name afterwards.
    QCOMPARE(printer.outputFileName(), chosen);
}

// A template whose sheet also holds a blank cell at XFD1048576, the last cell a
// sheet can have: the sheet keeps it, and showing, printing and saving the
// report take no longer than for the template without it.
// A print from the preview whose file cannot be written whole (the file
// system refuses to let the file grow, as a full disk does) fails; the next
// print on the same printer, with room again, prints every page, to another
// file or to the same one.
void TestReportDialog::failedPrintDoesNotDecideTheNext()
{
    ReportDialog dialog(&memoryContext, 0);
    fillTwelvePages(dialog);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir folder(tmp.path() + QStringLiteral("/printsXXXXXX"));
    QVERIFY(folder.isValid());
    const QString full = folder.filePath(QStringLiteral("满.pdf"));
    const QString roomy = folder.filePath(QStringLiteral("有空间.pdf"));
    QStringList told;
    DesktopHooks::messageHook = [&told](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) {
        told.append(title + QLatin1Char('|') + text);
        return QMessageBox::Ok;
    };
    QPrinter printer(QPrinter::ScreenResolution);
    dialog.sheetView->setPageSetup(&printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // This file is to fail; the next prints use other names or this one again.
    printer.setOutputFileName(full);

    // No file of this process may grow past 2 KB meanwhile; the write past
    // it fails (EFBIG) instead of ending the process.
    struct rlimit before;
    // Kept to put the limit back after the failing print.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 2048;
    // Ignoring SIGXFSZ turns the write past 2 KB into an EFBIG error instead of ending the
    // process.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Twelve pages do not fit in 2 KB, so this print fails.
    dialog.on_previewdlg_paintRequested(&printer);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    // One box, telling that nothing was printed to the full file.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("提示|打印失败，没有打印到文件：\n") + full), qPrintable(told.first()));
    // No partial file is left under that name.
    QVERIFY(!QFileInfo::exists(full));

    // With room again, both another name and the failed one print whole.
    for (const QString& file : {roomy, full}) {
        told.clear();
        printer.setOutputFileName(file);
        dialog.on_previewdlg_paintRequested(&printer);
        // No message for a whole print.
        QCOMPARE(told, QStringList());
        PdfDocument printed;
        QVERIFY2(printed.load(file), qPrintable(file));
        QCOMPARE(printed.pageCount(), 12);
        QVERIFY(pageText(printed, 11).contains(QStringLiteral("全宗号J001第12页")));
    }
    DesktopHooks::messageHook = nullptr;
    // Only the two whole prints are in the folder, no scratch files.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("有空间.pdf"), QStringLiteral("满.pdf")}));
}

void TestReportDialog::strayCellFarDownAndRight()
{
    {
        // A copy of the template with a blank cell at row 1,048,576, column 16,384.
        Document doc(dataDir + QStringLiteral("xlsx/测试.xlsx"));
        QVERIFY(doc.load());
        QVERIFY(doc.currentWorksheet()->writeBlank(1048576, 16384));
        QVERIFY(doc.saveAs(dataDir + QStringLiteral("xlsx/远处.xlsx")));
    }
    ReportDialog dialog(&memoryContext, 0);
    BuSysArchiveReportData r = report(QStringLiteral("远处.xlsx"), 20, 3, 3);
    r.items = {item(".=pagenumber", 2, "C", "1"), item("title", 4, "B", "2", 1)};
    QList<VeskArchiveLevelRecordData> list = records(7);
    QCOMPARE(dialog.init(list, level, r), QString());
    XlsxTableModel* model = dialog.sheetView->model();
    // The model spans the whole sheet, up to the stray cell.
    QCOMPARE(model->rowCount(), 1048576);
    QCOMPARE(model->columnCount(), 16384);
    // Record 7 is still at B44, on page 3.
    QCOMPARE(cell(dialog, "B44"), QStringLiteral("题名7"));

    dialog.sheetView->show();
    // Row 1 has height 15, like every page row.
    const int rowPixels = dialog.sheetView->screenRowHeight(1);
    QCOMPARE(dialog.sheetView->rowHeight(0), rowPixels);
    QCOMPARE(dialog.sheetView->rowHeight(59), rowPixels);
    // The last row takes its own height, not the page rows' height.
    QCOMPARE(dialog.sheetView->rowHeight(1048575), dialog.sheetView->screenRowHeight(1048576));
    QCOMPARE(dialog.sheetView->columnWidth(0), dialog.sheetView->screenColumnWidth(1));
    QCOMPARE(dialog.sheetView->columnWidth(16383), dialog.sheetView->screenColumnWidth(16384));
    // Row 41 (index 40) is the title of page 3, merged over three columns and one row.
    QCOMPARE(dialog.sheetView->rowSpan(40, 0), 1);
    QCOMPARE(dialog.sheetView->columnSpan(40, 0), 3);

    // On paper: the three report pages, no empty pages down to the stray cell.
    const QString pdf = tmp.path() + QStringLiteral("/far.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    dialog.on_previewdlg_paintRequested(&printer);
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    // Printed pages end with the third report page, not at the stray cell.
    QCOMPARE(paper.pageCount(), 3);
    QVERIFY(pageText(paper, 2).contains(QStringLiteral("题名7")));

    // Saved, the stray cell stays where it was.
    const QString saved = tmp.path() + QStringLiteral("/far.xlsx");
    QCOMPARE(dialog.sheetView->saveas(saved), QString());
    Document reread(saved);
    QVERIFY(reread.load());
    // The saved sheet still reaches the stray cell.
    QCOMPARE(reread.dimension(), CellRange(1, 1, 1048576, 16384));
    QCOMPARE(reread.read(44, 2).toString(), QStringLiteral("题名7"));
}

// The text of a printed report read back from the PDF is the text that was
// printed: every character (no radical in place of 青, 生, 文, 日, 页, 长, 门,
// 言, 金, 食, 黄) and every digit of the archive numbers, in the faces the
// shipped template names (黑体 for the title, 宋体 for the cells).
void TestReportDialog::printedTextComesBackExactly()
{
    // The fonts the program sets at start.
    Startup::applyChineseFont(); // the fonts of the program
    // The template 归档文件目录.xlsx comes from the program's own data folder.
    MainWindow::m_sysDataPath = programDir();
    BuVeskCompanyData unit(nullptr, BuSysCompanyData(QStringLiteral("u2"), QStringLiteral("青州市档案馆"),
                                                     QStringLiteral("Z109")));
    auto* category = new BuVeskArchiveCategoryData(
        &unit, BuSysArchiveCategoryData(QStringLiteral("c2"), QStringLiteral("文书"), QStringLiteral("t2"),
                                        QStringLiteral("c2")));
    unit.categories.append(category);
    auto* files = new BuVeskArchiveCategoryLevelData(
        category, BuSysArchiveTemplateData(QStringLiteral("t2"), QStringLiteral("文件"), 1, 10, false));
    category->levels.append(files);
    UserDataForUI context;
    context.currentCategory = category;
    // 22 rows and 8 columns a page, 20 records each: the 3 records fit on one page.
    BuSysArchiveReportData r = report(QStringLiteral("归档文件目录.xlsx"), 22, 8, 20);
    const QStringList ids{"number", "archive", "author", "docno", "title", "date", "pages", "note"};
    // Column c gets sysId ids[c] and an item in row 3, column 'A' + c: "number" in A to "note" in
    // H.
    for (int c = 0; c < ids.size(); ++c) {
        BuSysArchiveColumnData column(1);
        column.sysId = ids.at(c);
        files->columns.append(column);
        r.items.append(item(ids.at(c), 3, QString(QChar('A' + c)), "2", 1));
    }
    // Values in the column order above; empty values add no text.
    const QList<QStringList> rows{
        {"1", "Z109-2016-Y-0001", QStringLiteral("青州市档案局"), QStringLiteral("青档发〔2016〕1号"),
         QStringLiteral("青州市生文日页长门言金食黄"), "2016-05-01", "12", QStringLiteral("永久")},
        {"2", "Z109-2016-Y-0002", QStringLiteral("张生"), QStringLiteral("青文〔2016〕23号"),
         QStringLiteral("关于门户网站言论管理的通知"), "2016-12-31", "3", ""},
        {"3", "Z109-2017-D30-0456", QStringLiteral("黄金食品公司"), "", QStringLiteral("长期规划（2017—2020年）"),
         "2017-07-08", "145", QStringLiteral("页码978")},
    };
    QList<VeskArchiveLevelRecordData> list;
    for (const QStringList& values : rows) {
        VeskArchiveLevelRecordData record;
        record.values = values;
        list.append(record);
    }
    ReportDialog dialog(&context, 0);
    QCOMPARE(dialog.init(list, files, r), QString());
    dialog.sheetView->show();
    const QString pdf = tmp.path() + QStringLiteral("/catalogue.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    dialog.sheetView->setPageSetup(&printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    dialog.on_previewdlg_paintRequested(&printer);

    // What was printed, cell by cell in the order the page is drawn: the
    // title, the headings, then the records row by row.
    QString printed = QStringLiteral("归档文件目录件号档号责任者文号题名日期页数备注");
    for (const QStringList& values : rows)
        printed += values.join(QString());
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    // All 3 records are on one page.
    QCOMPARE(paper.pageCount(), 1);
    QCOMPARE(pageText(paper, 0), printed);
}

// ----------------------------------------------------------- template database

Business* TestReportDialog::business()
{
    // Logs in only once; later calls return the same business.
    if (loggedIn)
        return loggedIn;
    const QString dir = dataDirWithDatabase(tmp.path() + QStringLiteral("/db"));
    QString file = dir + QStringLiteral("db/adb.db");
    // A failure returns null and leaves loggedIn unset, so the next call tries again.
    if (!Business::setDatabase(file, QString(), QString()).isEmpty())
        return nullptr;
    QString name = QStringLiteral("admin");
    QString password = adminPassword();
    if (!Business::login(&loggedIn, name, password, QString()).isEmpty())
        return nullptr;
    // init() runs before the business is used.
    loggedIn->init();
    // dbContext gets its business and data path only here.
    dbContext.business = loggedIn;
    dbContext.dataPath = dir;
    return loggedIn;
}

QString TestReportDialog::saveRecord(BuVeskArchiveCategoryLevelData* level, const QMap<QString, QString>& values)
{
    BuArchiveCategoryLevel records(loggedIn->session(), level);
    VeskArchiveLevelRecordData record;
    QStringList files;
    // keys() and values() of a QMap come in the same key order, so each column gets its own value.
    return records.saveArchives(values.keys(), values.values(), record, files, 0);
}

QList<VeskArchiveLevelRecordData> TestReportDialog::loadAll(BuVeskArchiveCategoryLevelData* level)
{
    QList<VeskArchiveLevelRecordData> list;
    BuArchiveCategoryLevel records(loggedIn->session(), level);
    // No filters: every record of the level.
    records.loadArchives(list, QStringList(), QStringList(), {}, 0, 0, nullptr);
    return list;
}

void TestReportDialog::volumeReportWithChildRecords()
{
    // Stops here when the database or login failed.
    QVERIFY(business());
    MainWindow::m_sysDataPath = programDir();
    QString category = QStringLiteral("00000002-0002-0000-0000-000000000000");
    // Level 1 holds the volumes, level 2 their files.
    BuVeskArchiveCategoryLevelData* volumes = loggedIn->getLevelData(category, 1);
    BuVeskArchiveCategoryLevelData* files = loggedIn->getLevelData(category, 2);
    QVERIFY(volumes && files);
    dbContext.currentCategory = volumes->category;
    // Column ids of volumes (p) and files (c), with the column number in %1.
    const QString p = QStringLiteral("00000003-0002-0001-00%1-000000000000");
    const QString c = QStringLiteral("00000003-0002-0002-00%1-000000000000");
    // Two volumes with the same fields and their own titles in column 07.
    for (const QString& title : {QStringLiteral("卷A"), QStringLiteral("卷B")})
        QCOMPARE(saveRecord(volumes, {{p.arg("01"), "J001"},
                                      {p.arg("02"), "2023"},
                                      {p.arg("03"), QStringLiteral("永久")},
                                      {p.arg("04"), QStringLiteral("人事科")},
                                      {p.arg("07"), title}}),
                 QString());
    QList<VeskArchiveLevelRecordData> parents = loadAll(volumes);
    QCOMPARE(parents.size(), 2);
    // Column 05 of a volume is filled in by the save itself and must not be empty.
    const int numberAt = volumes->columnPosition(p.arg("05"));
    const QString volumeA = parents.at(0).values.at(numberAt);
    QVERIFY(!volumeA.isEmpty());
    // Five files under volume A, linked by its number in file column 05; volume B has none.
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(saveRecord(files, {{c.arg("01"), "J001"},
                                    {c.arg("02"), "2023"},
                                    {c.arg("03"), QStringLiteral("永久")},
                                    {c.arg("04"), QStringLiteral("人事科")},
                                    {c.arg("05"), volumeA},
                                    {c.arg("08"), QStringLiteral("文件%1").arg(i)}}),
                 QString());

    // The volume's title once per page, its files in the repeated rows.
    BuSysArchiveReportData r = report(QStringLiteral("卷内文件目录.xlsx"), 22, 8, 3);
    // Volume title once a page in A1, page number in H2, sequence and file title in the repeated
    // rows from row 3.
    r.items = {item(p.arg("07"), 1, "A", "1", 1), item(".=pagenumber", 2, "H", "1"),
               item(".=sequencenumber", 3, "A", "2"), item(c.arg("08"), 3, "E", "2", 2)};
    ReportDialog dialog(&dbContext, 0);
    QCOMPARE(dialog.init(parents, volumes, r), QString());
    // Every volume was filled.
    QVERIFY(parents.isEmpty());
    // Volume A's 5 files at 3 a page take 2 pages, sequence going on as 4 and 5; volume B starts
    // again at page 1 and, with no files, gets a page with empty rows.
    const QStringList expected{QStringLiteral("卷A|1|1,2,3|文件1,文件2,文件3"), QStringLiteral("卷A|2|4,5|文件4,文件5"),
                               QStringLiteral("卷B|1||")};
    for (int page = 0; page < 3; ++page) {
        // Pages of 22 rows start at rows 1, 23 and 45; their repeated rows are start + 2 to start
        // + 4.
        const int start = 1 + 22 * page;
        QStringList numbers, titles;
        for (int row = start + 2; row < start + 5; ++row) {
            if (!cell(dialog, QStringLiteral("A%1").arg(row)).isEmpty())
                numbers.append(cell(dialog, QStringLiteral("A%1").arg(row)));
            if (!cell(dialog, QStringLiteral("E%1").arg(row)).isEmpty())
                titles.append(cell(dialog, QStringLiteral("E%1").arg(row)));
        }
        QCOMPARE(cell(dialog, QStringLiteral("A%1").arg(start)) + '|'
                     + cell(dialog, QStringLiteral("H%1").arg(start + 1)) + '|' + numbers.join(',') + '|'
                     + titles.join(','),
                 expected.at(page));
    }

    // On paper: three pages, each with its own texts.
    dialog.sheetView->show();
    const QString pdf = tmp.path() + QStringLiteral("/volumes.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    dialog.sheetView->setPageSetup(&printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    dialog.on_previewdlg_paintRequested(&printer);
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QCOMPARE(paper.pageCount(), 3);
    QVERIFY(paper.pageSize(0).width() > paper.pageSize(0).height()); // landscape A4
    // Files 1 to 3 on page 1, files 4 and 5 on page 2.
    QVERIFY(pageText(paper, 0).contains(QStringLiteral("文件3")));
    QVERIFY(!pageText(paper, 0).contains(QStringLiteral("文件4")));
    QVERIFY(pageText(paper, 1).contains(QStringLiteral("文件5")));
    QVERIFY(pageText(paper, 2).contains(QStringLiteral("卷B")));
}

void TestReportDialog::standardTemplateOneLevel()
{
    QVERIFY(business());
    MainWindow::m_sysDataPath = programDir();
    QString category = QStringLiteral("00000002-0002-0000-0000-000000000000");
    // The files level, which has its own reports.
    BuVeskArchiveCategoryLevelData* files = loggedIn->getLevelData(category, 2);
    QVERIFY(files && !files->reports.isEmpty());
    dbContext.currentCategory = files->category;
    // The level's own report as the template database defines it: 20 records a page.
    BuSysArchiveReportData r = files->reports.first();
    QList<VeskArchiveLevelRecordData> list;
    for (int i = 0; i < 45; ++i) {
        VeskArchiveLevelRecordData record;
        // Each value is the column name and the record number, e.g. "题名1".
        for (const BuSysArchiveColumnData& column : files->getColumns())
            record.values.append(column.name + QString::number(i + 1));
        list.append(record);
    }
    ReportDialog dialog(&dbContext, 0);
    QCOMPARE(dialog.init(list, files, r), QString());
    // Sequence numbers 1, 21 and 41 open the three pages at rows 3, 25 and 47.
    QCOMPARE(cell(dialog, "A3"), QStringLiteral("1"));
    QCOMPARE(cell(dialog, "E3"), QStringLiteral("题名1"));
    QCOMPARE(cell(dialog, "A25"), QStringLiteral("21"));
    QCOMPARE(cell(dialog, "A47"), QStringLiteral("41"));
    // Record 45 is the fifth of page 3: row 47 + 4 = 51, and row 52 stays empty.
    QCOMPARE(cell(dialog, "E51"), QStringLiteral("题名45"));
    QCOMPARE(cell(dialog, "E52"), QString());
    // Row 45 is the title of page 3 (1 + 22 × 2).
    QCOMPARE(cell(dialog, "A45"), QStringLiteral("卷内文件目录"));
    // 45 records at 20 a page: 3 pages of 22 rows = 66.
    QCOMPARE(dialog.sheetView->model()->rowCount(), 66);
}

void TestReportDialog::personnelCatalogue()
{
    QVERIFY(business());
    MainWindow::m_sysDataPath = programDir();
    QString category = QStringLiteral("00000002-0005-0000-0000-000000000000");
    // Level 1 holds the persons, level 2 their materials.
    BuVeskArchiveCategoryLevelData* people = loggedIn->getLevelData(category, 1);
    BuVeskArchiveCategoryLevelData* materials = loggedIn->getLevelData(category, 2);
    QVERIFY(people && materials && !people->reports.isEmpty());
    // The context's category is another one: the rules follow the level's own.
    QString other = QStringLiteral("00000002-0002-0000-0000-000000000000");
    // The current category is another one, so the rules must come from the level's own category.
    dbContext.currentCategory = loggedIn->getLevelData(other, 1)->category;
    const QString p = QStringLiteral("00000003-0005-0001-00%1-000000000000");
    const QString m = QStringLiteral("00000003-0005-0002-00%1-000000000000");
    // Column 03 of the person is filled in by the save and links the materials.
    QCOMPARE(saveRecord(people, {{p.arg("01"), "J001"}, {p.arg("04"), QStringLiteral("张三")}}), QString());
    QList<VeskArchiveLevelRecordData> persons = loadAll(people);
    QCOMPARE(persons.size(), 1);
    const QString number = persons.first().values.at(people->columnPosition(p.arg("03")));
    QVERIFY(!number.isEmpty());
    // Class, name and date of each material, saved in this order; the dates have 8 or 6 digits.
    const QList<QStringList> rows{{QStringLiteral("二 自传和思想材料"), QStringLiteral("自传"), "20010305"},
                                  {QStringLiteral("一 履历材料"), QStringLiteral("履历表"), "200103"},
                                  {QStringLiteral("一 履历材料"), QStringLiteral("登记表"), "19991231"}};
    for (const QStringList& row : rows)
        QCOMPARE(saveRecord(materials, {{m.arg("01"), number},
                                        {m.arg("03"), row.at(0)},
                                        {m.arg("05"), row.at(1)},
                                        {m.arg("06"), row.at(2)},
                                        {m.arg("07"), "3"}}),
                 QString());

    BuSysArchiveReportData r = people->reports.first();
    // The first report of the level is this catalogue.
    QCOMPARE(r.name, QStringLiteral("干部人事档案目录"));
    ReportDialog dialog(&dbContext, 0);
    QCOMPARE(dialog.init(persons, people, r), QString());
    QStringList lines;
    // Rows 3 to 8 hold the classes and materials from A to E.
    for (int row = 3; row <= 8; ++row) {
        QStringList line;
        for (const char* col : {"A", "B", "C", "D", "E"})
            line.append(cell(dialog, QLatin1String(col) + QString::number(row)));
        lines.append(line.join('|'));
    }
    // Classes come in catalogue order even though 二 was saved first; materials are numbered within
    // their class in saved order; dates split into year, month and day without leading zeros,
    // "200103" giving day 0; class 三 has a heading and no materials.
    QCOMPARE(lines, (QStringList{QStringLiteral("一|履历材料|||"), QStringLiteral("1|履历表|2001|3|0"),
                                 QStringLiteral("2|登记表|1999|12|31"), QStringLiteral("二|自传和思想材料|||"),
                                 QStringLiteral("1|自传|2001|3|5"), QStringLiteral("三|鉴定、考核、考察材料|||")}));
}

// Builds main(): it makes the application and runs every private slot in order.
QTEST_MAIN(TestReportDialog)
#include "tst_reportdialog.moc"
