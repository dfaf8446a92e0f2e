// The arrangement and utilisation page on copies of the standard categories:
// layouts, tabs and lazy loads, paging, header sort, selection-driven buttons,
// link filters, the toolbar rows of both modules and the record operations that
// run the entry form, the filter dialog and the report dialogs.

#include "arrangementpagekit.h"

#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/desktophooks.h"
#include "vesk/fileviewpanel.h"
#include "vesk/inputfilterdialog.h"
#include "vesk/pagecontrol.h"
#include "vesk/reportdialog.h"
#include "vesk/reportselectdialog.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/xlsxdocument.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace ArrangementPageKit;

class TestArrangementView : public PageFixture
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order declared here, and they share one fixture window and
    // one set of category data. Later slots depend on what earlier ones leave behind:
    // filterAndCancelFilter expects volume titles that entryFormOperations added or renamed.
    // Reordering, adding or removing slots can therefore change what later slots see.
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
    void entryFormOperations_data();
    void entryFormOperations();
    void filterAndCancelFilter();
    void printHandsRecordsAndReport_data();
    void printHandsRecordsAndReport();
    void toolbarFitsTheScreen_data();
    void toolbarFitsTheScreen();
    void optionFieldFollowsSteppedRecord();
};

// A box category opens in the single layout with one tab per level, the box level first. The tab
// shown is the last one, index 1, and only that tab is read at first. The box tab is read the
// first time it becomes current. The label reports only the rows on the current page, not the
// level total.
void TestArrangementView::singleLayoutLoadsLastLevelFirst()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    QVERIFY(page);
    QVERIFY(!page->contentPanel);
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    QVERIFY(panel);
    QVERIFY(!page->secondPanel);
    QVERIFY(!page->fileViewPanel);
    // Two tabs for the two levels of boxCategory. Each tab is titled from its level's template
    // name, and index 0 holds level 1.
    QCOMPARE(panel->tabs.size(), 2);
    QCOMPARE(tabWidget(panel)->tabText(0), level(boxCategory, 1)->levelTemplate.name);
    QCOMPARE(tabWidget(panel)->currentIndex(), 1);
    QVERIFY(!panel->tabs.at(0)->loaded);
    QVERIFY(panel->tabs.at(1)->loaded);
    // With 10001 records and a page size of 5000, the first page holds 5000 rows. The full count
    // is kept separately in totalCount for the page control.
    QCOMPARE(panel->tabs.at(1)->totalCount, 10001);
    QCOMPARE(panel->tabs.at(1)->levelData->getRecordsCount(), 5000);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共5000条"));
    tabWidget(panel)->setCurrentIndex(0);
    QVERIFY(panel->tabs.at(0)->loaded);
    QCOMPARE(panel->tabs.at(0)->totalCount, 3);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共3条"));
    // Choosing a category also records it as the window context's current category.
    QCOMPARE(fx.window->context()->currentCategory, category(boxCategory));
}

// Which toolbar buttons show depends on the module and on which level's tab is current. The
// arrangement row offers entry and boxing. The utilisation row offers viewing and swaps in its own
// "_2" buttons.
void TestArrangementView::toolbarRowsFollowModuleAndTab()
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
    // The increment button follows configuration. It is visible on the file tab exactly when the
    // file level has increment items set up.
    QCOMPARE(button(panel, "makeZiZhengNie_toolButton")->isVisible(), !level(boxCategory, 2)->increasements.isEmpty());
    // The box tab: "盒内文件", no boxing.
    tabWidget(panel)->setCurrentIndex(0);
    QVERIFY(button(panel, "viewInBox_toolButton")->isVisible());
    QCOMPARE(button(panel, "viewInBox_toolButton")->text(), QStringLiteral("盒内文件"));
    QVERIFY(!button(panel, "makeInBox_toolButton")->isVisible());
    QVERIFY(button(panel, "extractfrombox_toolButton")->isVisible());

    // Utilisation keeps the page and swaps the rows without reloading.
    fx.window->menuAction(QStringLiteral("daly|"));
    QCOMPARE(fx.window->context()->moduleWidget, page);
    QVERIFY(!button(panel, "add_toolButton")->isVisible());
    QVERIFY(button(panel, "show_toolButton")->isVisible());
    QVERIFY(button(panel, "viewInBox_toolButton_2")->isVisible());
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("ZL_line1"))->isVisible());
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("LY_line1"))->isVisible());
    fx.window->menuAction(QStringLiteral("dazl|"));
    QVERIFY(button(panel, "add_toolButton")->isVisible());
    QVERIFY(!button(panel, "show_toolButton")->isVisible());
}

