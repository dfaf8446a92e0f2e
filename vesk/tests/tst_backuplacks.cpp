// One backup folder shared by every kind of backup, and what a one-key backup
// that ended without something lacks: the record of it stays that backup's
// own (a 原文备份 into the same folder neither removes nor heeds it, nor does
// it make a killed one-key backup look whole); an entry that holds none of
// the program's data (a FIFO, a link no record names) never bars the restore,
// whose closing box names it; a backup that lacks the program's data is
// restored only when the user says so, what it lacks is kept as it is live,
// the records holding those files lose their index documents, and the end is
// never told as whole.

#include <QDirIterator>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "business/buarchivecategorylevel.h"
#include "business/busyscompany.h"
#include "categorycopies.h"
#include "indexagreement.h"
#include "testsupport/categorylookup.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"
#include "xtsztestkit.h"

using namespace XtszTestKit;

namespace {

const QStringList kTitles{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};

} // namespace

class TestBackupLacks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void otherKindKeepsTheLack_data();
    void otherKindKeepsTheLack();
    void killedBackupOfOtherKindStaysMarked_data();
    void killedBackupOfOtherKindStaysMarked();
    void strayEntriesDoNotBarRestore_data();
    void strayEntriesDoNotBarRestore();
    void lackingDataAsksFirst_data();
    void lackingDataAsksFirst();
    void catalogueChecksTheBackup_data();
    void catalogueChecksTheBackup();
    void fileLostWhileRestoring();
    void olderRecordRefused();

private:
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }
    Business* business() const { return fx->business(); }
    BuVeskArchiveCategoryLevelData* level() const
    {
        return CategoryLookup::level(business()->archiveData, categoryId, 2);
    }
    // The category's folder below "files/".
    QString categoryFolder() const { return files() + QStringLiteral("文书档案/"); }
    // 甲, 乙 and 丙, each holding one file of its own words and indexed.
    void seedRecords();
    bool flagged(const QString& id) const
    {
        VeskArchiveLevelRecordData record;
        return BuArchiveCategoryLevel(business()->session(), level()).loadArchive(id, record).isEmpty()
               && record.fullSearchIndex;
    }
    QStringList documents() const { return IndexAgreement::documents(fx->dataDir(), categoryId).keys(); }
    QStringList faults() const
    {
        return IndexAgreement::faults(business(), {level()}, fx->dataDir(), categoryId);
    }
    QStringList upper(const QStringList& ids) const
    {
        QStringList out;
        for (const QString& id : ids)
            out << id.toUpper();
        out.sort();
        return out;
    }

    QScopedPointer<SettingsFixture> fx;
    QString categoryId;
    QStringList ids; // of kTitles, in order
    QStringList names; // their files' names below the category's folder
};

void TestBackupLacks::init()
{
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->openPage());
    categoryId = CategoryCopies::copyStandardCategories(business(), {QStringLiteral("文书档案")}).value(0);
    QVERIFY(!categoryId.isEmpty());
    fx->page()->refesh();
    seedRecords();
}

void TestBackupLacks::cleanup()
{
    XtszContentPanel::backupCrashHook = nullptr;
    XtszContentPanel::restoreCrashHook = nullptr;
    fx.reset();
}

void TestBackupLacks::seedRecords()
{
    ids.clear();
    names.clear();
    BuArchiveCategoryLevel op(business()->session(), level());
    QString titleColumn;
    for (const BuSysArchiveColumnData& column : qAsConst(level()->columns)) {
        if (column.isZTM())
            titleColumn = column.sysId;
    }
    for (const QString& title : kTitles) {
        VeskArchiveLevelRecordData record;
        QStringList none;
        QCOMPARE(op.saveArchives({titleColumn}, {title}, record, none, 0), QString());
        QStringList attached{QStringLiteral("扫描/%1.txt").arg(title)};
        QCOMPARE(op.updateArchive(record, {}, {}, true, attached, false), QString());
        QVERIFY(writeFile(categoryFolder() + attached.at(0), (title + QStringLiteral("的原文")).toUtf8()));
        QVERIFY(IndexAgreement::indexRecords(business(), level(), fx->dataDir(), {record}, title + QStringLiteral("的原文")));
        ids << record.sysId;
        names << attached.at(0);
    }
    QCOMPARE(documents(), upper(ids));
}

