// Adjusting the record order on both record panels: the moves in the store and
// the loaded list changed to match, the run moved in one step, the numbering
// groups and the renumbering of the rearranged rows, and failures shown.

#include "categorycopiessetup.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/pagecontrol.h"
#include "vesk/recordordermove.h"

#include <QAbstractProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace ShellTestKit;

namespace {

// Zone number passed to loadArchives and import for the collection page's records. The arrangement
// page's records use zone 0.
const int collectionZone = 1000000000;

// A list of records "r0".."r<n-1>" with order numbers from start up, gaps as given.
QList<VeskArchiveLevelRecordData> numberedList(int n, int start, int gap)
{
    // For example, numberedList(3, 1, 10) gives r0 = 1, r1 = 11 and r2 = 21.
    QList<VeskArchiveLevelRecordData> list;
    for (int i = 0; i < n; ++i) {
        VeskArchiveLevelRecordData record;
        record.sysId = QStringLiteral("r%1").arg(i);
        record.userOrder = start + i * gap;
        list.append(record);
    }
    return list;
}

QStringList idsOf(const QList<VeskArchiveLevelRecordData>& list)
{
    QStringList ids;
    for (const VeskArchiveLevelRecordData& record : list)
        ids.append(record.sysId);
    return ids;
}

QList<int> ordersOf(const QList<VeskArchiveLevelRecordData>& list)
{
    QList<int> orders;
    for (const VeskArchiveLevelRecordData& record : list)
        orders.append(record.userOrder);
    return orders;
}

// One record panel as the tests drive it.
struct Shown
{
    // panel holds the adjust button, view carries the selection, and data is the current tab's
    // loaded list, which the checks read directly.
    QWidget* panel = nullptr;
    QTableView* view = nullptr;
    VeskArchiveLevelData* data = nullptr;
};

} // namespace

class TestRecordOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void runMirrorMatchesSingleMirrors_data();
    void runMirrorMatchesSingleMirrors();
    void windowOfTheMove_data();
    void windowOfTheMove();
    void renumberRowsFollowGroups_data();
    void renumberRowsFollowGroups();

    void scatteredRowsMoveOneByOne_data();
    void scatteredRowsMoveOneByOne();
    void movesOnBothPages_data();
    void movesOnBothPages();
    void pagedTabShiftsTheWholeZone();
    void renumbersOnlyTheAffectedGroup();
    void collectionPageDoesNotRenumber();
    void failingMoveIsShown_data();
    void failingMoveIsShown();

private:
    BuVeskArchiveCategoryLevelData* fileLevel() const;
    QString columnId(const QString& name) const;
    // Soft-deletes the zone's records and imports rows of 年度, 保管期限, 题名, 件号.
    void resetRecords(int zone, const QList<QStringList>& rows);
    Shown open(bool arrangement);
    void select(const Shown& shown, const QList<int>& rows);
    QList<int> selectedRows(const Shown& shown) const;
    // Answers the input box with entered and clicks the page's button.
    void adjust(const Shown& shown, int entered);
    QMap<QString, int> storeOrders(int zone);
    // Position of a column in the records' values.
    int position(const QString& name) const;
    QString value(const VeskArchiveLevelRecordData& record, const QString& name) const;
    QStringList titles(const Shown& shown) const;

    WindowFixture fx;
    QString category;
    QScopedPointer<VeskCategoryTreeViewModelItem> item;
    int askedMaximum = -1;
};

BuVeskArchiveCategoryLevelData* TestRecordOrder::fileLevel() const
{
    // The file level is level 2 of the category copied in initTestCase. Every helper that needs
    // columns or records goes through it.
    return CategoryLookup::level(fx.window->context()->business->archiveData, category, 2);
}

QString TestRecordOrder::columnId(const QString& name) const
{
    return CategoryLookup::columnId(fileLevel(), name);
}

