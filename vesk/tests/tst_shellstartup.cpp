// Start-up directories of the main window: the configuration directory and its
// fallback, the preparation of a data directory (scratch folder, report
// templates), the database file of a login attempt and the directory error.

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "business/business.h"
#include "shelltestkit.h"
#include "vesk/installsettings.h"
#include "vesk/mainwindow.h"
#include "vesk/startup.h"

using namespace ShellTestKit;

namespace {

// What the login's write checks left in folder: its entries named as they
// name their folders.
QStringList probeEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("testiscanwrite*")},
                                               QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

class TestShellStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void configurationDirectory();
    void configurationFallback();
    void installationSettings();
    void tempOnlyInDataDirectory_data();
    void tempOnlyInDataDirectory();
    void reportTemplates();
    void programDirectoryAsDataDirectory();
    void freshDataDirectoryReceivesDatabase();
    void directoryErrors_data();
    void directoryErrors();
    void writeProbeLeftovers();
    void loginsAtOnce();
    void missingTemplateDatabase();
    void foreignDatabaseLeftUntouched_data();
    void foreignDatabaseLeftUntouched();
    void fullDiskTold();
    void loginErrorsPassThrough();
    void reachableServiceAddress_data();
    void reachableServiceAddress();

private:
    QScopedPointer<QTemporaryDir> tmp;
};

void TestShellStartup::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    useTemporaryHome(*tmp);
}

