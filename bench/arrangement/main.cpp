// Prints, in one run, for the arrangement page (offscreen):
//  - a level of N arranged records (default 200,000; "bench_arrangement 1000000"
//    for the full size): from the tree click to the first page of 5,000 shown,
//    the next page and a header sort (goal: each under 400 ms), beside the bare
//    business-layer load of the same page; page turns to the middle and the last
//    page (goal: under 100 ms at any offset of a 1,000,000-record level);
//  - batch renumbering of 100,000 selected records through the page (goal:
//    under 6 s), beside the bare redoInc + redoFillzero calls;
//  - full-text indexing of 2,000 records with a three-page PDF each through
//    the page, with one text worker process per core (at most four), beside
//    the same indexing with one worker process (goal: at least 3 times as
//    fast, with the program's memory growing by less than 100 MB during the
//    run), printed as one line:
//    "indexing with N worker processes: R records/s, X times one worker
//    process, memory growth M MB", and under it what four threads of plain
//    computation get done beside one on the same machine, and what four
//    processes reading the same PDF with the PDF library alone get done
//    beside one, the most four workers can reach here;
//  - hostile and long files indexed through the page, one record each:
//    "a 33 KB package whose pages share one 32 MB text part: refused after
//    T s, program growth P MB, window gap G ms" (goal: T < 15, P < 300,
//    G < 300); "a 34 KB package of 600,000 pages: lost after T s" (goal:
//    T < 60); "words at page starts of a 1,500-page PDF: found F of 1500"
//    (goal: all); "index run of 4 records with 4 × 30 M characters each:
//    longest window gap G ms, program growth P MB" (goal: G < 300, P under
//    1 GB: the texts are read, joined and written while the window paints,
//    in memory of a small multiple of one record's text);
//  - the same renumbering with every tenth record indexed (goal for both: at
//    most 1.3 times the bare calls; the automatic numbers are no catalogue
//    value of the documents, so the documents cost nothing);
//  - an insert through the entry form before the first of 20,000 records of
//    one numbering group, each with an index document: the save with the
//    renumbering of the 20,000 records and the rewriting of their documents'
//    catalogue values, printed as "insert before the first of 20,000 records
//    with documents: renumbered and documents rewritten in T s"; then another
//    such insert while another program holds the index, and the completion of
//    its noted document changes as the next start makes it, printed as
//    "start with N recorded document changes: completed in T s";
//  - a text PDF of 4,000 pages read by the text workers within their memory
//    cap (in ranges of pages, each by a fresh worker), beside one worker
//    reading it without a cap (goal: every page read, the workers' peak under
//    the cap, at most twice the time), printed as one line:
//    "long text PDF of 4,000 pages: read in T s, worker peak P MB, pages read
//    N of 4000".
// "bench_arrangement --upload" prints only 批量上传 of 1,302 scans through the
// page into a category of 32 records, beside a bare copy of the same files
// (goal: no dearer than before a change of the upload, within noise).
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/business.h"
#include "categorycopies.h"
#include "ofdpackage.h"
#include "pagewords.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "hostilepdfs.h"
#include "peakmemory.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "textfind/fullsearchtext.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/core/fulltextextractor.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/mainwindow.h"
#include "vesk/pagecontrol.h"
#include "vesk/vesksortfilterproxymodel.h"

namespace {

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

QString ms(qint64 value)
{
    return QString::number(value) + QStringLiteral(" ms");
}

QString ratio(qint64 page, qint64 bare)
{
    return bare > 0 ? QString::number(double(page) / double(bare), 'f', 2) : QStringLiteral("-");
}

bool fill(Business* business, BuVeskArchiveCategoryLevelData* level, int count, const QString& titlePrefix)
{
    const QStringList ids{CategoryLookup::columnId(level, QStringLiteral("年度")),
                          CategoryLookup::columnId(level, QStringLiteral("保管期限")),
                          CategoryLookup::columnId(level, QStringLiteral("题名"))};
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(2000 + i % 20), QStringLiteral("永久"), titlePrefix + QString::number(i)});
    BuArchiveCategoryLevel op(business->session(), level);
    const QString error = op.import(ids, rows, nullptr, nullptr, 0);
    if (!error.isEmpty())
        QTextStream(stderr) << "import: " << error << '\n';
    return error.isEmpty();
}

void writePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 14));
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        for (int line = 0; line < 30; ++line)
            painter.drawText(200, 300 + line * 250,
                             QStringLiteral("第%1页第%2行，档案全文索引测试文本。").arg(p).arg(line));
    }
}

