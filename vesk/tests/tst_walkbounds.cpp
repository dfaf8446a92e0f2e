// Every walk of the backups and restores ends, on any tree: a folder deeper
// than any the program writes (a tree made so, honest or not) is left with
// what it holds and named, and so is a FUSE mirror of a folder mounted
// inside that folder, which shows it again ever deeper; a live folder of the
// data directory mounted where a backup writes, right after the probe, is
// written through never and named as the mount it is. A run that left
// anything is not called 成功, and a one-key backup keeps what it lacked.

#include <QTemporaryDir>
#include <QtTest>

#include "backupplacekit.h"
#include "textfind/fullsearchtext.h"
#include "vesk/filetransfer.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"

using namespace BackupPlaceKit;

namespace {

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

} // namespace

class TestWalkBounds : public BackupPlaceTest
{
    Q_OBJECT

private slots:
    void deepTreeLeftAndNamed_data();
    void deepTreeLeftAndNamed();
    void mirrorInsideItselfEnds_data();
    void mirrorInsideItselfEnds();
    void mountAfterProbeNamed_data();
    void mountAfterProbeNamed();
    void restoreLeavesMountOfData_data();
    void restoreLeavesMountOfData();
};

void TestWalkBounds::deepTreeLeftAndNamed_data()
{
    // "walk", "probe", "restoreFiles", "backupFiles", "oneKeyRestore", "oneKeyBackup"
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("shape"); // chainOf
    for (const char* shape : {"depth", "bytes"}) {
        const QString how = QString::fromLatin1(shape) == QLatin1String("depth") ? QStringLiteral("300 folders deep")
                                                                               : QStringLiteral("a way past 4096 bytes");
        QTest::newRow(qPrintable(QStringLiteral("the copy's walk, listing and cleaning, ") + how)) << "walk" << shape;
        QTest::newRow(qPrintable(QStringLiteral("the probe, the data directory ") + how)) << "probe" << shape;
        QTest::newRow(qPrintable(QStringLiteral("原文还原 from a folder ") + how)) << "restoreFiles" << shape;
        QTest::newRow(qPrintable(QStringLiteral("原文备份, the data directory ") + how)) << "backupFiles" << shape;
        QTest::newRow(qPrintable(QStringLiteral("一键还原 from a backup ") + how)) << "oneKeyRestore" << shape;
        QTest::newRow(qPrintable(QStringLiteral("一键备份, the data directory ") + how)) << "oneKeyBackup" << shape;
    }
}

// A tree below a category's folder deeper than any the program writes (made
// folder by folder from the one above, as no path reaches its end): every
// walk goes down to the bound and no further. The copy copies what lies
// above it, leaves the first folder past it with what it holds and names it;
// the listing of a copy's files and the cleaning of scratch files stop there
// too, the cleaning saying so; the probe cannot tell what such a folder of
// the data directory holds and says so, naming it. 原文还原 from such a folder
// and 一键还原 from a backup that holds one are not called 成功 and name what
// they left; 原文备份 and 一键备份 from such a data directory are refused,
// naming that folder, and write nothing.
void TestWalkBounds::deepTreeLeftAndNamed()
{
    QFETCH(QString, run);
    QFETCH(QString, shape);
    const Chain chain = chainOf(shape);
    const bool inData = run == QLatin1String("probe") || run.endsWith(QLatin1String("Backup"))
                        || run == QLatin1String("backupFiles");
    const QString target = fx->tmpPath(QStringLiteral("目标"));
    QString source = inData ? fx->dataDir() + QStringLiteral("files") : fx->tmpPath(QStringLiteral("原文"));
    if (run == QLatin1String("oneKeyRestore")) {
        // A whole one-key backup, whose files part holds the tree afterwards.
        const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), target);
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
        source = target + QStringLiteral("/files");
    }
    const QString category = QStringLiteral("文书档案");
    QVERIFY(makeChain(source + QLatin1Char('/') + category, chain));
    const QString kept = QStringList(chain.names.mid(0, chain.walked)).join(QLatin1Char('/'));
    const QString leftWay = category + QLatin1Char('/') + QStringList(chain.names.mid(0, chain.walked + 1)).join(QLatin1Char('/'));
    const QString left = source + QLatin1Char('/') + leftWay;
    QVERIFY(!BuFolder::tooDeep(category + QLatin1Char('/') + kept));
    QVERIFY(BuFolder::tooDeep(leftWay));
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
    const QString named = QStringLiteral("另有1处未还原：\n[%1]%2，未还原其中的电子文件").arg(left, reason);
    if (run == QLatin1String("restoreFiles") || run == QLatin1String("oneKeyRestore")) {
        if (run == QLatin1String("restoreFiles")) {
            QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), source),
                     QStringLiteral("警告|还原未完成，已还原电子文件：2件，") + named);
        } else {
            const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), target);
            QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成，请重新打开软件！\n已还原文件：")) && told.endsWith(named),
                     qPrintable(told));
        }
        QCOMPARE(readFile(files() + category + QStringLiteral("/top.pdf")), topBytes);
        QCOMPARE(readDeep(files(), category + QLatin1Char('/') + kept + QStringLiteral("/kept.pdf")), keptBytes);
        QVERIFY(!BuFolder::open(files()).walk(leftWay).isOpen());
        QVERIFY(!RestoreMark::present(fx->dataDir()));
        return;
    }
    // The chosen folder there (else the entry is probed in the folder above
    // it, which holds the data directory and is told by that).
    QVERIFY(QDir().mkpath(target));
    const QString told = fx->clickWith(run + QStringLiteral("_toolButton"), target);
    QCOMPARE(told, QStringLiteral("错误|无法确定所选文件夹是否位于数据目录之内（%1）：\n%2\n没有备份任何文件").arg(reason, left));
    QVERIFY(BuFolder::open(target).entries().isEmpty());
}