void TestShellStartup::configurationDirectory()
{
    MainWindow window;
    const QString shared = tmp->path() + QStringLiteral("/usershare/");
    QCOMPARE(MainWindow::m_sysConfigPath, shared);
    QCOMPARE(MainWindow::m_sysDataPath, shared + QStringLiteral("data/"));
    QVERIFY(QFileInfo(MainWindow::m_sysDataPath).isDir());
    QCOMPARE(MainWindow::m_appPath, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(Business::m_dataPath, MainWindow::m_sysDataPath);
    QCOMPARE(window.context()->dataPath, MainWindow::m_sysDataPath);
    QCOMPARE(window.context()->tempPath, MainWindow::m_sysDataPath + QStringLiteral("temp/"));
    QVERIFY(window.context()->currentMenu.isEmpty());
    QVERIFY(!window.context()->moduleWidget);
    QVERIFY(!window.context()->business);
}

void TestShellStartup::configurationFallback()
{
    // A shared directory below a plain file can never be created.
    QVERIFY(writeFile(tmp->path() + QStringLiteral("/blocker"), "x"));
    qputenv("VESK_USERSHARE_DIR", QFile::encodeName(tmp->path() + QStringLiteral("/blocker/share/")));
    MainWindow window;
    const QString expected = tmp->path() + QStringLiteral("/home/.config/com.qxn.vesk/");
    QCOMPARE(MainWindow::m_sysConfigPath, expected);
    QVERIFY(QFileInfo(expected).isDir());
    QVERIFY(QFileInfo::exists(InstallSettings::fileName(expected)));
    // The default data directory follows: a user without the shared folder can
    // log in on it.
    QCOMPARE(MainWindow::m_sysDataPath, expected + QStringLiteral("data/"));
    QVERIFY(QFileInfo(MainWindow::m_sysDataPath).isDir());
    MainWindow::m_appPath = programDir();
    QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
    QVERIFY(QFileInfo(expected + QStringLiteral("data/db/adb.db")).isFile());
}

void TestShellStartup::installationSettings()
{
    {
        MainWindow window;
        QCOMPARE(window.installSettings().unitName, QStringLiteral("北岸档案研究所"));
        QVERIFY(window.installSettings().creditText.isEmpty());
        QVERIFY(window.installSettings().hotlineText.isEmpty());
    }
    // An edited file is read back, Chinese text included.
    const QString file = InstallSettings::fileName(MainWindow::m_sysConfigPath);
    QVERIFY(writeFile(file, QStringLiteral("[installation]\nunitName=南湖档案馆\ncreditText=技术支持：某公司 \n"
                                           "hotlineText= 热线 400-000\n")
                                .toUtf8()));
    MainWindow window;
    QCOMPARE(window.installSettings().unitName, QStringLiteral("南湖档案馆"));
    QCOMPARE(window.installSettings().creditText, QStringLiteral("技术支持：某公司"));
    QCOMPARE(window.installSettings().hotlineText, QStringLiteral("热线 400-000"));
    QLabel* credit = window.findChild<QLabel*>(QStringLiteral("creditLabel"));
    QVERIFY(credit);
    QCOMPARE(credit->text(),
             QStringLiteral("技术支持：某公司") + MainWindow::m_VERSION + QStringLiteral("热线 400-000"));
}

void TestShellStartup::tempOnlyInDataDirectory_data()
{
    QTest::addColumn<bool>("holdsDatabase");
    QTest::addColumn<bool>("keepsFile");
    QTest::newRow("ordinary folder keeps its temp") << false << true;
    QTest::newRow("data directory empties its temp") << true << false;
}

void TestShellStartup::tempOnlyInDataDirectory()
{
    QFETCH(bool, holdsDatabase);
    QFETCH(bool, keepsFile);
    MainWindow window;
    QString dir = tmp->path() + QStringLiteral("/folder/");
    if (holdsDatabase)
        dataDirWithDatabase(dir);
    const QString precious = dir + QStringLiteral("temp/notes.txt");
    QVERIFY(writeFile(precious, "mine"));
    window.setDataPath(dir);
    QCOMPARE(MainWindow::m_sysDataPath, dir);
    QCOMPARE(Business::m_dataPath, dir);
    QCOMPARE(window.context()->tempPath, dir + QStringLiteral("temp/"));
    QCOMPARE(QFileInfo::exists(precious), keepsFile);
    QVERIFY(QFileInfo(dir + QStringLiteral("temp")).isDir());

    // An empty path changes nothing.
    QString empty;
    window.setDataPath(empty);
    QCOMPARE(MainWindow::m_sysDataPath, dir);
}

void TestShellStartup::reportTemplates()
{
    MainWindow window;
    const QString program = tmp->path() + QStringLiteral("/program/");
    QVERIFY(writeFile(program + QStringLiteral("xlsx/a.xlsx"), "new a"));
    QVERIFY(writeFile(program + QStringLiteral("xlsx/b.xlsx"), "new b"));
    QVERIFY(writeFile(program + QStringLiteral("xlsx/notes.txt"), "not a template"));
    MainWindow::m_appPath = program;
    QString dir = tmp->path() + QStringLiteral("/data/");
    QVERIFY(writeFile(dir + QStringLiteral("xlsx/a.xlsx"), "edited a"));
    window.setDataPath(dir);
    QCOMPARE(readFile(dir + QStringLiteral("xlsx/a.xlsx")), QByteArray("edited a"));
    QCOMPARE(readFile(dir + QStringLiteral("xlsx/b.xlsx")), QByteArray("new b"));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("xlsx/notes.txt")));
}

void TestShellStartup::programDirectoryAsDataDirectory()
{
    MainWindow window;
    QString program = dataDirWithDatabase(tmp->path() + QStringLiteral("/program/"));
    QVERIFY(writeFile(program + QStringLiteral("xlsx/a.xlsx"), "a"));
    QVERIFY(writeFile(program + QStringLiteral("temp/old.txt"), "old"));
    MainWindow::m_appPath = program;
    window.setDataPath(program);
    QVERIFY(!QFileInfo::exists(program + QStringLiteral("temp/old.txt")));
    QVERIFY(QFileInfo(program + QStringLiteral("temp")).isDir());
    QCOMPARE(QDir(program + QStringLiteral("xlsx")).entryList(QDir::Files), QStringList{QStringLiteral("a.xlsx")});
}

