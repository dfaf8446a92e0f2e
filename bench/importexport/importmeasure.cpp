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
// untouched); then a few KB sharing one formula of 1 M characters with cells
// far away (the same goal), and rows built to collide in a simple row hash
// imported beside equal records (goal: within 1.5 times honest rows).
//
// Then honest workbooks, each through the import page's reader and the
// report view, and saved by the report view with one cell written (goal:
// the save under 500 MB peak): those of 100,000 and 150,000 rows made by
// openpyxl and saved by LibreOffice, and the page import's own (goal: opens,
// under 450 MB peak); and catalogues of the shapes users bring (goal: opens,
// under 500 MB peak and 10 s, 100,000 rows under 5 s): 100,000 and 60,000 x
// 20 short texts "档案r-c 第k卷" saved by LibreOffice, which writes each as
// runs of two fonts; 100,000 x 20 Chinese titles of 20-40, 40 (also saved by
// LibreOffice) and 20 characters; numbers, dates and texts mixed in 200,000
// x 20 and 120,000 x 40, and in 150,000 x 20 saved by LibreOffice from a
// CSV; 100,000 x 20 a third of whose cells are inline rich text; 10,000 x 12
// whose last two columns hold texts of 2-30 KB in character references; a
// catalogue of 100,000 and 200,000 x 20 whose sheet and shared strings are
// bound to the prefix "x:", and openpyxl's 100,000 and 200,000 x 20 Chinese
// titles of 20-40 characters with the sheet bound to it afterwards, each
// beside its twin without the prefix (goal: within 1.5 times its CPU); 1,048,575 rows
// of a code, a number and six formulas with their results, plain or shared;
// 300,000 x 20 with eight columns of ISO dates (openpyxl's iso_dates); and
// the catalogues of the spreadsheet goal, rows named "goal catalogue":
// 200,000 x 20 distinct titles of 20 characters from openpyxl, from
// XlsxWriter (shared strings) and saved again by LibreOffice (runs of two
// fonts), 100,000 x 40 of them, and 100,000 x 20 Chinese titles of 40
// characters (goal: opens under 500 MB peak, 100,000 x 20 in under 5 s).
// Each reading is printed with its time, its CPU time, the program's peak
// (and its growth) and the most the allocator handed out beyond what it had
// before; the report view's with the work and the memory its load counted,
// beside their bounds. The workbooks are made once into the folder
// bench_importexport-workbooks beside the program (minutes with
// LibreOffice) and taken from there by later runs.
// Then the import at the format's limit, 1,048,576 rows x 20 columns read by
// the import page's reader: its peak, what the rows kept, and the reading
// memory beside them (goal under 100 MB).
//
// Last, a table of workbooks of a few KB to about a MB made to build
// gigabytes (many shared strings, relationships, sheet entries or style
// entries, long style texts, white space, empty elements or comments, UTF-16
// parts, one long text or one text of long pieces, millions of cells, data
// validations, conditional formats or merged ranges (saved by the report
// view too), one tag of 100,000 or 150,000 attributes, also in parts that
// declare latin1, UTF8, ascii or ISO-8859-1 or in UTF-16 after a processing
// instruction or CDATA, shared strings of runs whose runs one cell asks for),
// each through both (goal: each read or refused in under 10 s and 500 MB);
// then workbooks a little past what the bounds let through (6 M shared
// strings whose runs each name a font of their own, or all one font, with
// A1's runs asked for; 32 M cell formats; fonts, number formats or run fonts
// of 20,000 characters; a shared formula of 8 M characters, or moved to 512 far
// cells; 16 M column entries; 64 M differential styles or cell styles; 16 M
// defined names; 1,000 rows of 16,384 cells sharing one formula; cells, rows
// and shared strings of 255 attributes each, prefixed or not, and 2,000 of
// them whose attribute names of 1,000 bytes differ only at their end; 30 GB
// of white space in the sheet data, between two rows, after the sheet or
// after the shared strings, prefixed or not; 48 M merged ranges; 64 sheets of
// 2.49 M cells and 8 of 19.9 M), each through both (goal: read or refused in
// under 5 s and 450 MB, so that a machine half as fast stays under 10 s);
// sheets whose CRC-32 is wrong beside the same sheets whole (an honest
// catalogue of 500,000 rows, 5.5 GB of white space after the sheet data),
// each through both (goal: refused as damaged in at most 1.5 times the CPU
// of reading the sheet whole); and the second-load bound: a workbook refused at the memory bound read in
// a program of its own and right after an honest one was read and let go
// (goal: alike). "--row TEXT" chooses the rows whose names hold TEXT, and
// nothing else is measured:
//     bench_importexport --row mixed --row UTF-16
// The tags of 150,000 and 300,000 attributes in each encoding take 2 and 10
// minutes each on a reader that does not bound them, and are measured only
// when chosen, all twelve or those of one size:
//     bench_importexport --row "attributes,"
//     bench_importexport --row "150,000 distinct attributes"
#include "importmeasure.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <private/qzipreader_p.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <thread>
#include <time.h>

#include "../peakmemory.h"
#include "catalogueworkbooks.h"
#include "collectiontestkit.h"
#include "importsheetkit.h"
#include "hostileworkbooks.h"
#include "rawzip.h"
#include "business/session.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbsql.h"
#include "tallystore/recordvalues.h"
#include "vesk/core/xlsxtablemodel.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/importsheetreader.h"
#include "vesk/xlsxtableview.h"
#include "vesk/spreadsheetimport.h"
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"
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

// A workbook written byte by byte whose sheetCount sheets all name the one
// sheet part given (its name is set here); false when it cannot be written.
bool writeRawWorkbook(const QString& path, int sheetCount, RawZip::Entry sheet)
{
    RawZip::Entry workbook;
    workbook.name = QStringLiteral("xl/workbook.xml");
    workbook.content = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    for (int i = 1; i <= sheetCount; ++i)
        workbook.content += "<sheet name=\"S" + QByteArray::number(i) + "\" sheetId=\"" + QByteArray::number(i)
                            + "\" r:id=\"rId1\"/>";
    workbook.content += "</sheets></workbook>";
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(RawZip::build({workbook, rels, sheet})) > 0;
}

// Opens path with the page's reader (or, with formulas, as a workbook whose
// formulas are read, as the report view reads it: the page's reader keeps
// only their results): whether it was refused with a message holding
// expected, after how long, and the growth of the program's peak memory.
bool refusedByReader(const QString& path, const QString& expected, double* ms, double* growth, bool formulas = false)
{
    PeakMemory::resetPeak();
    const double before = PeakMemory::residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    bool opened = false;
    QString error;
    if (formulas) {
        const QXlsx::Document document(path);
        opened = document.load();
        error = document.errorString();
    } else {
        ImportSheetReader reader;
        opened = reader.open(path);
        error = reader.errorString();
    }
    *ms = timer.nsecsElapsed() / 1e6;
    *growth = PeakMemory::peakMegabytes() - before;
    return !opened && error.contains(expected);
}

// A workbook whose sheet part declares 1000 bytes and inflates to 2.6 GB (in
// 2.6 MB), opened by the page's reader: how soon it is refused, and what it
// costs in memory.
void lyingWorkbook(const QString& folder, QTextStream& out)
{
    const QString path = folder + QStringLiteral("/lying.xlsx");
    RawZip::Entry sheet;
    sheet.data = RawZip::zeros(2496);
    sheet.declaredSize = 1000;
    if (!writeRawWorkbook(path, 1, sheet)) {
        out << "  lying workbook: could not be written\n";
        return;
    }
    double refusedMs = 0;
    double growth = 0;
    const bool refused = refusedByReader(path, QStringLiteral("文件已损坏"), &refusedMs, &growth);
    out << "  lying workbook (1000 bytes declared, 2.6 GB inflated, " << QFileInfo(path).size() / 1024
        << " KB): " << (refused ? "refused" : "NOT refused") << " after " << QString::number(refusedMs / 1000.0, 'f', 3)
        << " s, memory growth " << QString::number(growth, 'f', 0)
        << " MB; goal under 2 s and under 100 MB: " << (refused && refusedMs < 2000 && growth < 100 ? "met" : "NOT met")
        << '\n';
}

