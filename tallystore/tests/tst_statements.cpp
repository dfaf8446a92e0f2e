/*
 * Checks the SQL text that LevelStatements makes for one record level, and that each whole
 * statement prepares against real tables. initTestCase opens the store fixture, creates the tables
 * of one test category and gives its first level two automatic-number rules and one combine rule.
 * builders_data lists, per row, a builder kind, its string arguments, the exact SQL expected and
 * the expected error text. For every row, builders makes a fresh LevelStatements for level 0 and
 * user "clerk" and lets build turn the strings into that builder's real arguments. It then
 * compares both outputs and prepares each complete statement through DBHelper.
 */
#include <QtTest>

#include <memory>

#include "sqlaide/dbhelper.h"
#include "storefixture.h"
#include "tallystore/levelstatements.h"

// The statement builders of the record store are pure functions of the level's
// configuration: one table of cases gives each builder its arguments and the
// exact text it must make, and every text must prepare on the real tables.
namespace {

// Five columns, given as column id, table column and two more fields; the rows show ids QZH, ND,
// JH, DH and TM landing in table columns C1 to C5 in that order.
QList<TestColumn> statementColumns()
{
    // ND and JH carry an "int" type; the number-filter rows expect ND's column as cast([C2] as
    // int), while the text columns are compared bare.
    return {
        {QStringLiteral("QZH"), QStringLiteral("C1"), QStringLiteral("0001")},
        {QStringLiteral("ND"), QStringLiteral("C2"), QStringLiteral("0002"), QStringLiteral("int")},
        {QStringLiteral("JH"), QStringLiteral("C3"), QString(), QStringLiteral("int")},
        {QStringLiteral("DH"), QStringLiteral("C4"), QStringLiteral("0010")},
        {QStringLiteral("TM"), QStringLiteral("C5"), QStringLiteral("0020")},
    };
}

} // namespace

// Table-driven: builders runs once per row of builders_data, and every row shares the tables and
// level made once in initTestCase.
class TestStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builders_data();
    void builders();

private:
    // Maps a row's kind and string arguments onto one LevelStatements call; error is filled only
    // by the builders that report one (inc, fillZero, combine).
    QString build(const LevelStatements& statements, const QString& kind, const QStringList& args,
                  QString* error) const;

    // Opened in initTestCase before any tables are created; the DBHelper in builders prepares
    // against the database it holds.
    StoreFixture fixture;
    // Owned here, created in initTestCase and kept for all rows, because each row reads its
    // level(0) with the increment and combine rules set there.
    std::unique_ptr<TestCategory> cat;
};

void TestStatements::initTestCase()
{
    // Everything after needs an open store; QVERIFY returns from initTestCase on failure, so no
    // tables or rules are set up.
    QVERIFY(fixture.open());
    // Category "ST" with one level; the expected SQL names its table [ST_1].
    cat.reset(new TestCategory(QStringLiteral("ST"), 1, statementColumns()));
    // An empty string means the tables were made; any other text is the failure and fails the test
    // case.
    QCOMPARE(cat->createTables(), QString());
    BuVeskArchiveCategoryLevelData* level = cat->level(0);
    BuSysArchiveIncreasementData inc;
    inc.columnId = QStringLiteral("JH");
    inc.conditionColumnId = QStringLiteral("QZH");
    // A copy of the first rule with only the condition changed, so JH gets two rules, one per
    // condition column; the "automatic number" rows expect both a.[C1]=b.[C1] and a.[C2]=b.[C2].
    BuSysArchiveIncreasementData byYear = inc;
    byYear.conditionColumnId = QStringLiteral("ND");
    level->increasements = {inc, byYear};
    // Builds one combine part for target column DH; isColumn true means text is a column id, false
    // means it is literal text.
    auto part = [](const QString& text, bool isColumn) {
        BuSysArchiveCombineData p;
        p.columnId = QStringLiteral("DH");
        p.conditionString = text;
        p.isColumnId = isColumn;
        return p;
    };
    // GONE is not a column of the level; the "combined with a missing part" row expects it and one
    // of the two "-" around it to leave no trace, giving [C1]||'-'||[C3].
    level->combines = {part("QZH", true), part("-", false), part("GONE", true), part("-", false), part("JH", true)};
}

