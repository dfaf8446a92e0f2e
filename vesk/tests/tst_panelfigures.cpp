// What the record panels show after their records change: the selection label
// and the selection-driven buttons follow the view's real selection after every
// reload or in-place change (attaching keeps the selection, a reload drops it),
// operations without a record say so, the collection total follows added and
// archived records, and full-text hits show the archive numbers a renumbering
// gave the records.

#include "categorycopiessetup.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/dajsfull_contentmodel.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_contentpaneltabdata.h"
#include "vesk/dasj_movetoarchivedialog.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/vesksortfilterproxymodel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace ShellTestKit;

// Drives the arrangement (dazl) and collection (dasj) panels of one category copy through a
// WindowFixture, and checks labels, button states, message boxes and stored records after each
// operation.
class TestPanelFigures : public QObject
{
    Q_OBJECT

private slots:
    // Creates the category copy once, so every test shares it and earlier records stay for later
    // ones; the tests save under different years, 2032 to 2035.
    void initTestCase();
    // Resets the three hooks so that a lambda set by one test cannot answer the dialogs of the
    // next one, then runs the "logg|" menu action.
    void cleanup();

    void attachingKeepsTheSelection();
    void attachingLeavesOtherRecordsFiles();
    void renumberingSaysWhyItFailed();
    void indexHitsFollowRenumbering();
    void collectionFiguresFollowTheRecords();

private:
    // Level 2 of the category, looked up again on every call from the business archive data.
    BuVeskArchiveCategoryLevelData* fileLevel() const;
    // Takes a pointer to a const predicate member and returns the sysId of the first column, in
    // level order, for which it is true; returns an empty string if no column matches.
    QString columnOf(bool (BuSysArchiveColumnData::*role)() const) const;
    // Saves arranged file records of the year with the given titles; their ids.
    QStringList saveFiles(const QString& year, const QStringList& titles);
    // Null when the "dazl|" page cannot be opened, so every caller QVERIFYs the result.
    DazlAndDalyContentPanel* openArrangement();
    // Selects the view rows showing the records.
    void selectRecords(DazlAndDalyContentPanelTabData* tab, const QStringList& ids);
    // Sorted, so comparisons ignore the order in which rows were selected.
    QStringList selectedIds(DazlAndDalyContentPanelTabData* tab) const;
    // The archive number (or another column of the result) of each hit of the
    // word, by record id.
    QMap<QString, QString> hitNumbers(const QString& word, int column = 2);
    // Reloads the record from the store rather than from the view, and returns the value of its
    // isDH column, or an empty string if the level has none.
    QString storedNumber(const QString& id);

    WindowFixture fx;
    // First name returned by startWithCopies; empty if it returned none.
    QString category;
};

namespace {

// Finds the label by object name and dereferences it without a check, so the name must exist on
// the panel.
QString labelText(QWidget* panel, const char* name)
{
    return panel->findChild<QLabel*>(QLatin1String(name))->text();
}

// Null if no tool button has that object name.
QToolButton* button(QWidget* panel, const char* name)
{
    return panel->findChild<QToolButton*>(QLatin1String(name));
}

} // namespace

void TestPanelFigures::initTestCase()
{
    // value(0) yields an empty QString on an empty list instead of asserting.
    category = CategoryCopies::startWithCopies(fx, {QStringLiteral("文书档案")}).value(0);
}

void TestPanelFigures::cleanup()
{
    DesktopHooks::askHook = nullptr;
    DesktopHooks::getIntHook = nullptr;
    DesktopHooks::execHook = nullptr;
    fx.window->menuAction(QStringLiteral("logg|"));
}

BuVeskArchiveCategoryLevelData* TestPanelFigures::fileLevel() const
{
    return CategoryLookup::level(fx.window->context()->business->archiveData, category, 2);
}

QString TestPanelFigures::columnOf(bool (BuSysArchiveColumnData::*role)() const) const
{
    // Columns are scanned in level order and the first match wins.
    for (const BuSysArchiveColumnData& column : qAsConst(fileLevel()->columns)) {
        if ((column.*role)())
            return column.sysId;
    }
    return QString();
}