// A sheet part whose A1 shares one formula of references references
// ("A1+A1+...") with cells cells of column XFA from row 1,000,000 on.
// A workbook of about 3 KB whose sheet part shares one formula of 1 M
// characters ("A1+A1+...") with 64 cells of column XFA from row 1,000,000
// on, each of which would hold 3.7 M characters (references such as
// XFA1000000): named by 8 sheets, as a workbook made to be read many times
// over, and by one sheet, which the bound on the formulas refuses.
RawZip::Entry sharedFormulaSheet(int references, int cells)
{
    QByteArray master = QByteArray("A1+").repeated(references);
    master.chop(1);
    RawZip::Entry sheet;
    sheet.content = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                    "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:XFA"
                    + QByteArray::number(1000000 + cells - 1) + "\" si=\"0\">" + master + "</f><v>0</v></c></row>";
    for (int i = 0; i < cells; ++i)
        sheet.content += "<row r=\"" + QByteArray::number(1000000 + i) + "\"><c r=\"XFA"
                         + QByteArray::number(1000000 + i) + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
    sheet.content += "</sheetData></worksheet>";
    return sheet;
}

void sharedFormulaWorkbook(const QString& folder, QTextStream& out)
{
    const RawZip::Entry sheet = sharedFormulaSheet(333334, 64);
    for (const int sheets : {8, 1}) {
        const QString path = folder + QStringLiteral("/formula%1.xlsx").arg(sheets);
        if (!writeRawWorkbook(path, sheets, sheet)) {
            out << "  shared formula workbook: could not be written\n";
            return;
        }
        double refusedMs = 0;
        double growth = 0;
        const bool refused
            = refusedByReader(path, sheets > 1 ? QStringLiteral("同一部件") : QStringLiteral("共享公式展开的文字过多"),
                              &refusedMs, &growth, sheets == 1);
        out << "  a " << QString::number(QFileInfo(path).size() / 1024.0, 'f', 1) << " KB workbook whose " << sheets
            << (sheets > 1 ? " sheets expand" : " sheet expands (read with its formulas)")
            << " one 1 M-character shared formula: "
            << (refused ? "refused" : "NOT refused") << " after " << QString::number(refusedMs / 1000.0, 'f', 3)
            << " s, peak " << QString::number(growth, 'f', 0)
            << " MB above the program before; goal under 2 s, under 100 MB: "
            << (refused && refusedMs < 2000 && growth < 100 ? "met" : "NOT met") << '\n';
    }
}

// The business import of rows into the arranged zone of a new data
// directory whose zone already holds two equal records, which makes the
// import compare its rows in memory: the rows give the title, the other
// required columns take one value for all. The milliseconds it took, and the
// pairs of rows compared.
double importBesideEqualRecords(const QStringList& titles, quint64* comparisons, QString* error)
{
    Fixture fx;
    if (!fx.start()) {
        *error = QStringLiteral("the fixture could not start");
        return 0;
    }
    QStringList ids;
    QStringList common;
    int titleAt = -1;
    for (const BuSysArchiveColumnData& column : fx.level()->getColumns()) {
        if (column.sysId == title)
            titleAt = ids.size();
        else if (!column.isNotNull)
            continue;
        ids << column.sysId;
        common << (column.sysId == bgqx ? QStringLiteral("永久") : column.sysId == jgwt ? QStringLiteral("办公室")
                                                                                      : QStringLiteral("1"));
    }
    QList<QStringList> rows;
    for (const QString& text : titles) {
        rows.append(common);
        rows.last()[titleAt] = text;
    }
    QStringList equal = common;
    equal[titleAt] = QStringLiteral("相同");
    {
        // Stored as they are (saving a record would number it apart).
        DbArchivesCategoryLevel rows(Session::userOf(fx.business->session()), fx.level());
        for (int i = 0; i < 2; ++i) {
            *error = rows.insert(DbSql::newId(), ids, equal, 0);
            if (!error->isEmpty())
                return 0;
        }
    }
    BuArchiveCategoryLevel store(fx.business->session(), fx.level());
    const quint64 before = RecordValues::comparisonCount();
    QElapsedTimer timer;
    timer.start();
    *error = store.import(ids, rows, nullptr, nullptr, 0);
    const double ms = timer.nsecsElapsed() / 1e6;
    *comparisons = RecordValues::comparisonCount() - before;
    return ms;
}

// 8,190 titles made of the blocks "0@" and "1!" (all one value of h * 31 + c)
// beside 8,190 honest titles of the same length.
void collidingRows(QTextStream& out)
{
    QStringList colliding;
    QStringList honest;
    for (int i = 2; i < 8192; ++i) {
        QString text;
        for (int bit = 12; bit >= 0; --bit)
            text += (i >> bit) & 1 ? QStringLiteral("1!") : QStringLiteral("0@");
        colliding.append(text);
        honest.append(QStringLiteral("文件%1").arg(i, 24, 10, QLatin1Char('0')));
    }
    quint64 collidingPairs = 0;
    quint64 honestPairs = 0;
    QString collidingError;
    QString honestError;
    // The best of three runs each, taken in turn.
    double honestMs = 1e12;
    double collidingMs = 1e12;
    for (int run = 0; run < 3; ++run) {
        honestMs = qMin(honestMs, importBesideEqualRecords(honest, &honestPairs, &honestError));
        collidingMs = qMin(collidingMs, importBesideEqualRecords(colliding, &collidingPairs, &collidingError));
    }
    if (!honestError.isEmpty() || !collidingError.isEmpty()) {
        out << "  rows built to collide: the import failed: " << collidingError << honestError << '\n';
        return;
    }
    const double r = honestMs > 0 ? collidingMs / honestMs : 0;
    out << "  8,190 rows built to collide in a row hash, two equal records in the zone: " << seconds(collidingMs)
        << ", " << QString::number(r, 'f', 2) << " times 8,190 honest rows (" << seconds(honestMs)
        << "); rows compared in pairs " << collidingPairs << " and " << honestPairs
        << "; goal R <= 1.5: " << (r <= 1.5 ? "met" : "NOT met") << '\n';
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

// One reading of a workbook: how long, the program's peak and its growth
// while it ran, and what came of it.
struct Reading
{
    double ms = 0;
    // The process's CPU time over the same span: on a busy machine the
    // elapsed time grows with what other programs do, this does not.
    double cpuMs = 0;
    double peak = 0;
    double growth = 0;
    // The most bytes the allocator had handed out at once beyond what it had
    // before, in MB (sampled, see AllocatedPeak).
    double allocated = 0;
    QString outcome;
};

// The bytes the allocator has handed out and not had back, every thread's.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The most bytes the allocator hands out at once while it lives, sampled
// by a thread of its own, whose CPU time is told apart. The allocator counts
// them under its lock, which the reading waits for meanwhile: on a heap of
// many free pieces a count takes milliseconds, so the sampler waits fifty
// times as long as the last count took (a millisecond at least), and the
// reading is kept waiting no more than about 2% of its time.
class AllocatedPeak
{
public:
    AllocatedPeak()
        : m_before(allocatedBytes())
        , m_peak(m_before)
        , m_sampler([this] {
            while (!m_done) {
                const auto start = std::chrono::steady_clock::now();
                m_peak = qMax(m_peak.load(), allocatedBytes());
                const auto took = std::chrono::steady_clock::now() - start;
                std::this_thread::sleep_for(
                    std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1), 50 * took));
            }
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            m_samplerMs = t.tv_sec * 1e3 + t.tv_nsec / 1e6;
        })
    { }
    ~AllocatedPeak() { stop(); }
    // The peak's growth over what was handed out before, in MB.
    double stop()
    {
        if (!m_done) {
            m_done = true;
            m_sampler.join();
            m_peak = qMax(m_peak.load(), allocatedBytes());
        }
        return double(m_peak - m_before) / (1024.0 * 1024.0);
    }
    // The CPU time the sampling took, once stopped.
    double samplerMs() const { return m_samplerMs; }

