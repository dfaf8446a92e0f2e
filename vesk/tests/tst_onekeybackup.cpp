// 目录备份 and 目录还原, and the one-key backup and restore that hold the
// catalogue with the electronic files, the full-text index and the report
// templates: counts, messages and log lines, failing copies, cancel, the
// index, a small disk, and the checks before a one-key restore.

#include <QFileInfo>
#include <QProgressDialog>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backuptestkit.h"
#include "textfind/cjktokenizer.h"
#include "vesk/filetransfer.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"

using namespace BackupTestKit;

namespace {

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

} // namespace

class TestOneKeyBackup : public BackupTest
{
    Q_OBJECT

private slots:
    void databaseBackup();
    void databaseRestore();
    void databaseRestoreRefused();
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
    void databaseBackupUnderLongName();
};

void TestOneKeyBackup::databaseBackup()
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

void TestOneKeyBackup::databaseRestore()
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

void TestOneKeyBackup::databaseRestoreRefused()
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

void TestOneKeyBackup::oneKeyBackup()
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

void TestOneKeyBackup::oneKeyBackupWithoutIndex()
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

void TestOneKeyBackup::indexCopyFailureNamed_data()
{
    // below the backup's folder: made a folder, or "file:" a file; "live link": the data
    // directory's index a link to its file elsewhere, before the backup
    QTest::addColumn<QString>("taken");
    // after "错误|" ("{F}": the backup's folder as chosen, "{D}": the data directory)
    QTest::addColumn<QString>("told");
    QTest::newRow("the index's name taken by a folder")
        << QStringLiteral("fullsearchindex/index.db/子")
        << QStringLiteral("全文索引备份失败：{F}/fullsearchindex/index.db：是文件夹，不是文件");
    QTest::newRow("the index's folder taken by a file")
        << QStringLiteral("file:fullsearchindex")
        << QStringLiteral("全文索引备份失败，无法创建文件夹：{F}/fullsearchindex/：路径中有一项不是文件夹");
    QTest::newRow("the data directory's index a link")
        << QStringLiteral("live link")
        << QStringLiteral("全文索引备份失败：{D}fullsearchindex/index.db：是链接，未跟随");
}

// After the files of a one-key backup are copied, the place of the index's
// copy in the backup is taken: the backup fails, and the message names that
// place where the user chose the backup (never the handle it was written
// through) and says why, in Chinese. The folder keeps its mark. The data
// directory's index that is a link is named there.
void TestOneKeyBackup::indexCopyFailureNamed()
{
    QFETCH(QString, taken);
    QFETCH(QString, told);
    fillFiles();
    QVERIFY(writeIndex(fx->dataDir(), {QStringLiteral("R1")}, QStringLiteral("档案全文内容")));
    const QString folder = fx->tmpPath(QStringLiteral("一键"));
    bool made = false;
    if (taken == QLatin1String("live link")) {
        const QString live = FullSearchText::indexFolder(fx->dataDir()) + FullSearchText::indexFileName();
        const QString elsewhere = fx->tmpPath(QStringLiteral("index.db"));
        made = QFile::rename(live, elsewhere) && QFile::link(elsewhere, live);
    }
    XtszContentPanel::backupStepHook = [&](const QString& part) {
        if (part != QLatin1String("files") || taken == QLatin1String("live link"))
            return;
        made = taken.startsWith(QLatin1String("file:"))
                   ? writeFile(folder + QLatin1Char('/') + taken.mid(5), "x")
                   : QDir().mkpath(folder + QLatin1Char('/') + taken);
    };
    const auto unhooked = qScopeGuard([]() { XtszContentPanel::backupStepHook = nullptr; });
    const QString message = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY(made);
    QCOMPARE(message, QStringLiteral("错误|")
                          + QString(told).replace(QStringLiteral("{F}"), folder).replace(QStringLiteral("{D}"), fx->dataDir()));
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(QFileInfo::exists(RestoreMark::backupFile(folder)));
    QCOMPARE(fx->adminLog(), QStringList());
}

void TestOneKeyBackup::oneKeyBackupFailureKeepsEarlier()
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

void TestOneKeyBackup::oneKeyRestore()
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

void TestOneKeyBackup::oneKeyRestoreRefused_data()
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

void TestOneKeyBackup::oneKeyRestoreRefused()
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

void TestOneKeyBackup::oneKeyRestoreCancelled()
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
void TestOneKeyBackup::oneKeyRestoreWithoutIndex()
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

void TestOneKeyBackup::oneKeyRestoreStopsPartWay_data()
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
void TestOneKeyBackup::oneKeyRestoreStopsPartWay()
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
void TestOneKeyBackup::oneKeyRestoreWithoutAnyIndex()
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

void TestOneKeyBackup::restoreOntoSmallDisk_data()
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
void TestOneKeyBackup::restoreOntoSmallDisk()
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

// 目录备份 into a file whose name is as long as the file system takes: its
// copy is written under a short scratch name beside it.
void TestOneKeyBackup::databaseBackupUnderLongName()
{
    const QString file = fx->tmpPath(QStringLiteral("copies/") + QString(252, QLatin1Char('a')) + QStringLiteral(".db"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QCOMPARE(fx->clickWith(QStringLiteral("backupDatabase_toolButton"), file), QStringLiteral("提示|目录备份成功"));
    QVERIFY(QFileInfo(file).size() > 0);
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
}

QTEST_MAIN(TestOneKeyBackup)
#include "tst_onekeybackup.moc"
