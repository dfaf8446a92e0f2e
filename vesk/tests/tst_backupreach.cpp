// Backups and restores reach their folders whatever lies above them: a
// folder deeper than SQLite opens a path (512 bytes), folders above that may
// be passed but not listed (mode 0711 of another user, as on shared servers),
// and a database the login cannot use is told by its cause.

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/busyscompany.h"
#include "textfind/fullsearchtext.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

// Set in a child that runs one row as another user or in a mount namespace
// of its own.
const char* const kChild = "VESK_TST_BACKUPREACH_CHILD";
// The folder the parent prepared for the child's row.
const char* const kPlace = "VESK_TST_BACKUPREACH_PLACE";
// The user the rows of an ordinary user run as when the test runs as root.
const uid_t kNobody = 65534;

// The command that runs a program as kNobody, without root's groups.
QStringList asOrdinaryUser()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kNobody),
            QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups")};
}

// A folder below base whose path is about bytes bytes long, made of names of
// up to 200 bytes; "" when it cannot be made.
QString deepFolder(const QString& base, int bytes)
{
    QString path = base;
    for (int n = 0; QFile::encodeName(path).size() < bytes; ++n) {
        const int size = qBound(3, bytes - int(QFile::encodeName(path).size()) - 1, 200);
        path += QLatin1Char('/') + QString::number(n).rightJustified(size, QLatin1Char('d'));
    }
    return QDir().mkpath(path) ? path : QString();
}

// The ids of the index documents of dataPath whose text holds keyword.
QStringList indexed(const QString& dataPath, const QString& keyword)
{
    FullSearchText index(QString(), dataPath);
    int total = 0;
    QStringList out;
    for (const QStringList& row : index.search(keyword, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                                               {QStringLiteral("C1")}, false, nullptr, 0, 0, &total))
        out << row.value(0);
    return out;
}

} // namespace

class TestBackupReach : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void oneKeyAtDepth_data();
    void oneKeyAtDepth();
    void belowPassOnlyFolder_data();
    void belowPassOnlyFolder();
    void unreadableBackupToldByCause();
    void unenterableDataFolder_data();
    void unenterableDataFolder();
    void loginToldWhyDatabaseUnusable_data();
    void loginToldWhyDatabaseUnusable();

private:
    // The fixture, logged in, with the settings page open; its folders lie
    // below the system's temporary folder as the environment sets it.
    bool start();
    // Runs the current row again in a child: the program command (setpriv or
    // unshare, with their arguments) runs this test's program for the row,
    // with place in its environment. "" when the child passed it, else what
    // it said; *skip is set when it skipped the row.
    QString inChild(const QStringList& command, const QString& place, const QString& tmp, QString* skip);
    // The four backups and restores of the settings page, from the data
    // directory into folder and back: "" when each did all its work, else
    // what went wrong.
    QString everyBackupAndRestore(const QString& folder);
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }

    QScopedPointer<SettingsFixture> fx;
};

void TestBackupReach::cleanup()
{
    fx.reset();
}

bool TestBackupReach::start()
{
    fx.reset(new SettingsFixture);
    return fx->start() && fx->openPage();
}

QString TestBackupReach::inChild(const QStringList& command, const QString& place, const QString& tmp, QString* skip)
{
    skip->clear();
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('(')
                        + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char(')');
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kPlace), place);
    if (!tmp.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), tmp);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.first(), command.mid(1) << QCoreApplication::applicationFilePath()
                                                << QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
                                                       + QString::fromUtf8(QTest::currentDataTag()));
    if (!child.waitForStarted(60000))
        return command.first() + QStringLiteral(" cannot be started: ") + child.errorString();
    // A row takes seconds; the deadline allows for a crowded machine.
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished(10000);
        return QStringLiteral("the child did not end:\n") + QString::fromUtf8(child.readAll());
    }
    const QString said = QString::fromUtf8(child.readAll());
    if (said.contains(QStringLiteral("PASS   : TestBackupReach::") + row))
        return QString();
    const QString skipped = QStringLiteral("SKIP   : TestBackupReach::") + row;
    if (said.contains(skipped)) {
        *skip = said.mid(said.indexOf(skipped)).section(QLatin1Char('\n'), 0, 1).trimmed();
        return QString();
    }
    const int failed = said.indexOf(QStringLiteral("FAIL!  : TestBackupReach::") + row);
    return failed < 0 ? said : said.mid(failed);
}

