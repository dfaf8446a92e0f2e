// The catalogue search and full-text search pages on a copy of the template
// database: ticked categories, keywords, the nine columns, failing levels, and
// what a double-click opens.

#include "categorycopies.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchiveleveldata.h"
#include "textfind/fullsearchtext.h"
#include "vesk/dajs_contentpanel.h"
#include "vesk/dajs_widget.h"
#include "vesk/dajsfull_contentpanel.h"
#include "vesk/dajsfull_widget.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/searchprogress.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <limits>

using namespace ShellTestKit;

namespace {

// Copies of the standard categories: box template, volume template, personnel template.
QString boxCategory;
QString volumeCategory;
QString personnelCategory;
// Passed as the zone of the "collected" record. Although that record's title holds 通知, no search
// below lists it, so the catalogue search does not return records saved in this zone.
const int collectionZone = 1000000000;

// What a double-click asked to open.
struct Opened
{
    // Filled by the two DesktopHooks set in initTestCase, so a double-click is recorded here
    // instead of opening a window. `recordId` and `level` come from the record hook; `dir` and
    // `files` come from the files hook.
    QString recordId;
    BuVeskArchiveCategoryLevelData* level = nullptr;
    QString dir;
    QStringList files;
    // Count the calls to each hook, so a test can tell which hook ran and how often; init resets
    // both to zero.
    int records = 0;
    int viewers = 0;
};

// Finds the keyword box by object name; the catalogue and full-text panels both use it. findChild
// gives null if there is none, and callers use the result unchecked.
QLineEdit* keyLine(QWidget* panel)
{
    return panel->findChild<QLineEdit*>(QStringLiteral("key_lineEdit"));
}

QToolButton* searchButton(QWidget* panel)
{
    return panel->findChild<QToolButton*>(QStringLiteral("search_toolButton"));
}

QString totalText(QWidget* panel)
{
    // Dereferences the label without a check. The tests expect its text as "共N条", with a note
    // appended when a search was cancelled.
    return panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text();
}

} // namespace

// Runs on one window fixture that logs in once. The tests share the records seeded in initTestCase
// and the full-text index written by fullTextListsHitsOfTickedCategories, so slot order matters.
class TestSearchPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keywordSplitting_data();
    void keywordSplitting();
    void searchButtonFollowsText();
    void inputChecks();
    void catalogueFindsTextInSearchableColumns_data();
    void catalogueFindsTextInSearchableColumns();
    void catalogueColumnsAndTotal();
    void levelWithoutSearchableColumnsListsNothing();
    void failingLevelIsNamedAndOthersListed();
    void searchStopsWhenAsked();
    void progressDialogOnlyForLongSearches_data();
    void progressDialogOnlyForLongSearches();
    void catalogueDoubleClickOpensRecordOrFiles();
    void fullTextListsHitsOfTickedCategories();
    void fullTextDoubleClickFindsTheRecordsLevel();
    void fullTextStaleHitShowsError();

private:
    BuVeskArchiveCategoryData* category(const QString& id) const;
    BuVeskArchiveCategoryLevelData* level(const QString& categoryId, int number) const;
    void tick(const QString& categoryId, bool on);
    QString addRecord(const QString& categoryId, int levelNumber, const QMap<QString, QString>& values, int zone = 0);
    DAJS_Widget* showCatalogue();
    DAJSFULL_Widget* showFullText();
    QStringList catalogueIds(const DajsContentModel& model) const;
    int sqliteExec(const QString& sql);

    // Holds the single window for every test. Checked categories and the shown page carry over
    // from one test to the next unless init or cleanup resets them.
    WindowFixture fx;
    Opened opened;
    // Lets data rows name expected results by seed name ("box", "notice", …) rather than by
    // generated id.
    QMap<QString, QString> ids; // name -> record id
};

BuVeskArchiveCategoryData* TestSearchPages::category(const QString& id) const
{
    return CategoryLookup::categoryById(fx.window->context()->business->archiveData, id);
}

