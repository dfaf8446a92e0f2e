/*
 * Tests the store of one category level, DbArchivesCategoryLevel, against a real SQLite database.
 * The cases cover inserts into the arranged zone, whose orders start at 1, and the collection
 * zone, whose orders start at Collection, as well as loads with filters, second filters, sort keys
 * and pages. They also cover writes through plain and prepared statements, order shifting, soft
 * deletion, auto-numbering, combined columns, attachment rows, the worker-thread load and index
 * creation. init gives every test a fresh category with the nine columns of recordColumns and a
 * store on its level 0; cleanup releases the store first. Several tests change rows outside the
 * store, through StoreFixture, through a second connection on its own thread, or through a
 * StatementTrap that commits while a count runs. This checks that paging with a known total stays
 * consistent with a plain read.
 */
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"
#include "storefixture.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbarchivesfiles.h"
#include "tallystore/dbuser.h"
#include "testsupport/statementtrap.h"

namespace {

// Zone argument for insert, and the first order number of the collection zone:
// firstOrderOfEmptyZones expects exactly this value for the first collection record.
const int Collection = 1000000000;
// A load on the worker thread ends within a second on a quiet machine; the
// deadline allows for a loaded one many times slower.
const int loadWaitMs = 120000;

// Values of a loaded record come in this order, so TM is at index 6 and HID at index 8. HID is
// built with false as its last field: a list load that names it fails, while a load by id returns
// it.
QList<TestColumn> recordColumns()
{
    return {
        {QStringLiteral("QZH"), QStringLiteral("C1"), QStringLiteral("0001")},
        {QStringLiteral("ND"), QStringLiteral("C2"), QStringLiteral("0002")},
        {QStringLiteral("BGQX"), QStringLiteral("C3"), QStringLiteral("0003")},
        {QStringLiteral("JG"), QStringLiteral("C4"), QStringLiteral("0004")},
        {QStringLiteral("JH"), QStringLiteral("C5"), QString(), QStringLiteral("int")},
        {QStringLiteral("DH"), QStringLiteral("C6"), QStringLiteral("0010")},
        {QStringLiteral("TM"), QStringLiteral("C7"), QStringLiteral("0020")},
        {QStringLiteral("NUM"), QStringLiteral("C8"), QString(), QStringLiteral("float")},
        {QStringLiteral("HID"), QStringLiteral("C9"), QString(), QStringLiteral("string"), false},
    };
}

// userOrder of each record, in list order.
QList<int> orders(const QList<VeskArchiveLevelRecordData>& records)
{
    QList<int> out;
    for (const auto& r : records)
        out.append(r.userOrder);
    return out;
}

// sys_id of each record, in list order.
QStringList sysIds(const QList<VeskArchiveLevelRecordData>& records)
{
    QStringList out;
    for (const auto& r : records)
        out.append(r.sysId);
    return out;
}

// Both ends are included; from > to gives an empty list.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}

// The query plan of a prepared statement of the store, one detail line per step.
QStringList planOf(void* statement)
{
    // sqlite3_sql gives back the text the statement was prepared from, so the plan is taken for
    // exactly that text.
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    DBHelper db;
    // Column 3 of each EXPLAIN QUERY PLAN row is its detail text, which the callers match.
    ScopedResultSet rs(db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
    QStringList lines;
    // An empty list tells the caller the plan could not be read, and its check then fails.
    if (!rs)
        return lines;
    while (rs->next())
        lines.append(rs->getString(3));
    return lines;
}

// A statement run by a connection of its own, on a thread of its own; the
// number of rows it changed, -1 on failure.
int updateElsewhere(const QString& sql)
{
    int changed = -1;
    // The thread opens its own connection, so the statement commits apart from any transaction of
    // this thread's connection.
    std::thread other([&changed, sql]() {
        DBHelper db;
        changed = db.update(sql);
        // The thread's connection is removed before the thread ends, so it does not outlive the
        // thread.
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    // Joining makes the call synchronous: the change is committed when updateElsewhere returns.
    other.join();
    return changed;
}

// Runs a statement of another connection once, when this thread's connection
// starts (or has finished) the first statement whose text begins with prefix.
class CommitInTheGap
{
public:
    // event SQLITE_TRACE_PROFILE makes the trap fire after the matching statement has finished;
    // any other value makes it fire when the statement starts.
    CommitInTheGap(unsigned event, const QString& prefix, const QString& sql)
        : trap(
            prefix,
            [this, sql]() {
                // Lets the test check that the trap was reached at all.
                fired = true;
                // The change runs on another thread and connection while this thread's statement
                // is around it.
                changed = updateElsewhere(sql);
            },
            event == SQLITE_TRACE_PROFILE)
    { }

    // -1 until the trap fires, or when the other connection's statement fails.
    int changed = -1;
    bool fired = false;

private:
    StatementTrap trap;
};

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zonesAndPaging();
    void filters_data();
    void filters();
    void boxNumberFilters_data();
    void boxNumberFilters();
    void sortKeys();
    void pagesFromTheEnd_data();
    void pagesFromTheEnd();
    void pagesWithStaleTotal();
    void pagesAcrossACommit_data();
    void pagesAcrossACommit();
    void pagesAfterARestore();
    void totalsAndSecondDirFilters();
    void oneRecord();
    void subsetLoads();
    void duplicateCheck();

    void firstOrderOfEmptyZones();
    void updateAndMoveToArrangedEnd();
    void softDelete();
    void writeErrors();
    void adjustOrder_data();
    void adjustOrder();
    void transactionRollsBack();
    void failedCommitRollsBack();
    void preparedVariants();
    void clearPhysicalColumn();
    void numberingKeepsWriterStamp();

    void autoNumber();
    void combine();
    void numberingFindsRecordByKey();

    void attachmentRows();
    void attachmentFailureRollsBack();

    void loadThread();
    void loadThreadFailingQuery();

    void indexesKeepResults();

private:
    // zone defaults to 0, the arranged zone.
    QString insert(const QString& id, const QStringList& columnIds, const QStringList& values, int zone = 0);
    void fillPagingLevel();
    // 100 arranged records "R000" .. "R099"; their ids in order.
    QStringList fillHundred();
    // Gives the sys_ids of one page, or a one-item list with the error text, so a failure shows in
    // the comparison.
    QStringList pageOf(int start, int pageSize, int knownTotal);
    // Reads a stored cell by physical column name; the id is quoted as it is.
    QString value(const QString& id, const QString& column);

    StoreFixture fixture;
    DbUser user;
    std::unique_ptr<TestCategory> cat;
    std::unique_ptr<DbArchivesCategoryLevel> store;
    // Gives each test's category a new name, CAT1, CAT2, ..., so its tables never meet an earlier
    // test's.
    int serial = 0;
};

void TestRecords::initTestCase()
{
    // Every test needs the fixture's database.
    QVERIFY(fixture.open());
    user.sysId = QStringLiteral("USER-1");
    // The store writes this login name into sys_userid, as firstOrderOfEmptyZones checks.
    user.loginName = QStringLiteral("clerk");
}

void TestRecords::init()
{
    cat.reset(new TestCategory(QStringLiteral("CAT%1").arg(++serial), 1, recordColumns()));
    QCOMPARE(cat->createTables(), QString());
    // The store is built on level 0 of the new category.
    store.reset(new DbArchivesCategoryLevel(&user, cat->level(0)));
}

void TestRecords::cleanup()
{
    // The store holds the category's level, so it is released before the category.
    store.reset();
    cat.reset();
}

QString TestRecords::insert(const QString& id, const QStringList& columnIds, const QStringList& values, int zone)
{
    return store->insert(id, columnIds, values, zone);
}

QString TestRecords::value(const QString& id, const QString& column)
{
    return StoreFixture::scalar(
               QStringLiteral("select [%1] from [%2] where [sys_id]='%3'").arg(column, store->tableName, id))
        .toString();
}

void TestRecords::zonesAndPaging()
{
    // All hundred inserts share one transaction, committed with endTrans(true).
    QVERIFY(store->beginTrans());
    for (int i = 1; i <= 50; ++i) {
        QCOMPARE(insert(QStringLiteral("A%1").arg(i), {QStringLiteral("TM")}, {QStringLiteral("a")}), QString());
        QCOMPARE(insert(QStringLiteral("K%1").arg(i), {QStringLiteral("TM")}, {QStringLiteral("k")}, Collection),
                 QString());
    }
    QVERIFY(store->endTrans(true));

    QList<VeskArchiveLevelRecordData> records;
    int total = -1;
    // start 0 with pageSize 20 reads the first page of the arranged zone; total counts that zone
    // alone, 50 and not 100.
    QCOMPARE(store->load(records, {}, {}, {}, 0, 20, &total), QString());
    QCOMPARE(orders(records), range(1, 20));
    QCOMPARE(total, 50);

    records.clear();
    // start is an offset inside the zone: 40 gives orders 41 to 50, a short last page; nullptr
    // skips the count.
    QCOMPARE(store->load(records, {}, {}, {}, 40, 20, nullptr), QString());
    QCOMPARE(orders(records), range(41, 50));

    records.clear();
    // A start of Collection or above reads the collection zone, whose orders run from Collection
    // upwards.
    QCOMPARE(store->load(records, {}, {}, {}, Collection, 20, &total), QString());
    QCOMPARE(orders(records), range(Collection, Collection + 19));
    QCOMPARE(total, 50);

    records.clear();
    // Collection + 40 is offset 40 of the collection zone.
    QCOMPARE(store->load(records, {}, {}, {}, Collection + 40, 20, nullptr), QString());
    QCOMPARE(orders(records), range(Collection + 40, Collection + 49));

    // pageSize 0 loads the whole zone; the zone marker 999999999 is still the arranged zone.
    records.clear();
    QCOMPARE(store->load(records, {}, {}, {}, 999999999, 0, &total), QString());
    QCOMPARE(records.size(), 50);
    QCOMPARE(total, 50);
    // A load without a column list returns a value for every column of the level.
    QCOMPARE(records.first().values.size(), recordColumns().size());

    // Records already in the list stay.
    QCOMPARE(store->load(records, {}, {}, {}, 0, 5, nullptr), QString());
    QCOMPARE(records.size(), 55);
}

void TestRecords::filters_data()
{
    // Each condition is "column|operator|value" with an optional "|logic" joiner, turned into a
    // filter by filterOf.
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("equal") << QStringList{"TM|=|甲"} << QStringList{"R1"};
    QTest::newRow("like contains") << QStringList{"TM|like|乙"} << QStringList{"R2", "R3"};
    QTest::newRow("LIKE any case matches whole value") << QStringList{"TM|LIKE|乙"} << QStringList{"R2"};
    QTest::newRow("and") << QStringList{"TM|like|乙", "ND|=|2020"} << QStringList{"R3"};
    QTest::newRow("or") << QStringList{"TM|=|甲", "TM|=|乙|or"} << QStringList{"R1", "R2"};
    QTest::newRow("OR in capitals") << QStringList{"TM|=|甲", "TM|=|乙|OR"} << QStringList{"R1", "R2"};
    // The joiner of the first condition is ignored, so this is TM = 甲 and ND = 2019, which leaves
    // R1.
    QTest::newRow("first logic ignored") << QStringList{"TM|=|甲|or", "ND|=|2019"} << QStringList{"R1"};
    // A joiner that is neither and nor or is read as and, so TM = 甲 and TM = 乙 matches nothing.
    QTest::newRow("joiner outside whitelist is and") << QStringList{"TM|=|甲", "TM|=|乙|or 1=1 or"} << QStringList{};
    // "!=" is not an accepted operator, so the condition is dropped and only ND = 2020 applies,
    // giving R3 to R8.
    QTest::newRow("operator outside whitelist dropped")
        << QStringList{"TM|!=|甲", "ND|=|2020"} << QStringList{"R3", "R4", "R5", "R6", "R7", "R8"};
    QTest::newRow("not equal") << QStringList{"ND|<>|2020"} << QStringList{"R1", "R2"};
    // The whole condition with the unknown operator text is dropped, leaving ND = 2019, which
    // gives R1 and R2.
    QTest::newRow("injected operator dropped")
        << QStringList{"TM|= '' or 1=1 or [C7] =|x", "ND|=|2019"} << QStringList{"R1", "R2"};
    // A condition on an unknown column is dropped, so all eight arranged records match.
    QTest::newRow("unknown column dropped")
        << QStringList{"NOPE|=|x"} << QStringList{"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8"};
    // JH is compared as a number: 11 and 12 are above 10, while a text comparison would also put
    // "9" above "10".
    QTest::newRow("int greater") << QStringList{"JH|>|10"} << QStringList{"R2", "R3"};
    // An empty value reads as 0.
    QTest::newRow("int less or equal") << QStringList{"JH|<=|9"} << QStringList{"R1", "R4", "R5", "R6", "R7", "R8"};
    QTest::newRow("int greater or equal") << QStringList{"JH|>=|11"} << QStringList{"R2", "R3"};
    // JH < 3 matches R4 (2) and the empty values of R5 to R8 (0); the like on a quote then leaves
    // only R4.
    QTest::newRow("int less") << QStringList{"JH|<|3", "TM|like|'"} << QStringList{"R4"};
    // NUM is compared as a number: only R2's 3 is above 2.5; R3's 2 is not.
    QTest::newRow("float greater") << QStringList{"NUM|>|2.5"} << QStringList{"R2"};
    QTest::newRow("quote in value") << QStringList{"TM|=|O'Brien"} << QStringList{"R4"};
    QTest::newRow("like with quote") << QStringList{"TM|like|'Bri"} << QStringList{"R4"};
    // %, _ and backslash are taken as plain characters, so each matches only the record that holds
    // it.
    QTest::newRow("percent matches itself") << QStringList{"TM|like|%"} << QStringList{"R5"};
    QTest::newRow("underscore matches itself") << QStringList{"TM|like|_"} << QStringList{"R6"};
    QTest::newRow("backslash matches itself") << QStringList{"TM|like|\\"} << QStringList{"R7"};
    // An empty like value matches only an empty title, not every record.
    QTest::newRow("empty like matches empty only") << QStringList{"TM|like|"} << QStringList{"R8"};
    QTest::newRow("empty equal") << QStringList{"TM|=|"} << QStringList{"R8"};
}

void TestRecords::filters()
{
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, expected);

    // Column ids of the four values inserted for each record below.
    const QStringList ids = {"TM", "ND", "JH", "NUM"};
    QCOMPARE(insert("R1", ids, {"甲", "2019", "9", "1.5"}), QString());
    QCOMPARE(insert("R2", ids, {"乙", "2019", "11", "3"}), QString());
    QCOMPARE(insert("R3", ids, {"乙丙", "2020", "12", "2"}), QString());
    QCOMPARE(insert("R4", ids, {"O'Brien", "2020", "2", "0"}), QString());
    QCOMPARE(insert("R5", ids, {"100%", "2020", "", ""}), QString());
    QCOMPARE(insert("R6", ids, {"a_b", "2020", "", ""}), QString());
    QCOMPARE(insert("R7", ids, {"c:\\d", "2020", "", ""}), QString());
    QCOMPARE(insert("R8", ids, {"", "2020", "", ""}), QString());
    // Rows of the other zone and deleted rows never match.
    QCOMPARE(insert("X1", ids, {"甲", "2019", "9", "1"}, Collection), QString());
    QCOMPARE(insert("X2", ids, {"甲", "2019", "9", "1"}), QString());
    QCOMPARE(store->remove("X2"), QString());

    QList<VeskArchiveLevelFilterData> filters;
    for (const QString& condition : conditions)
        filters.append(filterOf(condition));
    QList<VeskArchiveLevelRecordData> records;
    int total = -1;
    // pageSize 0 loads all matches, so total equals the number of ids returned.
    QCOMPARE(store->load(records, filters, {}, {}, 0, 0, &total), QString());
    QCOMPARE(sysIds(records), expected);
    QCOMPARE(total, expected.size());
    // All ten rows are still there, deleted X2 included, so no condition text changed the table.
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [%1]").arg(store->tableName)).toInt(), 10);
}

void TestRecords::boxNumberFilters_data()
{
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("expected");
    // A zero-filled empty box number ("000") is no box, as an empty one is.
    QTest::newRow("no box") << QStringList{"HH|=|"} << QStringList{"R1", "R2", "R3"};
    // R1 "", R2 "000" and R3 "0" all count as no box.
    QTest::newRow("all zeros asked") << QStringList{"HH|=|000"} << QStringList{"R1", "R2", "R3"};
    // "<> empty" matches the records with a box: "001", "10" and "100".
    QTest::newRow("some box") << QStringList{"HH|<>|"} << QStringList{"R4", "R5", "R6"};
    // "001" matches R4 only, not R5's "10" or R6's "100".
    QTest::newRow("one box by number") << QStringList{"HH|=|001"} << QStringList{"R4"};
    // Only R1 has an empty title; the box rule does not reach TM.
    QTest::newRow("other columns compare exactly") << QStringList{"TM|=|"} << QStringList{"R1"};
}

void TestRecords::boxNumberFilters()
{
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, expected);
    // A category of its own with TM and HH, apart from the level of the other tests.
    TestCategory boxed(QStringLiteral("BOX%1").arg(++serial), 1,
                       {{QStringLiteral("TM"), QStringLiteral("C1"), QStringLiteral("0020")},
                        {QStringLiteral("HH"), QStringLiteral("C2"), QStringLiteral("0050"), QStringLiteral("int")}});
    QCOMPARE(boxed.createTables(), QString());
    DbArchivesCategoryLevel level(&user, boxed.level(0));
    const QStringList ids = {"TM", "HH"};
    const QStringList boxes = {"", "000", "0", "001", "10", "100"};
    for (int i = 0; i < boxes.size(); ++i)
        QCOMPARE(level.insert(QStringLiteral("R%1").arg(i + 1), ids, {i == 0 ? "" : "t", boxes.at(i)}, 0), QString());
    QList<VeskArchiveLevelFilterData> filters;
    for (const QString& condition : conditions)
        filters.append(filterOf(condition));
    QList<VeskArchiveLevelRecordData> records;
    QCOMPARE(level.load(records, filters, {}, {}, 0, 0, nullptr), QString());
    QCOMPARE(sysIds(records), expected);
}

void TestRecords::sortKeys()
{
    const QStringList ids = {"NUM", "TM"};
    QCOMPARE(insert("S1", ids, {"9", "b"}), QString());
    QCOMPARE(insert("S2", ids, {"10", "a"}), QString());
    QCOMPARE(insert("S3", ids, {"2", "a"}), QString());
    QCOMPARE(insert("S4", ids, {"10", "c"}), QString());

    QList<VeskArchiveLevelRecordData> records;
    // Without sort keys the records come in insertion order.
    QCOMPARE(store->load(records, {}, {}, {}, 0, 0, nullptr), QString());
    QCOMPARE(sysIds(records), (QStringList{"S1", "S2", "S3", "S4"}));

    // A numeric key on physical column C8 with sortType 1 sorts descending as numbers: 10, 10, 9,
    // 2 gives S2, S4, S1, S3, the tie keeping insertion order.
    BuSysArchiveOrderData numeric;
    numeric.columnId = QStringLiteral("C8");
    numeric.isNumber = true;
    numeric.sortType = 1;
    records.clear();
    QCOMPARE(store->load(records, {}, {}, {numeric}, 0, 0, nullptr), QString());
    QCOMPARE(sysIds(records), (QStringList{"S2", "S4", "S1", "S3"}));

    // Text order, and a key that names no column of the level is left out.
    BuSysArchiveOrderData text;
    // The physical name is accepted in lower case; ascending text order a, a, b, c gives S2, S3,
    // S1, S4.
    text.columnId = QStringLiteral("c7");
    BuSysArchiveOrderData bogus;
    // The bogus key names no column of the level and is left out before any SQL is built.
    bogus.columnId = QStringLiteral("sys_id]; drop table x; --");
    records.clear();
    QCOMPARE(store->load(records, {}, {}, {bogus, text}, 0, 0, nullptr), QString());
    QCOMPARE(sysIds(records), (QStringList{"S2", "S3", "S1", "S4"}));
}

// The level of the paging tests: 22 current arranged records (and 3 deleted
// ones between them), 7 current collection records (and 1 deleted), with ties,
// empty values, NULLs and case variants in the sort columns.
void TestRecords::fillPagingLevel()
{
    // Values for TM (C7), NUM (C8) and ND (C2).
    const QStringList ids = {"TM", "NUM", "ND"};
    const QStringList titles = {"b", "A", "a", "", "c", "B", "b", "", "d", "a"};
    const QStringList numbers = {"10", "9", "", "2.5", "10", "-1", "x", "9", "", "0", "100"};
    QStringList nulls;
    QVERIFY(store->beginTrans());
    for (int i = 0; i < 25; ++i) {
        // Ids P00 to P24, padded to two digits so that they sort as text in insertion order.
        const QString id = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
        // Titles repeat every 10 records and numbers every 11, and ND cycles through 2000 to 2002,
        // giving ties, empty texts and case variants.
        QCOMPARE(insert(id, ids,
                        {titles.at(i % titles.size()), numbers.at(i % numbers.size()), QString::number(2000 + i % 3)}),
                 QString());
        // i = 3, 10, 17 and 24 give four arranged ids whose TM and NUM are later set to NULL.
        if (i % 7 == 3)
            nulls.append(QLatin1Char('\'') + id + QLatin1Char('\''));
    }
    // K0 to K7 go to the collection zone; K2 gets NULLs too.
    for (int i = 0; i < 8; ++i) {
        const QString id = QStringLiteral("K%1").arg(i);
        QCOMPARE(insert(id, ids, {titles.at(i % 4), numbers.at(i % 5), QStringLiteral("2001")}, Collection),
                 QString());
        if (i == 2)
            nulls.append(QLatin1Char('\'') + id + QLatin1Char('\''));
    }
    QVERIFY(store->endTrans(true));
    // Three arranged and one collection record are removed: 25 - 3 = 22 and 8 - 1 = 7 current
    // records.
    for (const char* id : {"P04", "P13", "P20", "K5"})
        QCOMPARE(store->remove(id), QString());
    QVERIFY(StoreFixture::exec(QStringLiteral("update [%1] set [C7]=NULL, [C8]=NULL where [sys_id] in (%2)")
                                   .arg(store->tableName, nulls.join(QLatin1Char(','))))
            >= 0);
    // P03, P10, P17, P24 and K2 are NULL and none is removed, so the count is 5.
    QCOMPARE(StoreFixture::count(store->tableName, QStringLiteral("[C7] is null and [sys_isdel]=0")), 5);
}

void TestRecords::pagesFromTheEnd_data()
{
    QTest::addColumn<QStringList>("keys"); // "column|number|desc"
    QTest::addColumn<int>("start");

    // Sort keys by physical column: C7 is TM, C8 is NUM and C2 is ND.
    const QList<QPair<const char*, QStringList>> orders = {
        {"default", {}},
        {"title desc", {"C7||desc"}},
        {"number asc", {"C8|number|"}},
        {"year, number desc", {"C2||", "C8|number|desc"}},
    };
    // 22 arranged and 7 collection records, pages of 5.
    const QList<QPair<const char*, int>> starts = {
        {"first page", 0},
        {"first half", 8},
        {"middle", 10},
        {"last full page", 15},
        {"last partial page", 20},
        {"at the total", 22},
        {"beyond the total", 30},
        {"collection first page", Collection},
        {"collection partial page", Collection + 5},
        {"collection at the total", Collection + 7},
    };
    // Every order is run at every start, 40 rows in all.
    for (const auto& order : orders) {
        for (const auto& start : starts)
            QTest::addRow("%s, %s", order.first, start.first) << order.second << start.second;
    }
}

// A page read with the number of matching records known equals the page read
// without it, row for row, in every order and at every offset.
void TestRecords::pagesFromTheEnd()
{
    QFETCH(QStringList, keys);
    QFETCH(int, start);
    fillPagingLevel();
    QList<BuSysArchiveOrderData> orders;
    for (const QString& key : keys)
        orders.append(orderOf(key));
    const int pageSize = 5;
    // The zone is chosen by start, and offset is the position inside it.
    const int zoneStart = start >= Collection ? Collection : 0;
    const int offset = start - zoneStart;

    QList<VeskArchiveLevelRecordData> zone;
    int total = -1;
    // The whole zone, read in the same order, is the reference every page is cut from.
    QCOMPARE(store->load(zone, {}, {}, orders, zoneStart, 0, &total), QString());
    QCOMPARE(total, zoneStart == Collection ? 7 : 22);
    // Cut from the whole zone; empty when the offset is at or past the zone's count.
    const QStringList expected = sysIds(zone).mid(offset, pageSize);

    QList<VeskArchiveLevelRecordData> forward;
    // A forward read, with no known total.
    QCOMPARE(store->load(forward, {}, {}, orders, start, pageSize, nullptr), QString());
    QCOMPARE(sysIds(forward), expected);

    // Rows already in the list stay in front of the page.
    QList<VeskArchiveLevelRecordData> known;
    known.append(VeskArchiveLevelRecordData());
    known.first().sysId = QStringLiteral("kept");
    // The last argument passes the counted total as known.
    QCOMPARE(store->load(known, {}, {}, orders, start, pageSize, nullptr, total), QString());
    QCOMPARE(sysIds(known), QStringList{"kept"} + expected);
    // Orders and values, not only ids, must match the forward read.
    for (int i = 0; i < forward.size(); ++i) {
        QCOMPARE(known.at(i + 1).userOrder, forward.at(i).userOrder);
        QCOMPARE(known.at(i + 1).values, forward.at(i).values);
    }

    // A load that counts uses its own count the same way.
    QList<VeskArchiveLevelRecordData> counted;
    int recount = -1;
    QStringList columnIds = {"TM", "NUM"};
    // This overload takes a column list too; its own count must equal the full one.
    QCOMPARE(store->load(counted, columnIds, {}, {}, orders, start, pageSize, &recount), QString());
    QCOMPARE(recount, total);
    QCOMPARE(sysIds(counted), expected);
}

// A total counted before records were added or removed moves the page by their
// number; it never fails and always gives consecutive rows of the query.
// A total counted before the records changed is not used to read a page from
// the end: the page is read with a fresh count and shows the records at its
// offset, as a forward read does.
void TestRecords::pagesWithStaleTotal()
{
    fillPagingLevel();
    // Gives the page at start read with knownTotal, or the error text as a one-item list.
    auto page = [this](int start, int knownTotal) {
        QList<VeskArchiveLevelRecordData> records;
        const QString error = store->load(records, {}, {}, {}, start, 5, nullptr, knownTotal);
        return error.isEmpty() ? sysIds(records) : QStringList{error};
    };
    // Every current arranged record in the default order, read without a total.
    auto all = [this]() {
        QList<VeskArchiveLevelRecordData> records;
        store->load(records, {}, {}, {}, 0, 0, nullptr);
        return sysIds(records);
    };
    int total = 0;
    QList<VeskArchiveLevelRecordData> counted;
    QCOMPARE(store->load(counted, {}, {}, {}, 0, 5, &total), QString());
    QCOMPARE(total, 22);
    QStringList rows = all();
    // With a fresh total of 22 the page at 15 is rows 15 to 19.
    QCOMPARE(page(15, 22), rows.mid(15, 5));

    // Records added by this connection.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(insert(QStringLiteral("N%1").arg(i), {"TM"}, {"n"}), QString());
    rows = all();
    QCOMPARE(rows.size(), 25);
    // The total of 22 is stale after three inserts, yet each page still equals the same slice of a
    // fresh read.
    QCOMPARE(page(15, 22), rows.mid(15, 5));
    QCOMPARE(page(20, 22), rows.mid(20, 5));
    QCOMPARE(page(5, 22), rows.mid(5, 5));

    // Records removed by another connection.
    QString error;
    const QString table = store->tableName;
    // The other connection runs on its own thread and must change exactly 7 rows, N0 among them,
    // leaving 25 - 7 = 18.
    std::thread other([&error, table]() {
        DBHelper db;
        error = db.update(QStringLiteral("UPDATE [%1] SET [sys_isdel] = 1 WHERE [sys_id] IN ('P00', 'P01', 'P02', "
                                         "'P03', 'P05', 'P06', 'N0')")
                              .arg(table))
                        == 7
                    ? QString()
                    : DBHelper::lastError();
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    other.join();
    QCOMPARE(error, QString());
    rows = all();
    QCOMPARE(rows.size(), 18);
    // With the stale total of 25 and 18 rows left, the page at 15 holds the last three.
    QCOMPARE(page(15, 25), rows.mid(15, 3));
    QCOMPARE(page(10, 25), rows.mid(10, 5));
    // A total that was never counted is counted too.
    QCOMPARE(page(60, 100), QStringList());
    QCOMPARE(page(15, 100), rows.mid(15, 3));
}

QStringList TestRecords::fillHundred()
{
    QStringList ids;
    // QVERIFY and QCOMPARE leave the function they are in with a plain return, so they run inside
    // a lambda while the helper still returns the ids.
    [&]() {
        QVERIFY(store->beginTrans());
        for (int i = 0; i < 100; ++i) {
            // Ids R000 to R099 sort as text in insertion order.
            ids.append(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
            QCOMPARE(insert(ids.last(), {"TM"}, {QStringLiteral("t%1").arg(i)}), QString());
        }
        QVERIFY(store->endTrans(true));
    }();
    return ids;
}

QStringList TestRecords::pageOf(int start, int pageSize, int knownTotal)
{
    QList<VeskArchiveLevelRecordData> records;
    const QString error = store->load(records, {}, {}, {}, start, pageSize, nullptr, knownTotal);
    return error.isEmpty() ? sysIds(records) : QStringList{error};
}

void TestRecords::pagesAcrossACommit_data()
{
    QTest::addColumn<unsigned>("event");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("changed");
    // Removes the records with orders 11 to 50, 40 of them.
    const QString remove = QStringLiteral("UPDATE [%1] SET [sys_isdel] = 1 WHERE [sys_userorder] BETWEEN 11 AND 50");
    // Copies the 40 records with orders up to 40 as new rows with order + 1000 and an "N" id, so
    // they come after the existing hundred.
    const QString add = QStringLiteral("INSERT INTO [%1] ([sys_userorder], [sys_id], [C7]) SELECT [sys_userorder] + "
                                       "1000, 'N' || [sys_id], 'n' FROM [%1] WHERE [sys_userorder] <= 40");
    // SQLITE_TRACE_PROFILE fires after the count has finished, SQLITE_TRACE_STMT when it starts.
    const QList<QPair<const char*, unsigned>> events{{"after the count", SQLITE_TRACE_PROFILE},
                                                     {"before the count", SQLITE_TRACE_STMT}};
    for (const auto& e : events) {
        // The count is taken once on the first page and once on the second page of 50.
        for (int start : {0, 50}) {
            QTest::addRow("40 removed %s, counted at %d", e.first, start) << e.second << start << remove << 40;
            QTest::addRow("40 added %s, counted at %d", e.first, start) << e.second << start << add << 40;
        }
    }
}

// Another connection commits while a page is counted: the next page turns,
// which pass that count, show the rows a read from the start shows, and so
// does the page read with the count itself.
void TestRecords::pagesAcrossACommit()
{
    QFETCH(unsigned, event);
    QFETCH(int, start);
    QFETCH(QString, change);
    QFETCH(int, changed);
    fillHundred();
    const int pageSize = 50;
    int total = -1;
    QList<VeskArchiveLevelRecordData> counted;
    {
        // The trap fires on the first statement beginning "select count(", the count of this load.
        CommitInTheGap gap(event, QStringLiteral("select count("), change.arg(store->tableName));
        QCOMPARE(store->load(counted, {}, {}, {}, start, pageSize, &total), QString());
        // The other connection's change really ran, inside the load, and touched 40 rows.
        QVERIFY(gap.fired);
        QCOMPARE(gap.changed, changed);
    }
    // A fresh read of every current record after the commit.
    const QStringList rows = pageOf(0, 0, -1);
    // 100 + 40 after the insert, 100 - 40 after the removal.
    QCOMPARE(rows.size(), change.contains(QLatin1String("INSERT")) ? 140 : 60);
    // The page read together with the count already shows the rows of a fresh read.
    QCOMPARE(sysIds(counted), rows.mid(start, pageSize));
    // Goes one page past the end: with 140 rows, pages 0 to 3, the last of which is empty.
    for (int page = 0; page <= rows.size() / pageSize + 1; ++page) {
        const int at = page * pageSize;
        QCOMPARE(pageOf(at, pageSize, total), rows.mid(at, pageSize));
    }
}

// A restore through the backup interface on the same connection changes no
// row the connection counts; a count made before it is not used after it.
void TestRecords::pagesAfterARestore()
{
    const QStringList hundred = fillHundred();
    // The backup file lives in the fixture's directory.
    const QString copy = fixture.dir.path() + QStringLiteral("/paging.bak");
    // The backup holds all hundred records, taken before any is removed.
    QVERIFY(DBHelper::backup(copy));
    // Another connection removes the records with orders above 60, leaving 60.
    QCOMPARE(updateElsewhere(QStringLiteral("UPDATE [%1] SET [sys_isdel] = 1 WHERE [sys_userorder] > 60")
                                 .arg(store->tableName)),
             40);
    int total = -1;
    QList<VeskArchiveLevelRecordData> counted;
    // From offset 50 only 10 of the 60 records remain.
    QCOMPARE(store->load(counted, {}, {}, {}, 50, 50, &total), QString());
    QCOMPARE(total, 60);
    QCOMPARE(sysIds(counted), hundred.mid(50, 10));

    // The restore brings back the hundred records on the same connection.
    QVERIFY(DBHelper::restore(copy));
    QCOMPARE(pageOf(0, 0, -1), hundred);
    // The total of 60 counted before the restore is not used, so the page at 50 holds 50 records.
    QCOMPARE(pageOf(50, 50, total), hundred.mid(50, 50));
    QCOMPARE(pageOf(0, 50, total), hundred.mid(0, 50));
}

void TestRecords::totalsAndSecondDirFilters()
{
    const QStringList ids = {"JG", "ND"};
    QCOMPARE(insert("G1", ids, {"BGS", "2019"}), QString());
    QCOMPARE(insert("G2", ids, {"CWK", "2019"}), QString());
    QCOMPARE(insert("G3", ids, {"RSK", "2020"}), QString());
    QCOMPARE(insert("G4", ids, {"BGS", "2020"}), QString());

    // The second filters join as JG = BGS or JG = CWK, on top of the first filter ND = 2019.
    VeskArchiveLevelFilterData a("JG", "=", "BGS");
    VeskArchiveLevelFilterData b("JG", "=", "CWK");
    b.logic = QStringLiteral("or");
    QList<VeskArchiveLevelRecordData> records;
    int total = -1;
    // G1 and G2 match; pageSize 1 returns G1 alone, while total still counts both.
    QCOMPARE(store->load(records, {filterOf("ND|=|2019")}, {a, b}, {}, 0, 1, &total), QString());
    QCOMPARE(sysIds(records), QStringList{"G1"});
    QCOMPARE(total, 2);
}

void TestRecords::oneRecord()
{
    // An id with upper-case letters, so a lower-case lookup can be tried.
    const QString id = QStringLiteral("5A0F3C1E-0000-4000-8000-00000000ABCD");
    QCOMPARE(insert(id, {"TM", "HID"}, {"题名", "隐藏"}), QString());

    VeskArchiveLevelRecordData record;
    // The record is found by the lower-case id, and sysId comes back as stored.
    QCOMPARE(store->load(id.toLower(), record), QString());
    QCOMPARE(record.sysId, id);
    // The first record of an empty arranged zone gets order 1.
    QCOMPARE(record.userOrder, 1);
    QCOMPARE(record.values.size(), recordColumns().size());
    // Values follow recordColumns: TM at index 6 and HID at index 8, which a load by id returns.
    QCOMPARE(record.values.at(6), QStringLiteral("题名"));
    QCOMPARE(record.values.at(8), QStringLiteral("隐藏"));

    VeskArchiveLevelRecordData subset;
    // Values come in the order the columns were asked for.
    QCOMPARE(store->load(id, QStringList{"HID", "TM"}, subset), QString());
    QCOMPARE(subset.values, (QStringList{"隐藏", "题名"}));

    VeskArchiveLevelRecordData untouched;
    // An unknown column returns an error text and leaves the record untouched.
    QCOMPARE(store->load(id, QStringList{"TM", "NOPE"}, untouched), QStringLiteral("列不存在[NOPE]"));
    QVERIFY(untouched.sysId.isEmpty());
    QCOMPARE(store->load(QStringLiteral("missing"), untouched), QStringLiteral("没有记录"));
    QCOMPARE(store->remove(id), QString());
    // A removed record is no longer found.
    QCOMPARE(store->load(id, untouched), QStringLiteral("没有记录"));
    QVERIFY(untouched.sysId.isEmpty());
}

void TestRecords::subsetLoads()
{
    QCOMPARE(insert("U1", {"TM", "ND", "HID"}, {"t", "2021", "h"}), QString());
    QList<VeskArchiveLevelRecordData> records;
    QStringList columns = {"ND", "TM"};
    int total = -1;
    // The overload with a column list returns only those values, in the order asked: ND before TM.
    QCOMPARE(store->load(records, columns, {}, {}, {}, 0, 10, &total), QString());
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().values, (QStringList{"2021", "t"}));
    QCOMPARE(total, 1);

    QStringList hidden = {"TM", "HID"};
    QList<VeskArchiveLevelRecordData> none;
    // A list load that names HID returns an error text and adds no record.
    QCOMPARE(store->load(none, hidden, {}, {}, {}, 0, 10, &total), QStringLiteral("内部错误:load3"));
    QVERIFY(none.isEmpty());
}

void TestRecords::duplicateCheck()
{
    // An empty level has no duplicates.
    QVERIFY(!store->checkSameRecord(0));
    QCOMPARE(insert("D1", {"TM"}, {"x"}), QString());
    QCOMPARE(insert("D2", {"TM"}, {"x"}, Collection), QString());
    // D1 and D2 hold the same value but sit in different zones, so neither zone has a duplicate.
    QVERIFY(!store->checkSameRecord(0));
    QVERIFY(!store->checkSameRecord(Collection));
    QCOMPARE(insert("D3", {"TM"}, {"x"}), QString());
    // D3 repeats D1 in the arranged zone.
    QVERIFY(store->checkSameRecord(0));
    QCOMPARE(store->remove("D3"), QString());
    // Once D3 is removed, the duplicate no longer counts.
    QVERIFY(!store->checkSameRecord(0));
}

void TestRecords::firstOrderOfEmptyZones()
{
    QCOMPARE(insert("F1", {"TM"}, {"a"}), QString());
    QCOMPARE(insert("F2", {"TM"}, {"a"}, Collection), QString());
    // Each zone's first record takes its zone's first order: 1 and Collection.
    QCOMPARE(value("F1", "sys_userorder"), QStringLiteral("1"));
    QCOMPARE(value("F2", "sys_userorder"), QString::number(Collection));
    // A deleted last row still counts for the next order number of its zone.
    QCOMPARE(store->remove("F1"), QString());
    QCOMPARE(store->remove("F2"), QString());
    QCOMPARE(insert("F3", {"TM"}, {"a"}), QString());
    QCOMPARE(insert("F4", {"TM"}, {"a"}, Collection), QString());
    QCOMPARE(value("F3", "sys_userorder"), QStringLiteral("2"));
    QCOMPARE(value("F4", "sys_userorder"), QString::number(Collection + 1));
    // The writer's login name is stored in sys_userid.
    QCOMPARE(value("F3", "sys_userid"), QStringLiteral("clerk"));
}

void TestRecords::updateAndMoveToArrangedEnd()
{
    QCOMPARE(insert("M1", {"TM"}, {"a"}), QString());
    QCOMPARE(insert("M2", {"TM"}, {"b"}), QString());
    QCOMPARE(insert("M3", {"TM"}, {"c"}, Collection), QString());
    // Blank stamps and an old time make the update's own stamping visible.
    StoreFixture::exec(
        QStringLiteral("update [%1] set [sys_userid]='', [sys_time]='2000-01-01 00:00:00'").arg(store->tableName));

    // With true, M3 moves from the collection zone to the end of the arranged zone: after M1 and
    // M2, order 3. The id is given in lower case and the quote is stored as given.
    QCOMPARE(store->update("m3", {"TM", "ND"}, {"O'Neil", "2022"}, true), QString());
    QCOMPARE(value("M3", "sys_userorder"), QStringLiteral("3"));
    QCOMPARE(value("M3", "C7"), QStringLiteral("O'Neil"));
    QCOMPARE(value("M3", "C2"), QStringLiteral("2022"));
    QCOMPARE(value("M3", "sys_userid"), QStringLiteral("clerk"));
    QVERIFY(value("M3", "sys_time") != QStringLiteral("2000-01-01 00:00:00"));

    // No columns: only the move and the stamp.
    QCOMPARE(store->update("M1", {}, {}, true), QString());
    // M1 moves behind M3 to order 4, and its title stays.
    QCOMPARE(value("M1", "sys_userorder"), QStringLiteral("4"));
    QCOMPARE(value("M1", "C7"), QStringLiteral("a"));
    QCOMPARE(value("M1", "sys_userid"), QStringLiteral("clerk"));

    // With false the record keeps its place.
    QCOMPARE(store->update("M2", {"TM"}, {"z"}, false), QString());
    QCOMPARE(value("M2", "sys_userorder"), QStringLiteral("2"));
}

void TestRecords::softDelete()
{
    QCOMPARE(insert("X1", {"TM"}, {"a"}), QString());
    // The record gets an attachment and the full-search flag before it is removed.
    QCOMPARE(store->addFiles("X1", {"f.pdf"}), QString());
    QCOMPARE(store->updateFullSearchIndexFlag("X1", true), QString());
    // Removing marks sys_isdel and clears the full-search flag, but keeps the order and the
    // attachment rows.
    QCOMPARE(store->remove("X1"), QString());
    QCOMPARE(value("X1", "sys_isdel"), QStringLiteral("1"));
    QCOMPARE(value("X1", "sys_fullsearchindex"), QStringLiteral("0"));
    QCOMPARE(value("X1", "sys_userorder"), QStringLiteral("1"));
    QStringList files;
    QCOMPARE(store->getFiles("X1", files), QString());
    QCOMPARE(files, QStringList{"f.pdf"});
}

void TestRecords::writeErrors()
{
    // No columns returns an error text.
    QCOMPARE(insert("E1", {}, {}), QStringLiteral("列数为0"));
    // One unknown column refuses the whole insert; the count below shows nothing was written.
    QCOMPARE(insert("E1", {"TM", "NOPE"}, {"a", "b"}), QStringLiteral("存在未知列"));
    QCOMPARE(store->update("E1", {"NOPE"}, {"b"}, false), QStringLiteral("存在未知列"));
    // E1 does not exist, so the update and the later calls report failure texts.
    QCOMPARE(store->update("E1", {"TM"}, {"b"}, false), QStringLiteral("更新失败"));
    QCOMPARE(store->remove("E1"), QStringLiteral("删除失败"));
    QCOMPARE(store->updateOrder("E1", 3), QStringLiteral("更新Order列失败"));
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [%1]").arg(store->tableName)).toInt(), 0);
    // Missing values are written as empty texts, further values are ignored.
    QCOMPARE(insert("E2", {"TM", "ND"}, {"only"}), QString());
    QCOMPARE(value("E2", "C2"), QString());
    QCOMPARE(insert("E3", {"TM"}, {"a", "b"}), QString());
    QCOMPARE(value("E3", "C7"), QStringLiteral("a"));
}

void TestRecords::adjustOrder_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<int>>("expected"); // orders of records 1..6 afterwards

    // Moving up from 5 to 2 shifts orders 2 to 5 up by one (P2..P5 become 3..6); P6 keeps 6 until
    // P5 is placed at 2.
    QTest::newRow("up: 5 to 2") << 5 << 2 << QString() << QList<int>{1, 3, 4, 5, 6, 6};
    // Moving down from 2 to 5 shifts orders 2 to 5 down by one (P2..P5 become 1..4), leaving 5
    // free for P2.
    QTest::newRow("down: 2 to 5") << 2 << 5 << QString() << QList<int>{1, 1, 2, 3, 4, 6};
    // An open end shifts every order from 3 upwards by one: P3..P6 become 4..7.
    QTest::newRow("open end: 3 to -1") << 3 << -1 << QString() << QList<int>{1, 2, 4, 5, 6, 7};
    QTest::newRow("same position") << 4 << 4 << QStringLiteral("not need move") << QList<int>{1, 2, 3, 4, 5, 6};
    // No record holds orders 20 to 30, so nothing moves and an error text comes back.
    QTest::newRow("empty range") << 20 << 30 << QStringLiteral("更新Order列失败") << QList<int>{1, 2, 3, 4, 5, 6};
}

void TestRecords::adjustOrder()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, result);
    QFETCH(QList<int>, expected);

