// The sheet view: row heights, column widths, hidden rows and merged ranges on
// screen and on paper against the sheet's own values, paged printing, the
// line breaking of wrapped texts, and saving over a file of another user or
// in a folder that takes no new entry (as an ordinary user, in a child run as
// nobody when the test runs as root), over a file with an ACL of its own or
// in a folder with a default ACL, and through links planted in a folder all
// may write.

#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QtTest>

#include "ordinaryuser.h"
#include "qtpdfleaks.h"
#include "replacementcases.h"
#include "vesk/autoreturnprocessingtext.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/filetransfer.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxworksheet.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace QXlsx;

class TestXlsxTableView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenLayout();
    void paperLayout();
    void pagedPrinting();
    void pageCount_data();
    void pageCount();
    void pagesOneByOne();
    void wrappedText_data();
    void wrappedText();
    void longTextsAndNarrowColumns();
    void saveOverAFileOfAnotherOrInAClosedFolder_data();
    void saveOverAFileOfAnotherOrInAClosedFolder();
    void saveOnAFullDiskKeepsTheEarlierFile();
    void savedFileKeepsItsAcl_data();
    void savedFileKeepsItsAcl();
    void plantedLinkRefused_data();
    void plantedLinkRefused();

private:
    // Prints the view into a PDF file of the temporary folder; its path.
    QString printToPdf(XlsxTableView& view, QSize pageSize, const QString& name)
    {
        const QString pdf = tmp.path() + QLatin1Char('/') + name;
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        view.print(&printer, pageSize);
        return pdf;
    }

    QTemporaryDir tmp;
    QString path;
};

// 45 rows of 15 points, row 5 hidden, column A 9.625 wide, B2:C3 merged and
// filled yellow, rows 4 and 6 filled red and blue, row 5 green.
void TestXlsxTableView::initTestCase()
{
    QVERIFY(tmp.isValid());
    path = tmp.path() + QStringLiteral("/sheet.xlsx");
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    for (int r = 1; r <= 45; ++r)
        sheet->write(r, 1, QStringLiteral("行%1").arg(r));
    sheet->setRowHeight(1, 45, 15);
    sheet->setRowHeight(4, 4, 30);
    sheet->setColumnWidth(1, 1, 9.625);
    sheet->setColumnWidth(2, 3, 12);
    sheet->setColumnWidth(4, 4, 20);
    sheet->setRowHidden(5, 5, true);
    for (const auto& fill :
         {qMakePair(4, QColor(Qt::red)), qMakePair(5, QColor(Qt::green)), qMakePair(6, QColor(Qt::blue))}) {
        Format format;
        format.setPatternBackgroundColor(fill.second);
        sheet->write(fill.first, 4, QStringLiteral("色"), format);
    }
    Format yellow;
    yellow.setPatternBackgroundColor(Qt::yellow);
    sheet->write(2, 2, QStringLiteral("合并"), yellow);
    sheet->mergeCells(CellRange(2, 2, 3, 3), yellow);
    Format wrap;
    wrap.setTextWrap(true);
    sheet->write(8, 2, QStringLiteral("一段很长的文字需要在单元格里折行显示"), wrap);
    sheet->setPageMargins(0.5, 0.5, 0.5, 0.5);
    QVERIFY(doc.saveAs(path));
}

