/*
 * Tests the stores of archive configuration: categories, their record tables, cloning, columns,
 * rule tables, reports, templates, column types and option lists, all on one database opened once.
 * Each store is built on a DbUser with only sysId set, either the administrator or a clerk. The
 * checks pin down shared rules. Ids and column ids come back upper-cased while names and literal
 * text keep their case. Deleting nothing reports a fixed error text. A read that cannot run
 * returns an error instead of an empty list.
 */
#include <QtTest>

#include "storefixture.h"
#include "tallystore/dbsysarchivesattachment.h"
#include "tallystore/dbsysarchivescategory.h"
#include "tallystore/dbsysarchivescolumn.h"
#include "tallystore/dbsysarchivescolumntemplate.h"
#include "tallystore/dbsysarchivescombine.h"
#include "tallystore/dbsysarchivescombox.h"
#include "tallystore/dbsysarchivesfillzero.h"
#include "tallystore/dbsysarchivesincreasement.h"
#include "tallystore/dbsysarchiveslink.h"
#include "tallystore/dbsysarchivesorder.h"
#include "tallystore/dbsysarchivesreport.h"
#include "tallystore/dbsysarchivestemplate.h"
#include "tallystore/dbsyscombox.h"
#include "tallystore/dbuser.h"

namespace {

// Rule tables a category clone is expected to copy; each gets two rows before the clone and is
// checked after it.
const char* const cloneTables[] = {
    "sys_archives_column", "sys_archives_attachment", "sys_archives_combine",
    "sys_archives_combox", "sys_archives_fillzero",   "sys_archives_increasement",
    "sys_archives_link",   "sys_archives_report",     "sys_archives_report_item",
    "sys_combox",          "sys_archives_viewsort",
};

// First value of a query's result as an int.
int count(const QString& sql)
{
    return StoreFixture::scalar(sql).toInt();
}

} // namespace

// Slots share the database and run in declaration order; tables renamed inside a slot are renamed
// back at its end so later slots find them.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void categoryRowsAndPrivileges();
    void tableCreation();
    void cloneCopiesEveryRuleTable();
    void softDeleteKeepsTables();

    void columnsRoundTrip();
    void ruleRowsAndCaseRules();
    void removeAllOfEmptyLevel_data();
    void removeAllOfEmptyLevel();
    void failedReadsReportAnError();
    void reports();
    void templatesAndColumnTypes();
    void optionLists();

private:
    StoreFixture fixture;
    DbUser admin;
    DbUser clerk;
};

void TestConfig::initTestCase()
{
    QVERIFY(fixture.open());
    admin.sysId = DbUser::adminSysId();
    clerk.sysId = QStringLiteral("CLERK-ID");
}

void TestConfig::categoryRowsAndPrivileges()
{
    DbSysArchivesCategory store(&admin);
    // Category ids are given in mixed case and come back upper-cased; names keep their quotes.
    QCOMPARE(store.add("UNIT-1", BuSysArchiveCategoryData("cat-b", "文书'档案", "tpl-1", "cat-b")), QString());
    QCOMPARE(store.add("UNIT-1", BuSysArchiveCategoryData("CAT-A", "照片", "TPL-1", "CAT-A")), QString());
    QCOMPARE(store.add("UNIT-2", BuSysArchiveCategoryData("CAT-C", "其他", "TPL-1", "CAT-C")), QString());
    // order sets the list order: CAT-A at 1 comes before CAT-B at 2, and UNIT-2's category is not
    // listed.
    StoreFixture::exec("update [sys_archives_category] set [order]=2 where [sys_id]='cat-b'");
    StoreFixture::exec("update [sys_archives_category] set [order]=1 where [sys_id]='CAT-A'");

    QList<BuSysArchiveCategoryData> list;
    QCOMPARE(store.getList("UNIT-1", &list), QString());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).sysId, QStringLiteral("CAT-A"));
    QCOMPARE(list.at(1).sysId, QStringLiteral("CAT-B"));
    QCOMPARE(list.at(1).name, QStringLiteral("文书'档案"));
    QCOMPARE(list.at(1).templateId, QStringLiteral("TPL-1"));
    QCOMPARE(list.at(1).tableName, QStringLiteral("CAT-B"));

    // Another account sees only the categories its privilege rows name.
    DbSysArchivesCategory clerkStore(&clerk);
    list.clear();
    QCOMPARE(clerkStore.getList("UNIT-1", &list), QString());
    QVERIFY(list.isEmpty());
    // The clerk's privilege row names the category in lower case and still matches CAT-B.
    StoreFixture::exec(
        "insert into [sys_privilege]([loginName],[complanyid],[archiveid]) values('CLERK-ID','UNIT-1','cat-b')");
    QCOMPARE(clerkStore.getList("UNIT-1", &list), QString());
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).sysId, QStringLiteral("CAT-B"));
}

