// The arrangement and utilisation page on copies of the standard categories:
// layouts, tabs and lazy loads, paging, header sort, selection-driven buttons,
// link filters, the toolbar rows of both modules and the record operations that
// run the entry form, the filter dialog and the report dialogs.

#include "categorycopies.h"
#include "hostilepdfs.h"
#include "indexagreement.h"
#include "ofdpackage.h"
#include "pagewords.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "testsupport/writelock.h"
#include "textworkerscript.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "journal/filelogger.h"
#include "textfind/fullsearchtext.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/core/fulltextworker.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/fileviewpanel.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/inputfilterdialog.h"
#include "vesk/mainwindow.h"
#include "vesk/pagecontrol.h"
#include "vesk/reportdialog.h"
#include "vesk/reportselectdialog.h"
#include "vesk/vesksortfilterproxymodel.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/xlsxdocument.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using namespace ShellTestKit;

namespace {

// Category ids of the three copies made in initTestCase, shared by every test function. QtTest
// runs private slots in declaration order, and later functions rely on what earlier ones left:
// fullTextIndexWithoutWorker and deleteAndBatchDelete expect the three records that
// fullTextIndexing created in the volume category.
QString boxCategory;
QString volumeCategory;
QString personnelCategory;

// Looks the button up by object name among all descendants of the panel. Callers use the pointer
// without a null check, so the name must match a child the panel really has.
QToolButton* button(QWidget* panel, const char* name)
{
    return panel->findChild<QToolButton*>(QLatin1String(name));
}

// The panel's tab widget, found by its object name; each tab stands for one level of the chosen
// category.
QTabWidget* tabWidget(QWidget* panel)
{
    return panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

// Text of a label found by object name, such as "totalrecordslabel" ("本页共N条") or
// "selectedrecordslabel" ("已选择N条"). The label must exist, because the result is dereferenced at
// once.
QString labelText(QWidget* panel, const char* name)
{
    return panel->findChild<QLabel*>(QLatin1String(name))->text();
}

// A record's value of a column of its level.
QString valueOf(const BuVeskArchiveCategoryLevelData* level, const VeskArchiveLevelRecordData& record,
                const QString& name)
{
    // A record's values are positional and run parallel to the level's columns, so the index of
    // the first column with the name is also the index into record.values. value(i) gives an empty
    // string when the record holds fewer values, the same result as an unknown column name.
    for (int i = 0; i < level->columns.size(); ++i) {
        if (level->columns.at(i).name == name)
            return record.values.value(i);
    }
    return QString();
}

// This month's operation log as written so far.
QString logText()
{
    // The log file is named from the current month in "yyyyMM" form plus ".log", inside
    // FileLogger::logDirectory(). An unreadable or absent file reads as an empty string, so a
    // contains() check on the result then fails.
    QFile file(QDir(FileLogger::logDirectory())
                   .filePath(QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The records of a category whose documents' text holds the word.
QStringList textHits(const QString& dataDir, const QString& categoryId, const QString& word)
{
    // A new FullSearchText is built on every call, asking only for the AID field and matching the
    // word in TEXT, limited to the one category. Each hit's first value is the record id. With no
    // hits the list is empty, which is what the callers' isEmpty() checks rely on.
    FullSearchText index(MainWindow::m_appPath, dataDir);
    QStringList aids;
    for (const QStringList& hit : index.search(word, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"), {categoryId},
                                               false, nullptr, 0, 0, nullptr))
        aids.append(hit.value(0));
    return aids;
}

} // namespace

// The test functions share one window, one data directory and the records each function leaves
// behind. Reordering the slots changes what the later functions find.
class TestArrangementPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // After every test function the window switches to the log module, so the next showPage call
    // switches modules again instead of finding the page a previous function left on screen.
    void cleanup();

    void singleLayoutLoadsLastLevelFirst();
    void toolbarRowsFollowModuleAndTab();
    void pagingAndUnpaged();
    void pageTurnKeepsTheCount();
    void headerSortCycles();
    void selectionDrivesButtons();
    void boxButtonShowsChildrenOfOneRecord();
    void splitLayoutLinksLowerPanel();
    void unitClearsAndSameCategoryReloads();
    void renumberingAsksAndReports();
    // fullTextIndexing creates the three volume-level records that the next two functions count
    // on, and deleteAndBatchDelete removes them.
    void fullTextIndexing();
    void fullTextIndexWithoutWorker_data();
    void fullTextIndexWithoutWorker();
    void fullTextIndexTellsFiles_data();
    void fullTextIndexTellsFiles();
    void deleteAndBatchDelete();
    // This function and the two after it share the volumes that openVolumes imports once. They
    // also see the records that earlier rows add or rename.
    void entryFormOperations_data();
    void entryFormOperations();
    void filterAndCancelFilter();
    void printHandsRecordsAndReport_data();
    void printHandsRecordsAndReport();
    void toolbarFitsTheScreen_data();
    void toolbarFitsTheScreen();
    void optionFieldFollowsSteppedRecord();
    void insertRenumbersIndexBeyondThePage();
    void indexFollowsEveryChange_data();
    void indexFollowsEveryChange();
    void busyDatabaseOnThePage_data();
    void busyDatabaseOnThePage();

private:
    // Three records of a year of their own in the box category's file level,
    // numbered, with a text file each and indexed, shown alone on the
    // arrangement page; the tab, or null on failure.
    DazlAndDalyContentPanelTabData* indexedGroup(const QString& year, DazlAndDalyContentPanel** panel);
    // Where the index and the store disagree in the box category.
    QStringList indexFaults() const;
    // Looks the category up in the business layer's loaded archive data. The pointer refers to
    // data held there, not to a copy.
    BuVeskArchiveCategoryData* category(const QString& id) const;
    // Level of a category by its number: 1 is the upper level (boxes or volumes) and 2 the file
    // level, as the calls below use it.
    BuVeskArchiveCategoryLevelData* level(const QString& categoryId, int number) const;
    // Imports rows whose values are listed in the order of columnNames. It returns false on
    // failure, and callers wrap it in QVERIFY.
    bool importRows(const QString& categoryId, int levelNumber, const QStringList& columnNames,
                    const QList<QStringList>& rows);
    // Runs a module's menu action and returns that module's widget. The result is null when the
    // module widget is not an arrangement/utilisation page.
    DAZLandLY_Widget* showPage(const QString& module);
    // Clicks a category in the tree as a user would, which builds or reloads the content panel.
    void choose(DAZLandLY_Widget* page, const QString& categoryId);
    // The rows given here are view (proxy) rows. Callers holding a source row map it with
    // proxyModel->mapFromSource first.
    void selectRows(DazlAndDalyContentPanelTabData* tab, const QList<int>& viewRows);
    // The volume category's volume tab on the arrangement page, with at least
    // three volumes "卷一" .. "卷三".
    DazlAndDalyContentPanel* openVolumes();
    QStringList titles(DazlAndDalyContentPanelTabData* tab, const QString& column) const;

    // Owns the main window, the temporary folder (tmp) and the data directory (dataDir) that every
    // function here works in.
    WindowFixture fx;
    // Created in initTestCase on the data directory's log folder and kept for the whole run.
    // logText reads the log directory to check the message that a full-text run writes there.
    QScopedPointer<FileLogger> logger;
    // Set after openVolumes has imported the three volumes, so repeated calls reuse them and later
    // functions see the records that earlier ones added through the form.
    bool volumesImported = false;
};

BuVeskArchiveCategoryData* TestArrangementPage::category(const QString& id) const
{
    return CategoryLookup::categoryById(fx.window->context()->business->archiveData, id);
}

BuVeskArchiveCategoryLevelData* TestArrangementPage::level(const QString& categoryId, int number) const
{
    return CategoryLookup::level(fx.window->context()->business->archiveData, categoryId, number);
}

bool TestArrangementPage::importRows(const QString& categoryId, int levelNumber, const QStringList& columnNames,
                                     const QList<QStringList>& rows)
{
    // Hands the business object and the looked-up level to the shared seeding helper. An unknown
    // category or level number gives a null level.
    return RecordSeeding::importRows(fx.window->context()->business, level(categoryId, levelNumber), columnNames, rows);
}

DAZLandLY_Widget* TestArrangementPage::showPage(const QString& module)
{
    fx.window->menuAction(module);
    // The cast fails, and showPage returns null, when the module's widget is of another type.
    QCoreApplication::processEvents(); // a widget added to a shown layout shows itself later
    return qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
}

void TestArrangementPage::choose(DAZLandLY_Widget* page, const QString& categoryId)
{
    const QModelIndex index
        = CategoryCopies::treeIndex(fx.window->context()->business->getCategoryTreeViewModel(), categoryId);
    // An index for the copy is needed because the page reacts to a tree click rather than to an
    // id. QFAIL records the failure and leaves choose only, so the calling function goes on after
    // it.
    if (!index.isValid())
        QFAIL("category not in the tree");
    // The slot is called directly with the model index, the same path a mouse click takes, and
    // processEvents then lets the new panel lay itself out.
    page->on_m_archiveCategroy_treeView_clicked(index);
    QCoreApplication::processEvents();
}

void TestArrangementPage::selectRows(DazlAndDalyContentPanelTabData* tab, const QList<int>& viewRows)
{
    // Each row is selected from column 0 to the last column, so it counts as one whole selected
    // row. ClearAndSelect drops the earlier selection first: {0, 2} leaves exactly rows 0 and 2
    // selected, and an empty list clears the selection.
    QItemSelection selection;
    for (int row : viewRows)
        selection.select(tab->proxyModel->index(row, 0),
                         tab->proxyModel->index(row, tab->proxyModel->columnCount() - 1));
    tab->tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TestArrangementPage::initTestCase()
{
    // The import writes a debug line per row.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // Starting the fixture and logging in come first: the archive data and the category tree used
    // by every later step exist only once the admin session is open.
    QVERIFY(fx.start());
    QVERIFY(fx.loginAs(QStringLiteral("admin"), adminPassword()));
    logger.reset(new FileLogger(fx.dataDir + QStringLiteral("log/")));
    fx.window->show();
    // Points the extraction pool at the worker built beside the tests. Functions that change the
    // pool's settings restore this path when they finish.
    FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
    // The copies come back in the order the names are given, so the three ids are taken by
    // position: box, volume, personnel.
    const QStringList copies = CategoryCopies::copyStandardCategories(
        fx.window->context()->business,
        {QStringLiteral("文书档案"), QStringLiteral("案卷档案"), QStringLiteral("人事档案")});
    // Exactly three copies are needed, because the positional assignment below would be wrong with
    // fewer.
    QCOMPARE(copies.size(), 3);
    boxCategory = copies.at(0);
    volumeCategory = copies.at(1);
    personnelCategory = copies.at(2);

    // Three boxes at level 1: "0001" and "0002" of 2023 and "0003" of 2024. headerSortCycles sorts
    // on these box numbers.
    const QStringList boxColumns{QStringLiteral("年度"), QStringLiteral("保管期限"), QStringLiteral("盒号")};
    QVERIFY(importRows(boxCategory, 1, boxColumns,
                       {{"2023", "永久", "0001"}, {"2023", "永久", "0002"}, {"2024", "永久", "0003"}}));
    // 2 x 5000 + 1 items: two in box 0001, one in box 0002.
    QList<QStringList> items;
    // i < 2 puts items 0 and 1 in box "0001", i == 2 puts item 2 in "0002", and the rest get no
    // box. Titles are padded to five digits, for example i = 42 gives "文件00042", so title order
    // matches import order. The 10001 items fill pages of 5000, 5000 and 1.
    for (int i = 0; i < 10001; ++i) {
        const QString box = i < 2 ? QStringLiteral("0001") : i == 2 ? QStringLiteral("0002") : QString();
        items.append({QStringLiteral("2023"), QStringLiteral("永久"),
                      QStringLiteral("文件%1").arg(i, 5, 10, QLatin1Char('0')), box});
    }
    QVERIFY(importRows(
        boxCategory, 2,
        {QStringLiteral("年度"), QStringLiteral("保管期限"), QStringLiteral("题名"), QStringLiteral("盒号")}, items));
}

void TestArrangementPage::cleanup()
{
    // Leaving the page here means any hooks a function forgot to reset act on no open page.
    fx.window->menuAction(QStringLiteral("logg|"));
}

// The single layout loads only the last level at first, which here is the file tab. The box tab
// loads when it is selected.
void TestArrangementPage::singleLayoutLoadsLastLevelFirst()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    QVERIFY(page);
    QVERIFY(!page->contentPanel);
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    QVERIFY(panel);
    QVERIFY(!page->secondPanel);
    QVERIFY(!page->fileViewPanel);
    // Two tabs, one per level. Index 1, the file level, is current after the category is chosen.
    QCOMPARE(panel->tabs.size(), 2);
    QCOMPARE(tabWidget(panel)->tabText(0), level(boxCategory, 1)->levelTemplate.name);
    QCOMPARE(tabWidget(panel)->currentIndex(), 1);
    QVERIFY(!panel->tabs.at(0)->loaded);
    QVERIFY(panel->tabs.at(1)->loaded);
    // The total counts the whole level (10001), while the loaded records are one page of 5000.
    QCOMPARE(panel->tabs.at(1)->totalCount, 10001);
    QCOMPARE(panel->tabs.at(1)->levelData->getRecordsCount(), 5000);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共5000条"));
    // Switching to the box tab triggers its lazy load; loaded turns true and the label follows the
    // new tab.
    tabWidget(panel)->setCurrentIndex(0);
    QVERIFY(panel->tabs.at(0)->loaded);
    QCOMPARE(panel->tabs.at(0)->totalCount, 3);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共3条"));
    // Choosing a category also sets the window context's current category to the same data object.
    QCOMPARE(fx.window->context()->currentCategory, category(boxCategory));
}

void TestArrangementPage::toolbarRowsFollowModuleAndTab()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    // The file tab of a box category: boxing offered, no box-content button.
    QVERIFY(button(panel, "makeInBox_toolButton")->isVisible());
    QVERIFY(!button(panel, "viewInBox_toolButton")->isVisible());
    QVERIFY(!button(panel, "refresh_toolButton_2")->isVisible());
    QVERIFY(button(panel, "add_toolButton")->isVisible());
    QVERIFY(!button(panel, "makeInFolder_toolButton")->isVisible());
    // The renumbering button is shown exactly when the file level has increasement items
    // configured, so the check follows the copy's configuration instead of assuming one.
    QCOMPARE(button(panel, "makeZiZhengNie_toolButton")->isVisible(), !level(boxCategory, 2)->increasements.isEmpty());
    // The box tab: "盒内文件", no boxing.
    tabWidget(panel)->setCurrentIndex(0);
    // On the box tab the buttons that open a box's files and take files out of a box appear, and
    // boxing disappears.
    QVERIFY(button(panel, "viewInBox_toolButton")->isVisible());
    QCOMPARE(button(panel, "viewInBox_toolButton")->text(), QStringLiteral("盒内文件"));
    QVERIFY(!button(panel, "makeInBox_toolButton")->isVisible());
    QVERIFY(button(panel, "extractfrombox_toolButton")->isVisible());

    // Utilisation keeps the page and swaps the rows without reloading.
    fx.window->menuAction(QStringLiteral("daly|"));
    // Switching to utilisation keeps the same widget, so the panel pointer taken above stays
    // valid.
    QCOMPARE(fx.window->context()->moduleWidget, page);
    QVERIFY(!button(panel, "add_toolButton")->isVisible());
    QVERIFY(button(panel, "show_toolButton")->isVisible());
    QVERIFY(button(panel, "viewInBox_toolButton_2")->isVisible());
    // The arrangement row (ZL_line1) hides and the utilisation row (LY_line1) shows.
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("ZL_line1"))->isVisible());
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("LY_line1"))->isVisible());
    // Back in arrangement the editing buttons return and the utilisation-only ones hide.
    fx.window->menuAction(QStringLiteral("dazl|"));
    QVERIFY(button(panel, "add_toolButton")->isVisible());
    QVERIFY(!button(panel, "show_toolButton")->isVisible());
}

