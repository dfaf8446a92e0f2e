// Where the backups of the settings page may write: the data directory is
// known by what its folders are, whatever way leads there (a path too long to
// be told, a second mount of it), and by what they hold where a mount hides
// that (a mount of a deep folder, a FUSE mirror: a probed entry); a backup
// folder chosen in a part of it that the program empties or that the one-key
// backup copies is refused; a run that left anything is not called 成功.

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/bufolder.h"
#include "vesk/placeprobe.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

// Set in the child that runs a row in a mount namespace of its own.
const char* const kMountChild = "VESK_TST_BACKUPPLACE_MOUNT_CHILD";

// Every entry below an open folder at any depth, each folder opened from the
// one above it: "relative=content" for a file, "relative@" for anything else
// that is no folder.
QStringList deepTree(const BuFolder& folder, const QString& prefix = QString())
{
    QStringList out;
    for (const BuFolder::Entry& entry : folder.entries()) {
        const QString relative = prefix + entry.name;
        if (entry.type == DT_DIR) {
            out << deepTree(folder.child(entry.name), relative + QLatin1Char('/'));
        } else if (entry.type == DT_REG) {
            QFile file;
            const int fd = folder.readFile(entry.name);
            if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                out << relative + QLatin1Char('=') + QString::fromUtf8(file.readAll());
            else
                out << relative + QStringLiteral("=?");
        } else {
            out << relative + QLatin1Char('@');
        }
    }
    out.sort();
    return out;
}

QStringList deepTree(const QString& folder)
{
    return deepTree(BuFolder::open(folder));
}

// Names of up to 200 bytes that make a relative way of exactly bytes bytes.
QStringList chainOf(int bytes)
{
    QStringList names;
    int left = bytes;
    while (left > 0) {
        int size = qMin(200, left);
        if (left - size == 1)
            --size;
        names << QString(size, QLatin1Char('c'));
        left -= size;
        if (left > 0)
            --left;
    }
    return names;
}

} // namespace

// A row that goes through a second mount (when through is true) goes on in
// the child that has it; here it takes the child's verdict and ends.
#define THROUGH_SECOND_MOUNT(through)                                                                                  \
    do {                                                                                                               \
        QString said;                                                                                                  \
        const Mount mount = (through) ? secondMount(&said) : Mount::Here;                                              \
        if (mount == Mount::Skipped)                                                                                   \
            QSKIP(qPrintable(said));                                                                                   \
        QVERIFY2(mount != Mount::Failed, qPrintable(said));                                                            \
        if (mount == Mount::Passed)                                                                                    \
            return;                                                                                                    \
    } while (false)

class TestBackupPlace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linkIntoDataAnotherWay_data();
    void linkIntoDataAnotherWay();
    void folderInDataRefused_data();
    void folderInDataRefused();
    void aliasByWhatItHolds_data();
    void aliasByWhatItHolds();
    void chosenLinkFollowedOnce_data();
    void chosenLinkFollowedOnce();
    void chosenLinkSwappedAfterProbe_data();
    void chosenLinkSwappedAfterProbe();
    void danglingLinkNamed_data();
    void danglingLinkNamed();
    void chosenSwappedIntoData_data();
    void chosenSwappedIntoData();
    void danglingPartNamed_data();
    void danglingPartNamed();
    void catalogueBackupNoRoom_data();
    void catalogueBackupNoRoom();
    void catalogueBackupPlace_data();
    void catalogueBackupPlace();
    void readOnlyRestoreSource_data();
    void readOnlyRestoreSource();
    void mirrorOverTwoDisksWhole_data();
    void mirrorOverTwoDisksWhole();
    void repeatedPairLinkRefused_data();
    void repeatedPairLinkRefused();

private:
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }
    // A row that needs a second mount of the data directory runs in a child
    // of this test in a mount namespace of its own (unshare -m): true in that
    // child, which runs the row; here the child is run and its verdict taken
    // (*skip: why no second mount can be made here), and false is returned.
    bool inMountChild(QString* verdict, QString* skip);
    // A row through a second mount: Here in the child, with the data
    // directory mounted a second time (the row goes on); else what became of
    // it (*said: why it was skipped or how it failed).
    enum class Mount { Here, Passed, Failed, Skipped };
    Mount secondMount(QString* said);
    // Whether the row of tag runs in that child: it needs a second mount,
    // or mounts of its own.
    static bool inOwnNamespace(const QString& tag)
    {
        return tag.endsWith(QLatin1String("second mount")) || tag.endsWith(QLatin1String("own mounts"));
    }
    // A new row of function's table; one whose tag ends in "second mount"
    // or "own mounts" is run in that child.
    QTestData& row(const QString& function, const QString& tag)
    {
        if (inOwnNamespace(tag))
            mountRows[function] << tag;
        return QTest::newRow(qPrintable(tag));
    }
    // A disk of its own of kind ("tmpfs", or "ext4": an image file mounted
    // through a loop device) mounted at the folder at, or why it cannot be.
    QString diskAt(const QString& at, const QString& kind);
    // The folder from mirrored by bindfs at the folder at.
    QString mirror(const QString& from, const QString& at);
    // The folder from mounted a second time at the test's folder name (in
    // the child), or the reason it cannot be.
    QString mountAt(const QString& from, const QString& name);
    // The folder from mirrored by bindfs (a FUSE mount: device and inode
    // numbers of its own) at the test's folder name, or the reason it cannot
    // be here (bindfs not installed, no /dev/fuse, the mount refused).
    QString mirrorAt(const QString& from, const QString& name);
    // What a backup could write into: the data directory's entries, the
    // trees of files/, temp/ and xlsx/, and the database's inode.
    QStringList live() const;
    // The names of the probe entries made since the row began.
    QStringList probes;

    QScopedPointer<SettingsFixture> fx;
    QStringList mounts;
    // The rows of each function that need a second mount, and what the child
    // that ran them said.
    QHash<QString, QStringList> mountRows;
    QHash<QString, QString> childSaid;
    // The row refused its backup and changed nothing: the next row may use
    // the same data directory.
    bool keepFixture = false;
};

void TestBackupPlace::init()
{
    probes.clear();
    PlaceProbe::madeHook = [this](const QString&, const QString& name) { probes << name; };
    // Kept from a row that changed nothing.
    if (fx)
        return;
    // A row run in a child of its own needs no data directory here.
    if (inOwnNamespace(QString::fromUtf8(QTest::currentDataTag())) && !qEnvironmentVariableIsSet(kMountChild))
        return;
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->openPage());
}