    for (int i = 1; i <= 6; ++i)
        QCOMPARE(insert(QStringLiteral("P%1").arg(i), {"TM"}, {"x"}), QString());
    // PC is in the collection zone, which the arranged-zone shift must leave at Collection.
    QCOMPARE(insert("PC", {"TM"}, {"x"}, Collection), QString());
    // The last argument 0 limits the shift to the arranged zone.
    QCOMPARE(store->adjustOrder(from, to, 0), result);
    QList<int> actual;
    for (int i = 1; i <= 6; ++i)
        actual.append(value(QStringLiteral("P%1").arg(i), "sys_userorder").toInt());
    QCOMPARE(actual, expected);
    QCOMPARE(value("PC", "sys_userorder").toInt(), Collection);

    // The business layer's move: shift, then place the record.
    if (result.isEmpty() && to > 0) {
        QCOMPARE(store->updateOrder(QStringLiteral("P%1").arg(from), to), QString());
        QCOMPARE(value(QStringLiteral("P%1").arg(from), "sys_userorder").toInt(), to);
    }
}

void TestRecords::transactionRollsBack()
{
    QVERIFY(store->beginTrans());
    QCOMPARE(insert("T1", {"TM"}, {"a"}), QString());
    {
        // Another store object of the same thread works inside the same transaction.
        DbArchivesCategoryLevel other(&user, cat->level(0));
        QCOMPARE(other.insert("T2", {"TM"}, {"b"}, 0), QString());
        // Rolling back through the other object ends the shared transaction, so T1 is undone too.
        other.endTrans(false);
    }
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [%1]").arg(store->tableName)).toInt(), 0);
    // The statement kept prepared still works after the rollback.
    QCOMPARE(insert("T3", {"TM"}, {"c"}), QString());
    // The rolled-back rows left no order behind: T3 gets order 1.
    QCOMPARE(value("T3", "sys_userorder"), QStringLiteral("1"));
}