void TestBackupLacks::otherKindKeepsTheLack_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("甲's file changed after the backups") << false;
    QTest::newRow("甲's file deleted after the backups") << true;
}

// A one-key backup whose files part is a link ends without it and keeps that
// known; a whole 原文备份 into the same folder leaves the record: 一键还原
// asks, and is never told as whole with the record files not restored.
// The other way round a whole one-key backup after a 原文备份 restores.
void TestBackupLacks::otherKindKeepsTheLack()
{
    QFETCH(bool, deleted);
    const QString folder = fx->tmpPath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(fx->tmpPath(QStringLiteral("elsewhere"))));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("elsewhere")), folder + QStringLiteral("/files")));
    const QString oneKey = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY2(oneKey.startsWith(QStringLiteral("警告|备份未完成")), qPrintable(oneKey));
    QVERIFY(QFileInfo::exists(RestoreMark::lackingFile(folder)));
    QVERIFY2(fx->clickWith(QStringLiteral("backupFiles_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")),
             qPrintable(fx->messages.last()));
    QVERIFY(QFileInfo::exists(RestoreMark::lackingFile(folder)));
    RestoreMark::Lacking lacking;
    QVERIFY(RestoreMark::lacking(folder, &lacking));
    QCOMPARE(lacking.data, QStringList{QStringLiteral("files")});

    const QString held = categoryFolder() + names.at(0);
    QVERIFY(deleted ? QFile::remove(held) : writeFile(held, "CHANGED"));
    const QStringList filesNow = tree(files());
    const int shown = fx->messages.size();
    QCOMPARE(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder).section(QLatin1Char('|'), 0, 0),
             QStringLiteral("提示"));
    QCOMPARE(fx->messages.size(), shown + 1); // the question alone, answered no
    QVERIFY(fx->messages.last().endsWith(QStringLiteral("是否还原？")));
    QCOMPARE(tree(files()), filesNow);
    QCOMPARE(documents(), upper(ids));

    fx->answers.enqueue(QMessageBox::Yes);
    const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("[%1/files]是链接").arg(folder)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("已清除3条记录的全文索引")), qPrintable(told));
    for (const QString& box : fx->messages)
        QVERIFY2(!box.contains(QStringLiteral("还原成功")), qPrintable(box));
    // What the backup lacks stays as it is live, and no record keeps words
    // of a file it does not hold.
    QCOMPARE(tree(files()), filesNow);
    for (const QString& id : ids)
        QVERIFY(!flagged(id));
    QCOMPARE(documents(), QStringList());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));

    // The other way round: the 原文备份 first, then a whole one-key backup
    // (of every file the records hold: 甲's is there again).
    QVERIFY(writeFile(held, "AGAIN"));
    const QString other = fx->tmpPath(QStringLiteral("shared-whole"));
    QVERIFY(fx->clickWith(QStringLiteral("backupFiles_toolButton"), other).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), other).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(fx->clickWith(QStringLiteral("backupFiles_toolButton"), other).startsWith(QStringLiteral("提示|备份成功")));
    const QStringList backedUp = tree(files());
    QVERIFY(writeFile(categoryFolder() + names.at(1), "LATER"));
    const QString restored = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), other);
    QVERIFY2(restored.startsWith(QStringLiteral("提示|还原成功")), qPrintable(restored));
    QCOMPARE(tree(files()), backedUp);
}