void TestConfig::tableCreation()
{
    // Two levels with 50 data columns; createTables is expected to make TWO_1, TWO_2 and TWO_files
    // along with their indexes.
    TestCategory two(QStringLiteral("TWO"), 2, {{"TM", "C1", ""}}, 50);
    QCOMPARE(two.createTables(), QString());
    QCOMPARE(count("select count(0) from sqlite_master where type='table' and name in ('TWO_1','TWO_2','TWO_files')"),
             3);
    QCOMPARE(count("select count(0) from sqlite_master where type='index' and name in "
                   "('ix_TWO_1_sys_id','ix_TWO_2_sys_id','ix_TWO_1_sys_seconddir','ix_TWO_files_archiveid','ix_TWO_"
                   "files_sysid')"),
             5);
    QCOMPARE(count("select count(0) from pragma_table_info('TWO_1') where name='c50'"), 1);
    QCOMPARE(count("select count(0) from pragma_table_info('TWO_1') where name='c51'"), 0);
    // A level table has c1 to cN plus 12 other columns: 50 gives c50, no c51 and 62 in all, and
    // NOCOL with 0 data columns has just the 12.
    QCOMPARE(count("select count(0) from pragma_table_info('TWO_1')"), 50 + 12);

    DbSysArchivesCategory store(&admin);
    // Creating a table that already exists returns an error text naming it, and the attachment
    // table behaves the same.
    QCOMPARE(store.createTable("TWO", 1, 50), QStringLiteral("创建表[TWO]失败！"));
    QCOMPARE(store.createAttchmentTable("TWO"), QStringLiteral("创建附件表失败！"));
    QCOMPARE(store.createTable("NOCOL", 1, 0), QString());
    QCOMPARE(count("select count(0) from pragma_table_info('NOCOL_1')"), 12);
}

void TestConfig::cloneCopiesEveryRuleTable()
{
    const QString src = QStringLiteral("SRC-CAT");
    for (const char* table : cloneTables) {
        // Report items also need a reportid, which must survive the copy; for the other tables
        // both extras stay empty.
        const QString extra = QString::fromLatin1(table) == QLatin1String("sys_archives_report_item")
                                  ? QStringLiteral(",[reportid]")
                                  : QString();
        const QString extraValue = extra.isEmpty() ? QString() : QStringLiteral(",'REPORT-1'");
        // ROW-1 and ROW-2, at levels 1 and 2, for the source category in every table.
        for (int i = 1; i <= 2; ++i)
            QCOMPARE(StoreFixture::exec(
                         QStringLiteral("insert into [%1]([sys_id],[archiveid],[level]%2) values('ROW-%3','%4',%3%5)")
                             .arg(QLatin1String(table), extra)
                             .arg(i)
                             .arg(src, extraValue)),
                     1);
    }
    // Rows of another category stay where they are.
    StoreFixture::exec("insert into [sys_archives_column]([sys_id],[archiveid],[level]) values('OTHER','ELSE',1)");

    DbSysArchivesCategory store(&admin);
    // The copies keep sys_id and level under the new archiveid, and the ELSE row is not copied.
    QCOMPARE(store.clone(src, "NEW-CAT"), QString());
    for (const char* table : cloneTables) {
        const QString t = QString::fromLatin1(table);
        QCOMPARE(count(QStringLiteral("select count(0) from [%1] where [archiveid]='NEW-CAT'").arg(t)), 2);
        QCOMPARE(StoreFixture::column(
                     QStringLiteral("select [sys_id] from [%1] where [archiveid]='NEW-CAT' order by [sys_id]").arg(t)),
                 (QStringList{"ROW-1", "ROW-2"}));
    }
    QCOMPARE(
        count("select count(0) from [sys_archives_report_item] where [archiveid]='NEW-CAT' and [reportid]='REPORT-1'"),
        2);
    QCOMPARE(count("select count(0) from [sys_archives_column] where [archiveid]='ELSE'"), 1);

    // A category without configuration clones to nothing, successfully.
    QCOMPARE(store.clone("EMPTY-CAT", "NEW-EMPTY"), QString());

    // A failing copy names its statement.
    StoreFixture::exec("alter table [sys_archives_link] rename to [sys_archives_link_away]");
    QCOMPARE(store.clone(src, "THIRD"), QStringLiteral("Fail DbSysArchivesCategory::clone 7"));
    StoreFixture::exec("alter table [sys_archives_link_away] rename to [sys_archives_link]");
}