QStringList TestPanelFigures::saveFiles(const QString& year, const QStringList& titles)
{
    QStringList ids;
    // One operation object serves every title of the call.
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    for (const QString& title : titles) {
        VeskArchiveLevelRecordData record;
        QStringList files;
        // Columns and values pair up by position: "Z001" goes to the isQZH column, the year to
        // isND, and the title to isZTM. A failure is only warned about; record.sysId is appended
        // either way.
        const QString error = op.saveArchives(
            {columnOf(&BuSysArchiveColumnData::isQZH), columnOf(&BuSysArchiveColumnData::isND),
             columnOf(&BuSysArchiveColumnData::isBGQX), columnOf(&BuSysArchiveColumnData::isJQWT),
             columnOf(&BuSysArchiveColumnData::isZTM)},
            {QStringLiteral("Z001"), year, QStringLiteral("永久"), QStringLiteral("办公室"), title}, record, files, 0);
        if (!error.isEmpty())
            qWarning() << error;
        ids.append(record.sysId);
    }
    return ids;
}

DazlAndDalyContentPanel* TestPanelFigures::openArrangement()
{
    auto* page = CategoryCopies::openPage<DAZLandLY_Widget>(fx.window.data(), QStringLiteral("dazl|"), category);
    return page ? page->contentPanel : nullptr;
}

void TestPanelFigures::selectRecords(DazlAndDalyContentPanelTabData* tab, const QStringList& ids)
{
    CategoryCopies::selectRecords(tab, ids);
}

QStringList TestPanelFigures::selectedIds(DazlAndDalyContentPanelTabData* tab) const
{
    QStringList ids;
    // Selected row numbers index tab->levelData->records directly.
    for (int row : tab->selectedRows())
        ids.append(tab->levelData->records.at(row).sysId);
    ids.sort();
    return ids;
}

QMap<QString, QString> TestPanelFigures::hitNumbers(const QString& word, int column)
{
    // As the full-text search page lists them.
    DajsFullContentModel model(nullptr);
    QString text = word;
    // The search is limited to the file level's category.
    model.search(fx.window->context(), {fileLevel()->category}, text);
    QMap<QString, QString> numbers;
    // Keyed by recordId: if a record appears in two rows, the later row overwrites the earlier
    // one.
    for (int r = 0; r < model.rowCount(QModelIndex()); ++r)
        numbers.insert(model.getRecord(r).recordId, model.data(model.index(r, column), Qt::DisplayRole).toString());
    return numbers;
}

QString TestPanelFigures::storedNumber(const QString& id)
{
    VeskArchiveLevelRecordData record;
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    // The load result is ignored; if the load fails, values stays empty and the lookup below
    // yields an empty string.
    op.loadArchive(id, record);
    const QList<BuSysArchiveColumnData> columns = fileLevel()->getColumns();
    // Column i of the level holds value i of the record.
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).isDH())
            return record.values.value(i);
    }
    return QString();
}

// 批量挂接 and 全文索引 change the shown records in place: the selection stays and
// the next operation works on it. A reload drops the selection: the label says
// so, the buttons are off, and an operation started anyway says it has nothing.
void TestPanelFigures::attachingKeepsTheSelection()
{
    // Three records in year 2032, a year no other test uses.
    const QStringList ids = saveFiles(QStringLiteral("2032"), {"挂一", "挂二", "挂三"});
    QCOMPARE(ids.size(), 3);
    // Electronic files live under dataDir/files/<category name>/.
    const QString folder
        = fx.dataDir + QStringLiteral("files/") + fileLevel()->category->category.name + QLatin1Char('/');
    for (const QString& id : ids)
        QVERIFY(writeFile(folder + storedNumber(id) + QStringLiteral(".txt"), QByteArray("挂接之后索引的文本")));

    DazlAndDalyContentPanel* panel = openArrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    selectRecords(tab, ids);
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择3条"));

    MessageBoxCatcher boxes;
    panel->on_attachFiles_toolButton_clicked();
    // The operation reports through a message box that may arrive later, so the catcher is polled
    // up to eventWaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("成功|挂接目录[3]条，共计电子文件[3]件")},
                              ShellTestKit::eventWaitMs);
    QStringList sorted = ids;
    sorted.sort();
    // The same three rows are still selected after the in-place change.
    QCOMPARE(selectedIds(tab), sorted);
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择3条"));
    QVERIFY(button(panel, "makefullsearchIndex_toolButton")->isEnabled());

    // Confirms the index question without user input.
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    boxes.seen.clear();
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("提示|建立全文索引:3条")},
                              ShellTestKit::eventWaitMs);
    QCOMPARE(selectedIds(tab), sorted);
    // The hit keys equal the selected ids: all three records were indexed.
    QCOMPARE(hitNumbers(QStringLiteral("挂接之后")).keys(), sorted);

    // A reload: nothing selected, and the page says so.
    panel->on_refresh_toolButton_clicked();
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择0条"));
    QVERIFY(!button(panel, "makefullsearchIndex_toolButton")->isEnabled());
    QVERIFY(!button(panel, "attachFiles_toolButton")->isEnabled());
    boxes.seen.clear();
    // Both handlers are called directly even though their buttons are off; each must show the
    // no-selection box itself.
    panel->on_makefullsearchIndex_toolButton_clicked();
    panel->on_attachFiles_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              (QStringList{QStringLiteral("提示|没有选择记录"), QStringLiteral("提示|没有选择记录")}),
                              ShellTestKit::eventWaitMs);

    // Records whose files give no text: nothing is reported as indexed.
    const QStringList silent = saveFiles(QStringLiteral("2032"), {"无文本"});
    // A .png holding the bytes "png", so the attached file gives no text to index.
    QVERIFY(writeFile(folder + storedNumber(silent.first()) + QStringLiteral(".png"), QByteArray("png")));
    panel->on_refresh_toolButton_clicked();
    selectRecords(tab, silent);
    // Attaching first gives the record a file; the box it raises is cleared before indexing.
    panel->on_attachFiles_toolButton_clicked();
    boxes.seen.clear();
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen,
                              QStringList{QStringLiteral("提示|所选记录的电子文件中没有可建立全文索引的文本")},
                              ShellTestKit::eventWaitMs);
}