QString TestBackupReach::everyBackupAndRestore(const QString& folder)
{
    if (!writeFile(files() + QStringLiteral("文书档案/a.pdf"), "A"))
        return QStringLiteral("cannot write the archive's file");
    const QString byFiles = folder + QStringLiteral("/原文");
    const QString oneKey = folder + QStringLiteral("/一键");
    QString told = fx->clickWith(QStringLiteral("backupFiles_toolButton"), byFiles);
    if (told != QStringLiteral("提示|备份成功，共备份电子文件：1件"))
        return QStringLiteral("原文备份: ") + told;
    if (!writeFile(files() + QStringLiteral("文书档案/a.pdf"), "B"))
        return QStringLiteral("cannot change the archive's file");
    told = fx->clickWith(QStringLiteral("restoreFiles_toolButton"), byFiles);
    if (told != QStringLiteral("提示|共还原电子文件：1件")
        || readFile(files() + QStringLiteral("文书档案/a.pdf")) != "A")
        return QStringLiteral("原文还原: ") + told;
    told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), oneKey);
    if (!told.startsWith(QStringLiteral("提示|备份成功，共备份文件：")))
        return QStringLiteral("一键备份: ") + told;
    if (!writeFile(files() + QStringLiteral("文书档案/a.pdf"), "C"))
        return QStringLiteral("cannot change the archive's file");
    told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), oneKey);
    if (!told.startsWith(QStringLiteral("提示|还原成功"))
        || readFile(files() + QStringLiteral("文书档案/a.pdf")) != "A")
        return QStringLiteral("一键还原: ") + told;
    return QString();
}

void TestBackupReach::oneKeyAtDepth_data()
{
    QTest::addColumn<QString>("deep"); // "backup": the chosen folder; "data": the data directory
    QTest::addColumn<int>("bytes");
    QTest::newRow("backup folder at 520 bytes") << "backup" << 520;
    QTest::newRow("backup folder at 1100 bytes") << "backup" << 1100;
    QTest::newRow("backup folder at 3000 bytes") << "backup" << 3000;
    QTest::newRow("data directory at 600 bytes") << "data" << 600;
}

// A one-key backup into a folder deeper than SQLite opens a path, or from a
// data directory that deep, restores whole: the catalogue (a unit added
// since is gone), the files and the full-text index come back, and nothing
// calls the backup damaged.
void TestBackupReach::oneKeyAtDepth()
{
    QFETCH(QString, deep);
    QFETCH(int, bytes);
    const QByteArray tmp = qgetenv("TMPDIR");
    QTemporaryDir above;
    QVERIFY(above.isValid());
    if (deep == QLatin1String("data")) {
        // The fixture's folders, the data directory among them, lie that deep.
        const QString folder = deepFolder(above.path(), bytes);
        QVERIFY(!folder.isEmpty());
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    const bool started = start();
    qputenv("TMPDIR", tmp);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    QVERIFY(started);
    QVERIFY(QFile::encodeName(fx->dataDir()).size() >= (deep == QLatin1String("data") ? bytes : 0));
    const QString folder = deep == QLatin1String("backup") ? deepFolder(fx->tmpPath(QStringLiteral("备份")), bytes)
                                                           : fx->tmpPath(QStringLiteral("备份"));
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "A"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    QCOMPARE(indexed(fx->dataDir(), QStringLiteral("全文")), QStringList{QStringLiteral("R1")});

    QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功，共备份文件：")), qPrintable(told));
    QVERIFY(QFileInfo(folder + QStringLiteral("/db/adb.db")).isFile());
    QCOMPARE(indexed(folder, QStringLiteral("全文")), QStringList{QStringLiteral("R1")});

    BuSysCompany units(fx->business()->session());
    QCOMPARE(units.add(BuSysCompanyData(QString(), QStringLiteral("后来的单位"), QStringLiteral("0001")), {}, {}),
             QString());
    fx->page()->refesh();
    QVERIFY(fx->find(QStringLiteral("后来的单位")).isValid());
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "CHANGED"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R2")}, QStringLiteral("后来的全文")));

    told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("提示|还原成功")), qPrintable(told));
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/a.pdf")), QByteArray("A"));
    QCOMPARE(indexed(fx->dataDir(), QStringLiteral("全文")), QStringList{QStringLiteral("R1")});
    QVERIFY(!fx->find(QStringLiteral("后来的单位")).isValid());
}

