// Backups and restores reach their folders whatever lies above them: a
// folder deeper than SQLite opens a path (512 bytes), folders above that may
// be passed but not listed (mode 0711 of another user, as on shared servers),
// and a database the login cannot use is told by its cause. Below them,
// every walk ends: a folder deeper than any the program writes (a tree made
// so, a FUSE mirror mounted inside the folder it mirrors) is left and named.

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/busyscompany.h"
#include "textfind/fullsearchtext.h"
#include "vesk/filetransfer.h"
#include "vesk/placeprobe.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"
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

// A chain of folders below a category's folder, one in the other, that
// passes the bound of a walk by its depth ("depth": 300 names of one byte)
// or by the bytes of its way ("bytes": names of 200 bytes): names, and how
// many of them a walk goes down (the folder after them is the first left).
struct Chain
{
    QStringList names;
    int walked = 0;
};

Chain chainOf(const QString& shape)
{
    Chain chain;
    if (shape == QLatin1String("depth")) {
        // The category's folder is the first name of the way.
        for (int i = 0; i < 300; ++i)
            chain.names << QStringLiteral("d");
        chain.walked = BuFolder::kDeepest - 1;
    } else {
        // "文书档案" is 12 bytes; each name adds 201 with its "/".
        for (int i = 0; i < 22; ++i)
            chain.names << QString::number(i).rightJustified(200, QLatin1Char('n'));
        chain.walked = (BuFolder::kLongestWay - 12) / 201;
    }
    return chain;
}

// The chain made below the folder at (made first), each folder made from the
// one above it (its way is too long for a path): a file in the last folder a
// walk goes down, "kept.pdf", one in the first it leaves, "left.pdf", and
// "top.pdf" in at itself. False when it cannot be made.
bool makeChain(const QString& at, const Chain& chain)
{
    BuFolder folder = BuFolder::make(at);
    auto write = [&folder](const QString& name) {
        const int fd = folder.openFile(name, O_WRONLY | O_CREAT | O_TRUNC);
        const bool written = fd >= 0 && ::write(fd, name.toLatin1().constData(), size_t(name.size())) == name.size();
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    if (!write(QStringLiteral("top.pdf")))
        return false;
    for (int i = 0; i < chain.names.size() && folder.isOpen(); ++i) {
        folder = folder.makeChild(chain.names.at(i));
        if ((i + 1 == chain.walked && !write(QStringLiteral("kept.pdf")))
            || (i == chain.walked && !write(QStringLiteral("left.pdf"))))
            return false;
    }
    return folder.isOpen();
}

// The bytes of the file at relative below folder, each folder on the way
// opened from the one above it; "?" when it cannot be read.
QByteArray readDeep(const QString& folder, const QString& relative)
{
    QFile file;
    const int fd = BuFolder::open(folder).readBelow(relative);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return "?";
    }
    return file.readAll();
}

// The files below folder at any depth, "relative=bytes", sorted; a folder
// that shows one above it again is not gone into.
QStringList archiveIn(const QString& folder)
{
    QStringList out;
    for (const QString& relative : XtszFolderWalk::files(folder))
        out << relative + QLatin1Char('=') + QString::fromUtf8(readFile(folder + QLatin1Char('/') + relative));
    out.sort();
    return out;
}