void TestBackupPlace::cleanup()
{
    PlaceProbe::madeHook = nullptr;
    for (const QString& at : qAsConst(mounts)) {
        if (::umount2(QFile::encodeName(at).constData(), MNT_DETACH) != 0)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), at});
    }
    mounts.clear();
    if (!keepFixture || QTest::currentTestFailed())
        fx.reset();
    keepFixture = false;
}

bool TestBackupPlace::inMountChild(QString* verdict, QString* skip)
{
    verdict->clear();
    skip->clear();
    if (qEnvironmentVariableIsSet(kMountChild))
        return true;
    if (::geteuid() != 0) {
        *skip = QStringLiteral("a second mount of the data directory needs root (unshare -m, mount --bind)");
        return false;
    }
    // One child runs every such row of the function, the first time one is met.
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString row = function + QLatin1Char('(') + QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char(')');
    if (!childSaid.contains(function)) {
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                              QCoreApplication::applicationFilePath()};
        for (const QString& tag : mountRows.value(function))
            arguments << function + QLatin1Char(':') + tag;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kMountChild), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"), arguments);
        QString said;
        if (!child.waitForStarted(60000)) {
            said = QStringLiteral("unshare cannot be started: ") + child.errorString();
        } else if (!child.waitForFinished(240000)) {
            // The rows take a few seconds each; the deadline allows for a crowded machine.
            child.kill();
            child.waitForFinished(10000);
            said = QStringLiteral("TestBackupPlace: the child did not end:\n") + QString::fromUtf8(child.readAll());
        } else {
            said = QString::fromUtf8(child.readAll());
        }
        childSaid.insert(function, said);
    }
    const QString said = childSaid.value(function);
    if (!said.contains(QStringLiteral("TestBackupPlace"))) {
        // unshare itself refused: no mount namespace here.
        *skip = QStringLiteral("no mount namespace of its own here: ") + said.trimmed();
        return false;
    }
    const QString skipped = QStringLiteral("SKIP   : TestBackupPlace::") + row;
    if (said.contains(skipped)) {
        *skip = said.mid(said.indexOf(skipped)).section(QLatin1Char('\n'), 0, 1).trimmed();
        return false;
    }
    if (!said.contains(QStringLiteral("PASS   : TestBackupPlace::") + row)) {
        const int failed = said.indexOf(QStringLiteral("FAIL!  : TestBackupPlace::") + row);
        *verdict = failed < 0 ? said : said.mid(failed).section(QStringLiteral("   Loc: "), 0, 0);
    }
    return false;
}

TestBackupPlace::Mount TestBackupPlace::secondMount(QString* said)
{
    QString skip;
    if (inMountChild(said, &skip)) {
        *said = mountAt(fx->dataDir(), QStringLiteral("alias"));
        return said->isEmpty() ? Mount::Here : Mount::Skipped;
    }
    if (!skip.isEmpty()) {
        *said = skip;
        return Mount::Skipped;
    }
    return said->isEmpty() ? Mount::Passed : Mount::Failed;
}

QString TestBackupPlace::mountAt(const QString& from, const QString& name)
{
    const QString at = fx->tmpPath(name);
    if (!QDir().mkpath(at))
        return QStringLiteral("cannot make ") + at;
    if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND, nullptr) != 0)
        return QStringLiteral("mount --bind refused: ") + qt_error_string(errno);
    mounts.prepend(at);
    return QString();
}

QString TestBackupPlace::mirrorAt(const QString& from, const QString& name)
{
    return mirror(from, fx->tmpPath(name));
}

QString TestBackupPlace::diskAt(const QString& at, const QString& kind)
{
    if (!QDir().mkpath(at))
        return QStringLiteral("cannot make ") + at;
    if (kind == QLatin1String("tmpfs")) {
        if (::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, "size=4m") != 0)
            return QStringLiteral("mount -t tmpfs refused: ") + qt_error_string(errno);
        mounts.prepend(at);
        return QString();
    }
    const QString image = fx->tmpPath(QStringLiteral("disk%1.img").arg(mounts.size()));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(4) << 20))
        return QStringLiteral("cannot make ") + image;
    file.close();
    for (const QStringList& command : {QStringList{QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F"), image},
                                       QStringList{QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("loop"), image, at}}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return command.first() + QStringLiteral(" cannot make a disk here: ")
                   + QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
    }
    mounts.prepend(at);
    return QString();
}

QString TestBackupPlace::mirror(const QString& from, const QString& at)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        return QStringLiteral("bindfs is not installed: no FUSE mirror here");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse is missing: no FUSE mirror here");
    if (!QDir().mkpath(at))
        return QStringLiteral("cannot make ") + at;
    QProcess bindfs;
    bindfs.setProcessChannelMode(QProcess::MergedChannels);
    bindfs.start(QStringLiteral("bindfs"), {from, at});
    if (!bindfs.waitForFinished(60000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
        return QStringLiteral("bindfs cannot mount here: ") + QString::fromLocal8Bit(bindfs.readAll()).trimmed();
    mounts.prepend(at);
    return QString();
}

QStringList TestBackupPlace::live() const
{
    QStringList out = QDir(fx->dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const char* name : {"files", "temp", "xlsx"})
        out << deepTree(fx->dataDir() + QLatin1String(name));
    struct stat own;
    if (::stat(QFile::encodeName(fx->dataDir() + QStringLiteral("db/adb.db")).constData(), &own) == 0)
        out << QStringLiteral("adb.db inode %1").arg(quint64(own.st_ino));
    return out;
}

namespace {

// The rows of a function run once by each backup that copies the files:
// 原文备份 and 一键备份 (the column "button").
void backupButtonRows()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("原文备份") << QStringLiteral("backupFiles");
    QTest::newRow("一键备份") << QStringLiteral("oneKeyBackup");
}

// Whether an entry named name lies anywhere below folder (links not followed).
bool holdsName(const QString& folder, const QString& name)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName() == name)
            return true;
    }
    return false;
}

} // namespace

void TestBackupPlace::linkIntoDataAnotherWay_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("way");
    for (const char* button : {"backupFiles", "oneKeyBackup"}) {
        const QString name = QString::fromLatin1(button);
        row(QStringLiteral("linkIntoDataAnotherWay"), name + QStringLiteral(", a path longer than 4096 bytes"))
            << name << "long";
        row(QStringLiteral("linkIntoDataAnotherWay"), name + QStringLiteral(", a second mount")) << name << "mount";
        row(QStringLiteral("linkIntoDataAnotherWay"),
            name + QStringLiteral(", a folder below a category by a second mount"))
            << name << "folder mount";
        row(QStringLiteral("linkIntoDataAnotherWay"), name + QStringLiteral(", no link but a second mount"))
            << name << "inner mount";
        row(QStringLiteral("linkIntoDataAnotherWay"),
            name + QStringLiteral(", the folder that holds the data directory"))
            << name << "holder";
        row(QStringLiteral("linkIntoDataAnotherWay"), name + QStringLiteral(", a FUSE mirror")) << name << "mirror";
    }
}