void TestXlsxTableView::screenLayout()
{
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.show();
    const double dpi = view.logicalDpiX();
    QCOMPARE(view.rowHeight(0), int(15 * dpi * 0.3527 / 25.4));
    QCOMPARE(view.rowHeight(3), int(30 * dpi * 0.3527 / 25.4));
    QCOMPARE(view.columnWidth(0), int(9 * dpi / 10));
    if (qFuzzyCompare(dpi, 96.0)) {
        QCOMPARE(view.rowHeight(0), 19);
        QCOMPARE(view.columnWidth(0), 86);
    }
    QVERIFY(view.isRowHidden(4));
    QVERIFY(!view.isRowHidden(5));
    QCOMPARE(view.rowSpan(1, 1), 2);
    QCOMPARE(view.columnSpan(1, 1), 2);
    QCOMPARE(view.model()->rowCount(), 45);
    QVERIFY(!view.showGrid());
    QCOMPARE(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

void TestXlsxTableView::paperLayout()
{
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.show();
    QCOMPARE(view.paperRowHeight(1, 96), 20);
    QCOMPARE(view.paperColumnWidth(1, 96), 79);

    // On paper at 96 dpi, one printer pixel is one pixel of the page rendered
    // at 96/72: the fills show the rows and the merged range where they lie.
    const QString pdf = tmp.path() + QStringLiteral("/layout.pdf");
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(96);
    view.print(&printer, QSize(4, 45));
    QVERIFY(printer.fullPage());
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QCOMPARE(paper.pageCount(), 1);
    const QImage page = paper.render(0, 96.0 / 72.0);
    const int x0 = 48, y0 = 48; // half-inch margins
    const int wA = 79, wB = view.paperColumnWidth(2, 96);
    const int h = 20, h4 = view.paperRowHeight(4, 96);
    auto colour = [&](int x, int y) { return page.pixelColor(x, y); };
    // Column D: row 4 red, then at once row 6 blue (row 5 takes no height).
    const int xD = x0 + wA + 2 * wB + view.paperColumnWidth(4, 96) - 5; // clear of the text
    const int yRed = y0 + 3 * h;
    QCOMPARE(colour(xD, yRed + h4 / 2), QColor(Qt::red));
    QCOMPARE(colour(xD, yRed + h4 + h / 2), QColor(Qt::blue));
    QCOMPARE(colour(xD, yRed + h4 - 2), QColor(Qt::red));
    QCOMPARE(colour(xD, yRed + h4 + 2), QColor(Qt::blue));
    // The merged range: one yellow rectangle two columns wide and two rows high.
    QCOMPARE(colour(x0 + wA + 3, y0 + h + 3), QColor(Qt::yellow));
    QCOMPARE(colour(x0 + wA + 2 * wB - 3, y0 + 3 * h - 3), QColor(Qt::yellow));
    QVERIFY(colour(x0 + wA + 2 * wB + 3, y0 + h + 3) != QColor(Qt::yellow));
    QVERIFY(colour(x0 + wA + 3, y0 + 3 * h + 3) != QColor(Qt::yellow));
}

void TestXlsxTableView::pagedPrinting()
{
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.show();
    PdfDocument paper;
    QVERIFY(paper.load(printToPdf(view, QSize(3, 20), QStringLiteral("paged.pdf"))));
    QCOMPARE(paper.pageCount(), 3);
    const QString first = paper.pageText(0);
    QVERIFY(first.contains(QStringLiteral("行1")));
    QVERIFY(first.contains(QStringLiteral("行20")));
    QVERIFY(!first.contains(QStringLiteral("行21")));
    QVERIFY(paper.pageText(1).contains(QStringLiteral("行21")));
    const QString last = paper.pageText(2);
    QVERIFY(last.contains(QStringLiteral("行41")));
    QVERIFY(last.contains(QStringLiteral("行45")));
    // Column D lies beyond the page width of three columns.
    QVERIFY(!first.contains(QStringLiteral("色")));

    // A page height below 1 prints nothing.
    PdfDocument blank;
    QVERIFY(blank.load(printToPdf(view, QSize(3, 0), QStringLiteral("none.pdf"))));
    QCOMPARE(blank.pageText(0).trimmed(), QString());
}

void TestXlsxTableView::pageCount_data()
{
    QTest::addColumn<QSize>("pageSize");
    QTest::addColumn<int>("pages");
    QTest::newRow("20 rows a page") << QSize(3, 20) << 3;
    QTest::newRow("44 rows a page") << QSize(3, 44) << 2;
    QTest::newRow("every row on one page") << QSize(3, 45) << 1;
    QTest::newRow("more rows than the sheet") << QSize(3, 1000) << 1;
    QTest::newRow("a row a page") << QSize(3, 1) << 45;
    QTest::newRow("no rows a page") << QSize(3, 0) << 0;
    QTest::newRow("no columns") << QSize(0, 20) << 0;
}

// The pages the preview shows are the pages print() prints.
void TestXlsxTableView::pageCount()
{
    QFETCH(QSize, pageSize);
    QFETCH(int, pages);
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.show();
    QCOMPARE(view.pageCount(pageSize), pages);
    PdfDocument paper;
    QVERIFY(paper.load(printToPdf(view, pageSize, QStringLiteral("count.pdf"))));
    QCOMPARE(paper.pageCount(), qMax(1, pages)); // a PDF has a page even when nothing is printed
}

// Pages painted one by one are the pages of the whole print, to the pixel; a
// print told to stop stops before the page it was asked about.
void TestXlsxTableView::pagesOneByOne()
{
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.show();
    const QSize pageSize(3, 20);
    QList<QPair<int, int>> asked;
    const QString whole = tmp.path() + QStringLiteral("/whole.pdf");
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(whole);
        QVERIFY(view.print(&printer, pageSize, [&asked](int page, int pages) {
            asked.append(qMakePair(page, pages));
            return true;
        }));
    }
    QCOMPARE(asked, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    const QString single = tmp.path() + QStringLiteral("/single.pdf");
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(single);
        printer.setFullPage(true);
        QPainter painter(&printer);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                printer.newPage();
            view.printPage(&painter, pageSize, page, printer.logicalDpiX(), printer.logicalDpiY());
        }
    }
    PdfDocument a, b;
    QVERIFY(a.load(whole));
    QVERIFY(b.load(single));
    QCOMPARE(b.pageCount(), a.pageCount());
    for (int page = 0; page < a.pageCount(); ++page) {
        QCOMPARE(b.pageText(page), a.pageText(page));
        QCOMPARE(b.render(page, 1.0), a.render(page, 1.0));
    }

    const QString stopped = tmp.path() + QStringLiteral("/stopped.pdf");
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(stopped);
        QVERIFY(!view.print(&printer, pageSize, [](int page, int) { return page < 1; }));
    }
    PdfDocument part;
    if (part.load(stopped)) {
        QCOMPARE(part.pageCount(), 1);
        QCOMPARE(part.pageText(0), a.pageText(0));
    }
}

