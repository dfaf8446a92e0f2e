#ifndef RESTOREPROGRAMSKIT_H
#define RESTOREPROGRAMSKIT_H

// Backups and restores beside other programs on the same data directory. The
// tests of that share one fixture: the settings page of a fresh data
// directory holding a copy of 文书档案, and the other programs.
//
// The other programs are this test program run again: "--writer" logs in and
// saves records until a stop file appears, "--index-and-edit" logs in, indexes
// a new record and edits a title, and "--agreement" logs in (its start
// completes what the index owes) and prints every disagreement of the index
// with the store.
//
// The programs including this link the sqlite3 library and list this header
// among their sources, for its test class's meta-object.

#include "categorycopies.h"
#include "indexagreement.h"
#include "recordseeding.h"
#include "testorothermain.h"
#include "xtsztestkit.h"

#include "business/buarchivecategorylevel.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/indexedcatalogue.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>

namespace RestoreProgramsKit {

using namespace XtszTestKit;

inline const QString kTitle = QStringLiteral("题名");
inline const QString kRestored = QStringLiteral("提示|还原成功，请重新打开软件！");

inline BuVeskArchiveCategoryLevelData* fileLevel(Business* business, const QString& categoryId)
{
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryById(business->archiveData, categoryId);
    return category ? category->levels.last() : nullptr;
}

// Saves one record of level as the entry form does; its id, or "".
inline QString saveRecord(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& title)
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
inline QString editTitle(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& dataDir,
                         const QString& id, const QString& title)
{
    BuArchiveCategoryLevel op(business->session(), level);
    IndexedCatalogue::Change edit(MainWindow::m_appPath, dataDir, business->session());
    edit.rewrite(level, {id});
    return edit.run(QStringLiteral("更新失败"), [&]() {
        return op.updateArchive(id, {CategoryLookup::columnId(level, kTitle)}, {title}, nullptr, false);
    });
}

// Saves a record and indexes it; its id, or "" when either failed.
inline QString saveIndexed(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& dataDir,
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
inline int otherProgram(const QStringList& args)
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

// The test class of every program of backups and restores beside other
// programs: its rows' fixture and helpers.
class RestoreProgramsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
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

inline void RestoreProgramsTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    categoryId = CategoryCopies::copyStandardCategories(business(), {QStringLiteral("文书档案")}).value(0);
    QVERIFY(!categoryId.isEmpty());
    QVERIFY(fx->openPage());
}

inline void RestoreProgramsTest::cleanup()
{
    XtszContentPanel::restoreCrashHook = nullptr;
    XtszContentPanel::backupStepHook = nullptr;
    fx.reset();
}

inline QStringList RestoreProgramsTest::indexedRecords()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << saveIndexed(business(), level(), fx->dataDir(), QStringLiteral("文件%1").arg(i));
    return ids.contains(QString()) ? QStringList() : ids;
}

inline void RestoreProgramsTest::startOther(QProcess& other, const QString& mode, const QStringList& more)
{
    other.start(QCoreApplication::applicationFilePath(), QStringList{mode, fx->dataDir(), categoryId} + more);
}

inline QString RestoreProgramsTest::runOther(const QString& mode, const QStringList& more)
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

// Whether the arguments are those of another program (its mode, the data
// directory and the category).
inline bool isOtherProgram(const QStringList& args)
{
    return args.value(1).startsWith(QLatin1String("--")) && args.size() >= 4;
}

} // namespace RestoreProgramsKit

#endif // RESTOREPROGRAMSKIT_H