void TestBackupReach::belowPassOnlyFolder_data()
{
    QTest::addColumn<QString>("below"); // what lies below the folder of mode 0711
    QTest::newRow("the chosen folder") << "chosen";
    QTest::newRow("the data directory") << "data";
}

// As an ordinary user, with a folder of mode 0711 of another user above the
// folder chosen for the backups, or above the data directory: 原文备份,
// 原文还原, 一键备份 and 一键还原 each do all their work. When the test runs as
// root the row runs in a child as another user.
void TestBackupReach::belowPassOnlyFolder()
{
    QFETCH(QString, below);
    if (!qEnvironmentVariableIsSet(kChild)) {
        if (::geteuid() != 0)
            QSKIP("a folder of another user above the test's folders needs root to make (and a user to drop to)");
        // closed: root's, mode 0711; open: root's, mode 0755; each holds a
        // folder of the child's user.
        QTemporaryDir closed;
        QTemporaryDir open;
        QVERIFY(closed.isValid() && open.isValid());
        for (const QTemporaryDir* dir : {&closed, &open}) {
            QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), dir == &closed ? 0711 : 0755) == 0);
            const QByteArray home = QFile::encodeName(dir->path() + QStringLiteral("/home"));
            QVERIFY(::mkdir(home.constData(), 0755) == 0 && ::chown(home.constData(), kNobody, kNobody) == 0);
        }
        const bool dataBelow = below == QLatin1String("data");
        QString skip;
        const QString said = inChild(asOrdinaryUser(),
                                     (dataBelow ? open : closed).path() + QStringLiteral("/home"),
                                     (dataBelow ? closed : open).path() + QStringLiteral("/home"), &skip);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        return;
    }
    const QString place = qEnvironmentVariable(kPlace);
    QVERIFY(start());
    // The folder of mode 0711 cannot be listed, only passed.
    const QString passOnly = below == QLatin1String("data")
                                 ? QFileInfo(QFileInfo(fx->fx.tmp.path()).absolutePath()).absolutePath()
                                 : QFileInfo(place).absolutePath();
    QVERIFY2(!BuFolder::open(passOnly).isOpen(), qPrintable(passOnly));
    QCOMPARE(everyBackupAndRestore(place), QString());
}