void TestRecords::failedCommitRollsBack()
{
    // A deferred foreign key checked at commit makes the commit fail.
    StoreFixture::exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    StoreFixture::exec(QStringLiteral("create table if not exists [fk_parent]([id] text primary key)"));
    StoreFixture::exec(QStringLiteral("create table if not exists [fk_child]([parent] text references [fk_parent]([id])"
                                      " deferrable initially deferred)"));
    // Foreign keys are switched off again whether or not the checks below pass.
    const auto restore = qScopeGuard([] { StoreFixture::exec(QStringLiteral("PRAGMA foreign_keys=OFF")); });

    QVERIFY(store->beginTrans());
    QCOMPARE(insert("F1", {"TM"}, {"kept?"}), QString());
    // A child row with no parent breaks the deferred key only when the commit checks it.
    StoreFixture::exec(QStringLiteral("insert into [fk_child]([parent]) values('nobody')"));
    // The commit fails, so endTrans(true) returns false.
    QVERIFY(!store->endTrans(true));
    // The failed commit left no transaction open.
    QVERIFY(!DBHelper().inTrans());
    // F1 and the child row were rolled back together.
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [%1]").arg(store->tableName)).toInt(), 0);
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [fk_child]")).toInt(), 0);

    // A commit that succeeds, and a rollback, say so.
    QVERIFY(store->beginTrans());
    QCOMPARE(insert("F2", {"TM"}, {"kept"}), QString());
    QVERIFY(store->endTrans(true));
    QVERIFY(store->beginTrans());
    QVERIFY(store->endTrans(false));
    QCOMPARE(value("F2", "C7"), QStringLiteral("kept"));
}

