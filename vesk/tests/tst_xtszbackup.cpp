// The six backup and restore buttons of the settings page and their folder
// copy: counts, messages and log lines, names beginning with ".", earlier backups, failing
// copies, cancel, refused folders, the full-text index and the checks before a
// one-key restore.

#include <QDirIterator>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "business/buarchivecategorylevel.h"
#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "restorelockholder.h"
#include "textfind/cjktokenizer.h"
#include "textfind/fullsearchtext.h"
#include "vesk/filetransfer.h"
#include "vesk/heldfilechanges.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"
#include "vesk/xtszfolderwalk.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

// Every file below a folder, hidden ones too, as "relative path=content".
QStringList tree(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(folder).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(readFile(path));
    }
    out.sort();
    return out;
}

// A new SQLite database file made by sql (its pages in the file, no log beside).
bool makeDatabase(const QString& file, const QByteArray& sql)
{
    QFile::remove(file);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK && CjkTokenizer::registerWith(db)
              && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && ok;
}

// Names that look like the scratch copies of each form the program writes,
// made from a file's name: the database's and the index's (with a log), the
// copies' and their older form.
QStringList scratchLikeNames(const QString& name)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    return {name + QLatin1Char('.') + hex + QStringLiteral(".part"),
            name + QLatin1Char('.') + hex + QStringLiteral(".part-wal"),
            QLatin1Char('.') + name + QLatin1Char('.') + hex + QStringLiteral(".part"),
            QStringLiteral(".~0k2m9x7q1b3zd.part"),
            QLatin1Char('.') + name + QStringLiteral(".0k2m9x7q1b3zd.part")};
}

// Adds rows of the record's files to the category's table of files, as
// another program stores them.
bool addFileRows(const QString& databaseFile, const QString& tableName, const QString& id, const QStringList& names)
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
                == SQLITE_OK;
    sqlite3_busy_timeout(db, 5000);
    for (const QString& name : names) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QStringLiteral("insert into [%1_files]([sys_id],[archiveid],[filename]) "
                                              "values(lower(hex(randomblob(16))),?,?)")
                                   .arg(tableName)
                                   .toUtf8();
        const QByteArray record = id.toUtf8();
        const QByteArray file = name.toUtf8();
        done = done && sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
               && sqlite3_bind_text(statement, 1, record.constData(), record.size(), SQLITE_TRANSIENT) == SQLITE_OK
               && sqlite3_bind_text(statement, 2, file.constData(), file.size(), SQLITE_TRANSIENT) == SQLITE_OK
               && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return done;
}

int fileCount(const QString& folder)
{
    // Hidden files too: a scratch copy left behind counts.
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

bool indexHas(const QString& dataPath, const QString& keyword, const QStringList& aids)
{
    FullSearchText index(QString(), dataPath);
    int total = 0;
    const QList<QStringList> hits = index.search(keyword, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                                                 {QStringLiteral("C1")}, false, nullptr, 0, 0, &total);
    QStringList found;
    for (const QStringList& row : hits)
        found << row.value(0);
    found.sort();
    return found == aids;
}

bool writeIndex(const QString& dataPath, const QStringList& aids, const QString& text)
{
    FullSearchText index(QString(), dataPath);
    if (!index.beginIndexWrite())
        return false;
    for (const QString& aid : aids) {
        if (!index.indexWrite({QStringLiteral("AID"), QStringLiteral("CATID"), QStringLiteral("TEXT")},
                              {aid, QStringLiteral("C1"), text}))
            return false;
    }
    return index.endIndexWrite(true);
}

// A small file system standing in over a folder: it holds capacity bytes, of
// which the files below the folder take what they hold, and so do files below
// it that were replaced or removed while this process keeps them open. Writes
// beyond it fail with ENOSPC; free space is what is left. Installed through the
// seams of FileTransfer for as long as it lives.
class SmallDisk
{
public:
    SmallDisk(const QString& root, qint64 room)
        : root(QDir::cleanPath(root))
        , capacity(used() + room)
    {
        FileTransfer::freeSpaceHook = [this](const QString&) { return capacity - used(); };
        FileTransfer::writeHook = [this](int fd, const char* data, long long size) -> long long {
            if (used() + size > capacity) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size_t(size));
        };
    }
    ~SmallDisk()
    {
        FileTransfer::freeSpaceHook = nullptr;
        FileTransfer::writeHook = nullptr;
    }

    qint64 used() const
    {
        qint64 bytes = 0;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            bytes += it.fileInfo().size();
        }
        const QString deleted = QStringLiteral(" (deleted)");
        const QFileInfoList open = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
        for (const QFileInfo& fd : open) {
            const QString target = fd.symLinkTarget();
            struct stat status;
            if (target.startsWith(root + QLatin1Char('/')) && target.endsWith(deleted)
                && ::fstat(fd.fileName().toInt(), &status) == 0)
                bytes += status.st_size;
        }
        return bytes;
    }

    const QString root;
    const qint64 capacity;
};

// Puts at path what kind names ("link": a link to the user's file userFile;
// "dangling": a link to nowhere, which must stay nowhere; "fifo"; "folder";
// "full folder": a folder holding a file "note"), as it stands where a mark is
// to be written.
bool takeName(const QString& kind, const QString& path, const QString& userFile, const QString& nowhere)
{
    if (!writeFile(userFile, "the user's own file"))
        return false;
    if (kind == QLatin1String("link"))
        return QFile::link(userFile, path);
    if (kind == QLatin1String("dangling"))
        return QFile::link(nowhere, path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return QDir().mkpath(path)
           && (kind != QLatin1String("full folder") || writeFile(path + QStringLiteral("/note"), "N"));
}

} // namespace

class TestXtszBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void databaseBackup();
    void databaseRestore();
    void databaseRestoreRefused();
    void filesBackup();
    void filesBackupEmpty();
    void filesRestore();
    void failingCopyKeepsTarget();
    void cancelInTheMiddle_data();
    void cancelInTheMiddle();
    void progressWraps();
    void nestedFoldersRefused_data();
    void nestedFoldersRefused();
    void replaceFile();
    void copyKeepsExisting_data();
    void copyKeepsExisting();
    void oneKeyBackup();
    void oneKeyBackupWithoutIndex();
    void indexCopyFailureNamed_data();
    void indexCopyFailureNamed();
    void oneKeyBackupFailureKeepsEarlier();
    void oneKeyRestore();
    void oneKeyRestoreRefused_data();
    void oneKeyRestoreRefused();
    void oneKeyRestoreCancelled();
    void oneKeyRestoreWithoutIndex();
    void oneKeyRestoreStopsPartWay_data();
    void oneKeyRestoreStopsPartWay();
    void oneKeyRestoreWithoutAnyIndex();
    void restoreOntoSmallDisk_data();
    void restoreOntoSmallDisk();
    void interruptedRestoreRunAgain_data();
    void interruptedRestoreRunAgain();
    void restoreHoldsTheDataDirectory();
    void restoreBesideAnotherProgram();
    void leftoverScratchRemoved_data();
    void leftoverScratchRemoved();
    void killedRestoreChecksLeaveNothing_data();
    void killedRestoreChecksLeaveNothing();
    void markNameTaken_data();
    void markNameTaken();
    void killedWalkRunAgain();
    void linkToSiblingFolder_data();
    void linkToSiblingFolder();
    void dotNamedHeldFile_data();
    void dotNamedHeldFile();
    void catalogueRestoreOverOneKeyMark_data();
    void catalogueRestoreOverOneKeyMark();
    void longNameCopied_data();
    void longNameCopied();
    void killedFilesRestoreTold_data();
    void killedFilesRestoreTold();
    void clearedListRead_data();
    void clearedListRead();
    void killedBackupNeverRestored_data();
    void killedBackupNeverRestored();
    void lackingBackupNeverRestored_data();
    void lackingBackupNeverRestored();
    void backupUnderRestoreMark_data();
    void backupUnderRestoreMark();
    void backupMarkNameTaken_data();
    void backupMarkNameTaken();
    void databaseBackupUnderLongName();
    void restoreRefusesLinkedCategoryFolder_data();
    void restoreRefusesLinkedCategoryFolder();
    void heldScratchLikeFiles_data();
    void heldScratchLikeFiles();
    void usersScratchLikeFilesKept_data();
    void usersScratchLikeFilesKept();
    void linkedSubFolderLeft_data();
    void linkedSubFolderLeft();
    void backupLinkIntoDataLeft_data();
    void backupLinkIntoDataLeft();
    void folderSwappedForLinkDuringRestore_data();
    void folderSwappedForLinkDuringRestore();
    void oddEntriesNamed_data();
    void oddEntriesNamed();
    void clearedListNameTaken_data();
    void clearedListNameTaken();
    void removedCategoryHoldsItsNames_data();
    void removedCategoryHoldsItsNames();

private:
    // Electronic files of two categories with a hidden file and a hidden folder.
    void fillFiles();
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }
    bool treeShows(const QString& text) const { return fx->find(text).isValid(); }
    void addUnit(const QString& name);
    // Clicks 一键原文, 还原目录 and 还原原文 on the parts of the one-key backup in folder.
    void clickEveryRestore(const QString& folder);
    // The file level of the first category, and a record saved there with the
    // 全宗号 given and given one file of the bytes given: the record's id and
    // (in *name) the file's name below "files/"; "" after a failure.
    BuVeskArchiveCategoryLevelData* fileLevel() const
    {
        return fx->business()->archiveData.companies.first()->categories.first()->levels.last();
    }
    QString saveHolding(const QString& fonds, const QByteArray& bytes, QString* name);

    QScopedPointer<SettingsFixture> fx;
};

void TestXtszBackup::init()
{
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->openPage());
}

void TestXtszBackup::cleanup()
{
    fx.reset();
}

void TestXtszBackup::fillFiles()
{
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/2023/a.pdf"), "A"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/2023/B.jpg"), "B"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "C"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/d.pdf"), "D"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/.hidden.pdf"), "H"));
    QVERIFY(writeFile(files() + QStringLiteral(".trash/e.pdf"), "E"));
}

void TestXtszBackup::addUnit(const QString& name)
{
    BuSysCompany units(fx->business()->session());
    QCOMPARE(units.add(BuSysCompanyData(QString(), name, QStringLiteral("0001")), {}, {}), QString());
}

void TestXtszBackup::databaseBackup()
{
    // No file chosen: nothing happens.
    fx->button(QStringLiteral("backupDatabase_toolButton"))->click();
    QCOMPARE(fx->asked, QStringList{QStringLiteral("0|目录备份到文件：||*.db")});
    QCOMPARE(fx->messages, QStringList());
    QCOMPARE(MainWindow::m_currentQFileDialogDir, QString());

    QString file = fx->tmpPath(QStringLiteral("copies/目录.db"));
    QDir().mkpath(fx->tmpPath(QStringLiteral("copies")));
    fx->paths << file;
    fx->button(QStringLiteral("backupDatabase_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|目录备份成功")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("backupDB|") + file});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, fx->tmpPath(QStringLiteral("copies")));
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(Business::dbCheckBackup(file), QString());

    // A target that cannot be written: its folder is missing.
    fx->paths << fx->tmpPath(QStringLiteral("missing/folder/x.db"));
    fx->button(QStringLiteral("backupDatabase_toolButton"))->click();
    QCOMPARE(fx->messages.last(), QStringLiteral("失败|目录备份失败：无法打开文件夹（文件或文件夹不存在）：\n")
                                      + fx->tmpPath(QStringLiteral("missing/folder")));
    QCOMPARE(fx->adminLog().size(), 1);
}

void TestXtszBackup::databaseRestore()
{
    QString file = fx->tmpPath(QStringLiteral("before.db"));
    QVERIFY(Business::dbBackup(file));
    addUnit(QStringLiteral("备份之后的单位"));
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("备份之后的单位")));
    QVERIFY(fx->click(QStringLiteral("备份之后的单位")));
    fx->context()->currentCategory = fx->business()->archiveData.companies.first()->categories.value(0);
    QVERIFY(fx->context()->currentCategory);

    fx->paths << file;
    fx->button(QStringLiteral("restoryDatabase_toolButton"))->click();
    QCOMPARE(fx->asked, QStringList{QStringLiteral("1|选择还原目录文件：||*.db")});
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|目录还原成功,请重新打开软件！")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("restoreDB|") + file});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, fx->tmpPath(QString()).chopped(1));
    // The program works on at once with the restored configuration.
    QVERIFY(!treeShows(QStringLiteral("备份之后的单位")));
    for (BuVeskCompanyData* unit : qAsConst(fx->business()->archiveData.companies))
        QVERIFY(unit->company.name != QStringLiteral("备份之后的单位"));
    QCOMPARE(fx->context()->currentCategory, nullptr);
    QCOMPARE(fx->enabledUnitButtons(), QStringLiteral("000000"));
}