// `number` counts levels from 1; in the box category, 1 is the box level and 2 is the item level
// holding titles.
BuVeskArchiveCategoryLevelData* TestSearchPages::level(const QString& categoryId, int number) const
{
    return CategoryLookup::level(fx.window->context()->business->archiveData, categoryId, number);
}

// Turns on checkboxes in the shared category tree, then checks or unchecks one copy. The search
// pages search only the checked categories.
void TestSearchPages::tick(const QString& categoryId, bool on)
{
    VeskCategoryTreeViewModel* model = fx.window->context()->business->getCategoryTreeViewModel();
    model->setCheckable(true);
    const QModelIndex index = CategoryCopies::treeIndex(model, categoryId);
    if (!index.isValid())
        QFAIL("category not in the tree");
    QVERIFY(model->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

// Saves one record on the given level from a name→text map. Returns an empty id when the level is
// not found; on a save error it logs a warning and returns whatever id the record holds.
QString TestSearchPages::addRecord(const QString& categoryId, int levelNumber, const QMap<QString, QString>& values,
                                   int zone)
{
    BuVeskArchiveCategoryLevelData* lv = level(categoryId, levelNumber);
    if (!lv)
        return QString();
    QStringList columnIds;
    QStringList texts;
    // Walks the level's columns, so ids and texts stay parallel and follow column order; names in
    // `values` that the level lacks are dropped silently.
    for (const BuSysArchiveColumnData& column : qAsConst(lv->columns)) {
        if (values.contains(column.name)) {
            columnIds.append(column.sysId);
            texts.append(values.value(column.name));
        }
    }
    VeskArchiveLevelRecordData record;
    QStringList files;
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), lv);
    const QString error = op.saveArchives(columnIds, texts, record, files, zone);
    if (!error.isEmpty())
        qWarning() << "saveArchives:" << error;
    return record.sysId;
}

// Switches the main window's module through its menu action; qobject_cast yields null if another
// module widget is showing.
DAJS_Widget* TestSearchPages::showCatalogue()
{
    fx.window->menuAction(QStringLiteral("dajs|"));
    return qobject_cast<DAJS_Widget*>(fx.window->context()->moduleWidget);
}

DAJSFULL_Widget* TestSearchPages::showFullText()
{
    fx.window->menuAction(QStringLiteral("dajsfull|"));
    return qobject_cast<DAJSFULL_Widget*>(fx.window->context()->moduleWidget);
}

// Turns each model row back into a record id. getleveldata returns the level data and sets
// `levelRow` to the row within that level's records, so results keep display order.
QStringList TestSearchPages::catalogueIds(const DajsContentModel& model) const
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        int levelRow = -1;
        VeskArchiveLevelData* data = model.getleveldata(row, levelRow, nullptr);
        result.append(data->records.at(levelRow).sysId);
    }
    return result;
}

// Runs raw SQL on the fixture's database file and returns the SQLite result code, which callers
// compare with SQLITE_OK.
int TestSearchPages::sqliteExec(const QString& sql)
{
    return RecordSeeding::sqliteExec(fx.dataDir, sql);
}

