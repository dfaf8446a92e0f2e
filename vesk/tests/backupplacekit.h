#ifndef BACKUPPLACEKIT_H
#define BACKUPPLACEKIT_H

// Helpers of the tests of where the settings page's backups may write and of
// what their walks leave: a settings page logged in for each row (kept from
// a row that refused its backup and changed nothing), readers of a folder's
// whole tree, and rows run in a mount namespace of their own (unshare -m, as
// root) for second mounts, disks and FUSE mirrors of the row's own. The
// programs including this list it among their sources, for its test class's
// meta-object.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopedPointer>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "business/bufolder.h"
#include "vesk/placeprobe.h"
#include "xtsztestkit.h"

namespace BackupPlaceKit {

using namespace XtszTestKit;

// Set in the child that runs a row in a mount namespace of its own.
const char* const kMountChild = "VESK_TST_BACKUPPLACE_MOUNT_CHILD";

// Every entry below an open folder at any depth, each folder opened from the
// one above it: "relative=content" for a file, "relative@" for anything else
// that is no folder.
inline QStringList deepTree(const BuFolder& folder, const QString& prefix = QString())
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

inline QStringList deepTree(const QString& folder)
{
    return deepTree(BuFolder::open(folder));
}

// The rows of a function run once by each backup that copies the files:
// 原文备份 and 一键备份 (the column "button").
inline void backupButtonRows()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("原文备份") << QStringLiteral("backupFiles");
    QTest::newRow("一键备份") << QStringLiteral("oneKeyBackup");
}

// Whether an entry named name lies anywhere below folder (links not followed).
inline bool holdsName(const QString& folder, const QString& name)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName() == name)
            return true;
    }
    return false;
}

// The test class of the programs of backup places and walk bounds: its rows'
// fixture and helpers.
class BackupPlaceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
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
    // The folder from mirrored by bindfs at the folder at, with bindfs's
    // options ("--multithreaded", "-r"), or the reason it cannot be here
    // (bindfs not installed, no /dev/fuse, the mount refused).
    QString mirror(const QString& from, const QString& at, const QStringList& options = QStringList());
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

inline void BackupPlaceTest::init()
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

inline void BackupPlaceTest::cleanup()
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

inline bool BackupPlaceTest::inMountChild(QString* verdict, QString* skip)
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
            said = QString::fromLatin1(metaObject()->className()) + QStringLiteral(": the child did not end:\n") + QString::fromUtf8(child.readAll());
        } else {
            said = QString::fromUtf8(child.readAll());
        }
        childSaid.insert(function, said);
    }
    const QString said = childSaid.value(function);
    const QString test = QString::fromLatin1(metaObject()->className());
    if (!said.contains(test)) {
        // unshare itself refused: no mount namespace here.
        *skip = QStringLiteral("no mount namespace of its own here: ") + said.trimmed();
        return false;
    }
    const QString skipped = QStringLiteral("SKIP   : ") + test + QStringLiteral("::") + row;
    if (said.contains(skipped)) {
        *skip = said.mid(said.indexOf(skipped)).section(QLatin1Char('\n'), 0, 1).trimmed();
        return false;
    }
    if (!said.contains(QStringLiteral("PASS   : ") + test + QStringLiteral("::") + row)) {
        const int failed = said.indexOf(QStringLiteral("FAIL!  : ") + test + QStringLiteral("::") + row);
        *verdict = failed < 0 ? said : said.mid(failed).section(QStringLiteral("   Loc: "), 0, 0);
    }
    return false;
}

inline BackupPlaceTest::Mount BackupPlaceTest::secondMount(QString* said)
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

inline QString BackupPlaceTest::mountAt(const QString& from, const QString& name)
{
    const QString at = fx->tmpPath(name);
    if (!QDir().mkpath(at))
        return QStringLiteral("cannot make ") + at;
    if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND, nullptr) != 0)
        return QStringLiteral("mount --bind refused: ") + qt_error_string(errno);
    mounts.prepend(at);
    return QString();
}

inline QString BackupPlaceTest::mirrorAt(const QString& from, const QString& name)
{
    return mirror(from, fx->tmpPath(name));
}

inline QString BackupPlaceTest::diskAt(const QString& at, const QString& kind)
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

inline QString BackupPlaceTest::mirror(const QString& from, const QString& at, const QStringList& options)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
        return QStringLiteral("bindfs is not installed: no FUSE mirror here");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse is missing: no FUSE mirror here");
    if (!QDir().mkpath(at))
        return QStringLiteral("cannot make ") + at;
    QProcess bindfs;
    bindfs.setProcessChannelMode(QProcess::MergedChannels);
    bindfs.start(QStringLiteral("bindfs"), QStringList(options) << from << at);
    if (!bindfs.waitForFinished(60000) || bindfs.exitStatus() != QProcess::NormalExit || bindfs.exitCode() != 0)
        return QStringLiteral("bindfs cannot mount here: ") + QString::fromLocal8Bit(bindfs.readAll()).trimmed();
    mounts.prepend(at);
    return QString();
}

inline QStringList BackupPlaceTest::live() const
{
    QStringList out = QDir(fx->dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const char* name : {"files", "temp", "xlsx"})
        out << deepTree(fx->dataDir() + QLatin1String(name));
    struct stat own;
    if (::stat(QFile::encodeName(fx->dataDir() + QStringLiteral("db/adb.db")).constData(), &own) == 0)
        out << QStringLiteral("adb.db inode %1").arg(quint64(own.st_ino));
    return out;
}

} // namespace BackupPlaceKit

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

// A row of mounts of its own goes on in the child that runs it (its tag ends
// in "own mounts" or "second mount"); here it takes the child's verdict and
// ends.
#define IN_MOUNT_CHILD()                                                                                               \
    do {                                                                                                               \
        QString said;                                                                                                  \
        QString skip;                                                                                                  \
        if (!inMountChild(&said, &skip)) {                                                                             \
            if (!skip.isEmpty())                                                                                       \
                QSKIP(qPrintable(skip));                                                                               \
            QVERIFY2(said.isEmpty(), qPrintable(said));                                                                \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

#endif // BACKUPPLACEKIT_H
