// Names of files under the backups and restores: a held file whose name
// begins with "." or is as long as the file system takes is copied and
// counted; files a record holds under names of the exact scratch forms are
// its files, and a user's look-alikes stay; scratch files a crash left are
// removed by the next walk or login.

#include <QFileInfo>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backuptestkit.h"
#include "business/busysarchivescategory.h"
#include "restorelockholder.h"
#include "vesk/filetransfer.h"
#include "vesk/heldfilechanges.h"
#include "vesk/restoremark.h"

using namespace BackupTestKit;

namespace {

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

} // namespace

class TestBackupFileNames : public BackupTest
{
    Q_OBJECT

private slots:
    void leftoverScratchRemoved_data();
    void leftoverScratchRemoved();
    void killedWalkEntryRemoved_data();
    void killedWalkEntryRemoved();
    void dotNamedHeldFile_data();
    void dotNamedHeldFile();
    void longNameCopied_data();
    void longNameCopied();
    void heldScratchLikeFiles_data();
    void heldScratchLikeFiles();
    void usersScratchLikeFilesKept_data();
    void usersScratchLikeFilesKept();
    void removedCategoryHoldsItsNames_data();
    void removedCategoryHoldsItsNames();
};

void TestBackupFileNames::leftoverScratchRemoved_data()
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
void TestBackupFileNames::leftoverScratchRemoved()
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

void TestBackupFileNames::killedWalkEntryRemoved_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("beside"); // another program works on the data directory
    QTest::newRow("原文备份") << QStringLiteral("backupFiles") << false;
    QTest::newRow("一键备份") << QStringLiteral("oneKeyBackup") << false;
    QTest::newRow("原文备份 beside another program") << QStringLiteral("backupFiles") << true;
    QTest::newRow("原文还原 from a folder holding the entries") << QStringLiteral("restoreFiles") << false;
}

// A walk killed while the fresh entry it makes in a folder of the data
// directory stands (PlaceProbe::sameFolder, a folder shown again inside
// itself) leaves it there, empty: the next backup removes it, and no other
// name of that form (a file that holds bytes, a link, a FIFO, a folder, a
// name a record holds), nor one of the templates' folder for the one-key
// backup. Never while another program works on the data directory (the
// entry could be its own, still in use), and never in a folder the user
// chose: a restore's source keeps it. Copied it is never.
void TestBackupFileNames::killedWalkEntryRemoved()
{
    QFETCH(QString, button);
    QFETCH(bool, beside);
    const bool restore = button == QLatin1String("restoreFiles");
    const bool oneKey = button == QLatin1String("oneKeyBackup");
    QString name;
    const QString id = saveHolding(QStringLiteral("Z301"), "记录的文件", &name);
    QVERIFY(!id.isEmpty());
    const BuVeskArchiveCategoryData* category = fileLevel()->category;
    const QString way = QFileInfo(name).path() + QLatin1Char('/');
    const QString held = way + QString::fromLatin1(FileTransfer::scratchName());
    QVERIFY(addFileRows(fx->dataDir() + QStringLiteral("db/adb.db"), category->category.tableName, id,
                        {held.mid(category->category.name.size() + 1)}));
    QVERIFY(writeFile(files() + held, ""));

    // What the kill left, as the probe names it, and its look-alikes, in the
    // category's folder the walk reads.
    const QString folder = fx->tmpPath(QStringLiteral("所选"));
    const QString base = restore ? folder + QLatin1Char('/') : files();
    // Made as the probe makes it.
    QVERIFY(QDir().mkpath(base + way));
    QByteArray made;
    const int fd = FileTransfer::create(BuFolder::open(base + way), 20, 0600, &made);
    QVERIFY(fd >= 0);
    ::close(fd);
    const QString entry = way + QString::fromLatin1(made);
    const QString templates = fx->dataDir() + QStringLiteral("xlsx/") + QString::fromLatin1(made);
    const QString full = way + QString::fromLatin1(FileTransfer::scratchName());
    const QString link = way + QString::fromLatin1(FileTransfer::scratchName());
    const QString fifo = way + QString::fromLatin1(FileTransfer::scratchName());
    const QString subfolder = way + QString::fromLatin1(FileTransfer::scratchName());
    const QString linked = fx->tmpPath(QStringLiteral("空的文件"));
    QVERIFY(writeFile(templates, ""));
    QVERIFY(writeFile(base + full, "S"));
    QVERIFY(writeFile(linked, ""));
    QVERIFY(QFile::link(linked, base + link));
    QCOMPARE(::mkfifo(QFile::encodeName(base + fifo).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(base + subfolder));
    if (restore)
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, "备份的字节"));

    RestoreLockHolder other;
    if (beside)
        QVERIFY(other.start(fx->dataDir(), true));
    const QString target = restore ? files() : folder + (oneKey ? QStringLiteral("/files/") : QStringLiteral("/"));
    const QString told = fx->clickWith(button + QStringLiteral("_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("警告|")) && told.contains(QStringLiteral("[%1]").arg(base + fifo)),
             qPrintable(told));
    other.kill();
    // Removed by a backup alone, and only while no other program works on
    // the data directory.
    QCOMPARE(QFileInfo::exists(base + entry), restore || beside);
    QCOMPARE(QFileInfo::exists(templates), !oneKey);
    struct stat status;
    QVERIFY(QFileInfo(base + full).isFile());
    QVERIFY(::lstat(QFile::encodeName(base + link).constData(), &status) == 0 && S_ISLNK(status.st_mode));
    QVERIFY(::lstat(QFile::encodeName(base + fifo).constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    QVERIFY(QFileInfo(base + subfolder).isDir());
    QVERIFY(QFileInfo(files() + held).isFile());
    QVERIFY(QFileInfo(linked).isFile());
    // None of them is copied but the record's file.
    for (const QString& scratchLike : {entry, full, link, fifo})
        QVERIFY2(::lstat(QFile::encodeName(target + scratchLike).constData(), &status) != 0, qPrintable(scratchLike));
    QVERIFY(QFileInfo(target + held).isFile());
}

void TestBackupFileNames::dotNamedHeldFile_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::newRow("files backup and restore") << false;
    QTest::newRow("one-key backup and restore") << true;
}

// A record whose 全宗号 was typed ".Z301" holds a file whose name begins with
// ".": the backups copy it and count it, and their restores bring it back. A
// scratch file that a crash left beside it is no file of a record: never
// copied, never counted.
void TestBackupFileNames::dotNamedHeldFile()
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

void TestBackupFileNames::longNameCopied_data()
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
void TestBackupFileNames::longNameCopied()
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

void TestBackupFileNames::heldScratchLikeFiles_data()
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
void TestBackupFileNames::heldScratchLikeFiles()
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

void TestBackupFileNames::usersScratchLikeFilesKept_data()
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
void TestBackupFileNames::usersScratchLikeFilesKept()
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

void TestBackupFileNames::removedCategoryHoldsItsNames_data()
{
    heldScratchLikeFiles_data();
}

// A record of a removed category keeps its files, one of them of the exact
// scratch form of the copies: it is that record's file. The backups copy it,
// a restore brings it back, and neither a walk nor the login check removes
// it; a scratch copy beside it that no record holds is still no file.
void TestBackupFileNames::removedCategoryHoldsItsNames()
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

QTEST_MAIN(TestBackupFileNames)
#include "tst_backupfilenames.moc"