void TestRecords::preparedVariants()
{
    // A prepared insert for the collection zone: V1 takes Collection and V2 Collection + 1.
    void* ins = store->prepareInsert({"TM", "ND"}, Collection);
    QVERIFY(ins);
    QCOMPARE(store->insert(ins, "V1", {"a'b", "2020"}), QString());
    QCOMPARE(store->insert(ins, "V2", {"c", "2021"}), QString());
    store->freePrepareObj(ins);
    QCOMPARE(value("V2", "sys_userorder").toInt(), Collection + 1);
    QCOMPARE(value("V1", "C7"), QStringLiteral("a'b"));

    // A prepared update with move on: V1 goes to the end of the empty arranged zone, order 1,
    // found by its lower-case id.
    void* upd = store->prepareUpdate({"TM"}, true);
    QCOMPARE(store->update(upd, "v1", {"moved"}), QString());
    QCOMPARE(store->update(upd, "missing", {"x"}), QStringLiteral("更新失败"));
    store->freePrepareObj(upd);
    QCOMPARE(value("V1", "sys_userorder"), QStringLiteral("1"));
    QCOMPARE(value("V1", "C7"), QStringLiteral("moved"));

    // updateOrder writes the given order as it is.
    void* ord = store->prepareUpdateOrder();
    QCOMPARE(store->updateOrder(ord, "V1", 7), QString());
    QCOMPARE(store->updateOrder(ord, "missing", 7), QStringLiteral("更新Order列失败"));
    store->freePrepareObj(ord);
    QCOMPARE(value("V1", "sys_userorder"), QStringLiteral("7"));

    // C5 holds JH; 42 padded to width 5 gives 00042.
    StoreFixture::exec(QStringLiteral("update [%1] set [C5]='42' where [sys_id]='V1'").arg(store->tableName));
    void* zero = store->prepareUpdateFillZero("JH");
    QCOMPARE(store->updateFillZero(zero, "V1", 5), QString());
    store->freePrepareObj(zero);
    QCOMPARE(value("V1", "C5"), QStringLiteral("00042"));

    // The prepared remove marks the record deleted; an unknown id returns the failure text.
    void* rem = store->prepareRemove();
    QCOMPARE(store->remove(rem, "V1"), QString());
    QCOMPARE(store->remove(rem, "missing"), QStringLiteral("删除失败"));
    store->freePrepareObj(rem);
    QCOMPARE(value("V1", "sys_isdel"), QStringLiteral("1"));
}

