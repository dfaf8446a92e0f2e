// The text workers' pool on files read in ranges of pages and on hostile
// files: long files read whole by fresh workers, pages joined so that their
// first words are found, a file's text bounded, a file that costs a fresh
// worker every few pages lost, a file changed between ranges unreadable, and
// PDF files that hang or bloat the PDF library contained.
#include "vesk/core/fulltextextractor.h"
#include "vesk/fulltextextractionpool.h"

#include "hostilepdfs.h"
#include "ofdpackage.h"
#include "pagewords.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "textworkerscript.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

class TestFullTextRanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void poolCountsHostileFilesUnreadable();
    void poolCapsWorkerMemory();
    void poolReadsLongFilesWhole_data();
    void poolReadsLongFilesWhole();
    void pageStartWordsStandApart_data();
    void pageStartWordsStandApart();
    void poolBoundsFileText_data();
    void poolBoundsFileText();
    void poolReadsAheadWithinBound();
    void poolHoldsBackWhileLargeRecordTaken();
    void poolLosesFilesOfShortRanges_data();
    void poolLosesFilesOfShortRanges();
    void poolRefusesFilesChangedBetweenRanges_data();
    void poolRefusesFilesChangedBetweenRanges();
    void poolReadsOnlyTheCheckedFile_data();
    void poolReadsOnlyTheCheckedFile();
    void cleanup();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data);

    QTemporaryDir m_dir;
};

void TestFullTextRanges::writeFile(const QString& name, const QByteArray& data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
    QVERIFY(OfdPackage::save(path(name), data));
}

void TestFullTextRanges::initTestCase()
{
    QVERIFY(m_dir.isValid());
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + "vesk-textworker";
    QVERIFY(QFileInfo(FullTextExtractionPool::settings().program).isExecutable());
    writeFile("note.txt", QByteArray("前半部分\0后半部分", 25));
    writeFile("good.ofd", OfdPackage::zipBytes(OfdPackage::standard()));
}

void TestFullTextRanges::cleanup()
{
    FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + "vesk-textworker";
}

void TestFullTextRanges::poolCountsHostileFilesUnreadable()
{
    // Damaged and hostile PDF files that hang the PDF library, bloat it or
    // cannot be opened: each costs its own worker at most its time limit or
    // its memory, and counts as unreadable; the good files around them are
    // read. A file that gives no page for three seconds is lost, long before
    // the waits below end (a text file is read in a moment however busy the
    // machine: its time counts once its worker is ready).
    const QStringList names = HostilePdfs::write(path("hostile"));
    QVERIFY(!names.isEmpty());
    FullTextExtractionPool::settings().fileTimeoutMs = 3000;
    FullTextExtractionPool pool(2);
    for (const QString& name : names) {
        pool.submit({path("hostile/" + name)}, {path("hostile/" + FullTextExtractor::ocrTextName(name))});
        pool.submit({path("note.txt")}, {QString()});
    }
    for (const QString& name : names) {
        QString text;
        QStringList unreadable;
        QVERIFY2(pool.takeNext(&text, 60000, &unreadable), qPrintable(name));
        QCOMPARE(text, QString());
        QCOMPARE(unreadable, QStringList{path("hostile/" + name)});
        QVERIFY(pool.takeNext(&text, 60000, &unreadable));
        QCOMPARE(text, QString("前半部分"));
        QCOMPARE(unreadable, QStringList());
    }
}

void TestFullTextRanges::poolReadsLongFilesWhole_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("timeoutMs");
    // Ranges forced by a page budget stand in for ranges ended by the
    // worker's memory, which take thousands of pages (the benchmark reads
    // such a file).
    QTest::newRow("in ranges of pages") << 180 << FullTextExtractionPool::Settings().fileTimeoutMs;
    // Reading takes longer than the limit: only a file that stops giving
    // pages is lost.
    QTest::newRow("longer than the time limit, giving pages") << 180 << 2000;
}