// Works on copies of three standard categories so that seeded records and renamed tables stay off
// the originals. Copies come back in request order, which the three globals rely on.
void TestSearchPages::initTestCase()
{
    QVERIFY(fx.start());
    QVERIFY(fx.loginAs(QStringLiteral("admin"), adminPassword()));
    const QStringList copies = CategoryCopies::copyStandardCategories(
        fx.window->context()->business,
        {QStringLiteral("文书档案"), QStringLiteral("案卷档案"), QStringLiteral("人事档案")});
    QCOMPARE(copies.size(), 3);
    boxCategory = copies.at(0);
    volumeCategory = copies.at(1);
    personnelCategory = copies.at(2);

    // The box record has no title, but its 备注 holds 通知. That is why a search for 通知 lists it on
    // the upper level with an empty title cell.
    const QMap<QString, QString> box{{QStringLiteral("年度"), QStringLiteral("2023")},
                                     {QStringLiteral("保管期限"), QStringLiteral("永久")},
                                     {QStringLiteral("备注"), QStringLiteral("通知汇编")}};
    ids.insert(QStringLiteral("box"), addRecord(boxCategory, 1, box));
    auto item = [](const QString& title, const QString& author) {
        return QMap<QString, QString>{{QStringLiteral("年度"), QStringLiteral("2023")},
                                      {QStringLiteral("保管期限"), QStringLiteral("永久")},
                                      {QStringLiteral("题名"), title},
                                      {QStringLiteral("责任者"), author},
                                      {QStringLiteral("日期"), QStringLiteral("20230105")}};
    };
    ids.insert(QStringLiteral("notice"),
               addRecord(boxCategory, 2, item(QStringLiteral("关于档案工作的通知"), QStringLiteral("办公室"))));
    // "100%" here against "1000" in "plain": if % were read as a wildcard, the pattern for "100%"
    // would also match "年度预算1000完成", so listing only "budget" shows it is taken literally.
    ids.insert(QStringLiteral("budget"),
               addRecord(boxCategory, 2, item(QStringLiteral("年度预算100%完成"), QStringLiteral("财务科"))));
    ids.insert(QStringLiteral("plain"),
               addRecord(boxCategory, 2, item(QStringLiteral("年度预算1000完成"), QStringLiteral("财务科"))));
    ids.insert(QStringLiteral("under"),
               addRecord(boxCategory, 2, item(QStringLiteral("a_b 报告"), QStringLiteral("科技科"))));
    // The title contains an ideographic space, which splitKeywords does not treat as a separator.
    ids.insert(QStringLiteral("space"),
               addRecord(boxCategory, 2, item(QStringLiteral("会议　纪要"), QStringLiteral("办公室"))));
    // Contains 通知 but is saved in collectionZone, so "upper and lower level" shows it is left out.
    ids.insert(
        QStringLiteral("collected"),
        addRecord(boxCategory, 2, item(QStringLiteral("收集区的通知"), QStringLiteral("办公室")), collectionZone));
    // Removed just below after being saved, so its 通知 must not show up either.
    ids.insert(QStringLiteral("deleted"),
               addRecord(boxCategory, 2, item(QStringLiteral("已删除的通知"), QStringLiteral("办公室"))));
    ids.insert(QStringLiteral("volume"),
               addRecord(volumeCategory, 2, item(QStringLiteral("卷内的通知"), QStringLiteral("档案室"))));
    // An empty id means addRecord failed; every later expectation depends on these records.
    for (const QString& id : qAsConst(ids))
        QVERIFY(!id.isEmpty());
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), level(boxCategory, 2));
    QVERIFY(op.remove(ids.value(QStringLiteral("deleted"))).isEmpty());
    // Both hooks capture `this` and write into `opened`, so they stay set for the whole run.
    DesktopHooks::showRecordHook = [this](QWidget*, UserDataForUI*, VeskArchiveLevelData* data, int row) {
        ++opened.records;
        opened.level = data->categoryLevel;
        opened.recordId = data->records.value(row).sysId;
    };
    DesktopHooks::showFilesHook = [this](QWidget*, const QString&, const QString& dir, const QStringList& names) {
        ++opened.viewers;
        opened.dir = dir;
        opened.files = names;
    };
}

// Unchecks all three copies so each test checks only the categories it searches; tree state
// otherwise persists between tests.
void TestSearchPages::init()
{
    opened = Opened();
    for (const QString& id : {boxCategory, volumeCategory, personnelCategory})
        tick(id, false);
}

// Puts back the hook and the 1000 ms delay that progressDialogOnlyForLongSearches changes, and
// runs the window's "logg|" menu action before the next test.
void TestSearchPages::cleanup()
{
    DesktopHooks::progressHook = nullptr;
    SearchProgress::showAfterMs = 1000;
    fx.window->menuAction(QStringLiteral("logg|"));
}

// ASCII spaces separate keywords and are trimmed, an ideographic space stays inside a keyword,
// repeats are kept, and blank text gives no keywords.
void TestSearchPages::keywordSplitting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keywords");
    QTest::newRow("two words, many spaces")
        << QStringLiteral("  通知   预算 ") << QStringList{QStringLiteral("通知"), QStringLiteral("预算")};
    QTest::newRow("ideographic space joins")
        << QStringLiteral("会议　纪要") << QStringList{QStringLiteral("会议　纪要")};
    QTest::newRow("repeated word kept") << QStringLiteral("a a")
                                        << QStringList{QStringLiteral("a"), QStringLiteral("a")};
    QTest::newRow("spaces only") << QStringLiteral("   ") << QStringList();
}

