// Report and viewer benchmark, offscreen: filling a 20-row report template
// from 10,000 records (500 pages), printing those pages to a PDF file, and
// stepping through a 200-page PDF in the attachment viewer at 1600 x 1000
// (pages drawn by the viewer's worker process). A row per hostile PDF file
// opened in the viewer: the time until it is refused, the program's own
// memory growth and the worker's peak; and the time to step past a page that
// keeps the worker drawing.
// Each figure is printed beside a baseline measured here: opening and saving
// the template unchanged; drawing the same cell texts onto a PDF writer without
// the sheet view; drawing one PDF page without the viewer.
// The print preview of a long catalogue (4,546 pages, 100,012 sheet rows):
// the time from the click until the first page is on screen, until every page
// is laid out, and to step to the last page, the peak memory, and what stays
// with the program once the preview is closed; then the same pages printed to
// a PDF file from the preview.
// Two damaged-input rows compare against the same template filled, laid out
// and printed over 100 pages: the template whose sheet also holds a stray cell
// at XFD1048576, and titles of 10,000 characters in the wrapped title column.
#include "../peakmemory.h"
#include "../../vesk/tests/hostilepdfs.h"
#include "datamodel/buarchivedata.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/core/pdfpagereader.h"
#include "vesk/desktophooks.h"
#include "vesk/filesviewdialog.h"
#include "vesk/mainwindow.h"
#include "vesk/pagepreviewwidget.h"
#include "vesk/printpreviewdialog.h"
#include "vesk/reportdialog.h"
#include "vesk/userdataforui.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxworksheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace QXlsx;

using PeakMemory::peakMegabytes;
using PeakMemory::resetPeak;

namespace {

constexpr int Records = 10000;
constexpr int RowsPerPage = 20;
constexpr int PageRows = 22;
constexpr int Columns = 8;
constexpr int PdfPages = 200;

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// Runs the event loop until done() holds or ms pass; false on the time-out.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Gives the viewer one file of the folder, at 1600 x 1000.
void prepareViewer(FilesViewDialog& viewer, const QString& dir, const QString& name)
{
    QString folder = dir;
    QStringList one{name};
    viewer.init(folder, one);
    viewer.setWindowState(Qt::WindowNoState);
    viewer.resize(1600, 1000);
}

// Opens each hostile file alone in the viewer and waits for its refusal.
void hostileRows(const QString& dataDir)
{
    const QString dir = dataDir + QStringLiteral("files/hostile/");
    const QStringList names = HostilePdfs::write(dir);
    const int limit = PdfPageReader::settings().timeLimitMs;
    for (const QString& name : names) {
        FilesViewDialog viewer(QStringLiteral("bench"));
        prepareViewer(viewer, dir, name);
        resetPeak();
        const double before = PeakMemory::residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        viewer.show();
        auto* image = viewer.findChild<QLabel*>(QStringLiteral("image_label"));
        const bool refused = waitFor([&]() { return image->text().startsWith(QStringLiteral("文件无法显示")); },
                                     3 * limit + 30000);
        const double after = seconds(timer);
        const auto* reader = viewer.findChild<PdfPageReader*>();
        const double worker = reader ? reader->workerPeakKilobytes() / 1024.0 : -1;
        if (!refused)
            std::printf("hostile file %s: NOT refused after %.1f s\n", qPrintable(name), after);
        else
            std::printf("hostile file %s: refused after %.1f s, program memory growth %.1f MB, worker peak %.0f MB\n",
                        qPrintable(name), after, peakMegabytes() - before, worker);
        std::fflush(stdout);
    }
    std::printf("hostile files: goals refused by the time limit of %.0f s counted from the request (under 15 s "
                "from the dialog's show), program memory growth < 50 MB, worker peak < 1024 MB (its cap %d MB)\n",
                limit / 1000.0, PdfPageReader::settings().memoryMegabytes);
}

// Steps past a page that keeps the viewer's worker drawing: ">" twice from the
// first page of a three-page file whose second page draws without end, then
// "<" twice back. Each time from the second click until the page asked for is
// in the picture area.
void badPageRow(const QString& dataDir)
{
    const QString dir = dataDir + QStringLiteral("files/slow/");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("slow.pdf"));
    const QByteArray bytes = HostilePdfs::slowSecondPage();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::printf("viewer past a bad page: fixture not written\n");
        return;
    }
    file.close();
    FilesViewDialog viewer(QStringLiteral("bench"));
    prepareViewer(viewer, dir, QStringLiteral("slow.pdf"));
    viewer.show();
    auto* image = viewer.findChild<QLabel*>(QStringLiteral("image_label"));
    auto* next = viewer.findChild<QPushButton*>(QStringLiteral("nextpushButton"));
    auto* previous = viewer.findChild<QPushButton*>(QStringLiteral("previouspushButton"));
    if (!waitFor([&]() { return !image->pixmap(Qt::ReturnByValue).isNull(); }, 30000)) {
        std::printf("viewer past a bad page: first page not shown\n");
        return;
    }
    const int limit = PdfPageReader::settings().timeLimitMs;
    auto step = [&](QPushButton* button) {
        const qint64 shown = image->pixmap(Qt::ReturnByValue).cacheKey();
        button->click();
        QElapsedTimer timer;
        timer.start();
        button->click();
        const bool done = waitFor(
            [&]() {
                const QPixmap now = image->pixmap(Qt::ReturnByValue);
                return !now.isNull() && now.cacheKey() != shown;
            },
            3 * limit + 30000);
        return done ? seconds(timer) : -1.0;
    };
    const double forward = step(next);
    const double back = step(previous);
    std::printf("viewer past a bad page: next page shown after %.2f s, back past it after %.2f s (goal under 2 s "
                "from the key; the time limit of a page is %.0f s)\n",
                forward, back, limit / 1000.0);
    std::fflush(stdout);
}