// The page control walks the 10001 files in pages of 5000: 5000, 5000 and then 1 on page 3. The
// single record there is "文件10000", because the files are numbered from 00000.
void TestArrangementView::pagingAndUnpaged()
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
    // The test expects a page number beyond the last page to land on the last page, which again
    // holds the one remaining record.
    emit tab->pageControl->pageChanged(99); // past the end: the last page
    QCOMPARE(tab->levelData->getRecordsCount(), 1);
    // Unchecking the paging toggle sets pageSize to 10000000, so all 10001 rows load on one page.
    // The page control hides, but the toggle itself stays visible so paging can be switched back
    // on.
    button(panel, "pageControl_toolButton")->click(); // unchecked: everything on one page
    QCOMPARE(tab->pageSize, 10000000);
    QCOMPARE(tab->levelData->getRecordsCount(), 10001);
    QVERIFY(!tab->pageControl->isVisible());
    QVERIFY(button(panel, "pageControl_toolButton")->isVisible());
    button(panel, "pageControl_toolButton")->click();
    QCOMPARE(tab->pageSize, 5000);
    QCOMPARE(tab->levelData->getRecordsCount(), 5000);
}

// The total shown by the page control is counted only when the level is loaded, refreshed or
// refiltered. A page turn reads the rows at the page's offset but leaves totalCount alone. This
// test shows the difference by adding records behind the page's back.
void TestArrangementView::pageTurnKeepsTheCount()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->totalCount, 10001);
    // Two records saved elsewhere after the level was counted.
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    // Records are saved straight through the business layer, not through the page. The page
    // therefore does not know about them until it reads the level again.
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), files);
    const QStringList columnIds{CategoryLookup::columnId(files, QStringLiteral("年度")),
                                CategoryLookup::columnId(files, QStringLiteral("保管期限")),
                                CategoryLookup::columnId(files, QStringLiteral("题名"))};
    QStringList added;
    for (const QString& title : {QStringLiteral("新到一"), QStringLiteral("新到二")}) {
        VeskArchiveLevelRecordData record;
        QStringList none;
        // saveArchives takes the column ids and values as parallel lists, here year, retention
        // period and title. It fills record, including sysId, and returns an empty string on
        // success.
        QCOMPARE(op.saveArchives(columnIds, {QStringLiteral("2023"), QStringLiteral("永久"), title}, record, none, 0),
                 QString());
        added.append(record.sysId);
    }
    // A page turn reads the page afresh but does not count the level again for
    // the page control; the records of the page are those at its offset.
    emit tab->pageControl->pageChanged(3);
    // Page 3 now holds 3 rows: "文件10000" first, then the two new records. The offset is 10000 and
    // the level holds 10003 rows, so the page reads past the old end while totalCount still says
    // 10001.
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    QCOMPARE(tab->levelData->records.at(1).sysId, added.at(0));
    QCOMPARE(tab->levelData->records.at(2).sysId, added.at(1));
    QCOMPARE(tab->totalCount, 10001);
    emit tab->pageControl->pageChanged(2);
    QCOMPARE(tab->levelData->getRecordsCount(), 5000);
    QCOMPARE(tab->totalCount, 10001);
    // Refreshing, and a change of the filter, count it.
    button(panel, "refresh_toolButton")->click();
    // Refresh counts the level again: 10001 + 2 = 10003.
    QCOMPARE(tab->totalCount, 10003);
    emit tab->pageControl->pageChanged(3);
    QCOMPARE(tab->levelData->getRecordsCount(), 3);
    QVERIFY(tab->levelData->records.at(0).values.contains(QStringLiteral("文件10000")));
    QCOMPARE(tab->levelData->records.at(1).sysId, added.at(0));
    QCOMPARE(tab->levelData->records.at(2).sysId, added.at(1));
    emit tab->pageControl->pageChanged(2);
    // Page 2 covers offsets 5000 to 9999, which are files 05000 to 09999.
    QVERIFY(tab->levelData->records.at(0).values.contains(QStringLiteral("文件05000")));
    QVERIFY(tab->levelData->records.at(4999).values.contains(QStringLiteral("文件09999")));
    // The added records are removed so later slots see the standard 10001 files again.
    for (const QString& id : qAsConst(added))
        QCOMPARE(op.remove(id), QString());
    // The filter is set directly on the tab, which does not go through the filter dialog. The
    // cancel button is therefore enabled by hand, because click() does nothing on a disabled
    // button. Cancelling must both empty the filters and count the level again, which brings the
    // total back to 10001 after the removals.
    tab->filters = {VeskArchiveLevelFilterData(columnIds.at(2), QStringLiteral("like"), QStringLiteral("文件0000"))};
    button(panel, "cancelfilter_toolButton")->setEnabled(true);
    button(panel, "cancelfilter_toolButton")->click();
    QVERIFY(tab->filters.isEmpty());
    QCOMPARE(tab->totalCount, 10001);
}

