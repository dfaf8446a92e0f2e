// The marks backups and restores leave: a backup killed part-way, or one
// that lacks a part, is never restored from; no backup runs under a
// restore's mark; and the marks and the list of cleared records are written
// to a new name and renamed into place, whatever holds their names.

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

#include "backuptestkit.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"

using namespace BackupTestKit;

namespace {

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

class TestBackupMarks : public BackupTest
{
    Q_OBJECT

private slots:
    void markNameTaken_data();
    void markNameTaken();
    void killedBackupNeverRestored_data();
    void killedBackupNeverRestored();
    void lackingBackupNeverRestored_data();
    void lackingBackupNeverRestored();
    void backupUnderRestoreMark_data();
    void backupUnderRestoreMark();
    void backupMarkNameTaken_data();
    void backupMarkNameTaken();
    void clearedListNameTaken_data();
    void clearedListNameTaken();
};

void TestBackupMarks::markNameTaken_data()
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
void TestBackupMarks::markNameTaken()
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

void TestBackupMarks::killedBackupNeverRestored_data()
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
void TestBackupMarks::killedBackupNeverRestored()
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

void TestBackupMarks::lackingBackupNeverRestored_data()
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
void TestBackupMarks::lackingBackupNeverRestored()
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

void TestBackupMarks::backupUnderRestoreMark_data()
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
void TestBackupMarks::backupUnderRestoreMark()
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

void TestBackupMarks::backupMarkNameTaken_data()
{
    markNameTaken_data();
}

// Whatever holds the name of a backup's mark in its folder, the mark is
// written to a new file and renamed into place: a link is replaced, never
// written through, a FIFO never waited on, an empty folder removed; a folder
// that holds something refuses the backup before it copies anything.
void TestBackupMarks::backupMarkNameTaken()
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

void TestBackupMarks::clearedListNameTaken_data()
{
    markNameTaken_data();
}

// Whatever holds the name of the list of a files restore's cleared records,
// the list is written to a new file and renamed into place as the mark is: a
// link is replaced, never written through, a FIFO never waited on, an empty
// folder removed; a folder that holds something refuses the restore before
// anything changes.
void TestBackupMarks::clearedListNameTaken()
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

QTEST_MAIN(TestBackupMarks)
#include "tst_backupmarks.moc"