void TestSearchPages::keywordSplitting()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keywords);
    QCOMPARE(DajsContentPanel::splitKeywords(text), keywords);
}

// Both pages enable search only for non-blank text; on the full-text page a lone ideographic space
// still counts as blank.
void TestSearchPages::searchButtonFollowsText()
{
    DAJS_Widget* page = showCatalogue();
    QVERIFY(page);
    QWidget* panel = page->contentPanel;
    QVERIFY(!searchButton(panel)->isEnabled());
    keyLine(panel)->setText(QStringLiteral("   "));
    QVERIFY(!searchButton(panel)->isEnabled());
    keyLine(panel)->setText(QStringLiteral(" 通知"));
    QVERIFY(searchButton(panel)->isEnabled());

    DAJSFULL_Widget* full = showFullText();
    QVERIFY(full);
    QVERIFY(!searchButton(full->contentPanel)->isEnabled());
    keyLine(full->contentPanel)->setText(QStringLiteral("　"));
    QVERIFY(!searchButton(full->contentPanel)->isEnabled());
    keyLine(full->contentPanel)->setText(QStringLiteral("通知"));
    QVERIFY(searchButton(full->contentPanel)->isEnabled());
}

// The first click has a keyword but no checked category. The second has a blank keyword and still
// none checked, yet gets 请输入关键字, so the keyword check comes before the category check. QTRY waits
// for the box to be caught.
void TestSearchPages::inputChecks()
{
    DAJS_Widget* page = showCatalogue();
    MessageBoxCatcher boxes;
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    page->contentPanel->on_search_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("提示|请选择查询的档案")},
                              ShellTestKit::eventWaitMs);
    keyLine(page->contentPanel)->setText(QStringLiteral("  "));
    page->contentPanel->on_search_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 2, ShellTestKit::eventWaitMs);
    QCOMPARE(boxes.seen.at(1), QStringLiteral("提示|请输入关键字"));

    DAJSFULL_Widget* full = showFullText();
    keyLine(full->contentPanel)->setText(QStringLiteral("通知"));
    full->contentPanel->on_search_toolButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 3, ShellTestKit::eventWaitMs);
    QCOMPARE(boxes.seen.at(2), QStringLiteral("提示|请选择查询的档案"));
}

void TestSearchPages::catalogueFindsTextInSearchableColumns_data()
{
    QTest::addColumn<QString>("text");
    // "two keywords, either": 工作 is in the notice title and 财务 is the author of budget and plain,
    // so keywords are OR-ed.
    QTest::addColumn<QStringList>("expected"); // names of the records, in result order
    QTest::newRow("upper and lower level")
        << QStringLiteral("通知") << QStringList{QStringLiteral("box"), QStringLiteral("notice")};
    QTest::newRow("two keywords, either")
        << QStringLiteral("工作 财务")
        << QStringList{QStringLiteral("notice"), QStringLiteral("budget"), QStringLiteral("plain")};
    QTest::newRow("percent is literal") << QStringLiteral("100%") << QStringList{QStringLiteral("budget")};
    QTest::newRow("underscore is literal") << QStringLiteral("a_b") << QStringList{QStringLiteral("under")};
    QTest::newRow("ideographic space inside a keyword")
        << QStringLiteral("会议　纪要") << QStringList{QStringLiteral("space")};
    // No record holds this text, so the result is empty and, as the test checks, no error box
    // appears.
    QTest::newRow("quote reaches the query as a value") << QStringLiteral("通知'or'1'='1") << QStringList();
    QTest::newRow("no match") << QStringLiteral("不存在的词") << QStringList();
    // Keywords times searchable text columns pass SQLite's limit of 1000 nested
    // terms on the file level: the result is still that of any keyword in any column.
    auto withFillers = [](int fillers, const QString& words) {
        QStringList all;
        for (int i = 0; i < fillers; ++i)
            all.append(QStringLiteral("无此词%1").arg(i));
        return (all.join(QLatin1Char(' ')) + QLatin1Char(' ') + words).trimmed();
    };
    QTest::newRow("100 keywords, two of them found")
        << withFillers(98, QStringLiteral("工作 财务"))
        << QStringList{QStringLiteral("notice"), QStringLiteral("budget"), QStringLiteral("plain")};
    QTest::newRow("300 keywords, the last one found")
        << withFillers(299, QStringLiteral("通知")) << QStringList{QStringLiteral("box"), QStringLiteral("notice")};
    QTest::newRow("100 keywords, none found") << withFillers(100, QString()) << QStringList();
}