void TestXlsxTableView::wrappedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("widthInChars");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QStringLiteral("档案") << 2 << QStringLiteral("档案");
    QTest::newRow("two lines") << QStringLiteral("电子档案管理") << 4 << QStringLiteral("电子档案\n管理");
    QTest::newRow("three lines") << QStringLiteral("电子档案管理系统") << 3 << QStringLiteral("电子档\n案管理\n系统");
    QTest::newRow("one per line") << QStringLiteral("档案") << 0 << QStringLiteral("档\n案");
    QTest::newRow("spaces are characters") << QStringLiteral("ab cd") << 0 << QStringLiteral("a\nb\n \nc\nd");
}

void TestXlsxTableView::wrappedText()
{
    QFETCH(QString, text);
    QFETCH(int, widthInChars);
    QFETCH(QString, expected);
    const QFontMetrics metrics(QFont(QStringLiteral("WenQuanYi Micro Hei"), 12));
    const int width = widthInChars * metrics.horizontalAdvance(QChar(0x6863));
    QCOMPARE(AutoReturnProcessingText(metrics, text, width), expected);
}

// Texts of 10,000 characters in wrapped cells: broken into lines in time that
// grows with their length, also for a column of no width (one character a
// line); a column whose width is nothing or less is hidden, never a loop; on
// paper only the lines that reach into the cell are drawn.
void TestXlsxTableView::longTextsAndNarrowColumns()
{
    QString segments;
    for (int i = 0; segments.size() < 10000; ++i)
        segments += QStringLiteral("第%1段").arg(i);
    const QFontMetrics metrics(QFont(QStringLiteral("WenQuanYi Micro Hei"), 12));
    for (int width : {0, -40}) {
        const QString lines = AutoReturnProcessingText(metrics, segments, width);
        QCOMPARE(lines.size(), 2 * segments.size() - 1);
        QCOMPARE(lines.left(5), QStringLiteral("第\n0\n段"));
    }
    const int lineWidth = 10 * metrics.horizontalAdvance(QChar(0x6863));
    const QStringList broken = AutoReturnProcessingLines(metrics, segments, lineWidth);
    QCOMPARE(broken.join(QString()), segments);
    for (const QString& line : broken)
        QVERIFY(metrics.horizontalAdvance(line) <= lineWidth || line.size() == 1);

    const QString sheetPath = tmp.path() + QStringLiteral("/narrow.xlsx");
    {
        Document doc;
        Worksheet* sheet = doc.currentWorksheet();
        Format wrap;
        wrap.setTextWrap(true);
        wrap.setVerticalAlignment(Format::AlignTop);
        sheet->write(1, 1, QStringLiteral("行首"));
        sheet->write(1, 2, QString(10000, QChar(0x4e59)), wrap); // 乙
        sheet->write(1, 3, QString(10000, QChar(0x4e19)), wrap); // 丙
        sheet->write(1, 4, segments, wrap);
        sheet->setColumnWidth(1, 1, 10);
        sheet->setColumnWidth(2, 2, 0);   // no width
        sheet->setColumnWidth(3, 3, 0.3); // less than nothing after the conversion
        sheet->setColumnWidth(4, 4, 30);
        sheet->setRowHeight(1, 1, 30);
        QVERIFY(doc.saveAs(sheetPath));
    }
    XlsxTableView view;
    QCOMPARE(view.open(sheetPath), QString());
    view.show();
    QCOMPARE(view.columnWidth(1), 0);
    QCOMPARE(view.columnWidth(2), 0);
    QVERIFY(view.isColumnHidden(1) && view.isColumnHidden(2));
    QVERIFY(view.columnWidth(3) > 0);
    QCOMPARE(view.paperColumnWidth(2, 96), 0);
    QCOMPARE(view.paperColumnWidth(3, 96), 0);

    PdfDocument paper;
    QVERIFY(paper.load(printToPdf(view, QSize(4, 1), QStringLiteral("narrow.pdf"))));
    QCOMPARE(paper.pageCount(), 1);
    const QString text = paper.pageText(0).remove(QRegularExpression(QStringLiteral("\\s")));
    QVERIFY(text.contains(QStringLiteral("行首")));
    QVERIFY(text.contains(QStringLiteral("第0段第1段")));
    QVERIFY(!text.contains(QChar(0x4e59)));
    QVERIFY(!text.contains(QChar(0x4e19)));
    // The last lines lie far below the cell.
    QVERIFY(!text.contains(segments.right(12)));
}