void TestXtszBackup::databaseRestoreRefused()
{
    addUnit(QStringLiteral("留下的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(fx->tmpPath(QStringLiteral("bad.db")), "不是数据库"));
    fx->paths << fx->tmpPath(QStringLiteral("bad.db"));
    fx->button(QStringLiteral("restoryDatabase_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("失败|目录还原失败")});
    QCOMPARE(fx->adminLog(), QStringList());
    QVERIFY(treeShows(QStringLiteral("留下的单位")));
    // No file chosen: nothing.
    fx->button(QStringLiteral("restoryDatabase_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
}

void TestXtszBackup::filesBackup()
{
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("原文备份"));
    // An earlier backup: a file of the same path is replaced, others stay.
    QVERIFY(writeFile(folder + QStringLiteral("/文书档案/c.ofd"), "OLD"));
    QVERIFY(writeFile(folder + QStringLiteral("/以前的/x.pdf"), "X"));
    fx->paths << folder;
    fx->button(QStringLiteral("backupFiles_toolButton"))->click();
    QCOMPARE(fx->asked, QStringList{QStringLiteral("2|原文备份到:||")});
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|备份成功，共备份电子文件：6件")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("backupFile|") + folder});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, folder);
    QCOMPARE(tree(folder), (QStringList{QStringLiteral(".trash/e.pdf=E"), QStringLiteral("以前的/x.pdf=X"),
                                        QStringLiteral("文书档案/2023/B.jpg=B"), QStringLiteral("文书档案/2023/a.pdf=A"),
                                        QStringLiteral("文书档案/c.ofd=C"), QStringLiteral("科技档案/.hidden.pdf=H"),
                                        QStringLiteral("科技档案/d.pdf=D")}));
    // The dialog of the next choice starts in the chosen folder.
    fx->button(QStringLiteral("backupFiles_toolButton"))->click();
    QCOMPARE(fx->asked.last(), QStringLiteral("2|原文备份到:|") + folder + QLatin1Char('|'));
}

void TestXtszBackup::filesBackupEmpty()
{
    QDir().mkpath(files());
    const QString folder = fx->tmpPath(QStringLiteral("empty"));
    QDir().mkpath(folder);
    fx->paths << folder;
    fx->button(QStringLiteral("backupFiles_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|备份成功，共备份电子文件：0件")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("backupFile|") + folder});
}

void TestXtszBackup::filesRestore()
{
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "LIVE"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/only-live.pdf"), "L"));
    const QString folder = fx->tmpPath(QStringLiteral("restore"));
    QVERIFY(writeFile(folder + QStringLiteral("/文书档案/a.pdf"), "BACKUP"));
    QVERIFY(writeFile(folder + QStringLiteral("/新门类/n.pdf"), "N"));
    QVERIFY(writeFile(folder + QStringLiteral("/.hidden/h.pdf"), "H"));
    fx->paths << folder;
    fx->button(QStringLiteral("restoreFiles_toolButton"))->click();
    QCOMPARE(fx->asked, QStringList{QStringLiteral("2|选择需要还原的电子文件的文件夹：||")});
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|共还原电子文件：3件")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("restoreFile|") + files()});
    QCOMPARE(tree(files()),
             (QStringList{QStringLiteral(".hidden/h.pdf=H"), QStringLiteral("文书档案/a.pdf=BACKUP"),
                          QStringLiteral("文书档案/only-live.pdf=L"), QStringLiteral("新门类/n.pdf=N")}));
}

void TestXtszBackup::failingCopyKeepsTarget()
{
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("locked"));
    QVERIFY(writeFile(folder + QStringLiteral("/文书档案/c.ofd"), "OLD"));
    if (!makeReadOnly(folder + QStringLiteral("/文书档案"), true))
        QSKIP("this file system lets the test user write into any folder");
    fx->paths << folder;
    fx->button(QStringLiteral("backupFiles_toolButton"))->click();
    QVERIFY(makeReadOnly(folder + QStringLiteral("/文书档案"), false));
    QCOMPARE(fx->messages.size(), 1);
    // The first file of that folder fails (the one before it is copied); the
    // old copy stays whole.
    // The message names the file and, after it, the system's reason.
    const QString named = QStringLiteral("错误|拷贝文件失败!-") + files() + QStringLiteral("文书档案/c.ofd：");
    QVERIFY2(fx->messages.first().startsWith(named) && fx->messages.first().size() > named.size(),
             qPrintable(fx->messages.first()));
    QCOMPARE(fx->adminLog(), QStringList());
    // The folder keeps the mark of a backup that is not whole.
    QCOMPARE(tree(folder), (QStringList{QStringLiteral(".backup-unfinished=") + folder + QStringLiteral("\nfiles\n"),
                                        QStringLiteral(".trash/e.pdf=E"), QStringLiteral("文书档案/c.ofd=OLD")}));
}

void TestXtszBackup::cancelInTheMiddle_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("files backup") << "backupFiles_toolButton"
                                  << "提示|备份已取消，已备份电子文件：3件";
    QTest::newRow("files restore") << "restoreFiles_toolButton"
                                   << "提示|还原已取消，已还原电子文件：3件";
    QTest::newRow("one-key backup") << "oneKeyBackup_toolButton"
                                    << "提示|备份已取消，已备份文件：3件，目录未备份";
}

void TestXtszBackup::cancelInTheMiddle()
{
    QFETCH(QString, button);
    QFETCH(QString, message);
    // Four files a folder: the copies written ahead of the cancel reach the
    // later folders.
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeFile(files() + QStringLiteral("门类%1/%2.pdf").arg(i / 4).arg(i), "x"));
    const QString folder = fx->tmpPath(QStringLiteral("target"));
    QDir().mkpath(folder);
    QString source = files();
    if (button == QLatin1String("restoreFiles_toolButton")) {
        for (int i = 0; i < 10; ++i)
            QVERIFY(writeFile(folder + QStringLiteral("/门类/r%1.pdf").arg(i), "r"));
        source = folder;
    }
    bool settings = false;
    DesktopHooks::progressHook = [&settings](QProgressDialog* dialog, int, int count) {
        settings = !dialog->autoReset() && !dialog->autoClose() && dialog->isVisible()
                   && dialog->windowModality() == Qt::WindowModal;
        if (count == 3) {
            dialog->cancel();
            QThread::msleep(100);
        }
    };
    fx->paths << folder;
    fx->button(button)->click();
    QVERIFY(settings);
    QCOMPARE(fx->messages, QStringList{message});
    QCOMPARE(fx->adminLog(), QStringList());
    // A cancelled backup leaves its folder marked as not whole.
    if (button == QLatin1String("restoreFiles_toolButton"))
        QCOMPARE(fileCount(files()), 13);
    else
        QCOMPARE(fileCount(folder), 3 + 1);
    QCOMPARE(QFileInfo(RestoreMark::backupFile(folder)).isFile(), button != QLatin1String("restoreFiles_toolButton"));
    // No folder is left that only the dropped copies needed.
    if (button != QLatin1String("restoreFiles_toolButton")) {
        QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList made;
        while (folders.hasNext())
            made << QDir(folder).relativeFilePath(folders.next());
        made.sort();
        const QStringList kept = button == QLatin1String("backupFiles_toolButton")
                                     ? QStringList{QStringLiteral("门类0")}
                                     : QStringList{QStringLiteral("files"), QStringLiteral("files/门类0")};
        QCOMPARE(made, kept);
    }
    // The one-key backup stopped before the database.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/db/adb.db")));
}

void TestXtszBackup::progressWraps()
{
    for (int i = 0; i < 205; ++i)
        QVERIFY(writeFile(files() + QStringLiteral("c/%1.pdf").arg(i, 3, 10, QLatin1Char('0')), "p"));
    QList<int> values;
    int lastShown = -1;
    DesktopHooks::progressHook = [&](QProgressDialog* dialog, int value, int) {
        values << value;
        lastShown = dialog->value();
    };
    int count = 0;
    QString source = files();
    QString target = fx->tmpPath(QStringLiteral("wrap"));
    QCOMPARE(fx->panel()->backupFolder(source, target, count), QString());
    QCOMPARE(count, 205);
    QCOMPARE(values.size(), 205);
    QCOMPARE(values.at(0), 1);
    QCOMPARE(values.at(99), 100);
    QCOMPARE(values.at(100), 1);
    QCOMPARE(values.at(204), 5);
    QVERIFY(lastShown >= 1 && lastShown <= 100);
}

void TestXtszBackup::nestedFoldersRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder");
    QTest::newRow("files backup below files/") << "backupFiles_toolButton"
                                               << "files/文书档案/备份";
    QTest::newRow("files backup into files/") << "backupFiles_toolButton"
                                              << "files";
    QTest::newRow("files restore from inside files/") << "restoreFiles_toolButton"
                                                      << "files/文书档案";
    QTest::newRow("files restore from the data directory") << "restoreFiles_toolButton"
                                                           << "";
    QTest::newRow("one-key backup into the data directory") << "oneKeyBackup_toolButton"
                                                            << "";
    QTest::newRow("one-key backup below xlsx/") << "oneKeyBackup_toolButton"
                                                << "xlsx/备份";
    QTest::newRow("one-key restore from the data directory") << "oneKeyRestore_toolButton"
                                                             << "";
}

void TestXtszBackup::nestedFoldersRefused()
{
    QFETCH(QString, button);
    QFETCH(QString, folder);
    fillFiles();
    const QStringList before = tree(fx->dataDir() + QStringLiteral("files"));
    const QString chosen = fx->dataDir() + folder;
    QDir().mkpath(chosen);
    fx->paths << chosen;
    fx->button(button)->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY2(fx->messages.first().startsWith(QStringLiteral("错误|源文件夹和目标文件夹不能相同")),
             qPrintable(fx->messages.first()));
    QCOMPARE(fx->adminLog(), QStringList());
    QCOMPARE(tree(fx->dataDir() + QStringLiteral("files")), before);
}

void TestXtszBackup::replaceFile()
{
    const QString from = fx->tmpPath(QStringLiteral("from.bin"));
    const QString to = fx->tmpPath(QStringLiteral("to/to.bin"));
    QByteArray big(3 * 1024 * 1024 + 17, 'q');
    QVERIFY(writeFile(from, big));
    QVERIFY(writeFile(to, "old"));
    QVERIFY(FileTransfer::copy(from, to));
    QCOMPARE(readFile(to), big);
    // A source that cannot be read, or a folder in the way, leaves the target.
    QVERIFY(!FileTransfer::copy(fx->tmpPath(QStringLiteral("none")), to));
    QCOMPARE(readFile(to), big);
    QVERIFY(QDir().mkpath(fx->tmpPath(QStringLiteral("to/dir.bin"))));
    QVERIFY(!FileTransfer::copy(from, fx->tmpPath(QStringLiteral("to/dir.bin"))));
    QCOMPARE(QDir(fx->tmpPath(QStringLiteral("to"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("dir.bin"), QStringLiteral("to.bin")}));

    QCOMPARE(XtszFolderWalk::refusal(fx->tmpPath(QStringLiteral("a")), fx->tmpPath(QStringLiteral("ab"))), QString());
    QVERIFY(!XtszFolderWalk::refusal(fx->tmpPath(QStringLiteral("a")), fx->tmpPath(QStringLiteral("a/b/c"))).isEmpty());
    QVERIFY(!XtszFolderWalk::refusal(fx->tmpPath(QStringLiteral("a/")), fx->tmpPath(QStringLiteral("a"))).isEmpty());
    // A link into the source counts as inside it.
    QVERIFY(QDir().mkpath(fx->tmpPath(QStringLiteral("real"))));
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("real")), fx->tmpPath(QStringLiteral("alias"))));
    QVERIFY(!XtszFolderWalk::refusal(fx->tmpPath(QStringLiteral("real")), fx->tmpPath(QStringLiteral("alias/new")))
                 .isEmpty());
}

void TestXtszBackup::copyKeepsExisting_data()
{
    // What has the target's name before the copy ends: nothing, a file, a link
    // to a file, a link that leads nowhere, or a file written there while the
    // copy runs.
    QTest::addColumn<QString>("present");
    QTest::addColumn<bool>("copied");
    QTest::newRow("free name") << QString() << true;
    QTest::newRow("existing file") << QStringLiteral("file") << false;
    QTest::newRow("link to a file") << QStringLiteral("link") << false;
    QTest::newRow("dangling link") << QStringLiteral("dangling") << false;
    QTest::newRow("file appears during the copy") << QStringLiteral("late") << false;
}

void TestXtszBackup::copyKeepsExisting()
{
    QFETCH(QString, present);
    QFETCH(bool, copied);
    const QString from = fx->tmpPath(QStringLiteral("from.bin"));
    const QString folder = fx->tmpPath(QStringLiteral("to"));
    const QString to = folder + QStringLiteral("/to.bin");
    const QString elsewhere = fx->tmpPath(QStringLiteral("elsewhere.bin"));
    const QByteArray content(2 * 1024 * 1024 + 5, 'k');
    QVERIFY(writeFile(from, content));
    QVERIFY(QDir().mkpath(folder));
    if (present == QLatin1String("file"))
        QVERIFY(writeFile(to, "older"));
    if (present == QLatin1String("link"))
        QVERIFY(writeFile(elsewhere, "older"));
    if (present == QLatin1String("link") || present == QLatin1String("dangling"))
        QVERIFY(QFile::link(elsewhere, to));
    if (present == QLatin1String("late")) {
        FileTransfer::writeHook = [&to](int fd, const char* data, long long size) -> long long {
            if (!QFileInfo::exists(to) && !writeFile(to, "older"))
                return -1;
            return ::write(fd, data, size_t(size));
        };
    }
    QString cause;
    const bool ok = FileTransfer::copy(from, to, &cause, FileTransfer::Existing::Keep);
    FileTransfer::writeHook = nullptr;

    QCOMPARE(ok, copied);
    QCOMPARE(cause, copied ? QString() : BuFolder::errorText(EEXIST));
    const QByteArray kept = present == QLatin1String("dangling") ? QByteArray() : QByteArray("older");
    QCOMPARE(readFile(to), copied ? content : kept);
    // A link stays a link, and nothing is written where it leads.
    QCOMPARE(QFileInfo(to).isSymLink(), present == QLatin1String("link") || present == QLatin1String("dangling"));
    QCOMPARE(QFileInfo::exists(elsewhere), present == QLatin1String("link"));
    // No scratch file stays behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("to.bin")});
}

void TestXtszBackup::oneKeyBackup()
{
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1"), QStringLiteral("R2")}, QStringLiteral("档案全文内容")));
    const int templates = fileCount(fx->dataDir() + QStringLiteral("xlsx"));
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("xlsx/自定义.xlsx"), "T"));
    const QString folder = fx->tmpPath(QStringLiteral("一键"));
    QVERIFY(writeFile(folder + QStringLiteral("/db/adb.db"), "an earlier, damaged backup"));

    // A writer holds the index with a batch of its own: the catalogue and the
    // index are copied as a pair only while nobody writes the index, so the
    // backup is refused before it copies anything.
    FullSearchText writer(QString(), fx->dataDir());
    QVERIFY(writer.beginIndexWrite());
    QVERIFY(writer.indexWrite({QStringLiteral("AID"), QStringLiteral("CATID"), QStringLiteral("TEXT")},
                              {QStringLiteral("R3"), QStringLiteral("C1"), QStringLiteral("后写入的全文内容")}));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("错误|全文索引正被其他程序占用，请稍后再试\n没有备份任何文件")});
    QCOMPARE(tree(folder), QStringList{QStringLiteral("db/adb.db=an earlier, damaged backup")});
    QCOMPARE(fx->adminLog(), QStringList());
    QVERIFY(writer.endIndexWrite(true));
    fx->messages.clear();
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();

    const int expected = 6 + 1 + templates + 1 + 1;
    QCOMPARE(fx->asked, (QStringList{QStringLiteral("2|备份到:||"), QStringLiteral("2|备份到:|") + folder + '|'}));
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|备份成功，共备份文件：%1件").arg(expected)});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("oneKeyBackup|") + folder});
    QCOMPARE(fileCount(folder + QStringLiteral("/files")), 6);
    QCOMPARE(fileCount(folder + QStringLiteral("/xlsx")), templates + 1);
    QCOMPARE(QDir(folder + QStringLiteral("/fullsearchindex")).entryList(QDir::Files | QDir::Hidden),
             QStringList{FullSearchText::indexFileName()});
    QString db = folder + QStringLiteral("/db/adb.db");
    QCOMPARE(Business::dbCheckBackup(db), QString());
    // The copied index answers searches as the live one does.
    for (const QString& dataPath : {folder + QLatin1Char('/'), fx->dataDir()})
        QVERIFY(indexHas(dataPath, QStringLiteral("全文内容"),
                         {QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")}));
}

void TestXtszBackup::oneKeyBackupWithoutIndex()
{
    fillFiles();
    QDir(fx->dataDir() + QStringLiteral("fullsearchindex")).removeRecursively();
    QDir(fx->dataDir() + QStringLiteral("xlsx")).removeRecursively();
    const QString folder = fx->tmpPath(QStringLiteral("partial"));
    QDir().mkpath(folder);
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|备份成功，共备份文件：7件")});
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("db"), QStringLiteral("files")}));
}

