/*
 * Times the export of 100,000 in-memory records of 20 columns to a spreadsheet, first written cell
 * by cell through the QXlsx library as a baseline, then through ArchiveSheetExportFlow for the
 * arrangement and collection pages. fill builds the level's columns and the records once, and
 * every measurement reads those same records. pageExport drives the flow without dialogs: a hook
 * supplies the file name, and a zero-interval timer records when the result box appears and closes
 * it. runExportMeasure prints wall time, CPU time and peak memory for each run beside the
 * baseline, and returns how many page exports failed.
 */
#include "exportmeasure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <ctime>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"
#include "peakmemory.h"
#include "vesk/archivesheetexportflow.h"
#include "vesk/desktophooks.h"
#include "xlsx/xlsxdocument.h"

namespace {

const int recordCount = 100000;
const int columnCount = 20;

// Processor time of the process in ms: unlike the wall clock, not stretched by
// other work on a shared machine.
double cpuMs()
{
    // std::clock counts processor ticks of this process; for example, 2,500,000 ticks at 1,000,000
    // per second give 2500 ms.
    return std::clock() * 1000.0 / CLOCKS_PER_SEC;
}

QString seconds(double ms)
{
    // Shown to two decimals: 1234 ms prints as "1.23 s".
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

// A level of 20 text columns held in memory, with 100,000 loaded records of
// values like those of a catalogue: titles, names, years, numbers, dates.
void fill(BuVeskArchiveCategoryLevelData& level, VeskArchiveLevelData& data)
{
    // Twenty columns with ids COLUMN-0 to COLUMN-19 and names 字段1 to 字段20; the header writers read
    // these names.
    for (int c = 0; c < columnCount; ++c) {
        BuSysArchiveColumnData column(2);
        column.sysId = QStringLiteral("COLUMN-%1").arg(c);
        column.name = QStringLiteral("字段%1").arg(c + 1);
        level.columns.append(column);
    }
    // Reserving the full count keeps the list from regrowing during the 100,000 appends.
    data.records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i) {
        VeskArchiveLevelRecordData record;
        record.sysId = QStringLiteral("R%1").arg(i);
        QStringList& values = record.values;
        // Ten shaped values per record; for i = 0 they are Z001, 2000, 永久, 办公室, 0001,
        // Z001-2000-永久-1, the title, 责任者0, 文号〔2024〕0号 and 2024-01-01. rightJustified pads to four
        // digits but never truncates, so record 12344 gets 12345.
        values << QStringLiteral("Z001") << QString::number(2000 + i % 25) << QStringLiteral("永久")
               << QStringLiteral("办公室") << QString::number(i + 1).rightJustified(4, QLatin1Char('0'))
               << QStringLiteral("Z001-%1-永久-%2").arg(2000 + i % 25).arg(i + 1)
               << QStringLiteral("关于第%1号文件的请示及批复意见").arg(i) << QStringLiteral("责任者%1").arg(i % 50)
               << QStringLiteral("文号〔2024〕%1号").arg(i % 900)
               << QStringLiteral("2024-%1-%2")
                      .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                      .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        // Fills columns 11 to 20: rows with i % 3 != 0 get 备注(i % 97), while every third row (i =
        // 0, 3, 6, …) gets ten empty strings.
        while (values.size() < columnCount)
            values << (i % 3 ? QStringLiteral("备注%1").arg(i % 97) : QString());
        data.records.append(record);
    }
}

// The bare library: the same header and values as text cells, then one save.
double bareWrite(const VeskArchiveLevelData& data, const QString& path)
{
    // The timer starts before the document is built, so construction, cell writing and the save
    // are all counted.
    QElapsedTimer timer;
    timer.start();
    QXlsx::Document document;
    QXlsx::Worksheet* sheet = document.currentWorksheet();
    // The header goes in row 1 and record k in row k + 2; QXlsx rows and columns are 1-based.
    for (int c = 0; c < columnCount; ++c)
        sheet->writeString(1, c + 1, data.categoryLevel->columns.at(c).name);
    for (int k = 0; k < data.records.size(); ++k) {
        const QStringList& values = data.records.at(k).values;
        for (int c = 0; c < columnCount; ++c)
            sheet->writeString(k + 2, c + 1, values.at(c));
    }
    // A failed save returns -1, and runExportMeasure takes any negative value as failure.
    if (!document.saveAs(path))
        return -1;
    return timer.elapsed();
}

// The record page's export from the button press to its result box.
double pageExport(const ArchiveSheetExportFlow::Page& page, VeskArchiveLevelData& data, const QString& path,
                  QString* result)
{
    // The hook returns path in place of a file dialog, and it is reset once run returns.
    DesktopHooks::saveFileNameHook = [path](QWidget*, const QString&, const QString&, const QString&) { return path; };
    QElapsedTimer timer;
    // Stays -1 if no message box ever appears, which the caller counts as a failed export.
    double shown = -1;
    QTimer answer;
    // With interval 0 the timer fires whenever the event loop runs, so boxes are found only while
    // the flow runs an event loop, for example while a box is executing.
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                // Only the first box's time is kept, but result is overwritten by each box, so it
                // ends up holding the last box's title and text.
                if (shown < 0)
                    shown = timer.elapsed();
                *result = box->windowTitle() + QLatin1Char('|') + box->text();
                // Closing the box lets the flow carry on and run return.
                box->done(QMessageBox::Ok);
            }
        }
    });
    answer.start();
    QWidget panel;
    timer.start();
    // The flow reaches the records only through this lambda, which returns the same data that
    // bareWrite used.
    ArchiveSheetExportFlow::run(&panel, page, [&data]() { return &data; });
    DesktopHooks::saveFileNameHook = nullptr;
    return shown;
}

} // namespace