// Paging is driven by emitting the page control's signal directly. With 10001 records and pages of
// 5000, page 3 holds only index 10000, titled "文件10000".
void TestArrangementPage::pagingAndUnpaged()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QVERIFY(tab->pageControl->isVisible());
    QVERIFY(button(panel, "pageControl_toolButton")->isVisible());
    emit tab->pageControl->pageChanged(3);
    QCOMPARE(tab->levelData->getRecordsCount(), 1);
    QCOMPARE(tab->levelData->records.at(0).values.contains(QStringLiteral("文件10000")), true);
    emit tab->pageControl->pageChanged(99); // past the end: the last page
    QCOMPARE(tab->levelData->getRecordsCount(), 1);
    button(panel, "pageControl_toolButton")->click(); // unchecked: everything on one page
    // Unpaged mode uses a page size of 10,000,000, so all 10001 records load and the page control
    // hides while its toggle stays visible.
    QCOMPARE(tab->pageSize, 10000000);
    QCOMPARE(tab->levelData->getRecordsCount(), 10001);
    QVERIFY(!tab->pageControl->isVisible());
    QVERIFY(button(panel, "pageControl_toolButton")->isVisible());
    // Checking the toggle again returns to 5000 a page, which the other functions expect.
    button(panel, "pageControl_toolButton")->click();
    QCOMPARE(tab->pageSize, 5000);
    QCOMPARE(tab->levelData->getRecordsCount(), 5000);
}

// A page turn must not recount the level, while refresh and a filter change must.
void TestArrangementPage::pageTurnKeepsTheCount()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->totalCount, 10001);
    // Two records saved elsewhere after the level was counted.
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    // Saved through the business layer, not the page, so the page's stored count becomes stale.
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    const QStringList columnIds{CategoryLookup::columnId(files, QStringLiteral("年度")),
                                CategoryLookup::columnId(files, QStringLiteral("保管期限")),
                                CategoryLookup::columnId(files, QStringLiteral("题名"))};
    QStringList added;
    // Two records with year, retention and title only; their ids are kept so they can be removed
    // again at the end.
    for (const QString& title : {QStringLiteral("新到一"), QStringLiteral("新到二")}) {
        VeskArchiveLevelRecordData record;
        QStringList none;
        QCOMPARE(op.saveArchives(columnIds, {QStringLiteral("2023"), QStringLiteral("永久"), title}, record, none, 0),
                 QString());
        added.append(record.sysId);
    }
    // A page turn reads the page afresh but does not count the level again for
    // the page control; the records of the page are those at its offset.
    emit tab->pageControl->pageChanged(3);
    // Page 3 now reads from offset 10000 and finds three records: "文件10000" and the two new ones
    // after it. totalCount still says 10001 because only the page was read.
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    QCOMPARE(tab->levelData->records.at(1).sysId, added.at(0));
    QCOMPARE(tab->levelData->records.at(2).sysId, added.at(1));
    QCOMPARE(tab->totalCount, 10001);
    emit tab->pageControl->pageChanged(2);
    QCOMPARE(tab->levelData->getRecordsCount(), 5000);
    QCOMPARE(tab->totalCount, 10001);
    // Refreshing, and a change of the filter, count it.
    button(panel, "refresh_toolButton")->click();
    QCOMPARE(tab->totalCount, 10003);
    emit tab->pageControl->pageChanged(3);
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    QVERIFY(tab->levelData->records.at(0).values.contains(QStringLiteral("文件10000")));
    QCOMPARE(tab->levelData->records.at(1).sysId, added.at(0));
    QCOMPARE(tab->levelData->records.at(2).sysId, added.at(1));
    emit tab->pageControl->pageChanged(2);
    QVERIFY(tab->levelData->records.at(0).values.contains(QStringLiteral("文件05000")));
    QVERIFY(tab->levelData->records.at(4999).values.contains(QStringLiteral("文件09999")));
    // The two records are removed so later functions again see exactly 10001 file records.
    for (const QString& id : qAsConst(added))
        QCOMPARE(op.remove(id), QString());
    // A filter is set directly on the tab. The cancel button is enabled by hand because a disabled
    // button ignores click(); cancelling must clear the filters and recount the level.
    tab->filters = {VeskArchiveLevelFilterData(columnIds.at(2), QStringLiteral("like"), QStringLiteral("文件0000"))};
    button(panel, "cancelfilter_toolButton")->setEnabled(true);
    button(panel, "cancelfilter_toolButton")->click();
    QVERIFY(tab->filters.isEmpty());
    QCOMPARE(tab->totalCount, 10001);
}

// Header clicks on the box number cycle ascending, descending, then back to load order with the
// sort indicator hidden and sortState 0.
void TestArrangementPage::headerSortCycles()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    tabWidget(panel)->setCurrentIndex(0);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The box number column is found by header text, so the test does not depend on the column
    // order of the copied level.
    int boxColumn = -1;
    for (int c = 0; c < tab->proxyModel->columnCount(); ++c) {
        if (tab->proxyModel->headerData(c, Qt::Horizontal).toString() == QStringLiteral("盒号"))
            boxColumn = c;
    }
    QVERIFY(boxColumn >= 0);
    auto column = [&]() {
        QStringList values;
        for (int r = 0; r < tab->proxyModel->rowCount(); ++r)
            values.append(tab->proxyModel->index(r, boxColumn).data().toString());
        return values;
    };
    // Captured before any click, so the third click can be checked against the order the rows were
    // loaded in.
    const QStringList loadOrder = column();
    panel->onHeaderSectionClicked(boxColumn);
    QCOMPARE(column(), (QStringList{"0001", "0002", "0003"}));
    QVERIFY(tab->tableView->horizontalHeader()->isSortIndicatorShown());
    panel->onHeaderSectionClicked(boxColumn);
    QCOMPARE(column(), (QStringList{"0003", "0002", "0001"}));
    panel->onHeaderSectionClicked(boxColumn);
    QCOMPARE(column(), loadOrder);
    QVERIFY(!tab->tableView->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(tab->sortState, 0);
}

// The enabled buttons follow the selection: order adjustment needs contiguous rows (0,1,2 but not
// 0,2), and edit and insert need exactly one row.
void TestArrangementPage::selectionDrivesButtons()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    selectRows(tab, {0, 1, 2});
    QVERIFY(button(panel, "adjustOrder_toolButton")->isEnabled());
    QVERIFY(button(panel, "batchdelete_toolButton")->isEnabled());
    QVERIFY(!button(panel, "edit_toolButton")->isEnabled());
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择3条"));
    selectRows(tab, {0, 2});
    QVERIFY(!button(panel, "adjustOrder_toolButton")->isEnabled());
    selectRows(tab, {1});
    QVERIFY(button(panel, "edit_toolButton")->isEnabled());
    QVERIFY(button(panel, "insert_toolButton")->isEnabled());
    // selectedRows reports the one selected row as 1.
    QCOMPARE(tab->selectedRows(), QList<int>{1});
    // Clearing the selection disables batch delete and brings the count label to 0.
    tab->tableView->clearSelection();
    QVERIFY(!button(panel, "batchdelete_toolButton")->isEnabled());
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择0条"));
}

void TestArrangementPage::boxButtonShowsChildrenOfOneRecord()
{
    // Skipped when the copied box level has no links, because the in-box button then has no filter
    // to build.
    if (level(boxCategory, 1)->links.isEmpty())
        QSKIP("the box level of the standard category has no links");
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    tabWidget(panel)->setCurrentIndex(0);
    DazlAndDalyContentPanelTabData* boxes = panel->currentTab();
    int row0001 = -1;
    // The box is found by value in the source records, since box order in the view is not fixed.
    // The later mapFromSource converts it to the view row that selectRows wants.
    for (int r = 0; r < boxes->levelData->getRecordsCount(); ++r) {
        if (boxes->levelData->records.at(r).values.contains(QStringLiteral("0001")))
            row0001 = r;
    }
    QVERIFY(row0001 >= 0);
    selectRows(boxes, {boxes->proxyModel->mapFromSource(boxes->gridModel->index(row0001, 0)).row()});
    QToolButton* inBox = button(panel, "viewInBox_toolButton");
    QVERIFY(inBox->isEnabled());
    inBox->click();
    QCOMPARE(tabWidget(panel)->currentIndex(), 1);
    DazlAndDalyContentPanelTabData* files = panel->currentTab();
    // Box "0001" holds items 0 and 1 from initTestCase, so the file tab shows two records under
    // link filters.
    QCOMPARE(files->totalCount, 2);
    QVERIFY(!files->linkFilters.isEmpty());
    QVERIFY(inBox->isVisible());
    QVERIFY(inBox->isChecked());
    // A second click unchecks the button, drops the link filters and recounts the whole level
    // (10001).
    inBox->click(); // back to the whole level
    QVERIFY(files->linkFilters.isEmpty());
    QCOMPARE(files->totalCount, 10001);
}

