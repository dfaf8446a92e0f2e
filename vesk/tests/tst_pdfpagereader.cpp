// The PDF reader of the file viewers: files opened and pages drawn in a worker
// process kept between pages and files (a closed file let go), hostile files
// refused while the event loop runs on, a killed worker replaced, newer
// requests superseding older ones.

#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QtTest>

#include <signal.h>

#include "hostilepdfs.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"
#include "vesk/core/pdfpagereader.h"

using namespace ShellTestKit;

namespace {

// Whether process pid has the file open.
bool hasOpen(qint64 pid, const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            return true;
    }
    return false;
}

} // namespace

class TestPdfPageReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensAndDrawsInOneWorker();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void memoryCapEndsAWorker();
    void killedWorkerRefusesThePageOnly();
    void newerRequestsSupersedeOlderOnes();
    void missingWorkerProgram_data();
    void missingWorkerProgram();

private:
    QString path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }
    static void writePdf(const QString& path, int pages);

    QTemporaryDir tmp;
    PdfPageReader::Settings defaults;
};

void TestPdfPageReader::writePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(300, 600, QString::number(i + 1));
    }
}

void TestPdfPageReader::initTestCase()
{
    QVERIFY(tmp.isValid());
    PdfPageReader::settings().program = programDir() + QStringLiteral("vesk-textworker");
    QVERIFY(QFileInfo(PdfPageReader::settings().program).isExecutable());
    defaults = PdfPageReader::settings();
    writePdf(path(QStringLiteral("five.pdf")), 5);
    QCOMPARE(HostilePdfs::write(tmp.path()).size(), 5);
    QVERIFY(writeFile(path(QStringLiteral("slow.pdf")), HostilePdfs::slowSecondPage()));
}

void TestPdfPageReader::init()
{
    PdfPageReader::settings() = defaults;
}