// A link in the folder chosen for a backup leads into another category's
// folder of the data directory another way than by its path: to a folder
// whose path is longer than the system tells (4096 bytes), or through a
// second mount of the data directory, to the folder that holds the data
// directory (below which the walk would reach it), or of a folder below the
// category (no
// part of the data directory's own that a climb would meet: the mount of
// its file system is told as a place that cannot be told), or in its place
// that category's folder is mounted itself. Nothing is written through it,
// it is named (a mount as a mount), and no file of the data directory
// changes.
void TestBackupPlace::linkIntoDataAnotherWay()
{
    QFETCH(QString, button);
    QFETCH(QString, way);
    THROUGH_SECOND_MOUNT(way.endsWith(QLatin1String("mount")));
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files") : QString());
    const QString link = inBackup + QStringLiteral("/文书档案");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(QDir().mkpath(inBackup));
    QVERIFY(BuFolder::make(files() + QStringLiteral("科技档案")).isOpen());
    BuFolder other = BuFolder::open(files() + QStringLiteral("科技档案"));
    QByteArray leadsTo;
    QStringList chain;
    if (way == QLatin1String("long")) {
        // The other category's folder at the end of a chain of folders made
        // one below the other; the link's own text, relative to the folder
        // it stands in, stays within what a link holds, the folder's path
        // does not.
        const QString relative = QDir(inBackup).relativeFilePath(files() + QStringLiteral("科技档案"));
        chain = chainOf(4094 - QFile::encodeName(relative).size() - 1);
        leadsTo = QFile::encodeName(relative + QLatin1Char('/') + chain.join(QLatin1Char('/')));
        for (const QString& name : qAsConst(chain)) {
            other = other.makeChild(name);
            QVERIFY(other.isOpen());
        }
        QVERIFY2(other.path().isEmpty(), "the chain's path is short enough to be told");
    } else if (way == QLatin1String("mount") || way == QLatin1String("inner mount")) {
        leadsTo = QFile::encodeName(fx->tmpPath(QStringLiteral("alias/files/科技档案")));
    } else if (way == QLatin1String("mirror")) {
        const QString refused = mirrorAt(fx->dataDir(), QStringLiteral("mirror"));
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        leadsTo = QFile::encodeName(fx->tmpPath(QStringLiteral("mirror/files/科技档案")));
    } else if (way == QLatin1String("holder")) {
        // Below it, by the data directory's own name, lies the data
        // directory: the walk would go down into it.
        const QString dataName = QDir(fx->dataDir()).dirName();
        QVERIFY(writeFile(files() + QStringLiteral("文书档案/") + dataName + QStringLiteral("/files/科技档案/a.pdf"),
                          "文书档案的字节"));
        leadsTo = QFile::encodeName(QFileInfo(QDir::cleanPath(fx->dataDir())).absolutePath());
    } else {
        other = other.makeChild(QStringLiteral("甲"));
        QVERIFY(other.isOpen());
        const QString refused = mountAt(files() + QStringLiteral("科技档案/甲"), QStringLiteral("below"));
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        leadsTo = QFile::encodeName(fx->tmpPath(QStringLiteral("below")));
    }
    auto removeChains = qScopeGuard([&]() {
        if (chain.isEmpty())
            return;
        for (const QString& at : {files() + QStringLiteral("科技档案"), inBackup + QStringLiteral("/科技档案")})
            removeDeep(BuFolder::open(at), chain.first());
    });
    const int written = other.openFile(QStringLiteral("a.pdf"), O_WRONLY | O_CREAT | O_TRUNC);
    QVERIFY(written >= 0);
    QCOMPARE(::write(written, "科技档案的字节", strlen("科技档案的字节")), ssize_t(strlen("科技档案的字节")));
    ::close(written);
    // In place of the link, the other category's folder itself mounted there.
    const bool inner = way == QLatin1String("inner mount");
    if (inner)
        QCOMPARE(mountAt(files() + QStringLiteral("科技档案"), QDir(fx->tmpPath(QString())).relativeFilePath(link)),
                 QString());
    else
        QCOMPARE(::symlink(leadsTo.constData(), QFile::encodeName(link).constData()), 0);
    // The link leads where the row says.
    const bool holder = way == QLatin1String("holder");
    if (!holder)
        QCOMPARE(deepTree(link), QStringList{QStringLiteral("a.pdf=科技档案的字节")});
    const QStringList live = deepTree(files()) + deepTree(fx->dataDir() + QStringLiteral("xlsx"));

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    // A mount is named as one, never as a link.
    const QString named = QStringLiteral("\n[%1]%2，未备份其中的电子文件")
                              .arg(link, inner ? QStringLiteral("是另一个文件系统或文件夹的挂载点") : QStringLiteral("是链接"));
    // What was left is told, with how many, never as a success.
    QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份")) && told.contains(QStringLiteral("另有1处未备份："))
                 && told.contains(named) && !told.contains(QStringLiteral("成功")),
             qPrintable(told));
    if (!holder)
        QCOMPARE(deepTree(link), QStringList{QStringLiteral("a.pdf=科技档案的字节")});
    QCOMPARE(deepTree(files()) + deepTree(fx->dataDir() + QStringLiteral("xlsx")), live);
    QVERIFY(inner || QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(folder)));
}