void TestConfig::softDeleteKeepsTables()
{
    DbSysArchivesCategory store(&admin);
    QCOMPARE(store.add("UNIT-9", BuSysArchiveCategoryData("GONE", "将删除", "TPL", "GONE")), QString());
    QCOMPARE(store.createTable("GONE", 1, 3), QString());
    // remove matches the id in any letter case and hides the category from getList, but its GONE_1
    // table stays.
    QCOMPARE(store.remove("gone"), QString());
    QList<BuSysArchiveCategoryData> list;
    QCOMPARE(store.getList("UNIT-9", &list), QString());
    QVERIFY(list.isEmpty());
    QCOMPARE(count("select count(0) from sqlite_master where name='GONE_1'"), 1);
    // An id with no row gives the fixed error text.
    QCOMPARE(store.remove("NEVER-THERE"), QStringLiteral("删除失败！"));
}

void TestConfig::columnsRoundTrip()
{
    DbSysArchivesColumn store(&admin);
    // The constructor argument is the level, read back as 2.
    BuSysArchiveColumnData column(2);
    column.sysId = QStringLiteral("col-1");
    column.archiveId = QStringLiteral("CFG");
    column.name = QStringLiteral("题'名");
    // With this column-template id the read-back column is expected to report isZTM().
    column.columnTemplateId = QStringLiteral("00000001-0001-0001-0020-000000000000");
    column.maxSize = 200;
    column.isFix = true;
    column.isNotNull = true;
    column.isEdit = false;
    column.isTable = false;
    column.tableOrder = 3;
    column.isShow = false;
    column.showOrder = 4;
    column.isSearch = false;
    column.searchOrder = 5;
    column.realColumnName = QStringLiteral("c7");
    // The second argument is the order: COL-1 at 1 lists before COL-2 at 2.
    QCOMPARE(store.add(column, 1), QString());
    BuSysArchiveColumnData second(2);
    second.sysId = QStringLiteral("COL-2");
    second.archiveId = QStringLiteral("CFG");
    QCOMPARE(store.add(second, 2), QString());

    QList<BuSysArchiveColumnData> list;
    QCOMPARE(store.getList("CFG", 2, &list), QString());
    QCOMPARE(list.size(), 2);
    const BuSysArchiveColumnData& back = list.first();
    QCOMPARE(back.sysId, QStringLiteral("COL-1"));
    QCOMPARE(back.archiveId, QStringLiteral("CFG"));
    QCOMPARE(back.level, 2);
    QCOMPARE(back.name, QStringLiteral("题'名"));
    QVERIFY(back.isZTM());
    QCOMPARE(back.maxSize, 200);
    QVERIFY(back.isFix && back.isNotNull && !back.isEdit && !back.isTable && !back.isShow && !back.isSearch);
    QCOMPARE(back.tableOrder, 3);
    QCOMPARE(back.showOrder, 4);
    QCOMPARE(back.searchOrder, 5);
    // realColumnName comes back upper-cased like the ids.
    QCOMPARE(back.realColumnName, QStringLiteral("C7"));
    QCOMPARE(list.at(1).sysId, QStringLiteral("COL-2"));

    // Appending twice gives the rows twice.
    QCOMPARE(store.getList("CFG", 2, &list), QString());
    QCOMPARE(list.size(), 4);

    QCOMPARE(store.remove("CFG", 2, "COL-2"), QString());
    // Removing a row that is already gone reports the fixed error text.
    QCOMPARE(store.remove("CFG", 2, "COL-2"), QStringLiteral("字段项删除失败"));
    QCOMPARE(store.removeAll("CFG", 2), QString());
    list.clear();
    QCOMPARE(store.getList("CFG", 2, &list), QString());
    QVERIFY(list.isEmpty());
}

