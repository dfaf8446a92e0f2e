// Spreadsheet import of 100,000 rows x 20 columns (goal: under 15 s, under
// 1 GB), in the page's way: the workbook opened, the header read, the matched
// columns read row by row with the events run every few milliseconds under a
// progress dialog, then the business layer's import with the collection
// panel's progress callback. The baseline is BuArchiveCategoryLevel::import of the same rows
// already in memory, without a callback. The sheet is written here in the
// style of LibreOffice (shared strings, dates with a date format), or converted
// by LibreOffice itself when soffice is installed. Two hostile workbooks
// follow: one whose part lies about its size, and one whose rows all name one
// long shared string (goal: refused in under 2 s, under 100 MB, the store
// untouched).
#include "importmeasure.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTextStream>
#include <private/qzipreader_p.h>

#include "../peakmemory.h"
#include "collectiontestkit.h"
#include "importsheetkit.h"
#include "rawzip.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/importsheetreader.h"
#include "vesk/spreadsheetimport.h"
#include "xlsx/xlsxzipreader.h"

using namespace CollectionTestKit;

namespace {

const int rowCount = 100000;
const int sheetColumns = 20;

QString seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString ratio(double value, double base)
{
    return base > 0 ? QString::number(value / base, 'f', 2) + QStringLiteral("x") : QStringLiteral("-");
}

// The sheet: the file level's 14 columns by name, then 6 columns the level
// does not have. Titles are unique, so no two rows are equal.
ImportSheetKit::Sheet makeSheet(const QStringList& names)
{
    ImportSheetKit::Sheet sheet;
    QVariantList header;
    for (const QString& name : names)
        header << name;
    for (int extra = names.size(); extra < sheetColumns; ++extra)
        header << QStringLiteral("其他%1").arg(extra + 1);
    sheet.append(header);
    const QDate first(2020, 1, 1);
    for (int i = 0; i < rowCount; ++i) {
        QVariantList row;
        row << QStringLiteral("Z001") << (2020 + i % 5) << QStringLiteral("永久") << QStringLiteral("办公室") << (i + 1)
            << QStringLiteral("Z001-%1-Y-%2").arg(2020 + i % 5).arg(i + 1, 5, 10, QLatin1Char('0'))
            << QStringLiteral("关于第%1号文件的请示").arg(i) << QStringLiteral("责任者%1").arg(i % 50)
            << QStringLiteral("发〔2024〕%1号").arg(i) << first.addDays(i % 1500) << QStringLiteral("内部")
            << (i % 30 + 1) << QStringLiteral("%1").arg(i / 20 + 1, 4, 10, QLatin1Char('0'))
            << QStringLiteral("备注%1").arg(i % 100);
        while (row.size() < sheetColumns)
            row << QStringLiteral("附加%1").arg(i % 7);
        sheet.append(row);
    }
    return sheet;
}

// Every part of the workbook unpacked by the bounded reader; beside it Qt's
// zip reader, which the program used before. Both are the best of three
// runs. (The XML check is no pass of its own: the reader that reads each part
// checks it, within the page's reading.)
bool unpackTimes(const QString& path, double* bounded, double* qt)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    *bounded = *qt = 1e12;
    qint64 total = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QXlsx::ZipReader zip(bytes);
        qint64 boundedBytes = 0;
        for (int i = 0; i < zip.entries().size(); ++i) {
            QByteArray data;
            if (zip.read(i, &data, qint64(1) << 30) != QXlsx::ZipReader::Read)
                return false;
            boundedBytes += data.size();
        }
        *bounded = qMin(*bounded, double(timer.elapsed()));
        timer.restart();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QZipReader old(&buffer);
        total = 0;
        for (const QZipReader::FileInfo& info : old.fileInfoList())
            total += old.fileData(info.filePath).size();
        *qt = qMin(*qt, double(timer.elapsed()));
        if (total != boundedBytes)
            return false;
    }
    return total > 0;
}

// A workbook whose sheet part declares 1000 bytes and inflates to 2.6 GB (in
// 2.6 MB), opened by the page's reader: how soon it is refused, and what it
// costs in memory.
void lyingWorkbook(const QString& folder, QTextStream& out)
{
    const QString path = folder + QStringLiteral("/lying.xlsx");
    QList<RawZip::Entry> entries;
    RawZip::Entry workbook;
    workbook.name = QStringLiteral("xl/workbook.xml");
    workbook.content = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                       "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    sheet.data = RawZip::zeros(2496);
    sheet.declaredSize = 1000;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(RawZip::build({workbook, rels, sheet})) <= 0) {
            out << "  lying workbook: could not be written\n";
            return;
        }
    }
    PeakMemory::resetPeak();
    const double before = PeakMemory::residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    ImportSheetReader reader;
    const bool opened = reader.open(path);
    const double refusedMs = timer.nsecsElapsed() / 1e6;
    const double growth = PeakMemory::peakMegabytes() - before;
    const bool refused = !opened && reader.errorString().contains(QStringLiteral("文件部件过大"));
    out << "  lying workbook (1000 bytes declared, 2.6 GB inflated, " << QFileInfo(path).size() / 1024
        << " KB): " << (refused ? "refused" : "NOT refused") << " after " << QString::number(refusedMs / 1000.0, 'f', 3)
        << " s, memory growth " << QString::number(growth, 'f', 0)
        << " MB; goal under 2 s and under 100 MB: " << (refused && refusedMs < 2000 && growth < 100 ? "met" : "NOT met")
        << '\n';
}