// Writes the document id of text into dataPath's full-text index: "" or
// what failed.
QString indexDocument(const QString& dataPath, const QString& id, const QString& text)
{
    FullSearchText index(QString(), dataPath);
    if (!index.beginIndexWrite()
        || !index.indexWrite({QStringLiteral("AID"), QStringLiteral("CATID"), QStringLiteral("TEXT")},
                             {id, QStringLiteral("C1"), text})
        || !index.endIndexWrite(true))
        return QStringLiteral("cannot write the index: ") + index.lastError();
    return QString();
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

// A row that runs in a mount namespace of its own goes on in the child that
// runs it; here it takes the child's verdict and ends.
#define IN_OWN_MOUNTS()                                                                                                \
    do {                                                                                                               \
        QString said;                                                                                                  \
        QString skip;                                                                                                  \
        if (!inOwnMounts(&said, &skip)) {                                                                              \
            if (!skip.isEmpty())                                                                                       \
                QSKIP(qPrintable(skip));                                                                               \
            QVERIFY2(said.isEmpty(), qPrintable(said));                                                                \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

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
    void deepTreeLeftAndNamed_data();
    void deepTreeLeftAndNamed();
    void mirrorInsideItselfEnds_data();
    void mirrorInsideItselfEnds();
    void mountAfterProbeNamed_data();
    void mountAfterProbeNamed();

private:
    // The fixture, logged in, with the settings page open; its folders lie
    // below the system's temporary folder as the environment sets it.
    bool start();
    // Runs the current row again in a child: the program command (setpriv or
    // unshare, with their arguments) runs this test's program for the row,
    // with place in its environment. "" when the child passed it, else what
    // it said; *skip is set when it skipped the row.
    QString inChild(const QStringList& command, const QString& place, const QString& tmp, QString* skip);
    // Whether the current row runs here: in the child that runs it in a
    // mount namespace of its own (unshare -m, as root), true; here the child
    // is run, what it said taken into *said ("" when it passed) and *skip
    // (why the row cannot run here), and false is returned.
    bool inOwnMounts(QString* said, QString* skip);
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

bool TestBackupReach::inOwnMounts(QString* said, QString* skip)
{
    said->clear();
    skip->clear();
    if (qEnvironmentVariableIsSet(kChild))
        return true;
    if (::geteuid() != 0) {
        *skip = QStringLiteral("mounts of the test's own need root (unshare -m)");
        return false;
    }
    QTemporaryDir open;
    if (!open.isValid()) {
        *said = QStringLiteral("no temporary folder for the child");
        return false;
    }
    *said = inChild({QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                     QStringLiteral("private")},
                    open.path(), open.path(), skip);
    // unshare itself refused: no mount namespace here.
    if (!said->isEmpty() && !said->contains(QStringLiteral("TestBackupReach"))) {
        *skip = QStringLiteral("no child of its own here: ") + said->trimmed();
        said->clear();
    }
    return false;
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
    QCOMPARE(indexDocument(fx->dataDir(), QStringLiteral("R1"), QStringLiteral("备份时的全文")), QString());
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
    QCOMPARE(indexDocument(fx->dataDir(), QStringLiteral("R2"), QStringLiteral("后来的全文")), QString());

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

void TestBackupReach::deepTreeLeftAndNamed_data()
{
    QTest::addColumn<QString>("run");   // "walk", "probe", "restoreFiles", "backupFiles"
    QTest::addColumn<QString>("shape"); // chainOf
    for (const char* shape : {"depth", "bytes"}) {
        const QString how = QString::fromLatin1(shape) == QLatin1String("depth") ? QStringLiteral("300 folders deep")
                                                                               : QStringLiteral("a way past 4096 bytes");
        QTest::newRow(qPrintable(QStringLiteral("the copy's walk, listing and cleaning, ") + how)) << "walk" << shape;
        QTest::newRow(qPrintable(QStringLiteral("the probe, the data directory ") + how)) << "probe" << shape;
        QTest::newRow(qPrintable(QStringLiteral("原文还原 from a folder ") + how)) << "restoreFiles" << shape;
        QTest::newRow(qPrintable(QStringLiteral("原文备份, the data directory ") + how)) << "backupFiles" << shape;
    }
}

// A tree below a category's folder deeper than any the program writes (made
// folder by folder from the one above, as no path reaches its end): every
// walk goes down to the bound and no further. The copy copies what lies
// above it, leaves the first folder past it with what it holds and names it;
// the listing of a copy's files and the cleaning of scratch files stop there
// too, the cleaning saying so; the probe cannot tell what such a folder of
// the data directory holds and says so, naming it. 原文还原 from such a folder
// is not called 成功 and names what it left; 原文备份 from such a data
// directory is refused, naming that folder, and writes nothing.
void TestBackupReach::deepTreeLeftAndNamed()
{
    QFETCH(QString, run);
    QFETCH(QString, shape);
    QVERIFY(start());
    const Chain chain = chainOf(shape);
    const bool inData = run == QLatin1String("probe") || run == QLatin1String("backupFiles");
    const QString source = inData ? fx->dataDir() + QStringLiteral("files") : fx->tmpPath(QStringLiteral("原文"));
    const QString category = QStringLiteral("文书档案");
    QVERIFY(makeChain(source + QLatin1Char('/') + category, chain));
    const QString kept = QStringList(chain.names.mid(0, chain.walked)).join(QLatin1Char('/'));
    const QString leftWay = category + QLatin1Char('/') + QStringList(chain.names.mid(0, chain.walked + 1)).join(QLatin1Char('/'));
    const QString left = source + QLatin1Char('/') + leftWay;
    QVERIFY(!BuFolder::tooDeep(category + QLatin1Char('/') + kept));
    QVERIFY(BuFolder::tooDeep(leftWay));
    const QString target = fx->tmpPath(QStringLiteral("目标"));
    auto removeChains = qScopeGuard([&]() {
        for (const QString& at : {source + QLatin1Char('/') + category, target + QLatin1Char('/') + category,
                                  files() + category})
            removeDeep(BuFolder::open(at), chain.names.first());
    });
    const QByteArray keptBytes("kept.pdf");
    const QByteArray topBytes("top.pdf");

    if (run == QLatin1String("walk")) {
        // Scratch files a crash left above the bound and past it.
        const QByteArray scratch = FileTransfer::scratchName();
        for (const QString& way : {category + QLatin1Char('/') + kept, leftWay}) {
            const BuFolder folder = BuFolder::open(source).walk(way);
            QVERIFY(folder.isOpen());
            const int fd = folder.openFile(QString::fromLatin1(scratch), O_WRONLY | O_CREAT | O_EXCL);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        int error = 0;
        QCOMPARE(FileTransfer::removeScratch(source, true, FileTransfer::Place::Copies, nullptr, &error), 1);
        QCOMPARE(error, int(BuFolder::TooDeep));
        QCOMPARE(readDeep(source, leftWay + QLatin1Char('/') + QString::fromLatin1(scratch)), QByteArray());
        const QStringList listed{category + QStringLiteral("/top.pdf"),
                                 category + QLatin1Char('/') + kept + QStringLiteral("/kept.pdf")};
        QCOMPARE(XtszFolderWalk::files(source), listed);
        QString unread;
        QCOMPARE(XtszFolderWalk::files(source, target, XtszFolderWalk::Rules(), &unread), listed);
        QCOMPARE(unread, QString());
        XtszFolderWalk walker;
        int count = 0;
        QCOMPARE(walker.run(source, target, count), QString());
        QCOMPARE(count, 2);
        QCOMPARE(walker.deepLeft(), QStringList{left});
        QCOMPARE(readDeep(target, listed.last()), keptBytes);
        QVERIFY(!BuFolder::open(target).walk(leftWay).isOpen());
        return;
    }
    if (run == QLatin1String("probe")) {
        QVERIFY(QDir().mkpath(target));
        QString alias;
        int error = 0;
        QCOMPARE(PlaceProbe(fx->dataDir()).probe(BuFolder::open(target), &alias, &error), PlaceProbe::Untold);
        QCOMPARE(error, int(BuFolder::TooDeep));
        QCOMPARE(alias, left);
        QVERIFY(BuFolder::open(target).entries().isEmpty());
        return;
    }
    const QString reason = BuFolder::errorText(BuFolder::TooDeep);
    QCOMPARE(reason, QStringLiteral("文件夹层次过深（超过256层或路径超过4096字节）"));
    if (run == QLatin1String("restoreFiles")) {
        QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), source),
                 QStringLiteral("警告|还原未完成，已还原电子文件：2件，另有1处未还原：\n[%1]%2，未还原其中的电子文件")
                     .arg(left, reason));
        QCOMPARE(readFile(files() + category + QStringLiteral("/top.pdf")), topBytes);
        QCOMPARE(readDeep(files(), category + QLatin1Char('/') + kept + QStringLiteral("/kept.pdf")), keptBytes);
        QVERIFY(!BuFolder::open(files()).walk(leftWay).isOpen());
        QVERIFY(!RestoreMark::present(fx->dataDir()));
        return;
    }
    // The chosen folder there (else the entry is probed in the folder above
    // it, which holds the data directory and is told by that).
    QVERIFY(QDir().mkpath(target));
    const QString told = fx->clickWith(QStringLiteral("backupFiles_toolButton"), target);
    QCOMPARE(told, QStringLiteral("错误|无法确定所选文件夹是否位于数据目录之内（%1）：\n%2\n没有备份任何文件").arg(reason, left));
    QVERIFY(BuFolder::open(target).entries().isEmpty());
}

void TestBackupReach::mirrorInsideItselfEnds_data()
{
    QTest::addColumn<QString>("run"); // "walk", "restoreFiles", "backupFiles"
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("原文还原 from a folder that holds a mirror of itself") << "restoreFiles" << false;
    QTest::newRow("原文还原 from a folder that holds a read-only mirror of itself") << "restoreFiles" << true;
    QTest::newRow("the files backup's walk, a mirror of files/ in a category") << "walk" << false;
    QTest::newRow("原文备份, a mirror of files/ in a category") << "backupFiles" << false;
}

// A FUSE mirror of a folder mounted inside that folder (bindfs, with threads
// of its own, as the program reads it from several) shows it again at every
// level, each folder a new one whose inode repeats one above it (the device
// is the mirror's): an entry made in it shows in the folder above, so the
// walk leaves it at once, names it, and copies what lies beside it; 原文还原
// from such a folder and 原文备份 with such a mirror in the data directory
// (the probe passes over it as the folder it shows, looked in already) are
// not called 成功. A read-only mirror takes no entry: its first level, whose
// device differs, is copied, and the next, whose device and inode repeat it,
// is left and named as a folder that cannot be told from it. The rows run in
// a mount namespace of their own (root).
void TestBackupReach::mirrorInsideItselfEnds()
{
    QFETCH(QString, run);
    QFETCH(bool, readOnly);
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        QSKIP("bindfs is not installed: no FUSE mirror here");
    IN_OWN_MOUNTS();
    QVERIFY(start());
    const bool restore = run == QLatin1String("restoreFiles");
    const QString source = restore ? fx->tmpPath(QStringLiteral("原文")) : fx->dataDir() + QStringLiteral("files");
    QVERIFY(writeFile(source + QStringLiteral("/文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(source + QStringLiteral("/科技档案/b.pdf"), "科技档案的字节"));
    const QString ring = source + QStringLiteral("/文书档案/环");
    QVERIFY(QDir().mkpath(ring));
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("/dev/fuse is missing: no FUSE mirror here");
    QProcess bindfs;
    bindfs.setProcessChannelMode(QProcess::MergedChannels);
    QStringList options{QStringLiteral("--multithreaded")};
    if (readOnly)
        options << QStringLiteral("-r");
    bindfs.start(QStringLiteral("bindfs"), options << source << ring);
    if (!bindfs.waitForFinished(60000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("bindfs cannot mount here: ") + QString::fromLocal8Bit(bindfs.readAll()).trimmed()));
    auto unmount = qScopeGuard([&]() {
        if (::umount2(QFile::encodeName(ring).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), ring});
    });
    // The mirror shows the folder again, deeper and deeper.
    QCOMPARE(readFile(ring + QStringLiteral("/文书档案/环/科技档案/b.pdf")), QByteArray("科技档案的字节"));
    const QString verb = restore ? QStringLiteral("还原") : QStringLiteral("备份");
    QString named = QStringLiteral("另有1处未%1：\n[%2]与其上层的一个文件夹是同一个文件夹（该文件夹挂载于自身之内），"
                                   "未%1其中的电子文件")
                        .arg(verb, ring);
    QStringList copied{QStringLiteral("文书档案/a.pdf=文书档案的字节"), QStringLiteral("科技档案/b.pdf=科技档案的字节")};
    if (readOnly) {
        named = QStringLiteral("另有1处未%1：\n[%2/文书档案/环]与其上层文件夹的设备号和索引节点号相同，无法确定是否为同一文件夹，"
                               "未%1其中的电子文件")
                    .arg(verb, ring);
        copied << QStringLiteral("文书档案/环/文书档案/a.pdf=文书档案的字节") << QStringLiteral("文书档案/环/科技档案/b.pdf=科技档案的字节");
        copied.sort();
    }
    const QString target = fx->tmpPath(QStringLiteral("目标"));
    QVERIFY(QDir().mkpath(target));
    if (restore) {
        QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), source),
                 QStringLiteral("警告|还原未完成，已还原电子文件：%1件，").arg(copied.size()) + named);
        QCOMPARE(archiveIn(files()), copied);
        QVERIFY(!RestoreMark::present(fx->dataDir()));
    } else if (run == QLatin1String("walk")) {
        XtszFolderWalk walker;
        walker.rules.sourceFiles = true;
        int count = 0;
        QCOMPARE(walker.run(files(), target, count), QString());
        QCOMPARE(count, 2);
        QCOMPARE(walker.loopsLeft(), QStringList{ring});
        QCOMPARE(walker.deepLeft(), QStringList());
        QCOMPARE(archiveIn(target), copied);
    } else {
        QCOMPARE(fx->clickWith(QStringLiteral("backupFiles_toolButton"), target),
                 QStringLiteral("警告|备份未完成，已备份电子文件：2件，") + named);
        QCOMPARE(archiveIn(target), copied);
    }
}

void TestBackupReach::mountAfterProbeNamed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("at");   // where in the chosen folder the mount is placed
    QTest::addColumn<QString>("from"); // the live folder mounted there, below the data directory
    QTest::addColumn<QString>("what"); // what the message says was not backed up
    const QString files = QStringLiteral("其中的电子文件");
    QTest::newRow("原文备份, a category's folder") << "backupFiles" << "文书档案" << "files/文书档案" << files;
    QTest::newRow("一键备份, a category's folder") << "oneKeyBackup" << "files/文书档案" << "files/文书档案" << files;
    // (The templates' own folder there is refused before the walk: the
    // walk's two folders would be one.)
    QTest::newRow("一键备份, the templates part") << "oneKeyBackup" << "xlsx" << "files/科技档案" << files;
    QTest::newRow("一键备份, the index part") << "oneKeyBackup" << "fullsearchindex" << "fullsearchindex"
                                          << QStringLiteral("全文索引");
}