void TestConfig::ruleRowsAndCaseRules()
{
    const QString cat = QStringLiteral("RULES");
    // Attachment name parts: only column ids are upper-cased; a literal keeps its text.
    DbSysArchivesAttachment attachments(&admin);
    BuSysArchiveAttachmentData literal;
    literal.sysId = "att-1";
    literal.archiveId = cat;
    literal.level = 1;
    literal.conditionString = QStringLiteral("scan_");
    BuSysArchiveAttachmentData col = literal;
    col.sysId = "att-2";
    col.conditionString = "dh-col";
    col.isColumnId = true;
    // The column part goes in with order 2 and the literal with order 1, so the literal reads
    // first.
    QCOMPARE(attachments.add(col, 2), QString());
    QCOMPARE(attachments.add(literal, 1), QString());
    QList<BuSysArchiveAttachmentData> parts;
    QCOMPARE(attachments.getList(cat, 1, &parts), QString());
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).conditionString, QStringLiteral("scan_"));
    QVERIFY(!parts.at(0).isColumnId);
    // Only the column-id part is upper-cased, its sysId included.
    QCOMPARE(parts.at(1).conditionString, QStringLiteral("DH-COL"));
    QCOMPARE(parts.at(1).sysId, QStringLiteral("ATT-2"));
    // Saved again, the literal stays as configured.
    QCOMPARE(attachments.removeAll(cat, 1), QString());
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(attachments.add(parts.at(i), i + 1), QString());
    parts.clear();
    QCOMPARE(attachments.getList(cat, 1, &parts), QString());
    QCOMPARE(parts.at(0).conditionString, QStringLiteral("scan_"));

    DbSysArchivesCombine combines(&admin);
    BuSysArchiveCombineData c;
    c.sysId = "cmb-1";
    c.archiveId = cat;
    c.level = 1;
    c.columnId = "dh";
    c.conditionString = "qzh";
    c.isColumnId = true;
    BuSysArchiveCombineData dash = c;
    dash.sysId = "cmb-2";
    dash.conditionString = "-x'";
    dash.isColumnId = false;
    // The column id and a column-id condition are upper-cased; a literal condition with a quote
    // keeps its text.
    QCOMPARE(combines.add(dash, 2), QString());
    QCOMPARE(combines.add(c, 1), QString());
    QList<BuSysArchiveCombineData> cl;
    QCOMPARE(combines.getList(cat, 1, &cl), QString());
    QCOMPARE(cl.size(), 2);
    QCOMPARE(cl.at(0).conditionString, QStringLiteral("QZH"));
    QCOMPARE(cl.at(0).columnId, QStringLiteral("DH"));
    QCOMPARE(cl.at(1).conditionString, QStringLiteral("-x'"));

    DbSysArchivesCombox bindings(&admin);
    BuSysArchiveComboxData b;
    b.sysId = "b-1";
    b.archiveId = cat;
    b.level = 1;
    b.columnId = "bgqx";
    b.comboxId = "保管期限list";
    // Both the column id and the option-list id are upper-cased, Latin letters within Chinese text
    // included.
    QCOMPARE(bindings.add(b, 9), QString());
    QList<BuSysArchiveComboxData> bl;
    QCOMPARE(bindings.getList(cat, 1, &bl), QString());
    QCOMPARE(bl.size(), 1);
    QCOMPARE(bl.at(0).columnId, QStringLiteral("BGQX"));
    QCOMPARE(bl.at(0).comboxId, QStringLiteral("保管期限LIST"));

    DbSysArchivesFillZero zeros(&admin);
    BuSysArchiveFillZeroData z;
    z.sysId = "z-1";
    z.archiveId = cat;
    z.level = 1;
    z.columnId = "jh";
    z.length = 4;
    BuSysArchiveFillZeroData z2 = z;
    z2.sysId = "z-2";
    z2.columnId = "ajh";
    z2.length = 3;
    QCOMPARE(zeros.add(z, 3), QString());
    QCOMPARE(zeros.add(z2, 1), QString());
    QList<BuSysArchiveFillZeroData> zl;
    // The rows come back as JH with length 4, added first at order 3, then the one with length 3
    // at order 1.
    QCOMPARE(zeros.getList(cat, 1, &zl), QString());
    QCOMPARE(zl.size(), 2);
    QCOMPARE(zl.at(0).columnId, QStringLiteral("JH"));
    QCOMPARE(zl.at(0).length, 4);
    QCOMPARE(zl.at(1).length, 3);

    DbSysArchivesIncreasement incs(&admin);
    BuSysArchiveIncreasementData inc;
    inc.sysId = "i-1";
    // The archive id is written in lower case yet found by a getList for RULES and read back
    // upper-cased.
    inc.archiveId = cat.toLower();
    inc.level = 1;
    inc.columnId = "jh";
    inc.conditionColumnId = "bgqx";
    BuSysArchiveIncreasementData inc2 = inc;
    inc2.sysId = "i-2";
    inc2.conditionColumnId = "nd";
    QCOMPARE(incs.add(inc, 2), QString());
    QCOMPARE(incs.add(inc2, 1), QString());
    QList<BuSysArchiveIncreasementData> il;
    QCOMPARE(incs.getList(cat, 1, &il), QString());
    QCOMPARE(il.size(), 2);
    // ND, added with order 1, reads before BGQX at order 2.
    QCOMPARE(il.at(0).conditionColumnId, QStringLiteral("ND"));
    QCOMPARE(il.at(1).conditionColumnId, QStringLiteral("BGQX"));
    QCOMPARE(il.at(0).archiveId, QStringLiteral("RULES"));
    QCOMPARE(il.at(0).level, 1);

    DbSysArchivesLink links(&admin);
    BuSysArchiveLinkData link;
    link.sysId = "l-1";
    link.archiveId = cat;
    link.level = 1;
    link.columnId = "hh";
    link.nextColumnId = "hh2";
    QCOMPARE(links.add(link, 1), QString());
    QList<BuSysArchiveLinkData> ll;
    QCOMPARE(links.getList(cat, 1, &ll), QString());
    QCOMPARE(ll.size(), 1);
    QCOMPARE(ll.at(0).nextColumnId, QStringLiteral("HH2"));

    DbSysArchivesOrder sorts(&admin);
    BuSysArchiveOrderData o;
    o.sysId = "o-1";
    o.archiveId = cat;
    o.level = 1;
    o.columnId = "nd";
    o.sortType = 1;
    o.isNumber = true;
    BuSysArchiveOrderData o2 = o;
    o2.sysId = "o-2";
    o2.columnId = "jh";
    o2.sortType = 0;
    QCOMPARE(sorts.add(o, 2), QString());
    QCOMPARE(sorts.add(o2, 1), QString());
    QList<BuSysArchiveOrderData> ol;
    QCOMPARE(sorts.getList(cat, 1, &ol), QString());
    QCOMPARE(ol.size(), 2);
    // JH at order 1 reads first, and the desc sortType of the other row survives the round trip.
    QCOMPARE(ol.at(0).columnId, QStringLiteral("JH"));
    QCOMPARE(ol.at(1).sortType, 1);
    QVERIFY(!ol.at(1).isNumber);

    // Rows of another level or category are not read.
    QList<BuSysArchiveOrderData> none;
    QCOMPARE(sorts.getList(cat, 2, &none), QString());
    QCOMPARE(sorts.getList("OTHER", 1, &none), QString());
    QVERIFY(none.isEmpty());
}