void TestFullTextRanges::poolReadsLongFilesWhole()
{
    QFETCH(int, pages);
    QFETCH(int, timeoutMs);
    const QString name = QStringLiteral("pages%1.pdf").arg(pages);
    writeFile(name, HostilePdfs::longText(pages));
    // The worker's own cap (its address space), watched here too: a build
    // with the address sanitizer runs the worker without its own.
    const qint64 capMegabytes = 768;
    const int rangePages = 60;
    FullTextExtractionPool::settings().arguments
        = QStringList{"--memory-mb", QString::number(capMegabytes), "--range-pages", QString::number(rangePages)};
    FullTextExtractionPool::settings().workerMemoryCapBytes = capMegabytes * 1024 * 1024;
    FullTextExtractionPool::settings().fileTimeoutMs = timeoutMs;
    FullTextExtractionPool pool(1);
    pool.submit({path(name), path("note.txt")}, {path(FullTextExtractor::ocrTextName(name)), QString()});
    QString text;
    QStringList unreadable{"stale"};
    QVERIFY(pool.takeNext(&text, 600000, &unreadable));
    QCOMPARE(unreadable, QStringList());
    QCOMPARE(pool.filesLost(), 0);
    // Every line of every page, in order, each page on a line of its own,
    // and the next file after them.
    int at = 0;
    for (int page = 1; page <= pages && at >= 0; ++page) {
        for (int line : {1, 70}) {
            at = text.indexOf(QStringLiteral("Page %1 line %2 of").arg(page).arg(line), at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("page %1 line %2").arg(page).arg(line)));
            if (line == 1 && page > 1)
                QCOMPARE(text.at(at - 1), QLatin1Char('\n'));
        }
    }
    QVERIFY(text.endsWith(QStringLiteral("\n前半部分")));
    QCOMPARE(text.count(QStringLiteral(" of the archived document")), pages * 70);
    QVERIFY2(pool.workerPeakKilobytes() < capMegabytes * 1024,
             qPrintable(QStringLiteral("worker peak %1 KB").arg(pool.workerPeakKilobytes())));
    QCOMPARE(pool.workersStarted(), (pages + rangePages - 1) / rangePages);
}

void TestFullTextRanges::pageStartWordsStandApart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rangePages");
    QTest::newRow("pdf, one worker") << "words.pdf" << 0;
    QTest::newRow("pdf, a worker every two pages") << "words.pdf" << 2;
    QTest::newRow("ofd, one worker") << "words.ofd" << 0;
    QTest::newRow("ofd, a worker every two pages") << "words.ofd" << 2;
}

// The first word of each page and the last of the page before it stay two
// words, in the worker's text and in this process's.
void TestFullTextRanges::pageStartWordsStandApart()
{
    QFETCH(QString, name);
    QFETCH(int, rangePages);
    const int pages = 5;
    if (!QFileInfo::exists(path("words.pdf"))) {
        QVERIFY(PageWords::writePdf(path("words.pdf"), pages));
        writeFile("words.ofd", PageWords::ofd(pages));
    }
    FullTextExtractionPool::settings().minRangePages = 1;
    if (rangePages > 0)
        FullTextExtractionPool::settings().arguments = QStringList{"--range-pages", QString::number(rangePages)};
    FullTextExtractionPool pool(1);
    pool.submit({path(name)}, {QString()});
    QString text;
    QVERIFY(pool.takeNext(&text, 120000));
    QCOMPARE(pool.workersStarted(), rangePages > 0 ? (pages + rangePages - 1) / rangePages : 1);
    QCOMPARE(FullTextExtractor::fileText(path(name), QString()), text);
    const QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (int p = 1; p <= pages; ++p) {
        QVERIFY2(words.contains(PageWords::startWord(p)), qPrintable(text));
        QVERIFY2(words.contains(PageWords::endWord(p)), qPrintable(text));
    }
}