void TestRecordOrder::resetRecords(int zone, const QList<QStringList>& rows)
{
    // QCOMPARE inside this void helper only returns from the helper, so a failed load, remove or
    // import lets the calling test go on with whatever records are left.
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    QList<VeskArchiveLevelRecordData> old;
    QCOMPARE(op.loadArchives(old, QStringList(), QStringList(), {}, zone, 0, nullptr), QString());
    if (!old.isEmpty())
        QCOMPARE(op.remove(idsOf(old), nullptr, nullptr), QString());
    // The column order must match each row passed in: 年度, 保管期限, 题名, 件号.
    const QStringList columns{columnId(QStringLiteral("年度")), columnId(QStringLiteral("保管期限")),
                              columnId(QStringLiteral("题名")), columnId(QStringLiteral("件号"))};
    QCOMPARE(op.import(columns, rows, nullptr, nullptr, zone), QString());
}

Shown TestRecordOrder::open(bool arrangement)
{
    Shown shown;
    // The tree item is kept in a member so that the pointer handed to the page outlives this call.
    // It is rebuilt on each open.
    item.reset(
        new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Category, nullptr, fileLevel()->category));
    if (arrangement) {
        auto* page = CategoryCopies::openPage<DAZLandLY_Widget>(fx.window.data(), QStringLiteral("dazl|"), category);
        if (!page)
            return shown;
        DazlAndDalyContentPanel* panel = page->contentPanel;
        shown.panel = panel;
        shown.view = panel->currentTab()->tableView;
        shown.data = panel->currentTab()->levelData;
    } else {
        // The collection page is opened through the menu action. processEvents lets the module
        // widget appear before it is cast.
        fx.window->menuAction(QStringLiteral("dasj|"));
        QCoreApplication::processEvents();
        auto* page = qobject_cast<DASJ_Widget*>(fx.window->context()->moduleWidget);
        // Selecting the tree item is what makes the collection page load this category's records.
        page->treeViewSelectedChanged(item.data());
        DasjContentPanel* panel = page->panel();
        shown.panel = panel;
        shown.view = panel->currentTab()->tableView;
        shown.data = panel->currentTab()->levelData;
    }
    return shown;
}

void TestRecordOrder::select(const Shown& shown, const QList<int>& rows)
{
    auto* proxy = qobject_cast<QAbstractProxyModel*>(shown.view->model());
    QItemSelection selection;
    for (int row : rows) {
        // Source rows are mapped through the proxy when the view sorts or filters. Without a
        // proxy, view rows equal source rows.
        const int viewRow = proxy ? proxy->mapFromSource(proxy->sourceModel()->index(row, 0)).row() : row;
        selection.select(shown.view->model()->index(viewRow, 0), shown.view->model()->index(viewRow, 0));
    }
    // ClearAndSelect | Rows replaces any earlier selection with the whole rows given.
    shown.view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<int> TestRecordOrder::selectedRows(const Shown& shown) const
{
    auto* proxy = qobject_cast<QAbstractProxyModel*>(shown.view->model());
    QList<int> rows;
    for (const QModelIndex& index : shown.view->selectionModel()->selectedRows(0))
        rows.append(proxy ? proxy->mapToSource(index).row() : index.row());
    // Rows are returned as source rows in ascending order, so comparisons do not depend on the
    // order in which the selection was made.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TestRecordOrder::adjust(const Shown& shown, int entered)
{
    // Reset to -1, so a click that never asks for a number is seen as -1 rather than the previous
    // test's value.
    askedMaximum = -1;
    // The hook replaces the number input box. ok is set only when the title, label and minimum
    // match, so a wrong prompt looks like a cancelled input. The offered maximum is recorded: with
    // 7 loaded rows it is 7.
    DesktopHooks::getIntHook = [this, entered](QWidget*, const QString& title, const QString& label, int, int minimum,
                                               int maximum, int, bool* ok) {
        *ok = title == QStringLiteral("调整顺序") && label == QStringLiteral("输入移动到的行号:") && minimum == 1;
        askedMaximum = maximum;
        return entered;
    };
    QToolButton* button = shown.panel->findChild<QToolButton*>(QStringLiteral("adjustOrder_toolButton"));
    // A disabled button would make the click do nothing, so this check stops the helper early,
    // though not the calling test.
    QVERIFY(button->isEnabled());
    button->click();
}

QMap<QString, int> TestRecordOrder::storeOrders(int zone)
{
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    QList<VeskArchiveLevelRecordData> records;
    // A failed load is not checked and leaves the map empty. Callers then compare against an empty
    // map.
    op.loadArchives(records, QStringList(), QStringList(), {}, zone, 0, nullptr);
    QMap<QString, int> orders;
    for (const VeskArchiveLevelRecordData& record : qAsConst(records))
        orders.insert(record.sysId, record.userOrder);
    return orders;
}

int TestRecordOrder::position(const QString& name) const
{
    // Returns the index of the named column in getColumns, or -1 when no column has that name.
    // value() then yields an empty string, because QList::value returns a default for an index out
    // of range.
    const QList<BuSysArchiveColumnData> columns = fileLevel()->getColumns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == name)
            return i;
    }
    return -1;
}