void TestXtszBackup::indexCopyFailureNamed_data()
{
    QTest::addColumn<QString>("taken"); // below the backup's folder: made a folder, or "file:" a file
    QTest::addColumn<QString>("told");  // after "错误|" ("{F}": the backup's folder as chosen)
    QTest::newRow("the index's name taken by a folder")
        << QStringLiteral("fullsearchindex/index.db/子")
        << QStringLiteral("全文索引备份失败：{F}/fullsearchindex/index.db：是文件夹，不是文件");
    QTest::newRow("the index's folder taken by a file")
        << QStringLiteral("file:fullsearchindex")
        << QStringLiteral("全文索引备份失败，无法创建文件夹：{F}/fullsearchindex/：路径中有一项不是文件夹");
}

// After the files of a one-key backup are copied, the place of the index's
// copy in the backup is taken: the backup fails, and the message names that
// place where the user chose the backup (never the handle it was written
// through) and says why, in Chinese. The folder keeps its mark.
void TestXtszBackup::indexCopyFailureNamed()
{
    QFETCH(QString, taken);
    QFETCH(QString, told);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("档案全文内容")));
    const QString folder = fx->tmpPath(QStringLiteral("一键"));
    bool made = false;
    XtszContentPanel::backupStepHook = [&](const QString& part) {
        if (part != QLatin1String("files"))
            return;
        made = taken.startsWith(QLatin1String("file:"))
                   ? writeFile(folder + QLatin1Char('/') + taken.mid(5), "x")
                   : QDir().mkpath(folder + QLatin1Char('/') + taken);
    };
    const auto unhooked = qScopeGuard([]() { XtszContentPanel::backupStepHook = nullptr; });
    const QString message = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY(made);
    QCOMPARE(message, QStringLiteral("错误|") + QString(told).replace(QStringLiteral("{F}"), folder));
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(QFileInfo::exists(RestoreMark::backupFile(folder)));
    QCOMPARE(fx->adminLog(), QStringList());
}

void TestXtszBackup::oneKeyBackupFailureKeepsEarlier()
{
    const QString folder = fx->tmpPath(QStringLiteral("earlier"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    const QByteArray earlier = readFile(folder + QStringLiteral("/db/adb.db"));
    QVERIFY(!earlier.isEmpty());

    addUnit(QStringLiteral("后来的单位"));
    if (!makeReadOnly(folder + QStringLiteral("/db"), true))
        QSKIP("this file system lets the test user write into any folder");
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QVERIFY(makeReadOnly(folder + QStringLiteral("/db"), false));
    QCOMPARE(fx->messages.last(), QStringLiteral("失败|目录备份失败"));
    QCOMPARE(fx->adminLog().size(), 1);
    // The earlier backup is still there, whole.
    QCOMPARE(readFile(folder + QStringLiteral("/db/adb.db")), earlier);
    QCOMPARE(QDir(folder + QStringLiteral("/db")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("adb.db")});
}

void TestXtszBackup::oneKeyRestore()
{
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("full"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    const int templates = fileCount(fx->dataDir() + QStringLiteral("xlsx"));

    // Later changes: a unit, a file, the index.
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("后来的单位")));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R2")}, QStringLiteral("后来的全文")));
    // A reader of the index stays open meanwhile, as the web service's would.
    FullSearchText reader(QString(), fx->dataDir());
    int total = 0;
    reader.search(QStringLiteral("全文"), {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"), {QStringLiteral("C1")},
                  false, nullptr, 0, 0, &total);
    QCOMPARE(total, 2);

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QCOMPARE(fx->asked.last(), QStringLiteral("2|选择需要还原的文件夹：|") + folder + QLatin1Char('|'));
    const int expected = 6 + 1 + templates + 1;
    QCOMPARE(fx->messages.last(), QStringLiteral("提示|还原成功，请重新打开软件！\n共还原文件：%1件").arg(expected));
    QCOMPARE(fx->adminLog(),
             (QStringList{QStringLiteral("oneKeyBackup|") + folder, QStringLiteral("oneKeyRestore|") + folder}));
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/c.ofd")), QByteArray("C"));
    reader.search(QStringLiteral("全文"), {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"), {QStringLiteral("C1")},
                  false, nullptr, 0, 0, &total);
    QCOMPARE(total, 1);
    QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {QStringLiteral("R1")}));
    // The configuration of the restored database is in use at once.
    QVERIFY(!treeShows(QStringLiteral("后来的单位")));
}

void TestXtszBackup::oneKeyRestoreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("database missing") << "missing"
                                      << "没有找到数据库备份文件";
    QTest::newRow("database damaged") << "damaged"
                                      << "数据库备份文件已损坏或不是本系统的数据库";
    QTest::newRow("not a database of this system") << "foreign"
                                                   << "数据库备份文件已损坏或不是本系统的数据库";
    QTest::newRow("index damaged") << "index"
                                   << "全文索引备份已损坏，未还原";
    QTest::newRow("index of another kind") << "index foreign"
                                           << "全文索引备份不是本系统的全文索引，未还原";
    // Tables of the right names, of the wrong kind or make.
    QTest::newRow("index of plain tables") << "index plain"
                                           << "全文索引备份不是本系统的全文索引，未还原";
    QTest::newRow("index of another tokenizer") << "index tokenizer"
                                                << "全文索引备份不是本系统的全文索引，未还原";
    QTest::newRow("index with other columns") << "index columns"
                                              << "全文索引备份不是本系统的全文索引，未还原";
}

void TestXtszBackup::oneKeyRestoreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("LIVE")}, QStringLiteral("在用的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("bad"));
    QVERIFY(writeFile(folder + QStringLiteral("/files/文书档案/c.ofd"), "FROM BACKUP"));
    QVERIFY(writeFile(folder + QStringLiteral("/xlsx/new.xlsx"), "T"));
    QVERIFY(writeIndex(folder, {QStringLiteral("OLD")}, QStringLiteral("备份的全文")));
    const QString db = folder + QStringLiteral("/db/adb.db");
    if (kind == QLatin1String("damaged")) {
        QString good = fx->tmpPath(QStringLiteral("good.db"));
        QVERIFY(Business::dbBackup(good));
        QVERIFY(writeFile(db, readFile(good).left(4096 * 3)));
    } else if (kind == QLatin1String("foreign")) {
        // A sound SQLite database, but the full-text index's.
        QVERIFY(writeFile(db, readFile(folder + QStringLiteral("/fullsearchindex/index.db"))));
    } else if (kind == QLatin1String("index plain") || kind == QLatin1String("index tokenizer")
               || kind == QLatin1String("index columns")) {
        QString good = db;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/db")));
        QVERIFY(Business::dbBackup(good));
        const QByteArray text = kind == QLatin1String("index plain")
                                    ? "CREATE TABLE doctext(body, cat);"
                                    : kind == QLatin1String("index tokenizer")
                                          ? "CREATE VIRTUAL TABLE doctext USING fts5(body, cat, tokenize='unicode61');"
                                          : "CREATE VIRTUAL TABLE doctext USING fts5(body, tokenize='cjkgram');";
        QVERIFY(makeDatabase(folder + QStringLiteral("/fullsearchindex/index.db"),
                             "CREATE TABLE doc(id INTEGER PRIMARY KEY, aid TEXT NOT NULL, catid TEXT NOT NULL,"
                             " fields TEXT NOT NULL);"
                                 + text));
        reason += QStringLiteral("：") + folder + QStringLiteral("/fullsearchindex/index.db（")
                  + (kind == QLatin1String("index plain")
                         ? QStringLiteral("doctext 不是 FTS5 全文检索表")
                         : kind == QLatin1String("index tokenizer")
                               ? QStringLiteral("doctext 的分词器不是 cjkgram")
                               : QStringLiteral("全文检索表 doctext 的列不是 body、cat"));
    } else if (kind.startsWith(QLatin1String("index"))) {
        // A sound database beside a damaged index, or beside a database
        // that is no index.
        QString good = db;
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/db")));
        QVERIFY(Business::dbBackup(good));
        const QString index = folder + QStringLiteral("/fullsearchindex/index.db");
        QByteArray bytes = readFile(kind == QLatin1String("index") ? index : db);
        if (kind == QLatin1String("index"))
            bytes = bytes.left(bytes.size() / 2) + QByteArray(bytes.size() / 2, 'Z');
        QVERIFY(writeFile(index, bytes));
    }
    addUnit(QStringLiteral("在用的单位"));
    fx->page()->refesh();
    const QStringList filesBefore = tree(files());
    const QStringList templatesBefore = tree(fx->dataDir() + QStringLiteral("xlsx"));

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY2(fx->messages.first().startsWith(QStringLiteral("失败|目录还原失败\n") + reason),
             qPrintable(fx->messages.first()));
    QCOMPARE(fx->adminLog(), QStringList());
    QCOMPARE(tree(files()), filesBefore);
    QCOMPARE(tree(fx->dataDir() + QStringLiteral("xlsx")), templatesBefore);
    QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {QStringLiteral("LIVE")}));
    QVERIFY(treeShows(QStringLiteral("在用的单位")));
}

void TestXtszBackup::oneKeyRestoreCancelled()
{
    for (int i = 0; i < 6; ++i)
        QVERIFY(writeFile(files() + QStringLiteral("门类/%1.pdf").arg(i), "old"));
    const QString folder = fx->tmpPath(QStringLiteral("cancel"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    addUnit(QStringLiteral("取消后还在的单位"));
    fx->page()->refesh();

    DesktopHooks::progressHook = [](QProgressDialog* dialog, int, int count) {
        if (count == 2)
            dialog->cancel();
    };
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QCOMPARE(fx->messages.last(), QStringLiteral("提示|还原已取消，已还原文件：2件，目录未还原"));
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("oneKeyBackup|") + folder});
    // The database was not restored.
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("取消后还在的单位")));
}

// A backup without an index folder: the catalogue is restored, the live index
// (whose documents belong to the replaced catalogue) is emptied and every
// record is marked as not indexed.
void TestXtszBackup::oneKeyRestoreWithoutIndex()
{
    fillFiles();
    BuVeskArchiveCategoryLevelData* level
        = fx->business()->archiveData.companies.first()->categories.first()->levels.last();
    BuArchiveCategoryLevel records(fx->business()->session(), level);
    VeskArchiveLevelRecordData record;
    QStringList noFiles;
    QCOMPARE(records.saveArchives({}, {}, record, noFiles, 0), QString());
    QCOMPARE(records.updateFullSearchIndex({record.sysId}, true), QString());
    QVERIFY(writeIndex(fx->dataDir(), {record.sysId}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("noindex"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(QDir(folder + QStringLiteral("/fullsearchindex")).removeRecursively());
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("LATER")}, QStringLiteral("后来的全文")));

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
             qPrintable(fx->messages.last()));
    QVERIFY(fx->messages.last().endsWith(
        QStringLiteral("\n备份中没有全文索引：已清空全文索引，请重新建立全文索引")));
    QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {}));
    VeskArchiveLevelRecordData restored;
    // The configuration was read again: the same level of the new tree.
    level = fx->business()->archiveData.companies.first()->categories.first()->levels.last();
    BuArchiveCategoryLevel after(fx->business()->session(), level);
    QCOMPARE(after.loadArchive(record.sysId, restored), QString());
    QVERIFY(!restored.fullSearchIndex);
}

void TestXtszBackup::oneKeyRestoreStopsPartWay_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("summary");
    QTest::newRow("a file copy") << "file"
                                 << "还原未完成，已还原：电子文件2件\n未还原：其余电子文件、全文索引、报表模板、目录";
    QTest::newRow("the database") << "database"
                                  << "还原未完成，已还原：电子文件6件、全文索引、报表模板%1件\n未还原：目录";
}

// A restore that fails part-way (a full disk) says what was restored and what
// not, in its message and in its log line.
void TestXtszBackup::oneKeyRestoreStopsPartWay()
{
    QFETCH(QString, failing);
    QFETCH(QString, summary);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const int templates = fileCount(fx->dataDir() + QStringLiteral("xlsx"));
    summary = summary.arg(templates);
    const QString folder = fx->tmpPath(QStringLiteral("partway"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    addUnit(QStringLiteral("还原失败后还在的单位"));
    fx->page()->refesh();

    int copies = 0;
    struct rlimit before;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*previousSignal)(int) = SIG_DFL;
    if (failing == QLatin1String("file")) {
        // The third file of the electronic files finds the disk full.
        const QString files = this->files();
        FileTransfer::writeHook = [&copies, files](int fd, const char* data, long long size) -> long long {
            if (QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget().startsWith(files)
                && ++copies == 3) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size_t(size));
        };
    } else {
        // Files up to a quarter of a megabyte can be written, the database's
        // pages cannot.
        previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 256 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    FileTransfer::writeHook = nullptr;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, previousSignal);

    QCOMPARE(fx->messages.size(), 2);
    const QString message = fx->messages.last();
    QString reason;
    if (failing == QLatin1String("file")) {
        reason = QStringLiteral("拷贝文件失败!-") + folder + QStringLiteral("/files/科技档案/.hidden.pdf：")
                 + BuFolder::errorText(ENOSPC);
        QCOMPARE(message, QStringLiteral("错误|") + reason + QLatin1Char('\n') + summary);
    } else {
        QVERIFY2(message.startsWith(QStringLiteral("失败|目录还原失败：")), qPrintable(message));
        QVERIFY2(message.endsWith(QLatin1Char('\n') + summary), qPrintable(message));
        reason = message.mid(3, message.indexOf(QLatin1Char('\n')) - 3);
        QVERIFY(reason.size() > QStringLiteral("目录还原失败：").size());
    }
    QCOMPARE(fx->adminLog(),
             (QStringList{QStringLiteral("oneKeyBackup|") + folder,
                          QStringLiteral("oneKeyRestoreFailed|") + folder + QStringLiteral("；")
                              + QString(summary).replace(QLatin1Char('\n'), QStringLiteral("；"))
                              + QStringLiteral("；") + reason}));
    // The catalogue was not restored.
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("还原失败后还在的单位")));
}