// Each store's removeAll on a category and level with no rows returns its own fixed error text;
// report items use removeAllItem.
void TestConfig::removeAllOfEmptyLevel_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::newRow("column") << "column"
                            << "全部字段项删除失败";
    QTest::newRow("attachment") << "attachment"
                                << "全部电子文件项删除失败";
    QTest::newRow("combine") << "combine"
                             << "全部组合项删除失败";
    QTest::newRow("combox") << "combox"
                            << "全部选择项删除失败";
    QTest::newRow("fillzero") << "fillzero"
                              << "全部补零项删除失败";
    QTest::newRow("increasement") << "increasement"
                                  << "全部自增项删除失败";
    QTest::newRow("link") << "link"
                          << "全部关联项删除失败";
    QTest::newRow("order") << "order"
                           << "全部排序项删除失败";
    QTest::newRow("report") << "report"
                            << "全部报表删除失败";
    QTest::newRow("report items") << "reportitem"
                                  << "全部报表项目删除失败";
}

void TestConfig::removeAllOfEmptyLevel()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    const QString cat = QStringLiteral("EMPTY-LEVEL");
    QString result;
    // Picks the store by the row's name; any name not matched falls through to report items.
    if (table == "column")
        result = DbSysArchivesColumn(&admin).removeAll(cat, 1);
    else if (table == "attachment")
        result = DbSysArchivesAttachment(&admin).removeAll(cat, 1);
    else if (table == "combine")
        result = DbSysArchivesCombine(&admin).removeAll(cat, 1);
    else if (table == "combox")
        result = DbSysArchivesCombox(&admin).removeAll(cat, 1);
    else if (table == "fillzero")
        result = DbSysArchivesFillZero(&admin).removeAll(cat, 1);
    else if (table == "increasement")
        result = DbSysArchivesIncreasement(&admin).removeAll(cat, 1);
    else if (table == "link")
        result = DbSysArchivesLink(&admin).removeAll(cat, 1);
    else if (table == "order")
        result = DbSysArchivesOrder(&admin).removeAll(cat, 1);
    else if (table == "report")
        result = DbSysArchivesReport(&admin).removeAll(cat, 1);
    else
        result = DbSysArchivesReport(&admin).removeAllItem(cat, 1);
    QCOMPARE(result, text);
}