// Clicking a column header cycles through three states: ascending, descending, and back to the
// order the rows were loaded in. In the third state the sort indicator is hidden and sortState is
// 0. The box tab holds boxes 0001 to 0003, so each state can be checked by its values.
void TestArrangementView::headerSortCycles()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    tabWidget(panel)->setCurrentIndex(0);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The column is found by its header text through the proxy, because its position depends on
    // the level's column layout.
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
    // The load order is captured before any sort, so the third click can be checked against it
    // whatever that order is.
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

// Toolbar buttons are enabled according to the selection. Moving rows (adjustOrder) needs a
// contiguous block. Editing and inserting need exactly one row. Batch delete needs at least one
// row. The label counts the selected rows.
void TestArrangementView::selectionDrivesButtons()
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
    // Rows 0 and 2 are not contiguous, so adjusting the order is not offered.
    selectRows(tab, {0, 2});
    QVERIFY(!button(panel, "adjustOrder_toolButton")->isEnabled());
    selectRows(tab, {1});
    QVERIFY(button(panel, "edit_toolButton")->isEnabled());
    QVERIFY(button(panel, "insert_toolButton")->isEnabled());
    // selectedRows() reports the selected row numbers. Here it returns {1} for the single selected
    // row.
    QCOMPARE(tab->selectedRows(), QList<int>{1});
    tab->tableView->clearSelection();
    QVERIFY(!button(panel, "batchdelete_toolButton")->isEnabled());
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择0条"));
}

// The box-content button narrows the file tab to the children of one selected box, using the box
// level's links as filters. Clicking it again, while checked, returns the tab to the whole level.
// Without links on the box level there is nothing to follow, so the test is skipped.
void TestArrangementView::boxButtonShowsChildrenOfOneRecord()
{
    if (level(boxCategory, 1)->links.isEmpty())
        QSKIP("the box level of the standard category has no links");
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    tabWidget(panel)->setCurrentIndex(0);
    DazlAndDalyContentPanelTabData* boxes = panel->currentTab();
    int row0001 = -1;
    // The box is located in the loaded records, which are in source order. Its row is then mapped
    // through the proxy, because the selection is made on the rows as the view shows them.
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
    // The test expects box 0001 to hold 2 files in the standard category. With the link filters
    // cleared, the tab again counts all 10001 files.
    QCOMPARE(files->totalCount, 2);
    QVERIFY(!files->linkFilters.isEmpty());
    QVERIFY(inBox->isVisible());
    QVERIFY(inBox->isChecked());
    inBox->click(); // back to the whole level
    QVERIFY(files->linkFilters.isEmpty());
    QCOMPARE(files->totalCount, 10001);
}

