// The collection page: the private level copy, loading the pool, the toolbar
// that follows the selection, delete and batch delete with progress and cancel,
// the filter dialog and archiving into the arranged zone.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "collectiontestkit.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_movetoarchivedialog.h"
#include "vesk/dasj_widget.h"
#include "vesk/desktophooks.h"
#include "vesk/inputfilterdialog.h"

using namespace CollectionTestKit;

// Each private slot is one test, run against a fresh Fixture that init starts and cleanup drops.
// The page, its category item and the fixture sit in scoped pointers, so cleanup alone decides the
// order in which they go.
class TestCollectionPage : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function, and cleanup after it.
    void init();
    void cleanup();

    void copyHidesNumberingColumns();
    void toolbarFollowsSelection();
    void deleteTakesFirstSelected();
    void batchDeleteAndCancel();
    void addThroughPageGoesToPool();
    void editRoutesKeepEveryColumn_data();
    void editRoutesKeepEveryColumn();
    void filterConditionsReachBusiness();
    void filterDialogShowsStoredConditions();
    void archiveDialogYearAndNumber_data();
    void archiveDialogYearAndNumber();
    void wholeRoadIntoArrangedZone();
    void archiveNumberOnlyForOneRecord();
    void loadErrorIsShown();

private:
    // Opens the page and clicks the standard category.
    DasjContentPanel* openCategory();
    // Selects whole rows of the current tab's table by their model row numbers, replacing any
    // earlier selection.
    void select(const QList<int>& rows);
    // Titles of the pool records as the fixture's store holds them, not as the page shows them, so
    // a check on it sees what was really written.
    QStringList poolTitles();

    // Started anew for each test in init. It owns the context that openCategory attaches to the
    // page.
    QScopedPointer<Fixture> fx;
    // Built only by openCategory. Tests that never open the page leave it null.
    QScopedPointer<DASJ_Widget> page;
    // The category tree item handed to the page when the category is clicked. It is kept alive
    // here for as long as the page is.
    QScopedPointer<VeskCategoryTreeViewModelItem> item;
};

void TestCollectionPage::init()
{
    fx.reset(new Fixture);
    // If start fails, the failing QVERIFY in init stops the test function that follows it.
    QVERIFY(fx->start());
}

void TestCollectionPage::cleanup()
{
    // Hooks go first, so a lambda that captured the finished test's locals cannot run for the next
    // test.
    DesktopHooks::reset();
    // The page was given the item's data and the fixture's context. It is destroyed before both,
    // so it never outlives what it points to.
    page.reset();
    item.reset();
    fx.reset();
}

DasjContentPanel* TestCollectionPage::openCategory()
{
    // A second call in one test replaces the earlier page, and the old page is deleted first.
    page.reset(new DASJ_Widget);
    // The fixture's context is attached before init and before the category is clicked, so every
    // later step of the page runs with it.
    UserDataForUI::attach(page.data(), &fx->context);
    page->init();
    page->switchMenuType();
    // A fixed window size keeps the table's layout the same from one run to the next.
    page->resize(1366, 768);
    item.reset(categoryItem(fx->level()->category));
    // Clicking the category loads the fixture's level into the panel's current tab, which the
    // tests then read.
    page->treeViewSelectedChanged(item.data());
    return page->panel();
}

