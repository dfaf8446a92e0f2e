// A one-key restore killed or stopped part-way, and restores beside another:
// the mark it leaves is told at the next login, refuses a catalogue restore,
// and ends when the restore is run again whole; the copies of its checks are
// removed; while a restore runs, or another program works on the data
// directory, every other restore is refused.

#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "backuptestkit.h"
#include "restorelockholder.h"
#include "vesk/filetransfer.h"
#include "vesk/restoremark.h"
#include "vesk/xtszcontentpanel.h"

using namespace BackupTestKit;

class TestInterruptedRestore : public BackupTest
{
    Q_OBJECT

private slots:
    void interruptedRestoreRunAgain_data();
    void interruptedRestoreRunAgain();
    void restoreHoldsTheDataDirectory();
    void restoreBesideAnotherProgram();
    void killedRestoreChecksLeaveNothing_data();
    void killedRestoreChecksLeaveNothing();
    void catalogueRestoreOverOneKeyMark_data();
    void catalogueRestoreOverOneKeyMark();

private:
    // Clicks 一键原文, 还原目录 and 还原原文 on the parts of the one-key backup in folder.
    void clickEveryRestore(const QString& folder);
};

void TestInterruptedRestore::interruptedRestoreRunAgain_data()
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
void TestInterruptedRestore::interruptedRestoreRunAgain()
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

void TestInterruptedRestore::clickEveryRestore(const QString& folder)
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
void TestInterruptedRestore::restoreHoldsTheDataDirectory()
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
void TestInterruptedRestore::restoreBesideAnotherProgram()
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

void TestInterruptedRestore::killedRestoreChecksLeaveNothing_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("the next login") << true;
    QTest::newRow("the restore run again") << false;
}

// A one-key restore killed during its checks, before its mark: the checked
// copy of the backup's index it made in "fullsearchindex/" (and of its
// database in "db/", when the database needs one) goes at the next login,
// mark or no mark, and when the restore runs again.
void TestInterruptedRestore::killedRestoreChecksLeaveNothing()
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

void TestInterruptedRestore::catalogueRestoreOverOneKeyMark_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("a catalogue restore that would succeed") << true;
    QTest::newRow("a catalogue restore that would fail") << false;
}

// A one-key restore killed amid the files leaves its mark; a 目录还原 then
// neither replaces nor removes it, whether it would succeed or fail: it is
// refused with what the mark says, and the one-key restore run again ends it.
void TestInterruptedRestore::catalogueRestoreOverOneKeyMark()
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

QTEST_MAIN(TestInterruptedRestore)
#include "tst_interruptedrestore.moc"