private:
    const qint64 m_before;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_done{false};
    double m_samplerMs = 0;
    std::thread m_sampler;
};

// The CPU time the process has used, in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What read() does, measured; its result is the outcome. Without trim,
// the heap freed before stays resident (PeakMemory::resetPeak).
Reading measured(const std::function<QString()>& read, bool trim = true)
{
    Reading r;
    PeakMemory::resetPeak(trim);
    const double before = PeakMemory::residentMegabytes();
    QElapsedTimer timer;
    AllocatedPeak allocated;
    const double cpuBefore = processCpuMs();
    timer.start();
    r.outcome = read();
    r.ms = timer.nsecsElapsed() / 1e6;
    r.allocated = allocated.stop();
    r.cpuMs = processCpuMs() - cpuBefore - allocated.samplerMs();
    r.peak = PeakMemory::peakMegabytes();
    r.growth = r.peak - before;
    malloc_trim(0);
    return r;
}

// The workbook at path through the import page's reader: opened, its header
// and the rows of every column it names read.
QString byImportReader(const QString& path)
{
    ImportSheetReader reader;
    if (!reader.open(path))
        return QStringLiteral("refused: ") + reader.errorString();
    QList<int> all;
    const int named = qMax(1, reader.headers().size());
    for (int c = 1; c <= named; ++c)
        all << c;
    return reader.readRows(all, nullptr) ? QStringLiteral("read, %1 rows").arg(reader.rows.size())
                                         : QStringLiteral("refused: ") + reader.errorString();
}

// The workbook at path opened by model, the report view's, which loads every sheet.
QString byReportView(XlsxTableModel& model, const QString& path)
{
    const QString result = model.xlsxOpen(path);
    if (!result.isEmpty())
        return QStringLiteral("refused: ") + result.section(QLatin1Char('\n'), 1);
    // The work and the memory the load counted, beside their bounds.
    const QXlsx::LoadBudget& budget = model.xlsxDocument()->loadBudget();
    const double mb = 1024.0 * 1024.0;
    return QStringLiteral("read, %1 rows, work %2 G of %3 G allowed, held %4 MB (peak %5 MB) of %6 MB")
        .arg(model.rowCount())
        .arg(budget.work / 1e9, 0, 'f', 2)
        .arg(budget.workAllowed() / 1e9, 0, 'f', 1)
        .arg(budget.bytes / mb, 0, 'f', 0)
        .arg(budget.peak / mb, 0, 'f', 0)
        .arg(budget.maxBytes / mb, 0, 'f', 0);
}

// What a row of the workbook tables must meet: a time and a peak of the
// program's memory (0: none), and whether the workbook must open (or the
// step be done).
struct Goal
{
    double ms = 0;
    double peak = 0;
    bool opens = false;
};

QString figures(const Reading& r, const Goal& goal)
{
    const bool met = (goal.ms <= 0 || r.ms < goal.ms) && (goal.peak <= 0 || r.peak < goal.peak)
                     && (!goal.opens || !r.outcome.startsWith(QLatin1String("refused")));
    return seconds(r.ms) + QStringLiteral(" (CPU ") + seconds(r.cpuMs) + QStringLiteral("), peak ")
           + QString::number(r.peak, 'f', 0) + QStringLiteral(" MB (+") + QString::number(r.growth, 'f', 0)
           + QStringLiteral(" MB, allocated +") + QString::number(r.allocated, 'f', 0) + QStringLiteral(" MB), ")
           + (met ? QStringLiteral("met") : QStringLiteral("NOT met")) + QStringLiteral("; ") + r.outcome.left(160);
}

// A step taken on a workbook the report view opened, measured on its own:
// its label, its goal and the step, whose result is its outcome ("refused:
// ..." when it could not be done).
struct Step
{
    const char* label;
    Goal goal;
    std::function<QString(XlsxTableModel&)> run;
};

// The report view's save to a file in folder, with one cell written first
// so that the sheet is saved changed.
Step reportSave(const QString& folder, const Goal& goal)
{
    return {"report view save:", goal, [folder](XlsxTableModel& model) {
                const QString path = folder + QStringLiteral("/saved.xlsx");
                model.xlsxSetValue(2, 1, QStringLiteral("已改"));
                const QString error = XlsxTableView::saveas(&model, path);
                const qint64 size = QFileInfo(path).size();
                QFile::remove(path);
                return error.isEmpty() ? QStringLiteral("saved, %1 KB").arg(size / 1024.0, 0, 'f', 1)
                                       : QStringLiteral("refused: ") + error;
            }};
}

// A workbook's readings by the import page's reader and the report view.
struct Readings
{
    Reading import;
    Reading report;
};

// The workbook at path through the import page's reader and, with
// reportView, the report view's model, then the steps on what the model
// opened; printed as soon as measured.
Readings measureWorkbook(const QString& name, const QString& path, const Goal& goal, bool reportView, QTextStream& out,
                         const std::vector<Step>& after = {})
{
    out << "    " << name << " (" << QString::number(QFileInfo(path).size() / 1024.0, 'f', 0) << " KB)\n";
    out.flush();
    Readings readings;
    const Reading& import = readings.import = measured([&path] { return byImportReader(path); });
    out << "      import reader: " << figures(import, goal) << '\n';
    out.flush();
    if (!reportView)
        return readings;
    XlsxTableModel model;
    const Reading& report = readings.report = measured([&] { return byReportView(model, path); });
    out << "      report view:   " << figures(report, goal) << '\n';
    out.flush();
    for (const Step& step : after) {
        if (report.outcome.startsWith(QLatin1String("refused"))) {
            out << "      " << step.label << " not measured, the report view did not open the workbook\n";
            continue;
        }
        const Reading r = measured([&] { return step.run(model); });
        out << "      " << step.label << ' ' << figures(r, step.goal) << '\n';
        out.flush();
    }
    return readings;
}

// The CPU time of each reader of a workbook bound to the prefix "x:" beside
// that of its twin without it, measured just before (goal: within 1.5 times).
void besideTwin(const Readings& prefixed, const Readings& twin, QTextStream& out)
{
    const double import = prefixed.import.cpuMs / qMax(1.0, twin.import.cpuMs);
    const double report = prefixed.report.cpuMs / qMax(1.0, twin.report.cpuMs);
    const bool read = !prefixed.import.outcome.startsWith(QLatin1String("refused"))
                      && !prefixed.report.outcome.startsWith(QLatin1String("refused"));
    out << "      CPU beside the twin without the prefix: import reader " << QString::number(import, 'f', 2)
        << "x, report view " << QString::number(report, 'f', 2)
        << "x; goal within 1.50x: " << (read && import <= 1.5 && report <= 1.5 ? "met" : "NOT met") << '\n';
    out.flush();
}