// A data directory that never had an index, backed up and restored: there was
// nothing to empty, and the message says nothing about an index.
void TestXtszBackup::oneKeyRestoreWithoutAnyIndex()
{
    fillFiles();
    QDir(fx->dataDir() + QStringLiteral("fullsearchindex")).removeRecursively();
    const QString folder = fx->tmpPath(QStringLiteral("neverindexed"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/fullsearchindex")));
    const int templates = fileCount(fx->dataDir() + QStringLiteral("xlsx"));

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QCOMPARE(fx->messages.last(),
             QStringLiteral("提示|还原成功，请重新打开软件！\n共还原文件：%1件").arg(6 + templates + 1));
}

void TestXtszBackup::restoreOntoSmallDisk_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("fits");
    const qint64 file = 60 * 1024;
    // The files restore writes its mark (a few bytes) into the data directory as well.
    QTest::newRow("files restore, room for one file more and the mark") << false << file + 4096 << true;
    QTest::newRow("files restore, a block short") << false << file - 4096 << false;
    QTest::newRow("one-key restore, a block short of its files") << true << file - 4096 << false;
}

// Sixty files of 60 KB replaced by sixty new versions on a disk with room for
// the files it holds plus one: the restore needs no more than that, and with
// less it refuses before it changes anything.
void TestXtszBackup::restoreOntoSmallDisk()
{
    QFETCH(bool, oneKey);
    QFETCH(qint64, room);
    QFETCH(bool, fits);
    const QString folder = fx->tmpPath(QStringLiteral("small"));
    QStringList restored;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("卷/%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeFile(files() + name, QByteArray(60 * 1024, 'o')));
        QVERIFY(writeFile(folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/")) + name,
                          QByteArray(60 * 1024, 'n')));
        restored << name + QLatin1Char('=') + QString(60 * 1024, QLatin1Char('n'));
    }
    if (oneKey) {
        QString db = folder + QStringLiteral("/db/adb.db");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/db")));
        QVERIFY(Business::dbBackup(db));
    }
    // The restore lock's file stays in the data directory from its first restore on.
    QCOMPARE(RestoreMark::Lock(fx->dataDir()).take(), RestoreMark::Lock::Taken);
    const QStringList before = tree(fx->dataDir());
    {
        SmallDisk disk(fx->dataDir(), room);
        fx->paths << folder;
        fx->button(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"))->click();
    }
    QCOMPARE(fx->messages.size(), 1);
    const QString message = fx->messages.first();
    if (fits) {
        QCOMPARE(message, QStringLiteral("提示|共还原电子文件：60件"));
        QCOMPARE(tree(files()), restored);
        return;
    }
    const QString start = oneKey ? QStringLiteral("失败|目录还原失败\n磁盘空间不足：需要")
                                 : QStringLiteral("错误|磁盘空间不足：需要0.06 MB（61440字节），可用0.05 MB（57344字节）：");
    QVERIFY2(message.startsWith(start), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("\n没有还原任何文件")), qPrintable(message));
    QCOMPARE(tree(fx->dataDir()), before);
    QVERIFY(!RestoreMark::present(fx->dataDir()));
}

void TestXtszBackup::interruptedRestoreRunAgain_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("copied");
    QTest::newRow("before the files") << "files" << 0;
    QTest::newRow("amid the files") << "files" << 2;
    QTest::newRow("before the index") << "fullsearchindex" << 0;
    QTest::newRow("before the templates") << "xlsx" << 0;
    QTest::newRow("amid the templates") << "xlsx" << 1;
    QTest::newRow("before the catalogue") << "db" << 0;
}

// A restore that stops at one of its steps as a killed program would: the mark
// it leaves is told at the next login, and the same restore run again makes
// the data directory the backup's again and removes the mark.
void TestXtszBackup::interruptedRestoreRunAgain()
{
    QFETCH(QString, step);
    QFETCH(int, copied);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("interrupted"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    const QStringList filesThen = tree(files());
    const QStringList templatesThen = tree(fx->dataDir() + QStringLiteral("xlsx"));
    QVERIFY(templatesThen.size() >= 2);

    // Later changes to every part.
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/d.pdf"), "CHANGED"));
    const QString firstTemplate = templatesThen.first().section(QLatin1Char('='), 0, 0);
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("xlsx/") + firstTemplate, "CHANGED"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R2")}, QStringLiteral("后来的全文")));

    QStringList asked;
    XtszContentPanel::restoreCrashHook = [&](const QString& at, int done) {
        asked << at + QLatin1Char(':') + QString::number(done);
        return at == step && done == copied;
    };
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    XtszContentPanel::restoreCrashHook = nullptr;
    QCOMPARE(asked.last(), step + QLatin1Char(':') + QString::number(copied));
    QCOMPARE(fx->messages.size(), 1);
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("oneKeyBackup|") + folder});
    const QString notice = RestoreMark::notice(fx->dataDir());
    QVERIFY2(notice.contains(QStringLiteral("上次一键还原没有完成")), qPrintable(notice));
    QVERIFY2(notice.endsWith(QLatin1Char('\n') + folder), qPrintable(notice));

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
             qPrintable(fx->messages.last()));
    QCOMPARE(tree(files()), filesThen);
    QCOMPARE(tree(fx->dataDir() + QStringLiteral("xlsx")), templatesThen);
    QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {QStringLiteral("R1")}));
    QVERIFY(!treeShows(QStringLiteral("后来的单位")));
    QCOMPARE(RestoreMark::notice(fx->dataDir()), QString());
    QVERIFY(!QFileInfo::exists(RestoreMark::file(fx->dataDir())));
}

namespace {

const QString restoreRuns = QStringLiteral("另一个程序正在还原此数据目录，请等还原完成后再试");

// What each restore button says while another restore holds the data directory.
const QStringList restoresRefused{
    QStringLiteral("失败|目录还原失败\n") + restoreRuns + QStringLiteral("\n没有还原任何文件"),
    QStringLiteral("失败|目录还原失败\n") + restoreRuns,
    QStringLiteral("错误|") + restoreRuns,
};

// What each restore button says while another program works on the data directory.
const QString othersWork = QStringLiteral("另一个程序正在使用此数据目录，请先退出其他程序后再还原");
const QStringList restoresRefusedBeside{
    QStringLiteral("失败|目录还原失败\n") + othersWork + QStringLiteral("\n没有还原任何文件"),
    QStringLiteral("失败|目录还原失败\n") + othersWork,
    QStringLiteral("错误|") + othersWork,
};

} // namespace

void TestXtszBackup::clickEveryRestore(const QString& folder)
{
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    fx->paths << folder + QStringLiteral("/db/adb.db");
    fx->button(QStringLiteral("restoryDatabase_toolButton"))->click();
    fx->paths << folder + QStringLiteral("/files");
    fx->button(QStringLiteral("restoreFiles_toolButton"))->click();
}

// While a one-key restore runs, it holds the data directory: the check of a
// login removes nothing of it and says that a restore runs, every other restore
// is refused before it touches anything, and the restore ends whole.
void TestXtszBackup::restoreHoldsTheDataDirectory()
{
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("whole"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    const QStringList filesThen = tree(files());
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R2")}, QStringLiteral("后来的全文")));

    // A copy of the kind the checks of a restore make, which the check of a
    // login removes when no restore runs.
    const QString checkCopy
        = fx->dataDir() + QStringLiteral("db/check.") + QString(32, QLatin1Char('b')) + QStringLiteral(".part");
    QStringList answers;
    int calls = 0;
    XtszContentPanel::restoreCrashHook = [&](const QString& at, int done) {
        if (at != QLatin1String("files") || done != 1 || calls++ > 0)
            return false;
        writeFile(checkCopy, "X");
        answers << RestoreMark::check(fx->dataDir());
        const int before = fx->messages.size();
        clickEveryRestore(folder);
        answers << fx->messages.mid(before);
        return false;
    };
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    XtszContentPanel::restoreCrashHook = nullptr;
    QCOMPARE(calls, 1);
    QCOMPARE(answers, QStringList{restoreRuns} + restoresRefused);
    QVERIFY(QFileInfo::exists(checkCopy));
    QVERIFY(QFile::remove(checkCopy));
    QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
             qPrintable(fx->messages.last()));
    QCOMPARE(tree(files()), filesThen);
    QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {QStringLiteral("R1")}));
    QVERIFY(!treeShows(QStringLiteral("后来的单位")));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QCOMPARE(fx->adminLog(),
             (QStringList{QStringLiteral("oneKeyBackup|") + folder, QStringLiteral("oneKeyRestore|") + folder}));
}

// Another program works on the data directory: this one's restores are
// refused and change nothing, and the check of a login here removes nothing
// (the scratch files may be that program's); once that program is killed its
// lock is gone and a restore runs.
void TestXtszBackup::restoreBesideAnotherProgram()
{
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("other"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    const QString checkCopy
        = fx->dataDir() + QStringLiteral("db/check.") + QString(32, QLatin1Char('c')) + QStringLiteral(".part");
    QVERIFY(writeFile(checkCopy, "X"));

    RestoreLockHolder holder;
    QVERIFY(holder.start(fx->dataDir(), true));
    QVERIFY(!RestoreMark::running(fx->dataDir()));
    const QStringList before = tree(fx->dataDir());
    clickEveryRestore(folder);
    QCOMPARE(fx->messages.mid(1), restoresRefusedBeside);
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QCOMPARE(tree(fx->dataDir()), before);
    QCOMPARE(fx->adminLog().size(), 1);

    holder.kill();
    // This program holds the data directory against other programs' restores
    // from its login on, and still after a restore of its own.
    QVERIFY(!RestoreLockHolder::couldRestore(fx->dataDir()));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
             qPrintable(fx->messages.last()));
    QVERIFY(!RestoreLockHolder::couldRestore(fx->dataDir()));
    QCOMPARE(fx->adminLog().size(), 2);
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/c.ofd")), QByteArray("C"));
    // The check of the next login removes what no restore holds any more.
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QVERIFY(!QFileInfo::exists(checkCopy));
}

void TestXtszBackup::leftoverScratchRemoved_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::addColumn<bool>("marked");
    QTest::newRow("a files restore") << false << false;
    QTest::newRow("the check at a login after an interrupted restore") << true << true;
    // Without the mark no restore was cut short: the login lists nothing but
    // the folders of the checks' copies.
    QTest::newRow("the check at a login, no restore interrupted") << true << false;
}

// Scratch files of the forms the program writes, left by a crash, go; hidden
// files of the user that only look alike stay.
void TestXtszBackup::leftoverScratchRemoved()
{
    QFETCH(bool, atLogin);
    QFETCH(bool, marked);
    const QString folder = fx->tmpPath(QStringLiteral("scratch"));
    QVERIFY(writeFile(folder + QStringLiteral("/文书档案/a.pdf"), "NEW"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/a.pdf"), "OLD"));
    const QString hex(32, QLatin1Char('a'));
    const QStringList scratch{
        files() + QStringLiteral("文书档案/.~0k2m9x7q1b3zd.part"),
        files() + QStringLiteral("文书档案/.~9x7q1b3z00000.part"),
    };
    // The copies the checks of a one-key restore make, and a mark never put in place.
    const QStringList checkCopies{
        fx->dataDir() + QStringLiteral("fullsearchindex/.index.db.") + hex + QStringLiteral(".part"),
        fx->dataDir() + QStringLiteral("fullsearchindex/.index.db.") + hex + QStringLiteral(".part-wal"),
        fx->dataDir() + QStringLiteral("db/check.") + hex + QStringLiteral(".part"),
        RestoreMark::file(fx->dataDir()) + QStringLiteral(".00000000abcde.part"),
    };
    const QStringList scratchElsewhere{
        fx->dataDir() + QStringLiteral("xlsx/深/.~0000000000001.part"),
    };
    // The copies' older form is not told from a user's file; the index's and
    // the database's forms are scratch in their own folders alone.
    const QStringList kept{
        files() + QStringLiteral("文书档案/.a.pdf.0k2m9x7q1b3zd.part"),
        files() + QStringLiteral("文书档案/.b.pdf.9x7q1b3z.part"),
        files() + QStringLiteral("文书档案/a.pdf.") + hex + QStringLiteral(".part"),
        fx->dataDir() + QStringLiteral("xlsx/深/.模板.xlsx.0000000000001.part"),
        fx->dataDir() + QStringLiteral("xlsx/.index.db.") + hex + QStringLiteral(".part"),
        files() + QStringLiteral("文书档案/.a.pdf.part"),
        files() + QStringLiteral("文书档案/.a.pdf.1.part"),
        files() + QStringLiteral("文书档案/.~a.pdf.part"),
        files() + QStringLiteral("文书档案/.~0k2m9x7q1b3z.part"),
        files() + QStringLiteral("文书档案/a.pdf.0k2m9x7q1b3zd.part"),
        files() + QStringLiteral("文书档案/.notes"),
        fx->dataDir() + QStringLiteral("db/adb.db.bak"),
    };
    for (const QString& file : scratch + checkCopies + scratchElsewhere + kept)
        QVERIFY(writeFile(file, "X"));

    if (atLogin) {
        if (marked)
            QCOMPARE(RestoreMark::set(fx->dataDir(), folder), QString());
        QCOMPARE(RestoreMark::check(fx->dataDir()).isEmpty(), !marked);
        RestoreMark::clear(fx->dataDir());
    } else {
        fx->paths << folder;
        fx->button(QStringLiteral("restoreFiles_toolButton"))->click();
        QCOMPARE(fx->messages.last(), QStringLiteral("提示|共还原电子文件：1件"));
    }
    const bool cleaned = !atLogin || marked;
    for (const QString& file : scratch)
        QVERIFY2(QFileInfo::exists(file) != cleaned, qPrintable(file));
    // A walk cleans the folders it writes into; every login, the copies of
    // the checks; the login after an interrupted restore, the whole data
    // directory.
    for (const QString& file : checkCopies)
        QVERIFY2(QFileInfo::exists(file) != atLogin, qPrintable(file));
    for (const QString& file : scratchElsewhere)
        QVERIFY2(QFileInfo::exists(file) != (atLogin && marked), qPrintable(file));
    for (const QString& file : kept)
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
}

void TestXtszBackup::killedRestoreChecksLeaveNothing_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("the next login") << true;
    QTest::newRow("the restore run again") << false;
}

// A one-key restore killed during its checks, before its mark: the checked
// copy of the backup's index it made in "fullsearchindex/" (and of its
// database in "db/", when the database needs one) goes at the next login,
// mark or no mark, and when the restore runs again.
void TestXtszBackup::killedRestoreChecksLeaveNothing()
{
    QFETCH(bool, atLogin);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("备份时的全文")));
    const QString folder = fx->tmpPath(QStringLiteral("checked"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    // The backup's database with a log beside it is checked through a copy too.
    QVERIFY(writeFile(folder + QStringLiteral("/db/adb.db-wal"), QByteArray()));
    auto scratchIn = [this]() {
        QStringList found;
        for (const char* part : {"fullsearchindex", "db"}) {
            const QDir dir(fx->dataDir() + QLatin1String(part));
            const FileTransfer::Place place = QLatin1String(part) == QLatin1String("db") ? FileTransfer::Place::Database
                                                                                         : FileTransfer::Place::Index;
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
                if (FileTransfer::isScratchName(name, place))
                    found << QLatin1String(part) + QLatin1Char('/') + name;
        }
        return found;
    };
    QCOMPARE(scratchIn(), QStringList());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The checks as the restore makes them, then the kill.
        bool withIndex = false;
        FullSearchText::checkIndexBackup(folder + QStringLiteral("/fullsearchindex/"),
                                         FullSearchText::indexFolder(fx->dataDir()), &withIndex);
        QString database = folder + QStringLiteral("/db/adb.db");
        Business::dbCheckBackup(database);
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    const QStringList left = scratchIn();
    const QString leftNames = left.join(QLatin1Char(' '));
    QVERIFY2(leftNames.contains(QLatin1String("fullsearchindex/.index.db.")), qPrintable(leftNames));
    QVERIFY2(leftNames.contains(QLatin1String("db/check.")), qPrintable(leftNames));
    QVERIFY(!RestoreMark::present(fx->dataDir()));

    if (atLogin) {
        QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    } else {
        QFile::remove(folder + QStringLiteral("/db/adb.db-wal"));
        fx->paths << folder;
        fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
        QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
                 qPrintable(fx->messages.last()));
        QVERIFY(indexHas(fx->dataDir(), QStringLiteral("全文"), {QStringLiteral("R1")}));
    }
    QCOMPARE(scratchIn(), QStringList());
}