// The bytes of every file under folder.
qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// A workbook of a few KB whose 2,000 rows name one shared string of 1 M
// characters in their title (the rows differ in another column), through the
// page's reading and, were the rows read, the business layer's import: how
// soon it is refused, and what the program and the store grow by.
void namedLongText(Fixture& fx, QTextStream& out)
{
    const QString path = fx.tmp.path() + QStringLiteral("/named.xlsx");
    {
        const QString named = QString(1 << 20, QLatin1Char('x'));
        ImportSheetKit::Sheet sheet{{QStringLiteral("题名"), QStringLiteral("备注")}};
        for (int i = 0; i < 2000; ++i)
            sheet.append({named, i});
        if (!ImportSheetKit::writeLibreOfficeStyle(path, sheet)) {
            out << "  named long text: the workbook could not be written\n";
            return;
        }
    }
    QStringList ids;
    for (const BuSysArchiveColumnData& column : fx.level()->getColumns()) {
        if (column.name == QLatin1String("题名") || column.name == QLatin1String("备注"))
            ids << column.sysId;
    }
    const qint64 storeBefore = folderBytes(fx.dataDir);
    PeakMemory::resetPeak();
    const double before = PeakMemory::residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    QString message;
    {
        ImportSheetReader reader;
        if (!reader.open(path)) {
            message = reader.errorString();
        } else {
            const QStringList headers = reader.headers();
            const QList<int> columns{headers.indexOf(QStringLiteral("题名")) + 1, headers.indexOf(QStringLiteral("备注")) + 1};
            if (!reader.readRows(columns, [](int) { return true; }))
                message = reader.errorString();
            reader.release();
            if (message.isEmpty())
                message = SpreadsheetImport::importRows(fx.business.data(), fx.level(), ids, reader.rows, nullptr,
                                                        nullptr, 0);
        }
    }
    const double refusedMs = timer.nsecsElapsed() / 1e6;
    const double growth = PeakMemory::peakMegabytes() - before;
    const double storeGrowth = double(folderBytes(fx.dataDir) - storeBefore) / (1024.0 * 1024.0);
    const bool refused = message.contains(QStringLiteral("32767"));
    out << "  a " << QFileInfo(path).size() / 1024 << " KB workbook whose 2,000 rows name one 1 M-character string: "
        << (refused ? "refused" : "NOT refused") << " after " << QString::number(refusedMs / 1000.0, 'f', 3)
        << " s, program growth " << QString::number(growth, 'f', 0) << " MB, store growth "
        << QString::number(storeGrowth, 'f', 1) << " MB; goal under 2 s, under 100 MB, 0: "
        << (refused && refusedMs < 2000 && growth < 100 && storeGrowth == 0 ? "met" : "NOT met") << '\n';
}

} // namespace

