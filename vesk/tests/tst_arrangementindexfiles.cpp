// The files a full-text index run of the arrangement page reads: the words at
// every page start of a PDF and an OFD found, and a file too large, too costly
// in workers, replaced while it is read, holding a page the reader cannot
// unpack, a FIFO, a link or missing named in the run's result.

#include "arrangementpagekit.h"
#include "hostilepdfs.h"
#include "ofdpackage.h"
#include "pagewords.h"
#include "textworkerscript.h"

#include "vesk/desktophooks.h"

#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

using namespace ArrangementPageKit;

class TestArrangementIndexFiles : public PageFixture
{
    Q_OBJECT

private slots:
    void fullTextIndexTellsFiles_data();
    void fullTextIndexTellsFiles();
};

void TestArrangementIndexFiles::fullTextIndexTellsFiles_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("file"); // attached to the first record of the year instead of its text file
    QTest::addColumn<QString>("told"); // after the count; %1 the stored name
    QTest::newRow("pdf: words at page starts found") << "2091"
                                                     << "pages.pdf" << QString();
    QTest::newRow("ofd: words at page starts found") << "2092"
                                                     << "pages.ofd" << QString();
    QTest::newRow("text past its bound") << "2093"
                                         << "large.ofd" << QStringLiteral("1个文件的文本过大，其全文索引未改变：%1");
    QTest::newRow("a fresh worker every few pages")
        << "2094"
        << "many.ofd" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    QTest::newRow("replaced between ranges")
        << "2095"
        << "replaced.pdf" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // Never read, nor waited for: no text file to take the text from.
    QTest::newRow("a FIFO named .txt") << "2096"
                                       << "fifo.txt" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // No link in a category's folder is followed: not even opened.
    QTest::newRow("a link to a device named .txt")
        << "2097"
        << "zero.txt" << QStringLiteral("1个文件是链接或在链接的文件夹中，未读取，其全文索引未改变：%1");
    // Gone from the folder (deleted outside the program, or never restored).
    QTest::newRow("a stored file missing") << "2098"
                                           << "missing.txt" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // A page the reader cannot unpack (here one in bzip2; the extractor's
    // test has the other forms): the other pages' words are no text of the
    // file.
    QTest::newRow("ofd: a page in method 12 (bzip2)")
        << "2099"
        << "bzip2.ofd" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
}