void TestXlsxTableView::saveOverAFileOfAnotherOrInAClosedFolder_data()
{
    QTest::addColumn<QString>("kind"); // the folder's, as OrdinaryUser::makeFolder makes it
    QTest::addColumn<bool>("own");     // the file is the user's own (group users, 0640), else root's
    QTest::newRow("shared folder, file of another owner") << "shared" << false;
    QTest::newRow("shared folder, the user's own file") << "shared" << true;
    QTest::newRow("sticky folder, file of another owner") << "sticky" << false;
    QTest::newRow("folder not writable") << "not writable" << false;
    QTest::newRow("read-only folder") << "read-only" << false;
    QTest::newRow("immutable folder") << "immutable" << false;
}

// The report view's save over a file a user of group users may write, as
// that user: the file keeps its owner, group and mode (a file of another
// owner, or in a folder that takes no new entry, is written in place), and
// nothing is left beside it or in the temporary folder. The user's own file
// is replaced whole by a rename.
void TestXlsxTableView::saveOverAFileOfAnotherOrInAClosedFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, own);
    const QString child = OrdinaryUser::childFolder();
    if (!child.isEmpty()) {
        XlsxTableView view;
        QCOMPARE(view.open(child + QStringLiteral("/source.xlsx")), QString());
        view.model()->xlsxSetValue(QStringLiteral("A3"), QStringLiteral("已保存"));
        const QString target = child + QStringLiteral("/shared/报表.xlsx");
        QCOMPARE(view.saveas(target), QString());
        QCOMPARE(view.model()->xlsxFileName(), target);
        return;
    }
    if (::geteuid() != 0)
        QSKIP("needs root to run the save as another user");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString shared = base.path() + QStringLiteral("/shared");
    const QString file = shared + QStringLiteral("/报表.xlsx");
    OrdinaryUser::Unfreeze unfreeze{shared};
    const QString made = OrdinaryUser::makeFolder(base.path(), kind, QStringLiteral("报表.xlsx"), "an earlier save");
    if (made == QLatin1String("refused"))
        QSKIP("the file system refuses the immutable flag");
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QByteArray encoded = QFile::encodeName(file);
    if (own)
        QVERIFY(::chown(encoded.constData(), OrdinaryUser::Nobody, OrdinaryUser::Users) == 0
                && ::chmod(encoded.constData(), 0640) == 0);
    const QString source = base.filePath(QStringLiteral("source.xlsx"));
    QVERIFY(QFile::copy(path, source));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0644) == 0);
    struct stat before;
    QCOMPARE(::stat(encoded.constData(), &before), 0);

    const QString said
        = OrdinaryUser::run(base.path(), OrdinaryUser::Nobody, OrdinaryUser::NoGroup, {OrdinaryUser::Users});
    QVERIFY2(said.isEmpty(), qPrintable(said));

    struct stat after;
    QCOMPARE(::stat(encoded.constData(), &after), 0);
    QCOMPARE(after.st_ino == before.st_ino, !own);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, OrdinaryUser::Users);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    XlsxTableModel saved;
    QCOMPARE(saved.xlsxOpen(file), QString());
    QCOMPARE(saved.data(saved.index(2, 0)).toString(), QStringLiteral("已保存"));
    QCOMPARE(saved.data(saved.index(0, 0)).toString(), QStringLiteral("行1"));
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("报表.xlsx")});
    QCOMPARE(QDir(base.filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());
}