// An insert names the new record's files with the number it has at the end of
// its zone, and the renumbering after it swaps the two records' numbers: 批量挂接
// binds neither record to the other's files, says how many it left out, and the
// records keep the counts of the files they hold.
void TestPanelFigures::attachingLeavesOtherRecordsFiles()
{
    // A single record of 2034 whose number the insert below will displace.
    const QStringList saved = saveFiles(QStringLiteral("2034"), {QStringLiteral("原有")});
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    VeskArchiveLevelRecordData original;
    QCOMPARE(op.loadArchive(saved.first(), original), QString());
    QStringList names{QStringLiteral("/扫描/原有.pdf")};
    // names is passed by reference and comes back as stored, prefixed by the record's number and
    // '_', as the checks below show.
    QCOMPARE(op.updateArchive(original, {}, {}, true, names, false), QString());
    VeskArchiveLevelRecordData inserted;
    QStringList insertedNames{QStringLiteral("/扫描/插入.pdf")};
    // Inserts at the original's user order, with the same five column values as saveFiles.
    QCOMPARE(op.insertArchives(original.userOrder,
                               {columnOf(&BuSysArchiveColumnData::isQZH), columnOf(&BuSysArchiveColumnData::isND),
                                columnOf(&BuSysArchiveColumnData::isBGQX), columnOf(&BuSysArchiveColumnData::isJQWT),
                                columnOf(&BuSysArchiveColumnData::isZTM)},
                               {QStringLiteral("Z001"), QStringLiteral("2034"), QStringLiteral("永久"),
                                QStringLiteral("办公室"), QStringLiteral("插入")},
                               inserted, insertedNames, 0),
             QString());
    // Renumbers in the order inserted, then original, which swaps their numbers.
    QCOMPARE(op.renumber({inserted.sysId, original.sysId}), QString());
    const QString folder
        = fx.dataDir + QStringLiteral("files/") + fileLevel()->category->category.name + QLatin1Char('/');
    // The files are written under the stored names, so each file's prefix now names the other
    // record.
    QVERIFY(writeFile(folder + names.first(), QByteArray("原有档案的文件")));
    QVERIFY(writeFile(folder + insertedNames.first(), QByteArray("插入档案的文件")));
    // Each record's number now begins the other's file name.
    QVERIFY(insertedNames.first().startsWith(storedNumber(original.sysId) + QLatin1Char('_')));
    QVERIFY(names.first().startsWith(storedNumber(inserted.sysId) + QLatin1Char('_')));

    DazlAndDalyContentPanel* panel = openArrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    selectRecords(tab, {original.sysId, inserted.sysId});
    MessageBoxCatcher boxes;
    panel->on_attachFiles_toolButton_clicked();
    // The box names them, in the order of the rows that found them.
    QTRY_COMPARE_WITH_TIMEOUT(
        boxes.seen,
        QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[2]件属于其他档案，未挂接"
                                   "\n未挂接的电子文件：")
                    + names.first() + QStringLiteral("、") + insertedNames.first()},
        ShellTestKit::eventWaitMs);
    // For each record, the stored attachment list is unchanged, and its shown row still counts one
    // file.
    for (const QString& id : {original.sysId, inserted.sysId}) {
        QStringList stored;
        QCOMPARE(op.loadAttachment(id, stored), QString());
        QCOMPARE(stored, id == original.sysId ? names : insertedNames);
        for (const VeskArchiveLevelRecordData& shown : qAsConst(tab->levelData->records)) {
            if (shown.sysId == id)
                QCOMPARE(shown.fileNumber, 1);
        }
    }
}