void TestShellStartup::freshDataDirectoryReceivesDatabase()
{
    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dir = tmp->path() + QStringLiteral("/fresh/");
    window.setDataPath(dir);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("temp")));
    QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
    QVERIFY(QFileInfo(dir + QStringLiteral("db/adb.db")).isFile());
    QVERIFY(QFileInfo(dir + QStringLiteral("temp")).isDir());
    QCOMPARE(probeEntries(dir), QStringList());
    QVERIFY(window.context()->business);
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("userName"))->text(), QStringLiteral("管理员"));

    // A second login on the same directory finds the file and only probes it.
    MainWindow second;
    MainWindow::m_appPath = programDir();
    second.setDataPath(dir);
    QCOMPARE(second.login(QStringLiteral("admin"), adminPassword()), QString());
    QCOMPARE(probeEntries(dir), QStringList());
}

void TestShellStartup::directoryErrors_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("folder below a plain file") << "blocked";
    QTest::newRow("db is a plain file") << "dbfile";
    QTest::newRow("probe cannot be made") << "probe";
    // The probe's former fixed name held by a plain file refuses nothing:
    // each check makes a folder of a name of its own.
    QTest::newRow("a file of the former probe name") << "former";
}

void TestShellStartup::directoryErrors()
{
    QFETCH(QString, setup);
    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dir = tmp->path() + QStringLiteral("/data/");
    if (setup == QLatin1String("blocked")) {
        QVERIFY(writeFile(tmp->path() + QStringLiteral("/plain"), "x"));
        dir = tmp->path() + QStringLiteral("/plain/data/");
    } else if (setup == QLatin1String("dbfile")) {
        QVERIFY(writeFile(dir + QStringLiteral("db"), "x"));
    } else if (setup == QLatin1String("probe")) {
        dataDirWithDatabase(dir);
    } else if (setup == QLatin1String("former")) {
        dataDirWithDatabase(dir);
        QVERIFY(writeFile(dir + QStringLiteral("testiscanwrite.tmp"), "x"));
    }
    window.setDataPath(dir);
    // The data directory takes no new entry, also for root.
    const auto writable = qScopeGuard([&]() { makeReadOnly(dir, false); });
    if (setup == QLatin1String("probe"))
        QVERIFY(makeReadOnly(dir, true));
    const QString error = window.login(QStringLiteral("admin"), adminPassword());
    if (setup == QLatin1String("former")) {
        QCOMPARE(error, QString());
        QCOMPARE(readFile(dir + QStringLiteral("testiscanwrite.tmp")), QByteArray("x"));
        QCOMPARE(probeEntries(dir), QStringList{QStringLiteral("testiscanwrite.tmp")});
        return;
    }
    QCOMPARE(error, QStringLiteral("Error5:目录没有写权限:") + dir + QStringLiteral("\n\n请重新选择数据位置!"));
    QVERIFY(!window.context()->business);
}

// A check killed between making its folder and removing it leaves an empty
// folder of the probe's exact form, which the next check removes; nothing
// else of a like name is touched: not such a folder holding anything, nor a
// file or a link of that form, nor a name of another form.
void TestShellStartup::writeProbeLeftovers()
{
    const QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data/"));
    const QString outside = tmp->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    const QStringList leftovers{QStringLiteral("testiscanwrite.0000000000000.tmp"),
                                QStringLiteral("testiscanwrite.zz09az1bq7x3k.tmp")};
    for (const QString& name : leftovers)
        QVERIFY(QDir().mkpath(dir + name));
    QStringList kept{QStringLiteral("testiscanwrite.tmp"),
                     QStringLiteral("testiscanwrite.0123456789ABC.tmp"),
                     QStringLiteral("testiscanwrite.0123456789ab.tmp"),
                     QStringLiteral("testiscanwrite.0123456789abcd.tmp"),
                     QStringLiteral("testiscanwrite.0123456789abc"),
                     QStringLiteral("testiscanwrite.0123456789abc.tmp~"),
                     QStringLiteral("testiscanwrite.0123456789a-c.tmp")};
    for (const QString& name : qAsConst(kept))
        QVERIFY(QDir().mkpath(dir + name));
    const QString holding = QStringLiteral("testiscanwrite.1111111111111.tmp");
    QVERIFY(writeFile(dir + holding + QStringLiteral("/notes.txt"), "mine"));
    const QString file = QStringLiteral("testiscanwrite.2222222222222.tmp");
    QVERIFY(writeFile(dir + file, "x"));
    const QString link = QStringLiteral("testiscanwrite.3333333333333.tmp");
    QVERIFY(QFile::link(outside, dir + link));
    kept << holding << file << link;
    kept.sort();

    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dataPath = dir;
    window.setDataPath(dataPath);
    QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
    QCOMPARE(probeEntries(dir), kept);
    QCOMPARE(readFile(dir + holding + QStringLiteral("/notes.txt")), QByteArray("mine"));
    QCOMPARE(readFile(dir + file), QByteArray("x"));
    QVERIFY(QFileInfo(dir + link).isSymLink());
    QVERIFY(QFileInfo(outside).isDir());

    // A check of its own clears them as well and leaves nothing of its own.
    for (const QString& name : leftovers)
        QVERIFY(QDir().mkpath(dir + name));
    QCOMPARE(MainWindow::writeProbe(dir), 0);
    QCOMPARE(probeEntries(dir), kept);
}