// The personnel category opens in a split layout. An upper panel drives a lower panel through
// nextContentpanel, and the lower panel feeds the file preview. Each panel has one tab, and the
// upper tab is not paged (pageSize 10000000).
void TestArrangementView::splitLayoutLinksLowerPanel()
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
    // Pending events are processed before the preview's visibility is checked.
    QCoreApplication::processEvents();
    QVERIFY(!page->fileViewPanel->isVisible());
    // In arrangement the lower panel is detached from the preview as well as hiding it. Selections
    // there then have no preview to update.
    QVERIFY(!page->secondPanel->fileViewPanel);
}

// Choosing the category that is already shown keeps the same panel object. The panel reloads in
// place, and the reload drops any filters set on its tabs. Selecting the first top-level tree item
// is expected to take the panel and the splitter down entirely.
void TestArrangementView::unitClearsAndSameCategoryReloads()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    panel->tabs.at(1)->filters.append(VeskArchiveLevelFilterData(QStringLiteral("x"), QStringLiteral("="), "1"));
    choose(page, boxCategory); // the same category: kept and reloaded in place
    QCOMPARE(page->contentPanel, panel);
    QVERIFY(panel->tabs.at(1)->filters.isEmpty());
    // The tree item comes from the model index's internal pointer, which is how the page receives
    // selections from its category tree.
    page->treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(
        fx.window->context()->business->getCategoryTreeViewModel()->index(0, 0).internalPointer()));
    QVERIFY(!page->contentPanel);
    QVERIFY(!page->panelSplitter);
}

// Renumbering asks first and does nothing when the answer is no, not even show a message box. The
// actual runs depend on configuration: zero filling needs fillZeros on the file level. The
// missing-increment error is only checked when the box level has no increment items.
void TestArrangementView::renumberingAsksAndReports()
{
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    selectRows(panel->currentTab(), {0, 1, 2});
    MessageBoxCatcher boxes;
    int asked = 0;
    // The ask hook stands in for the confirmation prompt. This one counts the calls and declines.
    DesktopHooks::askHook = [&asked](const QString&, const QString&) {
        ++asked;
        return false;
    };
    panel->on_makeFillZero_toolButton_clicked();
    QCOMPARE(asked, 1);
    QVERIFY(boxes.seen.isEmpty());
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    if (!level(boxCategory, 2)->fillZeros.isEmpty()) {
        panel->on_makeFillZero_toolButton_clicked();
        // QTRY_COMPARE polls until the message appears, so the test does not depend on when the
        // result is reported. With three rows selected the report names 3 records.
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("成功|重新补零目录[3]条")});
    }
    tabWidget(panel)->setCurrentIndex(0);
    selectRows(panel->currentTab(), {0});
    boxes.seen.clear();
    if (level(boxCategory, 1)->increasements.isEmpty()) {
        panel->on_makeZiZhengNie_toolButton_clicked();
        QTRY_COMPARE(boxes.seen, QStringList{QStringLiteral("错误|未配置自增项")});
    }
    // The hook is cleared so later slots get the normal prompt.
    DesktopHooks::askHook = nullptr;
}

// Each row names a button, the table row selected before the click, and the title and mode the
// entry form should open with. It also gives the row the form reports, where the saved record
// should appear (-1: after the existing rows), and how many rows the save adds. Edit opens in mode
// "add" on row 1 and adds nothing. Insert puts the new record at the selected row.
void TestArrangementView::entryFormOperations_data()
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