// Processor time of the process in seconds: on a machine shared with other
// work the wall-clock figures grow, this one does not.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// A page of 22 rows: a merged title, a heading row and 20 bordered rows.
bool writeTemplate(const QString& path)
{
    Document doc;
    Worksheet* sheet = doc.currentWorksheet();
    Format title;
    title.setFontSize(18);
    title.setHorizontalAlignment(Format::AlignHCenter);
    sheet->write(1, 1, QStringLiteral("归档文件目录"), title);
    sheet->mergeCells(CellRange(1, 1, 1, Columns), title);
    Format cell;
    cell.setBorderStyle(Format::BorderThin);
    cell.setTextWrap(true);
    cell.setVerticalAlignment(Format::AlignVCenter);
    for (int c = 1; c <= Columns; ++c) {
        sheet->write(2, c, QStringLiteral("栏目%1").arg(c), cell);
        for (int r = 3; r <= PageRows; ++r)
            sheet->writeBlank(r, c, cell);
        sheet->setColumnWidth(c, c, c == 5 ? 36 : 12);
    }
    sheet->setRowHeight(1, 1, 36);
    sheet->setRowHeight(2, PageRows, 22);
    sheet->setPageMargins(0.5, 0.5, 0.6, 0.6);
    sheet->setPageSetupAttribute(QStringLiteral("paperSize"), QStringLiteral("9"));
    sheet->setPageSetupAttribute(QStringLiteral("orientation"), QStringLiteral("landscape"));
    return doc.saveAs(path);
}

QString value(int record, int column)
{
    return column == 4 ? QStringLiteral("关于做好档案整理工作的通知第%1号").arg(record)
                       : QStringLiteral("J%1-%2").arg(record).arg(column);
}

// Records 1 to count with the values above.
QList<VeskArchiveLevelRecordData> benchRecords(int count)
{
    QList<VeskArchiveLevelRecordData> records;
    for (int r = 0; r < count; ++r) {
        VeskArchiveLevelRecordData record;
        for (int c = 0; c < Columns; ++c)
            record.values.append(value(r + 1, c));
        records.append(record);
    }
    return records;
}

// A title of 10,000 characters.
QString longTitle(int record)
{
    QString title;
    for (int i = 0; title.size() < 10000; ++i)
        title += QStringLiteral("关于第%1号档案第%2段的说明").arg(record).arg(i);
    return title.left(10000);
}

struct ReportRun {
    double fill = 0;
    double layout = 0;
    double print = 0;
    int pages = 0;
    double total() const { return fill + layout + print; }
};

// Fills the report from records, lays the sheet out as the dialog shows it and
// prints it to a PDF file: processor seconds of each step and the pages.
ReportRun fillShowPrint(UserDataForUI* context, BuVeskArchiveCategoryLevelData* level, BuSysArchiveReportData report,
                        QList<VeskArchiveLevelRecordData> records, const QString& pdf)
{
    ReportRun run;
    ReportDialog dialog(context, 0);
    double cpu = cpuSeconds();
    if (!dialog.init(records, level, report).isEmpty())
        return run;
    run.fill = cpuSeconds() - cpu;
    // The dialog lays the sheet out and would then run modally: here it
    // returns at once.
    DesktopHooks::execHook = [](QDialog*) { return 0; };
    cpu = cpuSeconds();
    dialog.show();
    run.layout = cpuSeconds() - cpu;
    DesktopHooks::execHook = nullptr;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    cpu = cpuSeconds();
    dialog.on_previewdlg_paintRequested(&printer);
    run.print = cpuSeconds() - cpu;
    PdfDocument printed;
    run.pages = printed.load(pdf) ? printed.pageCount() : -1;
    return run;
}