// 重排自增 over a record another program has removed meanwhile fails as a
// whole and says why.
void TestPanelFigures::renumberingSaysWhyItFailed()
{
    const QStringList ids = saveFiles(QStringLiteral("2035"), {QStringLiteral("留下"), QStringLiteral("删去")});
    DazlAndDalyContentPanel* panel = openArrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    selectRecords(tab, ids);
    // A second operation object removes the second record while the page still shows it selected.
    BuArchiveCategoryLevel other(fx.window->context()->business->session(), fileLevel());
    QCOMPARE(other.remove(ids.at(1)), QString());
    // Kept, to prove that the failed renumbering changed nothing.
    const QString before = storedNumber(ids.at(0));
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    panel->on_makeZiZhengNie_toolButton_clicked();
    // Waits for exactly one box, then checks its text.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, ShellTestKit::eventWaitMs);
    QCOMPARE(boxes.seen.first(),
             QStringLiteral("错误|更新补零列失败：所选档案已被删除（可能是其他程序删除的），请刷新后重试"));
    // The surviving record keeps its number, so the operation failed as a whole.
    QCOMPARE(storedNumber(ids.at(0)), before);
}

// After a renumbering the hits show the archive numbers the records now have.
void TestPanelFigures::indexHitsFollowRenumbering()
{
    // Year 2033 keeps these records apart from the other tests' records.
    const QStringList ids = saveFiles(QStringLiteral("2033"), {"号一", "号二", "号三"});
    const QString folder
        = fx.dataDir + QStringLiteral("files/") + fileLevel()->category->category.name + QLatin1Char('/');
    for (const QString& id : ids)
        QVERIFY(writeFile(folder + storedNumber(id) + QStringLiteral(".txt"), QByteArray("编号变化的文本")));
    DazlAndDalyContentPanel* panel = openArrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    MessageBoxCatcher boxes;
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    selectRecords(tab, ids);
    panel->on_attachFiles_toolButton_clicked();
    // Attaching and indexing run back to back with the same selection; the test waits for both
    // boxes.
    panel->on_makefullsearchIndex_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 2, ShellTestKit::eventWaitMs);
    // Reads every number fresh from the store on each call, so it reflects the latest renumbering.
    auto expectStored = [&]() {
        QMap<QString, QString> stored;
        for (const QString& id : ids)
            stored.insert(id, storedNumber(id));
        return stored;
    };
    QCOMPARE(hitNumbers(QStringLiteral("编号变化")), expectStored());

    // 调整顺序: the third record moves before the first; the numbering follows.
    const QMap<QString, QString> numbersBefore = expectStored();
    selectRecords(tab, {ids.at(2)});
    // Row of the first record, or -1 if it is not shown. The hook answers with a one-based
    // position: a first record at row 0 gives 1.
    int target = -1;
    for (int r = 0; r < tab->levelData->getRecordsCount(); ++r) {
        if (tab->levelData->records.at(r).sysId == ids.at(0))
            target = r;
    }
    // Stands in for the integer prompt of 调整顺序 and reports it as accepted.
    DesktopHooks::getIntHook = [target](QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) {
        *ok = true;
        return target + 1;
    };
    panel->on_adjustOrder_toolButton_clicked();
    // The move must have changed at least one stored number.
    QVERIFY(expectStored() != numbersBefore);
    QCOMPARE(hitNumbers(QStringLiteral("编号变化")), expectStored());

    // 重组档号 after the number parts changed behind the page.
    const QString table = fileLevel()->category->category.tableName + QStringLiteral("_2");
    const QString jh = CategoryLookup::physicalColumn(fileLevel(), columnOf(&BuSysArchiveColumnData::isJH));
    // Writes '0077' straight into the isJH column of the second record, behind the page; the
    // helper is expected to return 0.
    QCOMPARE(
        RecordSeeding::sqliteExec(
            fx.dataDir, QStringLiteral("update [%1] set [%2]='0077' where [sys_id]='%3'").arg(table, jh, ids.at(1))),
        0);
    // The reload drops the selection, so the records are selected again.
    panel->on_refresh_toolButton_clicked();
    selectRecords(tab, ids);
    boxes.seen.clear();
    panel->on_makeDH_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("成功|重新生成档号[3]条")},
                              ShellTestKit::eventWaitMs);
    // The regenerated number ends with the isJH value written above.
    QVERIFY(storedNumber(ids.at(1)).endsWith(QStringLiteral("-0077")));
    QCOMPARE(hitNumbers(QStringLiteral("编号变化")), expectStored());

    // An edit through the entry form: the hit shows the new title.
    selectRecords(tab, {ids.at(0)});
    // Intercepts dialog exec: other dialogs get 0; the entry form gets a new isZTM value, saves,
    // and returns 1.
    DesktopHooks::execHook = [this](QDialog* dialog) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(dialog);
        if (!form || !form->fieldEditor(columnOf(&BuSysArchiveColumnData::isZTM)))
            return 0;
        form->fieldEditor(columnOf(&BuSysArchiveColumnData::isZTM))->setValue(QStringLiteral("改过的题名"));
        form->on_save_pushButton_clicked();
        return 1;
    };
    panel->on_edit_toolButton_clicked();
    DesktopHooks::execHook = nullptr;
    // Column 6 of the hit model shows the title.
    QCOMPARE(hitNumbers(QStringLiteral("编号变化"), 6).value(ids.at(0)), QStringLiteral("改过的题名"));
    QCOMPARE(hitNumbers(QStringLiteral("编号变化")), expectStored());
}