void TestCollectionPage::select(const QList<int>& rows)
{
    DasjContentPanelTabData* tab = page->panel()->currentTab();
    // Clearing first makes the call set the selection exactly. An empty list leaves nothing
    // selected, which the toolbar tests rely on.
    tab->tableView->clearSelection();
    for (int row : rows)
        tab->tableView->selectionModel()->select(tab->gridModel->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QStringList TestCollectionPage::poolTitles()
{
    QStringList titles;
    // records(true) reads the pool, that is the collected records, not the arranged ones.
    for (const VeskArchiveLevelRecordData& record : fx->records(true))
        titles << fx->value(record, title);
    return titles;
}

void TestCollectionPage::copyHidesNumberingColumns()
{
    // The third argument chooses pool or arranged. One record of each lets the test show that the
    // page loads only the pool.
    fx->add({title}, {QStringLiteral("一")}, true);
    fx->add({title}, {QStringLiteral("arranged")}, false);
    DasjContentPanel* panel = openCategory();
    QVERIFY(panel);
    DasjContentPanelTabData* tab = panel->currentTab();
    QVERIFY(tab);
    QCOMPARE(tab->treeLevel, fx->level());
    // The tab must hold its own copy of the level. The checks on the tree level further down then
    // prove that hiding columns in the copy left the original as it was.
    QVERIFY(tab->levelCopy != tab->treeLevel);
    QVERIFY(tab->levelCopy->links.isEmpty() && tab->levelCopy->fillZeros.isEmpty() && tab->levelCopy->combines.isEmpty()
            && tab->levelCopy->attachments.isEmpty());
    QStringList shown = tab->levelCopy->getShowColumnIds();
    // The numbering columns are hidden from the copy's shown columns, while jgwt stays visible.
    for (const QString& hidden : {qzh, nd, bgqx, dh, jh, hh})
        QVERIFY2(!shown.contains(hidden), qPrintable(hidden));
    QVERIFY(shown.contains(jgwt));
    QCOMPARE(panel->qzhColumnId, qzh);
    QCOMPARE(panel->ndColumnId, nd);
    QCOMPARE(panel->bgqxColumnId, bgqx);
    QCOMPARE(panel->dhColumnId, QString()); // assembled by a combine rule
    // Three retention options are loaded from the code list behind bgqx.
    QCOMPARE(panel->bgqxOptions.size(), 3);
    // Only the pool: the arranged record stays out.
    QCOMPARE(tab->levelData->records.size(), 1);
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共1条"));
    // The tree level itself is untouched.
    QVERIFY(!fx->level()->combines.isEmpty());
    QVERIFY(fx->level()->getShowColumnIds().contains(dh));
    // Columns are sized from a bounded number of rows.
    QVERIFY(tab->tableView->horizontalHeader()->resizeContentsPrecision() > 0);
}

void TestCollectionPage::toolbarFollowsSelection()
{
    for (int i = 0; i < 6; ++i)
        fx->add({title}, {QString::number(i)}, true);
    DasjContentPanel* panel = openCategory();
    // With exactly one row selected, the buttons that act on a single record are enabled.
    select({2});
    QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("insert_toolButton"))->isEnabled()
            && panel->findChild<QToolButton*>(QStringLiteral("edit_toolButton"))->isEnabled());
    QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("enterArchives_toolButton"))->isEnabled()
            && panel->findChild<QToolButton*>(QStringLiteral("adjustOrder_toolButton"))->isEnabled());
    // With two rows selected the single-record buttons turn off. Batch delete and export stay on,
    // and the label counts the selection.
    select({2, 4});
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("insert_toolButton"))->isEnabled()
            && !panel->findChild<QToolButton*>(QStringLiteral("edit_toolButton"))->isEnabled());
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("delete_toolButton"))->isEnabled()
            && !panel->findChild<QToolButton*>(QStringLiteral("show_toolButton"))->isEnabled());
    QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("batchdelete_toolButton"))->isEnabled());
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("adjustOrder_toolButton"))->isEnabled());
    QVERIFY(panel->findChild<QToolButton*>(QStringLiteral("exportWPS_toolButton"))->isEnabled());
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("selectedrecordslabel"))->text(), QStringLiteral("已选择2条"));
    // With nothing selected, batch delete, archiving and printing are all off.
    select({});
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("batchdelete_toolButton"))->isEnabled()
            && !panel->findChild<QToolButton*>(QStringLiteral("enterArchives_toolButton"))->isEnabled());
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("print_toolButton"))->isEnabled());
}