// Checks ids in result order, the total label, and that no message box appeared.
void TestSearchPages::catalogueFindsTextInSearchableColumns()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(text);
    MessageBoxCatcher boxes;
    page->contentPanel->on_search_toolButton_clicked();
    QStringList expectedIds;
    for (const QString& name : qAsConst(expected))
        expectedIds.append(ids.value(name));
    QCOMPARE(catalogueIds(page->contentPanel->model), expectedIds);
    QCOMPARE(totalText(page->contentPanel), QStringLiteral("共%1条").arg(expected.size()));
    QVERIFY(boxes.seen.isEmpty());
}

// With both copies checked, rows come per category and level: the box record, then the notice,
// then the volume record.
void TestSearchPages::catalogueColumnsAndTotal()
{
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    tick(volumeCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    page->contentPanel->on_search_toolButton_clicked();
    const DajsContentModel& model = page->contentPanel->model;
    // Nine fixed columns whatever the levels hold. Column 6 (正题名) asks for a 700×20 size hint, and
    // the table view applies the 700 width as checked at the end.
    QCOMPARE(model.columnCount(), 9);
    QCOMPARE(model.headerData(6, Qt::Horizontal).toString(), QStringLiteral("正题名"));
    QCOMPARE(model.headerData(6, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(700, 20));
    QCOMPARE(catalogueIds(model), (QStringList{ids.value(QStringLiteral("box")), ids.value(QStringLiteral("notice")),
                                               ids.value(QStringLiteral("volume"))}));
    QCOMPARE(totalText(page->contentPanel), QStringLiteral("共3条"));

    // Row 1: the notice on the item level of the box category.
    const QString levelName = level(boxCategory, 2)->levelTemplate.name;
    // Column 0 joins the category name and the level template name with "-".
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("文书档案-") + levelName);
    QCOMPARE(model.index(1, 3).data().toString(), QStringLiteral("2023"));
    QCOMPARE(model.index(1, 4).data().toString(), QStringLiteral("永久"));
    QCOMPARE(model.index(1, 6).data().toString(), QStringLiteral("关于档案工作的通知"));
    QCOMPARE(model.index(1, 6).data(Qt::ToolTipRole).toString(), QStringLiteral("关于档案工作的通知"));
    QCOMPARE(model.index(1, 7).data().toString(), QStringLiteral("办公室"));
    QVERIFY(!model.index(1, 2).data().toString().isEmpty()); // the combined archive number
    // The notice has no files, so the attachment column shows no icon.
    QVERIFY(!model.index(1, 1).data(Qt::DecorationRole).isValid());
    // Row 0: the box level has no title, author or date column: empty cells.
    QVERIFY(!model.index(0, 6).data().isValid());
    QVERIFY(!model.index(0, 6).data(Qt::ToolTipRole).isValid());
    // Cells are selectable and enabled but not editable.
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(page->contentPanel->tableView->columnWidth(6), 700);
}

void TestSearchPages::levelWithoutSearchableColumnsListsNothing()
{
    // Clears `isSearch` on every in-memory column of the box level; the columns are restored
    // before any compare, so a failing check cannot leave the level altered for later tests.
    BuVeskArchiveCategoryLevelData* lv = level(boxCategory, 1);
    const QList<BuSysArchiveColumnData> saved = lv->columns;
    for (BuSysArchiveColumnData& column : lv->columns)
        column.isSearch = false;
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    page->contentPanel->on_search_toolButton_clicked();
    lv->columns = saved;
    // The box record's 备注 holds 通知 but is no longer searchable, so only the item-level notice is
    // listed.
    QCOMPARE(catalogueIds(page->contentPanel->model), QStringList{ids.value(QStringLiteral("notice"))});
}

void TestSearchPages::failingLevelIsNamedAndOthersListed()
{
    // The item level of the box category is stored in a table named after the category id plus
    // "_2". Renaming it makes that level's query fail while the other levels still work.
    const QString table = boxCategory + QStringLiteral("_2");
    QCOMPARE(sqliteExec(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"hidden_table\"").arg(table)), SQLITE_OK);
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    tick(volumeCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    MessageBoxCatcher boxes;
    page->contentPanel->on_search_toolButton_clicked();
    // Renamed back before any assertion, so later tests still find the table even if a check
    // fails.
    QCOMPARE(sqliteExec(QStringLiteral("ALTER TABLE \"hidden_table\" RENAME TO \"%1\"").arg(table)), SQLITE_OK);
    QCOMPARE(catalogueIds(page->contentPanel->model),
             (QStringList{ids.value(QStringLiteral("box")), ids.value(QStringLiteral("volume"))}));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, ShellTestKit::eventWaitMs);
    // One error box names the failing category and level; the notice is missing, and the box and
    // volume records are still listed.
    QVERIFY2(boxes.seen.at(0).startsWith(QStringLiteral("错误|以下档案未能检索：\n文书档案-")),
             qPrintable(boxes.seen.at(0)));
}