void TestWalkBounds::mirrorInsideItselfEnds_data()
{
    // "walk", "restoreFiles", "backupFiles", "oneKeyRestore", "oneKeyBackup"
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("readOnly");
    const QString function = QStringLiteral("mirrorInsideItselfEnds");
    row(function, QStringLiteral("原文还原 from a folder that holds a mirror of itself, own mounts"))
        << "restoreFiles" << false;
    row(function, QStringLiteral("原文还原 from a folder that holds a read-only mirror of itself, own mounts"))
        << "restoreFiles" << true;
    row(function, QStringLiteral("the files backup's walk, a mirror of files/ in a category, own mounts")) << "walk"
                                                                                                         << false;
    row(function, QStringLiteral("原文备份, a mirror of files/ in a category, own mounts")) << "backupFiles" << false;
    row(function, QStringLiteral("一键还原 from a backup whose files part holds a mirror of it, own mounts"))
        << "oneKeyRestore" << false;
    row(function, QStringLiteral("一键备份, a mirror of files/ in a category, own mounts")) << "oneKeyBackup" << false;
}

// A FUSE mirror of a folder mounted inside that folder (bindfs, with threads
// of its own, as the program reads it from several) shows it again at every
// level, each folder a new one whose inode repeats one above it (the device
// is the mirror's): an entry made in it shows in the folder above, so the
// walk leaves it at once, names it, and copies what lies beside it; 原文还原
// and 一键还原 from such a folder, and 原文备份 and 一键备份 with such a mirror
// in the data directory (the probe passes over it as the folder it shows,
// looked in already), are not called 成功, and the one-key backup keeps the
// mirror among what it lacked that may hold the program's data. A read-only
// mirror takes no entry: its first level, whose device differs, is copied,
// and the next, whose device and inode repeat it, is left and named as a
// folder that cannot be told from it. The rows run in a mount namespace of
// their own (root).
void TestWalkBounds::mirrorInsideItselfEnds()
{
    QFETCH(QString, run);
    QFETCH(bool, readOnly);
    IN_MOUNT_CHILD();
    const bool restore = run.startsWith(QLatin1String("restore")) || run.endsWith(QLatin1String("Restore"));
    const bool oneKey = run.startsWith(QLatin1String("oneKey"));
    const QString target = fx->tmpPath(QStringLiteral("目标"));
    QVERIFY(QDir().mkpath(target));
    const QString source = !restore  ? fx->dataDir() + QStringLiteral("files")
                           : oneKey ? target + QStringLiteral("/files")
                                    : fx->tmpPath(QStringLiteral("原文"));
    QVERIFY(writeFile(source + QStringLiteral("/文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(source + QStringLiteral("/科技档案/b.pdf"), "科技档案的字节"));
    if (run == QLatin1String("oneKeyRestore")) {
        // A whole one-key backup of the data directory, whose files part is
        // then written as the row needs it.
        QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
        QVERIFY(writeFile(files() + QStringLiteral("科技档案/b.pdf"), "科技档案的字节"));
        const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), target);
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
        QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "后来的字节"));
    }
    const QString ring = source + QStringLiteral("/文书档案/环");
    QVERIFY(QDir().mkpath(ring));
    QStringList options{QStringLiteral("--multithreaded")};
    if (readOnly)
        options << QStringLiteral("-r");
    const QString refused = mirror(source, ring, options);
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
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
    if (run == QLatin1String("restoreFiles")) {
        QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), source),
                 QStringLiteral("警告|还原未完成，已还原电子文件：%1件，").arg(copied.size()) + named);
        QCOMPARE(archiveIn(files()), copied);
        QVERIFY(!RestoreMark::present(fx->dataDir()));
    } else if (run == QLatin1String("oneKeyRestore")) {
        const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), target);
        QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成，请重新打开软件！\n已还原文件：")) && told.endsWith(named),
                 qPrintable(told));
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
    } else if (run == QLatin1String("backupFiles")) {
        QCOMPARE(fx->clickWith(QStringLiteral("backupFiles_toolButton"), target),
                 QStringLiteral("警告|备份未完成，已备份电子文件：2件，") + named);
        QCOMPARE(archiveIn(target), copied);
    } else {
        const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), target);
        QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份文件：")) && told.endsWith(named),
                 qPrintable(told));
        QCOMPARE(archiveIn(target + QStringLiteral("/files")), copied);
        // The mirror may hold files records hold: a lack of the program's data.
        RestoreMark::Lacking lacking;
        QVERIFY(RestoreMark::lacking(target, &lacking));
        QCOMPARE(lacking.data, QStringList{QStringLiteral("files/文书档案/环")});
        QCOMPARE(lacking.none, QStringList());
    }
}

