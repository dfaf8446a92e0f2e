#ifndef INDEXFOLLOWKIT_H
#define INDEXFOLLOWKIT_H

// The full-text index follows the store across programs. The tests of that
// share one fixture: a fresh data directory per row, logged in, with a copy of
// 文书档案 holding three records of one numbering group, each with a text
// file, indexed; and another program on the same data directory.
//
// The other program is the test program run again with "--other-program":
// it logs in on the same data directory, makes one change on the arrangement
// page and, when asked to, kills itself with SIGKILL at a named step. The
// programs including this link the sqlite3 library and list this header among
// their sources, for its test class's meta-object.

#include "categorycopies.h"
#include "indexagreement.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testorothermain.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "textfind/fullsearchtext.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/indexedcatalogue.h"
#include "vesk/mainwindow.h"
#include "vesk/vesksortfilterproxymodel.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTableView>
#include <QtTest>

#include <csignal>

namespace IndexFollowKit {

using namespace ShellTestKit;

inline const QString kCategory = QStringLiteral("文书档案");

inline QByteArray killStep;

inline void killAt(const char* step)
{
    if (killStep == step)
        ::raise(SIGKILL);
}

inline BuVeskArchiveCategoryLevelData* fileLevel(Business* business)
{
    for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
        for (BuVeskArchiveCategoryData* category : company->categories) {
            if (category->category.name == kCategory
                && category->company->company.sysId != QLatin1String("00000000-0000-0000-0000-000000000000"))
                return category->levels.last();
        }
    }
    return nullptr;
}

inline QString categoryFolder(const QString& dataDir, const BuVeskArchiveCategoryLevelData* level)
{
    return dataDir + QStringLiteral("files/") + level->category->category.name + QLatin1Char('/');
}

// The arrangement page of the category, its file tab showing every record.
inline DazlAndDalyContentPanelTabData* fileTab(MainWindow* window, DazlAndDalyContentPanel** panel)
{
    window->menuAction(QStringLiteral("dazl|"));
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DAZLandLY_Widget*>(window->context()->moduleWidget);
    BuVeskArchiveCategoryLevelData* level = fileLevel(window->context()->business);
    if (!page || !level)
        return nullptr;
    const QModelIndex index = CategoryCopies::treeIndex(window->context()->business->getCategoryTreeViewModel(),
                                                        level->category->category.sysId);
    page->on_m_archiveCategroy_treeView_clicked(index);
    QCoreApplication::processEvents();
    *panel = page->contentPanel;
    return *panel ? (*panel)->currentTab() : nullptr;
}

inline void selectAll(DazlAndDalyContentPanelTabData* tab)
{
    tab->tableView->selectAll();
}

