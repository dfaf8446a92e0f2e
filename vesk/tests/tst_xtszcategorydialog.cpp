// The category configuration dialog: the level list and lazy tabs, change
// tracking and saving level by level, and each tab's edits read back through
// the business layer and seen on the records saved afterwards.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/xtsz_categorydialog.h"
#include "vesk/xtszreportrules.h"
#include "xlsx/xlsxdocument.h"

using namespace ShellTestKit;

namespace {

// Index of the column with that id in the level's stored order; -1 when absent.
int columnIndex(const BuVeskArchiveCategoryLevelData* level, const QString& id)
{
    // Linear scan in stored order, so with a repeated id the first position wins. Callers index
    // record.values with the result; QList::value turns the -1 of an absent id into an empty
    // string instead of an out-of-range access.
    for (int i = 0; i < level->columns.size(); ++i) {
        if (level->columns.at(i).sysId == id)
            return i;
    }
    return -1;
}

// Exact text match against each item, first hit wins. Several tests pass the result straight to
// setCurrentRow, and others guard it with QVERIFY(row >= 0).
int rowOf(QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text)
            return i;
    }
    return -1;
}

int rowOf(QTableWidget* table, int column, const QString& text)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        // item() returns null for a cell that has no QTableWidgetItem, such as one holding only a
        // cell widget. The pointer is therefore checked before its text is read.
        if (table->item(r, column) && table->item(r, column)->text() == text)
            return r;
    }
    return -1;
}

} // namespace

// Each private slot drives a real Xtsz_CategoryDialog through widgets found by object name. It
// then checks the edited level data and, after reload(), what the business layer stored. Message
// boxes, questions and file choosers go to the hooks set in init(), so nothing modal blocks a run.
class TestXtszCategoryDialog : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after every test function, and once per data row
    // for data-driven tests. Each case therefore starts from a fresh login and empty recorders.
    void init();
    void cleanup();

    void levelListAndLazyTabs();
    void columnsTabAddsAColumnToTheEntryForm();
    void columnsTabSelectorsActOnTheirOwnRow();
    void failingSaveKeepsTheDialogOpen();
    // A slot named X_data supplies the rows for X. QFETCH in X reads the current row's columns by
    // the names added there.
    void columnNamesCheckedBySave_data();
    void columnNamesCheckedBySave();
    void viewsTab();
    void linksTab();
    void numberingTabNumbersTheNextRecord();
    void zeroFillAndCombinationBuildTheArchiveNumber();
    void zeroFillWidths_data();
    void zeroFillWidths();
    void numberedColumnWithoutConditionsIsNotKept();
    void fileNameTabNamesTheNextAttachment();
    void optionListsSavedAndBound();
    void optionContentFollowsTheCurrentList();
    void unnamedListTakesAFreeNumber();
    void renamedOptionListKeepsEntriesAndBindings();
    void sortTabOrdersThePages();
    void reportsTabCreatesAReport();
    void reportChecks_data();
    void reportChecks();
    void reportItemCells_data();
    void reportItemCells();
    void reportTemplateFolder_data();
    void reportTemplateFolder();
    void cancelAsksAndNoDiscards();
    void optionListsAloneSaveTheLastLevel();

private:
    // Reached through the window's context on every call, so it is only usable between init() and
    // cleanup().
    Business* business() { return fx->window->context()->business; }
    BuVeskArchiveCategoryData* standardCategory(int index);
    Xtsz_CategoryDialog* open(int categoryIndex, int levelRow, int tab);
    void reload(int categoryIndex);
    // Looks a widget up by object name among the dialog's descendants, so it is only valid once
    // dialog is set. A missing name stops the whole run with qFatal instead of letting a later
    // null dereference crash somewhere unclear.
    template <class T>
    T* child(const char* name)
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("missing widget %s", name);
        return widget;
    }
    // A left click through QTest delivers press and release events, so the button's clicked signal
    // fires as for a user. It works for push and tool buttons alike, since both derive from
    // QAbstractButton.
    void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
    // ids and values are taken by value, so the required columns appended inside never leak back
    // into the caller's lists.
    QString saveRecord(BuVeskArchiveCategoryLevelData* level, QStringList ids, QStringList values,
                       VeskArchiveLevelRecordData& record, QStringList& files);

    QScopedPointer<WindowFixture> fx;
    // Declared after the window member, so member destruction would release it first anyway;
    // cleanup() also resets it explicitly before the window.
    QScopedPointer<Xtsz_CategoryDialog> dialog;
    // Every message box is recorded as "title|text": a box titled 错误 with text 未选择报表 becomes
    // 错误|未选择报表. Tests compare the whole list, so an unexpected extra box fails them.
    QStringList messages;
    // Every question asked through the ask hook, in the same "title|text" form.
    QStringList questions;
    // The answer the ask hook gives. It stays false unless a test sets it before the action that
    // asks.
    bool answerYes = false;
    // Returned by the open-file hook whatever folder or filter is requested. Set it before
    // clicking a button that opens a file chooser.
    QString chosenFile;
};

void TestXtszCategoryDialog::init()
{
    // The window is started and logged in as admin before any dialog is built. Either step failing
    // ends the test here, since QVERIFY returns from init().
    fx.reset(new WindowFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->loginAs(QStringLiteral("admin"), adminPassword()));
    // Cleared per test so the whole-list comparisons below see only what this test produced.
    messages.clear();
    questions.clear();
    answerYes = false;
    chosenFile.clear();
    // Each message box is recorded and answered Ok at once, whatever buttons were offered.
    DesktopHooks::messageHook
        = [this](QWidget*, QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons) {
              messages.append(title + QLatin1Char('|') + text);
              return QMessageBox::Ok;
          };
    // Questions are recorded and answered with answerYes as it is when asked, so a test can change
    // the answer between two actions.
    DesktopHooks::askHook = [this](const QString& title, const QString& text) {
        questions.append(title + QLatin1Char('|') + text);
        return answerYes;
    };
    // chosenFile is read when the hook runs, not when the hook is installed.
    DesktopHooks::openFileNameHook
        = [this](QWidget*, const QString&, const QString&, const QString&) { return chosenFile; };
}

void TestXtszCategoryDialog::cleanup()
{
    // The dialog goes first because it was built on the window's context. The hooks capturing this
    // test object are cleared next, and the window is released last.
    dialog.reset();
    DesktopHooks::reset();
    fx.reset();
}

BuVeskArchiveCategoryData* TestXtszCategoryDialog::standardCategory(int index)
{
    // May return null for an index with no standard category; open() turns that into a fatal stop.
    // Pointers from here are fetched again after reload() in every test, rather than reused.
    return CategoryLookup::standardCategory(business()->archiveData, index);
}

Xtsz_CategoryDialog* TestXtszCategoryDialog::open(int categoryIndex, int levelRow, int tab)
{
    BuVeskArchiveCategoryData* category = standardCategory(categoryIndex);
    if (!category)
        qFatal("no standard category %d", categoryIndex);
    // Replacing the scoped pointer destroys any dialog opened earlier in the same test.
    dialog.reset(new Xtsz_CategoryDialog(category, fx->window->context()));
    dialog->setWindowTitle(QStringLiteral("配置档案"));
    // init() runs before the row and tab are chosen, the same order levelListAndLazyTabs uses to
    // check the starting state.
    dialog->init();
    // The level row is set before the tab, so the requested tab is shown with that level already
    // current.
    child<QListWidget>("listWidget")->setCurrentRow(levelRow);
    child<QTabWidget>("tabWidget")->setCurrentIndex(tab);
    return dialog.data();
}

// What the settings page does after the dialog: reload the configuration.
void TestXtszCategoryDialog::reload(int categoryIndex)
{
    // The index only keeps call sites readable; the whole business configuration is refreshed
    // regardless.
    Q_UNUSED(categoryIndex);
    // The dialog is dropped without saving, so unsaved edits are lost. columnNamesCheckedBySave
    // and the cancel tests rely on this to see only what was really stored.
    dialog.reset();
    business()->refresh();
}

QString TestXtszCategoryDialog::saveRecord(BuVeskArchiveCategoryLevelData* level, QStringList ids, QStringList values,
                                           VeskArchiveLevelRecordData& record, QStringList& files)
{
    // Required columns get a value, as the entry form insists.
    for (const BuSysArchiveColumnData& column : level->columns) {
        // Follows the entry form's rule: a required column missing from ids is appended with "1"
        // when numeric, else with 必填. A required numeric 页数 not given, for example, adds one id
        // with value "1", so ids and values keep the same length.
        if (column.isNotNull && !ids.contains(column.sysId)) {
            ids.append(column.sysId);
            values.append(column.isNumber() ? QStringLiteral("1") : QStringLiteral("必填"));
        }
    }
    // The service works on the level pointer it is given. Callers pass a level fetched after
    // reload() so that the saved configuration applies.
    BuArchiveCategoryLevel service(business()->session(), level);
    // An empty string means the record was saved, which tests check against QString(). record and
    // files are read back by callers after the call.
    return service.saveArchives(ids, values, record, files, 0);
}

// ---------------------------------------------------------------------------