void TestCollectionPage::deleteTakesFirstSelected()
{
    for (int i = 0; i < 4; ++i)
        fx->add({title}, {QString::number(i)}, true);
    DasjContentPanel* panel = openCategory();
    // Rows 1 to 3 are selected, but a plain delete removes only the first of them. Of titles 0 to
    // 3, title "1" goes and "0", "2", "3" remain.
    select({1, 2, 3});
    // Answers the delete's confirmation with Yes.
    BoxAnswerer yes(QMessageBox::Yes);
    panel->on_delete_toolButton_clicked();
    QCOMPARE(poolTitles(), (QStringList{"0", "2", "3"}));
    QCOMPARE(panel->currentTab()->levelData->records.size(), 3);
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共3条"));
    // After the delete the table has no selection left, so a second click cannot hit a shifted
    // row.
    QVERIFY(panel->currentTab()->selectedRows().isEmpty());
}

void TestCollectionPage::batchDeleteAndCancel()
{
    for (int i = 0; i < 10; ++i)
        fx->add({title}, {QString::number(i)}, true);
    DasjContentPanel* panel = openCategory();
    {
        // Cancel after the first record: everything stays.
        select({1, 3, 5, 7});
        BoxAnswerer answer(QMessageBox::Yes);
        // The progress is cancelled during the batch. The test expects all ten records to stay, so
        // a cancelled batch leaves no deletion behind, in the store or in the tab.
        answer.cancelProgress = true;
        panel->on_batchdelete_toolButton_clicked();
        QCOMPARE(poolTitles().size(), 10);
        QCOMPARE(panel->currentTab()->levelData->records.size(), 10);
        // Only the confirmation question was shown: a cancel brings up no further box.
        QCOMPARE(answer.seen, QStringList{QStringLiteral("提示|是否批量删除？")});
    }
    {
        // Rows follow the order the records were added, so rows 3 and 7 hold titles "3" and "7".
        // Eight records are left.
        select({3, 7});
        BoxAnswerer answer(QMessageBox::Yes);
        panel->on_batchdelete_toolButton_clicked();
        QCOMPARE(answer.seen, QStringList{QStringLiteral("提示|是否批量删除？")});
        QCOMPARE(poolTitles(), (QStringList{"0", "1", "2", "4", "5", "6", "8", "9"}));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共8条"));
    }
    {
        // A "No" changes nothing.
        select({0});
        // With No as the answer, the question is asked and nothing is deleted.
        BoxAnswerer answer(QMessageBox::No);
        panel->on_batchdelete_toolButton_clicked();
        QCOMPARE(poolTitles().size(), 8);
    }
}

void TestCollectionPage::addThroughPageGoesToPool()
{
    DasjContentPanel* panel = openCategory();
    DasjContentPanelTabData* tab = panel->currentTab();
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form(panel);
    // Row -1 in "add" mode opens an empty form for a new record in the given level data.
    form.init(QStringLiteral("add"), &fx->context, tab->levelData, -1, tab->gridModel, tab->tableView, none);
    // The hidden numbering columns are not on the form.
    QVERIFY(!form.fieldEditor(nd) && !form.fieldEditor(qzh) && !form.fieldEditor(dh) && form.fieldEditor(title));
    form.fieldEditor(title)->setValue(QStringLiteral("收集 一"));
    form.on_save_pushButton_clicked();
    QVERIFY(form.saved);
    // Continuous entry: the form is empty again for the next record.
    QCOMPARE(form.currentRow(), -1);
    QCOMPARE(form.fieldEditor(title)->value, QString());
    const QList<VeskArchiveLevelRecordData> pool = fx->records(true);
    QCOMPARE(pool.size(), 1);
    // Pool records take userOrder values from 1000000000 up. Arranged records stay below that, as
    // wholeRoadIntoArrangedZone checks.
    QVERIFY(pool.first().userOrder >= 1000000000);
    // qzh is not on the form, yet the stored record has it as "0001".
    QCOMPARE(fx->value(pool.first(), qzh), QStringLiteral("0001"));
    QCOMPARE(fx->value(pool.first(), title), QStringLiteral("收集 一"));
    QCOMPARE(tab->levelData->records.size(), 1);
}