void TestBackupLacks::killedBackupOfOtherKindStaysMarked_data()
{
    QTest::addColumn<QString>("killed");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("restore");
    QTest::addColumn<QString>("restoreFrom"); // below the backup's folder
    // A folder of that name put in "files/" before the kill, as a category
    // of that name has it; "older": the mark as an older program writes it.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("refusedFor"); // the kind the refusal names; "": the restore runs
    const QString oneKey = QStringLiteral("oneKeyBackup_toolButton");
    const QString filesBackup = QStringLiteral("backupFiles_toolButton");
    const QString oneKeyRestore = QStringLiteral("oneKeyRestore_toolButton");
    const QString filesRestore = QStringLiteral("restoreFiles_toolButton");
    const QString oneKeyKind = QStringLiteral("一键备份");
    const QString filesKind = QStringLiteral("原文备份");
    QTest::newRow("one-key killed, then a whole 原文备份: 一键还原")
        << oneKey << filesBackup << oneKeyRestore << "" << "" << oneKeyKind;
    QTest::newRow("one-key killed, then a whole 原文备份: 原文还原, which reads the whole folder")
        << oneKey << filesBackup << filesRestore << "" << "" << oneKeyKind;
    QTest::newRow("原文备份 killed, then a whole one-key backup: 原文还原")
        << filesBackup << oneKey << filesRestore << "" << "" << filesKind;
    QTest::newRow("原文备份 killed, then a whole one-key backup: 一键还原, which reads none of its folders")
        << filesBackup << oneKey << oneKeyRestore << "" << "" << "";
    QTest::newRow("原文备份 killed, then a whole one-key backup: 原文还原 from the files part")
        << filesBackup << oneKey << filesRestore << "/files" << "" << "";
    QTest::newRow("原文备份 killed with a folder files/files: 一键还原")
        << filesBackup << oneKey << oneKeyRestore << "" << "files" << filesKind;
    QTest::newRow("原文备份 killed with a folder files/files: 原文还原 from the files part")
        << filesBackup << oneKey << filesRestore << "/files" << "files" << filesKind;
    QTest::newRow("原文备份 killed with a folder files/Xlsx (a disk may fold case): 一键还原")
        << filesBackup << oneKey << oneKeyRestore << "" << "Xlsx" << filesKind;
    QTest::newRow("原文备份 killed, its mark an older program's: 一键还原")
        << filesBackup << oneKey << oneKeyRestore << "" << "older" << filesKind;
}