void TestRecords::clearPhysicalColumn()
{
    QCOMPARE(insert("P1", {"TM", "ND"}, {"a", "2020"}), QString());
    QCOMPARE(insert("P2", {"TM", "ND"}, {"b", "2021"}, Collection), QString());
    QCOMPARE(insert("P3", {"TM"}, {"c"}), QString());
    QCOMPARE(store->remove("P3"), QString());

    // Every record loses the value, removed and collection ones included; other columns stay.
    QCOMPARE(store->clearPhysicalColumn("C7"), QString());
    for (const char* id : {"P1", "P2", "P3"})
        QCOMPARE(value(id, "C7"), QString());
    QCOMPARE(value("P2", "C2"), QStringLiteral("2021"));

    // A physical name with no column fails; an empty name is reported as an unknown column.
    QCOMPARE(store->clearPhysicalColumn("C99"), QStringLiteral("清空字段失败"));
    QCOMPARE(store->clearPhysicalColumn(QString()), QStringLiteral("存在未知列"));
}

void TestRecords::numberingKeepsWriterStamp()
{
    QCOMPARE(insert("S1", {"JH"}, {"3"}), QString());
    QCOMPARE(insert("S2", {"JH"}, {"4"}, Collection), QString());
    // Known stamps let the test see that the numbering writes leave them alone.
    StoreFixture::exec(QStringLiteral("update [%1] set [sys_userid]='former', [sys_time]='2001-02-03 04:05:06'")
                           .arg(store->tableName));

    // The statement is prepared by column id; an unknown id gives null, as checked at the end.
    void* statement = store->prepareUpdateNumbering("JH");
    QVERIFY(statement);
    QVERIFY(store->beginTrans());
    // The lower-case id finds S1, and the collection record S2 is written as well.
    QCOMPARE(store->updateNumbering(statement, "s1", "0003"), QString());
    // The value is stored as given, quote included, with no numeric check.
    QCOMPARE(store->updateNumbering(statement, "S2", "it's 4"), QString());
    // An id with no record returns the failure text.
    QCOMPARE(store->updateNumbering(statement, "missing", "1"), QStringLiteral("更新失败"));
    store->endTrans(true);
    store->freePrepareObj(statement);

    QCOMPARE(value("S1", "C5"), QStringLiteral("0003"));
    QCOMPARE(value("S2", "C5"), QStringLiteral("it's 4"));
    // Unlike update, the numbering write keeps the writer's name and time.
    for (const char* id : {"S1", "S2"}) {
        QCOMPARE(value(id, "sys_userid"), QStringLiteral("former"));
        QCOMPARE(value(id, "sys_time"), QStringLiteral("2001-02-03 04:05:06"));
    }
    QVERIFY(!store->prepareUpdateNumbering("NOPE"));
}

