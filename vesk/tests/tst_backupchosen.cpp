// The folder chosen for a backup or a restore, as people make it and as it
// changes: a link to it (or in it) is followed once and what it leads to
// probed; a link swapped after the probe, or one that leads nowhere, is
// written through never and named; a chosen folder swapped for a link into
// the data directory writes nothing there. Mounts whose numbers mislead (a
// read-only mount, FUSE mirrors over two disks, mirrors that repeat a pair of
// numbers) are told by what they hold, or refused.

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "backupplacekit.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"

using namespace BackupPlaceKit;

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

class TestBackupChosen : public BackupPlaceTest
{
    Q_OBJECT

private slots:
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
    void readOnlyRestoreSource_data();
    void readOnlyRestoreSource();
    void mirrorOverTwoDisksWhole_data();
    void mirrorOverTwoDisksWhole();
    void repeatedPairLinkRefused_data();
    void repeatedPairLinkRefused();
};

void TestBackupChosen::chosenLinkFollowedOnce_data()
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
void TestBackupChosen::chosenLinkFollowedOnce()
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

void TestBackupChosen::chosenLinkSwappedAfterProbe_data()
{
    backupButtonRows();
}

// The chosen path is a link, led elsewhere once its folder was probed: the
// walks write nothing through it (what it leads to now was never checked),
// name it, and the backup is not called 成功.
void TestBackupChosen::chosenLinkSwappedAfterProbe()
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

void TestBackupChosen::danglingLinkNamed_data()
{
    backupButtonRows();
}

// A category's folder in the chosen folder is a link that leads nowhere: it
// is named as such, the archive's own file is not, and the backup is not
// called 成功.
void TestBackupChosen::danglingLinkNamed()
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

void TestBackupChosen::chosenSwappedIntoData_data()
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
void TestBackupChosen::chosenSwappedIntoData()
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

void TestBackupChosen::danglingPartNamed_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("the files part") << QStringLiteral("files");
    QTest::newRow("the templates part") << QStringLiteral("xlsx");
}

// A part of the one-key backup's folder is a link that leads nowhere: it is
// named as such (as the catalogue's and the index's parts are), never a
// live file that exists, and the backup is not called 成功.
void TestBackupChosen::danglingPartNamed()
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

void TestBackupChosen::readOnlyRestoreSource_data()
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
void TestBackupChosen::readOnlyRestoreSource()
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

void TestBackupChosen::mirrorOverTwoDisksWhole_data()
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
void TestBackupChosen::mirrorOverTwoDisksWhole()
{
    QFETCH(QString, disk);
    IN_MOUNT_CHILD();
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

void TestBackupChosen::repeatedPairLinkRefused_data()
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
void TestBackupChosen::repeatedPairLinkRefused()
{
    QFETCH(QString, button);
    IN_MOUNT_CHILD();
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

QTEST_MAIN(TestBackupChosen)
#include "tst_backupchosen.moc"