// What run(4) gets done at once as a multiple of what run(1) gets done in the
// same time, run(n) doing n times the work of run(1): the median of three
// tries.
double fourBesideOne(const std::function<void(int)>& run)
{
    auto timed = [&](int n) {
        QElapsedTimer timer;
        timer.start();
        run(n);
        return double(qMax<qint64>(1, timer.nsecsElapsed()));
    };
    QVector<double> ratios;
    for (int i = 0; i < 3; ++i) {
        const double one = timed(1);
        ratios.append(4 * one / timed(4));
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios.at(1);
}

// The work four threads of plain computation get done on this machine at
// once, as a multiple of what one thread alone gets done in the same time,
// the median of a few tries: what the processors themselves allow four
// workers. Work that goes through memory and its caches, as the PDF
// library's does, gets less on a virtual machine whose processors share them
// with others: libraryCeiling() tells how much.
double parallelCeiling()
{
    auto spin = []() {
        quint64 x = 88172645463325252ull;
        for (int i = 0; i < 200000000; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
        }
        return x;
    };
    std::atomic<quint64> sink{0};
    return fourBesideOne([&](int threads) {
        std::vector<std::unique_ptr<QThread>> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back(QThread::create([&]() { sink += spin(); }));
            running.back()->start();
        }
        for (const std::unique_ptr<QThread>& thread : running)
            thread->wait();
    });
}

// Reads the page texts of the PDF at path count times over, as a text worker
// reads a file, and nothing else: the PDF library's own work, run in a
// process of its own by libraryCeiling().
int readPdfTimes(const QString& path, int count)
{
    for (int i = 0; i < count; ++i) {
        PdfDocument document;
        if (!document.load(path))
            return 1;
        for (int page = 0; page < document.pageCount(); ++page)
            document.pageText(page);
    }
    return 0;
}

// The work four processes reading the PDF at path with the PDF library alone
// get done at once, in the workers' environment, as a multiple of what one
// process alone gets done, the median of a few tries: the most four text
// workers can reach on this machine. 0 when a process failed.
double libraryCeiling(const QString& path)
{
    bool failed = false;
    const double ratio = fourBesideOne([&](int processes) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (int p = 0; p < processes; ++p) {
            running.emplace_back(new QProcess);
            running.back()->setProcessEnvironment(FullTextExtractionPool::workerEnvironment());
            running.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            running.back()->start(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--read-pdf"), path, QStringLiteral("300")});
        }
        for (const std::unique_ptr<QProcess>& process : running) {
            process->waitForFinished(-1);
            failed = failed || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0;
        }
    });
    return failed ? 0 : ratio;
}

// A text of length characters in lines of words, as a register of records
// gives it, different for each seed.
QByteArray largeText(int length, int seed)
{
    QByteArray text;
    text.reserve(length + 100);
    for (int line = 0; text.size() < length; ++line)
        text += QStringLiteral("file %1 line %2 of the archived records, year %3, box %4\n")
                    .arg(seed)
                    .arg(line)
                    .arg(1950 + line % 70)
                    .arg(line % 97)
                    .toLatin1();
    text.truncate(length);
    return text;
}

// Reads a text PDF of 4,000 pages through the text worker pool, with the
// workers' memory cap and without one.
void longFileRow(QTextStream& out, const QString& dir)
{
    const int pages = 4000;
    const QString pdf = dir + QStringLiteral("/long4000.pdf");
    QFile file(pdf);
    const QByteArray bytes = HostilePdfs::longText(pages);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        out << "long text PDF: not written\n";
        return;
    }
    file.close();
    struct Read
    {
        double seconds = 0;
        double peakMb = 0;
        int pages = 0;
        int workers = 0;
        bool unreadable = false;
    };
    const FullTextExtractionPool::Settings saved = FullTextExtractionPool::settings();
    auto read = [&](qint64 capMegabytes) {
        FullTextExtractionPool::settings().arguments
            = QStringList{QStringLiteral("--memory-mb"), QString::number(capMegabytes)};
        FullTextExtractionPool::settings().workerMemoryCapBytes = capMegabytes * 1024 * 1024;
        Read result;
        FullTextExtractionPool pool(1);
        QElapsedTimer timer;
        timer.start();
        pool.submit({pdf}, {QString()});
        QString text;
        QStringList unreadable;
        if (!pool.takeNext(&text, 3600 * 1000, &unreadable))
            return result;
        result.seconds = timer.nsecsElapsed() / 1e9;
        result.peakMb = pool.workerPeakKilobytes() / 1024.0;
        result.pages = text.count(QStringLiteral(" line 1 of the archived document"));
        result.workers = pool.workersStarted();
        result.unreadable = !unreadable.isEmpty();
        return result;
    };
    const qint64 cap = 768;
    const Read capped = read(cap);
    // Far beyond what the file takes: one worker reads it whole.
    const Read uncapped = read(64 * 1024);
    FullTextExtractionPool::settings() = saved;
    out << "long text PDF of 4,000 pages: read in " << QString::number(capped.seconds, 'f', 2) << " s, worker peak "
        << QString::number(capped.peakMb, 'f', 0) << " MB, pages read " << capped.pages << " of " << pages << " ("
        << capped.workers << " workers, cap " << cap << " MB" << (capped.unreadable ? ", unreadable" : "")
        << "); baseline one worker without a cap " << QString::number(uncapped.seconds, 'f', 2) << " s, peak "
        << QString::number(uncapped.peakMb, 'f', 0) << " MB, pages read " << uncapped.pages << ", ratio "
        << QString::number(capped.seconds / qMax(1e-9, uncapped.seconds), 'f', 2)
        << " (goal: all pages, peak under the cap, ratio at most 2)\n";
}