// A save that the disk cannot take whole says so by the disk's own reason and
// leaves the earlier file byte for byte, with nothing beside it.
void TestXlsxTableView::saveOnAFullDiskKeepsTheEarlierFile()
{
    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.model()->xlsxSetValue(QStringLiteral("A3"), QStringLiteral("满"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("报表.xlsx"));
    QFile earlier(target);
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier save") == 15);
    earlier.close();
    FileTransfer::writeHook = [](int, const char*, long long) -> long long {
        errno = ENOSPC;
        return -1;
    };
    const QString told = view.saveas(target);
    FileTransfer::writeHook = nullptr;
    QCOMPARE(told,
             QStringLiteral("保存失败\n原因：无法写入文件：%1（磁盘空间不足）\n原有的同名文件保持不变。").arg(target));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("an earlier save"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("报表.xlsx")});
    QCOMPARE(view.model()->xlsxFileName(), path);
}

void TestXlsxTableView::savedFileKeepsItsAcl_data()
{
    ReplacementCases::aclRows();
}

// The report view's save over a file in a folder whose default ACL lets
// another user in replaces it with a file of the very rights it had, its
// access ACL included, as a print does; while the workbook is written, the
// scratch file is for its owner alone.
void TestXlsxTableView::savedFileKeepsItsAcl()
{
    QFETCH(bool, user);
    // Saves source, edited, over the file in base/shared: "" when saved
    // with the scratch file for its owner alone, else what went wrong.
    const auto saveOver = [](const QString& base, const QString& source) {
        XlsxTableView view;
        const QString opened = view.open(source);
        if (!opened.isEmpty())
            return opened;
        view.model()->xlsxSetValue(QStringLiteral("A3"), QStringLiteral("已保存"));
        const QString folder = base + QStringLiteral("/shared");
        QString scratch = QStringLiteral("nothing was written");
        bool looked = false;
        FileTransfer::writeHook = [&](int fd, const char* data, long long size) -> long long {
            if (!looked)
                scratch = ReplacementCases::scratchForOwnerAlone(folder);
            looked = true;
            return ::write(fd, data, size_t(size));
        };
        const QString told = view.saveas(folder + QStringLiteral("/报表.xlsx"));
        FileTransfer::writeHook = nullptr;
        return told.isEmpty() ? scratch : told;
    };
    const QString child = OrdinaryUser::childFolder();
    if (!child.isEmpty()) {
        QCOMPARE(saveOver(child, child + QStringLiteral("/source.xlsx")), QString());
        return;
    }
    if (user && ::geteuid() != 0)
        QSKIP("needs root to run the save as another user");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString file = base.path() + QStringLiteral("/shared/报表.xlsx");
    const QString made = ReplacementCases::makeAclCase(base.path(), QStringLiteral("报表.xlsx"), "an earlier save");
    if (made.startsWith(QLatin1String("refused")))
        QSKIP(qPrintable(QStringLiteral("the file system keeps no ACL: ") + made));
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QString source = base.filePath(QStringLiteral("source.xlsx"));
    QVERIFY(QFile::copy(path, source));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0644) == 0);
    QString acl = ReplacementCases::aclOf(file);
    ReplacementCases::changeAclAtRename(file, &acl);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);

    const QString said = user ? OrdinaryUser::run(base.path(), OrdinaryUser::Nobody, OrdinaryUser::NoGroup)
                              : saveOver(base.path(), source);
    FileTransfer::renameHook = nullptr;
    QCOMPARE(ReplacementCases::aclOf(file), acl);
    QVERIFY2(said.isEmpty(), qPrintable(said));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    XlsxTableModel saved;
    QCOMPARE(saved.xlsxOpen(file), QString());
    QCOMPARE(saved.data(saved.index(2, 0)).toString(), QStringLiteral("已保存"));
}