void TestXtszCategoryDialog::levelListAndLazyTabs()
{
    BuVeskArchiveCategoryData* category = standardCategory(0);
    QVERIFY(category);
    dialog.reset(new Xtsz_CategoryDialog(category, fx->window->context()));
    dialog->init();
    QListWidget* levels = child<QListWidget>("listWidget");
    // One list row per level, in the category's order.
    QCOMPARE(levels->count(), category->levels.size());
    QCOMPARE(levels->item(0)->text(), category->levels.at(0)->levelTemplate.name);
    QCOMPARE(levels->currentRow(), 0);
    // One flag per level. The two falses also show that category 0 has exactly two levels here.
    QCOMPARE(dialog->levelChanged, QList<bool>({false, false}));
    QTabWidget* tabs = child<QTabWidget>("tabWidget");
    // With no tab chosen yet, the dialog starts on index 7, the tab whose widgets carry the tab8_
    // prefix.
    QCOMPARE(tabs->currentIndex(), 7);
    QCOMPARE(tabs->tabText(1), QStringLiteral(" 视图 "));
    QVERIFY(tabs->isTabEnabled(2));
    // Only the visible tab is built for the chosen level.
    for (int k = 0; k < 10; ++k)
        QCOMPARE(dialog->tabBuilt[k], k == 7);
    // With nothing edited, 确定 and 应用 are disabled and the dialog asks for no reload.
    QVERIFY(!child<QPushButton>("save_pushButton")->isEnabled());
    QVERIFY(!child<QPushButton>("apply_pushButton")->isEnabled());
    QVERIFY(!dialog->isRefresh());

    // Switching to the second level makes it current and disables tab 2, the links tab that
    // linksTab drives on level 0.
    levels->setCurrentRow(1);
    QVERIFY(!tabs->isTabEnabled(2));
    QCOMPARE(dialog->currentLevel, category->levels.at(1));
    // Showing tab 0 builds it on demand, filled from the now-current level 1.
    tabs->setCurrentIndex(0);
    QVERIFY(dialog->tabBuilt[0]);
    QCOMPARE(child<QTableWidget>("tab1_tableWidget")->rowCount(), category->levels.at(1)->columns.size());
    // Back on level 0, the links tab is enabled again.
    levels->setCurrentRow(0);
    QVERIFY(tabs->isTabEnabled(2));

    // Nothing changed: 取 消 closes with 0 without asking, and nothing asks for a reload.
    click("cancel_pushButton");
    // 0 is QDialog::Rejected, the result of a dialog that was not accepted.
    QCOMPARE(dialog->result(), 0);
    QVERIFY(questions.isEmpty());
    QVERIFY(!dialog->isRefresh());
}

void TestXtszCategoryDialog::columnsTabAddsAColumnToTheEntryForm()
{
    open(0, 1, 0);
    QTableWidget* table = child<QTableWidget>("tab1_tableWidget");
    // The new column is appended, so its row is the old row count.
    const int before = table->rowCount();
    click("tab1_add_toolButton");
    QCOMPARE(table->rowCount(), before + 1);
    const int row = before;
    // The new column shows that it is new: its physical column comes with the save.
    QCOMPARE(table->verticalHeaderItem(row)->text(), QStringLiteral("新"));
    // Defaults of a new row: size 0, not required (column 3) and editable (column 4).
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("0"));
    QVERIFY(!qobject_cast<QCheckBox*>(table->cellWidget(row, 3))->isChecked());
    QVERIFY(qobject_cast<QCheckBox*>(table->cellWidget(row, 4))->isChecked());
    QVERIFY(dialog->levelChanged.at(1));
    QVERIFY(child<QPushButton>("apply_pushButton")->isEnabled());

    QComboBox* type = qobject_cast<QComboBox*>(table->cellWidget(row, 1));
    // No type is chosen yet. Choosing 文本 fills the name cell with 文本 and the size with 200.
    QCOMPARE(type->currentIndex(), -1);
    const int textType = type->findText(QStringLiteral("文本"));
    QVERIFY(textType >= 0);
    type->setCurrentIndex(textType);
    QCOMPARE(table->item(row, 0)->text(), QStringLiteral("文本"));
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("200"));
    table->item(row, 0)->setText(QStringLiteral("来文单位"));
    // A non-numeric size is refused and the cell goes back to its previous 200.
    table->item(row, 2)->setText(QStringLiteral("abc"));
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("200"));
    table->item(row, 2)->setText(QStringLiteral("80"));
    // The id already exists in the level data before any save: 36 characters with no lowercase
    // letters.
    const QString id = dialog->currentLevel->columns.at(row).sysId;
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toUpper());

    // 应用 saves the current level and keeps the dialog open. The physical column name is assigned
    // only by this save.
    click("apply_pushButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY(dialog->saved);
    QVERIFY(!dialog->isChanged());
    QVERIFY(!child<QPushButton>("apply_pushButton")->isEnabled());
    QVERIFY(!dialog->currentLevel->columns.at(row).realColumnName.isEmpty());
    // 确定 without further edits closes with 0; the caller still reloads.
    click("save_pushButton");
    QCOMPARE(dialog->result(), 0);
    QVERIFY(dialog->isRefresh());
    reload(0);

    // Fetched again after reload(), so the checks see what was stored rather than the dialog's
    // copy.
    BuVeskArchiveCategoryLevelData* level = standardCategory(0)->levels.at(1);
    BuSysArchiveColumnData column;
    QVERIFY(level->getColumn(id, column));
    QCOMPARE(column.name, QStringLiteral("来文单位"));
    QCOMPARE(column.maxSize, 80);
    QVERIFY(level->getTableColumnIds().contains(id)); // on the entry form
    VeskArchiveLevelRecordData record;
    QStringList files;
    // Year 2024 plus the new column's value; saveRecord adds any other required columns.
    QCOMPARE(saveRecord(level, {level->getNDColumnid(), id}, {"2024", "某某局"}, record, files), QString());
    QCOMPARE(record.values.value(columnIndex(level, id)), QStringLiteral("某某局"));
}

void TestXtszCategoryDialog::columnsTabSelectorsActOnTheirOwnRow()
{
    open(0, 1, 0);
    QTableWidget* table = child<QTableWidget>("tab1_tableWidget");
    QVERIFY(table->rowCount() >= 3);
    // The current cell is elsewhere: each widget still edits its own row.
    table->setCurrentCell(0, 0);
    const BuSysArchiveColumnData first = dialog->currentLevel->columns.at(0);
    const bool wasRequired = dialog->currentLevel->columns.at(2).isNotNull;
    qobject_cast<QCheckBox*>(table->cellWidget(2, 3))->setChecked(!wasRequired);
    QCOMPARE(dialog->currentLevel->columns.at(2).isNotNull, !wasRequired);
    qobject_cast<QCheckBox*>(table->cellWidget(2, 4))->setChecked(false);
    QVERIFY(!dialog->currentLevel->columns.at(2).isEdit);
    QComboBox* type = qobject_cast<QComboBox*>(table->cellWidget(2, 1));
    // Picks the other of the first two types so the index always changes: 0 becomes 1, anything
    // else becomes 0.
    const int other = type->currentIndex() == 0 ? 1 : 0;
    type->setCurrentIndex(other);
    // A type index maps to the category's column template at the same position.
    QCOMPARE(dialog->currentLevel->columns.at(2).columnTemplateId,
             standardCategory(0)->columnTemplates.at(other).sysId);
    // Row 0's column keeps its type, required flag and editable flag.
    QCOMPARE(dialog->currentLevel->columns.at(0).columnTemplateId, first.columnTemplateId);
    QCOMPARE(dialog->currentLevel->columns.at(0).isNotNull, first.isNotNull);
    QCOMPARE(dialog->currentLevel->columns.at(0).isEdit, first.isEdit);
}

void TestXtszCategoryDialog::failingSaveKeepsTheDialogOpen()
{
    open(0, 1, 0);
    // Shown so that isVisible() below tells whether the failed save closed the dialog.
    dialog->show();
    click("tab1_add_toolButton");
    // Counted after the add, so columns - 1 is the row of the new, unfinished column.
    const int columns = dialog->currentLevel->columns.size();
    click("save_pushButton");
    // The new column has neither name nor type, so 确定 fails with one error and the dialog stays
    // open.
    QCOMPARE(messages, QStringList{QStringLiteral("错误|字段未填写完整")});
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->levelChanged.at(1));
    QVERIFY(!dialog->saved);
    // The failed save neither drops nor adds columns.
    QCOMPARE(dialog->currentLevel->columns.size(), columns);
    // 应用 again retries; removing the unfinished column lets it pass.
    click("apply_pushButton");
    // Each failed attempt shows its own message, so the list grows to two.
    QCOMPARE(messages.size(), 2);
    child<QTableWidget>("tab1_tableWidget")->setCurrentCell(columns - 1, 0);
    click("tab1_remove_toolButton");
    click("apply_pushButton");
    // Still two, because the save after the removal shows no message.
    QCOMPARE(messages.size(), 2);
    QVERIFY(dialog->saved);
    QVERIFY(!dialog->isChanged());
}