void TestArrangementView::entryFormOperations()
{
    QFETCH(QString, buttonName);
    QFETCH(int, selected);
    QFETCH(bool, inVolume);
    QFETCH(QString, title);
    QFETCH(QString, mode);
    QFETCH(int, formRow);
    QFETCH(int, resultRow);
    QFETCH(int, added);
    // openVolumes leaves the panel on the volume tab of the volume category. The titles there are
    // compared in the "案卷题名" column.
    DazlAndDalyContentPanel* panel = openVolumes();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QString volumeNumber;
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
    // The volume level and the file level name their title columns differently, so the column used
    // depends on which tab the row runs on.
    const QString titleColumn = inVolume ? QStringLiteral("题名") : QStringLiteral("案卷题名");
    if (selected >= 0)
        selectRows(tab, {selected});
    const QList<VeskArchiveLevelRecordData> before = tab->levelData->records;
    // The data tag goes into the new title, so every row saves a title no other row uses.
    const QString newTitle = QStringLiteral("表单%1").arg(QString::fromLatin1(QTest::currentDataTag()));

    MessageBoxCatcher boxes;
    QString seenMode;
    QString seenTitle;
    QString seenVolume;
    int seenRow = -2;
    // The exec hook replaces the modal run of any dialog. Any dialog other than the entry form is
    // rejected. For the entry form it records the mode, row, window title and the prefilled volume
    // number. It fills the year and retention period where they are empty, because saving needs
    // them, and sets the title. It then presses save and accepts only if the form reports the
    // record as saved.
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form)
            return int(QDialog::Rejected);
        seenMode = form->currentMode();
        seenRow = form->currentRow();
        seenTitle = form->windowTitle();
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
    // Any message box means the save or the reload reported an error. Its text is joined into the
    // failure message.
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
    if (added == 0)
        QCOMPARE(tab->levelData->records.at(at).sysId, before.at(at).sysId);
    else if (resultRow >= 0)
        QCOMPARE(tab->levelData->records.at(at + 1).sysId, before.at(at).sysId);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共%1条").arg(before.size() + added));

    // Stored: a reload (in the level's default order) finds the same record
    // with the same values, under the same link filters.
    const QString id = tab->levelData->records.at(at).sysId;
    // The tab is reloaded from storage, and the record is then searched for by sysId rather than
    // by row. The reload uses the level's default order, which can differ from where the page put
    // the record in place.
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

// Filtering runs through the filter dialog. A cancelled dialog must leave the tab, its rows and
// the cancel button unchanged. An accepted "like 卷" condition on the volume title must narrow both
// the rows and the count, and checks and enables the cancel button. Clicking that button restores
// every row and disables it again.
void TestArrangementView::filterAndCancelFilter()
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
    QVERIFY(volumes.size() >= 2);
    // At least one title does not start with "卷". This is what lets the filter visibly remove
    // rows; those titles come from the entry form rows run earlier.
    QVERIFY(volumes.size() < all.size());
    QToolButton* cancel = button(panel, "cancelfilter_toolButton");
    int condition = -1;
    const QList<BuSysArchiveColumnData> searchable = tab->levelData->categoryLevel->getSearchColumns();
    for (int i = 0; i < searchable.size(); ++i) {
        if (searchable.at(i).name == QStringLiteral("案卷题名"))
            condition = i + 1; // after the empty entry
    }
    QVERIFY(condition > 0);
    // filterTo sets the hook only for the one click and clears it afterwards. A dialog opened
    // later in the slot is therefore not driven by a stale condition.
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

    filterTo(QStringLiteral("卷"), true);
    QCOMPARE(tab->filters.size(), 1);
    QCOMPARE(titles(tab, QStringLiteral("案卷题名")), volumes);
    // The filtered count comes from counting the level again, not from the rows already loaded. It
    // equals the number of matching titles because they all fit on one page.
    QCOMPARE(tab->totalCount, volumes.size());
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("本页共%1条").arg(volumes.size()));
    QVERIFY(cancel->isEnabled());
    QVERIFY(cancel->isChecked());
    QCOMPARE(cancel->text(), QStringLiteral("取消筛选"));

    cancel->click();
    QVERIFY(tab->filters.isEmpty());
    QCOMPARE(titles(tab, QStringLiteral("案卷题名")), all);
    QVERIFY(!cancel->isEnabled());
    QVERIFY(!cancel->isChecked());
}

void TestArrangementView::printHandsRecordsAndReport_data()
{
    // The "selected" list drives the "selected records" choice. In the row that prints all loaded
    // records, it only makes sure the selection holds something different from what is printed.
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("allRecords");
    QTest::newRow("selected records") << QList<int>{0, 2} << false;
    QTest::newRow("all loaded records") << QList<int>{1} << true;
}

