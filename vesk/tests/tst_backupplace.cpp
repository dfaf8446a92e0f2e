// Where the backups of the settings page may write: the data directory is
// known by what its folders are, whatever way leads there (a path too long to
// be told, a second mount of it), and by what they hold where a mount hides
// that (a mount of a deep folder, a FUSE mirror: a probed entry); a backup
// folder chosen in a part of it that the program empties or that the one-key
// backup copies is refused, and so is a catalogue backup's file there; a run
// that left anything is not called 成功.

#include <QScopeGuard>
#include <QtTest>

#include "backupplacekit.h"
#include "vesk/restoremark.h"

using namespace BackupPlaceKit;

namespace {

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

class TestBackupPlace : public BackupPlaceTest
{
    Q_OBJECT

private slots:
    void linkIntoDataAnotherWay_data();
    void linkIntoDataAnotherWay();
    void folderInDataRefused_data();
    void folderInDataRefused();
    void aliasByWhatItHolds_data();
    void aliasByWhatItHolds();
    void catalogueBackupNoRoom_data();
    void catalogueBackupNoRoom();
    void catalogueBackupPlace_data();
    void catalogueBackupPlace();
};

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
    IN_MOUNT_CHILD();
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

QTEST_MAIN(TestBackupPlace)
#include "tst_backupplace.moc"