void TestRecords::autoNumber()
{
    // JH is auto-numbered within groups of equal ND.
    BuSysArchiveIncreasementData rule;
    rule.columnId = QStringLiteral("JH");
    rule.conditionColumnId = QStringLiteral("ND");
    cat->level(0)->increasements.append(rule);

    const QStringList ids = {"ND", "JH"};
    // N0 holds 5 in 2019; the others start empty.
    QCOMPARE(insert("N0", ids, {"2019", "5"}), QString());
    QCOMPARE(insert("N1", ids, {"2019", ""}), QString());
    QCOMPARE(insert("N2", ids, {"2020", ""}), QString());
    QCOMPARE(insert("N3", ids, {"2019", ""}), QString());
    QCOMPARE(insert("N4", ids, {"2019", ""}, Collection), QString());
    // The first record is deleted: its number no longer counts.
    QCOMPARE(store->remove("N0"), QString());
    for (const char* id : {"N1", "N2", "N3", "N4"})
        QCOMPARE(store->updateInc(id, "JH"), QString());
    // N0's 5 no longer counts, so N1 in 2019 gets 1 and N3 then gets 2 from N1's 1; N2 in 2020 and
    // N4 in the collection zone each start their own group at 1.
    QCOMPARE(value("N1", "C5"), QStringLiteral("1"));
    QCOMPARE(value("N2", "C5"), QStringLiteral("1"));
    QCOMPARE(value("N3", "C5"), QStringLiteral("2"));
    QCOMPARE(value("N4", "C5"), QStringLiteral("1"));

    // A text that is not a number counts as 0.
    StoreFixture::exec(QStringLiteral("update [%1] set [C5]='abc' where [sys_id]='N1'").arg(store->tableName));
    // N1's "abc" reads as 0, so N3 falls back to 1.
    QCOMPARE(store->updateInc("N3", "JH"), QString());
    QCOMPARE(value("N3", "C5"), QStringLiteral("1"));

    // Not an auto-number column: nothing to do; unknown column: error.
    QCOMPARE(store->updateInc("N3", "TM"), QString());
    QCOMPARE(store->updateInc("N3", "NOPE"), QStringLiteral("存在未知列"));
    // An id with no record returns the failure text.
    QCOMPARE(store->updateInc("missing", "JH"), QStringLiteral("更新自增列失败"));

    // The prepared form gives the same number, 1.
    void* prepared = store->prepareUpdateInc("JH");
    QVERIFY(prepared);
    QCOMPARE(store->updateInc(prepared, "N3"), QString());
    store->freePrepareObj(prepared);
    QCOMPARE(value("N3", "C5"), QStringLiteral("1"));
}