// The page's level copy hides the numbering columns, while a record holds every
// column of the level: each route to the entry form writes back the one field
// changed and leaves every other column of every record as it was.
void TestCollectionPage::editRoutesKeepEveryColumn_data()
{
    QTest::addColumn<QString>("toolButton");
    QTest::addColumn<int>("selected");
    // The test's hook runs these steps in order, across every form that opens.
    QTest::addColumn<QStringList>("steps"); // on the forms, in order
    QTest::addColumn<QStringList>("titles"); // of the three records afterwards
    const QStringList changeSecond{QStringLiteral("题名0"), QStringLiteral("改1"), QStringLiteral("题名2")};
    // Row 1 is edited directly. The change writes "改" plus the form's current row, so the second
    // title becomes "改1".
    QTest::newRow("编辑") << "edit_toolButton" << 1 << QStringList{"change", "save"} << changeSecond;
    QTest::newRow("查看 编辑") << "show_toolButton" << 1 << QStringList{"edit", "change", "save"} << changeSecond;
    // The form opens on row 0 in view mode, "next" moves to row 1, and the edit there gives "改1".
    QTest::newRow("查看 下一条 编辑") << "show_toolButton" << 0 << QStringList{"next", "edit", "change", "save"}
                                      << changeSecond;
    // Row 0 is saved as "改0". The form then moves to row 1 and saves "改1", and the third record is
    // left alone.
    QTest::newRow("编辑 下一条 保存") << "edit_toolButton" << 0
                                      << QStringList{"change", "save", "next", "change", "save"}
                                      << QStringList{QStringLiteral("改0"), QStringLiteral("改1"), QStringLiteral("题名2")};
}

void TestCollectionPage::editRoutesKeepEveryColumn()
{
    QFETCH(QString, toolButton);
    QFETCH(int, selected);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, titles);
    // Records as the page stores them (its item numbers are the pool's own),
    // every column given a value of its own.
    DasjContentPanel* panel = openCategory();
    // Saving through a level built on the page's copy writes records the way the page would.
    BuArchiveCategoryLevel pool(fx->business->session(), panel->currentTab()->levelCopy);
    // All 13 columns get a value. For i = 1 that is dh "D1", title "题名1", rq "20240101" and hh
    // "001", so any column lost on a write shows up in the comparison.
    const QStringList columns{qzh, nd, bgqx, jgwt, dh, title, zrz, wh, rq, column(11), ys, hh, bz};
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i);
        VeskArchiveLevelRecordData record;
        QStringList noFiles;
        // An empty string means the save succeeded. The order 1000000000 puts each record in the
        // pool.
        QCOMPARE(pool.saveArchives(columns,
                                   {QStringLiteral("0001"), QStringLiteral("2024"), QStringLiteral("Y"),
                                    QStringLiteral("BGS"), QStringLiteral("D") + n, QStringLiteral("题名") + n,
                                    QStringLiteral("Z") + n, QStringLiteral("W") + n, QStringLiteral("2024010") + n,
                                    QStringLiteral("内部"), n, QStringLiteral("00") + n, QStringLiteral("备注") + n},
                                   record, noFiles, 1000000000),
                 QString());
    }
    // The records were saved past the page, so a refresh is needed before it shows them.
    panel->refresh();
    // A snapshot from the store, taken before any form opens, to compare against afterwards.
    const QList<VeskArchiveLevelRecordData> before = fx->records(true);
    QCOMPARE(before.size(), 3);
    select({selected});

    // Shared by every form the hook sees. When "edit" opens a second form, the nested call uses up
    // the remaining steps, and the outer loop then finds none left.
    int done = 0;
    QStringList modes;
    DesktopHooks::execHook = [&](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        // Any other dialog is rejected, so it cannot block the run.
        if (!form)
            return int(QDialog::Rejected);
        // Records the mode of every form opened. After the click, the last one must report "add",
        // the mode string the other tests pass to init when they edit an existing row.
        modes << form->currentMode();
        // "edit" opens a second form, which takes the steps after it.
        while (done < steps.size()) {
            const QString step = steps.at(done++);
            if (step == QLatin1String("next"))
                form->on_next_pushButton_clicked();
            else if (step == QLatin1String("edit"))
                form->on_edit_pushButton_clicked();
            else if (step == QLatin1String("change"))
                form->fieldEditor(title)->setValue(QStringLiteral("改") + QString::number(form->currentRow()));
            else if (step == QLatin1String("save"))
                form->on_save_pushButton_clicked();
        }
        return int(QDialog::Accepted);
    };
    // No answer is set: it only collects the boxes shown, and the test expects there to be none.
    BoxAnswerer boxes;
    panel->findChild<QToolButton*>(toolButton)->click();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('/'))));
    // Each step must have run. A form that failed to open would leave steps unused.
    QCOMPARE(done, steps.size());
    QCOMPARE(modes.last(), QStringLiteral("add"));

    // The position comes from the full level, not the page's copy, because a stored record holds
    // every column of the level.
    const int titleAt = fx->level()->columnPosition(title);
    const QList<VeskArchiveLevelRecordData> after = fx->records(true);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QStringList expected = before.at(i).values;
        expected[titleAt] = titles.at(i);
        // Besides its title, each record keeps its id, its order and all its other values.
        QCOMPARE(after.at(i).sysId, before.at(i).sysId);
        QCOMPARE(after.at(i).userOrder, before.at(i).userOrder);
        QCOMPARE(after.at(i).values, expected);
    }
}