void TestXtszCategoryDialog::columnNamesCheckedBySave_data()
{
    // name is typed into the 备注 row; message is the text expected after 错误| when saving.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("slash") << "收/发文"
                           << "[收/发文]字段名称不能包含“/”或“\\”，也不能以“.”开头";
    QTest::newRow("backslash") << "收\\发"
                               << "[收\\发]字段名称不能包含“/”或“\\”，也不能以“.”开头";
    QTest::newRow("leading dot") << ".备注"
                                 << "[.备注]字段名称不能包含“/”或“\\”，也不能以“.”开头";
    // 题名 is already the name of another column on this level, so renaming to it makes a duplicate.
    QTest::newRow("taken") << "题名"
                           << "[题名]字段名称重复";
    QTest::newRow("empty") << ""
                           << "字段未填写完整";
}

void TestXtszCategoryDialog::columnNamesCheckedBySave()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    open(0, 1, 0);
    QTableWidget* table = child<QTableWidget>("tab1_tableWidget");
    // 备注 must exist on level 1; its id is kept to find the column again after reload.
    const int row = rowOf(table, 0, QStringLiteral("备注"));
    QVERIFY(row >= 0);
    const QString id = dialog->currentLevel->columns.at(row).sysId;
    table->item(row, 0)->setText(name);
    // The typed name goes into the level data at once, before any save.
    QCOMPARE(dialog->currentLevel->columns.at(row).name, name);
    click("save_pushButton");
    QCOMPARE(messages, QStringList{QStringLiteral("错误|") + message});
    QVERIFY(dialog->levelChanged.at(1));
    QCOMPARE(dialog->currentLevel->columns.at(row).name, name); // the edit stays to be corrected
    // reload() drops the dialog without saving, so the stored name is still 备注.
    reload(0);
    BuSysArchiveColumnData column;
    QVERIFY(standardCategory(0)->levels.at(1)->getColumn(id, column));
    QCOMPARE(column.name, QStringLiteral("备注"));
}