void TestRecords::combine()
{
    // A part with isColumn true adds that column's value; with false it adds its text as it is.
    auto part = [](const QString& text, bool isColumn) {
        BuSysArchiveCombineData p;
        p.columnId = QStringLiteral("DH");
        p.conditionString = text;
        p.isColumnId = isColumn;
        return p;
    };
    BuVeskArchiveCategoryLevelData* level = cat->level(0);
    // QZH, ND, BGQX and JH joined by "-", "-" and "·'" give Z001-2020-永久·'0007, quote included.
    level->combines = {part("QZH", true),  part("-", false),  part("ND", true), part("-", false),
                       part("BGQX", true), part("·'", false), part("JH", true)};
    const QStringList ids = {"QZH", "ND", "BGQX", "JH"};
    QCOMPARE(insert("B1", ids, {"Z001", "2020", "永久", "0007"}), QString());
    QCOMPARE(store->updateCombine("B1", "DH"), QString());
    QCOMPARE(value("B1", "C6"), QStringLiteral("Z001-2020-永久·'0007"));

    // A part naming a missing column goes, with the dash after it.
    level->combines = {part("QZH", true), part("-", false),   part("GONE", true),
                       part("-", false),  part("BGQX", true), part("DH", true)};
    // GONE goes with its dash, and DH's own part adds nothing, leaving Z001-永久.
    QCOMPARE(store->updateCombine("B1", "DH"), QString());
    QCOMPARE(value("B1", "C6"), QStringLiteral("Z001-永久"));

    // The prepared statement reads the current values, so C1 changed to Z009 shows in the result.
    void* prepared = store->prepareUpdateCombine("DH");
    QVERIFY(prepared);
    StoreFixture::exec(QStringLiteral("update [%1] set [C1]='Z009' where [sys_id]='B1'").arg(store->tableName));
    QCOMPARE(store->updateCombine(prepared, "b1"), QString());
    QCOMPARE(store->updateCombine(prepared, "missing"), QStringLiteral("更新组合列失败"));
    store->freePrepareObj(prepared);
    QCOMPARE(value("B1", "C6"), QStringLiteral("Z009-永久"));

    // With only its own part, DH is no combined column: updateCombine returns an error text and
    // prepare gives null.
    level->combines = {part("DH", true)};
    QCOMPARE(store->updateCombine("B1", "DH"), QStringLiteral("不是组合列"));
    QVERIFY(!store->prepareUpdateCombine("DH"));
    // A column with no parts of its own is left alone without error; an unknown column is an
    // error.
    QCOMPARE(store->updateCombine("B1", "TM"), QString());
    QCOMPARE(store->updateCombine("B1", "NOPE"), QStringLiteral("存在未知列"));

    level->combines = {part("QZH", true)};
    // A removed record is not combined, and the call reports failure.
    QCOMPARE(store->remove("B1"), QString());
    QCOMPARE(store->updateCombine("B1", "DH"), QStringLiteral("更新组合列失败"));
}

void TestRecords::numberingFindsRecordByKey()
{
    BuSysArchiveCombineData part;
    part.columnId = QStringLiteral("DH");
    part.conditionString = QStringLiteral("QZH");
    part.isColumnId = true;
    cat->level(0)->combines = {part};
    // createIndexes builds the indexes, ix_<table>_sys_id among them, that the plans below must
    // use.
    QCOMPARE(store->createIndexes(), QString());
    const QString byKey = QStringLiteral("USING INDEX ix_%1_sys_id (sys_id=?)").arg(store->tableName);

    // Each record is found through the [sys_id] index, never by walking a zone.
    void* zero = store->prepareUpdateFillZero("JH");
    void* combine = store->prepareUpdateCombine("DH");
    // Both statements are freed even when a check below ends the test early.
    const auto release = qScopeGuard([&] {
        store->freePrepareObj(zero);
        store->freePrepareObj(combine);
    });
    QVERIFY(zero && combine);
    for (void* statement : {zero, combine}) {
        const QStringList plan = planOf(statement);
        // The first plan step must look the record up through the sys_id index.
        QVERIFY2(!plan.isEmpty() && plan.first().endsWith(byKey), qPrintable(plan.join(" / ")));
        // No index whose name contains "_zone" takes part in either plan.
        QVERIFY2(!plan.join(' ').contains(QStringLiteral("_zone")), qPrintable(plan.join(" / ")));
    }

    // Removed records are still left alone.
    QCOMPARE(insert("K1", {"JH", "QZH"}, {"7", "Z1"}), QString());
    QCOMPARE(insert("K2", {"JH", "QZH"}, {"8", "Z2"}), QString());
    QCOMPARE(store->remove("K2"), QString());
    // K1's 7 padded to width 3 gives 007; K2 is removed and fails.
    QCOMPARE(store->updateFillZero(zero, "K1", 3), QString());
    QCOMPARE(store->updateFillZero(zero, "K2", 3), QStringLiteral("更新补零列失败"));
    QCOMPARE(store->updateCombine(combine, "K1"), QString());
    QCOMPARE(store->updateCombine(combine, "K2"), QStringLiteral("更新组合列失败"));
    // K1 holds 007 and Z1; K2 keeps its 8 and an empty combined column.
    QCOMPARE(value("K1", "C5") + value("K1", "C6"), QStringLiteral("007Z1"));
    QCOMPARE(value("K2", "C5") + value("K2", "C6"), QStringLiteral("8"));
}

void TestRecords::attachmentRows()
{
    QCOMPARE(insert("A1", {"TM"}, {"a"}), QString());
    QCOMPARE(insert("A2", {"TM"}, {"b"}), QString());
    // Attachment rows live in the category table's _files table.
    const QString files = cat->category->category.tableName + QStringLiteral("_files");

    QCOMPARE(store->updateFullSearchIndexFlag("A1", true), QString());
    QCOMPARE(value("A1", "sys_fullsearchindex"), QStringLiteral("1"));
    // Each addFiles call adds rows and raises sys_filenumber; the call on A1 also clears its
    // full-search flag.
    QCOMPARE(store->addFiles("A1", {"1.pdf", "O'Hara.pdf"}), QString());
    QCOMPARE(store->addFiles("A2", {"other.pdf"}), QString());
    // The lower-case id adds to A1, so A1 ends with 3 files.
    QCOMPARE(store->addFiles("a1", {"3.pdf"}), QString());
    QCOMPARE(value("A1", "sys_filenumber"), QStringLiteral("3"));
    QCOMPARE(value("A1", "sys_fullsearchindex"), QStringLiteral("0"));

    // Each attachment row gets its own 36-character upper-case sys_id.
    const QStringList rowIds
        = StoreFixture::column(QStringLiteral("select [sys_id] from [%1] where [archiveid]='A1'").arg(files));
    QCOMPARE(rowIds.size(), 3);
    QCOMPARE(QSet<QString>(rowIds.begin(), rowIds.end()).size(), 3);
    for (const QString& id : rowIds) {
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());
    }

    QStringList names = {"kept"};
    // getFiles appends to the list, after "kept", in the order the files were added.
    QCOMPARE(store->getFiles("A1", names), QString());
    QCOMPARE(names, (QStringList{"kept", "1.pdf", "O'Hara.pdf", "3.pdf"}));

    // Replacing: remove, then add the new set.
    QCOMPARE(store->removeFiles("A1"), QString());
    QCOMPARE(value("A1", "sys_filenumber"), QStringLiteral("0"));
    QCOMPARE(store->addFiles("A1", {"new.pdf"}), QString());
    QCOMPARE(value("A1", "sys_filenumber"), QStringLiteral("1"));
    // Adding no files leaves the count at 1.
    QCOMPARE(store->addFiles("A1", {}), QString());
    QCOMPARE(value("A1", "sys_filenumber"), QStringLiteral("1"));
    QCOMPARE(value("A2", "sys_filenumber"), QStringLiteral("1"));
    names.clear();
    QCOMPARE(store->getFiles("A2", names), QString());
    QCOMPARE(names, QStringList{"other.pdf"});

    // The holders of stored names, compared as the table compares names.
    DbArchivesFiles rows(cat->category->category.tableName);
    QList<QPair<QString, QString>> held;
    // "OTHER.pdf" finds "other.pdf", and the quoted text matches nothing.
    QCOMPARE(rows.holders({QStringLiteral("OTHER.pdf"), QStringLiteral("new.pdf"), QStringLiteral("1.pdf"),
                           QStringLiteral("x' or '1'='1")},
                          held),
             QString());
    // Sorted, so the comparison does not depend on the order rows come back in.
    std::sort(held.begin(), held.end());
    // 1.pdf went with its row.
    QCOMPARE(held, (QList<QPair<QString, QString>>{qMakePair(QStringLiteral("new.pdf"), QStringLiteral("A1")),
                                                   qMakePair(QStringLiteral("other.pdf"), QStringLiteral("A2"))}));
}