QString TestRecordOrder::value(const VeskArchiveLevelRecordData& record, const QString& name) const
{
    return record.values.value(position(name));
}

QStringList TestRecordOrder::titles(const Shown& shown) const
{
    QStringList out;
    // Reads 题名 row by row in the loaded list's order, which is the order the page now holds after
    // a move.
    for (int row = 0; row < shown.data->records.size(); ++row) {
        QString title;
        shown.data->getValue(row, columnId(QStringLiteral("题名")), title);
        out.append(title);
    }
    return out;
}

void TestRecordOrder::initTestCase()
{
    // The first copied category is used for every test. If the copy failed, the level check is
    // skipped and the failure already stands.
    category = CategoryCopies::startWithCopies(fx, {QStringLiteral("文书档案")}).value(0);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(fileLevel());
}

void TestRecordOrder::cleanup()
{
    // The input hook is cleared and the window is switched to the logg| module after each test, so
    // the next open starts from a freshly opened record page.
    DesktopHooks::getIntHook = nullptr;
    fx.window->menuAction(QStringLiteral("logg|"));
}

// ---------------------------------------------------------------------------
// Below the widgets

void TestRecordOrder::runMirrorMatchesSingleMirrors_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("gap");
    QTest::newRow("one up") << 4 << 1 << 1 << 1;
    QTest::newRow("one down to the end") << 2 << 1 << 9 << 1;
    QTest::newRow("three down") << 2 << 3 << 7 << 1;
    QTest::newRow("three up to the start") << 5 << 3 << 0 << 1;
    QTest::newRow("numbers with gaps") << 3 << 4 << 8 << 10;
}