void TestConfig::failedReadsReportAnError()
{
    // A read that cannot be run is reported, not taken for an empty level.
    StoreFixture::exec("insert into [sys_archives_combine]([sys_id],[archiveid],[level]) values('KEEP','FAILREAD',1)");
    StoreFixture::exec("alter table [sys_archives_combine] rename to [sys_archives_combine_away]");
    QList<BuSysArchiveCombineData> list;
    QCOMPARE(DbSysArchivesCombine(&admin).getList("FAILREAD", 1, &list),
             QStringLiteral("读取配置失败[sys_archives_combine]"));
    QVERIFY(list.isEmpty());
    StoreFixture::exec("alter table [sys_archives_combine_away] rename to [sys_archives_combine]");
    QCOMPARE(DbSysArchivesCombine(&admin).getList("FAILREAD", 1, &list), QString());
    QCOMPARE(list.size(), 1);

    // Category, option-list and template reads likewise return a non-empty error text while their
    // table is renamed away.
    StoreFixture::exec("alter table [sys_archives_category] rename to [sys_archives_category_away]");
    QList<BuSysArchiveCategoryData> categories;
    QVERIFY(!DbSysArchivesCategory(&admin).getList("UNIT-1", &categories).isEmpty());
    StoreFixture::exec("alter table [sys_archives_category_away] rename to [sys_archives_category]");

    StoreFixture::exec("alter table [sys_combox] rename to [sys_combox_away]");
    QList<BuSysComboxData> options;
    QVERIFY(!DbSysCombox(&admin).getList("X", &options).isEmpty());
    StoreFixture::exec("alter table [sys_combox_away] rename to [sys_combox]");

    StoreFixture::exec("alter table [sys_archives_template] rename to [sys_archives_template_away]");
    QList<BuSysArchiveTemplateData> templates;
    QVERIFY(!DbSysArchivesTemplate(&admin).getList(&templates).isEmpty());
    StoreFixture::exec("alter table [sys_archives_template_away] rename to [sys_archives_template]");

    // With only the item table gone, adding a report still works, but reading the level fails and
    // returns no reports although the report row exists.
    StoreFixture::exec("alter table [sys_archives_report_item] rename to [sys_archives_report_item_away]");
    BuSysArchiveReportData report;
    report.sysId = "R-FAIL";
    report.archiveId = "FAILREAD";
    report.level = 1;
    QCOMPARE(DbSysArchivesReport(&admin).add(report, 1), QString());
    QList<BuSysArchiveReportData> reports;
    QVERIFY(!DbSysArchivesReport(&admin).getList("FAILREAD", 1, &reports).isEmpty());
    QVERIFY(reports.isEmpty());
    StoreFixture::exec("alter table [sys_archives_report_item_away] rename to [sys_archives_report_item]");
}