void TestWalkBounds::mountAfterProbeNamed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("at");   // where in the chosen folder the mount is placed
    QTest::addColumn<QString>("from"); // the live folder mounted there, below the data directory
    QTest::addColumn<QString>("what"); // what the message says was not backed up
    const QString function = QStringLiteral("mountAfterProbeNamed");
    const QString files = QStringLiteral("其中的电子文件");
    row(function, QStringLiteral("原文备份, a category's folder, own mounts")) << "backupFiles" << "文书档案"
                                                                           << "files/文书档案" << files;
    row(function, QStringLiteral("一键备份, a category's folder, own mounts")) << "oneKeyBackup" << "files/文书档案"
                                                                           << "files/文书档案" << files;
    // (The templates' own folder there is refused before the walk: the
    // walk's two folders would be one.)
    row(function, QStringLiteral("一键备份, the templates part, own mounts")) << "oneKeyBackup" << "xlsx"
                                                                          << "files/科技档案" << files;
    row(function, QStringLiteral("一键备份, the index part, own mounts")) << "oneKeyBackup" << "fullsearchindex"
                                                                      << "fullsearchindex" << QStringLiteral("全文索引");
}

// Right after the chosen folder was probed, a live folder of the data
// directory is mounted (bind) where the backup writes a category's folder or
// a one-key part: nothing is written through it, nothing of the data
// directory changes, and it is named as the mount it is, never as a link;
// the one-key backup keeps it among what it lacked that may hold the
// program's data. The rows run in a mount namespace of their own (root).
void TestWalkBounds::mountAfterProbeNamed()
{
    QFETCH(QString, button);
    QFETCH(QString, at);
    QFETCH(QString, from);
    QFETCH(QString, what);
    IN_MOUNT_CHILD();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/b.pdf"), "科技档案的字节"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString place = folder + QLatin1Char('/') + at;
    QVERIFY(QDir().mkpath(place));
    int mounted = -1; // 0 once mounted, else the errno
    PlaceProbe::madeHook = [&](const QString&, const QString&) {
        if (mounted >= 0)
            return;
        mounted = ::mount(QFile::encodeName(fx->dataDir() + from).constData(), QFile::encodeName(place).constData(),
                          nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
        if (mounted == 0)
            mounts.prepend(place);
    };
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
    RestoreMark::Lacking lacking;
    QCOMPARE(RestoreMark::lacking(folder, &lacking), button == QLatin1String("oneKeyBackup"));
    QCOMPARE(lacking.data, button == QLatin1String("oneKeyBackup") ? QStringList{at} : QStringList());
}

void TestWalkBounds::restoreLeavesMountOfData_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("how");  // "bind", "mirror" (FUSE), "disk" (a tmpfs of its own)
    QTest::addColumn<QString>("what"); // what is mounted: "holder" (the folder holding the data directory), "db", "files"
    const QString function = QStringLiteral("restoreLeavesMountOfData");
    row(function, QStringLiteral("原文还原, the folder holding the data directory bound in a category, own mounts"))
        << "restoreFiles" << "bind" << "holder";
    row(function, QStringLiteral("原文还原, a FUSE mirror of that folder in a category, own mounts"))
        << "restoreFiles" << "mirror" << "holder";
    row(function, QStringLiteral("原文还原, db/ bound in a category, own mounts")) << "restoreFiles" << "bind" << "db";
    row(function, QStringLiteral("原文还原, files/ mirrored in a category of its own, own mounts"))
        << "restoreFiles" << "mirror" << "files";
    row(function, QStringLiteral("一键还原, the folder holding the data directory bound in a category, own mounts"))
        << "oneKeyRestore" << "bind" << "holder";
    row(function, QStringLiteral("原文还原, a disk of its own at a category's folder, own mounts"))
        << "restoreFiles" << "disk" << "";
}