// The personnel category shows an upper and a lower panel plus a preview in utilisation. The upper
// panel is chained to the lower one, the lower one to the preview, and the upper panel is unpaged
// (10,000,000).
void TestArrangementPage::splitLayoutLinksLowerPanel()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("daly|"));
    choose(page, personnelCategory);
    QVERIFY(page->contentPanel);
    QVERIFY(page->secondPanel);
    QVERIFY(page->fileViewPanel);
    QCOMPARE(page->contentPanel->tabs.size(), 1);
    QCOMPARE(page->secondPanel->tabs.size(), 1);
    QCOMPARE(page->contentPanel->nextContentpanel, page->secondPanel);
    QCOMPARE(page->secondPanel->fileViewPanel, page->fileViewPanel);
    QCOMPARE(page->contentPanel->tabs.at(0)->pageSize, 10000000);
    // Arrangement shows no preview.
    fx.window->menuAction(QStringLiteral("dazl|"));
    QCoreApplication::processEvents();
    QVERIFY(!page->fileViewPanel->isVisible());
    QVERIFY(!page->secondPanel->fileViewPanel);
}

void TestArrangementPage::unitClearsAndSameCategoryReloads()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    // A dummy filter is added so the reload can be seen: choosing the same category again keeps
    // the panel object but clears the tab's filters.
    panel->tabs.at(1)->filters.append(VeskArchiveLevelFilterData(QStringLiteral("x"), QStringLiteral("="), "1"));
    choose(page, boxCategory); // the same category: kept and reloaded in place
    QCOMPARE(page->contentPanel, panel);
    QVERIFY(panel->tabs.at(1)->filters.isEmpty());
    // Passing the tree's first top-level item tears the panel and its splitter down.
    page->treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(
        fx.window->context()->business->getCategoryTreeViewModel()->index(0, 0).internalPointer()));
    QVERIFY(!page->contentPanel);
    QVERIFY(!page->panelSplitter);
}

// The ask hook stands in for the confirmation dialog and counts its calls. Answering no must stop
// renumbering before any message box.
void TestArrangementPage::renumberingAsksAndReports()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    selectRows(panel->currentTab(), {0, 1, 2});
    MessageBoxCatcher boxes;
    int asked = 0;
    DesktopHooks::askHook = [&asked](const QString&, const QString&) {
        ++asked;
        return false;
    };
    panel->on_makeFillZero_toolButton_clicked();
    QCOMPARE(asked, 1);
    QVERIFY(boxes.seen.isEmpty());
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    // Runs only when the level has zero-fill items configured. The three selected records are then
    // reported.
    if (!level(boxCategory, 2)->fillZeros.isEmpty()) {
        panel->on_makeFillZero_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|重新补零目录[3]条")});
    }
    tabWidget(panel)->setCurrentIndex(0);
    selectRows(panel->currentTab(), {0});
    boxes.seen.clear();
    // On the box level without increasement items the page reports an error box instead of
    // renumbering.
    if (level(boxCategory, 1)->increasements.isEmpty()) {
        panel->on_makeZiZhengNie_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("错误|未配置自增项")});
    }
    DesktopHooks::askHook = nullptr;
}

// The steps build on each other: an index run, a cancelled run, a rerun, faulty files, a cancel
// mid-run, then detaching. Each step checks both the index contents (found) and the in-grid mark
// (flagOf).
void TestArrangementPage::fullTextIndexing()
{
    Business* business = fx.window->context()->business;
    // The volume category's file level, where the three records are created and indexed.
    BuVeskArchiveCategoryLevelData* lv = level(volumeCategory, 2);
    QString titleColumn;
    QStringList ids;
    // Three records, i = 0..2, titled "索引文件0".."索引文件2". columnIds and values are appended together
    // in the level's own column order, so they stay parallel whatever that order is; the title
    // column's id is kept for attach.
    for (int i = 0; i < 3; ++i) {
        QStringList columnIds;
        QStringList values;
        for (const BuSysArchiveColumnData& c : qAsConst(lv->columns)) {
            if (c.name == QStringLiteral("年度") || c.name == QStringLiteral("保管期限")
                || c.name == QStringLiteral("题名")) {
                columnIds.append(c.sysId);
                values.append(c.name == QStringLiteral("年度")       ? QStringLiteral("2023")
                              : c.name == QStringLiteral("保管期限") ? QStringLiteral("永久")
                                                                     : QStringLiteral("索引文件%1").arg(i));
                if (c.name == QStringLiteral("题名"))
                    titleColumn = c.sysId;
            }
        }
        VeskArchiveLevelRecordData record;
        QStringList files;
        BuArchiveCategoryLevel op(business->session(), lv);
        QCOMPARE(op.saveArchives(columnIds, values, record, files, 0), QString());
        ids.append(record.sysId);
    }
    const QString folder = fx.dataDir + QStringLiteral("files/案卷档案/");
    // Writes the content to a source file, attaches it to record i by updating the record with its
    // unchanged title, then writes the same content under the stored name that updateArchive
    // returned in files. It returns that stored name, or an empty string on any failure, which the
    // callers' QVERIFYs catch.
    auto attach = [&](int i, const QString& sourceName, const QByteArray& content) -> QString {
        const QString source = fx.tmp.path() + QStringLiteral("/") + sourceName;
        if (!writeFile(source, content))
            return QString();
        VeskArchiveLevelRecordData record;
        BuArchiveCategoryLevel op(business->session(), lv);
        if (!op.loadArchive(ids.at(i), record).isEmpty())
            return QString();
        QStringList files{source};
        if (!op.updateArchive(record, {titleColumn}, {QStringLiteral("索引文件%1").arg(i)}, true, files, false)
                 .isEmpty()
            || files.size() != 1 || !writeFile(folder + files.first(), content))
            return QString();
        return files.first();
    };
    // The category's files folder is created first, since attach writes into it.
    QDir().mkpath(folder);
    // Record 0's text holds a NUL byte in the middle; only the part before it may be indexed.
    const QString first = attach(0, QStringLiteral("一号.txt"),
                                 QByteArray("全文索引测试甲") + QByteArray(1, '\0') + QByteArray("之后不读"));
    // Record 1 gets a two-byte image whose text comes only from the OCR output file written next,
    // named after the stored file plus ".fsi.txt" under "ocr_output/".
    const QString scan = attach(1, QStringLiteral("scan.JPG"), QByteArray("\xff\xd8"));
    QVERIFY(!first.isEmpty());
    QVERIFY(!scan.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("ocr_output/") + scan + QStringLiteral(".fsi.txt"),
                      QByteArray("扫描识别乙")));

    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The source rows of the three new records are collected and mapped to view rows, since the
    // page may sort them differently.
    QList<int> rows;
    for (int r = 0; r < tab->levelData->getRecordsCount(); ++r) {
        if (ids.contains(tab->levelData->records.at(r).sysId))
            rows.append(tab->proxyModel->mapFromSource(tab->gridModel->index(r, 0)).row());
    }
    QCOMPARE(rows.size(), 3);
    // found searches the index; flagOf reads the mark in the grid's loaded records and gives false
    // when the record is not on the page.
    auto found = [&](const QString& word) { return textHits(fx.dataDir, volumeCategory, word); };
    auto flagOf = [&](int i) {
        for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records)) {
            if (r.sysId == ids.at(i))
                return r.fullSearchIndex;
        }
        return false;
    };
    // Confirmations are answered yes; MessageBoxCatcher records each box as "title|text".
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    // Two of three records produce text: record 2 has no file, so the count is 2 and only records
    // 0 and 1 are marked.
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("提示|建立全文索引:2条")});
    QCOMPARE(found(QStringLiteral("全文索引测试甲")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("之后不读")).isEmpty()); // the text ends at the NUL byte
    QCOMPARE(found(QStringLiteral("扫描识别乙")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));

    // A cancelled run changes nothing: the old documents stay.
    QVERIFY(writeFile(folder + first, QByteArray("新内容丙")));
    QTimer canceller;
    // A zero-interval timer fires on each pass of the event loop, so any progress dialog is
    // cancelled as soon as the run shows one.
    QObject::connect(&canceller, &QTimer::timeout, []() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                dialog->cancel();
        }
    });
    canceller.start(0);
    boxes.seen.clear();
    selectRows(tab, rows); // every change of the records resets the view's selection
    panel->on_makefullsearchIndex_toolButton_clicked();
    // Stopped right after the slot returns, so the cancelling timer cannot reach a dialog of a
    // later step.
    canceller.stop();
    // A cancelled run shows no message box; on failure the boxes seen are printed.
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QCOMPARE(found(QStringLiteral("全文索引测试甲")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("新内容丙")).isEmpty());
    QVERIFY(flagOf(0));

    // Indexing again replaces the documents; a record that no longer gives text
    // loses its document and its mark.
    QVERIFY(QFile::remove(folder + QStringLiteral("ocr_output/") + scan + QStringLiteral(".fsi.txt")));
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("提示|建立全文索引:1条")});
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QVERIFY(found(QStringLiteral("全文索引测试甲")).isEmpty());
    QVERIFY(found(QStringLiteral("扫描识别乙")).isEmpty());
    QVERIFY(flagOf(0) && !flagOf(1));

    // A file that hangs the text worker gives its OCR text, as a damaged file
    // does. A file that crashes it, or a PDF that hangs the PDF library, with
    // no OCR text could not be read: its record keeps its document and its
    // mark (record 0), or stays without one (record 2), and the result names
    // the files.
    FullTextExtractionPool::settings().arguments = QStringList{QStringLiteral("--test-faults")};
    FullTextExtractionPool::settings().fileTimeoutMs = 2000;
    // Record 1's file hangs the worker but has OCR text; record 2's file crashes it; record 0 gets
    // a malformed PDF with no OCR text. Only record 1 can be indexed, so the count is 1.
    const QString hung = attach(1, QStringLiteral("挂起.ofd"), QByteArray(FullTextWorker::hangMarker));
    const QString crashed = attach(2, QStringLiteral("崩溃.pdf"), QByteArray(FullTextWorker::abortMarker));
    const QString lost = attach(0, QStringLiteral("损坏.pdf"), HostilePdfs::selfKids());
    QVERIFY(!hung.isEmpty() && !crashed.isEmpty() && !lost.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("ocr_output/") + hung + QStringLiteral(".fsi.txt"),
                      QByteArray("挂起文件识别丁")));
    boxes.seen.clear();
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    // The expected message lists the two unread files joined by "、", record 0's before record 2's.
    // The 60 s limit leaves room for the 2 s timeouts and worker restarts.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              QStringList{QStringLiteral("提示|建立全文索引:1条\n2个文件无法读取，其全文索引未改变：")
                                          + lost + QStringLiteral("、") + crashed},
                              60000);
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QCOMPARE(found(QStringLiteral("挂起文件识别丁")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));
    // No worker process may outlive the run, including the hung and crashed ones.
    QCOMPARE(childProcesses(), QStringList());
    // The same unread-files message is also written to this month's operation log.
    QVERIFY(logText().contains(QStringLiteral("2个文件无法读取，其全文索引未改变：") + lost));

    // While the first record's file holds its worker, the progress dialog
    // shows that record, value 1 and its first file, as it began. A cancel
    // then stops the workers at once and commits nothing.
    FullTextExtractionPool::settings().fileTimeoutMs = 3600 * 1000;
    QVERIFY(writeFile(folder + first, QByteArray("再次内容己")));
    QString shownLabel;
    int shownValue = -1;
    QElapsedTimer waiting;
    waiting.start();
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&]() {
        // Polls every 50 ms. Nothing is done until a worker process exists, or until eventWaitMs
        // has passed, after which the dialog's state is taken anyway so a wrong label fails the
        // comparison instead of hanging.
        if (childProcesses().isEmpty() && waiting.elapsed() < eventWaitMs)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            // The dialog is taken only while its label names record 0's file, the first file of
            // the first record. Otherwise it waits for that label until eventWaitMs runs out.
            if (dialog->labelText() != lost && waiting.elapsed() < eventWaitMs)
                continue;
            shownLabel = dialog->labelText();
            shownValue = dialog->value();
            dialog->cancel();
        }
    });
    stopper.start(50);
    boxes.seen.clear();
    selectRows(tab, rows);
    panel->on_makefullsearchIndex_toolButton_clicked();
    stopper.stop();
    // The dialog showed record 0's file with value 1 when it was cancelled.
    QCOMPARE(shownLabel, lost);
    QCOMPARE(shownValue, 1);
    // The cancel ended every worker, and none of the new text was committed.
    QCOMPARE(childProcesses(), QStringList());
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QVERIFY(found(QStringLiteral("再次内容己")).isEmpty());
    QCOMPARE(found(QStringLiteral("新内容丙")), QStringList{ids.at(0)});
    QCOMPARE(found(QStringLiteral("挂起文件识别丁")), QStringList{ids.at(1)});
    QVERIFY(flagOf(0) && flagOf(1) && !flagOf(2));
    // The test arguments and the file limit go back to the defaults of a fresh Settings, so later
    // functions run the worker normally.
    FullTextExtractionPool::settings().arguments.clear();
    FullTextExtractionPool::settings().fileTimeoutMs = FullTextExtractionPool::Settings().fileTimeoutMs;

    // Detaching files drops the record's document and mark.
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    selectRows(tab, {rows.first()});
    boxes.seen.clear();
    panel->on_unAttachFiles_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|解挂目录[1]条")});
    // The hook is cleared so later functions get the confirmation dialog's normal path.
    DesktopHooks::askHook = nullptr;
    QVERIFY(found(QStringLiteral("新内容丙")).isEmpty());
}