namespace {

// Set in the copies of this test that log in together.
const char* const kLoginsAtOnce = "VESK_TEST_LOGINS_AT_ONCE";
const int kProgramsAtOnce = 4;

} // namespace

// Several programs log in on one data directory at the same moment, again
// and again, and check the folder's rights between their logins: none is
// refused, and nothing of their checks is left. The programs are copies of
// this test, started together; each waits for the others before it begins.
void TestShellStartup::loginsAtOnce()
{
    const QString shared = qEnvironmentVariable(kLoginsAtOnce);
    if (!shared.isEmpty()) {
        const QString dir = shared + QStringLiteral("/data/");
        QVERIFY(writeFile(shared + QStringLiteral("/ready/") + QString::number(QCoreApplication::applicationPid()),
                          "ready"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(shared + QStringLiteral("/ready")).entryList(QDir::Files).size(),
                                  kProgramsAtOnce, eventWaitMs);
        MainWindow window;
        MainWindow::m_appPath = programDir();
        QString dataPath = dir;
        window.setDataPath(dataPath);
        for (int round = 0; round < 4; ++round) {
            for (int check = 0; check < 250; ++check)
                QCOMPARE(MainWindow::writeProbe(dir), 0);
            QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
        }
        return;
    }
    const QString root = tmp->path();
    const QString dir = dataDirWithDatabase(root + QStringLiteral("/data/"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/ready")));
    // The database made a data directory's once, before the programs come.
    {
        MainWindow window;
        MainWindow::m_appPath = programDir();
        QString dataPath = dir;
        window.setDataPath(dataPath);
        QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
    }
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < kProgramsAtOnce; ++i) {
        programs.emplace_back(new QProcess);
        QProcess& program = *programs.back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kLoginsAtOnce), root);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("loginsAtOnce")});
        QVERIFY(program.waitForStarted(eventWaitMs));
    }
    for (const auto& program : programs) {
        QVERIFY(program->waitForFinished(2 * eventWaitMs));
        const QByteArray out = program->readAll();
        QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestShellStartup::loginsAtOnce()"), out.constData());
    }
    QCOMPARE(probeEntries(dir), QStringList());
}

void TestShellStartup::missingTemplateDatabase()
{
    MainWindow window;
    MainWindow::m_appPath = tmp->path() + QStringLiteral("/empty-program/");
    QString dir = tmp->path() + QStringLiteral("/data/");
    window.setDataPath(dir);
    // Not a directory problem: the text names the missing template.
    QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()),
             QStringLiteral("找不到模板数据库:") + MainWindow::m_appPath + QStringLiteral("adb\n\n请重新安装本程序!"));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("db/adb.db")));
    QVERIFY(!window.context()->business);
}

void TestShellStartup::foreignDatabaseLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("empty file with a backup") << "empty" << true;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("database without the system tables") << "foreign" << false;
    QTest::newRow("database without the system tables, with a backup") << "foreign" << true;
}