// A restore writes into the data directory's files tree, where a folder is
// mounted: the folder that holds the data directory, db/, or files/ itself
// (bind or a FUSE mirror). What the source holds below it would be written
// over the catalogue, beside the data directory or over other files: the
// mount is probed before anything is written through it, left and named as
// a mount, and the restore is not called 成功. A disk of its own mounted at
// a category's folder shows no other folder and is restored into. The rows
// run in a mount namespace of their own (root).
void TestWalkBounds::restoreLeavesMountOfData()
{
    QFETCH(QString, button);
    QFETCH(QString, how);
    QFETCH(QString, what);
    IN_MOUNT_CHILD();
    const QString holder = QFileInfo(QDir::cleanPath(fx->dataDir())).absolutePath();
    const QString dataName = QDir(fx->dataDir()).dirName();
    // The source lies outside every folder the mount shows.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const bool oneKey = button == QLatin1String("oneKeyRestore");
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/b.pdf"), "科技档案的字节"));
    if (oneKey) {
        const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), elsewhere.path());
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
    }
    const QString source = elsewhere.path() + (oneKey ? QStringLiteral("/files") : QString());
    const QString ring = files() + QStringLiteral("文书档案/环");
    QVERIFY(QDir().mkpath(ring));
    const QString from = what == QLatin1String("holder") ? holder
                         : what == QLatin1String("db")   ? fx->dataDir() + QStringLiteral("db")
                                                         : files();
    if (how == QLatin1String("bind"))
        QCOMPARE(mountAt(from, QDir(fx->tmpPath(QString())).relativeFilePath(ring)), QString());
    else if (how == QLatin1String("mirror"))
        QCOMPARE(mirror(from, ring, {QStringLiteral("--multithreaded")}), QString());
    else
        QCOMPARE(diskAt(ring, QStringLiteral("tmpfs")), QString());
    // Below the mount, the source holds a catalogue, a template and a file
    // beside the data directory, or another category's file.
    const QString below = source + QStringLiteral("/文书档案/环/");
    const QString inHolder = dataName + QLatin1Char('/');
    QVERIFY(writeFile(below + (what == QLatin1String("db") ? QString() : inHolder + QStringLiteral("db/"))
                          + QStringLiteral("adb.db"),
                      "不是目录"));
    QVERIFY(writeFile(below + inHolder + QStringLiteral("xlsx/其他.xlsx"), "不是模板"));
    QVERIFY(writeFile(below + QStringLiteral("旁边.txt"), "旁边的字节"));
    QVERIFY(writeFile(below + QStringLiteral("科技档案/b.pdf"), "别的字节"));
    QVERIFY(writeFile(source + QStringLiteral("/文书档案/a.pdf"), "文书档案的字节"));
    struct stat catalogue;
    QCOMPARE(::stat(QFile::encodeName(fx->dataDir() + QStringLiteral("db/adb.db")).constData(), &catalogue), 0);
    const QByteArray head = readFile(fx->dataDir() + QStringLiteral("db/adb.db")).left(16);
    QCOMPARE(head, QByteArray("SQLite format 3", 16));

    fx->answers << QMessageBox::Yes;
    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), oneKey ? elsewhere.path() : source);
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/a.pdf")), QByteArray("文书档案的字节"));
    if (how == QLatin1String("disk")) {
        QCOMPARE(told, QStringLiteral("提示|共还原电子文件：5件"));
        QCOMPARE(readFile(ring + QStringLiteral("/旁边.txt")), QByteArray("旁边的字节"));
        return;
    }
    const QString named
        = QStringLiteral("另有1处未还原：\n[%1]是另一个文件系统或文件夹的挂载点，未还原其中的电子文件").arg(ring);
    QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成")) && told.contains(named), qPrintable(told));
    // Nothing was written through the mount.
    struct stat now;
    QCOMPARE(::stat(QFile::encodeName(fx->dataDir() + QStringLiteral("db/adb.db")).constData(), &now), 0);
    QCOMPARE(quint64(now.st_ino), quint64(catalogue.st_ino));
    QCOMPARE(readFile(fx->dataDir() + QStringLiteral("db/adb.db")).left(16), head);
    QVERIFY(!QFileInfo::exists(fx->dataDir() + QStringLiteral("xlsx/其他.xlsx")));
    QVERIFY(!QFileInfo::exists(holder + QStringLiteral("/旁边.txt")));
    QVERIFY(!QFileInfo::exists(from + QStringLiteral("/旁边.txt")));
    QCOMPARE(readFile(files() + QStringLiteral("科技档案/b.pdf")), QByteArray("科技档案的字节"));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
}

QTEST_MAIN(TestWalkBounds)
#include "tst_walkbounds.moc"