// The other program: logs in on the data directory, makes the change and
// ends; with a step named, it kills itself there. Prints what it did.
inline int otherProgram(const QStringList& args)
{
    QTextStream out(stdout);
    if (args.size() < 5)
        return 2;
    const QString dataDir = args.at(2);
    const QString change = args.at(3);
    killStep = args.at(4).toUtf8();
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    MainWindow::m_appPath = programDir();
    FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
    MainWindow window;
    QString path = dataDir;
    window.setDataPath(path);
    if (!window.login(QStringLiteral("admin"), adminPassword()).isEmpty() || !window.init())
        return 2;
    BuIndexFollow::stepHook = killAt;
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    Business* business = window.context()->business;
    BuVeskArchiveCategoryLevelData* level = fileLevel(business);
    if (change == QLatin1String("edit and detach")) {
        // Straight through the business layer, as the entry form and the
        // detach button do, each as one change the index follows.
        BuArchiveCategoryLevel op(business->session(), level);
        const QStringList ids = args.mid(5);
        IndexedCatalogue::Change edit(MainWindow::m_appPath, dataDir, business->session());
        edit.rewrite(level, {ids.value(0)});
        out << "edit:" << edit.run(QStringLiteral("更新失败"), [&]() {
            return op.updateArchive(ids.value(0), {CategoryLookup::columnId(level, QStringLiteral("题名"))},
                                    {QStringLiteral("另一个程序改的题名")}, nullptr, false);
        }) << '\n';
        IndexedCatalogue::Change detach(MainWindow::m_appPath, dataDir, business->session());
        detach.remove(level, {ids.value(1)});
        out << "detach:" << detach.run(QStringLiteral("更新失败"), [&]() {
            return op.unattachment({ids.value(1)}, nullptr, nullptr);
        }) << '\n';
        out << "index busy:" << BuIndexFollow::complete(business->archiveData, dataDir).busy << '\n';
        return 0;
    }
    if (change == QLatin1String("remove year") || change == QLatin1String("reuse year")) {
        // Through the business layer, as the settings dialog saves a level:
        // 年度 goes; with reuse, a new column 附注 takes its physical column
        // and every record gets a value in it (each save noting its record).
        QString yearColumn;
        QString remarkType;
        QList<BuSysArchiveColumnData> columns;
        for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
            if (column.name == QStringLiteral("年度"))
                yearColumn = column.realColumnName;
            else
                columns.append(column);
            if (column.name == QStringLiteral("备注"))
                remarkType = column.columnTemplateId;
        }
        const bool reuse = change == QLatin1String("reuse year");
        if (reuse) {
            BuSysArchiveColumnData added(level->levelTemplate.level);
            added.archiveId = level->category->category.sysId;
            added.name = QStringLiteral("附注");
            added.columnTemplateId = remarkType;
            added.dataType = QStringLiteral("string");
            added.maxSize = 100;
            columns.append(added);
        }
        level->columns = columns;
        BuSysArchivesCategory categories(business->session(), level->category->company->company.sysId);
        out << "saved:" << categories.save(level, false);
        if (reuse) {
            out << (level->columns.last().realColumnName == yearColumn ? " reused" : " not reused");
            BuArchiveCategoryLevel op(business->session(), level);
            QList<VeskArchiveLevelRecordData> records;
            op.loadArchives(records, {}, {}, 0, 0, nullptr);
            QStringList ids;
            for (const VeskArchiveLevelRecordData& record : qAsConst(records))
                ids.append(record.sysId);
            IndexedCatalogue::Change fill(MainWindow::m_appPath, dataDir, business->session());
            fill.rewrite(level, ids);
            out << " filled:" << fill.run(QStringLiteral("更新失败"), [&]() {
                for (const QString& id : qAsConst(ids)) {
                    const QString error = op.updateArchive(id, {level->columns.last().sysId},
                                                           {QStringLiteral("附注") + id.left(4)}, nullptr, false);
                    if (!error.isEmpty())
                        return error;
                }
                return QString();
            });
        }
        out << '\n';
        return 0;
    }
    if (change == QLatin1String("remove category")) {
        // A title edited first (its note waits when the index is busy).
        BuArchiveCategoryLevel op(business->session(), level);
        const QStringList ids = args.mid(5);
        if (!ids.isEmpty()) {
            IndexedCatalogue::Change edit(MainWindow::m_appPath, dataDir, business->session());
            edit.rewrite(level, {ids.first()});
            out << "edit:" << edit.run(QStringLiteral("更新失败"), [&]() {
                return op.updateArchive(ids.first(), {CategoryLookup::columnId(level, QStringLiteral("题名"))},
                                        {QStringLiteral("删除之前改的题名")}, nullptr, false);
            }) << ' ';
        }
        BuSysArchivesCategory categories(business->session(), level->category->company->company.sysId);
        out << "removed:" << categories.remove(level->category->category.sysId) << '\n';
        return 0;
    }
    DazlAndDalyContentPanel* panel = nullptr;
    DazlAndDalyContentPanelTabData* tab = fileTab(&window, &panel);
    if (!tab)
        return 2;
    selectAll(tab);
    if (change == QLatin1String("renumber"))
        panel->on_makeDH_toolButton_clicked();
    else if (change == QLatin1String("delete"))
        panel->on_batchdelete_toolButton_clicked();
    else
        panel->on_makefullsearchIndex_toolButton_clicked();
    out << boxes.seen.join(QLatin1Char('/')) << '\n';
    return 3; // not killed
}

// The test class of every program of the index following the store: its
// rows' fixture and helpers.
class IndexFollowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Three records of one numbering group, each with a text file, indexed.
    bool indexedGroup();
    Business* business() const { return fx->window->context()->business; }
    BuVeskArchiveCategoryLevelData* level() const { return fileLevel(business()); }
    QStringList faults() const
    {
        return IndexAgreement::faults(business(), {level()}, fx->dataDir, level()->category->category.sysId);
    }
    // The faults against the settings the store holds now, as a program that
    // reads them now sees them (a removed category's with this program's
    // settings, which its removal left as they were).
    QStringList storeFaults() const;
    // The notes the store still holds.
    int notes() const;
    QList<VeskArchiveLevelRecordData> records() const;
    // Runs 全文索引 over every record of the page's file tab; the boxes it
    // showed.
    QStringList indexThroughPage();
    // Runs the other program; its output.
    QString runOther(const QString& change, const QString& step, const QStringList& ids, bool* killed);
    // The row of staleProgramStoresNothingWrong (columns change and work),
    // whose rows lie in more than one program.
    void checkStaleProgram();

    QScopedPointer<WindowFixture> fx;
    // Whether the index's write lock was free when each box of the last
    // indexThroughPage() showed.
    QList<bool> lockFreeAtBoxes;
};

