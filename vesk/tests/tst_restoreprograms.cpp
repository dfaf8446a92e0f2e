// Backups and restores beside other programs on the same data directory: a
// restore is refused while another program works there, so that none of that
// program's saves is lost or mixed with restored data; a catalogue restore,
// and a one-key restore of a backup taken while another program wrote, leave
// an index that agrees with the store record by record after a restart.
//
// The other programs are this test program run again: "--writer" logs in and
// saves records until a stop file appears, "--index-and-edit" logs in, indexes
// a new record and edits a title, and "--agreement" logs in (its start
// completes what the index owes) and prints every disagreement of the index
// with the store.

#include "categorycopies.h"
#include "indexagreement.h"
#include "recordseeding.h"
#include "xtsztestkit.h"

#include "business/buarchivecategorylevel.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/indexedcatalogue.h"
#include "vesk/restoremark.h"

#include <QLoggingCategory>
#include <QProcess>

using namespace XtszTestKit;

namespace {

const QString kTitle = QStringLiteral("题名");
const QString kInUse = QStringLiteral("另一个程序正在使用此数据目录，请先退出其他程序后再还原");
const QString kRestored = QStringLiteral("提示|还原成功，请重新打开软件！");

BuVeskArchiveCategoryLevelData* fileLevel(Business* business, const QString& categoryId)
{
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryById(business->archiveData, categoryId);
    return category ? category->levels.last() : nullptr;
}

// Saves one record of level as the entry form does; its id, or "".
QString saveRecord(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& title)
{
    QStringList ids;
    for (const QString& name : {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"), kTitle})
        ids << CategoryLookup::columnId(level, name);
    BuArchiveCategoryLevel op(business->session(), level);
    VeskArchiveLevelRecordData record;
    QStringList files;
    const QString error = op.saveArchives(ids, {level->getQZH(), QStringLiteral("2030"), QStringLiteral("永久"), title},
                                          record, files, 0);
    return error.isEmpty() ? record.sysId : QString();
}

// Changes the title of a record, the index following, as the entry form does.
QString editTitle(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& dataDir, const QString& id,
                  const QString& title)
{
    BuArchiveCategoryLevel op(business->session(), level);
    IndexedCatalogue::Change edit(MainWindow::m_appPath, dataDir, business->session());
    edit.rewrite(level, {id});
    return edit.run(QStringLiteral("更新失败"), [&]() {
        return op.updateArchive(id, {CategoryLookup::columnId(level, kTitle)}, {title}, nullptr, false);
    });
}

// Saves a record and indexes it; its id, or "" when either failed.
QString saveIndexed(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& dataDir,
                    const QString& title)
{
    const QString id = saveRecord(business, level, title);
    VeskArchiveLevelRecordData record;
    if (id.isEmpty() || !BuArchiveCategoryLevel(business->session(), level).loadArchive(id, record).isEmpty()
        || !IndexAgreement::indexRecords(business, level, dataDir, {record}, QStringLiteral("全文内容")))
        return QString();
    return id;
}

// The other programs: arguments mode, data directory, category id, and what
// the mode needs. 0 when they did their work.
int otherProgram(const QStringList& args)
{
    QTextStream out(stdout);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QString mode = args.value(1);
    const QString dataDir = args.value(2);
    MainWindow::m_appPath = ShellTestKit::programDir();
    FullTextExtractionPool::settings().program = ShellTestKit::programDir() + QStringLiteral("vesk-textworker");
    MainWindow window;
    QString path = dataDir;
    window.setDataPath(path);
    const QString refused = window.login(QStringLiteral("admin"), ShellTestKit::adminPassword());
    if (!refused.isEmpty() || !window.init()) {
        out << "login: " << refused << '\n';
        return 2;
    }
    Business* business = window.context()->business;
    BuVeskArchiveCategoryLevelData* level = fileLevel(business, args.value(3));
    if (!level)
        return 2;
    if (mode == QLatin1String("--agreement")) {
        for (const QString& fault : IndexAgreement::faults(business, {level}, dataDir, args.value(3)))
            out << fault << '\n';
        return 0;
    }
    if (mode == QLatin1String("--index-and-edit")) {
        out << "indexed:" << !saveIndexed(business, level, dataDir, QStringLiteral("另一个程序新增的")).isEmpty()
            << '\n';
        out << "edit:" << editTitle(business, level, dataDir, args.value(4), QStringLiteral("另一个程序改的题名"))
            << '\n';
        return 0;
    }
    // The writer: one save after the other, each told once it is stored.
    const QString stop = args.value(4);
    out << "ready" << Qt::endl;
    for (int n = 0; n < 100000 && !QFileInfo::exists(stop); ++n) {
        const QString id = saveRecord(business, level, QStringLiteral("写入%1").arg(n));
        if (id.isEmpty())
            return 3;
        out << "saved " << id << Qt::endl;
    }
    return 0;
}

} // namespace

class TestRestorePrograms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoreBesideAWriter_data();
    void restoreBesideAWriter();
    void catalogueRestoreEmptiesTheIndex_data();
    void catalogueRestoreEmptiesTheIndex();
    void backupWhileAnotherProgramWrites_data();
    void backupWhileAnotherProgramWrites();

private:
    Business* business() const { return fx->business(); }
    BuVeskArchiveCategoryLevelData* level() const { return fileLevel(business(), categoryId); }
    // Three records, each indexed; their ids.
    QStringList indexedRecords();
    // Starts another program on the data directory.
    void startOther(QProcess& other, const QString& mode, const QStringList& more = {});
    // Runs another program to its end; its output.
    QString runOther(const QString& mode, const QStringList& more = {});
    // What a restarted program finds wrong with the index, one line each.
    QString restartedFaults() { return runOther(QStringLiteral("--agreement")); }

    QScopedPointer<SettingsFixture> fx;
    QString categoryId;
};

void TestRestorePrograms::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    categoryId = CategoryCopies::copyStandardCategories(business(), {QStringLiteral("文书档案")}).value(0);
    QVERIFY(!categoryId.isEmpty());
    QVERIFY(fx->openPage());
}