void TestXtszCategoryDialog::viewsTab()
{
    open(0, 1, 1);
    // Both lists hold column ids in Qt::UserRole. shown is the selected, ordered list; available
    // holds the rest.
    QListWidget* shown = child<QListWidget>("tab2_show_selected_listWidget");
    QListWidget* available = child<QListWidget>("tab2_show_listWidget");
    QVERIFY(shown->count() >= 2);
    // With no row selected, the move-up button starts disabled.
    QVERIFY(!child<QPushButton>("tab2_showup_pushButton")->isEnabled());
    // 上移 on the first row does nothing and marks nothing.
    shown->setCurrentRow(0);
    // Moving the first row up leaves the level unmarked.
    click("tab2_showup_pushButton");
    QVERIFY(!dialog->levelChanged.at(1));
    shown->setCurrentRow(1);
    // The id of row 1, which the test expects to be first after the move.
    const QString moved = shown->item(1)->data(Qt::UserRole).toString();
    click("tab2_showup_pushButton");
    QCOMPARE(shown->currentRow(), 0);
    shown->setCurrentRow(shown->count() - 1);
    const QString removed = shown->currentItem()->data(Qt::UserRole).toString();
    // A removed column is appended at the end of the available list.
    click("tab2_showout_pushButton");
    QCOMPARE(available->item(available->count() - 1)->data(Qt::UserRole).toString(), removed);
    click("apply_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);
    BuVeskArchiveCategoryLevelData* level = standardCategory(0)->levels.at(1);
    const QStringList ids = level->getShowColumnIds();
    // The stored show order starts with the moved column.
    QCOMPARE(ids.value(0), moved);
    QVERIFY(!ids.contains(removed));
    BuSysArchiveColumnData column;
    QVERIFY(level->getColumn(removed, column));
    // A column taken off the view is stored with showOrder 999 and isShow false.
    QCOMPARE(column.showOrder, 999);
    QCOMPARE(column.isShow, false);
}

void TestXtszCategoryDialog::linksTab()
{
    open(0, 0, 2);
    BuVeskArchiveCategoryData* category = standardCategory(0);
    // left lists this level's columns not yet linked. right has one row per column of level 1,
    // with text in column 0 once linked.
    QTableWidget* left = child<QTableWidget>("tab3_curlevellink_tableWidget");
    QTableWidget* right = child<QTableWidget>("tab3_nextlevellink_tableWidget");
    QCOMPARE(right->rowCount(), category->levels.at(1)->columns.size());
    // Every column of level 0 is either still offered on the left or already linked, never both
    // and never neither.
    QCOMPARE(left->rowCount() + category->levels.at(0)->links.size(), category->levels.at(0)->columns.size());
    // Unlinking an empty row changes nothing.
    int empty = -1;
    // Finds the first unlinked row of the next level; the empty < 0 condition stops the scan at
    // the first hit.
    for (int r = 0; r < right->rowCount() && empty < 0; ++r) {
        if (right->item(r, 0)->text().isEmpty())
            empty = r;
    }
    QVERIFY(empty >= 0);
    right->setCurrentCell(empty, 0);
    // Unlinking a row that has no link leaves level 0 unmarked.
    click("tab3_moveout_pushButton");
    QVERIFY(!dialog->levelChanged.at(0));
    // Link the first free column of this level onto that row.
    QVERIFY(left->rowCount() > 0);
    // Both tables carry column ids in the Qt::UserRole of the relevant cell.
    const QString own = left->item(0, 0)->data(Qt::UserRole).toString();
    const QString next = right->item(empty, 1)->data(Qt::UserRole).toString();
    left->setCurrentCell(0, 0);
    right->setCurrentCell(empty, 0);
    // Links the selected own column to the selected next-level row, and the level is marked
    // changed at once.
    click("tab3_movein_pushButton");
    QVERIFY(dialog->levelChanged.at(0));
    click("apply_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);
    // A stored link must join the two chosen ids and must have received its own id from the save.
    bool found = false;
    for (const BuSysArchiveLinkData& link : standardCategory(0)->levels.at(0)->links)
        found = found || (link.columnId == own && link.nextColumnId == next && !link.sysId.isEmpty());
    QVERIFY(found);
}

void TestXtszCategoryDialog::numberingTabNumbersTheNextRecord()
{
    open(0, 1, 3);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    // CategoryLookup finds the id of the column named 件号 on this level.
    const QString itemNumber = CategoryLookup::columnId(level, QStringLiteral("件号"));
    QVERIFY(!itemNumber.isEmpty());
    QListWidget* numbered = child<QListWidget>("tab4_inc_listWidget");
    QListWidget* conditions = child<QListWidget>("tab4_incCondition_listWidget");
    QListWidget* offered = child<QListWidget>("tab4_incConditionSrc_listWidget");
    const int row = rowOf(numbered, QStringLiteral("件号"));
    QVERIFY(row >= 0);
    // The condition list stays empty until a numbered column is selected.
    QCOMPARE(conditions->count(), 0); // nothing chosen yet
    numbered->setCurrentRow(row);
    QVERIFY(conditions->count() >= 2);
    // The selected column is not offered as a condition of itself.
    QCOMPARE(rowOf(offered, QStringLiteral("件号")), -1); // never a condition of itself
    // Number within the year only.
    while (conditions->count() > 0) {
        // Always row 0, because each removal shifts the remaining conditions up.
        conditions->setCurrentRow(0);
        click("tab4_incConditionOut_pushButton");
    }
    // 年度 becomes the only condition, stored under 件号 as the year column's id.
    offered->setCurrentRow(rowOf(offered, QStringLiteral("年度")));
    click("tab4_incConditionIn_pushButton");
    QStringList stored;
    QVERIFY(level->getInc(itemNumber, stored));
    QCOMPARE(stored, QStringList{level->getNDColumnid()});
    // 确定 saves and accepts; a result() of 1 is QDialog::Accepted.
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    QCOMPARE(dialog->result(), 1);
    reload(0);

    level = standardCategory(0)->levels.at(1);
    const QString retention = level->getBGQXColumnid();
    VeskArchiveLevelRecordData a;
    VeskArchiveLevelRecordData b;
    QStringList files;
    // Two 2024 records whose retention values differ. Both carry the year, the only condition left
    // for 件号, and get 1 and then 2.
    QCOMPARE(saveRecord(level, {level->getNDColumnid(), retention}, {"2024", "永久"}, a, files), QString());
    QCOMPARE(saveRecord(level, {level->getNDColumnid(), retention}, {"2024", "10年"}, b, files), QString());
    // Different retention periods now share one sequence.
    const int at = columnIndex(level, itemNumber);
    QCOMPARE(a.values.value(at).toInt(), 1);
    QCOMPARE(b.values.value(at).toInt(), 2);
}

void TestXtszCategoryDialog::zeroFillAndCombinationBuildTheArchiveNumber()
{
    open(0, 1, 4);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    const QString itemNumber = CategoryLookup::columnId(level, QStringLiteral("件号"));
    const QString archiveNumber = level->getDHColumnid();
    QTableWidget* zero = child<QTableWidget>("tab5_zero_tableWidget");
    // The column names in column 0 are display only: they have no flags, so they can be neither
    // edited nor selected.
    for (int r = 0; r < zero->rowCount(); ++r)
        QCOMPARE(zero->item(r, 0)->flags(), Qt::NoItemFlags);
    const int row = rowOf(zero, 0, QStringLiteral("件号"));
    QVERIFY(row >= 0);
    // 件号 starts with a fill width of 4.
    QCOMPARE(zero->item(row, 1)->text(), QStringLiteral("4"));
    QVERIFY(!dialog->levelChanged.at(1)); // building marks nothing
    // Non-numeric text empties the cell and removes the width entry for 件号.
    zero->item(row, 1)->setText(QStringLiteral("x"));
    QCOMPARE(zero->item(row, 1)->text(), QString());
    int width = 0;
    QVERIFY(!level->getFillZero(itemNumber, width));
    // A valid width is written to the level data at once.
    zero->item(row, 1)->setText(QStringLiteral("6"));
    QVERIFY(level->getFillZero(itemNumber, width));
    QCOMPARE(width, 6);

    // 档号 = 全宗号 "·" 件号 "·" 件号
    child<QTabWidget>("tabWidget")->setCurrentIndex(5);
    // combined lists the columns that have a combination, parts the selected column's parts, and
    // offered the columns that can still be added.
    QListWidget* combined = child<QListWidget>("tab6_combine_listWidget");
    QListWidget* parts = child<QListWidget>("tab6_combineCondition_listWidget");
    QListWidget* offered = child<QListWidget>("tab6_combineConditionSrc_listWidget");
    combined->setCurrentRow(rowOf(combined, QStringLiteral("档号")));
    QVERIFY(parts->count() > 0);
    // 档号 is not offered as a part of itself.
    QCOMPARE(rowOf(offered, QStringLiteral("档号")), -1);
    while (parts->count() > 0) {
        // Row 0 on every pass, as the list shrinks.
        parts->setCurrentRow(0);
        click("tab6_combinConditionOut_pushButton");
    }
    // The string button takes its separator text from this field.
    child<QLineEdit>("tab6_combineCondition_lineEdit")->setText(QStringLiteral("·"));
    // Builds the parts 全宗号, ·, 件号, ·, 件号. Each column is added from offered, and each separator
    // with the string button.
    offered->setCurrentRow(rowOf(offered, QStringLiteral("全宗号")));
    click("tab6_combinConditionIn_pushButton");
    click("tab6_combinestrringin_pushButton");
    offered->setCurrentRow(rowOf(offered, QStringLiteral("件号")));
    click("tab6_combinConditionIn_pushButton");
    click("tab6_combinestrringin_pushButton");
    click("tab6_combinConditionIn_pushButton"); // the same column again
    QList<BuSysArchiveCombineData> stored;
    QVERIFY(level->getCombine(archiveNumber, stored));
    // Five parts: entry 1 is the separator text and not a column id, and entry 4 is the 件号 id.
    QCOMPARE(stored.size(), 5);
    QCOMPARE(stored.at(1).conditionString, QStringLiteral("·"));
    QVERIFY(!stored.at(1).isColumnId);
    QCOMPARE(stored.at(4).conditionString, itemNumber);
    click("save_pushButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    reload(0);

    level = standardCategory(0)->levels.at(1);
    VeskArchiveLevelRecordData record;
    QStringList files;
    // 全宗号 0001, year 2024 and retention 永久. 件号 comes out as 1, padded to width 6 as 000001. 档号
    // then joins 0001, 000001 and 000001 with ·.
    QCOMPARE(saveRecord(level, {level->getQZHColumnid(), level->getNDColumnid(), level->getBGQXColumnid()},
                        {"0001", "2024", "永久"}, record, files),
             QString());
    QCOMPARE(record.values.value(columnIndex(level, itemNumber)), QStringLiteral("000001"));
    QCOMPARE(record.values.value(columnIndex(level, archiveNumber)), QStringLiteral("0001·000001·000001"));
}

void TestXtszCategoryDialog::zeroFillWidths_data()
{
    // Texts typed one after the other into the width of 页数, which has none.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("length"); // 0: no entry
    // cell is the text the width cell shows after the last typing.
    QTest::addColumn<QString>("cell");
    QTest::newRow("five") << QStringList{"5"} << 5 << "5";
    QTest::newRow("five then eight") << QStringList{"5", "8"} << 8 << "8";
    // Typing zero over 5 is expected to remove the entry and empty the cell.
    QTest::newRow("five then zero") << QStringList{"5", "0"} << 0 << "";
    // Letters over 5 are expected to remove the entry and empty the cell as well.
    QTest::newRow("five then letters") << QStringList{"5", "ab"} << 0 << "";
    // A negative width typed first is expected to stay in the cell but create no entry.
    QTest::newRow("minus three") << QStringList{"-3"} << 0 << "-3";
    // Over an existing 5, -3 is expected to replace the entry and stay in the cell. The save then
    // drops it, since only positive widths come back from reload.
    QTest::newRow("five then minus three") << QStringList{"5", "-3"} << -3 << "-3";
    // An emptied cell is expected to leave the earlier width of 5 in place.
    QTest::newRow("five then emptied") << QStringList{"5", ""} << 5 << "";
    // A number beyond int range is expected to clear both the entry and the cell, as letters do.
    QTest::newRow("too large") << QStringList{"5", "99999999999"} << 0 << "";
}

void TestXtszCategoryDialog::zeroFillWidths()
{
    QFETCH(QStringList, typed);
    QFETCH(int, length);
    QFETCH(QString, cell);
    open(0, 1, 4);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    QTableWidget* zero = child<QTableWidget>("tab5_zero_tableWidget");
    // 页数 has no width to begin with, so every row starts from an empty cell.
    const int row = rowOf(zero, 0, QStringLiteral("页数"));
    QVERIFY(row >= 0);
    QCOMPARE(zero->item(row, 1)->text(), QString());
    const QString id = CategoryLookup::columnId(level, QStringLiteral("页数"));
    for (const QString& text : typed)
        zero->item(row, 1)->setText(text);
    QCOMPARE(zero->item(row, 1)->text(), cell);
    // found keeps the last matching length. entries counts matches, to show the column never gets
    // two width entries.
    int found = 0;
    int entries = 0;
    for (const BuSysArchiveFillZeroData& entry : level->fillZeros) {
        if (entry.columnId == id) {
            found = entry.length;
            ++entries;
        }
    }
    QCOMPARE(found, length);
    QVERIFY(entries <= 1);
    // Saved and read back: only positive widths are kept.
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);
    int stored = 0;
    // A stored width is expected only when the typed result was positive; for the -3 row,
    // getFillZero finds nothing.
    QCOMPARE(standardCategory(0)->levels.at(1)->getFillZero(id, stored), length > 0);
    if (length > 0)
        QCOMPARE(stored, length);
}

void TestXtszCategoryDialog::numberedColumnWithoutConditionsIsNotKept()
{
    open(0, 1, 3);
    QListWidget* source = child<QListWidget>("tab4_incSrc_listWidget");
    QListWidget* numbered = child<QListWidget>("tab4_inc_listWidget");
    // With no numbered column chosen the condition buttons do nothing.
    click("tab4_incConditionIn_pushButton");
    QVERIFY(!dialog->levelChanged.at(1));
    // Moving 页数 from the source into the numbered list makes it the current numbered column and
    // marks the level changed.
    source->setCurrentRow(rowOf(source, QStringLiteral("页数")));
    click("tab4_incIn_pushButton");
    QCOMPARE(numbered->currentItem()->text(), QStringLiteral("页数"));
    QVERIFY(dialog->levelChanged.at(1));
    // Moving 件号 back removes all its conditions at once.
    numbered->setCurrentRow(rowOf(numbered, QStringLiteral("件号")));
    // Taking 件号 out appends it at the end of the source list and drops all of its conditions.
    click("tab4_incOut_pushButton");
    QCOMPARE(source->item(source->count() - 1)->text(), QStringLiteral("件号"));
    QStringList conditions;
    QVERIFY(!dialog->currentLevel->getInc(CategoryLookup::columnId(dialog->currentLevel, QStringLiteral("件号")),
                                          conditions));
    // Saved with 页数 numbered but without any condition.
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);
    // A fresh dialog after reload shows what was kept: no numbered columns at all, with both
    // columns back in the source list.
    open(0, 1, 3);
    source = child<QListWidget>("tab4_incSrc_listWidget");
    QVERIFY(rowOf(source, QStringLiteral("页数")) >= 0);
    QVERIFY(rowOf(source, QStringLiteral("件号")) >= 0);
    QCOMPARE(child<QListWidget>("tab4_inc_listWidget")->count(), 0);
}

void TestXtszCategoryDialog::fileNameTabNamesTheNextAttachment()
{
    open(0, 1, 7);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    QListWidget* source = child<QListWidget>("tab8_fileConditionSrc_listWidget");
    QListWidget* parts = child<QListWidget>("tab8_fileCondition_listWidget");
    // The source offers every column of the level.
    QCOMPARE(source->count(), level->columns.size());
    QVERIFY(parts->count() > 0);
    while (parts->count() > 0) {
        // Row 0 on every pass while the parts are removed.
        parts->setCurrentRow(0);
        click("tab8_fileConditionOut_pushButton");
    }
    // The parts of the file name are the level's attachments list, which is now empty.
    QVERIFY(level->attachments.isEmpty());
    source->setCurrentRow(rowOf(source, QStringLiteral("年度")));
    click("tab8_fileinConditionIn_pushButton");
    // The added column becomes the current part.
    QCOMPARE(parts->currentRow(), 0);
    // An empty text adds nothing; a text is kept as typed.
    click("tab8_filestrringin_pushButton");
    QCOMPARE(parts->count(), 1);
    // A text part is added from this field, and the field is not cleared afterwards.
    child<QLineEdit>("tab8_fileCondition_lineEdit")->setText(QStringLiteral("-文书"));
    click("tab8_filestrringin_pushButton");
    QCOMPARE(child<QLineEdit>("tab8_fileCondition_lineEdit")->text(), QStringLiteral("-文书"));
    // Two parts: 年度 and -文书.
    QCOMPARE(level->attachments.size(), 2);
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);

    level = standardCategory(0)->levels.at(1);
    VeskArchiveLevelRecordData record;
    // files goes in with one path and is read back with the name the save gave it.
    QStringList files = {QStringLiteral("/scan/a.pdf")};
    QCOMPARE(saveRecord(level, {level->getQZHColumnid(), level->getNDColumnid(), level->getBGQXColumnid()},
                        {"0001", "2024", "永久"}, record, files),
             QString());
    // The configured parts give 2024-文书; the expected name shows what the save appends after them.
    QCOMPARE(files, QStringList{QStringLiteral("2024-文书_0001.pdf")});
}