// Each row names a worker program inside the temporary folder and the error prefix the box must
// show; an empty error means no box is expected.
void TestArrangementPage::fullTextIndexWithoutWorker_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");
    // A path that does not exist reports "找不到全文索引程序：".
    QTest::newRow("missing") << "missing/vesk-textworker"
                             << "找不到全文索引程序：";
    // A script written without execute permission reports the same error as a missing program.
    QTest::newRow("not executable") << "plain-textworker"
                                    << "找不到全文索引程序：";
    // A script that exits at once with status 1 reports "无法运行全文索引程序：".
    QTest::newRow("ends at once") << "ending-textworker"
                                  << "无法运行全文索引程序：";
    // Started, and never says it is ready: given up at the start's time
    // limit, or at once when the progress dialog shown meanwhile is cancelled.
    QTest::newRow("never says it is ready") << "silent-textworker"
                                            << "无法运行全文索引程序：";
    // Same silent script, but the progress dialog is cancelled while the start is awaited: no
    // message box at all.
    QTest::newRow("never says it is ready, cancelled") << "silent-textworker" << QString();
}

// Without a worker program that runs, the run refuses at once and names the
// program: no file is read (not in the program either), and neither the index
// nor a record's mark changes.
void TestArrangementPage::fullTextIndexWithoutWorker()
{
    QFETCH(QString, program);
    QFETCH(QString, error);
    const QString dir = fx.tmp.path() + QStringLiteral("/");
    // Left with the permissions writeFile gives it, which this row counts as not executable. The
    // other two scripts get the owner's execute bit.
    QVERIFY(writeFile(dir + QStringLiteral("plain-textworker"), "#!/bin/sh\nexit 0\n"));
    QVERIFY(writeFile(dir + QStringLiteral("ending-textworker"), "#!/bin/sh\nexit 1\n"));
    QVERIFY(QFile::setPermissions(dir + QStringLiteral("ending-textworker"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeFile(dir + QStringLiteral("silent-textworker"), "#!/bin/sh\nexec sleep 600\n"));
    QVERIFY(QFile::setPermissions(dir + QStringLiteral("silent-textworker"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The guard runs on every exit, including an early return from a failed QVERIFY or QCOMPARE,
    // and restores the pool's defaults, the real worker path and the ask hook for later functions.
    const auto restore = qScopeGuard([]() {
        FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
        FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
        DesktopHooks::askHook = nullptr;
    });
    // The program path is the temporary folder plus the row's name, which is also how the expected
    // error box names it.
    FullTextExtractionPool::settings().program = dir + program;
    // Cancelled, nothing else ends the wait.
    FullTextExtractionPool::settings().startTimeoutMs = error.isEmpty() ? 3600 * 1000 : 2000;

    // The three records of the indexing test, one of them with a document.
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The three records left by fullTextIndexing.
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    // Each mark reads "id=0" or "id=1". Sorting makes the comparison independent of the order the
    // page shows.
    auto marks = [&]() {
        QStringList seen;
        for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
            seen << r.sysId + QLatin1Char('=') + QString::number(r.fullSearchIndex);
        seen.sort();
        return seen;
    };
    // The whole index file as bytes; an unopenable file gives an empty array, so the check after
    // it also asserts that the index exists.
    auto indexBytes = [this]() {
        QFile file(FullSearchText::indexFolder(fx.dataDir) + FullSearchText::indexFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QStringList marksBefore = marks();
    // At least one record still carries a mark, so an unchanged mark is a real check.
    QVERIFY(marksBefore.join(QLatin1Char(' ')).contains(QLatin1String("=1")));
    const QByteArray indexBefore = indexBytes();
    QVERIFY(!indexBefore.isEmpty());

    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    // The progress dialog tells of the start while the program comes up.
    QString shown;
    QTimer watcher;
    // Every 20 ms: remembers the first label of a visible progress dialog, and in the cancel row
    // cancels it once the worker process is running.
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            if (shown.isEmpty())
                shown = dialog->labelText();
            // Cancelled while the program runs and is waited for.
            if (error.isEmpty() && !childProcesses().isEmpty())
                dialog->cancel();
        }
    });
    watcher.start(20);
    selectRows(tab, {0, 1, 2});
    panel->on_makefullsearchIndex_toolButton_clicked();
    watcher.stop();
    // The box must read "错误|" plus the error prefix plus the full program path; for the cancel row
    // no box at all.
    QCOMPARE(boxes.seen,
             error.isEmpty() ? QStringList() : QStringList{QStringLiteral("错误|") + error + dir + program});
    // While the silent program starts, the dialog shows the starting label.
    if (program == QLatin1String("silent-textworker"))
        QCOMPARE(shown, QStringLiteral("正在启动全文索引程序……"));
    // No worker is left behind, the grid marks and the index file are unchanged, and a reload from
    // the store shows the same marks.
    QCOMPARE(childProcesses(), QStringList());
    QCOMPARE(marks(), marksBefore);
    QVERIFY(indexBytes() == indexBefore);
    // Reloading from the store shows that the marks were not changed there either, not only in the
    // grid.
    panel->refresh(true, 1);
    QCOMPARE(marks(), marksBefore);

    // The panel's own readers of one file go through the worker as well:
    // without one they read nothing, with one they give the file's text.
    QString ofd = dir + QStringLiteral("good.ofd");
    // A standard OFD package is written for the panel's single-file reader.
    QVERIFY(OfdPackage::save(ofd, OfdPackage::zipBytes(OfdPackage::standard())));
    // Still pointing at the failing program, with a 2 s start limit, the reader returns an empty
    // string.
    FullTextExtractionPool::settings().startTimeoutMs = 2000;
    QCOMPARE(DazlAndDalyContentPanel::getOfdText(ofd), QString());
    // With the real worker restored the same file reads as its two pages' text joined by a
    // newline.
    FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
    FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
    QCOMPARE(DazlAndDalyContentPanel::getOfdText(ofd), QStringLiteral("电子档案\n第二页"));
    QCOMPARE(childProcesses(), QStringList());
}

// Each row uses its own year (2091 to 2099), so indexedGroup imports a fresh group of three
// records, and the page-start words, tagged with the year, cannot match another row's documents.
void TestArrangementPage::fullTextIndexTellsFiles_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("file"); // attached to the first record of the year instead of its text file
    QTest::addColumn<QString>("told"); // after the count; %1 the stored name
    QTest::newRow("pdf: words at page starts found") << "2091"
                                                     << "pages.pdf" << QString();
    QTest::newRow("ofd: words at page starts found") << "2092"
                                                     << "pages.ofd" << QString();
    // Text past the configured bound is reported as too large, a different message from an unread
    // file.
    QTest::newRow("text past its bound") << "2093"
                                         << "large.ofd" << QStringLiteral("1个文件的文本过大，其全文索引未改变：%1");
    // A file that would need a new worker every two pages is refused and reported as unread.
    QTest::newRow("a fresh worker every few pages")
        << "2094"
        << "many.ofd" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // The file changes between two page ranges, so its text cannot be trusted and it is reported
    // as unread.
    QTest::newRow("replaced between ranges")
        << "2095"
        << "replaced.pdf" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // Never read, nor waited for: no text file to take the text from.
    QTest::newRow("a FIFO named .txt") << "2096"
                                       << "fifo.txt" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // No link in a category's folder is followed: not even opened.
    QTest::newRow("a link to a device named .txt")
        << "2097"
        << "zero.txt" << QStringLiteral("1个文件是链接或在链接的文件夹中，未读取，其全文索引未改变：%1");
    // Gone from the folder (deleted outside the program, or never restored).
    QTest::newRow("a stored file missing") << "2098"
                                           << "missing.txt" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
    // A page the reader cannot unpack (here one in bzip2; the extractor's
    // test has the other forms): the other pages' words are no text of the
    // file.
    QTest::newRow("ofd: a page in method 12 (bzip2)")
        << "2099"
        << "bzip2.ofd" << QStringLiteral("1个文件无法读取，其全文索引未改变：%1");
}

// A record whose file is read whole gets a document in which the first word
// of every page is found; a record whose file's text passes its bound, costs
// a fresh worker every few pages, is replaced while it is read or holds a
// page the reader cannot unpack keeps its former document and mark, and the
// run's message names the file; so does a record whose text file is a FIFO
// or a device, or is missing.
void TestArrangementPage::fullTextIndexTellsFiles()
{
    QFETCH(QString, year);
    QFETCH(QString, file);
    QFETCH(QString, told);
    const auto restore = qScopeGuard([]() {
        FullTextExtractionPool::settings() = FullTextExtractionPool::Settings();
        FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
        DesktopHooks::askHook = nullptr;
    });
    DazlAndDalyContentPanel* panel = nullptr;
    // A fresh indexed group of three records for the year, shown alone on the page.
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    // indexedGroup gives each of the group's documents this phrase; it tells whether record 0
    // still has its former document.
    const QString former = year + QStringLiteral("年的全文"); // the group's documents
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    auto found = [&](const QString& word) { return textHits(fx.dataDir, boxCategory, word); };
    // Record 0 of the group gets the test file; the other two keep their documents throughout.
    const int row = 0;
    const QString id = tab->levelData->records.at(row).sysId;
    QVERIFY(found(former).contains(id));
    QVERIFY(tab->levelData->records.at(row).fullSearchIndex);

    // The file, its words at page starts and ends.
    const int pages = 4;
    const QString tag = QStringLiteral("Y") + year;
    QStringList words;
    for (int p = 1; p <= pages; ++p)
        words << PageWords::startWord(p, tag) << PageWords::endWord(p, tag);
    // The source name is the year followed by the file name, for example "2091pages.pdf", so rows
    // never overwrite each other's sources.
    const QString source = fx.tmp.path() + QLatin1Char('/') + year + file;
    if (file == QLatin1String("pages.pdf")) {
        QVERIFY(PageWords::writePdf(source, pages, tag));
    } else if (file == QLatin1String("pages.ofd")) {
        QVERIFY(writeFile(source, PageWords::ofd(pages, tag)));
    } else if (file == QLatin1String("bzip2.ofd")) {
        // The same four-page OFD, with page 3's content stored using compression method 12.
        QVERIFY(writeFile(
            source, OfdPackage::withMethod(PageWords::ofd(pages, tag), QStringLiteral("Doc_0/P3/Content.xml"), 12)));
    } else if (file == QLatin1String("large.ofd")) {
        // Eight pages that share one part of 300,000 characters, past a
        // bound of a million.
        QVERIFY(writeFile(source, OfdPackage::sharedPages(
                                      8, OfdPackage::pageFile({QString(300000, QLatin1Char('x')) + words.first()}))));
        FullTextExtractionPool::settings().fileTextLimit = 1000000;
    } else if (file == QLatin1String("many.ofd")) {
        // 200 pages sharing one part, read two pages a range: 200 / 2 = 100 ranges, which the run
        // refuses.
        QVERIFY(writeFile(source, OfdPackage::sharedPages(200, OfdPackage::pageFile({words.first()}))));
        FullTextExtractionPool::settings().arguments
            = QStringList{QStringLiteral("--range-pages"), QStringLiteral("2")};
    } else if (file.endsWith(QLatin1String(".txt"))) {
        // The content does not matter: the stored file is later replaced by a FIFO, a link or
        // nothing.
        QVERIFY(writeFile(source, "not attached as it is"));
    } else {
        // The PDF row is read in ranges of three pages; a minimum of one page a range lets the
        // file be split into several ranges.
        QVERIFY(writeFile(source, HostilePdfs::longText(6, 3)));
        FullTextExtractionPool::settings().arguments
            = QStringList{QStringLiteral("--range-pages"), QStringLiteral("3")};
        FullTextExtractionPool::settings().minRangePages = 1;
    }

    // Attached to the record instead of its text file.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    VeskArchiveLevelRecordData record;
    QCOMPARE(op.loadArchive(id, record), QString());
    QStringList names{source};
    // No column changes, only the file list; names comes back holding the stored name, relative to
    // the folder.
    QCOMPARE(op.updateArchive(record, {}, {}, true, names, false), QString());
    QCOMPARE(names.size(), 1);
    const QString stored = folder + names.first();
    // The stored name may lie in subfolders, which must exist before the file is placed there.
    QVERIFY(QDir().mkpath(QFileInfo(stored).path()));
    // A text file takes the name of the text file it replaces.
    if (file == QLatin1String("fifo.txt"))
        QVERIFY(QFile::remove(stored) && ::mkfifo(QFile::encodeName(stored).constData(), 0600) == 0);
    else if (file == QLatin1String("zero.txt"))
        QVERIFY(QFile::remove(stored) && QFile::link(QStringLiteral("/dev/zero"), stored));
    else if (file == QLatin1String("missing.txt"))
        QVERIFY(!QFileInfo::exists(stored) || QFile::remove(stored));
    else
        QVERIFY(QFile::copy(source, stored));
    // The record keeps its document and mark meanwhile, as one whose file
    // was replaced outside the program does.
    QCOMPARE(op.updateFullSearchIndex({id}, true), QString());
    QVERIFY(found(former).contains(id));
    if (file == QLatin1String("replaced.pdf")) {
        // The worker that reads the second range finds another file there.
        const QString other = fx.tmp.path() + QStringLiteral("/other.pdf");
        // A different PDF, swapped in while the file is read.
        QVERIFY(writeFile(other, HostilePdfs::longText(9, 3)));
        // The wrapper script runs the real worker and at step 1 copies the other PDF to a ".new"
        // name and renames it over the stored file, so the reader meets a complete new file, not a
        // partly written one.
        const QString script = TextWorkerScript::write(
            fx.tmp.path(), QStringLiteral("replacing-textworker"), FullTextExtractionPool::settings().program,
            {{1, QStringLiteral("cp '%1' '%2.new' && mv '%2.new' '%2'").arg(other, folder + names.first())}});
        QVERIFY(!script.isEmpty());
        FullTextExtractionPool::settings().program = script;
    }

    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, {tab->proxyModel->mapFromSource(tab->gridModel->index(row, 0)).row()});
    panel->on_makefullsearchIndex_toolButton_clicked();
    // A row with a message expects the record to keep its former document; a row without one
    // expects it to be replaced.
    const bool kept = !told.isEmpty();
    // For example, the large.ofd row expects "提示|建立全文索引:0条", a newline, then the too-large text
    // with the stored name; the pages rows expect only "提示|建立全文索引:1条".
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              QStringList{QStringLiteral("提示|建立全文索引:%1条").arg(kept ? 0 : 1)
                                          + (kept ? QLatin1Char('\n') + told.arg(names.first()) : QString())},
                              eventWaitMs);
    // The former phrase is still found for record 0 exactly when it was kept. The group's count
    // drops from 3 to 2 when its document was replaced.
    QCOMPARE(found(former).contains(id), kept);
    QCOMPARE(found(former).size(), 3 - (kept ? 0 : 1));
    // Kept: none of the eight page words is found. Replaced: each of them is found in record 0
    // alone.
    for (const QString& word : qAsConst(words)) {
        if (kept)
            QVERIFY2(found(word).isEmpty(), qPrintable(word));
        else
            QVERIFY2(found(word) == QStringList{id}, qPrintable(word));
    }
    // Marked, in the grid and in the store.
    QVERIFY(tab->levelData->records.at(row).fullSearchIndex);
    QCOMPARE(op.loadArchive(id, record), QString());
    QVERIFY(record.fullSearchIndex);
    // No worker may outlive the run, including the one the FIFO or the replaced file held.
    QCOMPARE(childProcesses(), QStringList());
}

// Works on the three records that fullTextIndexing left on the volume file level and deletes them
// all, so it must run after the index functions.
void TestArrangementPage::deleteAndBatchDelete()
{
    // The volume category's file level holds the three records of the indexing test.
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;

    QTimer canceller;
    // A zero-interval timer cancels the progress dialog as soon as the batch delete shows one.
    QObject::connect(&canceller, &QTimer::timeout, []() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                dialog->cancel();
        }
    });
    selectRows(tab, {0, 1, 2});
    canceller.start(0);
    panel->on_batchdelete_toolButton_clicked();
    canceller.stop();
    // The cancelled batch delete shows no box and keeps all three records, in the grid and after a
    // reload.
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    panel->refresh(true, 1);
    QCOMPARE(tab->totalCount, 3); // rolled back

    // Rows 0 and 2 are deleted, which leaves one record; the count label follows.
    selectRows(tab, {0, 2});
    panel->on_batchdelete_toolButton_clicked();
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|删除记录[2]条")});
    QCOMPARE(tab->levelData->getRecordsCount(), 1);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共1条"));

    // A single delete reports no box the function waits for; the reload then counts 0.
    selectRows(tab, {0});
    panel->on_delete_toolButton_clicked();
    QCOMPARE(tab->levelData->getRecordsCount(), 0);
    panel->refresh(true, 1);
    QCOMPARE(tab->totalCount, 0);
    DesktopHooks::askHook = nullptr;
}

