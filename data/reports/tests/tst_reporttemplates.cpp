/*
 * Checks the form files that were generated into the folder named by VESK_PROGRAM_DIR, so the
 * forms must be written there before these tests run. layout reads each file back and checks its
 * title, headings, borders and blank cells. It also checks the page setup and that the columns and
 * 22 rows fit an A4 page. filledPagesKeepTheForm copies the first page below itself, as filling a
 * second page would, and checks that the form survives. openpyxlOpensThem checks that an
 * independent reader opens every file.
 */
#include "reporttemplate.h"

#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxworksheet.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace QXlsx;

class TestReportTemplates : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void filledPagesKeepTheForm();
    void openpyxlOpensThem();

private:
    // The files are looked up under the xlsx subfolder of the program folder, by the file names
    // standardTemplates gives.
    static QString folder() { return qEnvironmentVariable("VESK_PROGRAM_DIR") + QStringLiteral("/xlsx/"); }
};

void TestReportTemplates::layout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QString>("orientation");
    // These rows repeat the headings and orientation from standardTemplates on their own, so a
    // change to a form must be made in both places.
    QTest::newRow("归档文件目录") << "归档文件目录.xlsx"
                                  << "归档文件目录"
                                  << QStringList{"件号", "档号", "责任者", "文号", "题名", "日期", "页数", "备注"}
                                  << "landscape";
    QTest::newRow("案卷目录") << "案卷目录.xlsx"
                              << "案卷目录" << QStringList{"案卷号",   "档号", "案卷题名", "责任者",
                                                           "起止日期", "页数", "保管期限", "备注"}
                              << "landscape";
    QTest::newRow("卷内文件目录") << "卷内文件目录.xlsx"
                                  << "卷内文件目录"
                                  << QStringList{"序号", "档号", "责任者", "文号", "题名", "日期", "页数", "备注"}
                                  << "landscape";
    QTest::newRow("干部人事档案目录") << "干部人事档案目录.xlsx"
                                      << "干部人事档案目录"
                                      << QStringList{"类号", "材料名称", "年", "月", "日", "页数", "备注"}
                                      << "portrait";
}

void TestReportTemplates::layout()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QStringList, headings);
    QFETCH(QString, orientation);
    Document doc(folder() + file);
    QVERIFY2(doc.load(), qPrintable(doc.errorString()));
    QCOMPARE(doc.sheetNames().size(), 1);
    const Worksheet* sheet = doc.currentWorksheet();
    const int columns = headings.size();
    // The range ends at row 22 only because the blank bordered cells count as used cells.
    QCOMPARE(sheet->dimension(), CellRange(1, 1, 22, columns));
    QCOMPARE(sheet->read(1, 1).toString(), title);
    QVERIFY(sheet->cellAt(1, 1)->format().fontBold());
    QCOMPARE(sheet->mergedCells(), QVector<CellRange>({CellRange(1, 1, 1, columns)}));
    double width = 0;
    for (int c = 1; c <= columns; ++c) {
        QCOMPARE(sheet->read(2, c).toString(), headings.at(c - 1));
        // For each column, 0.625 is taken off its width before summing. For the first form this
        // gives 121 − 8 × 0.625 = 116 units.
        width += sheet->columnWidth(c) - 0.625;
        // Rows 2 to 22 are checked, so the heading cells need the same thin borders and wrapping
        // as the data cells. Only rows after the heading must hold no value.
        for (int r = 2; r <= 22; ++r) {
            const auto cell = sheet->cellAt(r, c);
            QVERIFY(cell);
            const Format f = cell->format();
            QCOMPARE(f.leftBorderStyle(), Format::BorderThin);
            QCOMPARE(f.topBorderStyle(), Format::BorderThin);
            QCOMPARE(f.rightBorderStyle(), Format::BorderThin);
            QCOMPARE(f.bottomBorderStyle(), Format::BorderThin);
            QVERIFY(f.textWrap());
            if (r > 2)
                QVERIFY(!cell->value().isValid());
        }
        // Nothing may exist on row 23, so a copied page can start there.
        QVERIFY(!sheet->cellAt(23, c));
    }
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("paperSize")), QStringLiteral("9"));
    QCOMPARE(sheet->pageSetupAttribute(QStringLiteral("orientation")), orientation);
    const QMarginsF margins = sheet->margins();
    // QMarginsF takes left, top, right, bottom: 0.5 inch at the sides and 0.6 at top and bottom.
    QCOMPARE(margins, QMarginsF(0.5, 0.6, 0.5, 0.6));
    // The columns fit the printable width of A4 (paper width: an eleventh of an inch per unit).
    const double paperWidth = orientation == QLatin1String("landscape") ? 11.69 : 8.27;
    // For the first form, 116 / 11 ≈ 10.55 inches fits within 11.69 − 1.0 = 10.69. For the
    // portrait form, (82 − 7 × 0.625) / 11 ≈ 7.06 fits within 8.27 − 1.0 = 7.27.
    QVERIFY2(width / 11 <= paperWidth - margins.left() - margins.right(), qPrintable(QString::number(width / 11)));
    // And the 22 rows of a page fit its printable height.
    double height = 0;
    // Row heights are in points, 72 to the inch. With the default heights, 504 / 72 = 7.0 inches
    // fits within 8.27 − 1.2 = 7.07.
    for (int r = 1; r <= 22; ++r)
        height += sheet->rowHeight(r) / 72.0;
    const double paperHeight = orientation == QLatin1String("landscape") ? 8.27 : 11.69;
    QVERIFY2(height <= paperHeight - margins.top() - margins.bottom(), qPrintable(QString::number(height)));
}