void TestXtszBackup::markNameTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("runs");
    QTest::newRow("a link to a file of the user") << "link" << true;
    QTest::newRow("a link that leads nowhere") << "dangling" << true;
    QTest::newRow("a FIFO") << "fifo" << true;
    QTest::newRow("an empty folder") << "folder" << true;
    QTest::newRow("a folder holding a file") << "full folder" << false;
}

// Whatever holds the mark's name, the mark is written to a new file and
// renamed into place: a link is replaced, never written through (the file it
// leads to keeps its content), a FIFO never waited on, an empty folder
// removed; a folder that holds something refuses the restore before it copies
// anything.
void TestXtszBackup::markNameTaken()
{
    QFETCH(QString, kind);
    QFETCH(bool, runs);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("marked"));
    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyBackup_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));

    const QString mark = RestoreMark::file(fx->dataDir());
    const QByteArray markName = QFile::encodeName(mark);
    const QString target = fx->tmpPath(QStringLiteral("user/settings.conf"));
    QVERIFY(takeName(kind, mark, target, fx->tmpPath(QStringLiteral("user/none"))));

    fx->paths << folder;
    fx->button(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 2);
    QCOMPARE(readFile(target), QByteArray("the user's own file"));
    QVERIFY(!QFileInfo::exists(fx->tmpPath(QStringLiteral("user/none"))));
    if (runs) {
        QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")),
                 qPrintable(fx->messages.last()));
        QCOMPARE(readFile(files() + QStringLiteral("文书档案/c.ofd")), QByteArray("C"));
        struct stat status;
        QVERIFY(::lstat(markName.constData(), &status) != 0); // removed after the last step
        return;
    }
    QCOMPARE(fx->messages.last(), QStringLiteral("失败|目录还原失败\n无法写入还原标记：") + mark
                                      + QStringLiteral("：文件夹不是空的\n没有还原任何文件"));
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/c.ofd")), QByteArray("CHANGED"));
    QCOMPARE(readFile(mark + QStringLiteral("/note")), QByteArray("N"));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
}

// A files restore in a child process killed while it writes: what it wrote
// ahead stays behind as scratch files, which the same restore run again
// removes while it completes.
void TestXtszBackup::killedWalkRunAgain()
{
    const QString folder = fx->tmpPath(QStringLiteral("killed"));
    for (int i = 0; i < 40; ++i) {
        QVERIFY(writeFile(folder + QStringLiteral("/卷/%1.pdf").arg(i), QByteArray(8192, char('a' + i % 26))));
        QVERIFY(writeFile(files() + QStringLiteral("卷/%1.pdf").arg(i), "OLD"));
    }
    const QString target = files();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Slow writes, so that the kill finds copies half written.
        FileTransfer::writeHook = [](int fd, const char* data, long long size) -> long long {
            ::usleep(20000);
            return ::write(fd, data, size_t(qMin(size, 1024LL)));
        };
        XtszFolderWalk walk;
        int count = 0;
        walk.run(folder, target, count);
        ::_exit(0);
    }
    // Killed once a scratch copy is being written after a few files are in place.
    QDeadlineTimer deadline(60000);
    bool scratchSeen = false;
    while (!scratchSeen && !deadline.hasExpired()) {
        QDirIterator it(target + QStringLiteral("卷"), QDir::Files | QDir::Hidden);
        int copied = 0;
        bool scratch = false;
        while (it.hasNext()) {
            it.next();
            scratch = scratch || FileTransfer::isScratchName(it.fileName());
            copied += it.fileInfo().size() == 8192 ? 1 : 0;
        }
        scratchSeen = scratch && copied >= 2;
        if (!scratchSeen)
            QThread::msleep(5);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(scratchSeen);
    QVERIFY(WIFSIGNALED(status));
    const QStringList after = tree(target);
    QVERIFY(std::any_of(after.cbegin(), after.cend(), [](const QString& line) {
        return FileTransfer::isScratchName(QFileInfo(line.section(QLatin1Char('='), 0, 0)).fileName());
    }));

    fx->paths << folder;
    fx->button(QStringLiteral("restoreFiles_toolButton"))->click();
    QCOMPARE(fx->messages.last(), QStringLiteral("提示|共还原电子文件：40件"));
    QCOMPARE(tree(target), tree(folder));
}

void TestXtszBackup::linkToSiblingFolder_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("files backup") << true;
    QTest::newRow("files restore") << false;
}

// A link to a sibling folder (sorted before it) and a link to a file inside the
// tree add nothing: the folder and the file are copied under their own paths.
// A link that leads outside the tree is followed and copied under its name,
// from a folder the user chose; in the data directory's files tree none is
// followed.
void TestXtszBackup::linkToSiblingFolder()
{
    QFETCH(bool, backup);
    const QString source = backup ? files() : fx->tmpPath(QStringLiteral("linked/"));
    const QString target = backup ? fx->tmpPath(QStringLiteral("linkedcopy/")) : files();
    QVERIFY(writeFile(source + QStringLiteral("文书档案/卷2/x.pdf"), "X"));
    QVERIFY(writeFile(source + QStringLiteral("文书档案/卷2/子/y.pdf"), "Y"));
    QVERIFY(writeFile(fx->tmpPath(QStringLiteral("outside/z.pdf")), "Z"));
    QVERIFY(QFile::link(QStringLiteral("卷2"), source + QStringLiteral("文书档案/link-dir")));
    QVERIFY(QFile::link(QStringLiteral("卷2/x.pdf"), source + QStringLiteral("文书档案/a-link.pdf")));
    QVERIFY(QFile::link(QStringLiteral(".."), source + QStringLiteral("文书档案/卷2/up")));
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("outside")), source + QStringLiteral("外部")));

    fx->paths << (backup ? target : source);
    fx->button(QLatin1String(backup ? "backupFiles_toolButton" : "restoreFiles_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 1);
    if (backup) {
        // In the data directory's files tree no link is followed, inside the
        // tree or out: each is named.
        QStringList links;
        for (const char* link : {"外部", "文书档案/a-link.pdf", "文书档案/link-dir", "文书档案/卷2/up"})
            links << QDir::cleanPath(source) + QLatin1Char('/') + QString::fromUtf8(link);
        QCOMPARE(fx->messages.first(), QStringLiteral("警告|备份未完成，已备份电子文件：2件，另有4处未备份：\n[")
                                           + links.join(QStringLiteral("]、[")) + QStringLiteral("]是链接，未备份其中的电子文件"));
        QCOMPARE(tree(target), (QStringList{QStringLiteral("文书档案/卷2/x.pdf=X"), QStringLiteral("文书档案/卷2/子/y.pdf=Y")}));
        return;
    }
    QVERIFY2(fx->messages.first().endsWith(QStringLiteral("3件")), qPrintable(fx->messages.first()));
    QCOMPARE(tree(target), (QStringList{QStringLiteral("外部/z.pdf=Z"), QStringLiteral("文书档案/卷2/x.pdf=X"),
                                        QStringLiteral("文书档案/卷2/子/y.pdf=Y")}));
}

QString TestXtszBackup::saveHolding(const QString& fonds, const QByteArray& bytes, QString* name)
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    QStringList columns;
    QStringList values;
    for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
        const QString value = column.isQZH()    ? fonds
                              : column.isND()   ? QStringLiteral("2024")
                              : column.isBGQX() ? QStringLiteral("永久")
                              : column.isJQWT() ? QStringLiteral("办公室")
                              : column.isZTM()  ? QStringLiteral("档案")
                                                : QString();
        if (!value.isEmpty()) {
            columns << column.sysId;
            values << value;
        }
    }
    BuArchiveCategoryLevel records(fx->business()->session(), level);
    VeskArchiveLevelRecordData record;
    QStringList none;
    const QString source = fx->tmpPath(QStringLiteral("source.txt"));
    QStringList names{source};
    if (!records.saveArchives(columns, values, record, none, 0).isEmpty() || !writeFile(source, bytes)
        || !records.updateArchive(record, {}, {}, true, names, false).isEmpty() || names.size() != 1)
        return QString();
    *name = level->category->category.name + QLatin1Char('/') + names.first();
    return writeFile(files() + *name, bytes) ? record.sysId : QString();
}

void TestXtszBackup::dotNamedHeldFile_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::newRow("files backup and restore") << false;
    QTest::newRow("one-key backup and restore") << true;
}

// A record whose 全宗号 was typed ".Z301" holds a file whose name begins with
// ".": the backups copy it and count it, and their restores bring it back. A
// scratch file that a crash left beside it is no file of a record: never
// copied, never counted.
void TestXtszBackup::dotNamedHeldFile()
{
    QFETCH(bool, oneKey);
    QString name;
    QVERIFY(!saveHolding(QStringLiteral(".Z301"), "点开头的文件", &name).isEmpty());
    QVERIFY2(QFileInfo(name).fileName().startsWith(QLatin1Char('.')), qPrintable(name));
    const QString scratch = QFileInfo(name).path() + QStringLiteral("/.~0k2m9x7q1b3zd.part");
    QVERIFY(writeFile(files() + scratch, "S"));
    const bool withIndex = QFileInfo::exists(FullSearchText::indexFolder(fx->dataDir()) + FullSearchText::indexFileName());
    const int templates = fileCount(fx->dataDir() + QStringLiteral("xlsx"));

    const QString folder = fx->tmpPath(QStringLiteral("dot"));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/")) + name;
    QDir().mkpath(folder);
    fx->paths << folder;
    fx->button(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{oneKey ? QStringLiteral("提示|备份成功，共备份文件：%1件")
                                                    .arg(1 + (withIndex ? 1 : 0) + templates + 1)
                                              : QStringLiteral("提示|备份成功，共备份电子文件：1件")});
    QCOMPARE(readFile(inBackup), QByteArray("点开头的文件"));
    QVERIFY(!QFileInfo::exists(QFileInfo(inBackup).path() + QStringLiteral("/.~0k2m9x7q1b3zd.part")));

    QVERIFY(QFile::remove(files() + name));
    fx->paths << folder;
    fx->button(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"))->click();
    QCOMPARE(fx->messages.size(), 2);
    if (oneKey)
        QVERIFY2(fx->messages.last().startsWith(QStringLiteral("提示|还原成功，请重新打开软件！\n共还原文件：%1件")
                                                    .arg(1 + (withIndex ? 1 : 0) + templates + 1)),
                 qPrintable(fx->messages.last()));
    else
        QCOMPARE(fx->messages.last(), QStringLiteral("提示|共还原电子文件：1件"));
    QCOMPARE(readFile(files() + name), QByteArray("点开头的文件"));
}

void TestXtszBackup::catalogueRestoreOverOneKeyMark_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("a catalogue restore that would succeed") << true;
    QTest::newRow("a catalogue restore that would fail") << false;
}

// A one-key restore killed amid the files leaves its mark; a 目录还原 then
// neither replaces nor removes it, whether it would succeed or fail: it is
// refused with what the mark says, and the one-key restore run again ends it.
void TestXtszBackup::catalogueRestoreOverOneKeyMark()
{
    QFETCH(bool, whole);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("one-key"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
    const QStringList filesThen = tree(files());
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/d.pdf"), "CHANGED"));

    XtszContentPanel::restoreCrashHook = [](const QString& at, int done) {
        return at == QLatin1String("files") && done == 1;
    };
    fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    XtszContentPanel::restoreCrashHook = nullptr;
    const QString notice = RestoreMark::notice(fx->dataDir());
    QVERIFY2(notice.startsWith(QStringLiteral("上次一键还原没有完成")), qPrintable(notice));

    QString file = folder + QStringLiteral("/db/adb.db");
    if (!whole) {
        file = fx->tmpPath(QStringLiteral("bad.db"));
        QVERIFY(writeFile(file, "不是数据库"));
    }
    QCOMPARE(fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), file),
             QStringLiteral("失败|目录还原失败\n") + notice);
    QCOMPARE(fx->messages.size(), 2);
    QCOMPARE(RestoreMark::notice(fx->dataDir()), notice);
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("后来的单位")));
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("oneKeyBackup|") + folder});

    QVERIFY(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder)
                .startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")));
    QCOMPARE(tree(files()), filesThen);
    QVERIFY(!treeShows(QStringLiteral("后来的单位")));
    QCOMPARE(RestoreMark::notice(fx->dataDir()), QString());
}

void TestXtszBackup::longNameCopied_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::addColumn<int>("bytes");
    for (int bytes : {236, 255}) {
        QTest::newRow(qPrintable(QStringLiteral("files backup and restore, %1 bytes").arg(bytes))) << false << bytes;
        QTest::newRow(qPrintable(QStringLiteral("one-key backup and restore, %1 bytes").arg(bytes))) << true << bytes;
    }
}

// A record whose 全宗号 is long holds a file whose name is as long as the file
// system takes (its stored name): the backups copy it, and their restores
// bring it back; one-key backup holds the catalogue too.
void TestXtszBackup::longNameCopied()
{
    QFETCH(bool, oneKey);
    QFETCH(int, bytes);
    // The name's length beside a short 全宗号, then a 全宗号 that makes it bytes long.
    QString probe;
    QVERIFY(!saveHolding(QStringLiteral("Q"), "短", &probe).isEmpty());
    const int others = QFileInfo(probe).fileName().toUtf8().size() - 1;
    QString name;
    QVERIFY(!saveHolding(QString(bytes - others, QLatin1Char('Q')), "长名字的文件", &name).isEmpty());
    QCOMPARE(QFileInfo(name).fileName().toUtf8().size(), bytes);

    const QString folder = fx->tmpPath(QStringLiteral("long"));
    QDir().mkpath(folder);
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/")) + name;
    const QString backedUp
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"), folder);
    QVERIFY2(backedUp.startsWith(QStringLiteral("提示|备份成功")), qPrintable(backedUp));
    QCOMPARE(readFile(inBackup), QByteArray("长名字的文件"));
    if (oneKey)
        QVERIFY(QFileInfo(folder + QStringLiteral("/db/adb.db")).isFile());

    QVERIFY(writeFile(files() + name, "后来的字节"));
    const QString restored
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"), folder);
    QVERIFY2(restored.startsWith(oneKey ? QStringLiteral("提示|还原成功") : QStringLiteral("提示|共还原电子文件：2件")),
             qPrintable(restored));
    QCOMPARE(readFile(files() + name), QByteArray("长名字的文件"));
    QCOMPARE(fileCount(files()), 2);
}

void TestXtszBackup::killedFilesRestoreTold_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("copied");
    QTest::addColumn<QByteArray>("bytes");    // of the two files after the kill
    QTest::addColumn<bool>("documentsKept"); // the records still have their documents
    QTest::newRow("killed after its mark, before the documents are cleared")
        << "files restore" << 0 << QByteArray("甲原有乙原有") << true;
    QTest::newRow("killed once the clearing is stored, before the first copy")
        << "files restore cleared" << 0 << QByteArray("甲原有乙原有") << false;
    QTest::newRow("killed after its first file") << "files restore" << 1 << QByteArray("甲备份乙原有") << false;
    QTest::newRow("killed after its last file, before it is told")
        << "files restore done" << 2 << QByteArray("甲备份乙备份") << false;
}