void TestRecordOrder::runMirrorMatchesSingleMirrors()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, target);
    QFETCH(int, gap);
    const QList<VeskArchiveLevelRecordData> start = numberedList(10, 1, gap);
    // One record at a time, as the moves of single records run.
    QList<VeskArchiveLevelRecordData> single = start;
    // The loop is the reference: each record of the run moves alone by the same distance, clamped
    // to the list. Trace for first=2, count=3, target=7: r2 goes to 7, and shift becomes -1, so r3
    // is now at index 2 and also goes to 7, then r4 does the same. The result holds r2, r3, r4 at
    // indexes 5 to 7.
    const int delta = target - first;
    int shift = 0;
    for (int r = first; r < first + count; ++r) {
        const int current = r + shift;
        // The clamp handles "one down to the end": 2 + 7 = 9, which is already the last index of
        // ten.
        const int to = qBound(0, current + delta, single.size() - 1);
        RecordOrderMove::mirrorOne(single, current, to);
        // Moving down removes a record from ahead of the rest of the run, so the next record's
        // index drops by one. Moving up leaves later indexes unchanged.
        if (to > current)
            --shift;
    }
    QList<VeskArchiveLevelRecordData> run = start;
    RecordOrderMove::mirrorRun(run, first, count, target);
    QCOMPARE(idsOf(run), idsOf(single));
    QCOMPARE(ordersOf(run), ordersOf(single));
    // The run keeps its inner order: ending on the target moving down, starting there moving up.
    const QStringList ids = idsOf(run);
    // Moving down, the run ends on the target: 7 - 3 + 1 = 5. Moving up, it starts on the target.
    const int begin = delta > 0 ? target - count + 1 : target;
    QCOMPARE(ids.mid(begin, count), idsOf(start.mid(first, count)));
    // Without gaps the numbers stay those of the list.
    if (gap > 1)
        return;
    QList<int> sorted = ordersOf(run);
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, ordersOf(start));
}

void TestRecordOrder::windowOfTheMove_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("window");
    QTest::addColumn<bool>("nothing");
    // The window runs from the first selected row down to the target (2 to 5), or from the target
    // up to the last selected row (1 to 6). A target inside the selection changes nothing.
    QTest::newRow("down") << QList<int>{2, 3} << 5 << QList<int>{2, 3, 4, 5} << false;
    QTest::newRow("up") << QList<int>{4, 5, 6} << 1 << QList<int>{1, 2, 3, 4, 5, 6} << false;
    QTest::newRow("onto the first selected") << QList<int>{4, 5} << 4 << QList<int>{4, 5} << true;
    QTest::newRow("onto another selected") << QList<int>{4, 5, 6} << 6 << QList<int>{4, 5, 6} << true;
}

void TestRecordOrder::windowOfTheMove()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, target);
    QFETCH(QList<int>, window);
    QFETCH(bool, nothing);
    RecordOrderMove order(rows, target);
    QCOMPARE(order.changesNothing(), nothing);
    if (!nothing)
        QCOMPARE(order.window(), window);
}

void TestRecordOrder::renumberRowsFollowGroups_data()
{
    // Each rule has the form "auto-number column:condition column". "件号:年度" means 件号 is counted
    // within equal 年度 values.
    QTest::addColumn<QStringList>("rows");  // year|period per loaded record
    QTest::addColumn<QStringList>("rules"); // auto-number column:condition column, by name
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("renumbered");
    const QStringList one{"件号:年度", "件号:保管期限"};
    const QStringList two{"件号:年度", "盒号:保管期限"};
    const QStringList first{"2020|永久", "2020|永久", "2021|永久", "2020|30年", "2020|永久", "2020|永久"};
    const QStringList second{"2020|永久", "2021|30年", "2022|永久", "2020|30年", "2021|永久"};
    // Row 1 (2020|永久) moves to 4, so the window is rows 1 to 4. After the move, rows 3 and 4 share
    // both 2020 and 永久 with the moved record, which gives {3, 4}.
    QTest::newRow("one column, down") << first << one << 1 << 4 << QList<int>{3, 4};
    // 件号 by 年度 matches 2020 in rows 2, 3 and 4, and 盒号 by 保管期限 matches 永久 in rows 1, 3 and 4. The
    // union is {1, 2, 3, 4}.
    QTest::newRow("two columns, down") << first << two << 1 << 4 << QList<int>{1, 2, 3, 4};
    QTest::newRow("one column, up") << second << one << 4 << 1 << QList<int>{1};
    // Row 4 (2021|永久) moves up to 1. Year 2021 matches rows 1 and 2, and 永久 matches rows 1 and 3,
    // giving {1, 2, 3}. The one-column case needs both and gets {1}.
    QTest::newRow("two columns, up") << second << two << 4 << 1 << QList<int>{1, 2, 3};
    // A condition name with no column keeps its raw text as the condition id. That yields no
    // groups, so no rows are renumbered.
    QTest::newRow("unreadable conditions") << first << QStringList{"件号:没有这列"} << 1 << 4 << QList<int>();
}