void TestConfig::reports()
{
    DbSysArchivesReport store(&admin);
    const QString cat = QStringLiteral("REP");
    BuSysArchiveReportData r1;
    r1.sysId = "rep-1";
    r1.archiveId = cat;
    r1.level = 1;
    r1.name = "目录";
    r1.xlsFile = "mulu.xlsx";
    r1.pageRow = 20;
    r1.pageCol = 8;
    r1.repeatRow = 2;
    r1.type = 1;
    BuSysArchiveReportData r2 = r1;
    r2.sysId = "REP-2";
    r2.name = "备考表";
    QCOMPARE(store.add(r1, 1), QString());
    QCOMPARE(store.add(r2, 2), QString());

    // Every item shares row 3, column B and printType 循环; only id, value and level vary.
    auto item = [](const QString& id, const QString& value, int level) {
        BuSysArchiveReportItemData i;
        i.sysId = id;
        i.value = value;
        i.row = "3";
        i.col = "B";
        i.printType = "循环";
        i.level = level;
        return i;
    };
    // addItem takes the report id, the category, the item and an order; it-4 goes to another
    // category.
    QCOMPARE(store.addItem("REP-1", cat, item("it-1", ".=companyCode", 2), 0), QString());
    QCOMPARE(store.addItem("REP-1", cat, item("it-2", "col-x", 1), 7), QString());
    QCOMPARE(store.addItem("REP-1", cat, item("it-3", ".x", 1), 0), QString());
    QCOMPARE(store.addItem("REP-1", "OTHER-CAT", item("it-4", "col-y", 1), 0), QString());

    QList<BuSysArchiveReportData> list;
    QCOMPARE(store.getList(cat, 1, &list), QString());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).sysId, QStringLiteral("REP-1"));
    QCOMPARE(list.at(0).name, QStringLiteral("目录"));
    QCOMPARE(list.at(0).pageRow, 20);
    QCOMPARE(list.at(0).repeatRow, 2);
    QCOMPARE(list.at(0).type, 1);
    // REP-1 gets the three items of this category. A value starting with .= keeps its case, while
    // col-x and .x come back upper-cased. An item keeps its own level, 2 here, apart from the
    // report's level.
    QCOMPARE(list.at(0).items.size(), 3);
    QCOMPARE(list.at(0).items.at(0).value, QStringLiteral(".=companyCode"));
    QCOMPARE(list.at(0).items.at(0).level, 2);
    QCOMPARE(list.at(0).items.at(1).value, QStringLiteral("COL-X"));
    QCOMPARE(list.at(0).items.at(1).sysId, QStringLiteral("IT-2"));
    QCOMPARE(list.at(0).items.at(2).value, QStringLiteral(".X"));
    QCOMPARE(list.at(0).items.at(2).printType, QStringLiteral("循环"));
    QVERIFY(list.at(1).items.isEmpty());

    // Rewriting the level: items first, then the reports.
    QCOMPARE(store.removeAllItem(cat, 1), QString());
    QCOMPARE(store.removeAll(cat, 1), QString());
    // Removing the level's items leaves OTHER-CAT's item in place.
    QCOMPARE(count("select count(0) from [sys_archives_report_item] where [archiveid]='REP'"), 0);
    QCOMPARE(count("select count(0) from [sys_archives_report_item] where [archiveid]='OTHER-CAT'"), 1);
    // After removeAll, removing REP-1 or its items finds nothing and reports the fixed error
    // texts.
    QCOMPARE(store.remove(cat, 1, "REP-1"), QStringLiteral("报表删除失败"));
    QCOMPARE(store.removeItem("REP-1", cat), QStringLiteral("报表项目删除失败"));
}