// A 原文还原 killed at any of its steps: its mark lists the records whose
// documents it clears before they are cleared. The next login says that the
// restore is unfinished and how many of those records have lost their
// documents by then (none before the clearing is stored), and the restore run
// again says it too, as one run whole would, and ends the mark.
void TestXtszBackup::killedFilesRestoreTold()
{
    QFETCH(QString, step);
    QFETCH(int, copied);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, documentsKept);
    QString first;
    QString second;
    const QStringList ids{saveHolding(QStringLiteral("Z301"), "甲原有", &first),
                          saveHolding(QStringLiteral("Z302"), "乙原有", &second)};
    QVERIFY(!ids.contains(QString()));
    BuArchiveCategoryLevel records(fx->business()->session(), fileLevel());
    QCOMPARE(records.updateFullSearchIndex(ids, true), QString());
    const QString folder = fx->tmpPath(QStringLiteral("files-backup"));
    QVERIFY(writeFile(folder + QLatin1Char('/') + first, "甲备份"));
    QVERIFY(writeFile(folder + QLatin1Char('/') + second, "乙备份"));
    const QString cleared = QStringLiteral("已清除2条记录的全文索引，请重新建立全文索引");

    const QStringList logged = fx->adminLog();
    QStringList steps;
    XtszContentPanel::restoreCrashHook = [&](const QString& at, int done) {
        steps << QStringLiteral("%1:%2").arg(at).arg(done);
        // Every step before the kill finds the mark listing both records.
        QStringList listed;
        const QStringList lines
            = QString::fromUtf8(readFile(fx->dataDir() + QStringLiteral(".restore-cleared"))).split(QLatin1Char('\n'));
        for (const QString& id : ids)
            if (lines.contains(id.toUpper()))
                listed << id;
        if (listed != ids)
            steps << QStringLiteral("unlisted");
        return at == step && done == copied;
    };
    fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder);
    XtszContentPanel::restoreCrashHook = nullptr;
    QCOMPARE(steps.last(), step + QLatin1Char(':') + QString::number(copied));
    QVERIFY2(!steps.contains(QStringLiteral("unlisted")), qPrintable(steps.join(QLatin1Char(' '))));
    QCOMPARE(fx->messages, QStringList());
    QCOMPARE(fx->adminLog(), logged);
    QCOMPARE(readFile(files() + first) + readFile(files() + second), bytes);
    for (const QString& id : ids) {
        VeskArchiveLevelRecordData record;
        QCOMPARE(records.loadArchive(id, record), QString());
        QCOMPARE(record.fullSearchIndex, documentsKept);
    }

    // The next login.
    const QString told = RestoreMark::check(fx->dataDir());
    QVERIFY2(told.startsWith(QStringLiteral("上次原文还原没有完成")), qPrintable(told));
    if (documentsKept) {
        QVERIFY2(told.endsWith(QLatin1Char('\n') + folder), qPrintable(told));
    } else {
        QVERIFY2(told.contains(QLatin1Char('\n') + folder + QLatin1Char('\n')), qPrintable(told));
        QVERIFY2(told.endsWith(QLatin1Char('\n') + cleared), qPrintable(told));
    }
    // A catalogue restore would replace the mark: it is refused with it.
    QCOMPARE(fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), fx->tmpPath(QStringLiteral("any.db"))),
             QStringLiteral("失败|目录还原失败\n") + told);

    QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder),
             QStringLiteral("提示|共还原电子文件：2件\n") + cleared);
    QCOMPARE(readFile(files() + first) + readFile(files() + second), QByteArray("甲备份乙备份"));
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QVERIFY(!QFileInfo::exists(RestoreMark::file(fx->dataDir())));
}

namespace {

// A record id as the store writes them.
QString someId(int n)
{
    return QStringLiteral("%1-0000-4000-8000-00000000ABCD").arg(n, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void TestXtszBackup::clearedListRead_data()
{
    // "{1}" and "{2}" stand for the ids of two records without documents,
    // "{3}" for one that has its document; someId() names no record.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("cleared");
    QTest::addColumn<int>("ignored");
    QTest::newRow("ids, each once") << QByteArray("{1}\n{2}\n") << 2 << 0;
    // The same id in other letter case or with white space is the same record;
    // lines that are no id (braces, a word, a long line, a cut id) are left.
    QTest::newRow("ids again and lines that are none")
        << QByteArray("{1}\n  {2l} \r\n{2}\n\n{{1}}\ngarbage\n" + QByteArray(5000, 'f') + "\n{1cut}\n{1}")
        << 2 << 4;
    // Many short lines: read as a stream, nothing of them kept.
    QByteArray many;
    for (int i = 0; i < 400000; ++i)
        many += "x\n";
    QTest::newRow("a large list of short lines") << QByteArray(many + "{1}\n") << 1 << 400000;
    // What is counted is what is true: a long list of ids that no record
    // holds, and a record whose document is there, count for nothing.
    QByteArray strangers;
    for (int i = 0; i < 200000; ++i)
        strangers += someId(i).toLatin1() + '\n';
    QTest::newRow("ids no record holds") << QByteArray(strangers + "{2}\n") << 1 << 0;
    QTest::newRow("a record with its document") << QByteArray("{1}\n{3}\n") << 1 << 0;
}

// The list of the records an unfinished 原文还原 cleared, as the next login
// and the restore run again read it: ids of records of the catalogue that
// have no document, each once; other lines are ignored, and counted at the
// login.
void TestXtszBackup::clearedListRead()
{
    QFETCH(QByteArray, list);
    QFETCH(int, cleared);
    QFETCH(int, ignored);
    QString name;
    const QStringList records{saveHolding(QStringLiteral("Z301"), "甲", &name),
                              saveHolding(QStringLiteral("Z302"), "乙", &name),
                              saveHolding(QStringLiteral("Z303"), "丙", &name)};
    QVERIFY(!records.contains(QString()));
    QCOMPARE(BuArchiveCategoryLevel(fx->business()->session(), fileLevel()).updateFullSearchIndex({records.at(2)}, true),
             QString());
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray id = records.at(i).toUpper().toLatin1();
        list.replace("{" + QByteArray::number(i + 1) + "l}", id.toLower());
        list.replace("{" + QByteArray::number(i + 1) + "cut}", id.left(35));
        list.replace("{" + QByteArray::number(i + 1) + "}", id);
    }
    const QString folder = fx->tmpPath(QStringLiteral("files-backup"));
    QVERIFY(writeFile(folder + QStringLiteral("/文书档案/a.pdf"), "A"));
    QCOMPARE(RestoreMark::set(fx->dataDir(), folder, RestoreMark::Files), QString());
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral(".restore-cleared"), list));

    const QString note = QStringLiteral("\n已清除%1条记录的全文索引，请重新建立全文索引").arg(cleared);
    QCOMPARE(RestoreMark::check(fx->dataDir()),
             QStringLiteral("上次原文还原没有完成，电子文件可能一部分已还原、一部分未还原。\n请再次从文件夹还原电子文件：\n")
                 + folder + note
                 + (ignored == 0 ? QString()
                                 : QStringLiteral("\n还原标记的记录清单中有%1行不是记录号，未计入").arg(ignored)));
    QStringList ids;
    QVERIFY(RestoreMark::present(fx->dataDir(), nullptr, nullptr, &ids));
    QCOMPARE(ids.size(), cleared);
    for (const QString& id : qAsConst(ids))
        QVERIFY2(id == records.at(0).toUpper() || id == records.at(1).toUpper(), qPrintable(id));

    QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder),
             QStringLiteral("提示|共还原电子文件：1件") + note);
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QVERIFY(!QFileInfo::exists(fx->dataDir() + QStringLiteral(".restore-cleared")));
}

void TestXtszBackup::killedBackupNeverRestored_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("copied");
    QTest::newRow("one-key backup killed amid the files") << "oneKeyBackup_toolButton" << "files" << 2;
    QTest::newRow("one-key backup killed amid the templates") << "oneKeyBackup_toolButton" << "xlsx" << 1;
    QTest::newRow("files backup killed amid the files") << "backupFiles_toolButton" << "files backup" << 2;
}

// A backup killed after a few files, into a folder that holds an older whole
// backup: the next login says that it did not end and where; a restore from
// that folder (one-key, or of its files) is refused before anything changes.
// The backup run again whole ends both marks, and the restore runs.
void TestXtszBackup::killedBackupNeverRestored()
{
    QFETCH(QString, backup);
    QFETCH(QString, step);
    QFETCH(int, copied);
    const bool oneKey = backup == QLatin1String("oneKeyBackup_toolButton");
    const QString kind = oneKey ? QStringLiteral("一键备份") : QStringLiteral("原文备份");
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("killed-backup"));
    QVERIFY(fx->clickWith(backup, folder).startsWith(QStringLiteral("提示|备份成功")));
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/d.pdf"), "CHANGED"));
    const QStringList filesNow = tree(files());
    const QStringList logged = fx->adminLog();

    // A login while the backup runs takes it for no backup that did not end.
    QStringList asked;
    QString toldMeanwhile = QStringLiteral("not asked");
    XtszContentPanel::backupCrashHook = [&](const QString& at, int done) {
        asked << at + QLatin1Char(':') + QString::number(done);
        if (at != step || done != copied)
            return false;
        toldMeanwhile = RestoreMark::check(fx->dataDir());
        return true;
    };
    fx->clickWith(backup, folder);
    XtszContentPanel::backupCrashHook = nullptr;
    QCOMPARE(asked.last(), step + QLatin1Char(':') + QString::number(copied));
    QCOMPARE(toldMeanwhile, QString());
    QCOMPARE(fx->messages.size(), 1);
    QCOMPARE(fx->adminLog(), logged);

    // The next login.
    const QString told = RestoreMark::check(fx->dataDir());
    QVERIFY2(told.startsWith(QStringLiteral("上次") + kind + QStringLiteral("没有完成")), qPrintable(told));
    QVERIFY2(told.endsWith(QStringLiteral("\n请再次") + kind + QStringLiteral("到文件夹：\n") + folder), qPrintable(told));

    const QString refusal = QStringLiteral("文件夹[%1]中的%2没有完成，不能从中还原，请再次%2到此文件夹\n没有还原任何文件")
                                .arg(folder, kind);
    if (oneKey) {
        QCOMPARE(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder),
                 QStringLiteral("失败|一键还原失败\n") + refusal);
        QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder + QStringLiteral("/files")),
                 QStringLiteral("错误|") + refusal);
    } else {
        QCOMPARE(fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder), QStringLiteral("错误|") + refusal);
    }
    QCOMPARE(tree(files()), filesNow);
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("后来的单位")));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QCOMPARE(fx->adminLog(), logged);

    QVERIFY(fx->clickWith(backup, folder).startsWith(QStringLiteral("提示|备份成功")));
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(folder)));
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(fx->dataDir())));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "LATER"));
    const QString restored
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"), folder);
    QVERIFY2(restored.startsWith(oneKey ? QStringLiteral("提示|还原成功") : QStringLiteral("提示|共还原电子文件")),
             qPrintable(restored));
    QCOMPARE(tree(files()), filesNow);
}

void TestXtszBackup::lackingBackupNeverRestored_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("its files part a link to another disk") << QStringLiteral("files");
    QTest::newRow("its templates part a link to another disk") << QStringLiteral("xlsx");
}

// A one-key backup whose part is a link to a folder elsewhere ends without
// that part and says so; a one-key restore from its folder tells what the
// backup lacks and, unless the user says so, restores nothing (neither the
// catalogue of that moment nor any file); once a backup there is whole, the
// folder is restored from.
void TestXtszBackup::lackingBackupNeverRestored()
{
    QFETCH(QString, part);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("lacking"));
    const QString elsewhere = fx->tmpPath(QStringLiteral("otherdisk/") + part);
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(folder));
    const QString link = folder + QLatin1Char('/') + part;
    QVERIFY(QFile::link(elsewhere, link));
    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    const QString named = QStringLiteral("\n[%1]是链接，未备份其中的电子文件").arg(link);
    QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份文件："))
                 && told.endsWith(QStringLiteral("另有1处未备份：") + named),
             qPrintable(told));
    QCOMPARE(tree(elsewhere), QStringList());
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(fx->dataDir())));
    addUnit(QStringLiteral("后来的单位"));
    fx->page()->refesh();
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    const QStringList filesNow = tree(files());
    const QStringList logged = fx->adminLog();

    // Asked first, the answer no (the default): nothing changes.
    const QString asked = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(asked.startsWith(QStringLiteral("提示|文件夹[%1]中的一键备份不完整，备份时：").arg(folder) + named)
                 && asked.endsWith(QStringLiteral("是否还原？")),
             qPrintable(asked));
    QCOMPARE(tree(files()), filesNow);
    fx->page()->refesh();
    QVERIFY(treeShows(QStringLiteral("后来的单位")));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QCOMPARE(fx->adminLog(), logged);

    // The link gone, the next backup is whole and the folder restores.
    QVERIFY(QFile::remove(link));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(!QFileInfo::exists(RestoreMark::lackingFile(folder)));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "LATER"));
    const QString restored = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(restored.startsWith(QStringLiteral("提示|还原成功")), qPrintable(restored));
    QCOMPARE(tree(files()), filesNow);
}

void TestXtszBackup::backupUnderRestoreMark_data()
{
    QTest::addColumn<QString>("restore");
    QTest::addColumn<QString>("backup");
    for (const char* restore : {"oneKeyRestore_toolButton", "restoreFiles_toolButton", "restoryDatabase_toolButton"})
        for (const char* backup : {"oneKeyBackup_toolButton", "backupFiles_toolButton"})
            QTest::newRow(qPrintable(QStringLiteral("%1 under %2").arg(QLatin1String(backup), QLatin1String(restore))))
                << QString::fromLatin1(restore) << QString::fromLatin1(backup);
}

// A restore killed part-way leaves the data directory part old, part new: a
// backup of it is refused, with what the restore's mark says and that the
// restore is to be finished first; its folder is not touched, nor marked.
// Once the restore is run again whole, the backup runs.
void TestXtszBackup::backupUnderRestoreMark()
{
    QFETCH(QString, restore);
    QFETCH(QString, backup);
    fillFiles();
    const QString from = fx->tmpPath(QStringLiteral("one-key"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), from).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "CHANGED"));
    const QString source = restore == QLatin1String("oneKeyRestore_toolButton") ? from
                           : restore == QLatin1String("restoreFiles_toolButton")
                               ? from + QStringLiteral("/files")
                               : from + QStringLiteral("/db/adb.db");
    XtszContentPanel::restoreCrashHook = [](const QString& at, int done) {
        return (at == QLatin1String("files") || at == QLatin1String("files restore") || at == QLatin1String("catalogue index"))
               && done <= 1;
    };
    fx->clickWith(restore, source);
    XtszContentPanel::restoreCrashHook = nullptr;
    QCOMPARE(fx->messages.size(), 1);
    const QString notice = RestoreMark::notice(fx->dataDir());
    QVERIFY(!notice.isEmpty());

    const QString folder = fx->tmpPath(QStringLiteral("target"));
    QVERIFY(writeFile(folder + QStringLiteral("/以前的/x.pdf"), "X"));
    const QStringList before = tree(folder);
    const QStringList logged = fx->adminLog();
    QCOMPARE(fx->clickWith(backup, folder),
             QStringLiteral("错误|") + notice + QStringLiteral("\n请先完成还原再备份\n没有备份任何文件"));
    QCOMPARE(tree(folder), before);
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(fx->dataDir())));
    QCOMPARE(fx->adminLog(), logged);
    QCOMPARE(RestoreMark::notice(fx->dataDir()), notice);

    const QString done = fx->clickWith(restore, source);
    QVERIFY2(done.startsWith(QStringLiteral("提示|")), qPrintable(done));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QVERIFY(fx->clickWith(backup, folder).startsWith(QStringLiteral("提示|备份成功")));
}