DazlAndDalyContentPanel* TestArrangementPage::openVolumes()
{
    // Imports only on the first call. The volumes stay in the store for later functions, which
    // also see what earlier ones added.
    if (!volumesImported) {
        // Numbered as the entry form numbers, so that the files it adds to a
        // volume link to it.
        const QString qzh = level(volumeCategory, 1)->getQZH();
        QList<QStringList> volumes;
        for (int i = 1; i <= 3; ++i) {
            // Volume numbers "001".."003" and titles "卷一".."卷三": i = 2 gives "002" and the second
            // character of "一二三".
            volumes.append({qzh, QStringLiteral("2023"), QStringLiteral("永久"), QStringLiteral("00%1").arg(i),
                            QStringLiteral("卷") + QStringLiteral("一二三").at(i - 1)});
        }
        volumesImported = importRows(volumeCategory, 1,
                                     {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                                      QStringLiteral("案卷号"), QStringLiteral("案卷题名")},
                                     volumes);
        // A failed import returns null, which every caller checks with QVERIFY.
        if (!volumesImported)
            return nullptr;
    }
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    // Tab 0 is the volume level.
    tabWidget(panel)->setCurrentIndex(0);
    return panel;
}

QStringList TestArrangementPage::titles(DazlAndDalyContentPanelTabData* tab, const QString& column) const
{
    // Values of one named column for the loaded records, in grid order.
    QStringList values;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records))
        values.append(valueOf(tab->levelData->categoryLevel, record, column));
    return values;
}

// formRow is the row the form reports as current; resultRow is where the new or edited record
// lands, -1 meaning the last row; added is the change in record count.
void TestArrangementPage::entryFormOperations_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("selected");  // the selected row, -1 for none
    QTest::addColumn<bool>("inVolume"); // on the file tab, filtered to the first volume
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("formRow");
    QTest::addColumn<int>("resultRow"); // -1: the last row
    QTest::addColumn<int>("added");
    QTest::newRow("add") << "add_toolButton" << 1 << false << "新建档案"
                         << "add" << -1 << -1 << 1;
    QTest::newRow("insert before the selection") << "insert_toolButton" << 1 << false << "插入档案"
                                                 << "insert" << 1 << 1 << 1;
    QTest::newRow("edit the selection") << "edit_toolButton" << 1 << false << "编辑档案"
                                        << "add" << 1 << 1 << 0;
    QTest::newRow("add to the files of a volume") << "add_toolButton" << -1 << true << "新建档案"
                                                  << "add" << -1 << -1 << 1;
}

// Each row presses one toolbar button, fills the entry form through the exec hook, and checks the
// page and then the store.
void TestArrangementPage::entryFormOperations()
{
    QFETCH(QString, buttonName);
    QFETCH(int, selected);
    QFETCH(bool, inVolume);
    QFETCH(QString, title);
    QFETCH(QString, mode);
    QFETCH(int, formRow);
    QFETCH(int, resultRow);
    QFETCH(int, added);
    DazlAndDalyContentPanel* panel = openVolumes();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QString volumeNumber;
    // For the in-volume row, the first volume's files are opened with the in-box button, which
    // switches to the file tab with that volume's link filters.
    if (inVolume) {
        // "卷内文件" of the first volume: the file tab with the volume's link filters.
        volumeNumber
            = valueOf(tab->levelData->categoryLevel, tab->levelData->records.first(), QStringLiteral("案卷号"));
        selectRows(tab, {0});
        button(panel, "viewInBox_toolButton")->click();
        tab = panel->currentTab();
        QCOMPARE(tabWidget(panel)->currentIndex(), 1);
        QVERIFY(!tab->linkFilters.isEmpty());
    }
    BuVeskArchiveCategoryLevelData* lv = tab->levelData->categoryLevel;
    // The file level names its title column "题名" and the volume level "案卷题名".
    const QString titleColumn = inVolume ? QStringLiteral("题名") : QStringLiteral("案卷题名");
    if (selected >= 0)
        selectRows(tab, {selected});
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    // The title carries the data tag, for example "表单add", so each row's record can be told apart.
    const QString newTitle = QStringLiteral("表单%1").arg(QString::fromLatin1(QTest::currentDataTag()));

    MessageBoxCatcher boxes;
    QString seenMode;
    QString seenTitle;
    QString seenVolume;
    int seenRow = -2;
    // Stands in for the form's exec: records the form's mode, row, title and volume number, fills
    // year and retention only if empty, sets the title and saves. It returns Accepted only when
    // the save succeeded, as the real dialog would.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        seenMode = form->currentMode();
        seenRow = form->currentRow();
        seenTitle = form->windowTitle();
        // Read only when the level has a volume number column; for the in-volume row the form must
        // show the volume's number.
        if (ArchiveInputModifyShowItemPanel* number
            = form->fieldEditor(CategoryLookup::columnId(lv, QStringLiteral("案卷号"))))
            seenVolume = number->value;
        for (const QString& name : {QStringLiteral("年度"), QStringLiteral("保管期限")}) {
            ArchiveInputModifyShowItemPanel* editor = form->fieldEditor(CategoryLookup::columnId(lv, name));
            if (editor && editor->value.isEmpty())
                editor->setValue(name == QStringLiteral("年度") ? QStringLiteral("2023") : QStringLiteral("永久"));
        }
        form->fieldEditor(CategoryLookup::columnId(lv, titleColumn))->setValue(newTitle);
        form->on_save_pushButton_clicked();
        return int(form->saved ? QDialog::Accepted : QDialog::Rejected);
    };
    button(panel, qPrintable(buttonName))->click();
    DesktopHooks::execHook = nullptr;
    // Any message box means the save or the page update failed; the boxes seen are printed.
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenMode, mode);
    QCOMPARE(seenRow, formRow);
    if (inVolume)
        QCOMPARE(seenVolume, volumeNumber); // prefilled from the link filters

    // The page shows the result in place.
    const int at = resultRow < 0 ? before.size() + added - 1 : resultRow;
    QCOMPARE(tab->levelData->getRecordsCount(), before.size() + added);
    QCOMPARE(valueOf(lv, tab->levelData->records.at(at), titleColumn), newTitle);
    // An edit keeps the same record at the same row. An insert pushes the former record at that
    // row one row down.
    if (added == 0)
        QCOMPARE(tab->levelData->records.at(at).sysId, before.at(at).sysId);
    else if (resultRow >= 0)
        QCOMPARE(tab->levelData->records.at(at + 1).sysId, before.at(at).sysId);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共%1条").arg(before.size() + added));

    // Stored: a reload (in the level's default order) finds the same record
    // with the same values, under the same link filters.
    const QString id = tab->levelData->records.at(at).sysId;
    panel->refresh(true, 1);
    QCOMPARE(tab->totalCount, before.size() + added);
    int found = -1;
    for (int r = 0; r < tab->levelData->getRecordsCount(); ++r) {
        if (tab->levelData->records.at(r).sysId == id)
            found = r;
    }
    QVERIFY(found >= 0);
    QCOMPARE(valueOf(lv, tab->levelData->records.at(found), titleColumn), newTitle);
    if (inVolume)
        QCOMPARE(valueOf(lv, tab->levelData->records.at(found), QStringLiteral("案卷号")), volumeNumber);
}