void TestRestorePrograms::cleanup()
{
    XtszContentPanel::restoreCrashHook = nullptr;
    XtszContentPanel::backupStepHook = nullptr;
    fx.reset();
}

QStringList TestRestorePrograms::indexedRecords()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << saveIndexed(business(), level(), fx->dataDir(), QStringLiteral("文件%1").arg(i));
    return ids.contains(QString()) ? QStringList() : ids;
}

void TestRestorePrograms::startOther(QProcess& other, const QString& mode, const QStringList& more)
{
    other.start(QCoreApplication::applicationFilePath(), QStringList{mode, fx->dataDir(), categoryId} + more);
}

QString TestRestorePrograms::runOther(const QString& mode, const QStringList& more)
{
    QProcess other;
    startOther(other, mode, more);
    // Generous: a program start and login under the sanitizers on a busy machine.
    const bool finished = other.waitForFinished(240000);
    const QString output = QString::fromUtf8(other.readAllStandardOutput());
    if (!finished)
        other.kill();
    if (!finished || other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
        return QStringLiteral("the other program failed: ") + output + QString::fromUtf8(other.readAllStandardError());
    return output;
}

void TestRestorePrograms::restoreBesideAWriter_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the writer ends") << false;
    QTest::newRow("the writer is killed") << true;
}

// While another program is logged in and saving, every restore of the page is
// refused before it changes anything, and every save that program was told of
// stays; once it ends, however it ends, a restore runs.
void TestRestorePrograms::restoreBesideAWriter()
{
    QFETCH(bool, killed);
    const QString folder = fx->tmpPath(QStringLiteral("backup"));
    fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    QCOMPARE(fx->messages.size(), 1);
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf"), "LATER"));
    QVERIFY(writeFile(folder + QStringLiteral("/files/文书档案/later.pdf"), "BACKUP"));

    const QString stop = fx->tmpPath(QStringLiteral("stop"));
    QProcess writer;
    startOther(writer, QStringLiteral("--writer"), {stop});
    QByteArray said;
    auto waitForSaves = [&](int saves) {
        return QTest::qWaitFor(
            [&]() {
                writer.waitForReadyRead(100);
                said += writer.readAllStandardOutput();
                return said.count("saved ") >= saves || writer.state() == QProcess::NotRunning;
            },
            240000);
    };
    QVERIFY(waitForSaves(1));
    QVERIFY2(said.startsWith("ready\n"), said.constData());

    fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder);
    fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), folder + QStringLiteral("/db/adb.db"));
    fx->clickWith(QStringLiteral("restoreFiles_toolButton"), folder + QStringLiteral("/files"));
    QCOMPARE(fx->messages.mid(1),
             (QStringList{QStringLiteral("失败|目录还原失败\n") + kInUse + QStringLiteral("\n没有还原任何文件"),
                          QStringLiteral("失败|目录还原失败\n") + kInUse, QStringLiteral("错误|") + kInUse}));
    QCOMPARE(readFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf")), QByteArray("LATER"));

    // The writer goes on saving after the refusals, then ends.
    QVERIFY(waitForSaves(said.count("saved ") + 3));
    if (killed) {
        writer.kill();
        QVERIFY(writer.waitForFinished(240000));
    } else {
        QVERIFY(writeFile(stop, "stop"));
        QVERIFY(writer.waitForFinished(240000));
        QCOMPARE(writer.exitCode(), 0);
    }
    said += writer.readAllStandardOutput();
    QStringList told;
    for (const QByteArray& line : said.split('\n')) {
        if (line.startsWith("saved "))
            told << QString::fromUtf8(line.mid(6));
    }
    QList<VeskArchiveLevelRecordData> stored;
    QCOMPARE(BuArchiveCategoryLevel(business()->session(), level()).loadArchivesByIds(told, stored), QString());
    QCOMPARE(stored.size(), told.size());

    QVERIFY(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder).startsWith(kRestored));
    QCOMPARE(readFile(fx->dataDir() + QStringLiteral("files/文书档案/later.pdf")), QByteArray("BACKUP"));
}