// Whether the row named name is to be measured: every row when no names
// were asked for, else the rows whose names hold one of them.
bool chosen(const QStringList& only, const QString& name)
{
    if (only.isEmpty())
        return true;
    for (const QString& part : only)
        if (name.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether a row given alone is to be measured: only when its name was asked for.
bool chosenAlone(const QStringList& only, const QString& name, bool alone)
{
    return alone ? !only.isEmpty() && chosen(only, name) : chosen(only, name);
}

// A cell's runs, asked for as the report dialog's template copy asks.
Step runsOfA1(const Goal& goal)
{
    return {"A1's runs and a copy of A1:", goal, [](XlsxTableModel& model) {
                const auto cell = model.xlsxDocument()->cellAt(1, 1);
                const int count = cell ? cell->richString().fragmentCount() : 0;
                const QXlsx::CellRangeCopy copy = model.xlsxCopy(1, 1, 1, 1);
                return QStringLiteral("%1 runs, A1 copied").arg(count);
            }};
}

// The workbook make() gives, written to folder and measured through both
// readers, then the steps after.
void measureMade(const QString& folder, const QString& name, const std::function<QByteArray()>& make,
                 const Goal& goal, const std::vector<Step>& after, QTextStream& out)
{
    const QString path = folder + QStringLiteral("/hostile.xlsx");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(make()) <= 0) {
        out << "    " << name << ": could not be written\n";
        return;
    }
    file.close();
    measureWorkbook(name, path, goal, true, out, after);
    QFile::remove(path);
}

void hostileWorkbooks(const QString& folder, const QStringList& only, QTextStream& out)
{
    using namespace HostileWorkbooks;
    out << "  Workbooks made to build much, each through the import page's reader and the report view's "
           "(goal: read or refused in under 10 s and 500 MB peak):\n";
    const qint64 mb = 1 << 20;
    const Goal goal{10000, 500, false};
    const Step runs = runsOfA1(goal);
    struct Row
    {
        Row(const QString& name, const std::function<QByteArray()>& make, const std::vector<Step>& after = {},
            bool alone = false)
            : name(name), make(make), after(after), alone(alone)
        { }
        QString name;
        std::function<QByteArray()> make;
        std::vector<Step> after;
        // Measured only when asked for by name (it takes minutes).
        bool alone;
    };
    std::vector<Row> rows{
        {"49 M one-character shared strings", [] { return sharedStrings(49000000); }},
        {"8 M <xf> entries in the style part", [] { return styleEntries(8000000); }},
        {"900 MB of white space after </sheetData>", [] { return blanksAfterSheetData(900 * mb); }},
        {"300 MB of white space after </sheetData>", [] { return blanksAfterSheetData(300 * mb); }},
        {"one inline cell of 900 M characters", [] { return longInlineCell(900000000); }},
        {"one plain formula of 300 M characters", [] { return longFormula(300000000); }},
        {"20 M empty cells on one sheet", [] { return emptyCells(20000000); }},
        {"3.77 M numbers, every column read", [] { return numbers(230 * 16384); }},
        {"8 sheets of 2.49 M cells, distinct parts", [] { return sheetsOfEmptyCells(8, 2490000, false); }},
        {"8 sheets of 2.49 M cells, one part", [] { return sheetsOfEmptyCells(8, 2490000, true); }},
        {"10 MB of empty elements <a/> after </sheetData>", [] { return afterSheetData("<a/>", 10 * mb / 4); }},
        {"30 MB of empty elements <a/> after </sheetData>", [] { return afterSheetData("<a/>", 30 * mb / 4); }},
        {"100 MB of empty elements <a/> after </sheetData>", [] { return afterSheetData("<a/>", 100 * mb / 4); }},
        {"300 MB of empty elements <a/> after </sheetData>", [] { return afterSheetData("<a/>", 300 * mb / 4); }},
        {"300 MB of relationships of the workbook", [] { return relationships(300 * mb); }},
        {"100 MB of <sheet> entries naming one part", [] { return sheetEntries(100 * mb); }},
        {"65,000 fonts, each named by 5,000 characters", [] { return longStyleTexts(true, 65000, 5000); }},
        {"65,000 number formats, each a code of 5,000 characters", [] { return longStyleTexts(false, 65000, 5000); }},
        {"60,000 shared strings whose runs each name a 5,000-character font", [] { return richRunFonts(60000, 5000); }},
        {"UTF-16 sheet with 300 MB of white space after </sheetData>",
         [] { return afterSheetData(" ", 150 * mb, true); }},
        {"UTF-16 sheet with 300 MB of element text after </sheetData>",
         [] { return afterSheetData("x", 150 * mb, true, "<a>", "</a>"); }},
        {"UTF-16 sheet with 200 MB of comments after </sheetData>, then saved by the report view",
         [] {
             const QByteArray comment = "<!-- a comment of thirty bytes -->";
             return afterSheetData(comment, 100 * mb / comment.size(), true);
         },
         {reportSave(folder, goal)}},
        {"one shared string of 80 <t> pieces of 4 M characters",
         [] { return longTextPieces(TextPieces::SharedTexts, 80, 4000000); }},
        {"one shared string of 80 runs of 4 M characters",
         [] { return longTextPieces(TextPieces::SharedRuns, 80, 4000000); }},
        {"one inline string of 22 <t> pieces of 4 M characters",
         [] { return longTextPieces(TextPieces::InlineTexts, 22, 4000000); }},
        {"one row start tag with 100,000 distinct attributes", [] { return manyAttributes(100000, true); }},
        {"one start tag after </sheetData> with 100,000 distinct attributes",
         [] { return manyAttributes(100000, false); }},
        {"3 M data validations after </sheetData>", [] { return dataValidations(3000000); }},
        {"2 M conditional formats after </sheetData>", [] { return conditionalFormats(2000000); }},
        {"6 M merged ranges of two cells, then saved by the report view", [] { return mergedRanges(6000000); },
         {reportSave(folder, goal)}},
        {"a 5 MB workbook of 1.65 M shared strings of two runs each, then A1's runs asked for",
         [] { return sharedStringsOfRuns(1650000); }, {runs}},
    };
    // One start tag of many attributes in every encoding a part may declare
    // or be written in: the bound on the attributes must hold in each.
    const struct
    {
        const char* spelling;
        QByteArray encoding;
        bool wide;
        QByteArray text;
    } encodings[] = {
        {"declared latin1", "latin1", false, "a"},
        {"declared UTF8", "UTF8", false, "a"},
        {"declared ascii", "ascii", false, "a"},
        {"declared ISO-8859-1", "ISO-8859-1", false, "a"},
        {"UTF-16, after <?pi \"?>", "UTF-16", true, "a<?pi \"?>"},
        {"UTF-16, after a CDATA section", "UTF-16", true, "<![CDATA[\" <a]]>"},
    };
    for (const qint64 count : {150000, 300000})
        for (const auto& e : encodings)
            rows.push_back({QStringLiteral("one row start tag with %1 distinct attributes, %2")
                                .arg(QLocale(QLocale::English).toString(count), QLatin1String(e.spelling)),
                            [e, count] { return declaredManyAttributes(e.encoding, count, e.wide, e.text); },
                            {},
                            true});
    for (const Row& row : rows)
        if (chosenAlone(only, row.name, row.alone))
            measureMade(folder, row.name, row.make, goal, row.after, out);
}

// Workbooks a little past what the bounds let through: shared strings of
// runs that each name a font of their own (and, beside them, all one font),
// styles at four times and a shared formula at eight times the sizes of the
// table above, millions of column entries, differential styles, cell styles
// and defined names (parts only the XML reader reads), rows of cells sharing
// one formula across the sheet, each through both readers (goal:
// read or refused in under 5 s and 450 MB, so that a machine half as fast
// stays under 10 s).
void nearBoundWorkbooks(const QString& folder, const QStringList& only, QTextStream& out)
{
    using namespace HostileWorkbooks;
    out << "  Workbooks near the bounds, each through the import page's reader and the report view's "
           "(goal: read or refused in under 5 s and 450 MB peak):\n";
    const Goal goal{5000, 450, false};
    const Step runs = runsOfA1(goal);
    const auto formula = [](int references, int cells, int sheets) {
        RawZip::Entry sheet = sharedFormulaSheet(references, cells);
        sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
        QList<int> parts;
        for (int i = 0; i < sheets; ++i)
            parts << 1;
        return package(parts, {sheet});
    };
    const struct
    {
        QString name;
        std::function<QByteArray()> make;
        std::vector<Step> after;
    } rows[] = {
        {"6 M shared strings, each run naming a font of its own, then A1's runs asked for",
         [] { return richRunFonts(6000000, 8); }, {runs}},
        {"6 M shared strings, each run naming one font, then A1's runs asked for",
         [] { return richRunFonts(6000000, 8, false); }, {runs}},
        {"32 M <xf> entries in the style part", [] { return styleEntries(32000000); }, {}},
        {"65,000 fonts, each named by 20,000 characters", [] { return longStyleTexts(true, 65000, 20000); }, {}},
        {"65,000 number formats, each a code of 20,000 characters",
         [] { return longStyleTexts(false, 65000, 20000); }, {}},
        {"60,000 shared strings whose runs each name a 20,000-character font",
         [] { return richRunFonts(60000, 20000); }, {}},
        {"one shared formula of 8 M characters with 64 far cells", [formula] { return formula(2666667, 64, 1); }, {}},
        {"one 1 M-character shared formula with 512 far cells", [formula] { return formula(333334, 512, 1); }, {}},
        {"one 1 M-character shared formula with 64 far cells named by 64 sheets",
         [formula] { return formula(333334, 64, 64); }, {}},
        {"16 M <col> entries", [] { return columnEntries(16000000); }, {}},
        {"64 M differential styles (<dxf>) in the style part", [] { return differentialStyles(64000000); }, {}},
        {"64 M cell styles (<cellStyle>) in the style part",
         [] {
             return styleListEntries("cellStyles", "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>",
                                     64000000);
         },
         {}},
        {"16 M defined names in the workbook part", [] { return definedNames(16000000); }, {}},
        {"1,000 rows of 16,384 cells sharing one formula across the sheet",
         [] { return sharedFormulaRows(1000); }, {}},
    };
    for (const auto& row : rows)
        if (chosen(only, row.name))
            measureMade(folder, row.name, row.make, goal, row.after, out);
    // Tags of 255 attributes each, whose names a reader compares with each
    // other: cells, rows and shared strings, with the prefix "x:" (read by
    // the XML reader) and without (the byte scanner), far more than the
    // work bound lets through; and the shapes of the table above at eight
    // times their size.
    const struct
    {
        const char* shape;
        AttributeTags where;
        qint64 count;
    } tags[] = {
        {"1 M cells", AttributeTags::Cells, 1000000},
        {"800,000 rows", AttributeTags::Rows, 800000},
        {"800,000 shared strings", AttributeTags::Strings, 800000},
    };
    for (const bool prefixed : {true, false})
        for (const auto& tag : tags) {
            const QString name = QStringLiteral("%1 of 255 attributes each%2")
                                     .arg(QLatin1String(tag.shape),
                                          prefixed ? QStringLiteral(", prefixed x:") : QString());
            if (chosen(only, name))
                measureMade(folder, name,
                            [tag, prefixed] { return manyAttributeTags(tag.where, tag.count, 255, prefixed); },
                            goal, {}, out);
        }
    // The same shapes, 2,000 tags of each, whose 255 attributes have names
    // of 1,000 bytes that differ only at their end, which every comparison
    // reads to its end; without the prefix, then with it.
    for (const auto& tag : tags)
        for (const bool prefixed : {false, true}) {
            const QString name = QStringLiteral("2,000 %1 of 255 attributes of 1,000-byte names each%2")
                                     .arg(QLatin1String(tag.where == AttributeTags::Cells  ? "cells"
                                                        : tag.where == AttributeTags::Rows ? "rows"
                                                                                           : "shared strings"),
                                          prefixed ? QStringLiteral(", prefixed x:") : QString());
            if (chosen(only, name))
                measureMade(
                    folder, name,
                    [tag, prefixed] {
                        return attributeTags(tag.where, 2000, longNamedAttributes(255, 1000, false), prefixed);
                    },
                    goal, {}, out);
        }
    // Runs of 30 GB of white space, past the bound of work at a fifth of
    // their length: in the sheet data, between two rows, after the sheet and
    // after the shared strings; without the prefix, then bound to x:.
    const struct
    {
        const char* place;
        BlankRun where;
    } blanks[] = {
        {"in the sheet data after its last row", BlankRun::InSheetData},
        {"between two rows", BlankRun::BetweenRows},
        {"after </worksheet>", BlankRun::AfterSheet},
        {"after </sst>", BlankRun::AfterStrings},
    };
    for (const auto& run : blanks)
        for (const bool prefixed : {false, true}) {
            const QString name
                = QStringLiteral("30 GB of white space %1%2")
                      .arg(QLatin1String(run.place), prefixed ? QStringLiteral(", prefixed x:") : QString());
            if (chosen(only, name))
                measureMade(
                    folder, name, [run, prefixed] { return blankRun(run.where, qint64(30) << 30, prefixed); }, goal, {},
                    out);
        }
    const struct
    {
        QString name;
        std::function<QByteArray()> make;
    } larger[] = {
        {"48 M merged ranges of two cells", [] { return mergedRanges(48000000); }},
        {"64 sheets of 2.49 M cells, distinct parts", [] { return sheetsOfEmptyCells(64, 2490000, false); }},
        {"8 sheets of 19.9 M cells, distinct parts", [] { return sheetsOfEmptyCells(8, 19920000, false); }},
    };
    for (const auto& row : larger)
        if (chosen(only, row.name))
            measureMade(folder, row.name, row.make, goal, {}, out);
}

// A catalogue of rows rows x 8 columns as openpyxl writes one (inline
// strings beside numbers): a code, a year, a title, a person responsible,
// the retention period, pages, the office and a note. Deflated a MB at a
// time.
RawZip::Entry catalogueSheet(qint64 rows)
{
    using namespace HostileWorkbooks;
    return numberedPart(
        QStringLiteral("xl/worksheets/sheet1.xml"), sheetHead() + "<sheetData>", rows,
        [](qint64 i) {
            const QByteArray r = QByteArray::number(i + 1);
            const QByteArray year = QByteArray::number(2020 + i % 5);
            const auto text = [&r](char column, const QByteArray& value) {
                return "<c r=\"" + QByteArray(1, column) + r + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
            };
            const auto number = [&r](char column, const QByteArray& value) {
                return "<c r=\"" + QByteArray(1, column) + r + "\"><v>" + value + "</v></c>";
            };
            return "<row r=\"" + r + "\">" + text('A', "Z001-" + year + "-Y-" + r) + number('B', year)
                   + text('C', "关于第" + r + "号文件的请示") + text('D', "责任者" + QByteArray::number(i % 50))
                   + text('E', "永久") + number('F', QByteArray::number(i % 30 + 1)) + text('G', "办公室")
                   + text('H', "备注" + QByteArray::number(i % 100)) + "</row>";
        },
        "</sheetData></worksheet>");
}

// Sheets whose CRC-32 is wrong, each beside the same sheet whole, through
// the import page's reader and the report view: an honest catalogue of
// 500,000 rows and a sheet of 5.5 GB of white space after its data (in
// 5.4 MB). A damaged sheet is refused after one reading of it: each reader
// refuses it in at most one and a half times the CPU it takes to read the
// sheet whole (goal), with the damage named. Printed beside: how many times
// each reader inflated the sheet (ZipReader::inflatedBytes).
void damagedSheets(const QString& folder, const QStringList& only, QTextStream& out)
{
    using namespace HostileWorkbooks;
    const struct
    {
        QString name;
        std::function<RawZip::Entry()> sheet;
    } rows[] = {
        {QStringLiteral("500,000 x 8 honest catalogue, its sheet's CRC-32 wrong"), [] { return catalogueSheet(500000); }},
        {QStringLiteral("5.5 GB of white space after </sheetData>, the sheet's CRC-32 wrong"),
         [] { return oneNumberSheet({{" ", qint64(5500) << 20}}); }},
    };
    bool first = true;
    for (const auto& row : rows) {
        if (!chosen(only, row.name))
            continue;
        if (first)
            out << "  Damaged sheets beside the same sheets whole, through the import page's reader and the report "
                   "view (goal: refused as damaged in at most 1.5 times the CPU of reading the sheet whole):\n";
        first = false;
        QElapsedTimer timer;
        timer.start();
        const RawZip::Entry whole = row.sheet();
        RawZip::Entry damaged = whole;
        damaged.crc = qint64(quint32(whole.crc) ^ 0x5A5A5A5Au);
        out << "    " << row.name << " (sheet of " << QString::number(whole.declaredSize / 1048576.0, 'f', 0)
            << " MB in " << QString::number(whole.data.size() / 1048576.0, 'f', 1) << " MB, made in "
            << seconds(timer.elapsed()) << ")\n";
        out.flush();
        const QString path = folder + QStringLiteral("/damaged.xlsx");
        Reading read[2][2];
        for (const bool isDamaged : {false, true}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(package({1}, {isDamaged ? damaged : whole})) <= 0) {
                out << "      could not be written\n";
                return;
            }
            file.close();
            // How many times each reader inflated the sheet, as the zip
            // reader counts the bytes it gave.
            const auto times = [&whole](qint64 before) {
                return QString::number(double(QXlsx::ZipReader::inflatedBytes() - before) / whole.declaredSize, 'f', 2);
            };
            Reading& import = read[isDamaged][0];
            Reading& report = read[isDamaged][1];
            qint64 before = QXlsx::ZipReader::inflatedBytes();
            import = measured([&path] { return byImportReader(path); });
            const QString importTimes = times(before);
            before = QXlsx::ZipReader::inflatedBytes();
            report = measured([&path] {
                XlsxTableModel model;
                return byReportView(model, path);
            });
            const QString reportTimes = times(before);
            const Goal goal{};
            out << "      " << (isDamaged ? "damaged" : "whole  ") << ", import reader: sheet inflated "
                << importTimes << " times, " << figures(import, goal) << '\n'
                << "      " << (isDamaged ? "damaged" : "whole  ") << ", report view:   sheet inflated "
                << reportTimes << " times, " << figures(report, goal) << '\n';
            out.flush();
        }
        QFile::remove(path);
        for (const int reader : {0, 1}) {
            const Reading& refused = read[1][reader];
            const bool named = refused.outcome.contains(QStringLiteral("文件已损坏"));
            const bool met = named && refused.cpuMs <= 1.5 * read[0][reader].cpuMs;
            out << "      " << (reader ? "report view" : "import reader") << ", CPU damaged / whole: "
                << ratio(refused.cpuMs, read[0][reader].cpuMs) << (named ? "" : ", the damage not named")
                << "; goal: " << (met ? "met" : "NOT met") << '\n';
        }
        out.flush();
    }
}