// Runs the filter dialog through the exec hook and checks that cancelling it filters nothing while
// accepting it narrows the volumes to the "卷…" titles.
void TestArrangementPage::filterAndCancelFilter()
{
    DazlAndDalyContentPanel* panel = openVolumes();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    const QStringList all = titles(tab, QStringLiteral("案卷题名"));
    // The volumes named "卷…" (the entry form tests renamed or added others).
    QStringList volumes;
    for (const QString& title : all) {
        if (title.startsWith(QStringLiteral("卷")))
            volumes.append(title);
    }
    // At least two "卷…" titles and at least one other title, so the filter visibly narrows the
    // list.
    QVERIFY(volumes.size() >= 2);
    QVERIFY(volumes.size() < all.size());
    QToolButton* cancel = button(panel, "cancelfilter_toolButton");
    int condition = -1;
    const QList<BuSysArchiveColumnData> searchable = tab->levelData->categoryLevel->getSearchColumns();
    for (int i = 0; i < searchable.size(); ++i) {
        // Combo entry 0 is empty, so the column's combo index is its position in the searchable
        // columns plus one.
        if (searchable.at(i).name == QStringLiteral("案卷题名"))
            condition = i + 1; // after the empty entry
    }
    QVERIFY(condition > 0);
    // Fills row 0 of the filter dialog with a "like" condition on the volume title and presses OK
    // or Cancel. The hook returns the dialog's own result, so Cancel gives Rejected.
    auto filterTo = [&](const QString& value, bool accept) {
        DesktopHooks::execHook = [&, value, accept](QDialog* dialog) {
            auto* filter = qobject_cast<InputFilterDialog*>(dialog);
            if (!filter)
                return int(QDialog::Rejected);
            filter->columnBox(0)->setCurrentIndex(condition);
            filter->operatorBox(0)->setCurrentIndex(filter->operatorBox(0)->findData(QStringLiteral("like")));
            filter->valueEdit(0)->setText(value);
            if (accept)
                filter->on_ok_pushButton_clicked();
            else
                filter->on_cancel_pushButton_clicked();
            return filter->result();
        };
        button(panel, "filter_toolButton")->click();
        DesktopHooks::execHook = nullptr;
    };
    // A cancelled dialog filters nothing.
    filterTo(QStringLiteral("卷"), false);
    QVERIFY(tab->filters.isEmpty());
    QCOMPARE(titles(tab, QStringLiteral("案卷题名")), all);
    QVERIFY(!cancel->isChecked());

    // An accepted filter shows only the "卷…" volumes, recounts them, and turns the cancel button
    // into the checked "取消筛选".
    filterTo(QStringLiteral("卷"), true);
    QCOMPARE(tab->filters.size(), 1);
    QCOMPARE(titles(tab, QStringLiteral("案卷题名")), volumes);
    QCOMPARE(tab->totalCount, volumes.size());
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共%1条").arg(volumes.size()));
    QVERIFY(cancel->isEnabled());
    QVERIFY(cancel->isChecked());
    QCOMPARE(cancel->text(), QStringLiteral("取消筛选"));

    // Cancelling the filter restores every title and disables and unchecks the button.
    cancel->click();
    QVERIFY(tab->filters.isEmpty());
    QCOMPARE(titles(tab, QStringLiteral("案卷题名")), all);
    QVERIFY(!cancel->isEnabled());
    QVERIFY(!cancel->isChecked());
}

void TestArrangementPage::printHandsRecordsAndReport_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("allRecords");
    QTest::newRow("selected records") << QList<int>{0, 2} << false;
    QTest::newRow("all loaded records") << QList<int>{1} << true;
}

// Prints through the report selection dialog and the report dialog, both driven by the exec hook,
// and compares the printed titles with the expected records.
void TestArrangementPage::printHandsRecordsAndReport()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, allRecords);
    DazlAndDalyContentPanel* panel = openVolumes();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    BuVeskArchiveCategoryLevelData* lv = tab->levelData->categoryLevel;
    // The copied volume level must have exactly one report before the fake one is added.
    QCOMPARE(lv->reports.size(), 1);
    // A collection report ahead of it: the arrangement report is second in the
    // level's list and first in the dialog's. Its template does not exist, so
    // taking it by the dialog's position would end in an error box.
    BuSysArchiveReportData collection = lv->reports.first();
    collection.name = QStringLiteral("_收集目录");
    collection.xlsFile = QStringLiteral("不存在.xlsx");
    // The fake report goes first in the level's list but is not offered in the dialog. The dialog
    // must carry the real report's position in the level's list (1), not its own position (0).
    lv->reports.prepend(collection);
    selectRows(tab, selected);
    QStringList expected;
    // Selected rows give their own titles. All records give rows 0, 1 and 2 and then every further
    // loaded row, in grid order.
    for (int row : allRecords ? QList<int>{0, 1, 2} : selected)
        expected.append(valueOf(lv, tab->levelData->records.at(row), QStringLiteral("案卷题名")));
    if (allRecords) {
        for (int row = 3; row < tab->levelData->getRecordsCount(); ++row)
            expected.append(valueOf(lv, tab->levelData->records.at(row), QStringLiteral("案卷题名")));
    }

    MessageBoxCatcher boxes;
    QStringList offered;
    QVariant offeredIndex;
    QString sheetTitle;
    QStringList printed;
    DesktopHooks::execHook = [&](QDialog* dialog) {
        // Lists what the combo offers and the data of its first item, picks "all" or "selected",
        // and presses OK.
        if (auto* select = qobject_cast<ReportSelectDialog*>(dialog)) {
            auto* box = select->findChild<QComboBox*>(QStringLiteral("comboBox"));
            for (int i = 0; i < box->count(); ++i)
                offered.append(box->itemText(i));
            offeredIndex = box->itemData(0);
            select
                ->findChild<QRadioButton*>(allRecords ? QStringLiteral("all_radioButton")
                                                      : QStringLiteral("selected_radioButton"))
                ->click();
            select->findChild<QPushButton*>(QStringLiteral("Ok_pushButton"))->click();
            return select->result();
        }
        if (auto* report = qobject_cast<ReportDialog*>(dialog)) {
            // Reads the sheet the report dialog built: the title is in cell A1, and the records
            // start in row 3 with their titles in column C, up to the first empty cell.
            QXlsx::Document* sheet = report->findChild<XlsxTableView*>()->model()->xlsxDocument();
            sheetTitle = sheet->read(1, 1).toString();
            // 案卷目录: one record a row from row 3, its title in column C.
            for (int row = 3; !sheet->read(row, 3).toString().isEmpty(); ++row)
                printed.append(sheet->read(row, 3).toString());
            return int(QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    };
    button(panel, "print_toolButton")->click();
    DesktopHooks::execHook = nullptr;
    // The fake report is removed before the checks, so a failing check does not leave it in the
    // level for later functions.
    lv->reports.removeFirst();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    // Only the real report is offered, carrying index 1.
    QCOMPARE(offered, QStringList{QStringLiteral("案卷目录")});
    QCOMPARE(offeredIndex.toInt(), 1);
    QCOMPARE(sheetTitle, QStringLiteral("案卷目录"));
    QCOMPARE(printed, expected);
}

void TestArrangementPage::toolbarFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("module");
    QTest::newRow("arrangement 1366x768") << QSize(1366, 768) << "dazl|";
    QTest::newRow("arrangement 1920x1080") << QSize(1920, 1080) << "dazl|";
    QTest::newRow("utilisation 1366x768") << QSize(1366, 768) << "daly|";
    QTest::newRow("utilisation 1920x1080") << QSize(1920, 1080) << "daly|";
}

// For each screen size and module, every visible toolbar button must sit whole inside the scroll
// area's row with its label uncut, and the paging button must be reachable by scrolling to the
// end.
void TestArrangementPage::toolbarFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, module);
    const QFont font = QApplication::font();
    // A CJK application font, so label widths are measured with the Chinese glyphs the buttons
    // show; the font in use before is restored at the end.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    // A maximized window keeps the size of the (smaller) offscreen screen.
    fx.window->showNormal();
    fx.window->resize(screen);
    DAZLandLY_Widget* page = showPage(module);
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    QCoreApplication::processEvents();
    // When VESK_GRAB_DIR is set, screenshots of the start and the end of the row are saved there
    // for inspection.
    const QString folder = qEnvironmentVariable("VESK_GRAB_DIR");
    if (!folder.isEmpty()) {
        fx.window->grab().save(
            folder
            + QStringLiteral("/arrangement-%1-%2x%3.png").arg(module.left(4)).arg(screen.width()).arg(screen.height()));
    }
    auto* area = panel->findChild<QScrollArea*>(QStringLiteral("toolbar_scrollArea"));
    QWidget* row = area->widget();
    // The row keeps its own height; what does not fit beside the tree scrolls.
    QVERIFY(area->viewport()->height() >= row->height());
    // The horizontal scroll bar shows exactly when the row is wider than the viewport.
    QCOMPARE(row->width() > area->viewport()->width(), area->horizontalScrollBar()->isVisible());
    // The whole scroll area lies inside the window.
    QVERIFY(QRect(QPoint(0, 0), fx.window->size())
                .contains(QRect(area->mapTo(fx.window.data(), QPoint(0, 0)), area->size())));
    int shown = 0;
    for (QToolButton* b : row->findChildren<QToolButton*>()) {
        if (!b->isVisibleTo(row))
            continue;
        ++shown;
        // Whole inside the row, its label not cut.
        QVERIFY2(row->rect().contains(QRect(b->mapTo(row, QPoint(0, 0)), b->size())), qPrintable(b->objectName()));
        const QStringList lines = b->text().split(QLatin1Char('\n'));
        QVERIFY2(b->iconSize().height() + lines.size() * b->fontMetrics().height() <= b->height() - 2,
                 qPrintable(b->objectName()));
        for (const QString& line : lines)
            QVERIFY2(b->fontMetrics().horizontalAdvance(line) <= b->width() - 4, qPrintable(b->objectName()));
    }
    // At least five buttons are shown, so the checks above do cover the row.
    QVERIFY(shown >= 5);
    // Scrolled to the end, the paging toggle of the module lies wholly in the viewport.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    QToolButton* paging
        = button(panel, module == QLatin1String("dazl|") ? "pageControl_toolButton" : "pageControl_toolButton_2");
    QVERIFY(paging->isVisible());
    QVERIFY(area->viewport()->rect().contains(QRect(paging->mapTo(area->viewport(), QPoint(0, 0)), paging->size())));
    if (!folder.isEmpty()) {
        fx.window->grab().save(folder
                               + QStringLiteral("/arrangement-%1-%2x%3-end.png")
                                     .arg(module.left(4))
                                     .arg(screen.width())
                                     .arg(screen.height()));
    }
    // The window kept the requested size, which shows the layout did not grow it. The window is
    // then maximized again and the font restored.
    QCOMPARE(fx.window->size(), screen);
    fx.window->showMaximized();
    QApplication::setFont(font);
}