// The callback returns whether to go on. `levels` is 4 (two categories of two levels each). On its
// first call for level 0 it returns true; on the second call, still in level 0, it returns false,
// so that level's hit is kept and level 1 is never asked about.
void TestSearchPages::searchStopsWhenAsked()
{
    // Stopped while the first level (the box level) runs: that level's query ends
    // and is listed, no later level is searched.
    DajsContentModel model;
    QStringList keywords{QStringLiteral("通知")};
    QList<int> asked;
    const QStringList failures = model.search(fx.window->context(), {category(boxCategory), category(volumeCategory)},
                                              keywords, [&asked](int level, int levels, const QString&) {
                                                  asked.append(level);
                                                  return levels == 4 && level == 0 && asked.size() < 2;
                                              });
    QVERIFY(failures.isEmpty());
    QVERIFY(model.wasCancelled());
    QCOMPARE(catalogueIds(model), QStringList{ids.value(QStringLiteral("box"))});
    QVERIFY(!asked.contains(1));

    // Not stopped: every level, and the progress saw each of them.
    asked.clear();
    // The callback can be called several times per level, hence the de-duplication; true lets
    // every level run in order 0–3.
    model.search(fx.window->context(), {category(boxCategory), category(volumeCategory)}, keywords,
                 [&asked](int level, int, const QString&) {
                     if (!asked.contains(level))
                         asked.append(level);
                     return true;
                 });
    QVERIFY(!model.wasCancelled());
    QCOMPARE(asked, (QList<int>{0, 1, 2, 3}));
    // Three rows rather than four after the earlier one-row search, so a new search replaces the
    // model's rows.
    QCOMPARE(model.rowCount(), 3);
}

void TestSearchPages::progressDialogOnlyForLongSearches_data()
{
    // Two categories of two levels each are searched for "通知"; three records match,
    // one of them on the first level.
    QTest::addColumn<int>("delay");    // how long a search runs before its dialog shows
    QTest::addColumn<int>("cancelAt"); // the level before which "取消" is pressed; -1: never
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("total");
    // A maximal delay keeps the dialog from ever showing, so the hook never runs and `steps` stays
    // empty.
    QTest::newRow("quicker than the delay") << std::numeric_limits<int>::max() << -1 << false << "共3条";
    QTest::newRow("outlasting the delay") << 0 << -1 << true << "共3条";
    // Cancelling at level 1 keeps only level 0's hit, the box record, so the total is 1 with the
    // cancelled note; cancelling at 0 keeps none.
    QTest::newRow("cancelled") << 0 << 1 << true << "共1条（检索已取消，结果不完整）";
    QTest::newRow("cancelled before the first level") << 0 << 0 << true << "共0条（检索已取消，结果不完整）";
}