// A record whose file is read whole gets a document in which the first word
// of every page is found; a record whose file's text passes its bound, costs
// a fresh worker every few pages, is replaced while it is read or holds a
// page the reader cannot unpack keeps its former document and mark, and the
// run's message names the file; so does a record whose text file is a FIFO
// or a device, or is missing.
void TestArrangementIndexFiles::fullTextIndexTellsFiles()
{
    QFETCH(QString, year);
    QFETCH(QString, file);
    QFETCH(QString, told);
    const auto restore = qScopeGuard([]() {
        FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
        FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
        DesktopHooks::askHook = nullptr;
    });
    DazlAndDalyContentPanel* panel = nullptr;
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    const QString former = year + QStringLiteral("年的全文"); // the group's documents
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    auto found = [&](const QString& word) { return textHits(fx.dataDir, boxCategory, word); };
    const int row = 0;
    const QString id = tab->levelData->records.at(row).sysId;
    QVERIFY(found(former).contains(id));
    QVERIFY(tab->levelData->records.at(row).fullSearchIndex);

    // The file, its words at page starts and ends.
    const int pages = 4;
    const QString tag = QStringLiteral("Y") + year;
    QStringList words;
    for (int p = 1; p <= pages; ++p)
        words << PageWords::startWord(p, tag) << PageWords::endWord(p, tag);
    const QString source = fx.tmp.path() + QLatin1Char('/') + year + file;
    if (file == QLatin1String("pages.pdf")) {
        QVERIFY(PageWords::writePdf(source, pages, tag));
    } else if (file == QLatin1String("pages.ofd")) {
        QVERIFY(writeFile(source, PageWords::ofd(pages, tag)));
    } else if (file == QLatin1String("bzip2.ofd")) {
        QVERIFY(writeFile(
            source, OfdPackage::withMethod(PageWords::ofd(pages, tag), QStringLiteral("Doc_0/P3/Content.xml"), 12)));
    } else if (file == QLatin1String("large.ofd")) {
        // Eight pages that share one part of 300,000 characters, past a
        // bound of a million.
        QVERIFY(writeFile(source, OfdPackage::sharedPages(
                                      8, OfdPackage::pageFile({QString(300000, QLatin1Char('x')) + words.first()}))));
        FullTextExtractionPool::settings().fileTextLimit = 1000000;
    } else if (file == QLatin1String("many.ofd")) {
        QVERIFY(writeFile(source, OfdPackage::sharedPages(200, OfdPackage::pageFile({words.first()}))));
        FullTextExtractionPool::settings().arguments
            = QStringList{QStringLiteral("--range-pages"), QStringLiteral("2")};
    } else if (file.endsWith(QLatin1String(".txt"))) {
        QVERIFY(writeFile(source, "not attached as it is"));
    } else {
        QVERIFY(writeFile(source, HostilePdfs::longText(6, 3)));
        FullTextExtractionPool::settings().arguments
            = QStringList{QStringLiteral("--range-pages"), QStringLiteral("3")};
        FullTextExtractionPool::settings().minRangePages = 1;
    }

    // Attached to the record instead of its text file.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    VeskArchiveLevelRecordData record;
    QCOMPARE(op.loadArchive(id, record), QString());
    QStringList names{source};
    QCOMPARE(op.updateArchive(record, {}, {}, true, names, false), QString());
    QCOMPARE(names.size(), 1);
    const QString stored = folder + names.first();
    QVERIFY(QDir().mkpath(QFileInfo(stored).path()));
    // A text file takes the name of the text file it replaces.
    if (file == QLatin1String("fifo.txt"))
        QVERIFY(QFile::remove(stored) && ::mkfifo(QFile::encodeName(stored).constData(), 0600) == 0);
    else if (file == QLatin1String("zero.txt"))
        QVERIFY(QFile::remove(stored) && QFile::link(QStringLiteral("/dev/zero"), stored));
    else if (file == QLatin1String("missing.txt"))
        QVERIFY(!QFileInfo::exists(stored) || QFile::remove(stored));
    else
        QVERIFY(QFile::copy(source, stored));
    // The record keeps its document and mark meanwhile, as one whose file
    // was replaced outside the program does.
    QCOMPARE(op.updateFullSearchIndex({id}, true), QString());
    QVERIFY(found(former).contains(id));
    if (file == QLatin1String("replaced.pdf")) {
        // The worker that reads the second range finds another file there.
        const QString other = fx.tmp.path() + QStringLiteral("/other.pdf");
        QVERIFY(writeFile(other, HostilePdfs::longText(9, 3)));
        const QString script = TextWorkerScript::write(
            fx.tmp.path(), QStringLiteral("replacing-textworker"), FullTextExtractionPool::settings().program,
            {{1, QStringLiteral("cp '%1' '%2.new' && mv '%2.new' '%2'").arg(other, folder + names.first())}});
        QVERIFY(!script.isEmpty());
        FullTextExtractionPool::settings().program = script;
    }

    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, {tab->proxyModel->mapFromSource(tab->gridModel->index(row, 0)).row()});
    panel->on_makefullsearchIndex_toolButton_clicked();
    const bool kept = !told.isEmpty();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              QStringList{QStringLiteral("提示|建立全文索引:%1条").arg(kept ? 0 : 1)
                                          + (kept ? QLatin1Char('\n') + told.arg(names.first()) : QString())},
                              eventWaitMs);
    QCOMPARE(found(former).contains(id), kept);
    QCOMPARE(found(former).size(), 3 - (kept ? 0 : 1));
    for (const QString& word : qAsConst(words)) {
        if (kept)
            QVERIFY2(found(word).isEmpty(), qPrintable(word));
        else
            QVERIFY2(found(word) == QStringList{id}, qPrintable(word));
    }
    // Marked, in the grid and in the store.
    QVERIFY(tab->levelData->records.at(row).fullSearchIndex);
    QCOMPARE(op.loadArchive(id, record), QString());
    QVERIFY(record.fullSearchIndex);
    QCOMPARE(childProcesses(), QStringList());
}

QTEST_MAIN(TestArrangementIndexFiles)
#include "tst_arrangementindexfiles.moc"