// Stepping through records in the entry form shows each record's own option
// value: an empty one shows no choice and one the list does not have stays as
// it is; the archive number shown is the stored one, and each save writes back
// only the changed field.
void TestArrangementPage::optionFieldFollowsSteppedRecord()
{
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    auto columnNamed = [files](const QString& name) { return CategoryLookup::columnId(files, name); };
    const QString organisation = columnNamed(QStringLiteral("机构(问题)"));
    const QString title = columnNamed(QStringLiteral("题名"));
    const QString number = columnNamed(QStringLiteral("档号"));
    BuArchiveCategoryLevel store(fx.window->context()->business->session(), files);
    QStringList ids;
    const QStringList organisations{QStringLiteral("办公室"), QString(), QStringLiteral("未列出")};
    for (int i = 0; i < organisations.size(); ++i) {
        VeskArchiveLevelRecordData record;
        QStringList noFiles;
        // Saved through the business layer with fonds, year, retention, organisation and title, so
        // their archive numbers are made from those values.
        QCOMPARE(store.saveArchives({columnNamed(QStringLiteral("全宗号")), columnNamed(QStringLiteral("年度")),
                                     columnNamed(QStringLiteral("保管期限")), organisation, title},
                                    {files->getQZH(), QStringLiteral("2030"), QStringLiteral("永久"),
                                     organisations.at(i), QStringLiteral("步进%1").arg(i)},
                                    record, noFiles, 0),
                 QString());
        ids << record.sysId;
    }
    // Reloads the three records from the store in the order of ids.
    auto load = [&]() {
        QList<VeskArchiveLevelRecordData> list;
        for (const QString& id : qAsConst(ids)) {
            VeskArchiveLevelRecordData record;
            store.loadArchive(id, record);
            list << record;
        }
        return list;
    };
    const QList<VeskArchiveLevelRecordData> before = load();

    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // Page 99 is past the end and gives the last page, where the new records are.
    emit tab->pageControl->pageChanged(99); // the last page
    // Their rows on the page, in whatever order the page sorts them.
    QList<int> rows;
    for (const QString& id : qAsConst(ids)) {
        for (int row = 0; row < tab->levelData->records.size(); ++row) {
            if (tab->levelData->records.at(row).sysId == id)
                rows << row;
        }
    }
    QCOMPARE(rows.size(), ids.size());
    selectRows(tab, {rows.first()});

    QStringList shown; // per record: the option shown, the value held, the archive number
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        for (int i = 0; i < ids.size(); ++i) {
            // 下一条 and 上一条 up to the record, through any in between.
            while (form->currentRow() < rows.at(i))
                form->on_next_pushButton_clicked();
            while (form->currentRow() > rows.at(i))
                form->on_previous_pushButton_clicked();
            ArchiveInputModifyShowItemPanel* field = form->fieldEditor(organisation);
            // Per record: the combo's text, the field's held value and the archive number, joined
            // by "|". The title is then changed and saved.
            shown << field->findChild<QComboBox*>(QStringLiteral("comboBox"))->currentText() + QLatin1Char('|')
                         + field->value + QLatin1Char('|') + form->fieldEditor(number)->value;
            form->fieldEditor(title)->setValue(QStringLiteral("步进改%1").arg(i));
            form->on_save_pushButton_clicked();
        }
        return int(QDialog::Accepted);
    };
    MessageBoxCatcher boxes;
    button(panel, "edit_toolButton")->click();
    DesktopHooks::execHook = nullptr;
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    const int numberAt = files->columnPosition(number);
    // The listed organisation shows its list text while the field holds "BGS". The empty one shows
    // no choice and holds nothing. The unlisted one shows and holds "未列出". Each archive number
    // equals the stored one.
    QCOMPARE(shown, (QStringList{QStringLiteral("办公室|BGS|") + before.at(0).values.at(numberAt),
                                 QStringLiteral("||") + before.at(1).values.at(numberAt),
                                 QStringLiteral("未列出|未列出|") + before.at(2).values.at(numberAt)}));
    // With no organisation the archive number keeps an empty segment, "-Y--0001".
    QCOMPARE(before.at(1).values.at(numberAt), files->getQZH() + QStringLiteral("-2030-Y--0001"));
    const QList<VeskArchiveLevelRecordData> after = load();
    const int titleAt = files->columnPosition(title);
    // After the saves each record differs from before only in its title.
    for (int i = 0; i < ids.size(); ++i) {
        QStringList expected = before.at(i).values;
        expected[titleAt] = QStringLiteral("步进改%1").arg(i);
        QCOMPARE(after.at(i).values, expected);
    }
}

// An insert at the top of a level larger than one page renumbers records on
// every page: the index document of a record far beyond the page shown takes
// its new archive number, and a hit on it names the record.
void TestArrangementPage::insertRenumbersIndexBeyondThePage()
{
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    const QString titleColumn = CategoryLookup::columnId(files, QStringLiteral("题名"));
    BuArchiveCategoryLevel op(business->session(), files);
    // Loads the record whose title equals the given one; an empty record if none matches.
    auto stored = [&](const QString& title) {
        QList<VeskArchiveLevelRecordData> found;
        op.loadArchives(found, {VeskArchiveLevelFilterData(titleColumn, QStringLiteral("="), title)}, {}, 0, 0,
                        nullptr);
        return found.value(0);
    };
    // One group of the business office across both pages: the first record,
    // records just past the first page and one far beyond it.
    QStringList group;
    // "文件00000" is on page 1, "文件05000" to "文件05002" just past it, and "文件09000" far into page 2.
    for (const char* title : {"文件00000", "文件05000", "文件05001", "文件05002", "文件09000"})
        group.append(stored(QString::fromUtf8(title)).sysId);
    QVERIFY(!group.contains(QString()));
    // The five records get the level's fonds number and the organisation "业务科", which makes them
    // one numbering group.
    QCOMPARE(op.updateArchives(group, CategoryLookup::columnId(files, QStringLiteral("全宗号")), files->getQZH()),
             QString());
    QCOMPARE(op.updateArchives(group, CategoryLookup::columnId(files, QStringLiteral("机构(问题)")),
                               QStringLiteral("业务科")),
             QString());
    const VeskArchiveLevelRecordData far = stored(QStringLiteral("文件09000"));
    QVERIFY(!far.sysId.isEmpty());
    // The far record is fifth in the group, so its archive number ends in "-YWK-0005".
    const QString oldNumber = valueOf(files, far, QStringLiteral("档号"));
    QVERIFY2(oldNumber.endsWith(QStringLiteral("-YWK-0005")), qPrintable(oldNumber));
    {
        // A document for the far record is written directly into the index with its old number in
        // DH, and its mark is then set in the store.
        FullSearchText index(MainWindow::m_appPath, fx.dataDir);
        QVERIFY(index.beginIndexWrite());
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        fields << QStringLiteral("DH") << QStringLiteral("TEXT");
        QVERIFY(index.indexWrite(fields, {boxCategory, far.sysId, oldNumber, QStringLiteral("远处记录的全文")}));
        QVERIFY(index.endIndexWrite(true));
    }
    QCOMPARE(op.updateFullSearchIndex({far.sysId}, true), QString());

    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The level is larger than one page, and the far record is not on the page shown.
    QVERIFY(tab->pageSize < tab->totalCount);
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
        QVERIFY(r.sysId != far.sysId);
    // Source row 0 is "文件00000", the group's first record; the insert goes before it.
    selectRows(tab, {tab->proxyModel->mapFromSource(tab->gridModel->index(0, 0)).row()});
    MessageBoxCatcher boxes;
    // Fills the insert form with year, retention, the "业务科" organisation and a title, then saves.
    // Any other dialog is rejected.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form || form->currentMode() != QLatin1String("insert"))
            return int(QDialog::Rejected);
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("年度")))->setValue(QStringLiteral("2023"));
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("保管期限")))
            ->setValue(QStringLiteral("永久"));
        form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("机构(问题)")))
            ->setValue(QStringLiteral("业务科"));
        form->fieldEditor(titleColumn)->setValue(QStringLiteral("插在最前"));
        form->on_save_pushButton_clicked();
        return int(form->saved ? QDialog::Accepted : QDialog::Rejected);
    };
    button(panel, "insert_toolButton")->click();
    DesktopHooks::execHook = nullptr;
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    // The inserted record shows first on the page.
    QCOMPARE(valueOf(files, tab->levelData->records.at(0), QStringLiteral("题名")), QStringLiteral("插在最前"));

    // The insert moves the far record from 0005 to 0006 in the store.
    const QString newNumber = valueOf(files, stored(QStringLiteral("文件09000")), QStringLiteral("档号"));
    QVERIFY2(newNumber.endsWith(QStringLiteral("-YWK-0006")), qPrintable(newNumber));
    FullSearchText index(MainWindow::m_appPath, fx.dataDir);
    const QList<QStringList> hits = index.search(QStringLiteral("远处记录的全文"), {QStringLiteral("AID"), QStringLiteral("DH")},
                                                 {}, QStringLiteral("TEXT"), {boxCategory}, false, nullptr, 0, 0,
                                                 nullptr);
    // The index holds one hit for the far record, and its DH now carries the new number.
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.first().value(0), far.sysId);
    QCOMPARE(hits.first().value(1), newNumber);
}

// Returns null on any failure, so callers need only QVERIFY the result. The year must be new to
// the store, since exactly three records of it are required.
DazlAndDalyContentPanelTabData* TestArrangementPage::indexedGroup(const QString& year, DazlAndDalyContentPanel** panel)
{
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    QList<QStringList> rows;
    // Three rows with the level's fonds number, the year, "永久", "办公室" and titles such as
    // "2091年的文件0".
    for (int i = 0; i < 3; ++i)
        rows.append({files->getQZH(), year, QStringLiteral("永久"), QStringLiteral("办公室"),
                     QStringLiteral("%1年的文件%2").arg(year).arg(i)});
    if (!importRows(boxCategory, 2,
                    {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                     QStringLiteral("机构(问题)"), QStringLiteral("题名")},
                    rows))
        return nullptr;
    const VeskArchiveLevelFilterData ofTheYear(CategoryLookup::columnId(files, QStringLiteral("年度")),
                                               QStringLiteral("="), year);
    BuArchiveCategoryLevel op(business->session(), files);
    QList<VeskArchiveLevelRecordData> records;
    // The year filter loads the three just imported, which are then renumbered together.
    op.loadArchives(records, {ofTheYear}, {}, 0, 0, nullptr);
    QStringList ids;
    for (const VeskArchiveLevelRecordData& r : qAsConst(records))
        ids.append(r.sysId);
    if (ids.size() != 3 || !op.renumber(ids).isEmpty())
        return nullptr;
    // A text file each, stored under the name the business layer gives it.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    records.clear();
    // For each record: write a text file, attach it, copy it under the stored name, and reload the
    // record, so that indexRecords gets each record as it now stands in the store.
    for (int i = 0; i < ids.size(); ++i) {
        VeskArchiveLevelRecordData record;
        const QString source = fx.tmp.path() + QStringLiteral("/路径%1-%2.txt").arg(year).arg(i);
        QStringList names{source};
        if (!writeFile(source, QStringLiteral("%1年第%2件的全文").arg(year).arg(i).toUtf8())
            || !op.loadArchive(ids.at(i), record).isEmpty()
            || !op.updateArchive(record, {}, {}, true, names, false).isEmpty() || names.size() != 1
            || !QDir().mkpath(QFileInfo(folder + names.first()).path()) || !QFile::copy(source, folder + names.first())
            || !op.loadArchive(ids.at(i), record).isEmpty())
            return nullptr;
        records.append(record);
    }
    // Indexes the three records with the phrase year + "年的全文", which the callers later search for.
    if (!IndexAgreement::indexRecords(business, files, fx.dataDir, records, year + QStringLiteral("年的全文")))
        return nullptr;
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    *panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = (*panel)->currentTab();
    // The year filter is set on the tab directly and applied by a refresh, so the page shows only
    // the group.
    tab->filters = {ofTheYear};
    (*panel)->refresh(true, 1);
    return tab->levelData->getRecordsCount() == 3 ? tab : nullptr;
}