// The collection page: the total counts a record added through the form, and
// after 归档 the emptied list shows no selection.
void TestPanelFigures::collectionFiguresFollowTheRecords()
{
    // Opens the collection page through the "dasj|" action.
    auto* page = CategoryCopies::openPage<DASJ_Widget>(fx.window.data(), QStringLiteral("dasj|"), category);
    QVERIFY(page);
    DasjContentPanel* panel = page->panel();
    DasjContentPanelTabData* tab = panel->currentTab();
    QVERIFY(tab);
    // The total is compared against whatever the pool already holds.
    const int before = tab->levelData->records.size();
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("共%1条").arg(before));

    const QString title = columnOf(&BuSysArchiveColumnData::isZTM);
    for (const QString& name : {QStringLiteral("收一"), QStringLiteral("收二")}) {
        // Add mode, row -1, with no filters; one form per new record.
        ArchiveInputModifyShowDialog form(panel);
        QList<VeskArchiveLevelFilterData> none;
        form.init(QStringLiteral("add"), fx.window->context(), tab->levelData, -1, tab->gridModel, tab->tableView,
                  none);
        QVERIFY(form.fieldEditor(title));
        form.fieldEditor(title)->setValue(name);
        form.on_save_pushButton_clicked();
        QVERIFY(form.saved);
    }
    QCOMPARE(tab->levelData->records.size(), before + 2);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("共%1条").arg(before + 2));

    // Archive every record of the pool.
    tab->tableView->selectAll();
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择%1条").arg(before + 2));
    // Queued before the click, because the move dialog only exists while
    // on_enterArchives_toolButton_clicked runs; it fills in year 2034 and presses OK on any such
    // top-level dialog.
    later(0, []() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<DasjMoveToArchiveDialog*>(widget)) {
                dialog->findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setText(QStringLiteral("2034"));
                dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
            }
        }
    });
    MessageBoxCatcher boxes;
    panel->on_enterArchives_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("提示|成功归档[%1]件").arg(before + 2)},
                              ShellTestKit::eventWaitMs);
    // Every pooled record was archived, leaving the list empty with the counts and the buttons
    // reset.
    QCOMPARE(tab->levelData->records.size(), 0);
    QCOMPARE(labelText(panel, "totalrecordslabel"), QStringLiteral("共0条"));
    QCOMPARE(labelText(panel, "selectedrecordslabel"), QStringLiteral("已选择0条"));
    QVERIFY(!button(panel, "enterArchives_toolButton")->isEnabled());
    QVERIFY(!button(panel, "batchdelete_toolButton")->isEnabled());
    boxes.seen.clear();
    // Called despite the disabled button; it must report that nothing is selected.
    panel->on_batchdelete_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("提示|没有选择记录")}, ShellTestKit::eventWaitMs);
}

QTEST_MAIN(TestPanelFigures)
#include "tst_panelfigures.moc"