void TestXtszCategoryDialog::optionListsSavedAndBound()
{
    open(0, 1, 6);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    // names lists the option lists and content the entries of the current list. columns lists the
    // level's columns, with the bound list name in column 1.
    QTableWidget* names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    QTableWidget* content = child<QTableWidget>("tab7_comboboxcontent_tableWidget");
    QTableWidget* columns = child<QTableWidget>("tab7_comboboxSrc_tableWidget");
    const int lists = names->rowCount();
    // 保管期限 is one of the existing lists.
    QVERIFY(rowOf(names, 0, QStringLiteral("保管期限")) >= 0);
    // A new list is appended and becomes current.
    click("tab7_newcombox_pushButton");
    QCOMPARE(names->rowCount(), lists + 1);
    QCOMPARE(names->currentRow(), lists);
    click("tab7_newcontent_pushButton");
    content->item(0, 1)->setText(QStringLiteral("M")); // a code only: the name follows it
    QCOMPARE(content->item(0, 0)->text(), QStringLiteral("M"));
    // An unnamed list takes the next number as its name: with 4 lists before, the new fifth list
    // is called 5.
    const QString autoName = QString::number(lists + 1);
    QCOMPARE(names->item(lists, 0)->text(), autoName);
    click("tab7_newcontent_pushButton");
    content->item(1, 0)->setText(QStringLiteral("机密"));
    content->item(1, 1)->setText(QStringLiteral("JM"));
    // Option lists belong to the category, so edits set comboListsChanged and show up in getCombox
    // before any save.
    QVERIFY(dialog->comboListsChanged);
    QCOMPARE(standardCategory(0)->getCombox(autoName).size(), 2);

    // Bind 密级 to the new list.
    const int row = rowOf(columns, 0, QStringLiteral("密级"));
    QVERIFY(row >= 0);
    // Binding needs the target column's cell and the list's row both current.
    columns->setCurrentCell(row, 1);
    names->setCurrentCell(lists, 0);
    click("tab7_comboxin_pushButton");
    QCOMPARE(columns->item(row, 1)->text(), autoName);
    // Binding marks the level changed, which editing list entries does not.
    QVERIFY(dialog->levelChanged.at(1));
    click("save_pushButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    reload(0);

    level = standardCategory(0)->levels.at(1);
    QList<BuSysComboxData> entries;
    // After reload, the binding on 密级 yields the two entries in order, and the entries have
    // received ids.
    QVERIFY(level->getCombox(CategoryLookup::columnId(level, QStringLiteral("密级")), entries));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).code, QStringLiteral("JM"));
    QVERIFY(!entries.at(0).sysId.isEmpty());
    // A record stores the code and shows the name.
    VeskArchiveLevelRecordData record;
    QStringList files;
    const QString secret = CategoryLookup::columnId(level, QStringLiteral("密级"));
    // The record is saved with the name 机密 as the value for 密级.
    QCOMPARE(saveRecord(level, {level->getNDColumnid(), secret}, {"2024", "机密"}, record, files), QString());
    BuArchiveCategoryLevel service(business()->session(), level);
    VeskArchiveLevelRecordData loaded;
    // loadArchive reads 密级 back for the saved record's id; an empty string means it succeeded.
    QCOMPARE(service.loadArchive(record.sysId, {secret}, loaded), QString());
    QCOMPARE(loaded.values, QStringList{QStringLiteral("机密")});
}

void TestXtszCategoryDialog::optionContentFollowsTheCurrentList()
{
    open(0, 1, 6);
    BuVeskArchiveCategoryData* category = standardCategory(0);
    QTableWidget* names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    QTableWidget* content = child<QTableWidget>("tab7_comboboxcontent_tableWidget");
    // At least two lists, each with entries, are needed to tell which one the content table shows.
    QVERIFY(names->rowCount() >= 2);
    const QString first = names->item(0, 0)->text();
    const QString second = names->item(1, 0)->text();
    const QList<BuSysComboxData> firstEntries = category->getCombox(first);
    const QList<BuSysComboxData> secondEntries = category->getCombox(second);
    QVERIFY(!firstEntries.isEmpty());
    QVERIFY(!secondEntries.isEmpty());
    // The first list is shown by a click, then the current row moves by keyboard.
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0, 0)).center());
    QCOMPARE(content->rowCount(), firstEntries.size());
    names->setFocus();
    names->setCurrentCell(0, 0);
    // Down moves the current row by keyboard. The content table follows a current-row change, not
    // only a click.
    QTest::keyClick(names, Qt::Key_Down);
    QCOMPARE(names->currentRow(), 1);
    QCOMPARE(content->rowCount(), secondEntries.size());
    QCOMPARE(content->item(0, 0)->text(), secondEntries.at(0).name);
    // An edit now rewrites the second list only.
    content->item(0, 0)->setText(QStringLiteral("改名"));
    QCOMPARE(category->getCombox(first).size(), firstEntries.size());
    QCOMPARE(category->getCombox(first).at(0).name, firstEntries.at(0).name);
    QCOMPARE(category->getCombox(second).at(0).name, QStringLiteral("改名"));
    // Removing a list moves the current row: the content follows again.
    names->setCurrentCell(0, 0);
    // Removing the current list drops its entries from the category and moves the current row to
    // the second list.
    click("tab7_removecombox_pushButton");
    QCOMPARE(category->getCombox(first).size(), 0);
    QCOMPARE(names->item(names->currentRow(), 0)->text(), second);
    QCOMPARE(content->rowCount(), secondEntries.size());
    QVERIFY(dialog->comboListsChanged);
}

void TestXtszCategoryDialog::unnamedListTakesAFreeNumber()
{
    open(0, 1, 6);
    BuVeskArchiveCategoryData* category = standardCategory(0);
    QTableWidget* names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    QTableWidget* content = child<QTableWidget>("tab7_comboboxcontent_tableWidget");
    const int lists = names->rowCount();
    // A list already carries the name the new row's number would give.
    const QString taken = QString::number(lists + 1);
    names->item(0, 0)->setText(taken);
    const int entries = category->getCombox(taken).size();
    QVERIFY(entries > 0);
    // The new list starts with no entries.
    click("tab7_newcombox_pushButton");
    QCOMPARE(content->rowCount(), 0);
    click("tab7_newcontent_pushButton");
    content->item(0, 0)->setText(QStringLiteral("新项"));
    // The new list skips lists + 1, which row 0 now has, and takes lists + 2.
    QCOMPARE(names->item(lists, 0)->text(), QString::number(lists + 2));
    QCOMPARE(category->getCombox(taken).size(), entries); // the other list is untouched
    QCOMPARE(category->getCombox(QString::number(lists + 2)).size(), 1);
}