// Runs program with arguments, for 20 minutes at the most; false, with *why
// saying why (the last line it wrote to its error stream, or how it ended),
// unless it ended well and the file made is there.
bool ran(const QString& program, const QStringList& arguments, const QString& made, QString* why)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        *why = QStringLiteral("%1 did not end within 20 minutes").arg(QFileInfo(program).fileName());
        return false;
    }
    if (process.exitCode() == 0 && QFileInfo::exists(made))
        return true;
    const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
    *why = lines.last().isEmpty() ? QStringLiteral("exit status %1").arg(process.exitCode())
                                  : QString::fromLocal8Bit(lines.last());
    return false;
}

// The workbook (or CSV, by extension) made by openpyxl in folder (made
// once); "" with *why when it cannot be made.
QString byOpenpyxl(const QString& folder, const QString& kind, int rows, QString* why, int columns = sheetColumns,
                   const QString& extension = QStringLiteral("xlsx"))
{
    // A CSV's name says so, so that LibreOffice's workbook of it is named
    // apart from its workbook of a workbook of the same rows.
    const QString path = folder + QStringLiteral("/%1-%2x%3%4.%5")
                                      .arg(kind)
                                      .arg(rows)
                                      .arg(columns)
                                      .arg(extension == QLatin1String("xlsx") ? QString() : QLatin1Char('-') + extension)
                                      .arg(extension);
    if (QFileInfo::exists(path))
        return path;
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable()) {
        *why = python + QStringLiteral(" is not installed");
        return QString();
    }
    const QString script = folder + QStringLiteral("/openpyxl-workbook.py");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(CatalogueWorkbooks::openpyxlScript) <= 0) {
        *why = QStringLiteral("the script could not be written");
        return QString();
    }
    file.close();
    // Made beside its place, so that a run stopped half way leaves no file
    // that a later run would take as made.
    const QString making = path + QStringLiteral(".making.") + extension;
    if (!ran(python, {script, kind, making, QString::number(rows), QString::number(columns)}, making, why))
        return QString();
    return QFile::rename(making, path) ? path : QString();
}