// A backup killed part-way into a folder, then a whole backup of the other
// kind into it: the folder still says that the first did not end, and a
// restore that reads what the first wrote (the whole folder, or a part of a
// one-key backup it wrote into, or may have: its mark does not tell) is
// refused; one that reads none of it restores the data directory, lost
// since, whole. The first run again whole ends the mark.
void TestBackupLacks::killedBackupOfOtherKindStaysMarked()
{
    QFETCH(QString, killed);
    QFETCH(QString, whole);
    QFETCH(QString, restore);
    QFETCH(QString, restoreFrom);
    QFETCH(QString, plant);
    QFETCH(QString, refusedFor);
    const bool killedOneKey = killed == QLatin1String("oneKeyBackup_toolButton");
    const bool oneKeyRestore = restore == QLatin1String("oneKeyRestore_toolButton");
    const QString step = killedOneKey ? QStringLiteral("files") : QStringLiteral("files backup");
    const QString kind = killedOneKey ? QStringLiteral("一键备份") : QStringLiteral("原文备份");
    const QString folder = fx->tmpPath(QStringLiteral("killed"));
    if (!plant.isEmpty() && plant != QLatin1String("older"))
        QVERIFY(writeFile(files() + plant + QStringLiteral("/扫描/甲.txt"), "同名文件夹中的文件"));
    XtszContentPanel::backupCrashHook = [&](const QString& at, int done) { return at == step && done == 1; };
    fx->clickWith(killed, folder);
    XtszContentPanel::backupCrashHook = nullptr;
    QVERIFY(QFileInfo::exists(RestoreMark::backupFile(folder)));
    // An older program reads the kind on a line of its own, as it wrote it.
    QVERIFY(readFile(RestoreMark::backupFile(folder)).split('\n').contains(killedOneKey ? "onekey" : "files"));
    if (plant == QLatin1String("older"))
        QVERIFY(writeFile(RestoreMark::backupFile(folder), (folder + QStringLiteral("\nfiles\n")).toUtf8()));
    QVERIFY2(fx->clickWith(whole, folder).startsWith(QStringLiteral("提示|备份成功")), qPrintable(fx->messages.last()));
    const QString notice = RestoreMark::check(fx->dataDir());
    QVERIFY2(notice.startsWith(QStringLiteral("上次") + kind + QStringLiteral("没有完成")), qPrintable(notice));

    // The data directory lost since: its files, and the catalogue changed.
    const QStringList backedUp = tree(files());
    QVERIFY(QDir(files()).removeRecursively() && QDir().mkpath(files()));
    BuSysCompany units(business()->session());
    QCOMPARE(units.add(BuSysCompanyData(QString(), QStringLiteral("后来的单位"), QStringLiteral("0001")), {}, {}),
             QString());
    fx->page()->refesh();
    const QStringList filesNow = tree(files());
    const QString told = fx->clickWith(restore, folder + restoreFrom);
    if (refusedFor.isEmpty()) {
        QVERIFY2(told.startsWith(oneKeyRestore ? QStringLiteral("提示|还原成功") : QStringLiteral("提示|共还原电子文件")),
                 qPrintable(told));
        QCOMPARE(tree(files()), backedUp);
        QCOMPARE(fx->find(QStringLiteral("后来的单位")).isValid(), !oneKeyRestore);
    } else {
        const QString refusal = QStringLiteral("文件夹[%1]中的%2没有完成，不能从中还原，请再次%2到此文件夹\n没有还原任何文件")
                                    .arg(folder, refusedFor);
        QCOMPARE(told, oneKeyRestore ? QStringLiteral("失败|一键还原失败\n") + refusal : QStringLiteral("错误|") + refusal);
        QCOMPARE(tree(files()), filesNow);
        QVERIFY(fx->find(QStringLiteral("后来的单位")).isValid());
    }
    QVERIFY(!RestoreMark::present(fx->dataDir()));

    QVERIFY(fx->clickWith(killed, folder).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(!QFileInfo::exists(RestoreMark::backupFile(folder)));
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
}

void TestBackupLacks::strayEntriesDoNotBarRestore_data()
{
    QTest::addColumn<QString>("stray");
    QTest::addColumn<QString>("named");
    QTest::newRow("a FIFO") << "fifo" << "是无效的链接或特殊文件，未备份";
    QTest::newRow("a link that leads nowhere") << "dangling" << "是链接，未备份其中的电子文件";
    QTest::newRow("a link to a folder elsewhere") << "folder link" << "是链接，未备份其中的电子文件";
}

// An entry of a category's folder that no record holds and the program never
// reads: the one-key backup names it and is restored whole after a record's
// file is lost, its closing box naming what the backup had left.
void TestBackupLacks::strayEntriesDoNotBarRestore()
{
    QFETCH(QString, stray);
    QFETCH(QString, named);
    const QString entry = categoryFolder() + QStringLiteral("stray");
    if (stray == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    else if (stray == QLatin1String("dangling"))
        QVERIFY(QFile::link(fx->tmpPath(QStringLiteral("nowhere")), entry));
    else
        QVERIFY(QDir().mkpath(fx->tmpPath(QStringLiteral("others"))) && QFile::link(fx->tmpPath(QStringLiteral("others")), entry));
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString backedUp = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY2(backedUp.startsWith(QStringLiteral("警告|备份未完成"))
                 && backedUp.endsWith(QStringLiteral("另有1处未备份：\n[%1]").arg(entry) + named),
             qPrintable(backedUp));
    RestoreMark::Lacking lacking;
    QVERIFY(RestoreMark::lacking(folder, &lacking));
    QCOMPARE(lacking.data, QStringList());
    QCOMPARE(lacking.none, QStringList{QStringLiteral("files/文书档案/stray")});

    QVERIFY(QFile::remove(categoryFolder() + names.at(0)));
    fx->answers.enqueue(QMessageBox::No);
    const QString restored = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(restored.startsWith(QStringLiteral("提示|还原成功")), qPrintable(restored));
    QVERIFY2(restored.contains(QStringLiteral("[%1]").arg(entry) + named), qPrintable(restored));
    QCOMPARE(fx->answers.size(), 1); // nothing asked
    QCOMPARE(readFile(categoryFolder() + names.at(0)), (kTitles.at(0) + QStringLiteral("的原文")).toUtf8());
    QCOMPARE(documents(), upper(ids));
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

void TestBackupLacks::lackingDataAsksFirst_data()
{
    QTest::addColumn<QString>("lack");
    QTest::newRow("a record's file a link") << "file";
    QTest::newRow("the category's folder a link in the backup") << "category";
}

// A one-key backup that lacks what a record holds: the question names the
// lack; no changes nothing; yes restores what the backup holds, keeps what it
// lacks as it is live, and the index agrees with every file on disk.
void TestBackupLacks::lackingDataAsksFirst()
{
    QFETCH(QString, lack);
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    const QString heldFile = categoryFolder() + names.at(0);
    QString left;
    if (lack == QLatin1String("file")) {
        // 甲's file is a link to its bytes elsewhere: the files tree never follows it.
        const QString outside = fx->tmpPath(QStringLiteral("甲.txt"));
        QVERIFY(QFile::rename(heldFile, outside));
        QVERIFY(QFile::link(outside, heldFile));
        left = heldFile;
    } else {
        // The backup's category folder a link back into the data directory.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/files")));
        QVERIFY(QFile::link(categoryFolder(), folder + QStringLiteral("/files/文书档案")));
        left = folder + QStringLiteral("/files/文书档案");
    }
    const QString backedUp = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QVERIFY2(backedUp.startsWith(QStringLiteral("警告|备份未完成")) && backedUp.contains(QStringLiteral("[%1]").arg(left)),
             qPrintable(backedUp));
    RestoreMark::Lacking lacking;
    QVERIFY(RestoreMark::lacking(folder, &lacking));
    QCOMPARE(lacking.data.size(), 1);
    if (lack == QLatin1String("category"))
        QVERIFY(QFile::remove(folder + QStringLiteral("/files/文书档案")));

    // Afterwards 乙's and 丙's files are rewritten.
    QVERIFY(writeFile(categoryFolder() + names.at(1), QStringLiteral("乙的新原文").toUtf8()));
    QVERIFY(writeFile(categoryFolder() + names.at(2), QStringLiteral("丙的新原文").toUtf8()));
    const QStringList filesNow = tree(files());
    const QStringList logged = fx->adminLog();
    const int shown = fx->messages.size();
    fx->answers.enqueue(QMessageBox::No);
    fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QCOMPARE(fx->messages.size(), shown + 1);
    const QString asked = fx->messages.last();
    QVERIFY2(asked.startsWith(QStringLiteral("提示|文件夹[%1]中的一键备份不完整").arg(folder))
                 && asked.contains(QStringLiteral("[%1]").arg(left)),
             qPrintable(asked));
    QCOMPARE(tree(files()), filesNow);
    QCOMPARE(fx->adminLog(), logged);
    QVERIFY(!RestoreMark::present(fx->dataDir()));

    fx->answers.enqueue(QMessageBox::Yes);
    const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成")) && told.contains(QStringLiteral("[%1]").arg(left)),
             qPrintable(told));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    // What the backup lacked is as it was live, and its records have no
    // document; the rest has its backed-up bytes and documents again.
    if (lack == QLatin1String("file")) {
        QVERIFY(QFileInfo(heldFile).isSymLink());
        QCOMPARE(readFile(categoryFolder() + names.at(1)), QStringLiteral("乙的原文").toUtf8());
        QCOMPARE(readFile(categoryFolder() + names.at(2)), QStringLiteral("丙的原文").toUtf8());
        QCOMPARE(documents(), upper(ids.mid(1)));
        QVERIFY(!flagged(ids.at(0)));
    } else {
        QCOMPARE(tree(files()), filesNow);
        QCOMPARE(documents(), QStringList());
    }
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

void TestBackupLacks::catalogueChecksTheBackup_data()
{
    // 甲's file removed from the backup's files after the backup, or renamed
    // there to a spelling that differs in letter case ("respelt").
    QTest::addColumn<QString>("lost");
    QTest::addColumn<bool>("liveGone"); // and from the data directory
    // An entry of the record of lacks written by hand as holding no data, and
    // what the restore names as lacking, below the backup's folder ("{甲}": 甲's file).
    QTest::addColumn<QString>("none");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("othersRestored"); // 乙's and 丙's files get the backup's bytes
    const QString file = QStringLiteral("{甲}");
    const QString removed = QStringLiteral("removed");
    QTest::newRow("甲's file lost from the backup") << removed << false << QString() << file << true;
    QTest::newRow("甲's file lost from the backup and the data directory")
        << removed << true << QString() << file << true;
    QTest::newRow("甲's file in the backup spelt otherwise in letter case")
        << QStringLiteral("respelt") << false << QString() << file << true;
    QTest::newRow("a record's file written as holding no data") << QString() << false << file << file << true;
    QTest::newRow("the category's folder written as holding no data")
        << QString() << false << QStringLiteral("files/文书档案") << QStringLiteral("files/文书档案") << false;
    QTest::newRow("the files part written as holding no data")
        << QString() << false << QStringLiteral("files") << QStringLiteral("files") << false;
}

// The backup's catalogue against the backup's files, before the first copy:
// a file a record holds that the backup lacks (lost from its folder, there
// only spelt otherwise in letter case, which is another file where case
// counts and is not what the record reads, or named by a record of lacks, written by hand or by another program, as
// holding none of the program's data) is lacking data, whatever the record
// says. The restore asks first and names it; no changes nothing; yes
// restores what the backup holds, keeps what it lacks as it is live, and
// the index agrees with every file on disk. Never 还原成功.
void TestBackupLacks::catalogueChecksTheBackup()
{
    QFETCH(QString, lost);
    QFETCH(bool, liveGone);
    QFETCH(QString, none);
    QFETCH(QString, named);
    QFETCH(bool, othersRestored);
    const QString held = QStringLiteral("files/文书档案/") + names.at(0);
    none.replace(QStringLiteral("{甲}"), held);
    named.replace(QStringLiteral("{甲}"), held);
    const QString folder = fx->tmpPath(QStringLiteral("checked"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(!QFileInfo::exists(RestoreMark::lackingFile(folder)));
    const QString inBackup = folder + QLatin1Char('/') + held;
    if (lost == QLatin1String("removed"))
        QVERIFY(QFile::remove(inBackup));
    else if (lost == QLatin1String("respelt"))
        QVERIFY(QFile::rename(inBackup, QFileInfo(inBackup).path() + QLatin1Char('/')
                                            + QFileInfo(inBackup).fileName().toUpper()));
    if (!none.isEmpty()) {
        QVERIFY(writeFile(RestoreMark::lackingFile(folder),
                          "onekey\nlacks\nnone\t" + QUrl::toPercentEncoding(none, "/")
                              + QStringLiteral("\n\n备份时有一处特殊文件未备份").toUtf8()));
    }
    // Afterwards every file gets new words; 甲's may go.
    for (int i = 0; i < kTitles.size(); ++i)
        QVERIFY(writeFile(categoryFolder() + names.at(i), (kTitles.at(i) + QStringLiteral("的新原文")).toUtf8()));
    if (liveGone)
        QVERIFY(QFile::remove(categoryFolder() + names.at(0)));
    const QStringList filesNow = tree(files());
    const QStringList logged = fx->adminLog();
    const QString lacked = QStringLiteral("[%1/%2]").arg(folder, named);

    const int shown = fx->messages.size();
    fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QCOMPARE(fx->messages.size(), shown + 1);
    const QString asked = fx->messages.last();
    QVERIFY2(asked.startsWith(QStringLiteral("提示|文件夹[%1]中的一键备份不完整").arg(folder)) && asked.contains(lacked)
                 && asked.endsWith(QStringLiteral("是否还原？")),
             qPrintable(asked));
    QCOMPARE(tree(files()), filesNow);
    QCOMPARE(documents(), upper(ids));
    QCOMPARE(fx->adminLog(), logged);
    QVERIFY(!RestoreMark::present(fx->dataDir()));

    fx->answers.enqueue(QMessageBox::Yes);
    const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成")) && told.contains(lacked), qPrintable(told));
    for (const QString& box : fx->messages)
        QVERIFY2(!box.contains(QStringLiteral("还原成功")), qPrintable(box));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    // 甲's file is as it was live, and 甲 keeps no words of the backup's file.
    if (liveGone)
        QVERIFY(!QFileInfo::exists(categoryFolder() + names.at(0)));
    else
        QCOMPARE(readFile(categoryFolder() + names.at(0)), QStringLiteral("甲的新原文").toUtf8());
    for (int i = 1; i < kTitles.size(); ++i) {
        QCOMPARE(readFile(categoryFolder() + names.at(i)),
                 (kTitles.at(i) + (othersRestored ? QStringLiteral("的原文") : QStringLiteral("的新原文"))).toUtf8());
    }
    QVERIFY(!flagged(ids.at(0)));
    QCOMPARE(documents(), othersRestored ? upper(ids.mid(1)) : QStringList());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// A record's file leaves the backup after the restore checked it, before
// the files are copied: the restore is not told whole, names the file, and
// keeps no words of it.
void TestBackupLacks::fileLostWhileRestoring()
{
    const QString folder = fx->tmpPath(QStringLiteral("losing"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
    for (int i = 0; i < kTitles.size(); ++i)
        QVERIFY(writeFile(categoryFolder() + names.at(i), (kTitles.at(i) + QStringLiteral("的新原文")).toUtf8()));
    const QString lost = folder + QStringLiteral("/files/文书档案/") + names.at(0);
    bool removed = false;
    XtszContentPanel::restoreCrashHook = [&](const QString& step, int) {
        if (step == QLatin1String("files") && !removed)
            removed = QFile::remove(lost);
        return false;
    };
    const int shown = fx->messages.size();
    const QString told = fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    XtszContentPanel::restoreCrashHook = nullptr;
    QVERIFY(removed);
    QCOMPARE(fx->messages.size(), shown + 1); // nothing asked
    QVERIFY2(told.startsWith(QStringLiteral("警告|还原未完成")) && told.contains(QStringLiteral("[%1]").arg(lost)),
             qPrintable(told));
    QVERIFY(!RestoreMark::present(fx->dataDir()));
    QCOMPARE(readFile(categoryFolder() + names.at(0)), QStringLiteral("甲的新原文").toUtf8());
    QCOMPARE(readFile(categoryFolder() + names.at(1)), QStringLiteral("乙的原文").toUtf8());
    QCOMPARE(documents(), upper(ids.mid(1)));
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// A record of an older program, which does not tell its entries apart, is
// gone by as before: the restore is refused and names what the backup lacked.
void TestBackupLacks::olderRecordRefused()
{
    const QString folder = fx->tmpPath(QStringLiteral("older"));
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder).startsWith(QStringLiteral("提示|备份成功")));
    QVERIFY(writeFile(RestoreMark::lackingFile(folder), "onekey\n[/其他/files]是链接，未备份其中的电子文件"));
    const QStringList filesNow = tree(files());
    QCOMPARE(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder),
             QStringLiteral("失败|一键还原失败\n文件夹[%1]中的一键备份不完整，不能从中还原。备份时：\n"
                            "[/其他/files]是链接，未备份其中的电子文件\n请处理后再次一键备份到此文件夹\n没有还原任何文件")
                 .arg(folder));
    QCOMPARE(tree(files()), filesNow);
}

QTEST_MAIN(TestBackupLacks)
#include "tst_backuplacks.moc"