void TestBackupPlace::folderInDataRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("way");     // "path", "link" (a link to it chosen), "mount" (through a second mount)
    QTest::addColumn<QString>("refusal"); // "temp", "part", "nested" (one folder in the other), "" (allowed)
    for (const char* button : {"backupFiles", "oneKeyBackup"}) {
        const QString name = QString::fromLatin1(button);
        const bool oneKey = name == QLatin1String("oneKeyBackup");
        row(QStringLiteral("folderInDataRefused"), name + QStringLiteral(" in temp/")) << name << "temp"
                                                                                       << "path"
                                                                                       << "temp";
        row(QStringLiteral("folderInDataRefused"), name + QStringLiteral(" in temp/, a link chosen")) << name << "temp"
                                                                                                      << "link"
                                                                                                      << "temp";
        row(QStringLiteral("folderInDataRefused"), name + QStringLiteral(" in temp/, through a second mount"))
            << name << "temp"
            << "mount"
            << "temp";
        for (const char* part : {"files", "db", "fullsearchindex", "xlsx"}) {
            const QString partName = QString::fromLatin1(part);
            // The folders the backup copies from and into, one in the
            // other, are refused as such before the place is asked.
            const QString refusal
                = oneKey || partName == QLatin1String("files") ? QStringLiteral("nested") : QStringLiteral("part");
            row(QStringLiteral("folderInDataRefused"), name + QStringLiteral(" in ") + partName + QLatin1Char('/'))
                << name << partName << "path" << refusal;
        }
        // Each refusal once through a second mount, where the paths differ.
        const QString mounted = oneKey ? QStringLiteral("fullsearchindex") : QStringLiteral("db");
        row(QStringLiteral("folderInDataRefused"),
            name + QStringLiteral(" in ") + mounted + QStringLiteral("/, through a second mount"))
            << name << mounted << "mount" << (oneKey ? QStringLiteral("nested") : QStringLiteral("part"));
        row(QStringLiteral("folderInDataRefused"),
            name + QStringLiteral(" into the data directory, through a second mount"))
            << name << "."
            << "mount"
            << "nested";
        // A folder of the user's own in the data directory stays allowed.
        row(QStringLiteral("folderInDataRefused"),
            name + QStringLiteral(" in a folder of its own in the data directory"))
            << name << "备份"
            << "path" << QString();
    }
}

// The folder chosen for a backup lies in the data directory's temp/ (which
// the program empties when it starts) or in a part that the one-key backup
// copies (files/, db/, fullsearchindex/, xlsx/), by its path, through a link
// or through a second mount of the data directory: refused with the folder
// named, before anything is written, and nothing of the data directory
// changes.
void TestBackupPlace::folderInDataRefused()
{
    QFETCH(QString, button);
    QFETCH(QString, part);
    QFETCH(QString, way);
    QFETCH(QString, refusal);
    THROUGH_SECOND_MOUNT(way == QLatin1String("mount"));
    fx->messages.clear();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "A"));
    const QString inData = part == QLatin1String(".") ? fx->dataDir() : fx->dataDir() + part + QStringLiteral("/bk");
    QVERIFY(QDir().mkpath(inData));
    QString folder = inData;
    if (way == QLatin1String("link")) {
        folder = fx->tmpPath(QStringLiteral("chosen"));
        QFile::remove(folder);
        QVERIFY(QFile::link(inData, folder));
    } else if (way == QLatin1String("mount")) {
        folder = fx->tmpPath(QStringLiteral("alias/"))
                 + (part == QLatin1String(".") ? QString() : part + QStringLiteral("/bk"));
    }
    // What a backup could write into (the catalogue's own files change as
    // the program runs).
    auto parts = [this]() {
        QStringList out = QDir(fx->dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const char* name : {"files", "temp", "xlsx"})
            out << deepTree(fx->dataDir() + QLatin1String(name));
        return out;
    };
    const QStringList live = parts();

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    if (refusal.isEmpty()) {
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
        return;
    }
    const QString named = QStringLiteral("：\n") + folder + QStringLiteral("\n没有备份任何文件");
    if (refusal == QLatin1String("temp"))
        QCOMPARE(told, QStringLiteral("错误|备份文件夹不能位于数据目录的temp文件夹之内（程序每次启动时清空该文件夹）")
                           + named);
    else if (refusal == QLatin1String("part"))
        QCOMPARE(told, QStringLiteral("错误|备份文件夹不能位于数据目录的%1文件夹之内（一键备份复制该文件夹）").arg(part)
                           + named);
    else
        QVERIFY2(told.startsWith(QStringLiteral("错误|源文件夹和目标文件夹不能相同")) && told.contains(folder),
                 qPrintable(told));
    QCOMPARE(fx->messages.size(), 1);
    QCOMPARE(fx->adminLog(), QStringList());
    QCOMPARE(parts(), live);
    keepFixture = true;
}

void TestBackupPlace::aliasByWhatItHolds_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("of");      // the data directory's folder the chosen one is ("" for itself)
    QTest::addColumn<QString>("refusal"); // "nested" (one folder in the other) or "temp"
    const QString function = QStringLiteral("aliasByWhatItHolds");
    for (const char* way : {"second mount", "FUSE mirror"}) {
        const QString how = QString::fromLatin1(way);
        for (const char* button : {"backupFiles", "oneKeyBackup"}) {
            const QString name = QString::fromLatin1(button);
            row(function, name + QStringLiteral(" into a folder below a category, ") + how)
                << name << "files/科技档案/甲"
                << "nested";
            row(function, name + QStringLiteral(" into a folder below temp/, ") + how) << name << "temp/x"
                                                                                    << "temp";
            row(function, name + QStringLiteral(" into the data directory, ") + how) << name << ""
                                                                                  << "nested";
        }
        row(function, QStringLiteral("restoreFiles from a folder below a category, ") + how)
            << "restoreFiles"
            << "files/科技档案/甲"
            << "nested";
        row(function, QStringLiteral("oneKeyRestore from the data directory, ") + how) << "oneKeyRestore"
                                                                                     << ""
                                                                                     << "nested";
    }
}