// The workbook (or CSV, read as UTF-8) at path saved by LibreOffice as a
// workbook into the folder "libreoffice" beside it (saved once); "" with
// *why when it cannot be.
QString byLibreOffice(const QString& path, QString* why)
{
    if (path.isEmpty())
        return path;
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        *why = QStringLiteral("LibreOffice (soffice) is not installed");
        return QString();
    }
    const QFileInfo source(path);
    const QString folder = source.absolutePath() + QStringLiteral("/libreoffice");
    const QString saved = folder + QLatin1Char('/') + source.completeBaseName() + QStringLiteral(".xlsx");
    if (QFileInfo::exists(saved))
        return saved;
    QDir().mkpath(folder);
    // A profile of its own, so that an office already running elsewhere
    // does not take the conversion and drop it.
    const QString profile = QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString();
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless")};
    // Comma separated, quoted by '"', UTF-8, from line 1, numbers and dates
    // recognised as an English locale writes them.
    if (source.suffix() == QLatin1String("csv"))
        arguments << QStringLiteral("--infilter=CSV:44,34,76,1,,1033,false,true");
    return ran(soffice, arguments << QStringLiteral("--convert-to") << QStringLiteral("xlsx") << QStringLiteral("--outdir") << folder << path,
               saved, why)
               ? saved
               : QString();
}