QString TestStatements::build(const LevelStatements& s, const QString& kind, const QStringList& args,
                              QString* error) const
{
    // value() gives an empty string when there are no arguments, and toInt gives 0 for text that
    // is not a number, so kinds whose first argument is an id still get a harmless n0.
    const QString a0 = args.value(0);
    const int n0 = a0.toInt();
    // Every argument becomes one filter, in order; the joiner of a term links it to the term
    // before it.
    if (kind == QLatin1String("filter")) {
        QList<VeskArchiveLevelFilterData> filters;
        for (const QString& arg : args)
            filters.append(filterOf(arg));
        return s.filter(filters);
    }
    if (kind == QLatin1String("orderBy")) {
        QList<BuSysArchiveOrderData> orders;
        for (const QString& arg : args)
            orders.append(orderOf(arg));
        return s.orderBy(orders);
    }
    // Passes columns C1 and C5, one filter and an empty third list; a missing total defaults to -1
    // before conversion.
    if (kind == QLatin1String("select")) {
        QString count;
        // Arguments: start, page size, filter, sort key ("" none), the known total (none: unknown).
        bool backwards = false;
        const QString sql = s.select({QStringLiteral("C1"), QStringLiteral("C5")}, {filterOf(args.value(2))}, {},
                                     !args.value(3).isEmpty() ? QList<BuSysArchiveOrderData>{orderOf(args.at(3))}
                                                              : QList<BuSysArchiveOrderData>(),
                                     n0, args.value(1).toInt(), &count, args.value(4, QStringLiteral("-1")).toInt(),
                                     &backwards);
        // Both statements are joined with " ;; ", which builders splits on. The backwards marker
        // starts with "--", so it stays an SQL comment at the end of the first statement and does
        // not stop it preparing.
        return sql + (backwards ? QStringLiteral(" -- backwards ;; ") : QStringLiteral(" ;; ")) + count;
    }
    if (kind == QLatin1String("selectOne"))
        return s.selectOne(QStringLiteral("select [sys_id] "), {QStringLiteral("C3")}, a0);
    if (kind == QLatin1String("equalRecords"))
        return s.equalRecords(n0);
    if (kind == QLatin1String("insert"))
        return s.insert({QStringLiteral("C1"), QStringLiteral("C5")}, n0, args.value(1) == QLatin1String("bound"),
                        QStringLiteral("R1"), args.mid(2));
    if (kind == QLatin1String("update"))
        return s.update({QStringLiteral("C5")}, n0 != 0, args.value(1) == QLatin1String("bound"), QStringLiteral("R1"),
                        args.mid(2));
    if (kind == QLatin1String("remove"))
        return s.remove(a0);
    if (kind == QLatin1String("shiftOrders"))
        return s.shiftOrders(n0, args.value(1).toInt(), args.value(2).toInt());
    if (kind == QLatin1String("updateOrder"))
        return s.updateOrder(a0, args.value(1));
    if (kind == QLatin1String("clearColumn"))
        return s.clearColumn(a0);
    if (kind == QLatin1String("inc"))
        return s.inc(a0, args.value(1), error);
    if (kind == QLatin1String("fillZero"))
        return s.fillZero(a0, args.value(1), args.value(2), error);
    if (kind == QLatin1String("combine"))
        return s.combine(a0, args.value(1), error);
    if (kind == QLatin1String("numbering"))
        return s.numbering(a0);
    if (kind == QLatin1String("fileCount"))
        return s.fileCount(a0, args.value(1).toInt());
    if (kind == QLatin1String("fullSearchIndexFlag"))
        return s.fullSearchIndexFlag(a0, args.value(1) == QLatin1String("1"));
    // Matches no expected text, so a misspelled kind in a row fails the compare instead of passing
    // quietly.
    return QStringLiteral("<unknown builder>");
}