// The documents that words find in level's category against the store's
// archive numbers of the first limit records (0: all).
struct Agreement
{
    int hits = 0;
    int agreeing = 0;
    QHash<QString, QString> numbers; // record id -> archive number
};

Agreement documentsAgainstStore(BuArchiveCategoryLevel& op, const BuVeskArchiveCategoryLevelData* level,
                                const QString& dataDir, const QString& words, int limit)
{
    Agreement out;
    const int dhAt = BuIndexFollow::positions(level).value(0);
    QList<VeskArchiveLevelRecordData> records;
    op.loadArchives(records, {}, {}, {}, 0, limit, nullptr);
    for (const VeskArchiveLevelRecordData& record : qAsConst(records))
        out.numbers.insert(record.sysId, record.values.value(dhAt));
    FullSearchText reader(MainWindow::m_appPath, dataDir);
    const QList<QStringList> hits
        = reader.search(words, {QStringLiteral("AID"), QStringLiteral("DH")}, {}, QStringLiteral("TEXT"),
                        {level->category->category.sysId}, false, nullptr, 0, 0, nullptr);
    out.hits = hits.size();
    for (const QStringList& hit : hits)
        out.agreeing += out.numbers.value(hit.value(0)) == hit.value(1) ? 1 : 0;
    return out;
}

// An insert through the entry form before the first of 20,000 records of one
// numbering group that all have index documents: the save stores the record,
// renumbers the 20,000 after it and rewrites their documents.
bool insertRow(QTextStream& out, ShellTestKit::WindowFixture& fx, Business* business)
{
    const QStringList copies = CategoryCopies::copyStandardCategories(business, {QStringLiteral("插入档案")});
    if (copies.size() != 1) {
        out << "insert: no category\n";
        return false;
    }
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryById(business->archiveData, copies.first());
    BuVeskArchiveCategoryLevelData* level = category->levels.last();
    const int count = 20000;
    const QString nd = CategoryLookup::columnId(level, QStringLiteral("年度"));
    const QString bgqx = CategoryLookup::columnId(level, QStringLiteral("保管期限"));
    const QString title = CategoryLookup::columnId(level, QStringLiteral("题名"));
    const QString qzh = CategoryLookup::columnId(level, QStringLiteral("全宗号"));
    BuArchiveCategoryLevel op(business->session(), level);
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({level->getQZH(), QStringLiteral("2020"), QStringLiteral("永久"), QStringLiteral("文件%1").arg(i)});
    QString error = op.import({qzh, nd, bgqx, title}, rows, nullptr, nullptr, 0);
    QList<VeskArchiveLevelRecordData> records;
    if (error.isEmpty())
        error = op.loadArchives(records, {}, {}, {}, 0, 0, nullptr);
    QStringList ids;
    for (const VeskArchiveLevelRecordData& record : qAsConst(records))
        ids.append(record.sysId);
    if (error.isEmpty())
        error = op.renumber(ids);
    records.clear();
    if (error.isEmpty())
        error = op.loadArchives(records, {}, {}, {}, 0, 0, nullptr);
    if (!error.isEmpty()) {
        out << "insert: " << error << '\n';
        return false;
    }
    // The documents as an index run writes them.
    const QStringList roles{QStringLiteral("DH"),   QStringLiteral("ND"),  QStringLiteral("BGQX"),
                            QStringLiteral("JQWT"), QStringLiteral("ZTM"), QStringLiteral("ZRZ"),
                            QStringLiteral("RQ")};
    const QStringList roleColumns{QStringLiteral("档号"),       QStringLiteral("年度"), QStringLiteral("保管期限"),
                                  QStringLiteral("机构(问题)"), QStringLiteral("题名"), QStringLiteral("责任者"),
                                  QStringLiteral("日期")};
    {
        FullSearchText index(MainWindow::m_appPath, fx.dataDir);
        if (!index.beginIndexWrite()) {
            out << "insert: no index\n";
            return false;
        }
        for (const VeskArchiveLevelRecordData& record : qAsConst(records)) {
            QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
            QStringList values{category->category.sysId, record.sysId};
            for (int r = 0; r < roles.size(); ++r) {
                fields << roles.at(r);
                values << record.values.value(
                    level->columnPosition(CategoryLookup::columnId(level, roleColumns.at(r))));
            }
            fields << QStringLiteral("TEXT");
            values << QStringLiteral("插入测试的全文第%1件").arg(record.userOrder);
            index.indexWrite(fields, values);
        }
        if (!index.endIndexWrite(true) || !op.updateFullSearchIndex(ids, true).isEmpty()) {
            out << "insert: the documents were not written\n";
            return false;
        }
    }

    // The page with the group on one page, the insert before its first record.
    auto* page = qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
    const QModelIndex index = CategoryCopies::treeIndex(business->getCategoryTreeViewModel(), category->category.sysId);
    if (!page || !index.isValid())
        return false;
    page->on_m_archiveCategroy_treeView_clicked(index);
    DazlAndDalyContentPanelTabData* tab = page->contentPanel->currentTab();
    tab->pageSize = count;
    page->contentPanel->refresh(true, 1);
    ArchiveInputModifyShowDialog form;
    QList<VeskArchiveLevelFilterData> none;
    form.init(QStringLiteral("insert"), fx.window->context(), tab->levelData, 0, tab->gridModel, tab->tableView, none);
    form.fieldEditor(nd)->setValue(QStringLiteral("2020"));
    form.fieldEditor(bgqx)->setValue(QStringLiteral("永久"));
    form.fieldEditor(title)->setValue(QStringLiteral("插入的文件"));
    QElapsedTimer timer;
    timer.start();
    error = form.save();
    const qint64 saved = timer.elapsed();
    // The documents against the store.
    const Agreement documents = documentsAgainstStore(op, level, fx.dataDir, QStringLiteral("插入测试"), 0);
    const int wrong = documents.hits - documents.agreeing;
    // The first record's number after the insert: the group was renumbered.
    const QString second = documents.numbers.value(ids.value(0));
    out << "insert before the first of 20,000 records with documents: renumbered and documents rewritten in "
        << QString::number(saved / 1000.0, 'f', 2) << " s (" << (error.isEmpty() ? "saved" : "FAILED: " + error) << ", "
        << documents.hits << " documents, " << wrong << " of them with another number than the record;"
        << " the formerly first record now " << second << ")\n";

    // Another insert while another program holds the index: the documents'
    // changes stay noted, and the next start completes them.
    {
        FullSearchText other(MainWindow::m_appPath, fx.dataDir);
        other.holdWriter(0);
        ArchiveInputModifyShowDialog again;
        again.init(QStringLiteral("insert"), fx.window->context(), tab->levelData, 0, tab->gridModel, tab->tableView,
                   none);
        again.fieldEditor(nd)->setValue(QStringLiteral("2020"));
        again.fieldEditor(bgqx)->setValue(QStringLiteral("永久"));
        again.fieldEditor(title)->setValue(QStringLiteral("再插入的文件"));
        const QString againError = again.save();
        if (!againError.isEmpty())
            out << "insert: " << againError << '\n';
    }
    timer.restart();
    const BuIndexFollow::Completion start = BuIndexFollow::complete(business->archiveData, fx.dataDir);
    const qint64 completed = timer.elapsed();
    out << "start with " << start.completed << " recorded document changes: completed in "
        << QString::number(completed / 1000.0, 'f', 2) << " s" << (start.error.isEmpty() ? "" : " FAILED: ")
        << start.error << '\n';
    return error.isEmpty() && wrong == 0;
}