void TestCollectionPage::filterConditionsReachBusiness()
{
    fx->add({title, bz}, {QStringLiteral("50%_x"), QStringLiteral("a")}, true);
    fx->add({title, bz}, {QStringLiteral("50abx"), QStringLiteral("a")}, true);
    fx->add({title, ys}, {QStringLiteral("c"), QStringLiteral("12")}, true);
    DasjContentPanel* panel = openCategory();
    DasjContentPanelTabData* tab = panel->currentTab();
    const QList<BuSysArchiveColumnData> columns = tab->levelCopy->getSearchColumns();
    // Entry 0 of a column box is the empty choice, so the index of a searchable column is shifted
    // by one. A column not offered gives -1.
    auto entry = [&columns](const QString& id) {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).sysId == id)
                return i + 1;
        }
        return -1;
    };
    // The page runs the dialog through the desktop seam.
    auto fill = [&](InputFilterDialog& dialog) {
        dialog.columnBox(0)->setCurrentIndex(entry(title));
        dialog.operatorBox(0)->setCurrentIndex(dialog.operatorBox(0)->findData(QStringLiteral("like")));
        // Only "50%_x" contains the literal text "%_". A match on "50abx" would mean the wildcards
        // had been read as patterns.
        dialog.valueEdit(0)->setText(QStringLiteral("%_"));
        dialog.columnBox(1)->setCurrentIndex(entry(bz));
        dialog.valueEdit(1)->setText(QStringLiteral("a"));
        // jgwt picks from a code list, so a combo box holds its value and starts on 办公室. The
        // column is then set back to the empty entry, so this row adds no condition.
        dialog.columnBox(2)->setCurrentIndex(entry(jgwt));
        QVERIFY(!dialog.valueBox(2)->isHidden());
        QCOMPARE(dialog.valueBox(2)->currentText(), QStringLiteral("办公室"));
        dialog.columnBox(2)->setCurrentIndex(0); // the empty entry: no condition
        // The numeric column ys offers five operators and a validated value field. Its condition
        // is left with an empty value.
        dialog.columnBox(3)->setCurrentIndex(entry(ys));
        QCOMPARE(dialog.operatorBox(3)->count(), 5);
        QVERIFY(dialog.valueEdit(3)->validator());
        dialog.operatorBox(3)->setCurrentIndex(dialog.operatorBox(3)->findData(QStringLiteral("<")));
        dialog.valueEdit(3)->setText(QString());
        const QList<VeskArchiveLevelFilterData> got = dialog.getFilters();
        // Rows 0, 1 and 3 give conditions and row 2 gives none, so three come back. The ys
        // condition is the third.
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0).value, QStringLiteral("%_"));
        QCOMPARE(got.at(0).op, QStringLiteral("like"));
        QCOMPARE(got.at(2).op, QStringLiteral("<"));
        QCOMPARE(got.at(2).value, QString());
        dialog.on_ok_pushButton_clicked();
    };
    DesktopHooks::execHook = [&](QDialog* shown) {
        auto* dialog = qobject_cast<InputFilterDialog*>(shown);
        if (!dialog)
            return int(QDialog::Rejected);
        fill(*dialog);
        // Passing on the dialog's own result lets the page see Accepted only if the ok click set
        // it.
        return dialog->result();
    };
    panel->findChild<QToolButton*>(QStringLiteral("filter_toolButton"))->click();
    QCOMPARE(tab->filters.size(), 3);
    // Without the empty numeric condition the wildcards are plain characters.
    tab->filters.removeLast();
    panel->refresh();
    QCOMPARE(tab->levelData->records.size(), 1);
    QCOMPARE(fx->value(tab->levelData->records.first(), title), QStringLiteral("50%_x"));
    // Cancelling the filter reloads all three records and turns off its own button.
    panel->on_cancelfilter_toolButton_clicked();
    QCOMPARE(tab->levelData->records.size(), 3);
    QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("cancelfilter_toolButton"))->isEnabled());
}