void TestXlsxTableView::plantedLinkRefused_data()
{
    ReplacementCases::linkRows();
}

// The report view's save to a name that is a link, or a chain of links,
// through a folder all may write, or to a name chosen through such a link to
// its folder: a link the system itself would not follow there is refused and
// named, and the file it leads to stays as it was; any other link leads to
// the saved workbook.
void TestXlsxTableView::plantedLinkRefused()
{
    QFETCH(bool, refused);
    ReplacementCases::LinkCase made;
    const QString said = ReplacementCases::makeLinkCase(QStringLiteral("报表.xlsx"), "an earlier save", &made);
    if (said.startsWith(QLatin1String("skip")))
        QSKIP(qPrintable(said));
    QVERIFY2(said.isEmpty(), qPrintable(said));

    XlsxTableView view;
    QCOMPARE(view.open(path), QString());
    view.model()->xlsxSetValue(QStringLiteral("A3"), QStringLiteral("已保存"));
    const QString told = view.saveas(made.chosen);
    QVERIFY(QFileInfo(made.link).isSymLink());
    if (refused) {
        QCOMPARE(told, QStringLiteral("保存失败\n原因：无法写入文件：%1（%2）")
                           .arg(made.chosen, ReplacementCases::plantedCause(made.link)));
        QFile earlier(made.file);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier save"));
        QCOMPARE(view.model()->xlsxFileName(), path);
        return;
    }
    QCOMPARE(told, QString());
    XlsxTableModel saved;
    QCOMPARE(saved.xlsxOpen(made.file), QString());
    QCOMPARE(saved.data(saved.index(2, 0)).toString(), QStringLiteral("已保存"));
}

QTEST_MAIN(TestXlsxTableView)
#include "tst_xlsxtableview.moc"