void TestRecordOrder::renumberRowsFollowGroups()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, rules);
    QFETCH(int, selected);
    QFETCH(int, target);
    QFETCH(QList<int>, renumbered);
    VeskArchiveLevelData data(fileLevel());
    for (int i = 0; i < rows.size(); ++i) {
        VeskArchiveLevelRecordData record;
        record.sysId = QString::number(i);
        record.userOrder = i + 1;
        for (int c = 0; c < fileLevel()->getColumns().size(); ++c)
            record.values.append(QString());
        const QStringList parts = rows.at(i).split(QLatin1Char('|'));
        record.values[position(QStringLiteral("年度"))] = parts.at(0);
        record.values[position(QStringLiteral("保管期限"))] = parts.at(1);
        data.records.append(record);
    }
    QList<BuSysArchiveIncreasementData> increasements;
    for (const QString& rule : rules) {
        BuSysArchiveIncreasementData made;
        made.columnId = columnId(rule.section(QLatin1Char(':'), 0, 0));
        const QString condition = rule.section(QLatin1Char(':'), 1);
        // columnId is empty for an unknown name, so the unreadable text is passed through
        // unchanged.
        made.conditionColumnId = columnId(condition).isEmpty() ? condition : columnId(condition);
        increasements.append(made);
    }
    // Groups are collected from the list before mirrorRun rearranges it. renumberRows is only
    // asked afterwards, in the order the page uses.
    RecordOrderMove order({selected}, target);
    order.collectGroups(data, increasements);
    QCOMPARE(order.hasGroups(), !renumbered.isEmpty());
    RecordOrderMove::mirrorRun(data.records, selected, 1, target);
    QCOMPARE(order.renumberRows(data), renumbered);
}

void TestRecordOrder::scatteredRowsMoveOneByOne_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("error");
    // Rows 1 and 3 are not adjacent, so the move is not a run and each record is moved on its own.
    QTest::newRow("both moved") << false << QList<int>{0, 2, 4, 5, 1, 6, 3} << QString();
    // Record 3 is gone from the store. Record 1's move still happens, then the error "没有记录" comes
    // back, and record 3 stays in place in the loaded list.
    QTest::newRow("second deleted meanwhile") << true << QList<int>{0, 2, 3, 4, 5, 1, 6} << QStringLiteral("没有记录");
}

void TestRecordOrder::scatteredRowsMoveOneByOne()
{
    QFETCH(bool, failing);
    QFETCH(QList<int>, after);
    QFETCH(QString, error);
    QList<QStringList> made;
    for (int i = 0; i < 7; ++i)
        made.append({QStringLiteral("2017"), QStringLiteral("永久"), QStringLiteral("散%1").arg(i), QString()});
    resetRecords(0, made);
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    VeskArchiveLevelData data(fileLevel());
    QCOMPARE(op.loadArchives(data.records, QStringList(), QStringList(), {}, 0, 0, nullptr), QString());
    const QStringList made0 = idsOf(data.records);
    // The deletion happens only in the store. The loaded list still holds record 3, as a page
    // would that has not reloaded.
    if (failing)
        QCOMPARE(op.remove(made0.at(3)), QString());
    RecordOrderMove order({1, 3}, 5);
    QVERIFY(!order.isRun());
    QCOMPARE(order.move(op, data, nullptr, 0), error);
    // Even with the error, the first move has been made and is reported.
    QVERIFY(order.anyMoved());
    QStringList expected;
    for (int i : after)
        expected.append(made0.at(i));
    QCOMPARE(idsOf(data.records), expected);
    const QMap<QString, int> stored = storeOrders(0);
    for (const VeskArchiveLevelRecordData& record : qAsConst(data.records)) {
        // Only records still in the store are compared, so the deleted record 3 is skipped.
        if (stored.contains(record.sysId))
            QCOMPARE(record.userOrder, stored.value(record.sysId));
    }
    // movedRows must give the new rows of both records, sorted, whether or not the second move
    // succeeded.
    QList<int> rows{expected.indexOf(made0.at(1)), expected.indexOf(made0.at(3))};
    std::sort(rows.begin(), rows.end());
    QCOMPARE(order.movedRows(data), rows);
}