void TestFullTextRanges::poolBoundsFileText_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("fileLimit");
    QTest::addColumn<int>("recordLimit"); // 0: as set
    QTest::addColumn<int>("rangePages");
    QTest::addColumn<int>("length");           // of the record's text, when read
    QTest::addColumn<QStringList>("tooLarge"); // the files told as too large
    // Eight pages of one part of 300,000 characters.
    const int page = 300000;
    QTest::newRow("pages within the bound")
        << QStringList{"shared.ofd"} << 8 * page + 7 << 0 << 0 << 8 * page + 7 << QStringList();
    QTest::newRow("pages past the bound")
        << QStringList{"shared.ofd"} << 1000000 << 0 << 0 << 0 << QStringList{"shared.ofd"};
    // Two pages a worker: each range is within the bound, together they pass it.
    QTest::newRow("ranges sharing the bound")
        << QStringList{"shared.ofd"} << 1000000 << 0 << 2 << 0 << QStringList{"shared.ofd"};
    QTest::newRow("a text file past the bound")
        << QStringList{"long.txt", "note.txt"} << page - 1 << 0 << 0 << 0 << QStringList{"long.txt"};
    QTest::newRow("a text file at the bound") << QStringList{"long.txt"} << page << 0 << 0 << page << QStringList();
    // Files each within the bound that take their record's text past its own.
    QTest::newRow("a record past its bound") << QStringList{"note.txt", "long.txt", "long.txt", "good.ofd"} << page
                                             << 2 * page << 0 << 0 << QStringList{"long.txt", "good.ofd"};
}

// A file whose text passes its bound is told as too large and gives none: the
// worker stops reading at the bound, wherever its pages share it from.
void TestFullTextRanges::poolBoundsFileText()
{
    QFETCH(QStringList, names);
    QFETCH(int, fileLimit);
    QFETCH(int, recordLimit);
    QFETCH(int, rangePages);
    QFETCH(int, length);
    QFETCH(QStringList, tooLarge);
    writeFile("shared.ofd", OfdPackage::sharedPages(8, OfdPackage::pageFile({QString(300000, QLatin1Char('x'))})));
    writeFile("long.txt", QByteArray(300000, 'y'));
    FullTextExtractionPool::settings().fileTextLimit = fileLimit;
    if (recordLimit > 0)
        FullTextExtractionPool::settings().recordTextLimit = recordLimit;
    FullTextExtractionPool::settings().minRangePages = 1;
    if (rangePages > 0)
        FullTextExtractionPool::settings().arguments = QStringList{"--range-pages", QString::number(rangePages)};
    QStringList paths;
    for (const QString& name : names)
        paths << path(name);
    FullTextExtractionPool pool(2);
    pool.submit(paths, QStringList());
    pool.submit({path("note.txt")}, {QString()});
    QString text;
    QStringList unreadable{"stale"};
    QStringList large{"stale"};
    QVERIFY(pool.takeNext(&text, 120000, &unreadable, &large));
    QStringList expected;
    for (const QString& name : tooLarge)
        expected << path(name);
    QCOMPARE(large, expected);
    QCOMPARE(unreadable, QStringList());
    QCOMPARE(text.size(), length);
    // The record after it is read as ever.
    QVERIFY(pool.takeNext(&text, 120000, &unreadable, &large));
    QCOMPARE(text, QString("前半部分"));
    QCOMPARE(large, QStringList());
    QCOMPARE(pool.filesLost(), 0);
}

// Texts read ahead of the caller past their bound hold back the later records,
// never the next one: every record is still read, whole and in order.
void TestFullTextRanges::poolReadsAheadWithinBound()
{
    FullTextExtractionPool::settings().heldTextLimit = 1000;
    FullTextExtractionPool pool(4);
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("ahead%1.txt").arg(i);
        writeFile(name, QByteArray(5000, char('a' + i)));
        pool.submit({path(name), path("note.txt")}, {QString(), QString()});
    }
    for (int i = 0; i < 8; ++i) {
        QString text;
        QVERIFY2(pool.takeNext(&text, 120000), qPrintable(QString::number(i)));
        QCOMPARE(text, QString(5000, QChar('a' + i)) + "\n前半部分");
    }
    QCOMPARE(pool.outstanding(), 0);
}