// The folder chosen for a backup or a restore is a folder of the data
// directory that its device and inode do not tell: a second mount of a
// folder deep in it (or of the data directory itself), or a FUSE mirror of
// the data directory, whose numbers are its own. The entry probed there shows
// in that folder of the data directory: refused with the message the place
// gets by its path, before anything is written, nothing called 成功, nothing
// of the data directory changed, and the probe's entry gone.
void TestBackupPlace::aliasByWhatItHolds()
{
    QFETCH(QString, button);
    QFETCH(QString, of);
    QFETCH(QString, refusal);
    const bool mirror = QString::fromUtf8(QTest::currentDataTag()).endsWith(QLatin1String("FUSE mirror"));
    THROUGH_SECOND_MOUNT(!mirror);
    fx->messages.clear();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/甲/b.pdf"), "科技档案的字节"));
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("temp/x/keep.txt"), "T"));
    QString folder;
    if (mirror) {
        const QString refused = mirrorAt(fx->dataDir(), QStringLiteral("mirror"));
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        folder = QDir::cleanPath(fx->tmpPath(QStringLiteral("mirror/")) + of);
    } else if (of.isEmpty()) {
        folder = fx->tmpPath(QStringLiteral("alias"));
    } else {
        // A mount of the folder itself, not of the data directory.
        QCOMPARE(mountAt(fx->dataDir() + of, QStringLiteral("deep")), QString());
        folder = fx->tmpPath(QStringLiteral("deep"));
    }
    const QStringList before = live();

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    QVERIFY2(!told.contains(QStringLiteral("成功")), qPrintable(told));
    if (refusal == QLatin1String("temp"))
        QCOMPARE(told, QStringLiteral("错误|备份文件夹不能位于数据目录的temp文件夹之内（程序每次启动时清空该文件夹）：\n")
                           + folder + QStringLiteral("\n没有备份任何文件"));
    else
        QVERIFY2(told.startsWith(QStringLiteral("错误|源文件夹和目标文件夹不能相同")) && told.contains(folder),
                 qPrintable(told));
    QCOMPARE(fx->messages.size(), 1);
    QCOMPARE(fx->adminLog(), QStringList());
    QCOMPARE(live(), before);
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(folder)));
    // The probe's entry was made where device and inode cannot tell (the
    // data directory's own mount is told by them), and is gone from both sides.
    QVERIFY(probes.size() == (mirror || !of.isEmpty() ? 1 : 0));
    for (const QString& name : qAsConst(probes)) {
        QVERIFY2(!holdsName(fx->dataDir(), name), qPrintable(name));
        QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + name), qPrintable(name));
    }
}

void TestBackupPlace::chosenLinkFollowedOnce_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("inside"); // the link stands in the chosen folder, else it is the chosen path
    const QString function = QStringLiteral("chosenLinkFollowedOnce");
    for (const char* button : {"backupFiles", "oneKeyBackup"}) {
        const QString name = QString::fromLatin1(button);
        row(function, name + QStringLiteral(", the chosen path a link to a folder on a second mount")) << name << false;
        row(function, name + QStringLiteral(", the chosen path a link to a folder")) << name << false;
        row(function, name + QStringLiteral(", a link in it to a folder on a second mount")) << name << true;
    }
}

// The chosen path is a link to a folder on another mount of the same disk
// (as ~/备份 leads to a folder of the /home mount), or the chosen folder
// holds such a link where the backup writes: the link is followed, what it
// leads to is probed, and the backup is written there whole and called 成功.
void TestBackupPlace::chosenLinkFollowedOnce()
{
    QFETCH(QString, button);
    QFETCH(bool, inside);
    const bool mounted = QString::fromUtf8(QTest::currentDataTag()).endsWith(QLatin1String("second mount"));
    THROUGH_SECOND_MOUNT(mounted);
    fx->messages.clear();
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(QDir().mkpath(fx->tmpPath(QStringLiteral("disk/备份"))));
    QString leadsTo = fx->tmpPath(QStringLiteral("disk/备份"));
    if (mounted) {
        QCOMPARE(mountAt(fx->tmpPath(QStringLiteral("disk")), QStringLiteral("home")), QString());
        leadsTo = fx->tmpPath(QStringLiteral("home/备份"));
    }
    QString folder = fx->tmpPath(QStringLiteral("chosen"));
    QString written = leadsTo;
    if (inside) {
        // The link stands where the backup writes the category's folder.
        const QString in = folder + (oneKey ? QStringLiteral("/files") : QString());
        QVERIFY(QDir().mkpath(in));
        QVERIFY(QFile::link(leadsTo, in + QStringLiteral("/文书档案")));
        written = folder;
    } else {
        QVERIFY(QFile::link(leadsTo, folder));
    }
    // A one-key backup makes the index's folder when there is none.
    const QStringList before = deepTree(files());

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    if (oneKey)
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功，共备份文件：")) && !told.contains(QLatin1Char('\n')),
                 qPrintable(told));
    else
        QCOMPARE(told, QStringLiteral("提示|备份成功，共备份电子文件：1件"));
    const QString copy = inside ? fx->tmpPath(QStringLiteral("disk/备份/a.pdf"))
                                : written + (oneKey ? QStringLiteral("/files") : QString())
                                      + QStringLiteral("/文书档案/a.pdf");
    QCOMPARE(readFile(copy), QByteArray("文书档案的字节"));
    QCOMPARE(deepTree(files()), before);
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(folder)));
    for (const QString& name : qAsConst(probes))
        QVERIFY2(!holdsName(fx->tmpPath(QStringLiteral("disk")), name), qPrintable(name));
}

void TestBackupPlace::chosenLinkSwappedAfterProbe_data()
{
    backupButtonRows();
}

// The chosen path is a link, led elsewhere once its folder was probed: the
// walks write nothing through it (what it leads to now was never checked),
// name it, and the backup is not called 成功.
void TestBackupPlace::chosenLinkSwappedAfterProbe()
{
    QFETCH(QString, button);
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    const QString first = fx->tmpPath(QStringLiteral("first"));
    const QString second = fx->tmpPath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first));
    QVERIFY(QDir().mkpath(second));
    const QString folder = fx->tmpPath(QStringLiteral("chosen"));
    QVERIFY(QFile::link(first, folder));
    PlaceProbe::madeHook = [&](const QString&, const QString&) {
        if (QFile::symLinkTarget(folder) == first)
            QVERIFY(QFile::remove(folder) && QFile::link(second, folder));
    };

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    QCOMPARE(QFile::symLinkTarget(folder), second);
    QVERIFY2(!told.contains(QStringLiteral("成功")) && told.contains(QStringLiteral("是链接，未备份")), qPrintable(told));
    if (!oneKey)
        QCOMPARE(told, QStringLiteral("警告|备份未完成，已备份电子文件：0件，另有1处未备份：\n[%1]是链接，未备份其中的电子文件")
                           .arg(folder));
    QCOMPARE(deepTree(first), QStringList());
    for (const QString& entry : deepTree(second))
        QVERIFY2(!entry.contains(QStringLiteral("a.pdf")) && !entry.contains(QStringLiteral("adb.db=")), qPrintable(entry));
}

void TestBackupPlace::danglingLinkNamed_data()
{
    backupButtonRows();
}