// The honest workbooks, each made in folder once (the time it took printed:
// about none when an earlier run made it) and read by the import page's
// reader and the report view, whose save of it follows (goal: under 500 MB
// peak). The rows of earlier rounds must open under 450 MB peak; the
// catalogues of the shapes users bring must open under 500 MB peak and 10 s,
// those of 100,000 rows in under 5 s.
void honestWorkbooks(const QString& folder, const std::function<QString(QString*)>& own, const QStringList& only,
                     QTextStream& out)
{
    out << "  Honest workbooks through the import page's reader and the report view, then saved by the report view "
           "(goal: opens, under 450 MB peak; the newer shapes under 500 MB and 10 s, 100,000 rows under 5 s; "
           "the save under 500 MB):\n";
    const auto openpyxl = [&folder](const char* kind, int rows, int columns = sheetColumns,
                                    const char* extension = "xlsx") {
        return [&folder, kind, rows, columns, extension](QString* why) {
            return byOpenpyxl(folder, QLatin1String(kind), rows, why, columns, QLatin1String(extension));
        };
    };
    const auto libreOffice = [](const std::function<QString(QString*)>& source) {
        return [source](QString* why) { return byLibreOffice(source(why), why); };
    };
    const Goal earlier{0, 450, true};
    const Goal fast{5000, 500, true};
    const Goal opens{10000, 500, true};
    const struct
    {
        const char* name;
        std::function<QString(QString*)> make;
        bool reportView;
        Goal goal;
        // For a workbook bound to the prefix "x:", its twin without it,
        // measured first, each reader's CPU time beside.
        std::function<QString(QString*)> twin = nullptr;
    } rows[] = {
        {"100,000 x 20 distinct short texts, openpyxl", openpyxl("distinct", rowCount), true, earlier},
        {"100,000 x 20 distinct short texts, saved by LibreOffice", libreOffice(openpyxl("distinct", rowCount)), true,
         earlier},
        {"100,000 x 20 numbers, dates and texts mixed, openpyxl", openpyxl("mixed", rowCount), true, earlier},
        {"100,000 x 20 numbers, dates and texts mixed, saved by LibreOffice", libreOffice(openpyxl("mixed", rowCount)),
         true, earlier},
        {"150,000 x 20 distinct short texts, openpyxl (the import page's reader only)",
         openpyxl("distinct", rowCount * 3 / 2), false, earlier},
        {"the page import's own 100,000 x 20 workbook", own, true, earlier},
        {"100,000 x 20 short catalogue texts (\"档案r-c 第k卷\"), saved by LibreOffice (runs of two fonts)",
         libreOffice(openpyxl("catalogue", rowCount)), true, fast},
        {"60,000 x 20 short catalogue texts, saved by LibreOffice (runs of two fonts)",
         libreOffice(openpyxl("catalogue", 60000)), true, opens},
        {"100,000 x 20 Chinese titles of 20-40 characters, openpyxl", openpyxl("titles20-40", rowCount), true, fast},
        {"100,000 x 20 Chinese titles of 40 characters, openpyxl", openpyxl("titles40-40", rowCount), true, fast},
        {"100,000 x 20 Chinese titles of 40 characters, saved by LibreOffice",
         libreOffice(openpyxl("titles40-40", rowCount)), true, fast},
        {"100,000 x 20 Chinese titles of 20 characters, openpyxl", openpyxl("titles20-20", rowCount), true, fast},
        {"200,000 x 20 numbers, dates and texts mixed, openpyxl", openpyxl("mixed", 200000), true, opens},
        {"120,000 x 40 numbers, dates and texts mixed, openpyxl", openpyxl("mixed", 120000, 40), true, opens},
        {"150,000 x 20 numbers, dates and texts mixed, saved by LibreOffice from a CSV",
         libreOffice(openpyxl("mixed", 150000, sheetColumns, "csv")), true, opens},
        {"100,000 x 20, a third of the cells inline rich text of three runs", openpyxl("rich", rowCount), true, fast},
        {"10,000 x 12, the last two columns texts of 2-30 KB in character references, openpyxl",
         openpyxl("references", 10000, 12), true, opens},
        {"100,000 x 20 catalogue, sheet and shared strings bound to the prefix x:", openpyxl("prefixed", rowCount),
         true, fast, openpyxl("limit", rowCount)},
        {"200,000 x 20 catalogue, sheet and shared strings bound to the prefix x:", openpyxl("prefixed", 200000),
         true, opens, openpyxl("limit", 200000)},
        {"100,000 x 20 Chinese titles of 20-40 characters, openpyxl, its sheet bound to the prefix x: after",
         openpyxl("x-titles20-40", rowCount), true, fast, openpyxl("titles20-40", rowCount)},
        {"200,000 x 20 Chinese titles of 20-40 characters, openpyxl, its sheet bound to the prefix x: after",
         openpyxl("x-titles20-40", 200000), true, opens, openpyxl("titles20-40", 200000)},
        {"1,048,575 x 8, a code, a number and 6 plain formulas with their results", openpyxl("formulas", 1048575, 8),
         true, opens},
        {"1,048,575 x 8, a code, a number and 6 shared formulas with their results",
         openpyxl("sharedformulas", 1048575, 8), true, opens},
        {"300,000 x 20 with 8 columns of ISO dates (t=\"d\"), openpyxl iso_dates", openpyxl("isodates", 300000), true,
         opens},
        // The catalogues the goal names, whoever wrote them: each title
        // distinct, as in a catalogue of files.
        {"goal catalogue: 200,000 x 20 distinct titles of 20 characters, openpyxl", openpyxl("numbered20", 200000),
         true, opens},
        {"goal catalogue: 200,000 x 20 distinct titles of 20 characters, XlsxWriter (shared strings)",
         openpyxl("w-numbered20", 200000), true, opens},
        {"goal catalogue: 200,000 x 20 distinct titles of 20 characters, saved by LibreOffice (runs of two fonts)",
         libreOffice(openpyxl("numbered20", 200000)), true, opens},
        {"goal catalogue: 100,000 x 40 distinct titles of 20 characters, openpyxl",
         openpyxl("numbered20", rowCount, 40), true, opens},
        {"goal catalogue: 100,000 x 20 Chinese titles of 40 characters, openpyxl", openpyxl("titles40-40", rowCount),
         true, fast},
    };
    const std::vector<Step> save{reportSave(folder, Goal{0, 500, true})};
    for (const auto& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        if (!chosen(only, name))
            continue;
        QElapsedTimer timer;
        timer.start();
        QString why;
        const QString twin = row.twin ? row.twin(&why) : QString();
        const QString path = row.twin && twin.isEmpty() ? QString() : row.make(&why);
        if (path.isEmpty()) {
            out << "    " << name << ": skipped, " << why << '\n';
            out.flush();
            continue;
        }
        const Readings plain = twin.isEmpty() ? Readings()
                                              : measureWorkbook(name + QStringLiteral(", its twin without the prefix"),
                                                                twin, row.goal, row.reportView, out);
        const Readings readings = measureWorkbook(name + QStringLiteral(", made in ") + seconds(timer.elapsed()), path,
                                                  row.goal, row.reportView, out, save);
        if (!twin.isEmpty())
            besideTwin(readings, plain, out);
    }
}