inline void IndexFollowTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    fx.reset(new WindowFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->loginAs(QStringLiteral("admin"), adminPassword()));
    QCOMPARE(CategoryCopies::copyStandardCategories(business(), {kCategory}).size(), 1);
    QVERIFY(indexedGroup());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
}

inline void IndexFollowTest::cleanup()
{
    DesktopHooks::reset();
    FullSearchText::connectionHook = nullptr;
    fx.reset();
}

inline int IndexFollowTest::notes() const
{
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    int found = -1;
    if (sqlite3_open_v2(QFile::encodeName(fx->dataDir + QStringLiteral("db/adb.db")).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "select count(*) from sys_index_pending", -1, &count, nullptr) == SQLITE_OK
        && sqlite3_step(count) == SQLITE_ROW)
        found = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    return found;
}

inline QList<VeskArchiveLevelRecordData> IndexFollowTest::records() const
{
    BuArchiveCategoryLevel op(business()->session(), level());
    QList<VeskArchiveLevelRecordData> out;
    op.loadArchives(out, {}, {}, 0, 0, nullptr);
    std::sort(out.begin(), out.end(), [](const VeskArchiveLevelRecordData& a, const VeskArchiveLevelRecordData& b) {
        return a.userOrder < b.userOrder;
    });
    return out;
}

inline bool IndexFollowTest::indexedGroup()
{
    BuVeskArchiveCategoryLevelData* files = level();
    QList<QStringList> rows;
    for (int i = 0; i < 3; ++i)
        rows.append({files->getQZH(), QStringLiteral("2030"), QStringLiteral("永久"), QStringLiteral("办公室"),
                     QStringLiteral("文件%1").arg(i)});
    if (!RecordSeeding::importRows(business(), files,
                                   {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                                    QStringLiteral("机构(问题)"), QStringLiteral("题名")},
                                   rows))
        return false;
    BuArchiveCategoryLevel op(business()->session(), files);
    QStringList ids;
    for (const VeskArchiveLevelRecordData& r : records())
        ids.append(r.sysId);
    if (ids.size() != 3 || !op.renumber(ids).isEmpty())
        return false;
    const QString folder = categoryFolder(fx->dataDir, files);
    for (int i = 0; i < ids.size(); ++i) {
        VeskArchiveLevelRecordData record;
        const QString source = fx->tmp.path() + QStringLiteral("/in%1.txt").arg(i);
        QStringList names{source};
        if (!writeFile(source, QStringLiteral("第%1件原来的全文").arg(i).toUtf8())
            || !op.loadArchive(ids.at(i), record).isEmpty()
            || !op.updateArchive(record, {}, {}, true, names, false).isEmpty() || names.size() != 1
            || !QDir().mkpath(QFileInfo(folder + names.first()).path()) || !QFile::copy(source, folder + names.first()))
            return false;
    }
    return IndexAgreement::indexRecords(business(), files, fx->dataDir, records(), QStringLiteral("原来的全文"));
}

inline QStringList IndexFollowTest::indexThroughPage()
{
    DazlAndDalyContentPanel* panel = nullptr;
    DazlAndDalyContentPanelTabData* tab = fileTab(fx->window.data(), &panel);
    if (!tab)
        return {QStringLiteral("no file tab")};
    selectAll(tab);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    lockFreeAtBoxes.clear();
    boxes.shown
        = [this](QMessageBox*) { lockFreeAtBoxes.append(FullSearchText(QString(), fx->dataDir).holdWriter(0)); };
    panel->on_makefullsearchIndex_toolButton_clicked();
    if (!QTest::qWaitFor([&]() { return !boxes.seen.isEmpty(); }, 30000))
        return {QStringLiteral("no box")};
    return boxes.seen;
}

inline QStringList IndexFollowTest::storeFaults() const
{
    QString name = QStringLiteral("admin");
    QString password = adminPassword();
    Business* now = nullptr;
    if (!Business::login(&now, name, password, QString()).isEmpty() || !now)
        return {QStringLiteral("no second login")};
    now->init();
    BuVeskArchiveCategoryLevelData* current = fileLevel(now);
    const QStringList out
        = current ? IndexAgreement::faults(now, {current}, fx->dataDir, current->category->category.sysId) : faults();
    delete now;
    return out;
}

inline QString IndexFollowTest::runOther(const QString& change, const QString& step, const QStringList& ids,
                                         bool* killed)
{
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--other-program"), fx->dataDir, change, step} + ids);
    // Generous: a program start and login under the sanitizers on a busy machine.
    const bool finished = other.waitForFinished(240000);
    const QString output = QString::fromUtf8(other.readAllStandardOutput());
    *killed = finished && other.exitStatus() == QProcess::CrashExit;
    if (!finished)
        other.kill();
    if (!finished || (!*killed && other.exitCode() != 0))
        qWarning() << "the other program:" << finished << other.exitCode() << output
                   << QString::fromUtf8(other.readAllStandardError());
    return output;
}