// A record taken that passes the bound holds back even the next record until
// the caller comes back for it: the next file is read only then, as it is
// then.
void TestFullTextRanges::poolHoldsBackWhileLargeRecordTaken()
{
    FullTextExtractionPool::settings().heldTextLimit = 1000;
    writeFile("large.txt", QByteArray(5000, 'a'));
    writeFile("next.txt", "before");
    FullTextExtractionPool pool(4);
    pool.submit({path("large.txt")}, {QString()});
    QString text;
    QVERIFY(pool.takeNext(&text, 120000));
    QCOMPARE(text.size(), 5000);
    pool.submit({path("next.txt")}, {QString()});
    // Time for workers that would read ahead to do so; the outcome does not
    // depend on it.
    QTest::qWait(200);
    writeFile("next.txt", "after");
    QVERIFY(pool.takeNext(&text, 120000));
    QCOMPARE(text, QString("after"));
}

void TestFullTextRanges::poolLosesFilesOfShortRanges_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("ocr");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("lost");
    // Two pages a worker, a fraction of what a worker reads: each page would
    // cost a fresh worker for as many pages as the package claims.
    QTest::newRow("a worker every two pages") << 200 << QString() << 0 << true;
    QTest::newRow("a worker every two pages, OCR text") << 200 << "版式识别文字" << 6 << true;
    // Short ranges that reach the end: the file is read.
    QTest::newRow("short ranges at the end") << 3 << QString() << 3 * 3 + 2 << false;
}

void TestFullTextRanges::poolLosesFilesOfShortRanges()
{
    QFETCH(int, pages);
    QFETCH(QString, ocr);
    QFETCH(int, length);
    QFETCH(bool, lost);
    writeFile("many.ofd", OfdPackage::sharedPages(pages, OfdPackage::pageFile({"第一页"})));
    QFile::remove(path(FullTextExtractor::ocrTextName("many.ofd")));
    if (!ocr.isEmpty())
        writeFile(FullTextExtractor::ocrTextName("many.ofd"), ocr.toUtf8());
    FullTextExtractionPool::settings().arguments = QStringList{"--range-pages", "2"};
    FullTextExtractionPool pool(1);
    pool.submit({path("many.ofd")}, {path(FullTextExtractor::ocrTextName("many.ofd"))});
    QString text;
    QStringList unreadable;
    QVERIFY(pool.takeNext(&text, 120000, &unreadable));
    QCOMPARE(text.size(), length);
    QCOMPARE(unreadable, lost && ocr.isEmpty() ? QStringList{path("many.ofd")} : QStringList());
    QCOMPARE(pool.filesLost(), lost ? 1 : 0);
    // Two workers for the file, a third for its OCR text (there or not).
    QCOMPARE(pool.workersStarted(), lost ? 3 : 2);
}

void TestFullTextRanges::poolReadsOnlyTheCheckedFile_data()
{
    QTest::addColumn<QString>("name");      // the record's file
    QTest::addColumn<bool>("ocr");          // the OCR text file is the one swapped
    QTest::addColumn<bool>("swapped");      // swapped for a link to a file outside after it was checked
    QTest::newRow("a text file, unchanged") << "checked/note.txt" << false << false;
    QTest::newRow("a text file swapped for a link") << "checked/note.txt" << false << true;
    QTest::newRow("a PDF file swapped for a link") << "checked/long.pdf" << false << true;
    QTest::newRow("a picture's OCR text swapped for a link") << "checked/scan.jpg" << true << true;
    QTest::newRow("a picture's OCR text, unchanged") << "checked/scan.jpg" << true << false;
}