// A category's folder in the chosen folder is a link that leads nowhere: it
// is named as such, the archive's own file is not, and the backup is not
// called 成功.
void TestBackupPlace::danglingLinkNamed()
{
    QFETCH(QString, button);
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/一组-0001_0001.txt"), "文书档案的字节"));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString in = folder + (oneKey ? QStringLiteral("/files") : QString());
    QVERIFY(QDir().mkpath(in));
    const QString link = in + QStringLiteral("/文书档案");
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("nowhere")), link));
    const QStringList before = deepTree(files());

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    const QString named
        = QStringLiteral("另有1处未备份：\n[%1]是无效的链接（指向的位置不存在），未备份其中的电子文件").arg(link);
    if (oneKey)
        QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份文件：")) && told.endsWith(named),
                 qPrintable(told));
    else
        QCOMPARE(told, QStringLiteral("警告|备份未完成，已备份电子文件：0件，") + named);
    QVERIFY(!told.contains(files()));
    QCOMPARE(deepTree(files()), before);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(fx->tmpPath(QStringLiteral("nowhere"))));
}

void TestBackupPlace::chosenSwappedIntoData_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("late"); // swapped once the first walk listed its files, else right after the probe
    for (const char* button : {"backupFiles", "oneKeyBackup"}) {
        const QString name = QString::fromLatin1(button);
        QTest::newRow(qPrintable(name + QStringLiteral(", right after the probe"))) << name << false;
        QTest::newRow(qPrintable(name + QStringLiteral(", before the first copy"))) << name << true;
    }
}

// The folder chosen for a backup is swapped for a link into a live record
// folder once it was probed: the mark, the one-key parts' folders and the
// copies are written through the folder probed, never by the path, so that
// nothing appears in any folder of the data directory. Swapped before the
// mark, the backup writes nothing and names the link; swapped later, it is
// written whole into the folder probed, wherever that lies now.
void TestBackupPlace::chosenSwappedIntoData()
{
    QFETCH(QString, button);
    QFETCH(bool, late);
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    const QString record = files() + QStringLiteral("科技档案/甲");
    QVERIFY(writeFile(record + QStringLiteral("/b.pdf"), "科技档案的字节"));
    const QString folder = fx->tmpPath(QStringLiteral("chosen"));
    const QString moved = fx->tmpPath(QStringLiteral("moved"));
    QVERIFY(QDir().mkpath(folder));
    bool swapped = false;
    auto swap = [&]() {
        if (!swapped)
            swapped = QDir().rename(folder, moved) && QFile::link(record, folder);
    };
    const auto unhook = qScopeGuard([] { XtszFolderWalk::listedHook = nullptr; });
    if (late)
        XtszFolderWalk::listedHook = [&](const QString&) { swap(); };
    else
        PlaceProbe::madeHook = [&](const QString&, const QString&) { swap(); };
    const QString xlsx = fx->dataDir() + QStringLiteral("xlsx");
    const QStringList before = deepTree(files()) + deepTree(xlsx);

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    QVERIFY(swapped);
    QCOMPARE(QFile::symLinkTarget(folder), record);
    QCOMPARE(deepTree(files()) + deepTree(xlsx), before);
    QVERIFY(!holdsName(fx->dataDir(), QStringLiteral(".backup-unfinished")));
    if (late) {
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
        QCOMPARE(readFile(moved + (oneKey ? QStringLiteral("/files") : QString()) + QStringLiteral("/文书档案/a.pdf")),
                 QByteArray("文书档案的字节"));
        QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(moved)));
    } else {
        // Named as a link left, or refused by the place checks that follow
        // the probe: never 成功, and nothing written anywhere.
        QVERIFY2(!told.contains(QStringLiteral("成功")) && told.contains(folder), qPrintable(told));
        QCOMPARE(deepTree(moved), QStringList());
    }
}

void TestBackupPlace::danglingPartNamed_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("the files part") << QStringLiteral("files");
    QTest::newRow("the templates part") << QStringLiteral("xlsx");
}

// A part of the one-key backup's folder is a link that leads nowhere: it is
// named as such (as the catalogue's and the index's parts are), never a
// live file that exists, and the backup is not called 成功.
void TestBackupPlace::danglingPartNamed()
{
    QFETCH(QString, part);
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(folder));
    const QString link = folder + QLatin1Char('/') + part;
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("nowhere")), link));
    const QString xlsx = fx->dataDir() + QStringLiteral("xlsx");
    const QStringList before = deepTree(files()) + deepTree(xlsx);

    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    const QString named
        = QStringLiteral("另有1处未备份：\n[%1]是无效的链接（指向的位置不存在），未备份其中的电子文件").arg(link);
    QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份文件：")) && told.endsWith(named), qPrintable(told));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(fx->tmpPath(QStringLiteral("nowhere"))));
    QCOMPARE(deepTree(files()) + deepTree(xlsx), before);
}

void TestBackupPlace::catalogueBackupNoRoom_data()
{
    QTest::addColumn<QString>("size");
    row(QStringLiteral("catalogueBackupNoRoom"), QStringLiteral("备份目录 onto a small tmpfs, second mount"))
        << QStringLiteral("size=16k");
}

// 备份目录 onto a disk of another file system without room for the
// catalogue: the cause is told as it is, in Chinese, with the folder.
void TestBackupPlace::catalogueBackupNoRoom()
{
    QFETCH(QString, size);
    QString verdict;
    QString skip;
    if (!inMountChild(&verdict, &skip)) {
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
        return;
    }
    const QString disk = fx->tmpPath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, size.toLatin1().constData()) != 0)
        QSKIP(qPrintable(QStringLiteral("mount -t tmpfs refused: ") + qt_error_string(errno)));
    mounts.prepend(disk);
    QVERIFY(QFileInfo(fx->dataDir() + QStringLiteral("db/adb.db")).size() > 64 * 1024);

    const QString told = fx->clickWith(QStringLiteral("backupDatabase_toolButton"), disk + QStringLiteral("/目录.db"));
    QCOMPARE(told, QStringLiteral("失败|目录备份失败：磁盘空间不足：\n") + disk);
    QCOMPARE(deepTree(disk), QStringList());
    QCOMPARE(fx->adminLog(), QStringList());
}

void TestBackupPlace::catalogueBackupPlace_data()
{
    QTest::addColumn<QString>("way");     // how the file's folder is reached
    QTest::addColumn<QString>("of");      // the data directory's folder it is
    QTest::addColumn<QString>("refusal"); // "temp", "db", or "" (allowed)
    const QString function = QStringLiteral("catalogueBackupPlace");
    row(function, QStringLiteral("in temp/")) << "path"
                                             << "temp"
                                             << "temp";
    row(function, QStringLiteral("below temp/")) << "path"
                                                << "temp/cbk"
                                                << "temp";
    row(function, QStringLiteral("in temp/ through a link")) << "link"
                                                            << "temp"
                                                            << "temp";
    row(function, QStringLiteral("below temp/, a second mount")) << "mount"
                                                                << "temp/cbk"
                                                                << "temp";
    row(function, QStringLiteral("below temp/, a FUSE mirror")) << "mirror"
                                                               << "temp/cbk"
                                                               << "temp";
    row(function, QStringLiteral("in db/")) << "path"
                                           << "db"
                                           << "db";
    row(function, QStringLiteral("in a folder of its own in the data directory")) << "path"
                                                                                 << "备份"
                                                                                 << "";
}