// Right after the chosen folder was probed, a live folder of the data
// directory is mounted (bind) where the backup writes a category's folder or
// a one-key part: nothing is written through it, nothing of the data
// directory changes, and it is named as the mount it is, never as a link.
// The rows run in a mount namespace of their own (root).
void TestBackupReach::mountAfterProbeNamed()
{
    QFETCH(QString, button);
    QFETCH(QString, at);
    QFETCH(QString, from);
    QFETCH(QString, what);
    IN_OWN_MOUNTS();
    QVERIFY(start());
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/b.pdf"), "科技档案的字节"));
    QCOMPARE(indexDocument(fx->dataDir(), QStringLiteral("R1"), QStringLiteral("备份时的全文")), QString());
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString place = folder + QLatin1Char('/') + at;
    QVERIFY(QDir().mkpath(place));
    int mounted = -1; // 0 once mounted, else the errno
    PlaceProbe::madeHook = [&](const QString&, const QString&) {
        if (mounted < 0 && ::mount(QFile::encodeName(fx->dataDir() + from).constData(),
                                   QFile::encodeName(place).constData(), nullptr, MS_BIND, nullptr) != 0)
            mounted = errno;
        else if (mounted < 0)
            mounted = 0;
    };
    auto unmount = qScopeGuard([&]() {
        PlaceProbe::madeHook = nullptr;
        if (mounted == 0)
            ::umount2(QFile::encodeName(place).constData(), MNT_DETACH);
    });
    // What a backup written through the mount would change: the files, the
    // templates, and the live index (replaced whole).
    auto live = [this]() {
        struct stat own;
        const QString index = FullSearchText::indexFolder(fx->dataDir()) + FullSearchText::indexFileName();
        return archiveIn(files()) + archiveIn(fx->dataDir() + QStringLiteral("xlsx"))
               << QString::number(::stat(QFile::encodeName(index).constData(), &own) == 0 ? quint64(own.st_ino) : 0);
    };
    const QStringList before = live();

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    if (mounted != 0)
        QSKIP(qPrintable(QStringLiteral("mount --bind refused: ") + qt_error_string(mounted)));
    const QString named = QStringLiteral("另有1处未备份：\n[%1]是另一个文件系统或文件夹的挂载点，未备份%2").arg(place, what);
    QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份")) && told.endsWith(named)
                 && !told.contains(QStringLiteral("是链接")),
             qPrintable(told));
    QCOMPARE(live(), before);
}

QTEST_MAIN(TestBackupReach)
#include "tst_backupreach.moc"