int runImportMeasure(const QStringList& args)
{
    Q_UNUSED(args)
    QTextStream out(stdout);
    Fixture fx;
    if (!fx.start()) {
        out << "import: the fixture could not start\n";
        return 1;
    }
    BuVeskArchiveCategoryLevelData* level = fx.level();
    QStringList names;
    QStringList ids;
    for (const BuSysArchiveColumnData& column : level->getColumns()) {
        names << column.name;
        ids << column.sysId;
    }

    // Set-up: the workbook.
    QElapsedTimer timer;
    timer.start();
    const QString path = fx.tmp.path() + QStringLiteral("/import.xlsx");
    {
        const ImportSheetKit::Sheet sheet = makeSheet(names);
        if (!ImportSheetKit::writeLibreOfficeStyle(path, sheet)) {
            out << "import: the sheet could not be written\n";
            return 1;
        }
    }
    QString producer = QStringLiteral("written in LibreOffice's style");
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!soffice.isEmpty()) {
        const QString converted = fx.tmp.path() + QStringLiteral("/converted");
        QDir().mkpath(converted);
        QProcess::execute(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                    QStringLiteral("xlsx"), QStringLiteral("--outdir"), converted, path});
        const QString result = converted + QStringLiteral("/import.xlsx");
        if (QFileInfo::exists(result) && QFile::remove(path) && QFile::rename(result, path))
            producer = QStringLiteral("saved by LibreOffice");
    }
    out << "Spreadsheet import, " << rowCount << " rows x " << sheetColumns << " columns (" << producer << ", "
        << QFileInfo(path).size() / 1024 << " KB, made in " << seconds(timer.elapsed()) << ")\n";

    // The page: open, header, rows of the matched columns, then the import
    // into the arranged zone with the progress dialog and callback of a panel.
    PeakMemory::resetPeak();
    timer.restart();
    int read = 0;
    QString pageError;
    double readMs = 0;
    {
        QProgressDialog progress(QStringLiteral("读取文件数据"), QStringLiteral("取消"), 0, 100);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setWindowModality(Qt::WindowModal);
        progress.show();
        QList<int> columns;
        ImportSheetReader reader;
        if (reader.open(path)) {
            const QStringList headers = reader.headers();
            for (const QString& name : qAsConst(names))
                columns << headers.indexOf(name) + 1;
        }
        reader.readRows(columns, [&progress](int) {
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
        reader.release();
        const QList<QStringList> rows = reader.rows;
        reader.rows.clear();
        read = rows.size();
        readMs = timer.elapsed();
        progress.setLabelText(QStringLiteral("导入数据"));
        progress.setMaximum(rows.size() + 1);
        progress.setValue(0);
        pageError = SpreadsheetImport::importRows(fx.business.data(), level, ids, rows,
                                                  &DasjContentPanel::commonProgress, &progress, 0);
        progress.done(0);
    }
    const double pageMs = timer.elapsed();
    const double pagePeak = PeakMemory::peakMegabytes();
    if (!pageError.isEmpty() || read != rowCount) {
        out << "import through the page failed (" << read << " rows read): " << pageError << '\n';
        return 1;
    }

    // The baseline: the same rows, read beforehand, imported by the business
    // layer alone into the collection pool.
    QList<QStringList> rows;
    {
        ImportSheetReader reader;
        reader.open(path);
        QList<int> columns;
        for (int c = 1; c <= names.size(); ++c)
            columns << c;
        reader.readRows(columns, nullptr);
        rows = reader.rows;
    }
    PeakMemory::resetPeak();
    const double rowsMb = PeakMemory::peakMegabytes();
    timer.restart();
    QString baseError;
    {
        BuArchiveCategoryLevel store(fx.business->session(), level);
        baseError = store.import(ids, rows, nullptr, nullptr, 1000000000);
    }
    const double baseMs = timer.elapsed();
    const double basePeak = PeakMemory::peakMegabytes();
    if (!baseError.isEmpty()) {
        out << "business import failed: " << baseError << '\n';
        return 1;
    }
    // The import step as the arrangement page runs it, under its panel's
    // progress callback, into the arranged zone, with other titles (a record equal to
    // one already in the zone is refused).
    const int titleAt = names.indexOf(QStringLiteral("题名"));
    for (QStringList& row : rows)
        row[titleAt].prepend(QLatin1Char('A'));
    timer.restart();
    QString arrangementError;
    {
        QProgressDialog progress(QStringLiteral("正在导入档案....."), QStringLiteral("取消"), 0, rows.size() + 1);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setWindowModality(Qt::WindowModal);
        progress.show();
        arrangementError = SpreadsheetImport::importRows(fx.business.data(), level, ids, rows,
                                                         &DazlAndDalyContentPanel::commonProgress, &progress, 0);
        progress.done(0);
    }
    const double arrangementMs = timer.elapsed();
    out << "  business import alone:      " << seconds(baseMs) << ", peak " << QString::number(basePeak, 'f', 0)
        << " MB (rows in memory beforehand: " << QString::number(rowsMb, 'f', 0) << " MB)\n";
    out << "  through the page's reading: " << seconds(pageMs) << " (reading " << seconds(readMs) << "), "
        << ratio(pageMs, baseMs) << " of the business import; goal under 15 s: " << (pageMs < 15000 ? "met" : "NOT met")
        << '\n';
    out << "  peak memory:                " << QString::number(pagePeak, 'f', 0) << " MB, " << ratio(pagePeak, basePeak)
        << " of the business import's; goal under 1024 MB: " << (pagePeak < 1024 ? "met" : "NOT met") << '\n';
    out << "  import step with the arrangement panel's callback: " << seconds(arrangementMs) << ", "
        << ratio(arrangementMs, baseMs) << " of the business import"
        << (arrangementError.isEmpty() ? QString() : QStringLiteral(" (failed: ") + arrangementError + ')') << '\n';
    double bounded = 0;
    double qt = 0;
    if (unpackTimes(path, &bounded, &qt))
        out << "  the workbook's parts unpacked by the bounded reader: " << seconds(bounded)
            << "; by Qt's zip reader: " << seconds(qt) << "; the page import "
            << ratio(pageMs, pageMs - bounded + qt) << " of what it would take with Qt's reader; goal within 1.10x: "
            << (pageMs <= 1.1 * (pageMs - bounded + qt) ? "met" : "NOT met") << '\n';
    else
        out << "  the workbook's parts could not be unpacked\n";
    lyingWorkbook(fx.tmp.path(), out);
    namedLongText(fx, out);
    return 0;
}