// 备份目录 (the catalogue backup) keeps the place rules of every backup: a
// file in temp/ (which the program empties when it starts) or in a part the
// one-key backup copies is refused, by its path, through a link, a second
// mount or a FUSE mirror, before anything is written; a folder of the user's
// own in the data directory stays allowed.
void TestBackupPlace::catalogueBackupPlace()
{
    QFETCH(QString, way);
    QFETCH(QString, of);
    QFETCH(QString, refusal);
    THROUGH_SECOND_MOUNT(way == QLatin1String("mount"));
    fx->messages.clear();
    QVERIFY(QDir().mkpath(fx->dataDir() + of));
    QString folder = fx->dataDir() + of;
    if (way == QLatin1String("link")) {
        folder = fx->tmpPath(QStringLiteral("totemp"));
        QVERIFY(QFile::link(fx->dataDir() + of, folder));
    } else if (way == QLatin1String("mount")) {
        QCOMPARE(mountAt(fx->dataDir() + of, QStringLiteral("deep")), QString());
        folder = fx->tmpPath(QStringLiteral("deep"));
    } else if (way == QLatin1String("mirror")) {
        const QString refused = mirrorAt(fx->dataDir(), QStringLiteral("mirror"));
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        folder = fx->tmpPath(QStringLiteral("mirror/")) + of;
    }
    const QString file = QDir::cleanPath(folder) + QStringLiteral("/目录.db");
    const QStringList before = live();

    const QString told = fx->clickWith(QStringLiteral("backupDatabase_toolButton"), file);
    if (refusal.isEmpty()) {
        QCOMPARE(told, QStringLiteral("提示|目录备份成功"));
        QCOMPARE(Business::dbCheckBackup(const_cast<QString&>(file)), QString());
        return;
    }
    const QString why = refusal == QLatin1String("temp")
                            ? QStringLiteral("备份文件夹不能位于数据目录的temp文件夹之内（程序每次启动时清空该文件夹）")
                            : QStringLiteral("备份文件夹不能位于数据目录的db文件夹之内（一键备份复制该文件夹）");
    QCOMPARE(told, QStringLiteral("错误|目录备份失败\n") + why + QStringLiteral("：\n") + file
                       + QStringLiteral("\n没有备份任何文件"));
    QCOMPARE(fx->messages.size(), 1);
    QCOMPARE(fx->adminLog(), QStringList());
    QCOMPARE(live(), before);
    QVERIFY(!QFileInfo::exists(file));
    for (const QString& name : qAsConst(probes))
        QVERIFY2(!holdsName(fx->dataDir(), name), qPrintable(name));
}

void TestBackupPlace::readOnlyRestoreSource_data()
{
    QTest::addColumn<bool>("inData"); // the mount is of a folder below a category, else of one outside
    const QString function = QStringLiteral("readOnlyRestoreSource");
    row(function, QStringLiteral("a folder below a category, read-only second mount")) << true;
    row(function, QStringLiteral("a disk of its own, read-only second mount")) << false;
}

// 原文还原 from a read-only mount: no entry can be probed there. One of a
// folder deep in the data directory (its disk mounted below its root, which
// device and inode cannot tell) is refused as a place that cannot be told,
// nothing changed; a disk of its own (a tmpfs here) is restored from.
void TestBackupPlace::readOnlyRestoreSource()
{
    QFETCH(bool, inData);
    THROUGH_SECOND_MOUNT(true);
    fx->messages.clear();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/甲/文书档案/a.pdf"), "甲的字节"));
    const QString folder = fx->tmpPath(QStringLiteral("readonly"));
    if (inData) {
        QCOMPARE(mountAt(files() + QStringLiteral("科技档案/甲"), QStringLiteral("readonly")), QString());
    } else {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, nullptr), 0);
        mounts.prepend(folder);
        QVERIFY(writeFile(folder + QStringLiteral("/文书档案/a.pdf"), "外面的字节"));
    }
    const unsigned long remount = MS_REMOUNT | MS_RDONLY | (inData ? MS_BIND : 0);
    QCOMPARE(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, remount, nullptr), 0);
    const QStringList before = live();

    const QString told = fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder);
    if (!inData) {
        QCOMPARE(told, QStringLiteral("提示|共还原电子文件：1件"));
        QCOMPARE(readFile(files() + QStringLiteral("文书档案/a.pdf")), QByteArray("外面的字节"));
        return;
    }
    QCOMPARE(told, QStringLiteral("错误|无法确定所选文件夹是否位于数据目录之内（文件系统是只读的）：\n") + folder
                       + QStringLiteral("\n没有还原任何文件"));
    QCOMPARE(live(), before);
    QCOMPARE(fx->adminLog(), QStringList());
}

namespace {

// Which file or folder is at path by its device and inode, as stat tells.
QPair<quint64, quint64> pairOf(const QString& path)
{
    struct stat own;
    if (::stat(QFile::encodeName(path).constData(), &own) != 0)
        return {0, 0};
    return {quint64(own.st_dev), quint64(own.st_ino)};
}

} // namespace

void TestBackupPlace::mirrorOverTwoDisksWhole_data()
{
    QTest::addColumn<QString>("disk");
    const QString function = QStringLiteral("mirrorOverTwoDisksWhole");
    row(function, QStringLiteral("two tmpfs disks, own mounts")) << "tmpfs";
    row(function, QStringLiteral("two ext4 disks, own mounts")) << "ext4";
}