// A one-key backup whose database the user may not read is refused by
// that cause, never called damaged, and nothing is restored. As root the
// test runs in a child as another user (root reads every file).
void TestBackupReach::unreadableBackupToldByCause()
{
    if (!qEnvironmentVariableIsSet(kChild) && ::geteuid() == 0) {
        QTemporaryDir open;
        QVERIFY(open.isValid());
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0777) == 0);
        QString skip;
        const QString said = inChild(asOrdinaryUser(), open.path(), open.path(), &skip);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        return;
    }
    QVERIFY(start());
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "A"));
    const QString folder = fx->tmpPath(QStringLiteral("一键"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder)
                .startsWith(QStringLiteral("提示|备份成功")));
    const QString db = folder + QStringLiteral("/db/adb.db");
    QVERIFY(::chmod(QFile::encodeName(db).constData(), 0) == 0);
    if (::access(QFile::encodeName(db).constData(), R_OK) == 0)
        QSKIP("this user may read any file");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "LIVE"));
    QCOMPARE(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder),
             QStringLiteral("失败|目录还原失败\n无法读取数据库备份文件（没有访问权限）：") + db
                 + QStringLiteral("\n没有还原任何文件"));
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/a.pdf")), QByteArray("LIVE"));
}

void TestBackupReach::unenterableDataFolder_data()
{
    QTest::addColumn<int>("mode");       // of the folder lost+found in the data directory
    QTest::addColumn<bool>("whole");     // the backups and restores do all their work
    QTest::newRow("mode 000") << 0000 << true;
    QTest::newRow("mode 0400: listed, not entered") << 0400 << true;
}

// As an ordinary user, a folder of the data directory the user may not enter
// (lost+found of a disk of its own is root's, mode 0700) holds nothing of the
// program's, and nothing is written through it: 原文备份, 原文还原, 一键备份
// and 一键还原 each do all their work. One the user may pass through but not
// list may hide a folder the chosen one is: the backup is refused, naming
// that folder rather than the chosen one. As root the rows run in a child as
// another user.
void TestBackupReach::unenterableDataFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, whole);
    if (!qEnvironmentVariableIsSet(kChild) && ::geteuid() == 0) {
        QTemporaryDir open;
        QVERIFY(open.isValid());
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0777) == 0);
        QString skip;
        const QString said = inChild(asOrdinaryUser(), open.path(), open.path(), &skip);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        return;
    }
    QVERIFY(start());
    const QString closed = fx->dataDir() + QStringLiteral("lost+found");
    QVERIFY(QDir().mkpath(closed + QStringLiteral("/inner")));
    QVERIFY(::chmod(QFile::encodeName(closed).constData(), mode_t(mode)) == 0);
    auto reopen = qScopeGuard([&]() { ::chmod(QFile::encodeName(closed).constData(), 0755); });
    if (::access(QFile::encodeName(closed + QStringLiteral("/inner")).constData(), F_OK) == 0 && mode != 0100)
        QSKIP("this user may enter any folder");
    if (whole) {
        QCOMPARE(everyBackupAndRestore(fx->tmpPath(QStringLiteral("备份"))), QString());
        return;
    }
    const QString folder = fx->tmpPath(QStringLiteral("原文"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "A"));
    QCOMPARE(fx->clickWith(QStringLiteral("backupFiles_toolButton"), folder),
             QStringLiteral("错误|无法确定所选文件夹是否位于数据目录之内（没有访问权限）：\n") + closed
                 + QStringLiteral("\n没有备份任何文件"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/文书档案/a.pdf")));
}

void TestBackupReach::loginToldWhyDatabaseUnusable_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("db folder not writable, log index gone") << "readonly";
    QTest::newRow("full disk, log and its index left by a killed program") << "full killed";
    QTest::newRow("full disk, closed cleanly") << "full";
}

