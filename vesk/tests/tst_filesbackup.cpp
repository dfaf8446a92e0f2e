// 原文备份 and 原文还原 and the folder copy under them: counts, messages and
// log lines, names beginning with ".", earlier backups, failing copies,
// cancel, refused folders; a walk killed part-way, and a files restore killed
// at any of its steps with the list of the records it cleared.

#include <QDirIterator>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "backuptestkit.h"
#include "vesk/filetransfer.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"
#include "vesk/xtszfolderwalk.h"

using namespace BackupTestKit;

class TestFilesBackup : public BackupTest
{
    Q_OBJECT

private slots:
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
    void killedWalkRunAgain();
    void killedFilesRestoreTold_data();
    void killedFilesRestoreTold();
    void clearedListRead_data();
    void clearedListRead();
};

void TestFilesBackup::filesBackup()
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

void TestFilesBackup::filesBackupEmpty()
{
    QDir().mkpath(files());
    const QString folder = fx->tmpPath(QStringLiteral("empty"));
    QDir().mkpath(folder);
    fx->paths << folder;
    fx->button(QStringLiteral("backupFiles_toolButton"))->click();
    QCOMPARE(fx->messages, QStringList{QStringLiteral("提示|备份成功，共备份电子文件：0件")});
    QCOMPARE(fx->adminLog(), QStringList{QStringLiteral("backupFile|") + folder});
}

void TestFilesBackup::filesRestore()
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

void TestFilesBackup::failingCopyKeepsTarget()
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
    // The folder keeps the mark of a backup that is not whole, which wrote
    // into no part of a one-key backup.
    QCOMPARE(tree(folder), (QStringList{QStringLiteral(".backup-unfinished=") + folder
                                            + QStringLiteral("\nfiles\nfiles-parts\n"),
                                        QStringLiteral(".trash/e.pdf=E"), QStringLiteral("文书档案/c.ofd=OLD")}));
}

void TestFilesBackup::cancelInTheMiddle_data()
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

void TestFilesBackup::cancelInTheMiddle()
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

void TestFilesBackup::progressWraps()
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

void TestFilesBackup::nestedFoldersRefused_data()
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

void TestFilesBackup::nestedFoldersRefused()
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

void TestFilesBackup::replaceFile()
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

void TestFilesBackup::copyKeepsExisting_data()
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

void TestFilesBackup::copyKeepsExisting()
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

// A files restore in a child process killed while it writes: what it wrote
// ahead stays behind as scratch files, which the same restore run again
// removes while it completes.
void TestFilesBackup::killedWalkRunAgain()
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

void TestFilesBackup::killedFilesRestoreTold_data()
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
void TestFilesBackup::killedFilesRestoreTold()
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

void TestFilesBackup::clearedListRead_data()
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
void TestFilesBackup::clearedListRead()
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

QTEST_MAIN(TestFilesBackup)
#include "tst_filesbackup.moc"