// Runs the other program at a step of this program's index run.
inline std::function<void()> atRunStep;
inline QByteArray runStep;

inline void runStepHook(const char* step)
{
    if (runStep == step && atRunStep) {
        runStep.clear();
        atRunStep();
    }
}

// Another program changes the settings: 年度 removed and its physical
// column given to a new column 附注 that it fills, or the category removed.
// This program, with the settings it read before, then runs 全文索引 (the
// change made before the run, or between its batch and its flags), or
// completes the other program's notes (left while this program held the
// index). The run is refused with the other program's change named, and
// no document holds a value the store does not give it under its settings
// now; a removed category's records get no flag. A save that only removes
// 年度 leaves documents that follow the store after the next start.
inline void IndexFollowTest::checkStaleProgram()
{
    QFETCH(QString, change);
    QFETCH(QString, work);
    const QList<VeskArchiveLevelRecordData> group = records();
    // One record without a document: a run would flag it.
    const QString unindexed = group.at(2).sysId;
    QCOMPARE(BuArchiveCategoryLevel(business()->session(), level()).updateFullSearchIndex({unindexed}, false),
             QString());
    QVERIFY(FullSearchText(QString(), fx->dataDir).removeIndex(QStringLiteral("AID"), {unindexed}));
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    const QString folder = categoryFolder(fx->dataDir, level());
    for (const VeskArchiveLevelRecordData& r : group) {
        QStringList names;
        QCOMPARE(BuArchiveCategoryLevel(business()->session(), level()).loadAttachment(r.sysId, names), QString());
        QVERIFY(writeFile(folder + names.value(0), "重新索引的新全文"));
    }
    const QStringList ids{group.at(0).sysId};
    const QString expected = change == QLatin1String("remove category") ? QStringLiteral("removed:\n")
                             : change == QLatin1String("remove year")   ? QStringLiteral("saved:\n")
                                                                        : QStringLiteral("saved: reused filled:\n");
    QString output;
    bool killed = false;
    QStringList boxes;
    if (work == QLatin1String("index run")) {
        output = runOther(change, QStringLiteral("-"), {}, &killed);
        boxes = indexThroughPage();
    } else if (work == QLatin1String("run flags")) {
        atRunStep = [&]() { output = runOther(change, QStringLiteral("-"), {}, &killed); };
        runStep = "run committed";
        BuIndexFollow::stepHook = runStepHook;
        boxes = indexThroughPage();
        BuIndexFollow::stepHook = nullptr;
        atRunStep = nullptr;
    } else if (work == QLatin1String("completion")) {
        {
            FullSearchText holder(QString(), fx->dataDir);
            QVERIFY(holder.holdWriter(0));
            output = runOther(change, QStringLiteral("-"), ids, &killed);
            QVERIFY(notes() > 0);
        }
        const BuIndexFollow::Completion done = BuIndexFollow::complete(business()->archiveData, fx->dataDir);
        QCOMPARE(done.error, QString());
        QVERIFY(done.completed > 0);
    } else {
        output = runOther(change, QStringLiteral("-"), {}, &killed);
        QVERIFY(notes() > 0);
        QVERIFY(fx->window->init());
    }
    if (change == QLatin1String("remove category") && work == QLatin1String("completion"))
        QCOMPARE(output, QStringLiteral("edit: ") + expected);
    else
        QCOMPARE(output, expected);
    if (work == QLatin1String("index run") || work == QLatin1String("run flags")) {
        QCOMPARE(boxes, QStringList{QStringLiteral("错误|")
                                    + (change == QLatin1String("remove category")
                                           ? QStringLiteral("档案门类已被删除，请重新打开")
                                           : QStringLiteral("档案设置已被其他程序修改，请重新打开"))});
        QCOMPARE(lockFreeAtBoxes, QList<bool>{true});
    }
    QCOMPARE(notes(), 0);
    QVERIFY2(storeFaults().isEmpty(), qPrintable(storeFaults().join('\n')));
    // The flags are those of before.
    const QList<VeskArchiveLevelRecordData> now = records();
    QCOMPARE(now.size(), group.size());
    for (const VeskArchiveLevelRecordData& record : now)
        QCOMPARE(record.fullSearchIndex, record.sysId != unindexed);
}

// Whether the arguments are those of the other program.
inline bool isOtherProgram(const QStringList& args)
{
    return args.value(1) == QLatin1String("--other-program");
}

} // namespace IndexFollowKit

#endif // INDEXFOLLOWKIT_H