void TestSearchPages::progressDialogOnlyForLongSearches()
{
    QFETCH(int, delay);
    QFETCH(int, cancelAt);
    QFETCH(bool, shown);
    QFETCH(QString, total);
    SearchProgress::showAfterMs = delay;
    QList<int> steps;
    // Called only while the dialog is visible, once per level reached. Cancelling here stops the
    // search before that level.
    DesktopHooks::progressHook = [&](QProgressDialog* dialog, int level, int levels) {
        QCOMPARE(levels, 4);
        QVERIFY(dialog->isVisible());
        steps.append(level);
        if (level == cancelAt)
            dialog->cancel();
    };
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    tick(volumeCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    page->contentPanel->on_search_toolButton_clicked();
    QCOMPARE(!steps.isEmpty(), shown);
    QCOMPARE(totalText(page->contentPanel), total);
    QCOMPARE(page->contentPanel->model.wasCancelled(), cancelAt >= 0);
    // After a cancel, the last level reported is the one where 取消 was pressed, so the search stops
    // reporting after the cancel.
    if (cancelAt >= 0)
        QCOMPARE(steps.last(), cancelAt);
    // The dialog is gone with the search.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog*>(widget) || !widget->isVisible());
}

// Any column except the attachment column opens the record on the level that holds it: row 0 is on
// the box level, row 1 on the item level.
void TestSearchPages::catalogueDoubleClickOpensRecordOrFiles()
{
    DAJS_Widget* page = showCatalogue();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("通知"));
    page->contentPanel->on_search_toolButton_clicked();
    DajsContentPanel* panel = page->contentPanel;
    panel->on_tableView_doubleClicked(panel->model.index(0, 6));
    QCOMPARE(opened.records, 1);
    QCOMPARE(opened.recordId, ids.value(QStringLiteral("box")));
    QCOMPARE(opened.level, level(boxCategory, 1));
    panel->on_tableView_doubleClicked(panel->model.index(1, 0));
    QCOMPARE(opened.records, 2);
    QCOMPARE(opened.recordId, ids.value(QStringLiteral("notice")));
    QCOMPARE(opened.level, level(boxCategory, 2));
    // The attachment column of a record without files opens nothing.
    panel->on_tableView_doubleClicked(panel->model.index(1, 1));
    QCOMPARE(opened.viewers, 0);
    QCOMPARE(opened.records, 2);
}