void TestReportTemplates::filledPagesKeepTheForm()
{
    Document doc(folder() + QStringLiteral("归档文件目录.xlsx"));
    QVERIFY(doc.load());
    Worksheet* sheet = doc.currentWorksheet();
    // Rows 1 to 22 across all 8 columns are one page of this form, and row 23 is where a second
    // page starts.
    CellRangeCopy page = sheet->copyRange(1, 1, 22, 8);
    QVERIFY(sheet->writeRange(23, 1, page));
    // Record values are written as texts into the bordered cells.
    QVERIFY(sheet->write(25, 5, QStringLiteral("=关于年度工作的报告")));
    const auto cell = sheet->cellAt(25, 5);
    QVERIFY(!cell->hasFormula());
    QCOMPARE(cell->format().leftBorderStyle(), Format::BorderThin);
    QCOMPARE(cell->format().horizontalAlignment(), Format::AlignLeft);
    QCOMPARE(sheet->read(23, 1).toString(), QStringLiteral("归档文件目录"));
    // The copied page brings its own title merge, so the last merged range covers row 23 across
    // columns A to H.
    QCOMPARE(sheet->mergedCells().last(), CellRange("A23:H23"));
    QCOMPARE(sheet->rowHeight(23), sheet->rowHeight(1));
}

void TestReportTemplates::openpyxlOpensThem()
{
    QStringList paths;
    for (const ReportTemplate& form : ReportTemplate::standardTemplates())
        paths << folder() + form.fileName;
    QProcess process;
    // The external interpreter is given the file paths after the script. For each file it prints
    // the A1 value, the paper size code and the last used row.
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("import sys\nfrom openpyxl import load_workbook\n"
                                             "for p in sys.argv[1:]:\n"
                                             "    ws = load_workbook(p).active\n"
                                             "    print(ws['A1'].value, ws.page_setup.paperSize, ws.max_row)\n")}
                      + paths);
    // The check fails if the interpreter has not finished within 60 seconds.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // The lines follow the order of standardTemplates. Each one must show the title, paper code 9
    // and 22 used rows.
    QCOMPARE(lines, QStringList({QStringLiteral("归档文件目录 9 22"), QStringLiteral("案卷目录 9 22"),
                                 QStringLiteral("卷内文件目录 9 22"), QStringLiteral("干部人事档案目录 9 22")}));
}

QTEST_MAIN(TestReportTemplates)
#include "tst_reporttemplates.moc"