// 批量上传 of 1,302 scans through the page into a category of 32 records that
// each hold one file: the scans carry the records' numbers, one per record
// replaces the file it holds (with new bytes), the others are new. Three runs
// (the second and third replace every file again), each beside a bare copy
// of the same scans into an empty folder.
int uploadRow(QTextStream& out)
{
    ShellTestKit::WindowFixture fx;
    if (!fx.start() || !fx.loginAs(QStringLiteral("admin"), ShellTestKit::adminPassword())) {
        out << "upload: login failed\n";
        return 1;
    }
    Business* business = fx.window->context()->business;
    const QStringList copies = CategoryCopies::copyStandardCategories(business, {QStringLiteral("上传档案")});
    BuVeskArchiveCategoryData* category
        = copies.size() == 1 ? CategoryLookup::categoryById(business->archiveData, copies.first()) : nullptr;
    if (!category) {
        out << "upload: no category\n";
        return 1;
    }
    BuVeskArchiveCategoryLevelData* level = category->levels.last();
    const QString folder = fx.dataDir + QStringLiteral("files/") + category->category.name + QLatin1Char('/');
    const QStringList columns{CategoryLookup::columnId(level, QStringLiteral("全宗号")),
                              CategoryLookup::columnId(level, QStringLiteral("年度")),
                              CategoryLookup::columnId(level, QStringLiteral("保管期限")),
                              CategoryLookup::columnId(level, QStringLiteral("机构(问题)")),
                              CategoryLookup::columnId(level, QStringLiteral("题名"))};
    const int records = 32;
    const int scans = 1302;
    BuArchiveCategoryLevel op(business->session(), level);
    const QString source = fx.tmp.path() + QStringLiteral("/first.txt");
    QStringList numbers;
    {
        QFile first(source);
        if (!first.open(QIODevice::WriteOnly) || first.write("first bytes\n") < 0)
            return 1;
    }
    for (int i = 0; i < records; ++i) {
        VeskArchiveLevelRecordData record;
        QStringList none;
        QString error = op.saveArchives(columns,
                                        {level->getQZH(), QStringLiteral("2024"), QStringLiteral("永久"),
                                         QStringLiteral("办公室"), QStringLiteral("上传%1").arg(i)},
                                        record, none, 0);
        QStringList names{source};
        if (error.isEmpty())
            error = op.updateArchive(record, {}, {}, true, names, false);
        if (error.isEmpty() && (!QDir().mkpath(QFileInfo(folder + names.value(0)).absolutePath())
                                || !QFile::copy(source, folder + names.value(0))))
            error = QStringLiteral("the file was not written");
        if (!error.isEmpty()) {
            out << "upload: " << error << '\n';
            return 1;
        }
        const QString name = names.value(0);
        numbers.append(name.left(name.size() - QStringLiteral("_0001.txt").size()));
    }
    auto* page = CategoryCopies::openPage<DAZLandLY_Widget>(fx.window.data(), QStringLiteral("dazl|"),
                                                            category->category.sysId);
    if (!page) {
        out << "upload: no page\n";
        return 1;
    }
    const QByteArray body(8 * 1024, 'x');
    for (int run = 1; run <= 3; ++run) {
        const QString scanFolder = fx.tmp.path() + QStringLiteral("/scans%1").arg(run);
        QStringList paths;
        for (int i = 0; i < scans; ++i) {
            const QString path = scanFolder + QLatin1Char('/') + numbers.at(i % records)
                                 + QStringLiteral("_%1.txt").arg(i / records + 1, 4, 10, QLatin1Char('0'));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(body + QByteArray::number(run * scans + i)) < 0)
                return 1;
            paths.append(path);
        }
        // The bare copy of the same files.
        const QString bare = fx.tmp.path() + QStringLiteral("/bare%1/").arg(run);
        QElapsedTimer timer;
        timer.start();
        for (const QString& path : qAsConst(paths)) {
            const QString to = bare + path.mid(scanFolder.size() + 1);
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(path, to);
        }
        const qint64 bareMs = timer.elapsed();
        DesktopHooks::existingDirectoryHook = [scanFolder](QWidget*, const QString&, const QString&) {
            return scanFolder;
        };
        ShellTestKit::MessageBoxCatcher boxes;
        timer.restart();
        page->contentPanel->on_uploadFiles_toolButton_clicked();
        const qint64 uploadMs = timer.elapsed();
        out << "upload of " << scans << " scans through the page, run " << run << ": " << ms(uploadMs) << ", "
            << ratio(uploadMs, bareMs) << " times the bare copy (" << ms(bareMs)
            << "; told: " << boxes.seen.join(QLatin1Char('/')).replace(QLatin1Char('\n'), QLatin1Char(' ')) << ")\n";
    }
    DesktopHooks::existingDirectoryHook = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--read-pdf") == 0) {
        QCoreApplication app(argc, argv);
        return readPdfTimes(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    QTextStream out(stdout);
    qputenv("VESK_PROGRAM_DIR", QFile::encodeName(QCoreApplication::applicationDirPath()));
    if (argc > 1 && qstrcmp(argv[1], "--upload") == 0)
        return uploadRow(out);
    const int total = argc > 1 ? qMax(20000, QString::fromLocal8Bit(argv[1]).toInt()) : 200000;

    ShellTestKit::WindowFixture fx;
    if (!fx.start() || !fx.loginAs(QStringLiteral("admin"), ShellTestKit::adminPassword())) {
        out << "login failed\n";
        return 1;
    }
    Business* business = fx.window->context()->business;
    const QStringList copies = CategoryCopies::copyStandardCategories(
        business, {QStringLiteral("文书档案"), QStringLiteral("案卷档案"), QStringLiteral("人事档案")});
    if (copies.size() != 3)
        return 1;
    BuVeskArchiveCategoryData* large = CategoryLookup::categoryById(business->archiveData, copies.at(0));
    BuVeskArchiveCategoryData* indexed = CategoryLookup::categoryById(business->archiveData, copies.at(1));
    BuVeskArchiveCategoryLevelData* level = large->levels.last();
    QElapsedTimer timer;
    timer.start();
    if (!fill(business, level, total, QStringLiteral("文件")))
        return 1;
    out << "Arrangement page, level of " << total << " arranged records (filled in " << ms(timer.elapsed()) << ")\n";

    // Bare loads of the first and the second page.
    qint64 bareFirst = 0;
    qint64 bareNext = 0;
    {
        BuArchiveCategoryLevel op(business->session(), level);
        QList<VeskArchiveLevelRecordData> records;
        int count = 0;
        timer.restart();
        op.loadArchives(records, {}, {}, {}, 0, 5000, &count);
        bareFirst = timer.elapsed();
        records.clear();
        timer.restart();
        // A page turn loads the page without counting the level.
        op.loadArchives(records, {}, {}, {}, 5000, 5000, nullptr);
        bareNext = timer.elapsed();
    }

    fx.window->menuAction(QStringLiteral("dazl|"));
    auto* page = qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
    page->resize(1600, 1000);
    VeskCategoryTreeViewModel* tree = business->getCategoryTreeViewModel();
    auto clickCategory = [&](BuVeskArchiveCategoryData* category) {
        const QModelIndex index = CategoryCopies::treeIndex(tree, category->category.sysId);
        if (index.isValid())
            page->on_m_archiveCategroy_treeView_clicked(index);
    };
    timer.restart();
    clickCategory(large);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    tab->tableView->viewport()->repaint();
    const qint64 firstPage = timer.elapsed();
    timer.restart();
    emit tab->pageControl->pageChanged(2);
    tab->tableView->viewport()->repaint();
    const qint64 nextPage = timer.elapsed();
    // Page turns deep into the level: the middle and the last page, each beside
    // the bare load of the same page without a count but with the known total, as
    // a page turn loads it (it does not count the level again, and reads a page
    // of the second half from the end).
    const int pageCount = (total + 4999) / 5000;
    QStringList turns;
    for (int target : {pageCount / 2, pageCount}) {
        const int offset = (target - 1) * 5000;
        BuArchiveCategoryLevel op(business->session(), level);
        QList<VeskArchiveLevelRecordData> records;
        timer.restart();
        op.loadArchives(records, {}, {}, {}, offset, 5000, nullptr, total);
        const qint64 bare = timer.elapsed();
        timer.restart();
        emit tab->pageControl->pageChanged(target);
        tab->tableView->viewport()->repaint();
        const qint64 shown = timer.elapsed();
        turns << QStringLiteral("  page turn to offset %1: %2 (bare load %3, ratio %4; goal: under 100 ms)\n")
                     .arg(offset)
                     .arg(ms(shown), ms(bare), ratio(shown, bare));
    }
    emit tab->pageControl->pageChanged(2);
    timer.restart();
    panel->onHeaderSectionClicked(tab->gridModel->isAttachment() ? 7 : 6);
    tab->tableView->viewport()->repaint();
    const qint64 sorted = timer.elapsed();
    out << "  first page: " << ms(firstPage) << " (bare load " << ms(bareFirst) << ", ratio "
        << ratio(firstPage, bareFirst) << ")\n";
    out << "  next page:  " << ms(nextPage) << " (bare load " << ms(bareNext) << ", ratio " << ratio(nextPage, bareNext)
        << ")\n";
    for (const QString& turn : qAsConst(turns))
        out << turn;
    out << "  header sort of the page: " << ms(sorted) << '\n';

    // Batch renumbering of 100,000 records through the page.
    const int renumbered = qMin(100000, total);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    ShellTestKit::MessageBoxCatcher boxes;
    {
        BuArchiveCategoryLevel op(business->session(), level);
        QList<VeskArchiveLevelRecordData> records;
        op.loadArchives(records, {}, {}, {}, 0, renumbered, nullptr);
        QStringList ids;
        for (const VeskArchiveLevelRecordData& record : qAsConst(records))
            ids.append(record.sysId);
        timer.restart();
        op.redoInc(ids, nullptr, nullptr);
        op.redoFillzero(ids, nullptr, nullptr);
        const qint64 bare = timer.elapsed();
        // The page: everything on one page, the first records selected.
        tab->pageSize = renumbered;
        panel->refresh(true, 1);
        tab->tableView->selectAll();
        const int selected = tab->selectedRows().size();
        timer.restart();
        panel->on_makeZiZhengNie_toolButton_clicked();
        const qint64 shown = timer.elapsed();
        out << "  renumbering " << selected << " selected records: " << ms(shown) << " (bare redoInc + redoFillzero "
            << ms(bare) << ", ratio " << ratio(shown, bare) << ")\n";

        // The same with every tenth record indexed: the automatic numbers are
        // no catalogue value of the documents, which stay as they are.
        QStringList indexedIds;
        {
            const QList<int> roles = BuIndexFollow::positions(level);
            FullSearchText index(MainWindow::m_appPath, fx.dataDir);
            index.beginIndexWrite();
            for (int i = 0; i < records.size(); i += 10) {
                QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
                QStringList values{large->category.sysId, records.at(i).sysId};
                for (int r = 0; r < roles.size(); ++r) {
                    fields << BuIndexFollow::fields().at(r);
                    values << records.at(i).values.value(roles.at(r));
                }
                index.indexWrite(fields << QStringLiteral("TEXT"), values << QStringLiteral("重排测试的全文"));
                indexedIds << records.at(i).sysId;
            }
            index.endIndexWrite(true);
            op.updateFullSearchIndex(indexedIds, true);
        }
        timer.restart();
        op.redoInc(ids, nullptr, nullptr);
        op.redoFillzero(ids, nullptr, nullptr);
        const qint64 bareIndexed = timer.elapsed();
        panel->refresh(true, 1);
        tab->tableView->selectAll();
        timer.restart();
        panel->on_makeZiZhengNie_toolButton_clicked();
        const qint64 shownIndexed = timer.elapsed();
        // The documents against the store.
        const Agreement documents
            = documentsAgainstStore(op, level, fx.dataDir, QStringLiteral("重排测试"), renumbered);
        out << "  renumbering " << selected << " selected records, " << indexedIds.size()
            << " of them with index documents: " << ms(shownIndexed) << " (bare redoInc + redoFillzero "
            << ms(bareIndexed) << ", ratio " << ratio(shownIndexed, bareIndexed) << "; documents " << documents.agreeing
            << " of " << documents.hits << " holding the store's values)\n";
    }

    // Full-text indexing of 2,000 records with a three-page PDF each.
    BuVeskArchiveCategoryLevelData* fileLevel = indexed->levels.last();
    const int indexCount = 2000;
    if (!fill(business, fileLevel, indexCount, QStringLiteral("索引")))
        return 1;
    const QString folder = business->getAttachmentPath(indexed->category.sysId);
    QDir().mkpath(folder);
    const QString sample = fx.tmp.path() + QStringLiteral("/sample.pdf");
    writePdf(sample, 3);
    {
        BuArchiveCategoryLevel op(business->session(), fileLevel);
        QList<VeskArchiveLevelRecordData> records;
        op.loadArchives(records, {}, {}, {}, 0, 0, nullptr);
        QStringList ids;
        for (const VeskArchiveLevelRecordData& record : qAsConst(records))
            ids.append(record.sysId);
        op.redoDangHao(ids, nullptr, nullptr);
        records.clear();
        op.loadArchives(records, {}, {}, {}, 0, 0, nullptr);
        for (VeskArchiveLevelRecordData& record : records) {
            QStringList files{sample};
            if (!op.updateArchive(record, {CategoryLookup::columnId(fileLevel, QStringLiteral("题名"))},
                                  {record.values.value(7)}, true, files, false)
                     .isEmpty()
                || files.isEmpty() || !QFile::copy(sample, folder + files.first())) {
                out << "attaching the sample failed\n";
                return 1;
            }
        }
        clickCategory(indexed);
        DazlAndDalyContentPanel* filesPanel = page->contentPanel;
        DazlAndDalyContentPanelTabData* filesTab = filesPanel->currentTab();
        struct Run
        {
            double recordsPerSecond = 0;
            double growthMb = 0;
        };
        // Each run replaces the documents of the one before. The worker run
        // goes first: the files read in this process leave memory behind.
        auto run = [&](int workers) {
            DazlAndDalyContentPanel::indexWorkers = workers;
            filesTab->tableView->selectAll();
            boxes.seen.clear();
            PeakMemory::resetPeak();
            const double before = PeakMemory::residentMegabytes();
            timer.restart();
            filesPanel->on_makefullsearchIndex_toolButton_clicked();
            const qint64 shown = timer.elapsed();
            Run result;
            result.recordsPerSecond = indexCount * 1000.0 / double(qMax<qint64>(1, shown));
            result.growthMb = PeakMemory::peakMegabytes() - before;
            if (boxes.seen != QStringList{QStringLiteral("提示|建立全文索引:%1条").arg(indexCount)})
                out << "  indexing ended with: " << boxes.seen.join(QLatin1Char('/')) << '\n';
            return result;
        };
        const int workers = FullTextExtractionPool(0).workers();
        const Run inWorkers = run(0);
        const Run single = run(1);
        out << "  indexing with one worker process: " << QString::number(single.recordsPerSecond, 'f', 0)
            << " records/s, memory growth " << QString::number(single.growthMb, 'f', 0) << " MB\n";
        out << "indexing with " << workers
            << " worker processes: " << QString::number(inWorkers.recordsPerSecond, 'f', 0) << " records/s, "
            << QString::number(inWorkers.recordsPerSecond / qMax(1e-9, single.recordsPerSecond), 'f', 2)
            << " times one worker process, memory growth " << QString::number(inWorkers.growthMb, 'f', 0)
            << " MB (goal: at least 3 times, under 100 MB)\n";
        out << "  four threads of plain computation on this machine: "
            << QString::number(parallelCeiling(), 'f', 2) << " times the work of one\n";
        out << "  four processes reading the sample with the PDF library alone: "
            << QString::number(libraryCeiling(sample), 'f', 2) << " times the work of one\n";
        DazlAndDalyContentPanel::indexWorkers = 0;

        // Records indexed alone, the first records of the level, each with its
        // files replaced by the ones given: the run's time, the program's
        // growth, the longest the window went without processing its events,
        // and what the run told.
        struct Single
        {
            double seconds = 0;
            double growthMb = 0;
            qint64 gapMs = 0;
            QString told;
        };
        const QString firstId = records.value(0).sysId;
        auto indexRecords = [&](const QList<QStringList>& sources) {
            Single result;
            BuArchiveCategoryLevel op(business->session(), fileLevel);
            QSet<QString> ids;
            for (int i = 0; i < sources.size(); ++i) {
                const QString id = records.value(i).sysId;
                VeskArchiveLevelRecordData record;
                QStringList names = sources.at(i);
                bool attached = op.loadArchive(id, record).isEmpty()
                                && op.updateArchive(record, {}, {}, true, names, false).isEmpty()
                                && names.size() == sources.at(i).size();
                for (int f = 0; attached && f < names.size(); ++f)
                    attached = (!QFile::exists(folder + names.at(f)) || QFile::remove(folder + names.at(f)))
                               && QFile::copy(sources.at(i).at(f), folder + names.at(f));
                if (!attached) {
                    result.told = QStringLiteral("attaching failed");
                    return result;
                }
                ids.insert(id);
            }
            filesTab->tableView->clearSelection();
            for (int r = 0; r < filesTab->levelData->getRecordsCount(); ++r) {
                if (ids.contains(filesTab->levelData->records.at(r).sysId))
                    filesTab->tableView->selectionModel()->select(
                        filesTab->proxyModel->mapFromSource(filesTab->gridModel->index(r, 0)),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            QElapsedTimer since;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&]() { result.gapMs = qMax(result.gapMs, since.restart()); });
            boxes.seen.clear();
            PeakMemory::resetPeak();
            const double before = PeakMemory::residentMegabytes();
            ticker.start(5);
            since.start();
            timer.restart();
            filesPanel->on_makefullsearchIndex_toolButton_clicked();
            result.seconds = timer.nsecsElapsed() / 1e9;
            ticker.stop();
            result.growthMb = PeakMemory::peakMegabytes() - before;
            result.told = boxes.seen.join(QLatin1Char('/')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            return result;
        };
        auto indexAlone = [&](const QString& source) { return indexRecords({{source}}); };
        auto kilobytes = [](const QString& path) { return QString::number(QFileInfo(path).size() / 1024); };

        // Eight pages that share one text part of 32 MB.
        const QString shared = fx.tmp.path() + QStringLiteral("/shared.ofd");
        OfdPackage::save(
            shared, OfdPackage::sharedPages(8, OfdPackage::pageFile({QString(32 * 1000 * 1000, QLatin1Char('x'))})));
        const Single refused = indexAlone(shared);
        out << "a " << kilobytes(shared) << " KB package whose pages share one 32 MB text part: refused after "
            << QString::number(refused.seconds, 'f', 2) << " s, program growth "
            << QString::number(refused.growthMb, 'f', 0) << " MB, window gap " << refused.gapMs
            << " ms (goal: under 15 s, 300 MB, 300 ms; told: " << refused.told << ")\n";

        // 600,000 pages that share one part: opening the package takes a
        // worker past half its memory cap, so that each fresh worker reads
        // one page.
        const QString many = fx.tmp.path() + QStringLiteral("/many.ofd");
        OfdPackage::save(many, OfdPackage::sharedPages(600000, OfdPackage::pageFile({QStringLiteral("页")})));
        const Single lost = indexAlone(many);
        out << "a " << kilobytes(many) << " KB package of 600,000 pages: lost after "
            << QString::number(lost.seconds, 'f', 2) << " s (goal: under 60 s; told: " << lost.told << ")\n";

        // A PDF of 1,500 pages, each beginning with a word of its own.
        const int wordPages = 1500;
        const QString words = fx.tmp.path() + QStringLiteral("/words.pdf");
        PageWords::writePdf(words, wordPages);
        const Single read = indexAlone(words);
        int found = 0;
        {
            FullSearchText index(MainWindow::m_appPath, fx.dataDir);
            for (int p = 1; p <= wordPages; ++p) {
                const QList<QStringList> hits
                    = index.search(PageWords::startWord(p), {QStringLiteral("AID")}, {},
                                   QStringLiteral("TEXT"), {indexed->category.sysId}, false, nullptr, 0, 0, nullptr);
                for (const QStringList& hit : hits) {
                    if (hit.value(0) == firstId) {
                        ++found;
                        break;
                    }
                }
            }
        }
        out << "words at page starts of a " << wordPages << "-page PDF: found " << found << " of " << wordPages
            << " (goal: all; indexed in " << QString::number(read.seconds, 'f', 2) << " s, told: " << read.told
            << ")\n";

        // Four records each with four text files of 30 M characters: the
        // record's bound is 128 M units, so each record is just within it.
        const int textFiles = 4;
        const int textLength = 30 * 1000 * 1000;
        QList<QStringList> largeSources;
        QStringList sources;
        for (int f = 0; f < textFiles; ++f) {
            const QString source = fx.tmp.path() + QStringLiteral("/large%1.txt").arg(f);
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(largeText(textLength, f)) < 0) {
                out << "large texts: not written\n";
                return 1;
            }
            sources << source;
        }
        for (int r = 0; r < 4; ++r)
            largeSources << sources;
        const Single large = indexRecords(largeSources);
        for (const QString& source : qAsConst(sources))
            QFile::remove(source);
        out << QStringLiteral("index run of 4 records with 4 × 30 M characters each: longest window gap ")
            << large.gapMs << " ms, program growth " << QString::number(large.growthMb, 'f', 0)
            << " MB (goal: under 300 ms, under 1 GB; run " << QString::number(large.seconds, 'f', 2)
            << " s, told: " << large.told << ")\n";
    }
    insertRow(out, fx, business);
    longFileRow(out, fx.tmp.path());
    DesktopHooks::askHook = nullptr;
    return 0;
}