void TestConfig::templatesAndColumnTypes()
{
    // Five template rows, one marked deleted, inserted out of level order.
    StoreFixture::exec(
        "insert into [sys_archives_template]([sys_id],[name],[level],[colcount],[splitwin],[isdel]) values"
        "('tpl-z','卷内',2,40,1,0),('tpl-z','文书',0,50,0,0),('tpl-z','案卷',1,30,0,0),"
        "('tpl-z','案卷b',1,30,1,0),('TPL-Y','旧',0,50,0,1)");
    QList<BuSysArchiveTemplateData> list;
    QCOMPARE(DbSysArchivesTemplate(&admin).getList(&list), QString());
    QStringList seen;
    for (const auto& t : list)
        seen.append(QStringLiteral("%1/%2/%3/%4").arg(t.sysId).arg(t.level).arg(t.colCount).arg(t.splitWin));
    // The list leaves out the deleted row, upper-cases ids and is ordered by level.
    QCOMPARE(seen, (QStringList{"TPL-Z/0/50/0", "TPL-Z/1/30/0", "TPL-Z/1/30/1", "TPL-Z/2/40/1"}));

    // Two column types for one template under two spellings of its id, and one for another
    // template.
    StoreFixture::exec("insert into [sys_archives_column_type]([sys_id],[tid],[name],[size],[fixsize],[type]) values"
                       "('00000001-0001-0001-0002-000000000000','tpl-z','年度',4,1,'INT'),"
                       "('00000001-0001-0001-0020-000000000000','TPL-Z','题名',200,0,'string'),"
                       "('00000001-0002-0001-0020-000000000000','TPL-W','题名',200,0,'string')");
    QList<BuSysArchiveColumnTemplateData> types;
    // The template id matches regardless of case, so both rows are read and TPL-W is not; the type
    // text comes back lower-cased.
    QCOMPARE(DbSysArchivesColumnTemplate(&admin).getList("TPL-Z", &types), QString());
    QCOMPARE(types.size(), 2);
    QCOMPARE(types.at(0).templateId, QStringLiteral("TPL-Z"));
    QCOMPARE(types.at(0).type, QStringLiteral("int"));
    QCOMPARE(types.at(0).size, 4);
    QVERIFY(types.at(0).fixSize);
    QCOMPARE(types.at(1).name, QStringLiteral("题名"));
}

void TestConfig::optionLists()
{
    DbSysCombox store(&admin);
    auto entry
        = [](const QString& id, const QString& owner, const QString& list, const QString& name, const QString& code) {
              BuSysComboxData e;
              e.sysId = id;
              e.archiveId = owner;
              e.comboxId = list;
              e.name = name;
              e.code = code;
              return e;
          };
    // The second argument of add is the order: o-2 at 1 lists before o-1 and o-3 at 2.
    QCOMPARE(store.add(entry("o-1", "cat-o", "保管期限", "永久", "Y"), 2), QString());
    QCOMPARE(store.add(entry("o-2", "CAT-O", "机构", "办公'室", "B'G"), 1), QString());
    QCOMPARE(store.add(entry("o-3", "CAT-O", "保管期限", "30年", "D30"), 2), QString());
    // A row written directly with level 1 is expected to stay out of getList.
    StoreFixture::exec("insert into [sys_combox]([sys_id],[archiveid],[level],[comboxid],[name]) "
                       "values('o-4','CAT-O',1,'机构','不读')");

    QList<BuSysComboxData> list;
    // archiveId matches regardless of case; ids come back upper-cased, while quotes in name and
    // code are kept.
    QCOMPARE(store.getList("CAT-O", &list), QString());
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).name, QStringLiteral("办公'室"));
    QCOMPARE(list.at(0).code, QStringLiteral("B'G"));
    QCOMPARE(list.at(1).sysId, QStringLiteral("O-1"));
    QCOMPARE(list.at(1).archiveId, QStringLiteral("CAT-O"));
    QCOMPARE(list.at(1).comboxId, QStringLiteral("保管期限"));
    QCOMPARE(list.at(2).code, QStringLiteral("D30"));

    // remove deletes one option list of a category. When nothing matches, remove and removeAll
    // report fixed error texts, so the second removeAll fails.
    QCOMPARE(store.remove("CAT-O", "机构"), QString());
    QCOMPARE(count("select count(0) from [sys_combox] where [archiveid]='CAT-O' and [comboxid]='机构'"), 0);
    QCOMPARE(store.remove("UNIT-NONE", "UNIT-NONE"), QStringLiteral("选项配置删除失败"));
    QCOMPARE(store.removeAll("CAT-O"), QString());
    QCOMPARE(store.removeAll("CAT-O"), QStringLiteral("全部选项配置删除失败"));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