void TestCollectionPage::filterDialogShowsStoredConditions()
{
    DasjContentPanel* panel = openCategory();
    DasjContentPanelTabData* tab = panel->currentTab();
    QList<VeskArchiveLevelFilterData> stored{
        VeskArchiveLevelFilterData(title, QStringLiteral("like"), QStringLiteral("关于")),
        VeskArchiveLevelFilterData(nd, QStringLiteral("="), QStringLiteral("2024")), // not searchable here
        VeskArchiveLevelFilterData(jgwt, QStringLiteral("="), QStringLiteral("人事科")),
        VeskArchiveLevelFilterData(title, QStringLiteral(">"), QStringLiteral("x")),
        VeskArchiveLevelFilterData(bz, QStringLiteral("="), QStringLiteral("fifth")),
    };
    QList<VeskArchiveLevelFilterData> kept = stored;
    InputFilterDialog dialog;
    // The dialog works on kept in place, so kept can be checked after each button.
    dialog.init(tab->levelCopy, tab->levelCopy->getSearchColumns(), &kept);
    QCOMPARE(dialog.operatorBox(0)->currentText(), QStringLiteral("包含"));
    QCOMPARE(dialog.valueEdit(0)->text(), QStringLiteral("关于"));
    // The nd condition has no searchable column here, so row 1 shows the empty column entry.
    QCOMPARE(dialog.columnBox(1)->currentIndex(), 0);
    QCOMPARE(dialog.valueBox(2)->currentText(), QStringLiteral("人事科"));
    // The stored ">" on title is shown with the operator 等于.
    QCOMPARE(dialog.operatorBox(3)->currentText(), QStringLiteral("等于"));
    // Cancel leaves all five stored conditions untouched.
    dialog.on_cancel_pushButton_clicked();
    QCOMPARE(kept.size(), 5);
    // Ok writes back only the three conditions the dialog holds with a column chosen.
    dialog.on_ok_pushButton_clicked();
    QCOMPARE(kept.size(), 3);
    dialog.on_clear_pushButton_clicked();
    // After clear, ok empties the stored list.
    dialog.on_ok_pushButton_clicked();
    QVERIFY(kept.isEmpty());
}