// ---------------------------------------------------------------------------
// On the pages

void TestRecordOrder::movesOnBothPages_data()
{
    QTest::addColumn<bool>("arrangement");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("entered");      // the row typed in, from 1
    QTest::addColumn<QList<int>>("after"); // the records made, by position, in their new rows
    const QList<int> same{0, 1, 2, 3, 4, 5, 6};
    // Every case is added for both pages, with the page's name as a prefix in the row's name.
    for (bool arrangement : {true, false}) {
        const char* page = arrangement ? "arrangement" : "collection";
        // entered counts from 1: typing 2 for index 4 moves 题4 to index 1.
        QTest::addRow("%s: row 5 up to row 2", page)
            << arrangement << QList<int>{4} << 2 << QList<int>{0, 4, 1, 2, 3, 5, 6};
        QTest::addRow("%s: down onto the last row", page)
            << arrangement << QList<int>{2} << 7 << QList<int>{0, 1, 3, 4, 5, 6, 2};
        QTest::addRow("%s: to the start", page) << arrangement << QList<int>{5} << 1 << QList<int>{5, 0, 1, 2, 3, 4, 6};
        QTest::addRow("%s: three down", page)
            << arrangement << QList<int>{1, 2, 3} << 6 << QList<int>{0, 4, 5, 1, 2, 3, 6};
        QTest::addRow("%s: three up", page)
            << arrangement << QList<int>{4, 5, 6} << 2 << QList<int>{0, 4, 5, 6, 1, 2, 3};
        // Targets inside the selection must leave the list and the store unchanged. This is
        // checked against the orders read before the click.
        QTest::addRow("%s: onto a selected row", page) << arrangement << QList<int>{2, 3} << 4 << same;
        QTest::addRow("%s: onto the first selected row", page) << arrangement << QList<int>{2, 3} << 3 << same;
    }
}

void TestRecordOrder::movesOnBothPages()
{
    QFETCH(bool, arrangement);
    QFETCH(QList<int>, rows);
    QFETCH(int, entered);
    QFETCH(QList<int>, after);
    const int zone = arrangement ? 0 : collectionZone;
    QList<QStringList> made;
    for (int i = 0; i < 7; ++i)
        made.append({QStringLiteral("2019"), QStringLiteral("永久"), QStringLiteral("题%1").arg(i), QString()});
    resetRecords(zone, made);
    const QMap<QString, int> before = storeOrders(zone);
    const Shown shown = open(arrangement);
    QCOMPARE(shown.data->records.size(), 7);
    select(shown, rows);
    adjust(shown, entered);
    // The input box offers at most the number of loaded rows, here 7.
    QCOMPARE(askedMaximum, 7);

    QStringList expected;
    for (int i : after)
        expected.append(QStringLiteral("题%1").arg(i));
    QCOMPARE(titles(shown), expected);
    QMap<QString, int> listed;
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records))
        listed.insert(record.sysId, record.userOrder);
    const QMap<QString, int> stored = storeOrders(zone);
    // After the move, the loaded list's orders must equal the store's record for record.
    QCOMPARE(listed, stored);
    // Nothing moved, so the store must match its earlier state, and the selection is not checked.
    if (after == QList<int>{0, 1, 2, 3, 4, 5, 6}) {
        QCOMPARE(stored, before);
        return;
    }
    // The moved records are selected again in their new rows.
    QList<int> selectedNow;
    // Builds the new rows of the originally selected titles, in ascending row order, to compare
    // with the view's selection.
    for (int row = 0; row < expected.size(); ++row) {
        for (int r : rows) {
            if (expected.at(row) == QStringLiteral("题%1").arg(r))
                selectedNow.append(row);
        }
    }
    QCOMPARE(selectedRows(shown), selectedNow);
}

