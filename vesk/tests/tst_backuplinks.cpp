// Links and entries that are no files under 原文备份, 原文还原, 一键备份 and
// 一键还原: in the data directory's files tree none is followed and each is
// named; in the folder chosen a link into the data directory is never written
// through; a folder swapped for a link while a restore runs writes nothing
// outside; a category's folder that is a link refuses a restore.

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include "backuptestkit.h"
#include "vesk/restoremark.h"
#include "vesk/xtszfolderwalk.h"

using namespace BackupTestKit;

class TestBackupLinks : public BackupTest
{
    Q_OBJECT

private slots:
    void linkToSiblingFolder_data();
    void linkToSiblingFolder();
    void restoreRefusesLinkedCategoryFolder_data();
    void restoreRefusesLinkedCategoryFolder();
    void linkedSubFolderLeft_data();
    void linkedSubFolderLeft();
    void backupLinkIntoDataLeft_data();
    void backupLinkIntoDataLeft();
    void folderSwappedForLinkDuringRestore_data();
    void folderSwappedForLinkDuringRestore();
    void oddEntriesNamed_data();
    void oddEntriesNamed();
};

void TestBackupLinks::linkToSiblingFolder_data()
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
void TestBackupLinks::linkToSiblingFolder()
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

void TestBackupLinks::restoreRefusesLinkedCategoryFolder_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::newRow("files restore") << false;
    QTest::newRow("one-key restore") << true;
}

// A category's folder in the data directory that is a link to another
// category's folder: a restore that would write into it is refused before
// anything changes, and the other category's file keeps its bytes.
void TestBackupLinks::restoreRefusesLinkedCategoryFolder()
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

void TestBackupLinks::linkedSubFolderLeft_data()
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
void TestBackupLinks::linkedSubFolderLeft()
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

void TestBackupLinks::backupLinkIntoDataLeft_data()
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
void TestBackupLinks::backupLinkIntoDataLeft()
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

void TestBackupLinks::folderSwappedForLinkDuringRestore_data()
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
void TestBackupLinks::folderSwappedForLinkDuringRestore()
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

void TestBackupLinks::oddEntriesNamed_data()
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
void TestBackupLinks::oddEntriesNamed()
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

QTEST_MAIN(TestBackupLinks)
#include "tst_backuplinks.moc"