void TestShellStartup::foreignDatabaseLeftUntouched()
{
    QFETCH(QString, kind);
    QFETCH(bool, withBackup);
    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dir = tmp->path() + QStringLiteral("/data/");
    const QString file = dir + QStringLiteral("db/adb.db");
    if (kind == QLatin1String("foreign")) {
        // A database of no tables, closed again by selecting another one.
        QDir().mkpath(dir + QStringLiteral("db"));
        QString foreign = file;
        QCOMPARE(Business::setDatabase(foreign, QString(), QString()), QString());
        QString other = dataDirWithDatabase(tmp->path() + QStringLiteral("/other")) + QStringLiteral("db/adb.db");
        QCOMPARE(Business::setDatabase(other, QString(), QString()), QString());
    } else {
        QVERIFY(writeFile(file, kind == QLatin1String("text") ? QByteArray("这不是数据库\n") : QByteArray()));
    }
    if (withBackup)
        QVERIFY(QFile::copy(programDir() + QStringLiteral("adb"), file + QStringLiteral(".bak")));
    const QByteArray before = readFile(file);
    QVERIFY(kind == QLatin1String("foreign") ? before.startsWith("SQLite format 3") : true);

    window.setDataPath(dir);
    const QString error = window.login(QStringLiteral("admin"), adminPassword());
    QVERIFY2(error.startsWith(QStringLiteral("数据库文件不是本系统的数据库")), qPrintable(error));
    QVERIFY(error.contains(file));
    QCOMPARE(error.contains(file + QStringLiteral(".bak")), withBackup);
    QCOMPARE(readFile(file), before);
    QVERIFY(!window.context()->business);
}

namespace {

// Set in the copy of this test that runs in a mount namespace of its own.
const char* const kOwnMounts = "VESK_TEST_OWN_MOUNTS";

// Fills the file system of folder with one file until it is full, then frees
// kb KB of it again; false when it could not be filled.
bool fillLeaving(const QString& folder, int kb)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/fill")).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(64 * 1024, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        if (written <= 0)
            break;
        size += written;
    }
    const bool full = errno == ENOSPC;
    const bool freed = ::ftruncate(fd, qMax<off_t>(0, size - off_t(kb) * 1024)) == 0;
    ::close(fd);
    return full && freed;
}

} // namespace