// The data directory's files tree is a FUSE mirror (bindfs) of a disk whose
// category 科技档案 is a second disk mounted there: every folder shows the
// mirror's device and the inode the disk below gives, so 科技档案 shows the
// numbers of the files tree above it, and its folder 甲 those of 文书档案.
// 原文备份 and 一键备份 copy every file, and 原文还原 from a backup folder
// mirrored the same way restores every one: all whole and told as such.
void TestBackupPlace::mirrorOverTwoDisksWhole()
{
    QFETCH(QString, disk);
    QString said;
    QString skip;
    if (!inMountChild(&said, &skip)) {
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        return;
    }
    fx->messages.clear();
    // Two disks, one mounted at a category's folder of the other, mirrored
    // at where, with one file in each category and one deeper.
    auto twoDisks = [&](const QString& disks, const QString& where, const QByteArray& bytes) {
        QString refused = diskAt(disks, disk);
        if (refused.isEmpty() && !QDir().mkpath(disks + QStringLiteral("/文书档案")))
            refused = QStringLiteral("cannot make a folder on the disk");
        if (refused.isEmpty())
            refused = diskAt(disks + QStringLiteral("/科技档案"), disk);
        // 甲 is the first folder made on the second disk, as 文书档案 on the first.
        if (refused.isEmpty()
            && !(writeFile(disks + QStringLiteral("/文书档案/a.pdf"), "a " + bytes)
                 && writeFile(disks + QStringLiteral("/科技档案/甲/c.pdf"), "c " + bytes)
                 && writeFile(disks + QStringLiteral("/科技档案/b.pdf"), "b " + bytes)))
            refused = QStringLiteral("cannot write on the disks");
        return refused.isEmpty() ? mirror(disks, where) : refused;
    };
    QString refused = twoDisks(fx->tmpPath(QStringLiteral("disks")), files(), "live");
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    // The numbers repeat as the row needs them to.
    QCOMPARE(pairOf(files() + QStringLiteral("科技档案")), pairOf(files()));
    if (disk == QLatin1String("tmpfs"))
        QCOMPARE(pairOf(files() + QStringLiteral("科技档案/甲")), pairOf(files() + QStringLiteral("文书档案")));
    const QStringList whole{QStringLiteral("文书档案/a.pdf=a live"), QStringLiteral("科技档案/b.pdf=b live"),
                            QStringLiteral("科技档案/甲/c.pdf=c live")};
    auto archive = [](const QString& folder) {
        QStringList out;
        for (const QString& entry : deepTree(folder)) {
            if (entry.contains(QLatin1String(".pdf=")))
                out << entry;
        }
        return out;
    };
    QCOMPARE(archive(files()), whole);

    const QString byFiles = fx->tmpPath(QStringLiteral("原文"));
    QCOMPARE(fx->clickWith(QStringLiteral("backupFiles_toolButton"), byFiles),
             QStringLiteral("提示|备份成功，共备份电子文件：3件"));
    QCOMPARE(archive(byFiles), whole);
    const QString oneKey = fx->tmpPath(QStringLiteral("一键"));
    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), oneKey);
    QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功，共备份文件：")), qPrintable(told));
    QCOMPARE(archive(oneKey + QStringLiteral("/files")), whole);

    // A backup folder read through a mirror of two disks the same way.
    const QString mirrored = fx->tmpPath(QStringLiteral("备份镜像"));
    refused = twoDisks(fx->tmpPath(QStringLiteral("backup disks")), mirrored, "kept");
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), mirrored),
             QStringLiteral("提示|共还原电子文件：3件"));
    QCOMPARE(archive(files()), QStringList({QStringLiteral("文书档案/a.pdf=a kept"), QStringLiteral("科技档案/b.pdf=b kept"),
                                            QStringLiteral("科技档案/甲/c.pdf=c kept")}));
}

void TestBackupPlace::repeatedPairLinkRefused_data()
{
    QTest::addColumn<QString>("button");
    const QString function = QStringLiteral("repeatedPairLinkRefused");
    row(function, QStringLiteral("原文备份, own mounts")) << "backupFiles";
    row(function, QStringLiteral("一键备份, own mounts")) << "oneKeyBackup";
}

// A FUSE mirror (bindfs) of the folder that holds the data directory, in
// which 科技档案 and a folder outside are each a disk of their own: through
// the mirror both show the same device and inode. In the chosen folder
// 科技档案 is a link to the folder outside through the mirror, and there 甲
// is a link to 科技档案 through the mirror: the second is probed for itself
// (never taken as outside for the first's numbers), left and named, and no
// file of the data directory changes.
void TestBackupPlace::repeatedPairLinkRefused()
{
    QFETCH(QString, button);
    QString said;
    QString skip;
    if (!inMountChild(&said, &skip)) {
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        return;
    }
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QCOMPARE(diskAt(files() + QStringLiteral("科技档案"), QStringLiteral("tmpfs")), QString());
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/b.pdf"), "科技档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/甲/b.pdf"), "甲的字节"));
    const QString outside = fx->tmpPath(QStringLiteral("outside"));
    QCOMPARE(diskAt(outside, QStringLiteral("tmpfs")), QString());
    // The mirror lies beside the test's folders, not in them; it is gone
    // before its folder is removed.
    QTemporaryDir beside;
    QVERIFY(beside.isValid());
    const QString refused = mirror(fx->tmpPath(QString()), beside.path());
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    auto unmount = qScopeGuard([&]() {
        if (::umount2(QFile::encodeName(beside.path()).constData(), MNT_DETACH) == 0)
            mounts.removeAll(beside.path());
    });
    const QString through = beside.path() + QLatin1Char('/');
    const QString dataThrough = through + QDir(fx->tmpPath(QString())).relativeFilePath(files()) + QStringLiteral("/科技档案");
    const QString outsideThrough = through + QStringLiteral("outside");
    QCOMPARE(pairOf(dataThrough), pairOf(outsideThrough));
    QVERIFY(QFile::link(dataThrough, outside + QStringLiteral("/甲")));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString in = folder + (oneKey ? QStringLiteral("/files") : QString());
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QFile::link(outsideThrough, in + QStringLiteral("/科技档案")));
    // The index's folder, which a one-key backup makes when it is missing.
    QVERIFY(QDir().mkpath(fx->dataDir() + QStringLiteral("fullsearchindex")));
    const QStringList before = live();

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    const QString named = QStringLiteral("另有1处未备份：\n[%1]是链接，未备份其中的电子文件").arg(in + QStringLiteral("/科技档案/甲"));
    QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份")) && told.contains(named)
                 && !told.contains(QStringLiteral("成功")),
             qPrintable(told));
    const QStringList after = live();
    QVERIFY2(after == before, qPrintable(QStringList(after).join(QLatin1Char('\n')) + QStringLiteral("\n--- before:\n")
                                         + QStringList(before).join(QLatin1Char('\n'))));
    QCOMPARE(readFile(files() + QStringLiteral("科技档案/b.pdf")), QByteArray("科技档案的字节"));
    // What lies outside was written there.
    QCOMPARE(readFile(outside + QStringLiteral("/b.pdf")), QByteArray("科技档案的字节"));
}

QTEST_MAIN(TestBackupPlace)
#include "tst_backupplace.moc"