// The caller opened a record's files and checked them (the index run opens
// them from the category's folder without following a link): a worker reads
// a file, or its OCR text, only while it is still the file of that identity.
// One swapped for a link to a file outside meanwhile is unreadable, and
// nothing of the file outside is read.
void TestFullTextRanges::poolReadsOnlyTheCheckedFile()
{
    QFETCH(QString, name);
    QFETCH(bool, ocr);
    QFETCH(bool, swapped);
    const QString file = path(name);
    const QString ocrFile = path("checked/" + FullTextExtractor::ocrTextName(QFileInfo(name).fileName()));
    if (name.endsWith(".pdf"))
        writeFile(name, HostilePdfs::longText(2, 2));
    else
        writeFile(name, "检查过的文字");
    writeFile("checked/" + FullTextExtractor::ocrTextName(QFileInfo(name).fileName()), "识别的文字");
    writeFile("elsewhere/outside.txt", "外面的文字");
    const auto cleanUp = qScopeGuard([this]() { QDir(path("checked")).removeRecursively(); });
    auto identity = [](const QString& at) {
        struct stat status;
        return ::stat(QFile::encodeName(at).constData(), &status) == 0 ? FullTextExtractor::FileIdentity::of(status)
                                                                       : FullTextExtractor::FileIdentity();
    };
    const FullTextExtractor::FileIdentity checked = identity(file);
    const FullTextExtractor::FileIdentity ocrChecked = identity(ocrFile);
    const QString moved = ocr ? ocrFile : file;
    if (swapped) {
        QVERIFY(QFile::rename(moved, moved + ".aside"));
        QVERIFY(QFile::link(path("elsewhere/outside.txt"), moved));
    }
    FullTextExtractionPool pool(1);
    pool.submit({file}, {ocrFile}, {checked}, {ocrChecked});
    QString text;
    QStringList unreadable;
    QVERIFY(pool.takeNext(&text, 60000, &unreadable));
    QVERIFY2(!text.contains(QStringLiteral("外面")), qPrintable(text));
    QCOMPARE(unreadable, swapped ? QStringList{file} : QStringList());
    if (!swapped)
        QVERIFY2(text.contains(ocr ? QStringLiteral("识别的文字") : QStringLiteral("检查过的文字")), qPrintable(text));
}

void TestFullTextRanges::poolRefusesFilesChangedBetweenRanges_data()
{
    QTest::addColumn<QString>("change"); // shell commands in the folder, before the second range
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("unchanged") << "true" << false;
    QTest::newRow("replaced by another file") << "mv other.pdf ranged.pdf" << true;
    QTest::newRow("written over in place") << "cat other.pdf > ranged.pdf" << true;
    QTest::newRow("touched") << "touch -d 2001-01-01 ranged.pdf" << true;
    QTest::newRow("removed") << "rm ranged.pdf" << true;
}

// Each range of a file's pages reads the file whose reading began: a file
// replaced or changed between two ranges gives no mixture of both.
void TestFullTextRanges::poolRefusesFilesChangedBetweenRanges()
{
    QFETCH(QString, change);
    QFETCH(bool, unreadable);
    writeFile("ranged.pdf", HostilePdfs::longText(6, 3));
    writeFile("other.pdf", HostilePdfs::longText(9, 3));
    FullTextExtractionPool::settings().program
        = TextWorkerScript::write(m_dir.path(), "changing-textworker", FullTextExtractionPool::settings().program,
                                  {{1, QString("cd '%1' && %2").arg(m_dir.path(), change)}});
    FullTextExtractionPool::settings().arguments = QStringList{"--range-pages", "3"};
    FullTextExtractionPool::settings().minRangePages = 1;
    FullTextExtractionPool pool(1);
    pool.submit({path("ranged.pdf")}, {path(FullTextExtractor::ocrTextName("ranged.pdf"))});
    QString text;
    QStringList lost;
    QVERIFY(pool.takeNext(&text, 120000, &lost));
    QCOMPARE(lost, unreadable ? QStringList{path("ranged.pdf")} : QStringList());
    QCOMPARE(text.count(" of the archived document"), unreadable ? 0 : 6 * 3);
    QCOMPARE(pool.workersStarted(), 2);
}

void TestFullTextRanges::poolCapsWorkerMemory()
{
    // A file that makes the PDF library take memory without end is stopped at
    // the cap, long before its time limit.
    FullTextExtractionPool::settings().fileTimeoutMs = 3600 * 1000;
    FullTextExtractionPool::settings().workerMemoryCapBytes = qint64(192) * 1024 * 1024;
    const QStringList names = HostilePdfs::write(path("bombs"));
    QVERIFY(names.contains("nestedforms.pdf"));
    FullTextExtractionPool pool(1);
    pool.submit({path("bombs/nestedforms.pdf")}, {QString()});
    QString text;
    QStringList unreadable;
    QVERIFY(pool.takeNext(&text, 600000, &unreadable));
    QCOMPARE(unreadable, QStringList{path("bombs/nestedforms.pdf")});
    QCOMPARE(pool.filesLost(), 1);
}

QTEST_MAIN(TestFullTextRanges)
#include "tst_fulltextranges.moc"