// Writes four documents straight into the full-text index: the notice, the box record, a volume
// record, and one whose id matches no record. The last two full-text tests search this same index,
// so this test must run first.
void TestSearchPages::fullTextListsHitsOfTickedCategories()
{
    FullSearchText index(MainWindow::m_appPath, fx.dataDir);
    // Field names are parallel to the value lists below and set the order of columns shown by the
    // page.
    const QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID"),  QStringLiteral("DH"),
                             QStringLiteral("ND"),    QStringLiteral("BGQX"), QStringLiteral("JQWT"),
                             QStringLiteral("ZTM"),   QStringLiteral("ZRZ"),  QStringLiteral("RQ"),
                             QStringLiteral("TEXT")};
    QVERIFY(index.beginIndexWrite());
    QVERIFY(index.indexWrite(fields, {boxCategory, ids.value(QStringLiteral("notice")), QStringLiteral("DH-1"),
                                      QStringLiteral("2023"), QStringLiteral("永久"), QString(),
                                      QStringLiteral("关于档案工作的通知"), QStringLiteral("办公室"),
                                      QStringLiteral("20230105"), QStringLiteral("全文检索的样本正文")}));
    QVERIFY(index.indexWrite(fields, {boxCategory, ids.value(QStringLiteral("box")), QString(), QStringLiteral("2023"),
                                      QStringLiteral("永久"), QString(), QString(), QString(), QString(),
                                      QStringLiteral("盒内目录的样本正文")}));
    QVERIFY(index.indexWrite(fields, {volumeCategory, ids.value(QStringLiteral("volume")), QString(), QString(),
                                      QString(), QString(), QStringLiteral("卷内的通知"), QString(), QString(),
                                      QStringLiteral("另一个门类的样本正文")}));
    // An id no seeded record has, found later by "过时" to produce a stale hit.
    QVERIFY(index.indexWrite(fields, {boxCategory, QStringLiteral("00000000-dead-0000-0000-000000000000"), QString(),
                                      QString(), QString(), QString(), QStringLiteral("已不存在"), QString(), QString(),
                                      QStringLiteral("过时的样本正文")}));
    QVERIFY(index.endIndexWrite(true));

    DAJSFULL_Widget* page = showFullText();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("样本正文"));
    page->contentPanel->on_search_toolButton_clicked();
    const DajsFullContentModel& model = page->contentPanel->model;
    // The three box-category documents are listed, the unknown id among them; the volume document
    // is left out because its category is unchecked.
    QCOMPARE(model.rowCount(), 3); // the volume category is not ticked
    QCOMPARE(totalText(page->contentPanel), QStringLiteral("共3条"));
    QStringList found;
    for (int row = 0; row < model.rowCount(); ++row)
        found.append(model.getRecord(row).recordId);
    QVERIFY(found.contains(ids.value(QStringLiteral("notice"))));
    QVERIFY(!found.contains(ids.value(QStringLiteral("volume"))));
    const int row = found.indexOf(ids.value(QStringLiteral("notice")));
    QCOMPARE(model.index(row, 2).data().toString(), QStringLiteral("DH-1"));
    QCOMPARE(model.index(row, 6).data().toString(), QStringLiteral("关于档案工作的通知"));
    QCOMPARE(model.index(row, 8).data(Qt::ToolTipRole).toString(), QStringLiteral("20230105"));
    // Column 1 shows an icon here even though the notice has no files, unlike the catalogue page.
    QVERIFY(model.index(row, 1).data(Qt::DecorationRole).isValid());
    // A row out of range yields a record with no level rather than failing.
    QVERIFY(!model.getRecord(-1).categoryLevel);
}

void TestSearchPages::fullTextDoubleClickFindsTheRecordsLevel()
{
    DAJSFULL_Widget* page = showFullText();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("盒内目录"));
    page->contentPanel->on_search_toolButton_clicked();
    DajsFullContentPanel* panel = page->contentPanel;
    QCOMPARE(panel->model.rowCount(), 1);
    MessageBoxCatcher boxes;
    panel->on_tableView_doubleClicked(panel->model.index(0, 6));
    QCOMPARE(opened.records, 1);
    QCOMPARE(opened.recordId, ids.value(QStringLiteral("box")));
    // The hit carries only category and record id, so the page must find the level where the
    // record sits.
    QCOMPARE(opened.level, level(boxCategory, 1)); // the box level holds it, not the last level
    // The attachment column opens the viewer, even with no files.
    panel->on_tableView_doubleClicked(panel->model.index(0, 1));
    QCOMPARE(opened.viewers, 1);
    QVERIFY(opened.files.isEmpty());
    QVERIFY(opened.dir.endsWith(QStringLiteral("files/文书档案/")));
    QVERIFY(boxes.seen.isEmpty());
}

void TestSearchPages::fullTextStaleHitShowsError()
{
    DAJSFULL_Widget* page = showFullText();
    tick(boxCategory, true);
    keyLine(page->contentPanel)->setText(QStringLiteral("过时"));
    page->contentPanel->on_search_toolButton_clicked();
    DajsFullContentPanel* panel = page->contentPanel;
    QCOMPARE(panel->model.rowCount(), 1);
    MessageBoxCatcher boxes;
    // The hit's id matches no record, so the page shows 没有记录 and the record hook never runs.
    panel->on_tableView_doubleClicked(panel->model.index(0, 6));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen, QStringList{QStringLiteral("错误|没有记录")}, ShellTestKit::eventWaitMs);
    QCOMPARE(opened.records, 0);
}

// Builds a QApplication and runs the slots in declaration order, which the shared index and seeded
// records depend on.
QTEST_MAIN(TestSearchPages)
#include "tst_searchpages.moc"