int runExportMeasure(const QStringList& args)
{
    Q_UNUSED(args)
    QTextStream out(stdout);
    // The temporary directory and its workbooks are removed when it goes out of scope on return.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The level has no category; data points at level, and fill fills both.
    BuVeskArchiveCategoryLevelData level(nullptr, BuSysArchiveTemplateData());
    VeskArchiveLevelData data(&level);
    fill(level, data);
    out << "Spreadsheet export, " << recordCount << " loaded records x " << columnCount << " columns\n";

    // The peak is reset before each measurement, so each figure covers only its own step.
    PeakMemory::resetPeak();
    double cpu = cpuMs();
    const double bare = bareWrite(data, dir.filePath(QStringLiteral("bare.xlsx")));
    const double bareCpu = cpuMs() - cpu;
    const double bareMemory = PeakMemory::peakMegabytes();
    if (bare < 0) {
        out << "  bare workbook writing failed\n";
        return 1;
    }
    out << "  bare workbook writing and save:  " << seconds(bare) << " (cpu " << seconds(bareCpu) << "), peak "
        << qRound(bareMemory) << " MB\n";

    int failures = 0;
    // The labels are padded to the same width (note the trailing space) so the printed columns
    // line up.
    const QList<QPair<QString, ArchiveSheetExportFlow::Page>> pages{
        {QStringLiteral("arrangement page"), ArchiveSheetExportFlow::arrangementPage()},
        {QStringLiteral("collection page "), ArchiveSheetExportFlow::collectionPage()}};
    for (const auto& entry : pages) {
        // Both pages write to the same path, and the second export overwrites the first.
        const QString path = dir.filePath(QStringLiteral("page.xlsx"));
        QString result;
        PeakMemory::resetPeak();
        cpu = cpuMs();
        const double took = pageExport(entry.second, data, path, &result);
        const double tookCpu = cpuMs() - cpu;
        const double memory = PeakMemory::peakMegabytes();
        // Counted as success only if a box was seen, its text ends with "100000条" and the file is
        // not empty.
        const bool ok = took >= 0 && result.endsWith(QString::number(recordCount) + QStringLiteral("条"))
                        && QFileInfo(path).size() > 0;
        // The return value is 0 only when both page exports succeed.
        failures += ok ? 0 : 1;
        // Ratios are taken against the bare write; "met" needs both success and under 6000 ms.
        out << "  " << entry.first << " export:      " << seconds(took) << " (cpu " << seconds(tookCpu) << "), peak "
            << qRound(memory) << " MB, " << QString::number(took / bare, 'f', 2) << "x bare (cpu "
            << QString::number(tookCpu / bareCpu, 'f', 2)
            << "x), goal under 6 s: " << (ok && took < 6000 ? "met" : "NOT met")
            << (ok ? "" : " (failed: " + result + ")") << '\n';
    }
    out.flush();
    return failures;
}