// The print preview of 4,546 report pages of 22 rows: opened through the
// report dialog's 打印 with the dialog at 1366 x 768, its first page drawn,
// stepped to the last page, closed; then printed to a PDF file from the
// preview's 打印.
void previewRow(UserDataForUI* context, BuVeskArchiveCategoryLevelData* level, const BuSysArchiveReportData& report,
                const QString& dataDir)
{
    constexpr int Pages = 4546;
    QList<VeskArchiveLevelRecordData> records = benchRecords(Pages * RowsPerPage);
    ReportDialog dialog(context, 0);
    BuSysArchiveReportData copy = report;
    if (!dialog.init(records, level, copy).isEmpty()) {
        std::printf("print preview: filling failed\n");
        return;
    }
    records.clear();
    DesktopHooks::execHook = [](QDialog*) { return 0; };
    dialog.show();
    resetPeak();
    const double before = PeakMemory::residentMegabytes();
    double firstPage = -1, laidOut = -1, lastPage = -1, peak = -1, printed = -1, printPeak = -1;
    int pages = -1;
    QElapsedTimer timer;
    const QString pdf = dataDir + QStringLiteral("preview.pdf");
    DesktopHooks::execHook = [&](QDialog* d) {
        auto* preview = qobject_cast<PrintPreviewDialog*>(d);
        if (!preview)
            return 0;
        d->setWindowState(Qt::WindowNoState);
        d->resize(1366, 768);
        d->show();
        // The first page is on screen once the dialog has painted.
        d->grab();
        firstPage = seconds(timer);
        QCoreApplication::processEvents();
        pages = preview->previewWidget->pageCount();
        laidOut = seconds(timer);
        QElapsedTimer step;
        step.start();
        preview->previewWidget->setCurrentPage(pages);
        d->grab();
        lastPage = seconds(step);
        peak = peakMegabytes();
        // VESK_BENCH_PREVIEW_PNG names a folder for pictures of the preview
        // at two screen sizes.
        const QString pictures = qEnvironmentVariable("VESK_BENCH_PREVIEW_PNG");
        if (!pictures.isEmpty()) {
            preview->previewWidget->setCurrentPage(1);
            for (const QSize& size : {QSize(1366, 768), QSize(1920, 1080)}) {
                d->resize(size);
                QCoreApplication::processEvents();
                d->grab().save(QStringLiteral("%1/preview-%2x%3.png").arg(pictures).arg(size.width()).arg(size.height()));
            }
        }
        // Printed from the preview: the print dialog is answered with a PDF file.
        DesktopHooks::printDialogHook = [&pdf](QPrinter* printer, QWidget*) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return true;
        };
        step.restart();
        preview->findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
        printed = seconds(step);
        printPeak = peakMegabytes();
        DesktopHooks::printDialogHook = nullptr;
        return 0;
    };
    timer.start();
    dialog.on_print_toolButton_clicked();
    QCoreApplication::processEvents();
    const double after = PeakMemory::residentMegabytes();
    DesktopHooks::execHook = nullptr;
    PdfDocument paper;
    const int paperPages = paper.load(pdf) ? paper.pageCount() : -1;
    std::printf("print preview of %d pages (%d sheet rows) at 1366x768: first page on screen after %.2f s, all pages "
                "laid out after %.2f s, step to the last page %.3f s, peak %.0f MB, %.0f MB before the click and "
                "%.0f MB after the preview closed (goals: window answering, peak < 500 MB, what the preview took "
                "given back); printed from the preview to PDF: %d pages in %.1f s, peak %.0f MB\n",
                pages, Pages * PageRows, firstPage, laidOut, lastPage,
                peak, before, after, paperPages, printed, printPeak);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QTemporaryDir tmp;
    const QString dataDir = tmp.path() + QStringLiteral("/");
    QDir().mkpath(dataDir + QStringLiteral("xlsx"));
    MainWindow::m_sysDataPath = dataDir;
    const QString templatePath = dataDir + QStringLiteral("xlsx/bench.xlsx");
    if (!writeTemplate(templatePath)) {
        std::printf("template not written\n");
        return 1;
    }

    // ------------------------------------------------------------ filling
    BuVeskCompanyData company(nullptr,
                              BuSysCompanyData(QStringLiteral("u"), QStringLiteral("档案馆"), QStringLiteral("J001")));
    auto* category
        = new BuVeskArchiveCategoryData(&company, BuSysArchiveCategoryData(QStringLiteral("c"), QStringLiteral("文书"),
                                                                           QStringLiteral("t"), QStringLiteral("c")));
    company.categories.append(category);
    auto* level = new BuVeskArchiveCategoryLevelData(
        category, BuSysArchiveTemplateData(QStringLiteral("t"), QStringLiteral("文件"), 1, 10, false));
    category->levels.append(level);
    BuSysArchiveReportData report;
    report.name = QStringLiteral("归档文件目录");
    report.xlsFile = QStringLiteral("bench.xlsx");
    report.pageRow = PageRows;
    report.pageCol = Columns;
    report.repeatRow = RowsPerPage;
    report.type = 2;
    for (int c = 0; c < Columns; ++c) {
        BuSysArchiveColumnData column(1);
        column.sysId = QStringLiteral("col%1").arg(c);
        level->columns.append(column);
        BuSysArchiveReportItemData item;
        item.value = column.sysId;
        item.row = QStringLiteral("3");
        item.col = QString(QChar('A' + c));
        item.printType = QStringLiteral("2");
        item.level = 1;
        report.items.append(item);
    }
    QList<VeskArchiveLevelRecordData> records = benchRecords(Records);

    QElapsedTimer timer;
    timer.start();
    {
        Document unchanged(templatePath);
        unchanged.saveAs(dataDir + QStringLiteral("unchanged.xlsx"));
    }
    const double baselineFill = seconds(timer);

    UserDataForUI context;
    context.currentCategory = category;
    if (qEnvironmentVariableIsSet("VESK_BENCH_PREVIEW_ONLY")) {
        previewRow(&context, level, report, dataDir);
        return 0;
    }
    ReportDialog dialog(&context, 0);
    resetPeak();
    timer.restart();
    double cpu = cpuSeconds();
    const QString error = dialog.init(records, level, report);
    const double fill = seconds(timer);
    const double fillCpu = cpuSeconds() - cpu;
    const double fillPeak = peakMegabytes();
    if (!error.isEmpty()) {
        std::printf("filling failed: %s\n", qPrintable(error));
        return 1;
    }
    const int pages = Records / RowsPerPage;
    std::printf("fill %d records into %d pages: %.3f s (processor %.3f s), peak %.0f MB (goal < 2 s, < 300 MB); "
                "baseline open and save the template %.3f s, ratio %.1f\n",
                Records, pages, fill, fillCpu, fillPeak, baselineFill, fill / baselineFill);

    // ------------------------------------------------------------ printing
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dataDir + QStringLiteral("report.pdf"));
    timer.restart();
    cpu = cpuSeconds();
    dialog.on_previewdlg_paintRequested(&printer);
    const double print = seconds(timer);
    const double printCpu = cpuSeconds() - cpu;

    // The floor: the same texts and cell rectangles drawn straight onto a PDF writer.
    timer.restart();
    cpu = cpuSeconds();
    {
        QPdfWriter writer(dataDir + QStringLiteral("floor.pdf"));
        writer.setResolution(96);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
        for (int p = 0; p < pages; ++p) {
            if (p > 0)
                writer.newPage();
            for (int r = 0; r < RowsPerPage; ++r)
                for (int c = 0; c < Columns; ++c) {
                    const QRect rect(48 + c * 90, 100 + r * 29, 90, 29);
                    painter.drawRect(rect);
                    painter.drawText(rect, Qt::AlignVCenter, value(p * RowsPerPage + r + 1, c));
                }
        }
    }
    const double floor = seconds(timer);
    const double floorCpu = cpuSeconds() - cpu;
    PdfDocument printed;
    const int printedPages = printed.load(dataDir + QStringLiteral("report.pdf")) ? printed.pageCount() : -1;
    std::printf("print %d pages to PDF: %.2f s, %.0f pages/s (processor %.2f s, %.0f pages/s; goal >= 50); "
                "baseline plain drawing %.2f s (processor %.2f s, %.0f pages/s), ratio %.1f\n",
                printedPages, print, printedPages / print, printCpu, printedPages / printCpu, floor, floorCpu,
                pages / floorCpu, printCpu / floorCpu);

    // ------------------------------------------------------------ damaged input
    {
        constexpr int Pages = 100;
        // The filling above used its records up: fresh ones.
        QList<VeskArchiveLevelRecordData> some = benchRecords(Pages * RowsPerPage);
        const QList<VeskArchiveLevelRecordData> plain = some;
        const ReportRun clean = fillShowPrint(&context, level, report, plain, dataDir + QStringLiteral("clean.pdf"));

        {
            Document far(templatePath);
            far.currentWorksheet()->writeBlank(1048576, 16384);
            far.saveAs(dataDir + QStringLiteral("xlsx/far.xlsx"));
        }
        BuSysArchiveReportData farReport = report;
        farReport.xlsFile = QStringLiteral("far.xlsx");
        const ReportRun stray = fillShowPrint(&context, level, farReport, plain, dataDir + QStringLiteral("far.pdf"));
        std::printf("stray cell at XFD1048576, %d pages filled, laid out and printed: fill %.3f s, layout %.3f s, "
                    "print %.2f s, together %.2f s processor (goal within 1.5x); baseline the clean template "
                    "%d pages: fill %.3f s, layout %.3f s, print %.2f s, together %.2f s, ratio %.2f\n",
                    stray.pages, stray.fill, stray.layout, stray.print, stray.total(), clean.pages, clean.fill,
                    clean.layout, clean.print, clean.total(), stray.total() / clean.total());

        for (int r = 0; r < some.size(); ++r)
            some[r].values[4] = longTitle(r + 1);
        const ReportRun wrapped = fillShowPrint(&context, level, report, some, dataDir + QStringLiteral("long.pdf"));
        std::printf("10,000-character titles in wrapped cells, %d pages: print %.2f s processor, %.0f pages/s "
                    "(goal >= 50); baseline plain pages %.2f s, %.0f pages/s, ratio %.2f\n",
                    wrapped.pages, wrapped.print, wrapped.pages / wrapped.print, clean.print,
                    clean.pages / clean.print, wrapped.print / clean.print);
    }

    previewRow(&context, level, report, dataDir);

    // ------------------------------------------------------------ viewer
    const QString pdf = dataDir + QStringLiteral("files/cat/long.pdf");
    QDir().mkpath(dataDir + QStringLiteral("files/cat"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 12));
        for (int p = 0; p < PdfPages; ++p) {
            if (p > 0)
                writer.newPage();
            for (int line = 0; line < 40; ++line)
                painter.drawText(400, 400 + line * 300,
                                 QStringLiteral("第%1页 第%2行 电子档案管理系统").arg(p + 1).arg(line + 1));
        }
    }
    FilesViewDialog viewer(QStringLiteral("bench"));
    prepareViewer(viewer, dataDir + QStringLiteral("files/cat/"), QStringLiteral("long.pdf"));
    viewer.show();
    auto* image = viewer.findChild<QLabel*>(QStringLiteral("image_label"));
    waitFor([&]() { return !image->pixmap(Qt::ReturnByValue).isNull(); }, 30000);
    auto* next = viewer.findChild<QPushButton*>(QStringLiteral("nextpushButton"));
    QList<double> steps;
    cpu = cpuSeconds();
    // A step is over when the next page's picture is in the picture area.
    for (int p = 1; p < PdfPages; ++p) {
        const qint64 shown = image->pixmap(Qt::ReturnByValue).cacheKey();
        timer.restart();
        next->click();
        if (!waitFor([&]() { return image->pixmap(Qt::ReturnByValue).cacheKey() != shown; }, 30000))
            std::printf("viewer: page %d not shown\n", p + 1);
        steps.append(seconds(timer) * 1000);
        if (qEnvironmentVariableIsSet("VESK_BENCH_STEPS"))
            std::printf("step %d %.1f ms\n", p, steps.last());
    }
    const double stepCpu = (cpuSeconds() - cpu) * 1000 / (PdfPages - 1);
    std::sort(steps.begin(), steps.end());
    double total = 0;
    for (double s : qAsConst(steps))
        total += s;
    PdfDocument alone;
    alone.load(pdf);
    timer.restart();
    cpu = cpuSeconds();
    alone.render(PdfPages - 1, 3.0);
    const double render = seconds(timer) * 1000;
    const double renderCpu = (cpuSeconds() - cpu) * 1000;
    std::printf("viewer %d-page PDF at %dx%d, picture area %dx%d: %d steps to the last page, mean %.1f ms, "
                "median %.1f ms, max %.1f ms, program's processor %.1f ms a step (goal < 100 ms each); baseline "
                "drawing one page alone at three times its size %.1f ms (processor %.1f ms), ratio %.2f\n",
                PdfPages, viewer.width(), viewer.height(), image->width(), image->height(), int(steps.size()),
                total / steps.size(), steps.at(steps.size() / 2), steps.last(), stepCpu, render, renderCpu,
                stepCpu / renderCpu);
    std::fflush(stdout);

    hostileRows(dataDir);
    badPageRow(dataDir);
    return 0;
}