void TestCollectionPage::archiveDialogYearAndNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("four digits") << "2024" << true;
    // A year is accepted only as exactly four digits. A sign, a decimal point or three digits all
    // keep ok disabled.
    QTest::newRow("sign") << "-202" << false;
    QTest::newRow("decimal") << "20.1" << false;
    QTest::newRow("three") << "202" << false;
}

void TestCollectionPage::archiveDialogYearAndNumber()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QList<BuSysComboxData> options;
    BuSysComboxData option;
    option.name = QStringLiteral("永久");
    option.code = QStringLiteral("Y");
    options << option;
    DasjMoveToArchiveDialog dialog;
    dialog.init(QStringLiteral("0001"), QStringLiteral("dh"), options);
    // A code list for bgqx was given, so the free-text bgqx field is hidden.
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("bgqx_lineEdit"))->isHidden());
    dialog.findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setFocus();
    // keyClick takes a char. Each typed sample is plain ASCII, so toLatin1 loses nothing.
    for (const QChar c : typed)
        QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("nd_lineEdit")), c.toLatin1());
    dialog.findChild<QLineEdit*>(QStringLiteral("dh_lineEdit"))->setText(QStringLiteral("A-1"));
    // Ok needs both a valid year and a non-empty archive number. Clearing dh turns it off again.
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->isEnabled(), accepted);
    dialog.findChild<QLineEdit*>(QStringLiteral("dh_lineEdit"))->clear();
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->isEnabled());
    QString nd, bgqx, dh;
    dialog.getConfigure(nd, bgqx, dh);
    // bgqx comes back as the option's name, 永久, not its code Y.
    QCOMPARE(bgqx, QStringLiteral("永久"));
}

// Add, edit and archive: the archived record ends the arranged zone with its
// item number counted, zero filled and its archive number combined.
void TestCollectionPage::wholeRoadIntoArrangedZone()
{
    // One arranged record with jh "0". Archiving must renumber it together with the records that
    // join it.
    fx->add({qzh, nd, bgqx, jgwt, jh, title},
            {QStringLiteral("0001"), QStringLiteral("2024"), QStringLiteral("Y"), QStringLiteral("BGS"),
             QStringLiteral("0"), QStringLiteral("已整理")},
            false);
    for (int i = 0; i < 5; ++i)
        fx->add({jgwt, title}, {QStringLiteral("BGS"), QStringLiteral("收集%1").arg(i)}, true);
    DasjContentPanel* panel = openCategory();
    DasjContentPanelTabData* tab = panel->currentTab();
    QCOMPARE(tab->levelData->records.size(), 5);

    // Edit row 1 through the form.
    QList<VeskArchiveLevelFilterData> none;
    {
        ArchiveInputModifyShowDialog form(panel);
        form.init(QStringLiteral("add"), &fx->context, tab->levelData, 1, tab->gridModel, tab->tableView, none);
        form.fieldEditor(title)->setValue(QStringLiteral("收集1 改"));
        // An empty string from save means success. The form edits row 1 of the same level data the
        // tab shows.
        QCOMPARE(form.save(), QString());
    }
    QCOMPARE(fx->value(tab->levelData->records.at(1), title), QStringLiteral("收集1 改"));

    // Archive rows 2, 3 and 4.
    select({2, 3, 4});
    // Starts true, so the check further down also fails if the archive dialog never appears.
    bool numberAsked = true;
    DesktopHooks::execHook = [&numberAsked](QDialog* shown) {
        auto* dialog = qobject_cast<DasjMoveToArchiveDialog*>(shown);
        if (!dialog)
            return int(QDialog::Rejected);
        numberAsked = !dialog->findChild<QLineEdit*>(QStringLiteral("dh_lineEdit"))->isHidden();
        dialog->findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setText(QStringLiteral("2024"));
        dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
        return dialog->result();
    };
    BoxAnswerer boxes;
    panel->on_enterArchives_toolButton_clicked();
    // Three rows are selected, so the dialog does not ask for an archive number.
    QVERIFY(!numberAsked);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("提示|成功归档[3]件")});
    QCOMPARE(tab->levelData->records.size(), 2);
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共2条"));
    const QList<VeskArchiveLevelRecordData> arranged = fx->records(false);
    // The arranged record plus the three archived ones make four, and two records stay in the
    // pool.
    QCOMPARE(arranged.size(), 4);
    const QStringList titles{QStringLiteral("已整理"), QStringLiteral("收集2"), QStringLiteral("收集3"),
                             QStringLiteral("收集4")};
    for (int i = 0; i < 4; ++i) {
        // i = 2 gives "0003". The combined dh for that record is then "0001-2024-Y-BGS-0003",
        // built from qzh, nd, bgqx, jgwt and jh.
        const QString number = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        QCOMPARE(fx->value(arranged.at(i), title), titles.at(i));
        QCOMPARE(fx->value(arranged.at(i), jh), number);
        QCOMPARE(fx->value(arranged.at(i), dh), QStringLiteral("0001-2024-Y-BGS-") + number);
        // Arranged records stay below the pool's 1000000000, and their order rises in the order of
        // the zone.
        QVERIFY(arranged.at(i).userOrder < 1000000000);
        if (i > 0)
            QVERIFY(arranged.at(i).userOrder > arranged.at(i - 1).userOrder);
    }
    QCOMPARE(poolTitles(), (QStringList{QStringLiteral("收集0"), QStringLiteral("收集1 改")}));
}