void TestXtszCategoryDialog::renamedOptionListKeepsEntriesAndBindings()
{
    open(0, 1, 6);
    BuVeskArchiveCategoryData* category = standardCategory(0);
    QTableWidget* names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    QTableWidget* columns = child<QTableWidget>("tab7_comboboxSrc_tableWidget");
    const int row = rowOf(names, 0, QStringLiteral("保管期限"));
    const int entries = category->getCombox(QStringLiteral("保管期限")).size();
    QVERIFY(row >= 0 && entries > 0);
    const QString retention = dialog->currentLevel->getBGQXColumnid();
    // Before the rename, level 1's retention column is bound to 保管期限.
    QCOMPARE(dialog->currentLevel->getComboxid(retention), QStringLiteral("保管期限"));
    // A name another list has is refused.
    const QString other = names->item(row == 0 ? 1 : 0, 0)->text();
    // Renaming to another list's name is refused with an error, and the cell reverts.
    names->item(row, 0)->setText(other);
    QCOMPARE(messages, QStringList{QStringLiteral("错误|选择项目[") + other + QStringLiteral("]已存在")});
    QCOMPARE(names->item(row, 0)->text(), QStringLiteral("保管期限"));
    // A free name moves both the entries and the column binding to 期限, and the bindings table
    // shows the new name.
    names->item(row, 0)->setText(QStringLiteral("期限"));
    QCOMPARE(category->getCombox(QStringLiteral("期限")).size(), entries);
    QCOMPARE(category->getCombox(QStringLiteral("保管期限")).size(), 0);
    QCOMPARE(dialog->currentLevel->getComboxid(retention), QStringLiteral("期限"));
    QVERIFY(rowOf(columns, 1, QStringLiteral("期限")) >= 0);
    // Both levels bound the list: both are saved.
    click("save_pushButton");
    // Still one message, the earlier refusal; the save itself adds none.
    QCOMPARE(messages.size(), 1);
    reload(0);
    BuVeskArchiveCategoryLevelData* level = standardCategory(0)->levels.at(1);
    QList<BuSysComboxData> list;
    QVERIFY(level->getCombox(level->getBGQXColumnid(), list));
    QCOMPARE(list.size(), entries);
    // Entries read back after reload carry the new list name.
    QCOMPARE(list.at(0).comboxId, QStringLiteral("期限"));
}

void TestXtszCategoryDialog::sortTabOrdersThePages()
{
    open(0, 1, 9);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    QTableWidget* source = child<QTableWidget>("tab10_orderConditionSrc_tableWidget");
    QTableWidget* keys = child<QTableWidget>("tab10_orderCondition_tableWidget");
    // Start from no keys, then sort on 年度 and 题名.
    while (keys->rowCount() > 0) {
        // Row 0 on every pass while the keys are removed.
        keys->setCurrentCell(0, 0);
        click("tab10_orderConditionOut_pushButton");
    }
    QVERIFY(level->orders.isEmpty());
    // The source offers every column of the level.
    QCOMPARE(source->rowCount(), level->columns.size());
    // Keys are added in order, 年度 first and then 题名; each new key starts with sortType 0.
    for (const char* name : {"年度", "题名"}) {
        source->setCurrentCell(rowOf(source, 0, QString::fromUtf8(name)), 0);
        click("tab10_orderinConditionIn_pushButton");
    }
    QCOMPARE(level->orders.size(), 2);
    QCOMPARE(level->orders.at(1).sortType, 0);
    // The selector of row 0 changes key 0, whatever row is selected.
    keys->setCurrentCell(1, 0);
    // Index 1 in row 0's selector gives the year key sortType 1.
    qobject_cast<QComboBox*>(keys->cellWidget(0, 1))->setCurrentIndex(1);
    QCOMPARE(level->orders.at(0).sortType, 1);
    QCOMPARE(level->orders.at(1).sortType, 0);
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    reload(0);

    level = standardCategory(0)->levels.at(1);
    const QString year = level->getNDColumnid();
    const QString title = CategoryLookup::columnId(level, QStringLiteral("题名"));
    QStringList files;
    // Four records; saveRecord adds the required columns.
    const QList<QStringList> rows = {{"2022", "乙"}, {"2024", "乙"}, {"2024", "甲"}, {"2023", "丙"}};
    for (const QStringList& values : rows) {
        VeskArchiveLevelRecordData record;
        QCOMPARE(saveRecord(level, {year, title}, values, record, files), QString());
    }
    BuArchiveCategoryLevel service(business()->session(), level);
    QList<VeskArchiveLevelRecordData> page;
    int total = 0;
    // First page of up to 100 records, with the year and title columns and no filters. total
    // receives the full count.
    QCOMPARE(service.getArchives(page, {year, title}, {}, {}, 0, 100, &total), QString());
    QCOMPARE(total, 4);
    QStringList order;
    for (const VeskArchiveLevelRecordData& record : page)
        order.append(record.values.join('/'));
    // With the year on sortType 1 the years fall from 2024 to 2022. The two 2024 titles follow the
    // title key's sortType 0.
    QCOMPARE(order, QStringList({"2024/乙", "2024/甲", "2023/丙", "2022/乙"}));
}