// The login tells why the database cannot be used, in Chinese: a db/ folder
// the user may not write, where the database (in WAL mode) needs the index
// of its log made, is named as a folder that cannot be written; a full disk
// is told as such also when the log and its index of a killed program let the
// database open without writing. The rows run as another user (a folder
// root cannot be kept from writing) or in a mount namespace with a small
// disk of their own.
void TestBackupReach::loginToldWhyDatabaseUnusable()
{
    QFETCH(QString, state);
    const bool full = state.startsWith(QLatin1String("full"));
    if (!qEnvironmentVariableIsSet(kChild)) {
        if (::geteuid() != 0 && full)
            QSKIP("a small disk of the test's own needs root (unshare -m, mount -t tmpfs)");
        QTemporaryDir open;
        QVERIFY(open.isValid());
        QStringList command;
        if (full) {
            command = QStringList{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                                  QStringLiteral("private")};
        } else if (::geteuid() == 0) {
            QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0777) == 0);
            command = asOrdinaryUser();
        }
        if (!command.isEmpty()) {
            QString skip;
            const QString said = inChild(command, open.path(), open.path(), &skip);
            if (!skip.isEmpty())
                QSKIP(qPrintable(skip));
            // unshare itself refused: no mount namespace here.
            if (!said.isEmpty() && !said.contains(QStringLiteral("TestBackupReach")))
                QSKIP(qPrintable(QStringLiteral("no child of its own here: ") + said.trimmed()));
            QVERIFY2(said.isEmpty(), qPrintable(said));
            return;
        }
    }
    WindowFixture window;
    QVERIFY(window.start());
    QString data = window.dataDir;
    if (full) {
        // A disk of its own, a few times the database's size.
        const QString disk = window.tmp.path() + QStringLiteral("/disk");
        QVERIFY(QDir().mkpath(disk));
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m") != 0)
            QSKIP(qPrintable(QStringLiteral("mount -t tmpfs refused: ") + qt_error_string(errno)));
        data = dataDirWithDatabase(disk + QStringLiteral("/data"));
    }
    const QString db = data + QStringLiteral("db/adb.db");
    QVERIFY(QFileInfo(db).isFile());
    // The database in WAL mode; a killed program leaves its log and the log's
    // index, a clean close neither.
    const QString script = QStringLiteral("import os, sqlite3, sys\n"
                                          "c = sqlite3.connect(sys.argv[1])\n"
                                          "c.execute('PRAGMA journal_mode=WAL')\n"
                                          "c.execute('CREATE TABLE IF NOT EXISTS later(x)')\n"
                                          "c.commit()\n"
                                          "if sys.argv[2] == 'killed':\n"
                                          "    os._exit(0)\n"
                                          "c.close()\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, db, state.endsWith(QLatin1String("killed")) ? "killed" : "closed"});
    QVERIFY(python.waitForFinished(120000) && python.exitCode() == 0);
    QCOMPARE(QFileInfo::exists(db + QStringLiteral("-shm")), state.endsWith(QLatin1String("killed")));
    QString expected;
    if (full) {
        // Every byte of the disk taken.
        QFile filler(data + QStringLiteral("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) > 0 && filler.flush()) { }
        const QByteArray one(1, 'x');
        while (filler.write(one) > 0 && filler.flush()) { }
        filler.close();
        expected = QStringLiteral("数据目录所在的磁盘空间不足，无法登录:\n") + data
                   + QStringLiteral("\n\n请腾出磁盘空间后再登录，或重新选择数据位置!");
    } else {
        QVERIFY(::chmod(QFile::encodeName(data + QStringLiteral("db")).constData(), 0555) == 0);
        if (::access(QFile::encodeName(data + QStringLiteral("db")).constData(), W_OK) == 0)
            QSKIP("this user may write into any folder");
        expected = QStringLiteral("Error5:目录没有写权限:") + data + QStringLiteral("db/\n\n请重新选择数据位置!");
    }
    const QByteArray before = readFile(db);
    window.window->setDataPath(data);
    QCOMPARE(window.window->login(QStringLiteral("admin"), adminPassword()), expected);
    QCOMPARE(readFile(db), before);
    if (full)
        ::umount2(QFile::encodeName(window.tmp.path() + QStringLiteral("/disk")).constData(), MNT_DETACH);
    else
        ::chmod(QFile::encodeName(data + QStringLiteral("db")).constData(), 0755);
}

QTEST_MAIN(TestBackupReach)
#include "tst_backupreach.moc"