// The import at the format's limit: 1,048,576 sheet rows x 20 columns of a
// catalogue (repeated codes in a small shared-string table, numbers, dates,
// short inline texts), written as XML and kept in folder, through the
// import page's reader with every column read. Printed: the time, the peak,
// what the rows kept (the program with the rows held and the reader gone,
// less the program once they are freed too), and the memory reading took
// beside them: the peak's growth less what the rows kept (goal under
// 100 MB).
void formatLimitImport(const QString& folder, const QStringList& only, QTextStream& out)
{
    const QString name = QStringLiteral("1,048,576 x 20 catalogue rows, the format's limit, through the import "
                                        "page's reader (every column read)");
    if (!chosen(only, name))
        return;
    QElapsedTimer timer;
    timer.start();
    QString why;
    const QString path = byOpenpyxl(folder, QStringLiteral("limit"), 1048575, &why);
    if (path.isEmpty()) {
        out << "    " << name << ": skipped, " << why << '\n';
        return;
    }
    out << "    " << name << " (" << QFileInfo(path).size() / 1024 << " KB, made in " << seconds(timer.elapsed())
        << ")\n";
    out.flush();
    PeakMemory::resetPeak();
    const double before = PeakMemory::residentMegabytes();
    timer.restart();
    QList<QStringList> rows;
    QString outcome;
    {
        ImportSheetReader reader;
        QList<int> all;
        const bool opened = reader.open(path);
        for (int c = 1; c <= reader.headers().size(); ++c)
            all << c;
        if (opened && reader.readRows(all, nullptr))
            rows.swap(reader.rows);
        else
            outcome = QStringLiteral("refused: ") + reader.errorString();
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    const double peak = PeakMemory::peakMegabytes();
    malloc_trim(0);
    const double held = PeakMemory::residentMegabytes();
    if (outcome.isEmpty())
        outcome = QStringLiteral("read, %1 rows").arg(rows.size());
    rows = QList<QStringList>();
    malloc_trim(0);
    const double freed = PeakMemory::residentMegabytes();
    const double kept = held - freed;
    const double reading = peak - before - kept;
    out << "      import reader: " << seconds(ms) << ", peak " << QString::number(peak, 'f', 0) << " MB (+"
        << QString::number(peak - before, 'f', 0) << " MB), the rows kept " << QString::number(kept, 'f', 0)
        << " MB (" << QString::number(held, 'f', 0) << " MB with them, " << QString::number(freed, 'f', 0)
        << " MB after), reading memory " << QString::number(reading, 'f', 0) << " MB; goal under 100 MB: "
        << (reading < 100 && outcome.startsWith(QLatin1String("read")) ? "met" : "NOT met") << "; "
        << outcome.left(160) << '\n';
    out.flush();
}

// The two readers of a workbook, by name: the import page's, every column
// read, and the report view's.
const struct
{
    const char* name;
    std::function<QString(const QString&)> read;
} readers[] = {
    {"import reader", byImportReader},
    {"report view", [](const QString& path) {
         XlsxTableModel model;
         return byReportView(model, path);
     }},
};

// The workbook at path read by each reader in this program, which has read
// nothing before: one line for each, its fields apart by tabs, for the
// program that asked (secondLoad).
void readAlone(const QString& path, QTextStream& out)
{
    for (const auto& reader : readers) {
        const Reading r = measured([&] { return reader.read(path); });
        out << r.ms << '\t' << r.peak << '\t' << r.growth << '\t' << r.outcome.simplified() << '\t' << r.cpuMs << '\n';
    }
}

// The bound of a load after another: a workbook refused at the memory bound
// (49 M one-character shared strings) read by each reader in a program of
// its own that has read nothing else, then in this one right after the same
// reader read an honest 100,000-row workbook and let it go, the heap it
// freed kept as the program keeps it. The second peak's growth over this
// program before both loads must be like the first's (goal: within 10 % or
// 20 MB), each within the hostile goal.
void secondLoad(const QString& folder, const QStringList& only, QTextStream& out)
{
    const QString name = QStringLiteral("the second-load bound: a workbook refused at the memory bound, read alone "
                                        "and after an honest 100,000-row one");
    if (!chosen(only, name))
        return;
    QString why;
    const QString honest = byOpenpyxl(folder, QStringLiteral("distinct"), rowCount, &why);
    const QString path = folder + QStringLiteral("/refused.xlsx");
    QFile file(path);
    if (honest.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(HostileWorkbooks::sharedStrings(49000000)) <= 0) {
        out << "    " << name << ": skipped, " << (honest.isEmpty() ? why : QStringLiteral("not written")) << '\n';
        return;
    }
    file.close();
    out << "    " << name << " (" << QFileInfo(path).size() / 1024 << " KB)\n";
    out.flush();
    QProcess alone;
    alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--alone"), path});
    alone.waitForFinished(10 * 60 * 1000);
    const QList<QByteArray> lines = alone.readAllStandardOutput().split('\n');
    const Goal goal{10000, 500, false};
    for (int i = 0; i < int(std::size(readers)); ++i) {
        const QList<QByteArray> fields = lines.value(i).split('\t');
        if (fields.size() < 4) {
            out << "      " << readers[i].name << ": the program reading alone gave no figures\n";
            continue;
        }
        Reading first;
        first.ms = fields.at(0).toDouble();
        first.peak = fields.at(1).toDouble();
        first.growth = fields.at(2).toDouble();
        first.outcome = QString::fromUtf8(fields.at(3));
        first.cpuMs = fields.value(4).toDouble();
        PeakMemory::resetPeak();
        const double before = PeakMemory::residentMegabytes();
        readers[i].read(honest);
        Reading second = measured([&] { return readers[i].read(path); }, false);
        second.growth = second.peak - before;
        const bool alike = second.growth <= qMax(first.growth * 1.1, first.growth + 20);
        out << "      " << readers[i].name << " alone:               " << figures(first, goal) << '\n'
            << "      " << readers[i].name << " after an honest one: " << figures(second, goal) << "; growth "
            << ratio(second.growth, first.growth) << " the first's, goal within 10 % or 20 MB: "
            << (alike ? "met" : "NOT met") << '\n';
        out.flush();
    }
    QFile::remove(path);
}

// The workbook at path through the page's reading and import, beside the
// business import of the same rows alone; a failure is printed with its
// reason.
void pageImport(Fixture& fx, const QString& path, const QStringList& names, const QStringList& ids, QTextStream& out)
{
    BuVeskArchiveCategoryLevelData* level = fx.level();
    // The page: open, header, rows of the matched columns, then the import
    // into the arranged zone with the progress dialog and callback of a panel.
    PeakMemory::resetPeak();
    QElapsedTimer timer;
    timer.start();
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
            if (!reader.readRows(columns, [&progress](int) {
                    QApplication::processEvents();
                    return !progress.wasCanceled();
                }))
                pageError = reader.errorString();
        } else {
            pageError = reader.errorString();
        }
        reader.release();
        const QList<QStringList> rows = reader.rows;
        reader.rows.clear();
        read = rows.size();
        readMs = timer.elapsed();
        progress.setLabelText(QStringLiteral("导入数据"));
        progress.setMaximum(rows.size() + 1);
        progress.setValue(0);
        if (pageError.isEmpty())
            pageError = SpreadsheetImport::importRows(fx.business.data(), level, ids, rows,
                                                      &DasjContentPanel::commonProgress, &progress, 0);
        progress.done(0);
    }
    const double pageMs = timer.elapsed();
    const double pagePeak = PeakMemory::peakMegabytes();
    if (!pageError.isEmpty() || read != rowCount) {
        out << "  import through the page failed after " << seconds(pageMs) << ", peak "
            << QString::number(pagePeak, 'f', 0) << " MB (" << read << " rows read): " << pageError << '\n';
        out.flush();
        return;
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
        out << "  business import failed: " << baseError << '\n';
        return;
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
            << "; by Qt's zip reader: " << seconds(qt) << "; the page import " << ratio(pageMs, pageMs - bounded + qt)
            << " of what it would take with Qt's reader; goal within 1.10x: "
            << (pageMs <= 1.1 * (pageMs - bounded + qt) ? "met" : "NOT met") << '\n';
    else
        out << "  the workbook's parts could not be unpacked\n";
    out.flush();
}

} // namespace

int runImportMeasure(const QStringList& args)
{
    QTextStream out(stdout);
    // "--alone PATH": PATH read by each reader, in a program that reads
    // nothing else (asked for by secondLoad).
    const int alone = args.indexOf(QStringLiteral("--alone"));
    if (alone > 0 && alone + 1 < args.size()) {
        readAlone(args.at(alone + 1), out);
        return 0;
    }
    // Workbooks that take long to make are kept beside the program for the
    // next run.
    const QString made = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_importexport-workbooks");
    QDir().mkpath(made);
    Fixture fx;
    if (!fx.start()) {
        out << "import: the fixture could not start\n";
        return 1;
    }
    QStringList names;
    QStringList ids;
    for (const BuSysArchiveColumnData& column : fx.level()->getColumns()) {
        names << column.name;
        ids << column.sysId;
    }
    // "--row TEXT" chooses the rows of the workbook tables whose names hold
    // TEXT, and nothing else is measured.
    QStringList only;
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--row"))
            only << args.at(i + 1);

    // The page import's own workbook, made when it is first asked for.
    QString ownPath;
    QString producer;
    double ownMs = 0;
    const auto own = [&](QString* why) {
        if (!ownPath.isEmpty())
            return ownPath;
        QElapsedTimer timer;
        timer.start();
        const QString path = made + QStringLiteral("/import.xlsx");
        if (!QFileInfo::exists(path) && !ImportSheetKit::writeLibreOfficeStyle(path, makeSheet(names))) {
            *why = QStringLiteral("the sheet could not be written");
            return QString();
        }
        QString notSaved;
        ownPath = byLibreOffice(path, &notSaved);
        producer = ownPath.isEmpty() ? QStringLiteral("written in LibreOffice's style; ") + notSaved
                                     : QStringLiteral("saved by LibreOffice");
        if (ownPath.isEmpty())
            ownPath = path;
        ownMs = timer.elapsed();
        return ownPath;
    };
    if (only.isEmpty()) {
        QString why;
        const QString path = own(&why);
        if (path.isEmpty()) {
            out << "import: " << why << '\n';
            return 1;
        }
        out << "Spreadsheet import, " << rowCount << " rows x " << sheetColumns << " columns (" << producer << ", "
            << QFileInfo(path).size() / 1024 << " KB, made in " << seconds(ownMs) << ")\n";
        out.flush();
        pageImport(fx, path, names, ids, out);
        lyingWorkbook(fx.tmp.path(), out);
        namedLongText(fx, out);
        sharedFormulaWorkbook(fx.tmp.path(), out);
        collidingRows(out);
    }
    honestWorkbooks(made, own, only, out);
    formatLimitImport(made, only, out);
    hostileWorkbooks(fx.tmp.path(), only, out);
    nearBoundWorkbooks(fx.tmp.path(), only, out);
    damagedSheets(fx.tmp.path(), only, out);
    secondLoad(made, only, out);
    return 0;
}