void TestXtszBackup::backupMarkNameTaken_data()
{
    markNameTaken_data();
}

// Whatever holds the name of a backup's mark in its folder, the mark is
// written to a new file and renamed into place: a link is replaced, never
// written through, a FIFO never waited on, an empty folder removed; a folder
// that holds something refuses the backup before it copies anything.
void TestXtszBackup::backupMarkNameTaken()
{
    QFETCH(QString, kind);
    QFETCH(bool, runs);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("marked"));
    QVERIFY(QDir().mkpath(folder));
    const QString mark = RestoreMark::backupFile(folder);
    const QString target = fx->tmpPath(QStringLiteral("user/settings.conf"));
    QVERIFY(takeName(kind, mark, target, fx->tmpPath(QStringLiteral("user/none"))));

    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QCOMPARE(readFile(target), QByteArray("the user's own file"));
    QVERIFY(!QFileInfo::exists(fx->tmpPath(QStringLiteral("user/none"))));
    struct stat status;
    if (runs) {
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
        QVERIFY(::lstat(QFile::encodeName(mark).constData(), &status) != 0); // removed once whole
        return;
    }
    QCOMPARE(told, QStringLiteral("错误|无法写入备份标记：") + mark
                       + QStringLiteral("：文件夹不是空的\n没有备份任何文件"));
    QCOMPARE(readFile(mark + QStringLiteral("/note")), QByteArray("N"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/files")));
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(fx->dataDir())));
}

// 目录备份 into a file whose name is as long as the file system takes: its
// copy is written under a short scratch name beside it.
void TestXtszBackup::databaseBackupUnderLongName()
{
    const QString file = fx->tmpPath(QStringLiteral("copies/") + QString(252, QLatin1Char('a')) + QStringLiteral(".db"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QCOMPARE(fx->clickWith(QStringLiteral("backupDatabase_toolButton"), file), QStringLiteral("提示|目录备份成功"));
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
}

void TestXtszBackup::restoreRefusesLinkedCategoryFolder_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::newRow("files restore") << false;
    QTest::newRow("one-key restore") << true;
}

// A category's folder in the data directory that is a link to another
// category's folder: a restore that would write into it is refused before
// anything changes, and the other category's file keeps its bytes.
void TestXtszBackup::restoreRefusesLinkedCategoryFolder()
{
    QFETCH(bool, oneKey);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("linked-category"));
    QVERIFY(fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"), folder)
                .startsWith(QStringLiteral("提示|备份成功")));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    QVERIFY(writeFile(inBackup + QStringLiteral("文书档案/d.pdf"), "备份中文书档案的文件"));
    const QString linked = files() + QStringLiteral("文书档案");
    QVERIFY(QDir(linked).removeRecursively());
    QVERIFY(QFile::link(files() + QStringLiteral("科技档案"), linked));
    const QStringList before = tree(files());

    const QString told = fx->clickWith(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"),
                                       folder);
    const QString refusal
        = QStringLiteral("档案门类[文书档案]的文件夹[%1]是链接，未读写其电子文件\n没有还原任何文件").arg(linked);
    QCOMPARE(told, oneKey ? QStringLiteral("失败|目录还原失败\n") + refusal : QStringLiteral("错误|") + refusal);
    QCOMPARE(tree(files()), before);
    QCOMPARE(readFile(files() + QStringLiteral("科技档案/d.pdf")), QByteArray("D"));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
}

void TestXtszBackup::heldScratchLikeFiles_data()
{
    QTest::addColumn<QString>("through");
    QTest::newRow("原文备份") << QStringLiteral("backupFiles");
    QTest::newRow("一键备份") << QStringLiteral("oneKeyBackup");
    QTest::newRow("原文还原") << QStringLiteral("restoreFiles");
    QTest::newRow("一键还原") << QStringLiteral("oneKeyRestore");
    QTest::newRow("the login check after an unfinished restore") << QStringLiteral("login");
}

// A record holds files whose names look like scratch copies of every form the
// program writes: they are its files. The backups copy and count them, the
// restores bring them back, and neither a walk nor the login check removes
// them; a scratch copy beside them that no record holds is still no file.
void TestXtszBackup::heldScratchLikeFiles()
{
    QFETCH(QString, through);
    QString name;
    const QString id = saveHolding(QStringLiteral("Z301"), "记录的文件", &name);
    QVERIFY(!id.isEmpty());
    const BuVeskArchiveCategoryData* category = fileLevel()->category;
    const QString inCategory = name.mid(category->category.name.size() + 1);
    const QString way = inCategory.left(inCategory.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList rows;
    QStringList held; // below "files/"
    for (const QString& form : scratchLikeNames(QFileInfo(name).fileName())) {
        rows << way + form;
        held << category->category.name + QLatin1Char('/') + way + form;
    }
    QVERIFY(addFileRows(fx->dataDir() + QStringLiteral("db/adb.db"), category->category.tableName, id, rows));
    const QString loose = category->category.name + QLatin1Char('/') + way + QStringLiteral(".~zzzzzzzzzzzzz.part");
    for (const QString& file : qAsConst(held))
        QVERIFY(writeFile(files() + file, "备份时的字节"));
    QVERIFY(writeFile(files() + loose, "S"));

    if (through == QLatin1String("login")) {
        QCOMPARE(RestoreMark::set(fx->dataDir(), fx->tmpPath(QStringLiteral("any"))), QString());
        const QString told = RestoreMark::check(fx->dataDir(), HeldFileChanges::holdsFile(fx->business()));
        QVERIFY2(told.startsWith(QStringLiteral("上次一键还原没有完成")), qPrintable(told));
        for (const QString& file : qAsConst(held))
            QCOMPARE(readFile(files() + file), QByteArray("备份时的字节"));
        QVERIFY(!QFileInfo::exists(files() + loose));
        return;
    }
    const bool oneKey = through.startsWith(QLatin1String("oneKey"));
    const QString folder = fx->tmpPath(QStringLiteral("held"));
    QDir().mkpath(folder);
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    const QString backedUp
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"), folder);
    if (oneKey)
        QVERIFY2(backedUp.startsWith(QStringLiteral("提示|备份成功")), qPrintable(backedUp));
    else
        QCOMPARE(backedUp, QStringLiteral("提示|备份成功，共备份电子文件：%1件").arg(1 + held.size()));
    for (const QString& file : qAsConst(held))
        QCOMPARE(readFile(inBackup + file), QByteArray("备份时的字节"));
    QVERIFY(!QFileInfo::exists(inBackup + loose));
    if (through.endsWith(QLatin1String("Backup")) || through == QLatin1String("backupFiles"))
        return;

    for (const QString& file : qAsConst(held))
        QVERIFY(writeFile(files() + file, "后来的字节"));
    const QString restored
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"), folder);
    if (oneKey)
        QVERIFY2(restored.startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")), qPrintable(restored));
    else
        QCOMPARE(restored, QStringLiteral("提示|共还原电子文件：%1件").arg(1 + held.size()));
    for (const QString& file : qAsConst(held))
        QCOMPARE(readFile(files() + file), QByteArray("备份时的字节"));
    QVERIFY(!QFileInfo::exists(files() + loose));
    QStringList kept;
    BuArchiveCategoryLevel(fx->business()->session(), fileLevel()).loadAttachment(id, kept);
    QCOMPARE(kept.size(), 1 + held.size());
}

void TestXtszBackup::usersScratchLikeFilesKept_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("where"); // the user's files below the chosen folder, or "files/"
    QTest::newRow("原文备份 into a folder of the user's") << QStringLiteral("backupFiles") << QString();
    QTest::newRow("一键备份 into a folder of the user's") << QStringLiteral("oneKeyBackup") << QStringLiteral("files/");
    QTest::newRow("原文还原 beside loose files of the category folder")
        << QStringLiteral("restoreFiles") << QStringLiteral("data");
}

// Files the program never wrote that look like its scratch copies in another
// place (the index's and the database's forms, the copies' older form) stay
// where the user put them: in the folder chosen for a backup, and in a
// category's folder a restore writes into.
void TestXtszBackup::usersScratchLikeFilesKept()
{
    QFETCH(QString, button);
    QFETCH(QString, where);
    fillFiles();
    const QString folder = fx->tmpPath(QStringLiteral("用户的文件夹"));
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QStringList users{QStringLiteral("x.") + hex + QStringLiteral(".part"),
                            QStringLiteral("文书档案/report.") + hex + QStringLiteral(".part"),
                            QStringLiteral("文书档案/.report.") + hex + QStringLiteral(".part-journal"),
                            QStringLiteral(".notes.20231201.part"),
                            QStringLiteral("文书档案/.a.pdf.0k2m9x7q1b3zd.part")};
    const QString base = where == QLatin1String("data") ? files() : folder + QLatin1Char('/') + where;
    for (const QString& file : users)
        QVERIFY(writeFile(base + file, "用户的字节"));
    if (where == QLatin1String("data"))
        QVERIFY(writeFile(folder + QStringLiteral("/文书档案/c.ofd"), "备份的字节"));

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("提示|")), qPrintable(told));
    for (const QString& file : users)
        QCOMPARE(readFile(base + file), QByteArray("用户的字节"));
    if (where == QLatin1String("data"))
        QCOMPARE(told, QStringLiteral("提示|共还原电子文件：1件"));
}

void TestXtszBackup::linkedSubFolderLeft_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("outside"); // the link leads outside the data directory, else to another category's folder
    QTest::newRow("原文还原, a link to another category's folder") << QStringLiteral("restoreFiles") << false;
    QTest::newRow("原文还原, a link outside the data directory") << QStringLiteral("restoreFiles") << true;
    QTest::newRow("一键还原, a link to another category's folder") << QStringLiteral("oneKeyRestore") << false;
    QTest::newRow("原文备份, a link outside the data directory") << QStringLiteral("backupFiles") << true;
    QTest::newRow("一键备份, a link to another category's folder") << QStringLiteral("oneKeyBackup") << false;
}

// A sub-folder of a category's folder in the data directory is a link, to
// another category's folder or outside the data directory: a restore writes
// nothing through it, a backup copies nothing behind it, and both name it.
void TestXtszBackup::linkedSubFolderLeft()
{
    QFETCH(QString, button);
    QFETCH(bool, outside);
    const bool oneKey = button.startsWith(QLatin1String("oneKey"));
    const bool backup = button.endsWith(QLatin1String("Backup")) || button == QLatin1String("backupFiles");
    const QString leadsTo = outside ? fx->tmpPath(QStringLiteral("外面/Z301-2024-Y-办公室"))
                                    : files() + QStringLiteral("第二门类/Z301-2024-Y-办公室");
    QVERIFY(writeFile(leadsTo + QStringLiteral("/乙.pdf"), "乙的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/甲.pdf"), "甲的字节"));
    const QString link = files() + QStringLiteral("文书档案/Z301-2024-Y-办公室");
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    if (!backup) {
        QVERIFY(fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"), folder)
                    .startsWith(QStringLiteral("提示|备份成功")));
        QVERIFY(writeFile(inBackup + QStringLiteral("文书档案/Z301-2024-Y-办公室/乙.pdf"), "备份的字节"));
        QVERIFY(writeFile(inBackup + QStringLiteral("文书档案/Z301-2024-Y-办公室/新.pdf"), "新的字节"));
    }
    QVERIFY(QFile::link(leadsTo, link));
    const QStringList before = tree(QFileInfo(leadsTo).path());

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    const QString named = QStringLiteral("\n[%1]是链接，未%2其中的电子文件")
                              .arg(link, backup ? QStringLiteral("备份") : QStringLiteral("还原"));
    // What was left is told with how many, never as a success.
    QVERIFY2(told.startsWith(QStringLiteral("警告|")) && told.contains(QStringLiteral("另有1处未"))
                 && told.contains(named) && !told.contains(QStringLiteral("成功")),
             qPrintable(told));
    // The backup holds the other category's file too, under its own path.
    if (button == QLatin1String("restoreFiles"))
        QCOMPARE(told, QStringLiteral("警告|还原未完成，已还原电子文件：%1件，另有1处未还原：").arg(outside ? 1 : 2) + named);
    if (button == QLatin1String("backupFiles"))
        QCOMPARE(told, QStringLiteral("警告|备份未完成，已备份电子文件：1件，另有1处未备份：") + named);
    QCOMPARE(tree(QFileInfo(leadsTo).path()), before);
    QVERIFY(QFileInfo(link).isSymLink());
    if (backup)
        QVERIFY(!QFileInfo::exists(inBackup + QStringLiteral("文书档案/Z301-2024-Y-办公室")));
}

void TestXtszBackup::backupLinkIntoDataLeft_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("linked"); // the folder of the backup that is a link, below the backup's files
    QTest::addColumn<QString>("leadsTo"); // below the data directory, or "outside/..." below the test's folder
    for (const char* button : {"backupFiles", "oneKeyBackup"}) {
        const QString name = QString::fromLatin1(button);
        QTest::newRow(qPrintable(name + QStringLiteral(", a category's folder to another's")))
            << name << QStringLiteral("文书档案") << QStringLiteral("files/科技档案");
        QTest::newRow(qPrintable(name + QStringLiteral(", at depth 2")))
            << name << QStringLiteral("文书档案/甲") << QStringLiteral("files/科技档案/甲");
        QTest::newRow(qPrintable(name + QStringLiteral(", at depth 3")))
            << name << QStringLiteral("文书档案/甲/乙") << QStringLiteral("files/科技档案/甲/乙");
        QTest::newRow(qPrintable(name + QStringLiteral(", to the templates"))) << name << QStringLiteral("文书档案")
                                                                               << QStringLiteral("xlsx");
        QTest::newRow(qPrintable(name + QStringLiteral(", outside the data directory")))
            << name << QStringLiteral("文书档案/甲") << QStringLiteral("outside/甲");
    }
    QTest::newRow("oneKeyBackup, its files part to the templates")
        << "oneKeyBackup" << QString() << QStringLiteral("xlsx");
    QTest::newRow("oneKeyBackup, its catalogue's folder to a category's")
        << "oneKeyBackup" << QStringLiteral("../db") << QStringLiteral("files/科技档案");
    QTest::newRow("oneKeyBackup, its index's folder to a category's")
        << "oneKeyBackup" << QStringLiteral("../fullsearchindex") << QStringLiteral("files/科技档案");
}