QStringList TestArrangementPage::indexFaults() const
{
    // Checks both levels of the box category against the index, so a change at either level that
    // leaves them out of step is reported.
    return IndexAgreement::faults(fx.window->context()->business, {level(boxCategory, 1), level(boxCategory, 2)},
                                  fx.dataDir, boxCategory);
}

// Each way a record's files, values or order change, or the record goes,
// leaves every document of the category with a current, flagged record and
// with the catalogue values it holds now.
void TestArrangementPage::indexFollowsEveryChange_data()
{
    // documents is how many of the group's three records still have an index document afterwards:
    // one deleted leaves 2, two deleted leave 1, and the other changes keep all 3.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("documents"); // of the group, afterwards
    QTest::newRow("files edited in the form, then deleted") << "files then delete" << "2041" << 2;
    QTest::newRow("batch delete") << "batch delete" << "2042" << 1;
    QTest::newRow("insert") << "insert" << "2043" << 3;
    QTest::newRow("edit") << "edit" << "2044" << 3;
    QTest::newRow("archive numbers made again") << "archive numbers" << "2045" << 3;
    QTest::newRow("record order moved") << "move" << "2046" << 3;
}

void TestArrangementPage::indexFollowsEveryChange()
{
    // Each row changes the group one way through the page and then checks that the index agrees
    // with the store, and what numbers the documents hold.
    QFETCH(QString, change);
    QFETCH(QString, year);
    QFETCH(int, documents);
    DazlAndDalyContentPanel* panel = nullptr;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    const QString titleColumn = CategoryLookup::columnId(files, QStringLiteral("题名"));
    const QString numberColumn = CategoryLookup::columnId(files, QStringLiteral("档号"));
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    if (change == QLatin1String("archive numbers")) {
        // Archive numbers written by another program, indexed as they are.
        QCOMPARE(RecordSeeding::sqliteExec(
                     fx.dataDir, QStringLiteral("update [%1_2] set [%2]='手编'||substr([sys_id],1,4) where [%3]='%4'")
                                     .arg(files->category->category.tableName,
                                          CategoryLookup::physicalColumn(files, numberColumn),
                                          CategoryLookup::physicalColumn(
                                              files, CategoryLookup::columnId(files, QStringLiteral("年度"))),
                                          year)),
                 SQLITE_OK);
        panel->refresh(true, 1);
        QVERIFY(IndexAgreement::indexRecords(fx.window->context()->business, files, fx.dataDir,
                                             tab->levelData->records, year + QStringLiteral("年的全文")));
        QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    }
    // Snapshot of the group's records in grid order; numbers are collected in this order below.
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    const QString added = fx.tmp.path() + QStringLiteral("/补充%1.txt").arg(year);
    QVERIFY(writeFile(added, "补充的电子文件"));
    // The file dialog returns the added text file, and the integer prompt returns 1, the first
    // row, as the target of an order move.
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{added}; };
    DesktopHooks::getIntHook = [](QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) {
        *ok = true;
        return 1; // the first row
    };
    // Adds the file in the "files then delete" row, fills a full record for the insert, and only
    // renames otherwise. It returns Accepted only when saved.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        if (change == QLatin1String("files then delete")) {
            form->on_files_add_pushButton_clicked();
        } else if (change == QLatin1String("insert")) {
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("年度")))->setValue(year);
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("保管期限")))
                ->setValue(QStringLiteral("永久"));
            form->fieldEditor(CategoryLookup::columnId(files, QStringLiteral("机构(问题)")))
                ->setValue(QStringLiteral("办公室"));
            form->fieldEditor(titleColumn)->setValue(QStringLiteral("插入的文件"));
        } else {
            form->fieldEditor(titleColumn)->setValue(QStringLiteral("改过题名的文件"));
        }
        form->on_save_pushButton_clicked();
        return int(form->saved ? QDialog::Accepted : QDialog::Rejected);
    };
    MessageBoxCatcher boxes;
    auto viewRow = [&](int row) { return tab->proxyModel->mapFromSource(tab->gridModel->index(row, 0)).row(); };
    if (change == QLatin1String("files then delete")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "edit_toolButton")->click();
        // Adding a file in the form clears the record's mark until it is indexed again; the record
        // is then deleted.
        QVERIFY(!tab->levelData->records.at(1).fullSearchIndex);
        selectRows(tab, {viewRow(1)});
        panel->on_delete_toolButton_clicked();
    } else if (change == QLatin1String("batch delete")) {
        selectRows(tab, {viewRow(0), viewRow(2)});
        panel->on_batchdelete_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|删除记录[2]条")});
        boxes.seen.clear();
    } else if (change == QLatin1String("insert")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "insert_toolButton")->click();
    } else if (change == QLatin1String("edit")) {
        selectRows(tab, {viewRow(1)});
        button(panel, "edit_toolButton")->click();
    } else if (change == QLatin1String("archive numbers")) {
        selectRows(tab, {viewRow(0), viewRow(1), viewRow(2)});
        panel->on_makeDH_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|重新生成档号[3]条")});
        boxes.seen.clear();
    } else {
        selectRows(tab, {viewRow(2)});
        panel->on_adjustOrder_toolButton_clicked();
    }
    // Every hook goes back to its default before the checks.
    DesktopHooks::reset();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    // The group's documents and the numbers the change left in them.
    const QMap<QString, QStringList> stored = IndexAgreement::documents(fx.dataDir, boxCategory);
    QStringList kept;
    QStringList numbers;
    for (const VeskArchiveLevelRecordData& r : before) {
        if (stored.contains(r.sysId.toUpper())) {
            kept.append(r.sysId);
            numbers.append(stored.value(r.sysId.toUpper()).value(0).section(QLatin1Char('-'), -1));
        }
    }
    QCOMPARE(kept.size(), documents);
    // Inserting before row 1 gives the new record 0002, so the three former records hold 0001,
    // 0003 and 0004.
    if (change == QLatin1String("insert"))
        QCOMPARE(numbers, QStringList({"0001", "0003", "0004"}));
    else if (change == QLatin1String("move"))
        QCOMPARE(numbers, QStringList({"0002", "0003", "0001"}));
    else if (change == QLatin1String("edit"))
        QCOMPARE(numbers, QStringList({"0001", "0002", "0003"}));
    else if (change == QLatin1String("archive numbers"))
        QCOMPARE(numbers.join(QLatin1Char(',')).count(QStringLiteral("手编")), 0); // made from their parts again
    if (change == QLatin1String("edit"))
        QCOMPARE(stored.value(before.at(1).sysId.toUpper()).value(4), QStringLiteral("改过题名的文件"));
}

// Another program holds the store's write lock: 重排自增, the index flags
// of an index run and a delete wait for it, then fail whole and say why; the
// records, their documents and the marks the page shows stay as they were.
void TestArrangementPage::busyDatabaseOnThePage_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");
    // Every message ends with the same database-busy suffix after the operation's own prefix.
    const QString busy = QStringLiteral("：数据库正被其他程序占用，请稍后再试（database is locked）");
    QTest::newRow("重排自增") << "renumber" << "2051" << QStringLiteral("更新失败") + busy;
    QTest::newRow("全文索引") << "index" << "2052" << QStringLiteral("建立全文索引失败") + busy;
    QTest::newRow("删除") << "delete" << "2053" << QStringLiteral("删除失败") + busy;
}

// The write lock is taken after the group is set up, so only the operation under test meets it.
void TestArrangementPage::busyDatabaseOnThePage()
{
    QFETCH(QString, operation);
    QFETCH(QString, year);
    QFETCH(QString, message);
    DazlAndDalyContentPanel* panel = nullptr;
    DazlAndDalyContentPanelTabData* tab = indexedGroup(year, &panel);
    QVERIFY(tab);
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    // Numbers out of step, for the renumbering to change; new texts, for the
    // index run to write.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    // Each record's attached file gets new content, so an index run would have text to write.
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records)) {
        QStringList names;
        QCOMPARE(op.loadAttachment(r.sysId, names), QString());
        QVERIFY(writeFile(folder + names.value(0), "重新索引的新内容"));
    }
    // 件号 is set to '9' for the whole group directly in SQLite, so renumbering would change it.
    QCOMPARE(RecordSeeding::sqliteExec(fx.dataDir,
                                       QStringLiteral("update [%1] set [%2]='9' where [%3]='%4'")
                                           .arg(files->category->category.tableName + QStringLiteral("_2"),
                                                CategoryLookup::physicalColumn(
                                                    files, CategoryLookup::columnId(files, QStringLiteral("件号"))),
                                                CategoryLookup::physicalColumn(
                                                    files, CategoryLookup::columnId(files, QStringLiteral("年度"))),
                                                year)),
             SQLITE_OK);
    panel->refresh(true, 1);
    // Snapshots of the grid, the index documents and the stored rows (id, order, mark and every
    // value) to compare after the failure.
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    const QMap<QString, QStringList> documentsBefore = IndexAgreement::documents(fx.dataDir, boxCategory);
    auto storedGroup = [&]() {
        QList<VeskArchiveLevelRecordData> records;
        op.loadArchives(records,
                        {VeskArchiveLevelFilterData(CategoryLookup::columnId(files, QStringLiteral("年度")),
                                                    QStringLiteral("="), year)},
                        {}, 0, 0, nullptr);
        QStringList out;
        for (const VeskArchiveLevelRecordData& r : qAsConst(records))
            out << QStringLiteral("%1|%2|%3|").arg(r.sysId).arg(r.userOrder).arg(r.fullSearchIndex)
                       + r.values.join(QLatin1Char('|'));
        return out;
    };
    const QStringList storedBefore = storedGroup();

    // Another connection holds the write lock on the store's database file until release().
    WriteLock other(fx.dataDir + QStringLiteral("db/adb.db"));
    QVERIFY(other.hold());
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    selectRows(tab, {0, 1, 2});
    if (operation == QLatin1String("renumber"))
        panel->on_makeZiZhengNie_toolButton_clicked();
    else if (operation == QLatin1String("index"))
        panel->on_makefullsearchIndex_toolButton_clicked();
    else
        panel->on_delete_toolButton_clicked();
    // The operation must wait, fail and show the error box before the lock is released.
    QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("错误|") + message});
    other.release();
    DesktopHooks::askHook = nullptr;
    // Store, index documents and grid all equal their snapshots.
    QCOMPARE(storedGroup(), storedBefore);
    QCOMPARE(IndexAgreement::documents(fx.dataDir, boxCategory), documentsBefore);
    QCOMPARE(tab->levelData->records.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(tab->levelData->records.at(i).sysId, before.at(i).sysId);
        QCOMPARE(tab->levelData->records.at(i).fullSearchIndex, before.at(i).fullSearchIndex);
        QCOMPARE(tab->levelData->records.at(i).values, before.at(i).values);
    }
    QVERIFY2(indexFaults().isEmpty(), qPrintable(indexFaults().join('\n')));
    // The new file content must not be found in the category's index.
    FullSearchText index(MainWindow::m_appPath, fx.dataDir);
    QCOMPARE(index.search(QStringLiteral("重新索引的新内容"), {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                          {boxCategory}, false, nullptr, 0, 0, nullptr)
                 .size(),
             0);
}

// Builds a test executable whose main runs the slots above in order.
QTEST_MAIN(TestArrangementPage)
#include "tst_arrangementpage.moc"