void TestXtszCategoryDialog::reportsTabCreatesAReport()
{
    open(0, 1, 8);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    QTableWidget* reports = child<QTableWidget>("tab9_report_tableWidget");
    QTableWidget* sources = child<QTableWidget>("tab9_ItemSrc_tableWidget");
    QTableWidget* items = child<QTableWidget>("tab9_Item_tableWidget");
    // One table row per report of the level.
    QCOMPARE(reports->rowCount(), level->reports.size());
    // The 保存 tool button is hidden until a report is opened for editing.
    QVERIFY(!child<QToolButton>("tab9_save_toolButton")->isVisibleTo(dialog.data()));
    // Source row 0 reads 通用. Row 1 stores .=company in Qt::UserRole, the form an item's value
    // takes.
    QCOMPARE(sources->item(0, 0)->text(), QStringLiteral("通用"));
    QCOMPARE(sources->item(1, 0)->data(Qt::UserRole).toString(), QStringLiteral(".=company"));

    // ">>" with no report shown says so.
    sources->setCurrentCell(1, 0);
    // Adding an item while no report is shown fails with 未选择报表.
    click("tab9_movein_toolButton");
    QCOMPARE(messages, QStringList{QStringLiteral("错误|未选择报表")});
    messages.clear();

    // The hook returns a template inside the data directory's xlsx folder.
    chosenFile = fx->dataDir + QStringLiteral("xlsx/归档文件目录.xlsx");
    click("tab9_selectedxlsx_pushButton");
    QVERIFY(messages.isEmpty());
    // Only the file name is shown, not its folder.
    QCOMPARE(child<QLineEdit>("tab9_xlsx_lineEdit")->text(), QStringLiteral("归档文件目录.xlsx"));
    child<QLineEdit>("tab9_reportname_lineEdit")->setText(QStringLiteral("简目"));
    child<QLineEdit>("tab9_row_lineEdit")->setText(QStringLiteral("22"));
    child<QLineEdit>("tab9_column_lineEdit")->setText(QStringLiteral("8"));
    child<QLineEdit>("tab9_repeat_lineEdit")->setText(QStringLiteral("20"));
    // Report type index 2. reportChecks shows that index 1 allows a repeat of 0 and index 2 does
    // not.
    child<QComboBox>("tab9_reporttype_comboBox")->setCurrentIndex(2);
    click("tab9_add_toolButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    // The new report is appended at the end, but it is not shown until clicked.
    const int row = reports->rowCount() - 1;
    QCOMPARE(reports->item(row, 0)->text(), QStringLiteral("简目"));
    QCOMPARE(dialog->shownReport, -1);

    // Clicking its name cell shows the report, and its item list starts empty.
    QTest::mouseClick(reports->viewport(), Qt::LeftButton, {}, reports->visualItemRect(reports->item(row, 0)).center());
    QCOMPARE(dialog->shownReport, row);
    QCOMPARE(items->rowCount(), 0);
    sources->setCurrentCell(rowOf(sources, 0, QStringLiteral("序号")), 0);
    click("tab9_movein_toolButton");
    sources->setCurrentCell(rowOf(sources, 0, QStringLiteral("题名")), 0);
    click("tab9_movein_toolButton");
    QCOMPARE(items->rowCount(), 2);
    // Column 1 of an item taken from a level column shows the level's template name.
    QCOMPARE(items->item(1, 1)->text(), level->levelTemplate.name);
    // An item without its cell makes the save fail with the report's name.
    click("apply_pushButton");
    // Neither item has a cell yet, so the save fails with a message naming the report 简目.
    QCOMPARE(messages, QStringList{QStringLiteral("错误|[简目]报表未填写完整2")});
    messages.clear();
    items->item(0, 2)->setText(QStringLiteral("3"));
    items->item(0, 3)->setText(QStringLiteral("A"));
    // Padded text is trimmed before it is stored, so item 1's row becomes 3.
    items->item(1, 2)->setText(QStringLiteral(" 3 "));
    items->item(1, 3)->setText(QStringLiteral("E"));
    // The selector of row 0 changes item 0 while row 1 is selected.
    items->setCurrentCell(1, 2);
    // Index 1 in row 0's print selector stores printType 1 on item 0 although row 1 is current;
    // item 1 keeps 2.
    qobject_cast<QComboBox*>(items->cellWidget(0, 4))->setCurrentIndex(1);
    QCOMPARE(level->reports.at(row).items.at(0).printType, QStringLiteral("1"));
    QCOMPARE(level->reports.at(row).items.at(1).printType, QStringLiteral("2"));
    QCOMPARE(level->reports.at(row).items.at(1).row, QStringLiteral("3"));
    click("save_pushButton");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    reload(0);

    level = standardCategory(0)->levels.at(1);
    BuSysArchiveReportData stored;
    for (const BuSysArchiveReportData& report : level->reports) {
        if (report.name == QStringLiteral("简目"))
            stored = report;
    }
    // Only the template's file name is stored, not its folder.
    QCOMPARE(stored.xlsFile, QStringLiteral("归档文件目录.xlsx"));
    QCOMPARE(stored.pageRow, 22);
    QCOMPARE(stored.repeatRow, 20);
    QCOMPARE(stored.type, 2);
    QCOMPARE(stored.items.size(), 2);
    // 序号 is stored as .=sequencenumber, while 题名 is stored by its column id.
    QCOMPARE(stored.items.at(0).value, QStringLiteral(".=sequencenumber"));
    QCOMPARE(stored.items.at(1).value, CategoryLookup::columnId(level, QStringLiteral("题名")));
    QCOMPARE(stored.items.at(1).col, QStringLiteral("E"));
    // The template the report names is in the data directory, with the heading of
    // the title column above the item's cell.
    QXlsx::Document sheet(fx->dataDir + QStringLiteral("xlsx/") + stored.xlsFile);
    // load() succeeds only if the named template exists in the data directory's xlsx folder.
    QVERIFY(sheet.load());
    QCOMPARE(sheet.read(stored.items.at(1).row.toInt() - 1, 5).toString(), QStringLiteral("题名"));
}

void TestXtszCategoryDialog::reportChecks_data()
{
    // name, rows, cols and repeat go into the text fields as typed, and type is the report-type
    // index. message is the error after 错误|, empty when the input is accepted.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("cols");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("complete") << "目录"
                              << "22"
                              << "8"
                              << "20" << 2 << "";
    QTest::newRow("no name") << ""
                             << "22"
                             << "8"
                             << "20" << 2 << "数据未填写完整";
    // 0 or an empty number counts as missing data, while a negative number gets its own message.
    QTest::newRow("rows 0") << "目录"
                            << "0"
                            << "8"
                            << "20" << 2 << "数据未填写完整";
    QTest::newRow("rows empty") << "目录"
                                << ""
                                << "8"
                                << "20" << 2 << "数据未填写完整";
    QTest::newRow("cols 0") << "目录"
                            << "22"
                            << "0"
                            << "20" << 2 << "数据未填写完整";
    QTest::newRow("rows -1") << "目录"
                             << "-1"
                             << "8"
                             << "20" << 2 << "每页行数不能小于1";
    QTest::newRow("cols -3") << "目录"
                             << "22"
                             << "-3"
                             << "20" << 2 << "每页列数不能小于1";
    // For type 2, a repeat of 0 or less is refused.
    QTest::newRow("repeat 0 data") << "目录"
                                   << "22"
                                   << "8"
                                   << "0" << 2 << "重复行数不能小于1";
    QTest::newRow("repeat -1 data") << "目录"
                                    << "22"
                                    << "8"
                                    << "-1" << 2 << "重复行数不能小于1";
    // Type 1 accepts a repeat of 0.
    QTest::newRow("repeat 0 blank form") << "目录"
                                         << "22"
                                         << "8"
                                         << "0" << 1 << "";
}

void TestXtszCategoryDialog::reportChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, rows);
    QFETCH(QString, cols);
    QFETCH(QString, repeat);
    QFETCH(int, type);
    QFETCH(QString, message);
    open(0, 1, 8);
    const int before = dialog->currentLevel->reports.size();
    child<QLineEdit>("tab9_reportname_lineEdit")->setText(name);
    child<QLineEdit>("tab9_row_lineEdit")->setText(rows);
    child<QLineEdit>("tab9_column_lineEdit")->setText(cols);
    child<QLineEdit>("tab9_repeat_lineEdit")->setText(repeat);
    child<QComboBox>("tab9_reporttype_comboBox")->setCurrentIndex(type);
    // The template field only displays a chosen file.
    QVERIFY(!child<QLineEdit>("tab9_xlsx_lineEdit")->isEnabled());
    child<QLineEdit>("tab9_xlsx_lineEdit")->setText(QStringLiteral("归档文件目录.xlsx"));
    // Adding either appends a report and marks level 1 changed, or shows one error and changes
    // nothing.
    click("tab9_add_toolButton");
    if (message.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(dialog->currentLevel->reports.size(), before + 1);
        QVERIFY(dialog->levelChanged.at(1));
        // A complete report also passes the level save.
        click("apply_pushButton");
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    } else {
        QCOMPARE(messages, QStringList{QStringLiteral("错误|") + message});
        QCOMPARE(dialog->currentLevel->reports.size(), before);
        QVERIFY(!dialog->levelChanged.at(1));
    }
    // 保存 of the first report checks the same way.
    if (before == 0)
        return;
    // Edit path: the same fields are applied to the first existing report.
    messages.clear();
    QTableWidget* reports = child<QTableWidget>("tab9_report_tableWidget");
    reports->setCurrentCell(0, 0);
    const BuSysArchiveReportData old = dialog->currentLevel->reports.at(0);
    // Opening a report for editing shows the 保存 tool button.
    click("tab9_edit_toolButton");
    QVERIFY(child<QToolButton>("tab9_save_toolButton")->isVisibleTo(dialog.data()));
    child<QLineEdit>("tab9_reportname_lineEdit")->setText(name);
    child<QLineEdit>("tab9_row_lineEdit")->setText(rows);
    child<QLineEdit>("tab9_column_lineEdit")->setText(cols);
    child<QLineEdit>("tab9_repeat_lineEdit")->setText(repeat);
    child<QComboBox>("tab9_reporttype_comboBox")->setCurrentIndex(type);
    click("tab9_save_toolButton");
    const bool emptyKeepsOld = rows.isEmpty(); // an empty number keeps the old value
    // The rows empty row, for example, fails on add but passes here: the empty row count keeps the
    // report's old value, while the name still changes.
    if (message.isEmpty() || emptyKeepsOld) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(dialog->currentLevel->reports.at(0).name, name);
        // Editing leaves the report's items alone.
        QCOMPARE(dialog->currentLevel->reports.at(0).items.size(), old.items.size());
    } else {
        QCOMPARE(messages, QStringList{QStringLiteral("错误|") + message});
        // A refused edit keeps the old name and row count.
        QCOMPARE(dialog->currentLevel->reports.at(0).name, old.name);
        QCOMPARE(dialog->currentLevel->reports.at(0).pageRow, old.pageRow);
    }
}

void TestXtszCategoryDialog::reportItemCells_data()
{
    // column 2 edits an item's row and column 3 its column. stored is what the first item holds
    // afterwards.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("row 5") << 2 << "5"
                           << "5"
                           << "";
    QTest::newRow("row trimmed") << 2 << " 7 "
                                 << "7"
                                 << "";
    // 22 is accepted and 23 refused, so for this report the row may go up to 22.
    QTest::newRow("row last") << 2 << "22"
                              << "22"
                              << "";
    // Refused values leave the first item's row at 3 and its column at A, and the cell shows the
    // kept value again.
    QTest::newRow("row 0") << 2 << "0"
                           << "3"
                           << "所在行[0]必须是1到每页行数之间的整数";
    QTest::newRow("row past page") << 2 << "23"
                                   << "3"
                                   << "所在行[23]必须是1到每页行数之间的整数";
    // Only whole numbers pass: 2.5 and B are refused just as 0 is.
    QTest::newRow("row fraction") << 2 << "2.5"
                                  << "3"
                                  << "所在行[2.5]必须是1到每页行数之间的整数";
    QTest::newRow("row letters") << 2 << "B"
                                 << "3"
                                 << "所在行[B]必须是1到每页行数之间的整数";
    QTest::newRow("col C") << 3 << "C"
                           << "C"
                           << "";
    // Multi-letter columns such as AB pass; lowercase letters and digits do not.
    QTest::newRow("col AB") << 3 << "AB"
                            << "AB"
                            << "";
    QTest::newRow("col lower") << 3 << "b"
                               << "A"
                               << "所在列[b]必须是大写字母的列名，如A、B、AA";
    QTest::newRow("col digit") << 3 << "3"
                               << "A"
                               << "所在列[3]必须是大写字母的列名，如A、B、AA";
}

void TestXtszCategoryDialog::reportItemCells()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    open(0, 1, 8);
    QTableWidget* reports = child<QTableWidget>("tab9_report_tableWidget");
    QVERIFY(reports->rowCount() > 0);
    // The first report is shown by a click on its name cell, so its items fill the item table.
    QTest::mouseClick(reports->viewport(), Qt::LeftButton, {}, reports->visualItemRect(reports->item(0, 0)).center());
    QTableWidget* items = child<QTableWidget>("tab9_Item_tableWidget");
    QVERIFY(items->rowCount() > 0);
    QCOMPARE(dialog->currentLevel->reports.at(0).items.at(0).col, QStringLiteral("A"));
    // Editing the cell either writes to item 0 at once, or shows one error and restores the cell.
    items->item(0, column)->setText(text);
    const BuSysArchiveReportItemData item = dialog->currentLevel->reports.at(0).items.at(0);
    QCOMPARE(column == 2 ? item.row : item.col, stored);
    if (message.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QVERIFY(dialog->levelChanged.at(1));
    } else {
        QCOMPARE(messages, QStringList{QStringLiteral("错误|") + message});
        QCOMPARE(items->item(0, column)->text(), stored);
        // A refused edit leaves level 1 unmarked.
        QVERIFY(!dialog->levelChanged.at(1));
    }
}