// The folder chosen for a backup holds a link, at any depth, that leads into
// the data directory (another category's folder, the templates, the files
// part of a one-key backup, the catalogue's or the index's folder): nothing
// is written through it, it is named for what was not backed up there, and
// no live file changes. A link that leads elsewhere is the user's own layout
// and is followed.
void TestXtszBackup::backupLinkIntoDataLeft()
{
    QFETCH(QString, button);
    QFETCH(QString, linked);
    QFETCH(QString, leadsTo);
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/甲/乙/丙/x.pdf"), "文书档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/甲/乙/丙/x.pdf"), "科技档案的字节"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/甲/乙/x.pdf"), "科技档案的字节"));
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files") : QString());
    const bool outside = leadsTo.startsWith(QLatin1String("outside/"));
    const QString target = outside ? fx->tmpPath(leadsTo) : fx->dataDir() + leadsTo;
    const QString link = QDir::cleanPath(inBackup + QLatin1Char('/') + linked);
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(target, link));
    const QStringList live = tree(files()) + tree(fx->dataDir() + QStringLiteral("xlsx"));

    // The one-key backup copies the index when there is one.
    if (linked == QLatin1String("../fullsearchindex"))
        QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("档案全文内容")));

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    const QString what = linked == QLatin1String("../db")                   ? QStringLiteral("未备份目录（数据库）")
                         : linked == QLatin1String("../fullsearchindex") ? QStringLiteral("未备份全文索引")
                                                                          : QStringLiteral("未备份其中的电子文件");
    const QString named = QStringLiteral("\n[%1]是链接，").arg(link) + what;
    QVERIFY(QFileInfo(link).isSymLink());
    if (outside) {
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")) && !told.contains(QStringLiteral("链接")), qPrintable(told));
        QCOMPARE(readFile(target + QStringLiteral("/乙/丙/x.pdf")), QByteArray("文书档案的字节"));
        QCOMPARE(tree(files()) + tree(fx->dataDir() + QStringLiteral("xlsx")), live);
        return;
    }
    if (linked == QLatin1String("../db")) {
        QCOMPARE(told, QStringLiteral("失败|目录备份失败") + named);
        // The backup is not whole: its folder says so.
        QVERIFY(QFileInfo::exists(RestoreMark::backupFile(folder)));
    } else {
        QVERIFY2(told.startsWith(QStringLiteral("警告|备份未完成，已备份")) && told.endsWith(QStringLiteral("另有1处未备份：") + named),
                 qPrintable(told));
    }
    // Nothing of the data directory's files and templates changed, and
    // nothing was written among them.
    QCOMPARE(tree(files()) + tree(fx->dataDir() + QStringLiteral("xlsx")), live);
}

void TestXtszBackup::folderSwappedForLinkDuringRestore_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::addColumn<bool>("missing"); // the folder is not in the data directory yet: a link takes its place
    QTest::newRow("原文还原, a folder swapped for a link") << false << false;
    QTest::newRow("原文还原, a link where a folder is to be made") << false << true;
    QTest::newRow("一键还原, a folder swapped for a link") << true << false;
    QTest::newRow("一键还原, a link where a folder is to be made") << true << true;
}

// Between the listing of a restore and its first copy, a folder of the files
// tree it writes into is swapped for a link to a folder outside the data
// directory, or a link takes the place of a folder it is to make: nothing is
// written through the link, and every file counted as restored lies in the
// data directory. A link met where the folder is opened is named, and the
// files behind it are not counted.
void TestXtszBackup::folderSwappedForLinkDuringRestore()
{
    QFETCH(bool, oneKey);
    QFETCH(bool, missing);
    const int count = 40;
    const QString swapped = files() + QStringLiteral("文书档案/卷");
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(swapped + QStringLiteral("/%1.pdf").arg(i), "原有"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/别的.pdf"), "原有"));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    QVERIFY(fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup_toolButton" : "backupFiles_toolButton"), folder)
                .startsWith(QStringLiteral("提示|备份成功")));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(inBackup + QStringLiteral("文书档案/卷/%1.pdf").arg(i), "备份的字节"));
    if (missing)
        QVERIFY(QDir(swapped).removeRecursively());
    const QString outside = fx->tmpPath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    bool swappedOnce = false;
    XtszFolderWalk::listedHook = [&](const QString& target) {
        if (swappedOnce || QDir::cleanPath(target) != QDir::cleanPath(files()))
            return;
        swappedOnce = (missing || QDir().rename(swapped, swapped + QStringLiteral(".moved")))
                      && QFile::link(outside, swapped);
    };
    const QString told
        = fx->clickWith(QLatin1String(oneKey ? "oneKeyRestore_toolButton" : "restoreFiles_toolButton"), folder);
    XtszFolderWalk::listedHook = nullptr;
    QVERIFY(swappedOnce);
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    // A restore that left the link is not told as whole.
    QVERIFY2(told.startsWith(missing ? QStringLiteral("警告|还原未完成") : QStringLiteral("提示|")), qPrintable(told));
    if (missing)
        QVERIFY2(told.contains(QStringLiteral("另有1处未还原：")) && told.contains(QStringLiteral("\n[%1]是链接，未还原其中的电子文件").arg(swapped)), qPrintable(told));
    // The files counted are the data directory's that got the backup's bytes.
    int restored = 0;
    for (const QString& line : tree(files()))
        restored += line.endsWith(QStringLiteral("=备份的字节")) ? 1 : 0;
    QCOMPARE(restored, missing ? 0 : count);
    const QRegularExpression counted(oneKey ? QStringLiteral("[共已]还原文件：(\\d+)件") : QStringLiteral("[共已]还原电子文件：(\\d+)件"));
    const int others = oneKey ? fileCount(fx->dataDir() + QStringLiteral("xlsx")) + 1
                                    + (QFileInfo::exists(FullSearchText::indexFolder(fx->dataDir())
                                                         + FullSearchText::indexFileName())
                                           ? 1
                                           : 0)
                              : 0;
    QCOMPARE(counted.match(told).captured(1).toInt(), restored + 1 + others);
}

void TestXtszBackup::oddEntriesNamed_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("原文还原") << QStringLiteral("restoreFiles");
    QTest::newRow("一键还原") << QStringLiteral("oneKeyRestore");
    QTest::newRow("原文备份") << QStringLiteral("backupFiles");
}

// What is neither a folder nor a file (a link that leads nowhere, a FIFO, a
// link to a FIFO) in the folder a restore reads, or in the files tree a
// backup reads, is left and named, never waited on; the files beside it are
// copied. In the files tree every link is named as a link.
void TestXtszBackup::oddEntriesNamed()
{
    QFETCH(QString, button);
    const bool backup = button == QLatin1String("backupFiles");
    const bool oneKey = button == QLatin1String("oneKeyRestore");
    const QString folder = fx->tmpPath(QStringLiteral("odd"));
    QString source = folder + QLatin1Char('/');
    if (oneKey) {
        QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
        source = folder + QStringLiteral("/files/");
        fx->messages.clear();
    }
    if (backup)
        source = files();
    QVERIFY(writeFile(source + QStringLiteral("文书档案/a.pdf"), "A"));
    QVERIFY(writeFile(fx->tmpPath(QStringLiteral("elsewhere/pipe.keep")), "P"));
    QCOMPARE(::mkfifo(QFile::encodeName(fx->tmpPath(QStringLiteral("elsewhere/pipe"))).constData(), 0600), 0);
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("nowhere")), source + QStringLiteral("文书档案/b-dangling.pdf")));
    QCOMPARE(::mkfifo(QFile::encodeName(source + QStringLiteral("文书档案/c-fifo.pdf")).constData(), 0600), 0);
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("elsewhere/pipe")), source + QStringLiteral("文书档案/d-to-fifo.pdf")));

    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    const QString lead = backup   ? QStringLiteral("警告|备份未完成，已备份电子文件：1件，另有3处未备份：")
                         : oneKey ? QStringLiteral("警告|还原未完成，请重新打开软件！\n已还原文件：")
                                  : QStringLiteral("警告|还原未完成，已还原电子文件：1件，另有3处未还原：");
    QVERIFY2(told.startsWith(lead) && told.contains(QStringLiteral("另有3处未")), qPrintable(told));
    const QString base = QDir::cleanPath(source) + QStringLiteral("/文书档案/");
    if (backup) {
        QVERIFY2(told.endsWith(QStringLiteral("\n[%1b-dangling.pdf]、[%1d-to-fifo.pdf]是链接，未备份其中的电子文件"
                                              "\n[%1c-fifo.pdf]是无效的链接或特殊文件，未备份")
                                   .arg(base)),
                 qPrintable(told));
        QCOMPARE(tree(folder), QStringList{QStringLiteral("文书档案/a.pdf=A")});
        return;
    }
    QVERIFY2(told.endsWith(QStringLiteral("\n[%1b-dangling.pdf]、[%1c-fifo.pdf]、[%1d-to-fifo.pdf]是无效的链接或特殊文件，未还原")
                               .arg(base)),
             qPrintable(told));
    QCOMPARE(readFile(files() + QStringLiteral("文书档案/a.pdf")), QByteArray("A"));
    for (const char* name : {"b-dangling.pdf", "c-fifo.pdf", "d-to-fifo.pdf"}) {
        struct stat status;
        QVERIFY(::lstat(QFile::encodeName(files() + QStringLiteral("文书档案/") + QLatin1String(name)).constData(), &status) != 0);
    }
}

void TestXtszBackup::clearedListNameTaken_data()
{
    markNameTaken_data();
}

// Whatever holds the name of the list of a files restore's cleared records,
// the list is written to a new file and renamed into place as the mark is: a
// link is replaced, never written through, a FIFO never waited on, an empty
// folder removed; a folder that holds something refuses the restore before
// anything changes.
void TestXtszBackup::clearedListNameTaken()
{
    QFETCH(QString, kind);
    QFETCH(bool, runs);
    QString name;
    const QString id = saveHolding(QStringLiteral("Z301"), "原有", &name);
    QVERIFY(!id.isEmpty());
    BuArchiveCategoryLevel records(fx->business()->session(), fileLevel());
    QCOMPARE(records.updateFullSearchIndex({id}, true), QString());
    const QString folder = fx->tmpPath(QStringLiteral("files-backup"));
    QVERIFY(writeFile(folder + QLatin1Char('/') + name, "备份"));
    const QString list = fx->dataDir() + QStringLiteral(".restore-cleared");
    const QString user = fx->tmpPath(QStringLiteral("user/settings.conf"));
    QVERIFY(takeName(kind, list, user, fx->tmpPath(QStringLiteral("user/none"))));

    const QString told = fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder);
    QCOMPARE(readFile(user), QByteArray("the user's own file"));
    QVERIFY(!QFileInfo::exists(fx->tmpPath(QStringLiteral("user/none"))));
    VeskArchiveLevelRecordData record;
    QCOMPARE(records.loadArchive(id, record), QString());
    if (runs) {
        QCOMPARE(told, QStringLiteral("提示|共还原电子文件：1件\n已清除1条记录的全文索引，请重新建立全文索引"));
        QCOMPARE(readFile(files() + name), QByteArray("备份"));
        QVERIFY(!record.fullSearchIndex);
        struct stat status;
        QVERIFY(::lstat(QFile::encodeName(list).constData(), &status) != 0);
        QVERIFY(!RestoreMark::present(fx->dataDir()));
        return;
    }
    QCOMPARE(told, QStringLiteral("错误|无法写入还原标记：") + list
                       + QStringLiteral("：文件夹不是空的\n没有还原任何文件"));
    QCOMPARE(readFile(files() + name), QByteArray("原有"));
    QVERIFY(record.fullSearchIndex);
    QCOMPARE(readFile(list + QStringLiteral("/note")), QByteArray("N"));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
}

void TestXtszBackup::removedCategoryHoldsItsNames_data()
{
    heldScratchLikeFiles_data();
}

// A record of a removed category keeps its files, one of them of the exact
// scratch form of the copies: it is that record's file. The backups copy it,
// a restore brings it back, and neither a walk nor the login check removes
// it; a scratch copy beside it that no record holds is still no file.
void TestXtszBackup::removedCategoryHoldsItsNames()
{
    QFETCH(QString, through);
    QString name;
    const QString id = saveHolding(QStringLiteral("Z301"), "记录的文件", &name);
    QVERIFY(!id.isEmpty());
    const BuVeskArchiveCategoryData* category = fileLevel()->category;
    const QString categoryName = category->category.name;
    const QString way = name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
    const QString held = way + QStringLiteral(".~0k2m9x7q1b3zd.part");
    const QString loose = way + QStringLiteral(".~zzzzzzzzzzzzz.part");
    QVERIFY(addFileRows(fx->dataDir() + QStringLiteral("db/adb.db"), category->category.tableName, id,
                        {held.mid(categoryName.size() + 1)}));
    QVERIFY(writeFile(files() + held, "被删除门类的文件"));
    QVERIFY(writeFile(files() + loose, "S"));
    BuSysArchivesCategory categories(fx->business()->session(), category->company->company.sysId);
    QCOMPARE(categories.remove(category->category.sysId), QString());
    fx->page()->refesh();

    if (through == QLatin1String("login")) {
        QCOMPARE(RestoreMark::set(fx->dataDir(), fx->tmpPath(QStringLiteral("any"))), QString());
        const QString told = RestoreMark::check(fx->dataDir(), HeldFileChanges::holdsFile(fx->business()));
        QVERIFY2(told.startsWith(QStringLiteral("上次一键还原没有完成")), qPrintable(told));
        QCOMPARE(readFile(files() + held), QByteArray("被删除门类的文件"));
        QVERIFY(!QFileInfo::exists(files() + loose));
        return;
    }
    const QString folder = fx->tmpPath(QStringLiteral("held"));
    const bool oneKey = through.startsWith(QLatin1String("oneKey"));
    const QString inBackup = folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    const QString told = fx->clickWith(QLatin1String(oneKey ? "oneKeyBackup" : "backupFiles") + QStringLiteral("_toolButton"),
                                       folder);
    if (oneKey)
        QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));
    else
        QCOMPARE(told, QStringLiteral("提示|备份成功，共备份电子文件：2件"));
    QCOMPARE(readFile(inBackup + held), QByteArray("被删除门类的文件"));
    QVERIFY(!QFileInfo::exists(inBackup + loose));
    if (!through.startsWith(QLatin1String("restore")) && through != QLatin1String("oneKeyRestore"))
        return;

    QVERIFY(writeFile(files() + held, "后来的字节"));
    QVERIFY(writeFile(files() + loose, "S"));
    const QString restored = fx->clickWith(through + QStringLiteral("_toolButton"), folder);
    if (oneKey)
        QVERIFY2(restored.startsWith(QStringLiteral("提示|还原成功，请重新打开软件！")), qPrintable(restored));
    else
        QCOMPARE(restored, QStringLiteral("提示|共还原电子文件：2件"));
    QCOMPARE(readFile(files() + held), QByteArray("被删除门类的文件"));
    QVERIFY(!QFileInfo::exists(files() + loose));
}

QTEST_MAIN(TestXtszBackup)
#include "tst_xtszbackup.moc"