void TestRestorePrograms::catalogueRestoreEmptiesTheIndex_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("whole") << false;
    QTest::newRow("interrupted, then run again") << true;
}

// After a catalogue backup one record's title is edited, one record deleted
// and one added and indexed; the catalogue restore leaves no document and no
// flag the restored catalogue does not own: a restarted program finds the
// index agreeing with the store. An interrupted restore is told at the next
// start and agrees once it is run again.
void TestRestorePrograms::catalogueRestoreEmptiesTheIndex()
{
    QFETCH(bool, interrupted);
    const QStringList ids = indexedRecords();
    QCOMPARE(ids.size(), 3);
    const QString file = fx->tmpPath(QStringLiteral("目录.db"));
    QCOMPARE(fx->clickWith(QStringLiteral("backupDatabase_toolButton"), file), QStringLiteral("提示|目录备份成功"));

    QCOMPARE(editTitle(business(), level(), fx->dataDir(), ids.at(0), QStringLiteral("改过的题名")), QString());
    BuArchiveCategoryLevel op(business()->session(), level());
    IndexedCatalogue::Change removal(MainWindow::m_appPath, fx->dataDir(), business()->session());
    removal.remove(level(), {ids.at(1)});
    QCOMPARE(removal.run(QStringLiteral("删除失败"), [&]() { return op.remove(ids.at(1)); }), QString());
    QVERIFY(!saveIndexed(business(), level(), fx->dataDir(), QStringLiteral("后来的")).isEmpty());
    QCOMPARE(restartedFaults(), QString());

    fx->messages.clear();
    if (interrupted) {
        XtszContentPanel::restoreCrashHook
            = [](const QString& step, int) { return step == QLatin1String("catalogue index"); };
        fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), file);
        XtszContentPanel::restoreCrashHook = nullptr;
        QCOMPARE(fx->messages, QStringList());
        QCOMPARE(RestoreMark::check(fx->dataDir()),
                 QStringLiteral("上次目录还原没有完成，目录和全文索引可能不一致。\n请再次从备份文件还原目录：\n")
                     + file);
    }
    fx->clickWith(QStringLiteral("restoryDatabase_toolButton"), file);
    QCOMPARE(fx->messages,
             QStringList{QStringLiteral("提示|目录还原成功,请重新打开软件！\n已清空全文索引，请重新建立全文索引")});
    QCOMPARE(RestoreMark::check(fx->dataDir()), QString());
    QCOMPARE(restartedFaults(), QString());
    QVERIFY(IndexAgreement::documents(fx->dataDir(), categoryId).isEmpty());
}

void TestRestorePrograms::backupWhileAnotherProgramWrites_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::newRow("an index there") << true;
    // The other program's index run is the first: it would make the index.
    QTest::newRow("no index folder yet") << false;
}

// Another program adds and indexes a record and edits a title while a one-key
// backup runs, between its copies: a one-key restore of that backup leaves an
// index that a restarted program finds agreeing with the store, also when the
// data directory had no index folder yet and that program's run is its first.
void TestRestorePrograms::backupWhileAnotherProgramWrites()
{
    QFETCH(bool, indexed);
    QStringList ids;
    if (indexed) {
        ids = indexedRecords();
    } else {
        for (int i = 0; i < 3; ++i)
            ids << saveRecord(business(), level(), QStringLiteral("文件%1").arg(i));
        QVERIFY(!ids.contains(QString()));
        QVERIFY(QDir(FullSearchText::indexFolder(fx->dataDir())).removeRecursively());
    }
    QCOMPARE(ids.size(), 3);
    QString output;
    XtszContentPanel::backupStepHook = [&](const QString& part) {
        if (part == QLatin1String("files"))
            output = runOther(QStringLiteral("--index-and-edit"), {ids.at(0)});
    };
    QVERIFY(writeFile(fx->dataDir() + QStringLiteral("files/文书档案/a.pdf"), "A"));
    const QString folder = fx->tmpPath(QStringLiteral("pair"));
    const QString told = fx->clickWith(QStringLiteral("oneKeyBackup_toolButton"), folder);
    XtszContentPanel::backupStepHook = nullptr;
    QVERIFY2(output.contains(QStringLiteral("edit:\n")), qPrintable(output));
    QVERIFY2(told.startsWith(QStringLiteral("提示|备份成功")), qPrintable(told));

    // Later work, which the restore takes back.
    QCOMPARE(editTitle(business(), level(), fx->dataDir(), ids.at(1), QStringLiteral("备份之后改的")), QString());
    QVERIFY(fx->clickWith(QStringLiteral("oneKeyRestore_toolButton"), folder).startsWith(kRestored));
    QCOMPARE(restartedFaults(), QString());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1).startsWith(QLatin1String("--")) && args.size() >= 4)
        return otherProgram(args);
    TestRestorePrograms test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restoreprograms.moc"