// Printing first opens the report choice, then the report built from the chosen records. The hook
// lists the offered reports, picks selected or all records, and confirms. It then reads the title
// from cell A1 of the generated sheet and each record title from column C starting at row 3.
// Finally it rejects the report so nothing is saved.
void TestArrangementView::printHandsRecordsAndReport()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, allRecords);
    DazlAndDalyContentPanel* panel = openVolumes();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    BuVeskArchiveCategoryLevelData* lv = tab->levelData->categoryLevel;
    QCOMPARE(lv->reports.size(), 1);
    // A collection report ahead of it: the arrangement report is second in the
    // level's list and first in the dialog's. Its template does not exist, so
    // taking it by the dialog's position would end in an error box.
    BuSysArchiveReportData collection = lv->reports.first();
    collection.name = QStringLiteral("_收集目录");
    collection.xlsFile = QStringLiteral("不存在.xlsx");
    lv->reports.prepend(collection);
    selectRows(tab, selected);
    QStringList expected;
    // With all records, the expected titles are every loaded row in load order: rows 0 to 2 here,
    // then the rest from row 3. With a selection, only rows 0 and 2 are expected, in that order.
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
        if (auto* select = qobject_cast<ReportSelectDialog*>(dialog)) {
            auto* box = select->findChild<QComboBox*>(QStringLiteral("comboBox"));
            for (int i = 0; i < box->count(); ++i)
                offered.append(box->itemText(i));
            // The item data of the first entry is kept. It tells which report in the level's list
            // the dialog will open.
            offeredIndex = box->itemData(0);
            select
                ->findChild<QRadioButton*>(allRecords ? QStringLiteral("all_radioButton")
                                                      : QStringLiteral("selected_radioButton"))
                ->click();
            select->findChild<QPushButton*>(QStringLiteral("Ok_pushButton"))->click();
            return select->result();
        }
        if (auto* report = qobject_cast<ReportDialog*>(dialog)) {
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
    // The extra report is removed before any check, so the level's report list is back to normal
    // even when a check below fails and leaves the slot.
    lv->reports.removeFirst();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    QCOMPARE(offered, QStringList{QStringLiteral("案卷目录")});
    // Data 1 is the arrangement report's position in the level's list after the prepend. Only this
    // position, and not the dialog's position 0, reaches the existing template.
    QCOMPARE(offeredIndex.toInt(), 1);
    QCOMPARE(sheetTitle, QStringLiteral("案卷目录"));
    QCOMPARE(printed, expected);
}

// Both modules are checked at a smaller and a common larger screen size.
void TestArrangementView::toolbarFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("module");
    QTest::newRow("arrangement 1366x768") << QSize(1366, 768) << "dazl|";
    QTest::newRow("arrangement 1920x1080") << QSize(1920, 1080) << "dazl|";
    QTest::newRow("utilisation 1366x768") << QSize(1366, 768) << "daly|";
    QTest::newRow("utilisation 1920x1080") << QSize(1920, 1080) << "daly|";
}

