// The browser client in a real headless browser: a web service on loopback over
// a fixture data directory serves the program's pages, and a small driver script
// logs in, opens a category level, looks at its records, searches and downloads.
#include "porticofixture.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "portico/portico.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
const QString chromium = QStringLiteral("/usr/bin/chromium");
const QString chromedriver = QStringLiteral("/usr/bin/chromedriver");

// A record value made of markup: the page must show it as text.
const QString markupTitle = QStringLiteral("<img src=x onerror=\"window.__veskInjected=1\">财务报表<b>汇总</b>");

// Boxes added to the one box of the fixture: the level then fills one whole page of
// 5000 records and part of a second.
const int extraBoxes = 5200;

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
        any = true;
    }
    return any;
}

} // namespace

class TstWebClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void browseSearchAndDownload();

private:
    int runScript(const QStringList& arguments, QByteArray& output);

    PorticoFixture m_fixture;
    std::unique_ptr<Portico> m_portico;
    QString m_url;
};

void TstWebClient::initTestCase()
{
    for (const QString& tool : {python, chromium, chromedriver}) {
        if (!QFileInfo(tool).isExecutable())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import selenium")}) != 0)
        QSKIP("python3-selenium is not installed");

    QVERIFY(m_fixture.build());
    // The program's own pages replace the fixture's placeholder web root.
    const QString pages = qEnvironmentVariable("VESK_PROGRAM_DIR") + QStringLiteral("/web/");
    QVERIFY2(QFileInfo::exists(pages + QStringLiteral("index.html")), qPrintable(pages));
    QVERIFY(copyTree(pages, m_fixture.programDir() + QStringLiteral("web/")));

    // One record value carries markup.
    {
        QString name = QStringLiteral("admin");
        QString password = PorticoFixture::adminPassword;
        Business* admin = nullptr;
        QCOMPARE(Business::login(&admin, name, password, QString()), QString());
        std::unique_ptr<Business> owner(admin);
        admin->init();
        QString category = PorticoFixture::categoryId;
        BuArchiveCategoryLevel level(admin->session(), admin->getLevelData(category, 2));
        QCOMPARE(level.updateArchive(m_fixture.r2.id, {m_fixture.columns2.value(QStringLiteral("题名"))}, {markupTitle},
                                     nullptr, false),
                 QString());

        // The box level gets more boxes than one page holds.
        QList<QStringList> rows;
        for (int i = 0; i < extraBoxes; ++i)
            rows.append({QStringLiteral("Z001"), QStringLiteral("2025"), QStringLiteral("永久"),
                         QString::number(i + 2).rightJustified(4, QLatin1Char('0'))});
        BuArchiveCategoryLevel boxes(admin->session(), admin->getLevelData(category, 1));
        // The import writes a debug line per row: keep them out of the test's output.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        QStringList columns;
        for (const char* name : {"全宗号", "年度", "保管期限", "盒号"})
            columns.append(m_fixture.columns1.value(QString::fromUtf8(name)));
        QCOMPARE(boxes.import(columns, rows, nullptr, nullptr, 0), QString());
        QLoggingCategory::setFilterRules(QString());
    }

    m_portico.reset(new Portico(m_fixture.programDir(), QString(), QString()));
    QString url;
    QCOMPARE(m_portico->start(url, QStringLiteral("127.0.0.1"), 0), QString());
    QVERIFY(m_portico->port() != 0);
    m_url = QStringLiteral("http://127.0.0.1:%1").arg(m_portico->port());
}

void TstWebClient::cleanupTestCase()
{
    m_portico.reset();
}

// Runs the driver script until it ends, keeping this thread's events going. The
// script bounds each of its waits itself; the limit here only ends a stuck browser
// (a quiet machine runs the whole script in under half a minute).
int TstWebClient::runScript(const QStringList& arguments, QByteArray& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(python, QStringList{QStringLiteral(WEBCLIENT_CHECK_SCRIPT)} + arguments);
    if (!process.waitForStarted(120000))
        return -1;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 1500000) {
        process.waitForFinished(100);
        QCoreApplication::processEvents();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(60000);
        output = process.readAll() + "\n(timed out)";
        return -1;
    }
    output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TstWebClient::browseSearchAndDownload()
{
    QVERIFY(!m_fixture.r1.files.isEmpty());
    const QString file = m_fixture.r1.files.first();
    QStringList arguments = {
        QStringLiteral("--url"),
        m_url,
        QStringLiteral("--user"),
        QStringLiteral("zhang"),
        QStringLiteral("--password"),
        PorticoFixture::password,
        QStringLiteral("--display-name"),
        QStringLiteral("张三"),
        QStringLiteral("--category"),
        PorticoFixture::categoryName,
        QStringLiteral("--level"),
        QStringLiteral("2"),
        QStringLiteral("--record-count"),
        QStringLiteral("3"),
        QStringLiteral("--paged-level"),
        QStringLiteral("1"),
        QStringLiteral("--paged-count"),
        QString::number(extraBoxes + 1),
        QStringLiteral("--record-title"),
        QStringLiteral("关于档案工作的通知"),
        QStringLiteral("--markup-text"),
        markupTitle,
        QStringLiteral("--file"),
        file,
        QStringLiteral("--file-content"),
        QStringLiteral("file ") + file,
        QStringLiteral("--item-keyword"),
        QStringLiteral("人事 任免"),
        QStringLiteral("--item-title"),
        QStringLiteral("人事任免决定"),
        QStringLiteral("--fulltext-keyword"),
        QStringLiteral("档案工作"),
        QStringLiteral("--fulltext-title"),
        QStringLiteral("关于档案工作的通知"),
        // Users with fewer menu privileges see fewer tabs.
        QStringLiteral("--other-user"),
        QStringLiteral("wang:browse"),
        QStringLiteral("--other-user"),
        QStringLiteral("li:"),
    };
    // VESK_WEB_SCREENSHOTS names a folder for pictures of the page after each step.
    const QString screenshots = qEnvironmentVariable("VESK_WEB_SCREENSHOTS");
    if (!screenshots.isEmpty())
        arguments += {QStringLiteral("--screenshots"), screenshots};
    QByteArray output;
    const int code = runScript(arguments, output);
    qInfo().noquote() << QString::fromUtf8(output);
    QCOMPARE(code, 0);

    // The download went through the service and was logged under the user.
    bool logged = false;
    for (const QString& line : PorticoFixture::logLines())
        logged = logged || (line.contains(QLatin1String("downloadFile")) && line.contains(QLatin1String("zhang")));
    QVERIFY(logged);
}

QTEST_MAIN(TstWebClient)
#include "tst_webclient.moc"