void TestStatements::builders_data()
{
    // Error holds the exact message the builder must report; an empty string means none.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("filter equal text") << QStringLiteral("filter") << QStringList{"QZH|=|Z001"}
                                       << QStringLiteral("[C1] = 'Z001'") << QStringLiteral("");
    // The like value gets % on both sides, and its own % and _ are escaped with a backslash:
    // 50%_off becomes '%50\%\_off%' with escape '\'.
    QTest::newRow("filter contains text")
        << QStringLiteral("filter") << QStringList{"TM|like|50%_off"}
        << QStringLiteral("[C5] like '%50\\%\\_off%' escape '\\'") << QStringLiteral("");
    QTest::newRow("filter number comparison") << QStringLiteral("filter") << QStringList{"ND|>=|2020"}
                                              << QStringLiteral("cast([C2] as int) >= '2020'") << QStringLiteral("");
    // On the int column like keeps the escape clause but adds no % around the value, so '20'
    // matches only the whole number.
    QTest::newRow("filter number like") << QStringLiteral("filter") << QStringList{"ND|like|20"}
                                        << QStringLiteral("cast([C2] as int) like '20' escape '\\'")
                                        << QStringLiteral("");
    // An empty value gives no space after the operator: [C5] =''.
    QTest::newRow("filter empty value") << QStringLiteral("filter") << QStringList{"TM|=|"}
                                        << QStringLiteral("[C5] =''") << QStringLiteral("");
    QTest::newRow("filter or joins") << QStringLiteral("filter") << QStringList{"QZH|=|A", "QZH|=|B|or"}
                                     << QStringLiteral("[C1] = 'A' or [C1] = 'B'") << QStringLiteral("");
    // Long lists nest as a balanced tree (SQLite refuses expressions nested
    // 1000 deep); "and" binds before "or", as in the plain chain.
    QTest::newRow("filter five or joins nest as a balanced tree")
        << QStringLiteral("filter") << QStringList{"QZH|=|A", "QZH|=|B|or", "QZH|=|C|or", "QZH|=|D|or", "QZH|=|E|or"}
        << QStringLiteral("([C1] = 'A' or [C1] = 'B') or ([C1] = 'C' or ([C1] = 'D' or [C1] = 'E'))")
        << QStringLiteral("");
    // The and-chain B, C sits in parentheses, and D joins by or, so D and E bind together: A and
    // (B and C) or D and E.
    QTest::newRow("filter and binds before or")
        << QStringLiteral("filter") << QStringList{"QZH|=|A", "TM|=|B|and", "TM|=|C|and", "QZH|=|D|or", "TM|=|E|and"}
        << QStringLiteral("[C1] = 'A' and ([C5] = 'B' and [C5] = 'C') or [C1] = 'D' and [C5] = 'E'")
        << QStringLiteral("");
    // The dropped NOPE term takes its "or" with it, so B joins by its own "and": A and B or C.
    QTest::newRow("filter dropped term leaves the next joiner")
        << QStringLiteral("filter") << QStringList{"QZH|=|A", "NOPE|=|x|or", "TM|=|B|and", "TM|=|C|or"}
        << QStringLiteral("[C1] = 'A' and [C5] = 'B' or [C5] = 'C'") << QStringLiteral("");
    // One term is dropped for its column and one for its operator; the kept value it's has its
    // quote doubled to 'it''s'.
    QTest::newRow("filter unknown column and operator dropped")
        << QStringLiteral("filter") << QStringList{"NOPE|=|x", "TM|;drop|x", "TM|<|it's"}
        << QStringLiteral("[C5] < 'it''s'") << QStringLiteral("");
    // With no keys, the order ends in [sys_userorder],[sys_order]; every order row keeps that pair
    // as the last keys.
    QTest::newRow("order none") << QStringLiteral("orderBy") << QStringList{}
                                << QStringLiteral(" order by [sys_userorder],[sys_order]") << QStringLiteral("");
    // A key may be written as the table column (C1) or as the column id (JH becomes C3); "number"
    // casts to float, and desc follows the cast.
    QTest::newRow("order text and number descending")
        << QStringLiteral("orderBy") << QStringList{"C1||", "JH|number|desc"}
        << QStringLiteral(" order by [C1] , CAST([C3] as float)  desc , [sys_userorder],[sys_order]")
        << QStringLiteral("");
    QTest::newRow("order unknown key dropped")
        << QStringLiteral("orderBy") << QStringList{"NOPE||"} << QStringLiteral(" order by [sys_userorder],[sys_order]")
        << QStringLiteral("");
    // Start 0 gives LIMIT 50 with no offset; the count statement repeats the same where clause
    // without order or limit.
    QTest::newRow("select first page")
        << QStringLiteral("select") << QStringList{"0", "50", "TM|like|x"}
        << QStringLiteral(
               "select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
               "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C5] "
               "like '%x%' escape '\\') order by [sys_userorder],[sys_order] LIMIT 50 ;; select count(0)  from [ST_1] "
               "where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C5] like '%x%' escape '\\')")
        << QStringLiteral("");
    QTest::newRow("select later page")
        << QStringLiteral("select") << QStringList{"100", "50", "QZH|=|A"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 "
                          "and ([C1] = 'A') order by [sys_userorder],[sys_order] LIMIT 100,50 ;; select count(0)  from "
                          "[ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C1] = 'A')")
        << QStringLiteral("");
    // From 1000000000 up the zone condition flips to >= 1000000000, and the offset is measured
    // from there: 1000000020 gives LIMIT 20,10.
    QTest::newRow("select collection page")
        << QStringLiteral("select") << QStringList{"1000000020", "10", "QZH|=|A"}
        << QStringLiteral(
               "select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
               "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder] >= 1000000000  and "
               "([C1] = 'A') order by [sys_userorder],[sys_order] LIMIT 20,10 ;; select count(0)  from [ST_1] where "
               "[sys_isdel]=0  and [sys_userorder] >= 1000000000  and ([C1] = 'A')")
        << QStringLiteral("");
    // With a sort key, the zone term is written as +[sys_userorder]; in SQLite a unary + keeps
    // that term from using an index on the column.
    QTest::newRow("select sorted arranged page")
        << QStringLiteral("select") << QStringList{"0", "50", "QZH|=|A", "C1||"}
        << QStringLiteral(
               "select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
               "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and +[sys_userorder]<1000000000 and ([C1] "
               "= 'A') order by [C1] , [sys_userorder],[sys_order] LIMIT 50 ;; select count(0)  from [ST_1] where "
               "[sys_isdel]=0  and +[sys_userorder]<1000000000 and ([C1] = 'A')")
        << QStringLiteral("");
    // Page size 0 drops LIMIT altogether, and an all-dropped filter leaves no "and (...)" group in
    // either statement.
    QTest::newRow("select whole zone")
        << QStringLiteral("select") << QStringList{"0", "0", "NOPE|=|x"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 "
                          "order by [sys_userorder],[sys_order] ;; select count(0)  from [ST_1] where [sys_isdel]=0  "
                          "and [sys_userorder]<1000000000")
        << QStringLiteral("");
    // With the number of matching rows known, a page of the second half is read
    // from the end: every key turned round, the rows after the page skipped.
    QTest::newRow("select page from the end")
        << QStringLiteral("select") << QStringList{"60", "50", "QZH|=|A", "", "120"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 "
                          "and ([C1] = 'A') order by [sys_userorder] desc,[sys_order] desc LIMIT 10,50 -- backwards ;; "
                          "select count(0)  from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C1] "
                          "= 'A')")
        << QStringLiteral("");
    // In-zone start 100 of total 120 is read from the end: 120-100-50 is -30, so the offset
    // becomes 0 and the size 20, the rows left. The user's JH desc key turns round to ascending,
    // and the two order columns get desc.
    QTest::newRow("select last partial collection page from the end")
        << QStringLiteral("select") << QStringList{"1000000100", "50", "QZH|=|A", "JH|number|desc", "120"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder] >= "
                          "1000000000  and ([C1] = 'A') order by CAST([C3] as float) , [sys_userorder] desc,[sys_order] "
                          "desc LIMIT 0,20 -- backwards ;; select count(0)  from [ST_1] where [sys_isdel]=0  and "
                          "[sys_userorder] >= 1000000000  and ([C1] = 'A')")
        << QStringLiteral("");
    // Start 35 lies below half of 120 and stays forward as LIMIT 35,50; the row before, with start
    // 60, is read from the end with offset 120-60-50=10.
    QTest::newRow("select page of the first half with a known total")
        << QStringLiteral("select") << QStringList{"35", "50", "QZH|=|A", "", "120"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 "
                          "and ([C1] = 'A') order by [sys_userorder],[sys_order] LIMIT 35,50 ;; select count(0)  from "
                          "[ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C1] = 'A')")
        << QStringLiteral("");
    // A start equal to the known total is read forward, LIMIT 120,50, with no backwards marker.
    QTest::newRow("select page at the known total")
        << QStringLiteral("select") << QStringList{"120", "50", "QZH|=|A", "", "120"}
        << QStringLiteral("select [sys_userorder], [sys_istransfer], [sys_isborrow], [sys_fullsearchindex], [sys_id], "
                          "[sys_filenumber] ,[C1],[C5] from [ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 "
                          "and ([C1] = 'A') order by [sys_userorder],[sys_order] LIMIT 120,50 ;; select count(0)  from "
                          "[ST_1] where [sys_isdel]=0  and [sys_userorder]<1000000000 and ([C1] = 'A')")
        << QStringLiteral("");
    // The prefix text is used verbatim and ",[C3]" follows; the id is quoted by the builder, its
    // quote doubled.
    QTest::newRow("select one record")
        << QStringLiteral("selectOne") << QStringList{"it's"}
        << QStringLiteral("select [sys_id] ,[C3] from [ST_1] where [sys_id]='it''s' and +[sys_isdel]=0")
        << QStringLiteral("");
    // Start 0 picks the zone below 1000000000; the group by lists all five columns of the level in
    // column order.
    QTest::newRow("equal records arranged")
        << QStringLiteral("equalRecords") << QStringList{"0"}
        << QStringLiteral("select count([sys_id])  from [ST_1] where [sys_isdel]=0 and [sys_userorder] < 1000000000 "
                          "group by [C1],[C2],[C3],[C4],[C5] having COUNT(*) > 1")
        << QStringLiteral("");
    QTest::newRow("equal records collected")
        << QStringLiteral("equalRecords") << QStringList{"1000000000"}
        << QStringLiteral("select count([sys_id])  from [ST_1] where [sys_isdel]=0 and [sys_userorder] >= 1000000000 "
                          "group by [C1],[C2],[C3],[C4],[C5] having COUNT(*) > 1")
        << QStringLiteral("");
    // The new order is one past the zone's largest, or 1 in an empty zone; values are quoted and
    // the user name ends the list.
    QTest::newRow("insert quoted")
        << QStringLiteral("insert") << QStringList{"0", "quoted", "a", "it's"}
        << QStringLiteral(
               "insert into [ST_1] ([sys_userorder], [sys_id],[C1],[C5],[sys_userid]) values((select ifnull((select "
               "max([sys_userorder])+1 from [ST_1] where [sys_userorder]<1000000000), 1)), 'R1','a','it''s','clerk')")
        << QStringLiteral("");
    // In the upper zone the fallback order is 1000000000; :0 binds the id and :1 and :2 bind C1
    // and C5.
    QTest::newRow("insert bound collected")
        << QStringLiteral("insert") << QStringList{"1000000000", "bound"}
        << QStringLiteral(
               "insert into [ST_1] ([sys_userorder], [sys_id],[C1],[C5],[sys_userid]) values((select ifnull((select "
               "max([sys_userorder])+1 from [ST_1] where [sys_userorder]>=1000000000), 1000000000)), :0,:1,:2,'clerk')")
        << QStringLiteral("");
    // The value missing for C5 is written as ''.
    QTest::newRow("insert missing value")
        << QStringLiteral("insert") << QStringList{"0", "quoted", "only one"}
        << QStringLiteral(
               "insert into [ST_1] ([sys_userorder], [sys_id],[C1],[C5],[sys_userid]) values((select ifnull((select "
               "max([sys_userorder])+1 from [ST_1] where [sys_userorder]<1000000000), 1)), 'R1','only one','','clerk')")
        << QStringLiteral("");
    QTest::newRow("update quoted") << QStringLiteral("update") << QStringList{"0", "quoted", "x"}
                                   << QStringLiteral("update [ST_1] set [C5]='x',[sys_userid]='clerk',[sys_time] = "
                                                     "datetime('now','localtime') where [sys_id]='R1'")
                                   << QStringLiteral("");
    // Moves the record to one past the largest order of the lower zone; the id binds as :0 and C5
    // as :1.
    QTest::newRow("update bound to the end")
        << QStringLiteral("update") << QStringList{"1", "bound"}
        << QStringLiteral("update [ST_1] set [sys_userorder] = (select ifnull((select max([sys_userorder])+1 from "
                          "[ST_1] where [sys_userorder]<1000000000), 1)),[C5]=:1,[sys_userid]='clerk',[sys_time] = "
                          "datetime('now','localtime') where [sys_id]=:0")
        << QStringLiteral("");
    // Removal only marks the row deleted and clears the full-text flag; the id is passed already
    // quoted and used verbatim.
    QTest::newRow("remove quoted")
        << QStringLiteral("remove") << QStringList{"'R1'"}
        << QStringLiteral("update [ST_1] set [sys_fullsearchindex]=0,[sys_isdel]=1, [sys_userid]='clerk',[sys_time] = "
                          "datetime('now','localtime') where [sys_id]='R1'")
        << QStringLiteral("");
    QTest::newRow("remove bound")
        << QStringLiteral("remove") << QStringList{":0"}
        << QStringLiteral("update [ST_1] set [sys_fullsearchindex]=0,[sys_isdel]=1, [sys_userid]='clerk',[sys_time] = "
                          "datetime('now','localtime') where [sys_id]=:0")
        << QStringLiteral("");
    // Arguments are from, to and zone start: with to -1 every order from 5 up in the lower zone
    // moves up by one.
    QTest::newRow("shift from on") << QStringLiteral("shiftOrders") << QStringList{"5", "-1", "0"}
                                   << QStringLiteral("update [ST_1] set [sys_userorder]=[sys_userorder]+1 where "
                                                     "[sys_userorder] >= 5 and [sys_userorder]<1000000000")
                                   << QStringLiteral("");
    // A target below the start shifts the range 3..9 up by one.
    QTest::newRow("shift up") << QStringLiteral("shiftOrders") << QStringList{"9", "3", "0"}
                              << QStringLiteral(
                                     "update [ST_1] set [sys_userorder]=[sys_userorder]+1 where [sys_userorder] >= 3 "
                                     "and [sys_userorder]<=9 and [sys_userorder]<1000000000")
                              << QStringLiteral("");
    // A target above the start shifts 3..9 down by one instead; zone start 1000000000 selects the
    // upper zone.
    QTest::newRow("shift down collected")
        << QStringLiteral("shiftOrders") << QStringList{"3", "9", "1000000000"}
        << QStringLiteral("update [ST_1] set [sys_userorder]=[sys_userorder]-1 where [sys_userorder] >= 3 and "
                          "[sys_userorder]<=9 and [sys_userorder]>=1000000000")
        << QStringLiteral("");
    // Both id and order text are placed verbatim, so callers quote or bind them.
    QTest::newRow("order number quoted") << QStringLiteral("updateOrder") << QStringList{"'R1'", "7"}
                                         << QStringLiteral("update [ST_1] set [sys_userorder]=7 where [sys_id]='R1'")
                                         << QStringLiteral("");
    QTest::newRow("order number bound")
        << QStringLiteral("updateOrder") << QStringList{":0", "cast(:1 as integer)"}
        << QStringLiteral("update [ST_1] set [sys_userorder]=cast(:1 as integer) where [sys_id]=:0")
        << QStringLiteral("");
    // Takes the table column C5 directly and has no where clause, so it empties that column in
    // every row of the table.
    QTest::newRow("clear column") << QStringLiteral("clearColumn") << QStringList{"C5"}
                                  << QStringLiteral("update [ST_1] set [C5]=''") << QStringLiteral("");
    // The number is one past the largest cast C3 among live rows ordered before this one that
    // share C1 and C2, the two condition columns set in initTestCase, or 1 if there are none.
    QTest::newRow("automatic number")
        << QStringLiteral("inc") << QStringList{"JH", "'R1'"}
        << QStringLiteral("update [ST_1] set [C3]=(select ifnull(max(cast(b.[C3] as int))+1,1) from [ST_1] as a, "
                          "[ST_1] as b where a.[sys_userorder] > b.[sys_userorder] and a.[sys_id] <> b.[sys_id] and "
                          "b.[sys_isdel]=0 and a.[sys_userorder]<1000000000 and a.[C1]=b.[C1] and a.[C2]=b.[C2] and "
                          "a.[sys_id]='R1') where [sys_id]='R1'")
        << QStringLiteral("");
    QTest::newRow("automatic number bound")
        << QStringLiteral("inc") << QStringList{"JH", ":0"}
        << QStringLiteral(
               "update [ST_1] set [C3]=(select ifnull(max(cast(b.[C3] as int))+1,1) from [ST_1] as a, [ST_1] as b "
               "where a.[sys_userorder] > b.[sys_userorder] and a.[sys_id] <> b.[sys_id] and b.[sys_isdel]=0 and "
               "a.[sys_userorder]<1000000000 and a.[C1]=b.[C1] and a.[C2]=b.[C2] and a.[sys_id]=:0) where [sys_id]=:0")
        << QStringLiteral("");
    // TM has no rule: the builder gives no SQL and no error, and builders skips preparing.
    QTest::newRow("no automatic number rule")
        << QStringLiteral("inc") << QStringList{"TM", "'R1'"} << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("automatic number unknown column")
        << QStringLiteral("inc") << QStringList{"NOPE", "'R1'"} << QStringLiteral("") << QStringLiteral("存在未知列");
    // The length is clamped to 0..4000; printf('%0*d', 4, 0) gives '0000'. For a C3 of '7' this is
    // '00007', and its last 4 characters give '0007'. Values already 4 long or longer are kept.
    QTest::newRow("zero fill") << QStringLiteral("fillZero") << QStringList{"JH", "'R1'", "4"}
                               << QStringLiteral(
                                      "update [ST_1] set [C3]=(case when length(ifnull([C3],'')) < min(max(4,0),4000) "
                                      "then substr(printf('%0*d', min(max(4,0),4000), 0) || ifnull([C3],''), "
                                      "-min(max(4,0),4000)) else [C3] end) where [sys_id]='R1' and +[sys_isdel]=0")
                               << QStringLiteral("");
    QTest::newRow("zero fill bound length")
        << QStringLiteral("fillZero") << QStringList{"JH", ":0", "cast(:1 as integer)"}
        << QStringLiteral(
               "update [ST_1] set [C3]=(case when length(ifnull([C3],'')) < min(max(cast(:1 as integer),0),4000) then "
               "substr(printf('%0*d', min(max(cast(:1 as integer),0),4000), 0) || ifnull([C3],''), -min(max(cast(:1 as "
               "integer),0),4000)) else [C3] end) where [sys_id]=:0 and +[sys_isdel]=0")
        << QStringLiteral("");
    QTest::newRow("zero fill unknown column") << QStringLiteral("fillZero") << QStringList{"NOPE", "'R1'", "4"}
                                              << QStringLiteral("") << QStringLiteral("存在未知列");
    // The parts are joined with || after a leading '' and read from the same record by id.
    QTest::newRow("combined with a missing part")
        << QStringLiteral("combine") << QStringList{"DH", "'R1'"}
        << QStringLiteral("update [ST_1] set [C4]=(select ''||[C1]||'-'||[C3] from [ST_1] where [sys_id]='R1') where "
                          "[sys_id]='R1' and +[sys_isdel]=0")
        << QStringLiteral("");
    QTest::newRow("not combined") << QStringLiteral("combine") << QStringList{"TM", "'R1'"} << QStringLiteral("")
                                  << QStringLiteral("");
    QTest::newRow("combined unknown column") << QStringLiteral("combine") << QStringList{"NOPE", "'R1'"}
                                             << QStringLiteral("") << QStringLiteral("存在未知列");
    // Both the value and the id are bound, :1 and :0; unlike inc, an unknown column gives empty
    // text with no error.
    QTest::newRow("numbering value") << QStringLiteral("numbering") << QStringList{"JH"}
                                     << QStringLiteral("update [ST_1] set [C3]=:1 where [sys_id]=:0")
                                     << QStringLiteral("");
    QTest::newRow("numbering unknown column")
        << QStringLiteral("numbering") << QStringList{"NOPE"} << QStringLiteral("") << QStringLiteral("");
    // Here the builder quotes the bare id itself and also clears the full-text flag.
    QTest::newRow("file count")
        << QStringLiteral("fileCount") << QStringList{"R1", "3"}
        << QStringLiteral("update [ST_1] set [sys_fullsearchindex]=0, [sys_filenumber]=3  where [sys_id] = 'R1'")
        << QStringLiteral("");
    QTest::newRow("full-text flag") << QStringLiteral("fullSearchIndexFlag") << QStringList{"R1", "1"}
                                    << QStringLiteral("update [ST_1] set [sys_fullsearchindex]=1 where [sys_id] = 'R1'")
                                    << QStringLiteral("");
}

void TestStatements::builders()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    // Built anew for each row from level 0; "clerk" is the user name the expected SQL writes into
    // [sys_userid].
    const LevelStatements statements(cat->level(0), QStringLiteral("clerk"));
    QString madeError;
    const QString sql = build(statements, kind, args, &madeError);
    QCOMPARE(sql, expected);
    QCOMPARE(madeError, error);

    // Whole statements prepare on the level's tables.
    const QStringList whole = sql.split(QStringLiteral(" ;; "));
    // Filter and order texts are fragments, not statements, and empty results have nothing to
    // prepare.
    if (kind == QLatin1String("filter") || kind == QLatin1String("orderBy") || sql.isEmpty())
        return;
    DBHelper db;
    for (const QString& text : whole) {
        // A null handle fails the row, and the message shows the statement text; each prepared
        // handle is passed back to endParpare.
        void* prepared = db.parpare(text);
        QVERIFY2(prepared, qPrintable(text));
        db.endParpare(prepared);
    }
}

// Runs the tests with a console application, with no GUI.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