// The data directory's disk is full (0 or 4 KB left; a small tmpfs in a mount
// namespace of this test's own): the login says so and names the data
// directory, never that the database is foreign or that the folder cannot be
// written; the database keeps its bytes, and once there is room the same
// login works. Needs root for the mount: the test runs a copy of itself under
// unshare and skips where that is not allowed.
void TestShellStartup::fullDiskTold()
{
    if (!qEnvironmentVariableIsSet(kOwnMounts)) {
        if (::geteuid() != 0)
            QSKIP("a full disk is made on a tmpfs of the test's own, which needs root");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kOwnMounts), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"),
                                                QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                                QStringLiteral("fullDiskTold")});
        if (!child.waitForStarted(eventWaitMs))
            QSKIP("unshare cannot be started: no mount namespace for the full disk");
        QVERIFY(child.waitForFinished(eventWaitMs));
        const QByteArray out = child.readAll();
        if (out.startsWith("unshare:"))
            QSKIP(qPrintable(QStringLiteral("no mount namespace for the full disk: ") + QString::fromLocal8Bit(out)));
        if (out.contains("SKIP   : TestShellStartup::fullDiskTold()"))
            QSKIP(out.constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestShellStartup::fullDiskTold()"), out.constData());
        return;
    }
    const QString disk = tmp->path() + QStringLiteral("/disk");
    QVERIFY(QDir().mkpath(disk));
    const QByteArray adb = readFile(programDir() + QStringLiteral("adb"));
    QVERIFY(!adb.isEmpty());
    // Room for the database and what the login writes beside it when there is room.
    const QByteArray size = "size=" + QByteArray::number(adb.size() / 1024 + 512) + "k";
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, size.constData()) != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") + QString::fromLocal8Bit(strerror(errno))));
    const auto unmounted = qScopeGuard([&disk]() { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    const QString dir = disk + QStringLiteral("/data/");
    QString file = dir + QStringLiteral("db/adb.db");
    QVERIFY(QDir().mkpath(dir + QStringLiteral("db")));
    QString other = dataDirWithDatabase(tmp->path() + QStringLiteral("/other")) + QStringLiteral("db/adb.db");

    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dataPath = dir;
    window.setDataPath(dataPath);
    // A database as the template is, and one in WAL mode as a data directory
    // in use is: reading it takes room for the index of its log.
    for (bool wal : {false, true}) {
        QVERIFY(writeFile(file, adb));
        if (wal) {
            QCOMPARE(Business::setDatabase(file, QString(), QString()), QString());
            QCOMPARE(Business::setDatabase(other, QString(), QString()), QString());
        }
        const QByteArray before = readFile(file);
        for (int kb : {0, 4}) {
            QVERIFY(fillLeaving(disk, kb));
            const QString error = window.login(QStringLiteral("admin"), adminPassword());
            QVERIFY2(error.startsWith(QStringLiteral("数据目录所在的磁盘空间不足，无法登录")), qPrintable(error));
            QVERIFY2(error.contains(dir), qPrintable(error));
            QVERIFY2(!error.contains(QStringLiteral("不是本系统的数据库")) && !error.contains(QStringLiteral("没有写权限")),
                     qPrintable(error));
            QVERIFY(!window.context()->business);
            QCOMPARE(readFile(file), before);
        }
        QVERIFY(QFile::remove(disk + QStringLiteral("/fill")));
    }
    QCOMPARE(window.login(QStringLiteral("admin"), adminPassword()), QString());
    QVERIFY(window.context()->business);
}

void TestShellStartup::loginErrorsPassThrough()
{
    MainWindow window;
    MainWindow::m_appPath = programDir();
    QString dir = dataDirWithDatabase(tmp->path() + QStringLiteral("/data/"));
    window.setDataPath(dir);
    QCOMPARE(window.login(QStringLiteral("admin"), QStringLiteral("wrong")), QStringLiteral("用户名或密码不正确！"));
    QVERIFY(!window.context()->business);
    QVERIFY(!window.init());
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("userName"))->text(), QStringLiteral("管理员"));
}

void TestShellStartup::reachableServiceAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("shown");
    const QString local = QStringLiteral("http://localhost:8080");
    QTest::newRow("first address others can reach")
        << local << QStringList{"127.0.0.1", "fe80::1", "169.254.7.7", "192.168.1.20", "10.0.0.5"}
        << "http://192.168.1.20:8080";
    QTest::newRow("IPv4 before IPv6") << local << QStringList{"2001:db8::5", "10.0.0.5"} << "http://10.0.0.5:8080";
    QTest::newRow("IPv6 only") << local << QStringList{"::1", "2001:db8::5"} << "http://[2001:db8::5]:8080";
    QTest::newRow("any address") << "http://0.0.0.0:8080" << QStringList{"10.0.0.5"} << "http://10.0.0.5:8080";
    QTest::newRow("loopback address") << "http://127.0.0.1:8080/" << QStringList{"10.0.0.5"} << "http://10.0.0.5:8080/";
    QTest::newRow("no address of this machine") << local << QStringList{"127.0.0.1", "fe80::1"} << local;
    QTest::newRow("no interfaces") << local << QStringList() << local;
    QTest::newRow("a named host stays") << "http://archive.example:8080" << QStringList{"10.0.0.5"}
                                        << "http://archive.example:8080";
}

void TestShellStartup::reachableServiceAddress()
{
    QFETCH(QString, url);
    QFETCH(QStringList, candidates);
    QFETCH(QString, shown);
    QCOMPARE(Startup::reachableUrl(url, candidates), shown);
}

QTEST_MAIN(TestShellStartup)
#include "tst_shellstartup.moc"