// The toolbar row must fit the window at each size: no vertical clipping, a horizontal scroll bar
// exactly when the row is wider than its viewport, and every visible button whole with its label
// uncut. The application font and the window state are changed for the test and restored at the
// end.
void TestArrangementView::toolbarFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, module);
    const QFont font = QApplication::font();
    // The font is fixed so label widths and heights do not depend on the system's default font.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    // A maximized window keeps the size of the (smaller) offscreen screen.
    fx.window->showNormal();
    fx.window->resize(screen);
    DAZLandLY_Widget* page = showPage(module);
    choose(page, boxCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    QCoreApplication::processEvents();
    // When VESK_GRAB_DIR is set, screenshots of the window are saved there for inspection. They
    // are named by module, size and whether the row is scrolled to its end.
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
    QCOMPARE(row->width() > area->viewport()->width(), area->horizontalScrollBar()->isVisible());
    QVERIFY(QRect(QPoint(0, 0), fx.window->size())
                .contains(QRect(area->mapTo(fx.window.data(), QPoint(0, 0)), area->size())));
    int shown = 0;
    for (QToolButton* b : row->findChildren<QToolButton*>()) {
        // Buttons hidden for the current module or tab are skipped. isVisibleTo counts buttons
        // relative to the row, so buttons scrolled out of the viewport still count.
        if (!b->isVisibleTo(row))
            continue;
        ++shown;
        // Whole inside the row, its label not cut.
        QVERIFY2(row->rect().contains(QRect(b->mapTo(row, QPoint(0, 0)), b->size())), qPrintable(b->objectName()));
        const QStringList lines = b->text().split(QLatin1Char('\n'));
        // The icon plus one font line per label line must fit in the button's height less 2. Each
        // line's pixel width must fit in its width less 4.
        QVERIFY2(b->iconSize().height() + lines.size() * b->fontMetrics().height() <= b->height() - 2,
                 qPrintable(b->objectName()));
        for (const QString& line : lines)
            QVERIFY2(b->fontMetrics().horizontalAdvance(line) <= b->width() - 4, qPrintable(b->objectName()));
    }
    QVERIFY(shown >= 5);
    // With the row scrolled fully right, the paging toggle, which is near the row's end, must be
    // wholly inside the viewport. Utilisation uses its own copy of the toggle, named with "_2".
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
    // The toolbar must not have forced the window to grow beyond the size it was given.
    QCOMPARE(fx.window->size(), screen);
    fx.window->showMaximized();
    QApplication::setFont(font);
}

// Stepping through records in the entry form shows each record's own option
// value: an empty one shows no choice and one the list does not have stays as
// it is; the archive number shown is the stored one, and each save writes back
// only the changed field.
void TestArrangementView::optionFieldFollowsSteppedRecord()
{
    // Three files are saved straight through the business layer, with the organisation value
    // "办公室", empty, and "未列出". Each has its own title so the saves can be told apart.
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
        QCOMPARE(store.saveArchives({columnNamed(QStringLiteral("全宗号")), columnNamed(QStringLiteral("年度")),
                                     columnNamed(QStringLiteral("保管期限")), organisation, title},
                                    {files->getQZH(), QStringLiteral("2030"), QStringLiteral("永久"),
                                     organisations.at(i), QStringLiteral("步进%1").arg(i)},
                                    record, noFiles, 0),
                 QString());
        ids << record.sysId;
    }
    // load reads the three records back by sysId. This gives stored values to compare against
    // before and after the form.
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
    // The test expects the new records on the last page; they are then located there by sysId.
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
    // The hook walks the form from record to record using next and previous only, because the
    // three rows may be in any order on the page. At each record it notes the combo text, the held
    // field value and the archive number. It changes the title and saves before moving on.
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
    // For "办公室" the held value is "BGS", which differs from the text the box shows. An empty value
    // shows no choice. "未列出" is not in the list and stays as it is, shown and held. Each archive
    // number must match the stored one.
    QCOMPARE(shown, (QStringList{QStringLiteral("办公室|BGS|") + before.at(0).values.at(numberAt),
                                 QStringLiteral("||") + before.at(1).values.at(numberAt),
                                 QStringLiteral("未列出|未列出|") + before.at(2).values.at(numberAt)}));
    // The second record's stored number is pinned to an exact expected form. The form's number is
    // then checked against a known value, not only against what load returned.
    QCOMPARE(before.at(1).values.at(numberAt), files->getQZH() + QStringLiteral("-2030-Y--0001"));
    const QList<VeskArchiveLevelRecordData> after = load();
    const int titleAt = files->columnPosition(title);
    // After the saves, each record differs from its stored state only in the title. The
    // organisation values, "BGS" included, and the archive numbers must stay as they were stored.
    for (int i = 0; i < ids.size(); ++i) {
        QStringList expected = before.at(i).values;
        expected[titleAt] = QStringLiteral("步进改%1").arg(i);
        QCOMPARE(after.at(i).values, expected);
    }
}

QTEST_MAIN(TestArrangementView)
#include "tst_arrangementview.moc"