void TestPdfPageReader::opensAndDrawsInOneWorker()
{
    PdfPageReader reader;
    QSignalSpy opened(&reader, &PdfPageReader::opened);
    QSignalSpy rendered(&reader, &PdfPageReader::rendered);
    QSignalSpy refused(&reader, &PdfPageReader::refused);
    reader.open(path(QStringLiteral("five.pdf")));
    QVERIFY(reader.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    QCOMPARE(opened.first().first().toInt(), 5);
    QCOMPARE(reader.pageCount(), 5);
    QCOMPARE(reader.path(), path(QStringLiteral("five.pdf")));
    QVERIFY(reader.pageSize(4).width() > 100);
    const qint64 pid = reader.workerPid();
    QVERIFY(pid > 0);

    // Every page in turn, each fitting its area, all from the same worker.
    const QSize fitted = reader.fittedSize(0, QSize(300, 200));
    QCOMPARE(fitted.height(), 200);
    QCOMPARE(fitted.width(), int(reader.pageSize(0).width() * 200 / reader.pageSize(0).height()));
    QCOMPARE(reader.fittedSize(0, QSize()),
             QSize(int(reader.pageSize(0).width() * 3), int(reader.pageSize(0).height() * 3)));
    QCOMPARE(reader.fittedSize(5, QSize(300, 200)), QSize());
    for (int page = 0; page < 5; ++page) {
        reader.render(page, fitted);
        QTRY_COMPARE_WITH_TIMEOUT(rendered.size(), page + 1, 30000);
        QCOMPARE(rendered.last().at(0).toInt(), page);
        const QImage picture = rendered.last().at(1).value<QImage>();
        QCOMPARE(picture.size(), fitted);
        // A drawn page: its number, dark on white.
        QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::white));
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                dark += qGray(picture.pixel(x, y)) < 200;
        QVERIFY(dark > 0);
    }
    QCOMPARE(reader.workerPid(), pid);
    QVERIFY(!reader.isBusy());
    QCOMPARE(refused.size(), 0);

    // Pages it does not have are not asked for.
    reader.render(5, QSize(300, 200));
    reader.render(-1, QSize(300, 200));
    QVERIFY(!reader.isBusy());

    // Closed, the file is let go by the worker, which stays for the next one.
    QVERIFY(hasOpen(pid, path(QStringLiteral("five.pdf"))));
    reader.close();
    QTRY_VERIFY_WITH_TIMEOUT(!hasOpen(pid, path(QStringLiteral("five.pdf"))), 30000);
    QCOMPARE(reader.workerPid(), pid);
    reader.open(path(QStringLiteral("slow.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 30000);
    QCOMPARE(reader.workerPid(), pid);
}

void TestPdfPageReader::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    for (const HostilePdfs::Fixture& fixture : HostilePdfs::all())
        QTest::newRow(qPrintable(fixture.name)) << fixture.name;
}

void TestPdfPageReader::hostileFilesAreRefused()
{
    QFETCH(QString, name);
    PdfPageReader::settings().timeLimitMs = 5000;
    PdfPageReader::settings().memoryMegabytes = 768;
    PdfPageReader reader;
    QSignalSpy opened(&reader, &PdfPageReader::opened);
    QSignalSpy rendered(&reader, &PdfPageReader::rendered);
    QSignalSpy refused(&reader, &PdfPageReader::refused);
    connect(&reader, &PdfPageReader::opened, [&reader]() { reader.render(0, QSize(600, 800)); });
    Ticker ticker;
    reader.open(path(name));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 60000);
    QCOMPARE(refused.first().at(0).toString(), path(name));
    // Refused as a file, or as its first page when it opened.
    QCOMPARE(refused.first().at(1).toInt(), opened.isEmpty() ? -1 : 0);
    QCOMPARE(rendered.size(), 0);
    // The event loop ran on while the worker tried.
    QVERIFY(ticker.ticks > 0);

    // The next file shows.
    reader.open(path(QStringLiteral("five.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(rendered.size(), 1, 30000);
    QCOMPARE(refused.size(), 1);
}

void TestPdfPageReader::memoryCapEndsAWorker()
{
    // A time limit far beyond the test's wait: only the cap can end it.
    PdfPageReader::settings().timeLimitMs = 600000;
    PdfPageReader::settings().memoryMegabytes = 400;
    PdfPageReader reader;
    QSignalSpy refused(&reader, &PdfPageReader::refused);
    connect(&reader, &PdfPageReader::opened, [&reader]() { reader.render(0, QSize(600, 800)); });
    reader.open(path(QStringLiteral("flatebomb.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 120000);
    QCOMPARE(refused.first().at(1).toInt(), 0);
    QCOMPARE(reader.workerPid(), 0);
    QVERIFY(reader.workerPeakKilobytes() > 0);
}

void TestPdfPageReader::killedWorkerRefusesThePageOnly()
{
    PdfPageReader reader;
    QSignalSpy opened(&reader, &PdfPageReader::opened);
    QSignalSpy rendered(&reader, &PdfPageReader::rendered);
    QSignalSpy refused(&reader, &PdfPageReader::refused);
    const QString slow = path(QStringLiteral("slow.pdf"));
    reader.open(slow);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    reader.render(0, QSize(300, 400));
    QTRY_COMPARE_WITH_TIMEOUT(rendered.size(), 1, 30000);

    // The second page keeps the worker drawing; it is killed from outside.
    reader.render(1, QSize(300, 400));
    const qint64 pid = reader.workerPid();
    QVERIFY(pid > 0);
    QTest::qWait(200);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 30000);
    QCOMPARE(refused.first().at(0).toString(), slow);
    QCOMPARE(refused.first().at(1).toInt(), 1);
    QCOMPARE(rendered.size(), 1);

    // The file stays open; the next page comes from a fresh worker.
    QCOMPARE(reader.pageCount(), 3);
    reader.render(2, QSize(300, 400));
    QTRY_COMPARE_WITH_TIMEOUT(rendered.size(), 2, 30000);
    QCOMPARE(rendered.last().at(0).toInt(), 2);
    QVERIFY(reader.workerPid() != pid);
    QCOMPARE(refused.size(), 1);
}

void TestPdfPageReader::newerRequestsSupersedeOlderOnes()
{
    // Far beyond the test's waits: only a superseding request ends a hang.
    PdfPageReader::settings().timeLimitMs = 600000;
    PdfPageReader reader;
    QSignalSpy opened(&reader, &PdfPageReader::opened);
    QSignalSpy rendered(&reader, &PdfPageReader::rendered);
    QSignalSpy refused(&reader, &PdfPageReader::refused);

    // A hanging file left for a good one: the good one comes without waiting
    // for the time limit, and the hanging one is never answered.
    reader.open(path(QStringLiteral("selfkids.pdf")));
    QTest::qWait(300);
    reader.open(path(QStringLiteral("five.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    QCOMPARE(reader.path(), path(QStringLiteral("five.pdf")));

    // Pages asked for in a burst: the last one asked for is drawn, stale ones
    // are not queued behind it.
    for (int page = 0; page < 5; ++page)
        reader.render(page, QSize(300, 200));
    QTRY_VERIFY_WITH_TIMEOUT(!reader.isBusy(), 30000);
    QVERIFY(!rendered.isEmpty());
    QVERIFY(rendered.size() <= 2);
    QCOMPARE(rendered.last().at(0).toInt(), 4);

    // A hanging page left for another page, forward and back: the other one
    // comes from a fresh worker, long before the time limit.
    reader.open(path(QStringLiteral("slow.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 30000);
    for (const int next : {2, 0}) {
        const qint64 pid = reader.workerPid();
        rendered.clear();
        reader.render(1, QSize(300, 200));
        reader.render(next, QSize(300, 200));
        QTRY_COMPARE_WITH_TIMEOUT(rendered.size(), 1, 30000);
        QCOMPARE(rendered.first().at(0).toInt(), next);
        QVERIFY(reader.workerPid() != pid);
    }
    QCOMPARE(refused.size(), 0);
}

void TestPdfPageReader::missingWorkerProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << "missing/vesk-textworker";
    // Started, and never says it is ready: given up at the limit of a start.
    QTest::newRow("never says it is ready") << "silent-worker";
}

void TestPdfPageReader::missingWorkerProgram()
{
    QFETCH(QString, program);
    QVERIFY(writeFile(path(QStringLiteral("silent-worker")), "#!/bin/sh\nexec sleep 600\n"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("silent-worker")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PdfPageReader::settings().program = path(program);
    PdfPageReader::settings().timeLimitMs = 1000;
    {
        PdfPageReader reader;
        QSignalSpy refused(&reader, &PdfPageReader::refused);
        reader.open(path(QStringLiteral("five.pdf")));
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 60000);
        QCOMPARE(refused.first().at(1).toInt(), -1);
        QVERIFY(!reader.isBusy());
        QCOMPARE(reader.workerPid(), 0);
    }
    QCOMPARE(childProcesses(), QStringList());
}

QTEST_MAIN(TestPdfPageReader)
#include "tst_pdfpagereader.moc"