// A typed archive number fits one record: with several selected it is not asked.
void TestCollectionPage::archiveNumberOnlyForOneRecord()
{
    for (int i = 0; i < 3; ++i)
        fx->add({jgwt, title}, {QStringLiteral("BGS"), QString::number(i)}, true);
    DasjContentPanel* panel = openCategory();
    // Normally dhColumnId is empty, because a combine rule builds dh. Setting it lets the dialog
    // offer an archive number field at all.
    panel->dhColumnId = dh;
    for (const QList<int>& rows : {QList<int>{1}, QList<int>{0, 1}}) {
        select(rows);
        bool asked = false;
        bool seen = false;
        DesktopHooks::execHook = [&](QDialog* shown) {
            auto* dialog = qobject_cast<DasjMoveToArchiveDialog*>(shown);
            if (!dialog)
                return int(QDialog::Rejected);
            seen = true;
            asked = !dialog->findChild<QLineEdit*>(QStringLiteral("dh_lineEdit"))->isHidden();
            // Every dialog is cancelled, so the loop can check what was asked without archiving
            // anything.
            dialog->findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click();
            return dialog->result();
        };
        panel->on_enterArchives_toolButton_clicked();
        QVERIFY(seen);
        // The number field shows only when exactly one row is selected.
        QCOMPARE(asked, rows.size() == 1);
    }
    // Cancelled: nothing was archived.
    QCOMPARE(fx->records(true).size(), 3);
}

void TestCollectionPage::loadErrorIsShown()
{
    fx->add({title}, {QStringLiteral("一")}, true);
    DasjContentPanel* panel = openCategory();
    DasjContentPanelTabData* tab = panel->currentTab();
    // A column the record table does not have makes the load fail.
    for (BuSysArchiveColumnData& column : tab->levelCopy->columns) {
        if (column.sysId == title)
            column.realColumnName = QStringLiteral("C999");
    }
    BoxAnswerer boxes;
    panel->refresh();
    // The failed load shows exactly one box, an error box.
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(boxes.seen.first().startsWith(QStringLiteral("错误|")));
    // After the failure the total reads zero rather than an old count.
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共0条"));
}

// QTEST_MAIN supplies main for this test class, and the moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCollectionPage)
#include "tst_collectionpage.moc"