void TestRecordOrder::pagedTabShiftsTheWholeZone()
{
    QList<QStringList> made;
    // 5006 records leave 6 on page 2, as the size check after the page change shows.
    for (int i = 0; i < 5006; ++i)
        made.append({QStringLiteral("2018"), QStringLiteral("永久"), QStringLiteral("页%1").arg(i), QString()});
    resetRecords(0, made);
    const Shown shown = open(true);
    auto* panel = static_cast<DazlAndDalyContentPanel*>(shown.panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // Emitting pageChanged loads page 2 as a click on the pager would.
    emit tab->pageControl->pageChanged(2);
    QCOMPARE(shown.data->records.size(), 6);
    const QMap<QString, int> before = storeOrders(0);
    // The last record of page 2 to its first row, then the first two down onto its last row.
    select(shown, {5});
    // 页5005 moves to row 1, giving 5005, 5000, 5001 to 5004. Rows 0 and 1 then go onto row 6,
    // which ends with 页5001 to 页5005 and then 页5000.
    adjust(shown, 1);
    // The maximum is the page's row count, 6, not the zone's 5006 records.
    QCOMPARE(askedMaximum, 6);
    select(shown, {0, 1});
    adjust(shown, 6);
    QCOMPARE(titles(shown), (QStringList{"页5001", "页5002", "页5003", "页5004", "页5005", "页5000"}));
    const QMap<QString, int> stored = storeOrders(0);
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records))
        QCOMPARE(record.userOrder, stored.value(record.sysId));
    // Page 1 keeps its numbers; page 2 keeps the set of numbers it had.
    QList<int> pageNumbers;
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records))
        pageNumbers.append(record.userOrder);
    QList<int> formerNumbers;
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records))
        formerNumbers.append(before.value(record.sysId));
    std::sort(pageNumbers.begin(), pageNumbers.end());
    std::sort(formerNumbers.begin(), formerNumbers.end());
    // Page 2's records trade only among their own former numbers.
    QCOMPARE(pageNumbers, formerNumbers);
    int unchanged = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        unchanged += stored.value(it.key()) == it.value() ? 1 : 0;
    // Exactly 5000 records keep their number. That means no page 1 record changes, and each of the
    // six page 2 records ends with a different one.
    QCOMPARE(unchanged, 5000);
}