void TestXtszCategoryDialog::reportTemplateFolder_data()
{
    // "{folder}" is the data directory's template folder, "{tmp}" a scratch folder
    // beside the data directory; "{path}" in a message is the chosen path.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("fileName"); // shown in the template field; "" when refused
    QTest::addColumn<QString>("message");
    // The message for any path outside the folder; the test replaces {folder} with the real folder
    // path.
    const QString outside = QStringLiteral("模板必须在指定文件夹内。\n指定文件夹:{folder}");
    QTest::newRow("in the folder") << "{folder}/归档文件目录.xlsx"
                                   << "归档文件目录.xlsx" << QString();
    // Paths are compared after . and .. are resolved, and after a link is followed, as the next
    // row shows.
    QTest::newRow("in the folder, written with . and ..") << "{folder}/../xlsx/./归档文件目录.xlsx"
                                                          << "归档文件目录.xlsx" << QString();
    QTest::newRow("in the folder, through a link") << "{tmp}/linked/案卷目录.xlsx"
                                                   << "案卷目录.xlsx" << QString();
    QTest::newRow("subfolder") << "{folder}/sub/子表.xlsx" << QString() << outside;
    QTest::newRow("elsewhere") << "{tmp}/elsewhere/新表.XLSX" << QString() << outside;
    QTest::newRow("a template's name elsewhere") << "{tmp}/other/归档文件目录.xlsx" << QString() << outside;
    // {folder}2 shares the folder's name as a prefix but is another folder, so it is refused.
    QTest::newRow("folder of a longer name") << "{folder}2/新表.xlsx" << QString() << outside;
    QTest::newRow("missing") << "{tmp}/none.xlsx" << QString() << "文件不存在-{path}";
    QTest::newRow("not xlsx") << "{tmp}/a.xls" << QString() << "文件不是xlsx类型-{path}";
    QTest::newRow("a folder") << "{tmp}/dir.xlsx" << QString() << "不是文件-{path}";
}

void TestXtszCategoryDialog::reportTemplateFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    // The template folder under the data path, which must already contain 归档文件目录.xlsx.
    const QString folder = MainWindow::m_sysDataPath + QStringLiteral("xlsx");
    QVERIFY(QFileInfo(folder + QStringLiteral("/归档文件目录.xlsx")).isFile());
    // tmp/linked is a symbolic link to the folder, so the link row reaches 案卷目录.xlsx by another
    // path.
    QVERIFY(QFile::link(folder, fx->tmp.path() + QStringLiteral("/linked")));
    // A file is placed at each refused path, so those refusals are not just for a missing file.
    for (const QString& file :
         {folder + QStringLiteral("/sub/子表.xlsx"), fx->tmp.path() + QStringLiteral("/elsewhere/新表.XLSX"),
          fx->tmp.path() + QStringLiteral("/other/归档文件目录.xlsx"), folder + QStringLiteral("2/新表.xlsx"),
          fx->tmp.path() + QStringLiteral("/a.xls")})
        QVERIFY(writeFile(file, "another template"));
    // A folder named dir.xlsx, for the row that chooses a folder.
    QVERIFY(QDir().mkpath(fx->tmp.path() + QStringLiteral("/dir.xlsx")));
    // chosen is expanded first, so that {path} in the message then receives the full path.
    chosen.replace(QLatin1String("{folder}"), folder).replace(QLatin1String("{tmp}"), fx->tmp.path());
    message.replace(QLatin1String("{folder}"), folder).replace(QLatin1String("{path}"), chosen);
    // The folder listing and the template's bytes are taken beforehand, to show that the choice
    // copies and overwrites nothing.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const QByteArray original = readFile(folder + QStringLiteral("/归档文件目录.xlsx"));

    open(0, 1, 8);
    // An earlier file name in the field shows whether a refused choice leaves the field as it was.
    child<QLineEdit>("tab9_xlsx_lineEdit")->setText(QStringLiteral("旧模板.xlsx"));
    // Set to a known value, to check that choosing a template does not move the remembered folder.
    MainWindow::m_currentQFileDialogDir = QStringLiteral("/somewhere");
    chosenFile = chosen;
    click("tab9_selectedxlsx_pushButton");
    // Either no message at all or exactly one error.
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{QStringLiteral("错误|") + message});
    QCOMPARE(child<QLineEdit>("tab9_xlsx_lineEdit")->text(),
             fileName.isEmpty() ? QStringLiteral("旧模板.xlsx") : fileName);
    // Nothing is asked or copied, and the remembered folder of the file dialogs stays.
    QCOMPARE(questions, QStringList());
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    QCOMPARE(readFile(folder + QStringLiteral("/归档文件目录.xlsx")), original);
    QCOMPARE(MainWindow::m_currentQFileDialogDir, QStringLiteral("/somewhere"));
    // Choosing a template alone does not mark the level changed.
    QVERIFY(!dialog->levelChanged.at(1));
}

void TestXtszCategoryDialog::cancelAsksAndNoDiscards()
{
    open(0, 1, 8);
    BuVeskArchiveCategoryLevelData* level = dialog->currentLevel;
    const int reports = level->reports.size();
    QVERIFY(reports > 0);
    child<QTableWidget>("tab9_report_tableWidget")->setCurrentCell(0, 0);
    // Removing a report edits the level data at once.
    click("tab9_remove_toolButton");
    QCOMPARE(level->reports.size(), reports - 1);
    // Switching levels keeps the edit; coming back rebuilds the tab from the lists.
    child<QListWidget>("listWidget")->setCurrentRow(0);
    child<QListWidget>("listWidget")->setCurrentRow(1);
    // Back on level 1, the table shows one report fewer.
    QCOMPARE(child<QTableWidget>("tab9_report_tableWidget")->rowCount(), reports - 1);
    answerYes = false;
    // With a change pending, 取消 asks once. Answered no, the edits are not saved, yet result() is 1
    // and a reload is asked for.
    click("cancel_pushButton");
    QCOMPARE(questions, QStringList{QStringLiteral("提示|是否保存？")});
    QCOMPARE(dialog->result(), 1);
    QVERIFY(dialog->isRefresh());
    reload(0);
    // After reload the removed report is back, showing that nothing was saved.
    QCOMPARE(standardCategory(0)->levels.at(1)->reports.size(), reports);

    // Yes saves.
    questions.clear();
    open(0, 1, 8);
    child<QTableWidget>("tab9_report_tableWidget")->setCurrentCell(0, 0);
    click("tab9_remove_toolButton");
    // Answered yes, 取消 saves the removal, and result() is 1 again.
    answerYes = true;
    click("cancel_pushButton");
    QCOMPARE(questions.size(), 1);
    QCOMPARE(dialog->result(), 1);
    reload(0);
    QCOMPARE(standardCategory(0)->levels.at(1)->reports.size(), reports - 1);
}

void TestXtszCategoryDialog::optionListsAloneSaveTheLastLevel()
{
    open(0, 0, 6);
    BuVeskArchiveCategoryData* category = standardCategory(0);
    QTableWidget* names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    QTableWidget* content = child<QTableWidget>("tab7_comboboxcontent_tableWidget");
    const int row = rowOf(names, 0, QStringLiteral("保管期限"));
    names->setCurrentCell(row, 0);
    // Renames the first entry of 保管期限 from 永久, the value checked after reload.
    content->item(0, 0)->setText(QStringLiteral("长期"));
    QVERIFY(dialog->comboListsChanged);
    // Option list edits mark no level.
    QCOMPARE(dialog->levelChanged, QList<bool>({false, false}));
    // Only option lists changed: cancel closes without asking.
    click("cancel_pushButton");
    QVERIFY(questions.isEmpty());
    // result() is 0 and no question is asked, yet isRefresh() is true, and the list edit is gone
    // after reload.
    QCOMPARE(dialog->result(), 0);
    QVERIFY(dialog->isRefresh());
    reload(0);
    QCOMPARE(standardCategory(0)->getCombox(QStringLiteral("保管期限")).at(0).name, QStringLiteral("永久"));

    open(0, 0, 6);
    names = child<QTableWidget>("tab7_comboboxname_tableWidget");
    content = child<QTableWidget>("tab7_comboboxcontent_tableWidget");
    names->setCurrentCell(rowOf(names, 0, QStringLiteral("保管期限")), 0);
    content->item(0, 0)->setText(QStringLiteral("长期"));
    // 确定 saves the option lists even though no level was marked, and accepts with 1.
    click("save_pushButton");
    QVERIFY(messages.isEmpty());
    QCOMPARE(dialog->result(), 1);
    reload(0);
    category = standardCategory(0);
    QCOMPARE(category->getCombox(QStringLiteral("保管期限")).at(0).name, QStringLiteral("长期"));
}

// Creates the application object and runs the test slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestXtszCategoryDialog)
#include "tst_xtszcategorydialog.moc"