void TestRecords::attachmentFailureRollsBack()
{
    const QString files = cat->category->category.tableName + QStringLiteral("_files");
    QCOMPARE(insert("F1", {"TM"}, {"a"}), QString());
    // A temporary trigger aborts the insert of a file named "bad".
    QVERIFY(StoreFixture::exec(
                QStringLiteral("create temp trigger refuse_bad before insert on [%1] when new.[filename]='bad'"
                               " begin select raise(abort, 'refused'); end")
                    .arg(files))
            >= 0);

    QVERIFY(store->beginTrans());
    // The second of three files fails, and the whole call reports an error text.
    QCOMPARE(store->addFiles("F1", {"good.pdf", "bad", "later.pdf"}), QStringLiteral("附件加入失败"));
    // Rolling back removes good.pdf as well.
    store->endTrans(false);
    StoreFixture::exec(QStringLiteral("drop trigger temp.refuse_bad"));

    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [%1]").arg(files)).toInt(), 0);
    // The count of files was not raised either.
    QCOMPARE(value("F1", "sys_filenumber"), QStringLiteral("0"));

    // A missing files table is reported too.
    QCOMPARE(StoreFixture::exec(QStringLiteral("drop table [%1]").arg(files)), 0);
    QCOMPARE(store->addFiles("F1", {"x.pdf"}), QStringLiteral("附件加入失败"));
    QStringList names;
    QCOMPARE(store->getFiles("F1", names), QStringLiteral("读取附件失败"));
    QCOMPARE(store->removeFiles("F1"), QStringLiteral("附件删除失败"));
}

void TestRecords::loadThread()
{
    QCOMPARE(insert("L1", {"TM"}, {"一"}), QString());
    QCOMPARE(insert("L2", {"TM"}, {"二"}), QString());
    QCOMPARE(insert("L3", {"TM"}, {"三"}), QString());
    QCOMPARE(insert("L4", {"TM"}, {"四"}, Collection), QString());

    // The object is created with new and removes itself after the load, so QPointer tells when
    // that has happened.
    QPointer<DbArchivesCategoryLevel> async = new DbArchivesCategoryLevel(&user, cat->level(0));
    QStringList received;
    int valueCount = -1;
    bool finishedAfterRows = false;
    // Each row arrives as a record on the heap, which the receiver must delete.
    connect(async.data(), &DbArchivesCategoryLevel::readedOneArchive, this, [&](void* archive) {
        auto* record = static_cast<VeskArchiveLevelRecordData*>(archive);
        received.append(record->sysId);
        valueCount = record->values.size();
        delete record;
    });
    QSignalSpy finished(async.data(), &DbArchivesCategoryLevel::readFinished);
    // Records whether all three rows had arrived when readFinished was emitted.
    connect(async.data(), &DbArchivesCategoryLevel::readFinished, this,
            [&]() { finishedAfterRows = received.size() == 3; });

    // start 0 and pageSize 0 read the whole arranged zone, so L4 in the collection zone is not
    // delivered.
    QCOMPARE(async->loadAnsyc({}, {}, {}, 0, 0), QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, loadWaitMs);
    QVERIFY(finishedAfterRows);
    QCOMPARE(received, (QStringList{"L1", "L2", "L3"}));
    QCOMPARE(valueCount, recordColumns().size());
    // The store object removes itself once the load has been announced.
    QTRY_VERIFY_WITH_TIMEOUT(async.isNull(), loadWaitMs);

    // The worker's connection is closed: once this thread's own connection is
    // closed too, no connection is left and the database drops its write-ahead log.
    store.reset();
    const QString wal = fixture.dir.filePath(QStringLiteral("adb.db-wal"));
    // While this thread's connection is open, the write-ahead log file exists.
    QVERIFY(QFile::exists(wal));
    // With the last connection gone, SQLite removes the write-ahead log file.
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
    QVERIFY(!QFile::exists(wal));
    // A new store opens a connection again, and writing works.
    store.reset(new DbArchivesCategoryLevel(&user, cat->level(0)));
    QCOMPARE(insert("L5", {"TM"}, {"五"}), QString());
}

void TestRecords::loadThreadFailingQuery()
{
    // A category whose tables were never created, so the worker's query fails.
    TestCategory missing(QStringLiteral("NO_SUCH_TABLE"), 1, recordColumns());
    QPointer<DbArchivesCategoryLevel> async = new DbArchivesCategoryLevel(&user, missing.level(0));
    int rows = 0;
    connect(async.data(), &DbArchivesCategoryLevel::readedOneArchive, this, [&](void* archive) {
        ++rows;
        delete static_cast<VeskArchiveLevelRecordData*>(archive);
    });
    QSignalSpy finished(async.data(), &DbArchivesCategoryLevel::readFinished);
    // Starting the load still succeeds; the failure shows only as readFinished with no rows.
    QCOMPARE(async->loadAnsyc({}, {}, {}, 0, 20), QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, loadWaitMs);
    QCOMPARE(rows, 0);
    QTRY_VERIFY_WITH_TIMEOUT(async.isNull(), loadWaitMs);
}

void TestRecords::indexesKeepResults()
{
    BuVeskArchiveCategoryLevelData* level = cat->level(0);
    BuSysArchiveOrderData year;
    year.columnId = QStringLiteral("ND");
    BuSysArchiveOrderData item;
    item.columnId = QStringLiteral("JH");
    item.sortType = 1;
    // Default orders: ND ascending, then JH with sortType 1.
    level->orders = {year, item};
    BuSysArchiveIncreasementData rule;
    rule.columnId = QStringLiteral("JH");
    rule.conditionColumnId = QStringLiteral("ND");
    level->increasements = {rule};

    const QStringList ids = {"QZH", "ND", "JG", "JH"};
    for (int i = 0; i < 40; ++i) {
        // Every fourth record gets QZH "z002", ND cycles 2018 to 2020, JG alternates, and JH is
        // (i*7) % 13.
        const QStringList values = {i % 4 ? "Z001" : "z002", QString::number(2018 + i % 3), i % 2 ? "BGS" : "CWK",
                                    QString::number((i * 7) % 13)};
        // I9, I19, I29 and I39 go to the collection zone: 36 arranged and 4 collection records.
        QCOMPARE(insert(QStringLiteral("I%1").arg(i), ids, values, i % 10 == 9 ? Collection : 0), QString());
    }
    // Removing I4 leaves 35 current arranged records.
    QCOMPARE(store->remove("I4"), QString());

    // The loads as the business layer makes them: sort keys by physical name.
    QList<BuSysArchiveOrderData> sort = level->orders;
    sort[0].columnId = QStringLiteral("C2");
    sort[1].columnId = QStringLiteral("C5");
    sort[1].isNumber = true;
    struct Load
    {
        QList<VeskArchiveLevelFilterData> filters;
        QList<VeskArchiveLevelFilterData> second;
        bool sorted;
        int start;
        int pageSize;
    };
    // Loads with and without filters, second filters, sort keys and paging, plus one of the
    // collection zone.
    const QList<Load> loads = {
        {{}, {}, false, 0, 0},
        {{}, {}, true, 0, 0},
        {{filterOf("QZH|=|Z001")}, {}, true, 3, 7},
        {{filterOf("QZH|=|z001")}, {filterOf("JG|=|BGS")}, false, 2, 5},
        {{}, {filterOf("JG|=|CWK")}, true, 0, 0},
        {{}, {}, true, Collection, 0},
    };
    auto run = [&]() {
        QList<QStringList> results;
        for (const Load& load : loads) {
            QList<VeskArchiveLevelRecordData> records;
            int total = -1;
            const QString error
                = store->load(records, load.filters, load.second, load.sorted ? sort : QList<BuSysArchiveOrderData>(),
                              load.start, load.pageSize, &total);
            // Each result holds the error text, the total and the ids, so any difference shows.
            results.append(QStringList{error, QString::number(total)} + sysIds(records));
        }
        return results;
    };
    const QList<QStringList> before = run();
    // The unfiltered sorted load returns the error, the total and 35 ids.
    QCOMPARE(before.at(1).size(), 2 + 35);
    QCOMPARE(store->createIndexes(), QString());
    // A second call must succeed when the indexes already exist.
    QCOMPARE(store->createIndexes(), QString());
    QVERIFY(
        StoreFixture::scalar(QStringLiteral("select count(0) from sqlite_master where type='index' and tbl_name='%1'")
                                 .arg(store->tableName))
            .toInt()
        >= 8);
    // The indexes must not change any result, total or order.
    QCOMPARE(run(), before);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