void TestRecordOrder::renumbersOnlyTheAffectedGroup()
{
    // 件号 counted within 年度 and 保管期限 only, for this test.
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    // The level's rules are replaced for this test. They are put back at 709, before any check, so
    // a failed comparison cannot leave the changed rules for later tests.
    const QList<BuSysArchiveIncreasementData> kept = level->increasements;
    QList<BuSysArchiveIncreasementData> rules;
    for (const QString& condition : {QStringLiteral("年度"), QStringLiteral("保管期限")}) {
        BuSysArchiveIncreasementData rule;
        rule.columnId = columnId(QStringLiteral("件号"));
        rule.conditionColumnId = columnId(condition);
        rules.append(rule);
    }
    level->increasements = rules;
    resetRecords(0, {{"2031", "永久", "甲0", "0001"},
                     {"2031", "永久", "甲1", "0002"},
                     {"2032", "永久", "乙0", "0007"},
                     {"2031", "30年", "丙0", "0005"},
                     {"2031", "永久", "甲2", "0003"},
                     {"2032", "永久", "乙1", "0008"},
                     {"2031", "永久", "甲3", "0099"}});
    const Shown shown = open(true);
    select(shown, {1});
    // Only 甲2 and 甲1 in the window share 2031|永久 with the moved record. Following 甲0's 0001, they
    // become 0002 and 0003.
    adjust(shown, 5); // 甲1 down to row 5: window rows 1..4 (from 0)
    level->increasements = kept;
    QCOMPARE(titles(shown), (QStringList{"甲0", "乙0", "丙0", "甲2", "甲1", "乙1", "甲3"}));
    QStringList numbers;
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records))
        numbers.append(value(record, QStringLiteral("件号")));
    // 甲2 and 甲1 follow 甲0; the other groups and 甲3 outside the window keep theirs.
    QCOMPARE(numbers, (QStringList{"0001", "0007", "0005", "0002", "0003", "0008", "0099"}));
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), level);
    // The renumbered values and the orders must be stored as well, not only changed in the loaded
    // list.
    for (const VeskArchiveLevelRecordData& record : qAsConst(shown.data->records)) {
        VeskArchiveLevelRecordData stored;
        QCOMPARE(op.loadArchive(record.sysId, stored), QString());
        QCOMPARE(stored.values, record.values);
        QCOMPARE(stored.userOrder, record.userOrder);
    }
}

void TestRecordOrder::collectionPageDoesNotRenumber()
{
    // On the collection page, 戊2 moves to the first row, but every 件号 stays as imported.
    resetRecords(collectionZone,
                 {{"2033", "永久", "戊0", "0005"}, {"2033", "永久", "戊1", "0009"}, {"2033", "永久", "戊2", "0001"}});
    const Shown shown = open(false);
    select(shown, {2});
    adjust(shown, 1);
    QCOMPARE(titles(shown), (QStringList{"戊2", "戊0", "戊1"}));
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    QList<VeskArchiveLevelRecordData> pool;
    op.loadArchives(pool, QStringList(), QStringList(), {}, collectionZone, 0, nullptr);
    QStringList numbers;
    for (const VeskArchiveLevelRecordData& record : qAsConst(pool))
        numbers.append(value(record, QStringLiteral("题名")) + QLatin1Char('=')
                       + value(record, QStringLiteral("件号")));
    // The pool is listed in store order, so 戊2 comes first and still carries 0001.
    QCOMPARE(numbers, (QStringList{"戊2=0001", "戊0=0005", "戊1=0009"}));
}

void TestRecordOrder::failingMoveIsShown_data()
{
    QTest::addColumn<bool>("arrangement");
    QTest::newRow("arrangement") << true;
    QTest::newRow("collection") << false;
}

void TestRecordOrder::failingMoveIsShown()
{
    QFETCH(bool, arrangement);
    const int zone = arrangement ? 0 : collectionZone;
    // 件号 is left empty, since only the order move is under test here.
    resetRecords(zone, {{"2034", "永久", "己0", ""}, {"2034", "永久", "己1", ""}, {"2034", "永久", "己2", ""}});
    const Shown shown = open(arrangement);
    // The record is deleted behind the page's back: its move fails.
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), fileLevel());
    // The record is removed from the store after the page has loaded, so the loaded list still
    // shows it.
    QCOMPARE(op.remove(shown.data->records.at(2).sysId), QString());
    const QMap<QString, int> before = storeOrders(zone);
    select(shown, {2});
    // The catcher answers the error box with Ok, so the click returns.
    MessageBoxCatcher boxes(QMessageBox::Ok);
    adjust(shown, 1);
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|没有记录")});
    // A failed move leaves the list, the store's orders and the selection as they were.
    QCOMPARE(titles(shown), (QStringList{"己0", "己1", "己2"}));
    QCOMPARE(storeOrders(zone), before);
    QCOMPARE(selectedRows(shown), QList<int>{2});
}

QTEST_MAIN(TestRecordOrder)
#include "tst_recordorder.moc"
