/*
 * Qt Test suite for the configuration tree that tesselfixture builds: lookups on the root, unit
 * and category, the level chain, column lists sorted by table, show and search order, role column
 * ids, and the per-level option list, numbering, combine and fill-zero rules. It also checks
 * partial copies of a level and the teardown of trees and copies. init builds a fresh tree before
 * each test and cleanup deletes it, so any test may change the tree freely. The last two tests
 * cover the record and filter value types and the value lookup of VeskArchiveLevelData by row and
 * column id.
 */
#include <QtTest>

#include <memory>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"
#include "tesselfixture.h"

using namespace tesselfixture;

class TestConfigTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rootAndUnitLookups();
    void categoryOptionLists();
    void columnTemplateLookup();
    void levelChain();
    void visibleAndInvisibleColumns();
    void roleColumnIds_data();
    void roleColumnIds();
    void sortedColumnLists_data();
    void sortedColumnLists();
    void optionListBindings();
    void numberingRules();
    void combineRules();
    void fillZeroRules();
    void partialCopy();
    void destroyingTreeAndCopies();
    void clearKeepsRootUsable();

    void recordTypeDefaults();
    void levelDataValues();

private:
    // These fixed indexes rely on buildTree making one unit with one category whose levels are box
    // (index 0) and file (index 1).
    BuVeskArchiveCategoryData* category() const { return m_root->companies[0]->categories[0]; }
    BuVeskArchiveCategoryLevelData* boxLevel() const { return category()->levels[0]; }
    BuVeskArchiveCategoryLevelData* fileLevel() const { return category()->levels[1]; }

    BuVeskArchiveData* m_root = nullptr;
};

void TestConfigTree::init()
{
    // Runs before every test function, so each one starts from an unmodified tree.
    m_root = buildTree();
}

void TestConfigTree::cleanup()
{
    // Runs after every test; destroyingTreeAndCopies deletes and nulls m_root itself, and deleting
    // a null pointer does nothing.
    delete m_root;
    m_root = nullptr;
}

void TestConfigTree::rootAndUnitLookups()
{
    // Three rows share this sysId, and the test expects the level-0 row, "文书档案", back.
    const BuSysArchiveTemplateData header = m_root->getTemplate("00000001-0001-0000-0000-000000000000");
    QCOMPARE(header.level, 0);
    QCOMPARE(header.name, QString("文书档案"));
    QCOMPARE(m_root->getTemplate("00000001-0005-0000-0000-000000000000").splitWin, true);

    // An unknown id yields a default-constructed template: empty strings, level 0, colCount 50, no
    // split layout.
    const BuSysArchiveTemplateData unknown = m_root->getTemplate("no such template");
    QVERIFY(unknown.sysId.isEmpty());
    QVERIFY(unknown.name.isEmpty());
    QCOMPARE(unknown.level, 0);
    QCOMPARE(unknown.colCount, 50);
    QCOMPARE(unknown.splitWin, false);

    BuVeskCompanyData* unit = m_root->companies[0];
    QCOMPARE(unit->parent, m_root);
    // The fonds number Z001 comes out the same whether asked of the unit, the category or a level.
    QCOMPARE(unit->getQZH(), QString("Z001"));
    QCOMPARE(category()->getQZH(), QString("Z001"));
    QCOMPARE(fileLevel()->getQZH(), QString("Z001"));

    // Nodes built with a null parent give an empty fonds number instead of failing, and a level
    // without a category finds no option list and leaves the output list as it was.
    BuVeskArchiveCategoryData orphan(nullptr, BuSysArchiveCategoryData("X", "无单位", "T", "X"));
    QCOMPARE(orphan.getQZH(), QString(""));
    BuVeskArchiveCategoryLevelData loose(nullptr, BuSysArchiveTemplateData());
    QCOMPARE(loose.getQZH(), QString(""));
    QList<BuSysComboxData> items{entry("L", "旧", "0")};
    QVERIFY(!loose.getCombox("f1", items));
    QCOMPARE(items.size(), 1);
}

void TestConfigTree::categoryOptionLists()
{
    // isCombox matches list names case-sensitively, while getCombox finds "BGQX" for the list
    // stored as "bgqx" and returns its entries in stored order.
    QVERIFY(category()->isCombox("bgqx"));
    QVERIFY(!category()->isCombox("BGQX"));
    QVERIFY(!category()->isCombox("none"));

    const QList<BuSysComboxData> retention = category()->getCombox("BGQX");
    QCOMPARE(retention.size(), 2);
    QCOMPARE(retention[0].name, QString("永久"));
    QCOMPARE(retention[1].code, QString("D30"));
    QVERIFY(category()->getCombox("none").isEmpty());
}

void TestConfigTree::columnTemplateLookup()
{
    // Only type 0002 is registered; an unknown type id gives the defaults of
    // BuSysArchiveColumnTemplateData: size 10, not fixed size, type string.
    const BuSysArchiveColumnTemplateData known = category()->getColumnTemplate(typeId("0002"));
    QCOMPARE(known.type, QString("int"));
    QCOMPARE(known.size, 4);

    const BuSysArchiveColumnTemplateData unknown = category()->getColumnTemplate(typeId("0099"));
    QVERIFY(unknown.sysId.isEmpty());
    QCOMPARE(unknown.size, 10);
    QCOMPARE(unknown.fixSize, false);
    QCOMPARE(unknown.type, QString("string"));
}

void TestConfigTree::levelChain()
{
    // addLevel linked box above file; second-level nodes point back to their category, and a
    // copied node keeps that pointer.
    QCOMPARE(boxLevel()->parentLevel, nullptr);
    QCOMPARE(boxLevel()->childLevel, fileLevel());
    QCOMPARE(fileLevel()->parentLevel, boxLevel());
    QCOMPARE(fileLevel()->childLevel, nullptr);
    QCOMPARE(fileLevel()->category, category());
    QCOMPARE(category()->secondDirs.size(), 2);
    QCOMPARE(category()->secondDirs[1]->category, category());

    const BuVeskArchiveCategorySecondDirData copy(*category()->secondDirs[1]);
    QCOMPARE(copy.category, category());
    QCOMPARE(copy.combox.code, QString("CWK"));
}

void TestConfigTree::visibleAndInvisibleColumns()
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    // getColumns returns all seven stored columns, including the invisible f0, while getColumnIds
    // leaves f0 out.
    QCOMPARE(level->getColumns().size(), 7);
    QCOMPARE(level->getColumns()[0].sysId, QString("f0"));
    QCOMPARE(level->getColumnIds(), QStringList({"f1", "f2", "f3", "f4", "f5", "f6"}));

    // isColumn is case-sensitive and, unlike getColumnIds, accepts the invisible f0.
    QVERIFY(level->isColumn("f0"));
    QVERIFY(!level->isColumn("F0"));
    QVERIFY(!level->isColumn("zz"));

    // getColumn skips invisible columns, and on a miss it leaves the output as it was, as the
    // preset name shows.
    BuSysArchiveColumnData column;
    column.name = "untouched";
    QVERIFY(!level->getColumn("f0", column));
    QVERIFY(!level->getColumn("zz", column));
    QCOMPARE(column.name, QString("untouched"));
    QVERIFY(level->getColumn("f3", column));
    QCOMPARE(column.name, QString("机构(问题)"));

    // The suffix lookup sees invisible columns too.
    QVERIFY(level->getColumnByColumnTemplateid("-0001-0001-000000000000", column));
    // The suffix is the tail of typeId("0001"), the type of f0, so the match is made on the end of
    // the column's type id.
    QCOMPARE(column.sysId, QString("f0"));
    column.name = "untouched";
    QVERIFY(!level->getColumnByColumnTemplateid("-0001-9999-000000000000", column));
    QCOMPARE(column.name, QString("untouched"));

    // Lists handed out are copies.
    QList<BuSysArchiveColumnData> copy = level->getColumns();
    copy[1].name = "changed";
    copy.removeFirst();
    QCOMPARE(level->columns.size(), 7);
    QCOMPARE(level->columns[1].name, QString("年度"));
}

void TestConfigTree::roleColumnIds_data()
{
    // Each row gives a level index, a role key of the map in roleColumnIds and the expected column
    // id; in the fixture, QZH, ND, BGQX, JGWT, DH and HH fall on the columns with type codes 0001,
    // 0002, 0003, 0004, 0010 and 0050.
    QTest::addColumn<int>("levelIndex");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file, fonds number (invisible)") << 1 << "QZH"
                                                    << "f0";
    QTest::newRow("file, year") << 1 << "ND"
                                << "f1";
    QTest::newRow("file, retention") << 1 << "BGQX"
                                     << "f2";
    QTest::newRow("file, organisation") << 1 << "JGWT"
                                        << "f3";
    QTest::newRow("file, archive number") << 1 << "DH"
                                          << "f4";
    QTest::newRow("file, box number") << 1 << "HH"
                                      << "f6";
    // The box level has no column of type 0001 or 0010, so those roles give an empty string.
    QTest::newRow("box, box number") << 0 << "HH"
                                     << "b0";
    QTest::newRow("box, no fonds number") << 0 << "QZH"
                                          << "";
    QTest::newRow("box, no archive number") << 0 << "DH"
                                            << "";
}

void TestConfigTree::roleColumnIds()
{
    QFETCH(int, levelIndex);
    QFETCH(QString, role);
    QFETCH(QString, expected);
    const BuVeskArchiveCategoryLevelData* level = category()->levels[levelIndex];
    // All six getters run for every row, but only the one named by role is compared.
    const QMap<QString, QString> ids = {
        {"QZH", level->getQZHColumnid()},   {"ND", level->getNDColumnid()}, {"BGQX", level->getBGQXColumnid()},
        {"JGWT", level->getJGWTColumnid()}, {"DH", level->getDHColumnid()}, {"HH", level->getHHColumnid()},
    };
    QCOMPARE(ids.value(role), expected);
    // A role with no column must come back as an empty but non-null string; a null QString would
    // fail here.
    QVERIFY(!ids.value(role).isNull());
}

void TestConfigTree::sortedColumnLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    // Input form: f2 is required although not on the form; f6 is neither; f0 is invisible.
    QTest::newRow("input form") << "table" << QStringList({"f5", "f2", "f1", "f3", "f4"});
    // Ascending show order gives f4 (0), f2 (1), f3 (2), f1 (3), f5 (4); f6 is not shown and f0 is
    // invisible.
    QTest::newRow("record list") << "show" << QStringList({"f4", "f2", "f3", "f1", "f5"});
    // Ascending search order gives f6 (1), f4 (2), f3 (3), f2 (4), f1 (5); f5 is not searchable,
    // and f6 counts although it is neither shown nor on the form.
    QTest::newRow("search") << "search" << QStringList({"f6", "f4", "f3", "f2", "f1"});
}

void TestConfigTree::sortedColumnLists()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    const BuVeskArchiveCategoryLevelData* level = fileLevel();
    QList<BuSysArchiveColumnData> columns;
    QStringList ids;
    // The column list and the id list of the same kind must agree in content and order.
    if (list == "table") {
        columns = level->getTableColumns();
        ids = level->getTableColumnIds();
    } else if (list == "show") {
        columns = level->getShowColumns();
        ids = level->getShowColumnIds();
    } else {
        columns = level->getSearchColumns();
        ids = level->getSearchColumnIds();
    }
    QStringList columnIds;
    for (const BuSysArchiveColumnData& c : columns)
        columnIds << c.sysId;
    QCOMPARE(columnIds, expected);
    QCOMPARE(ids, expected);
}

void TestConfigTree::optionListBindings()
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    // bind appends a level-2 binding straight to the level's archiveComboxes, in call order.
    auto bind = [level](const QString& columnId, const QString& comboxId) {
        BuSysArchiveComboxData binding;
        binding.level = 2;
        binding.columnId = columnId;
        binding.comboxId = comboxId;
        level->archiveComboxes << binding;
    };
    bind("f3", "JGWT");
    bind("f2", "A");      // first binding of f2 ...
    bind("f1", "NOLIST"); // a list without entries
    bind("f5", "B");
    bind("f2", "bgqx"); // ... and its last binding, in another letter case than the lookup
    bind("f5", "");     // the last binding of f5 names no list

    // isComboxColumn is true as soon as the column has any binding.
    QVERIFY(level->isComboxColumn("f2"));
    QVERIFY(!level->isComboxColumn("f4"));
    // With two bindings for a column, getComboxid returns the first: f2 gives "A" and f5 gives
    // "B".
    QCOMPARE(level->getComboxid("f2"), QString("A"));
    QCOMPARE(level->getComboxid("f5"), QString("B"));
    QCOMPARE(level->getComboxid("f4"), QString(""));

    QList<BuSysComboxData> items;
    // getCombox follows the last binding instead: f2 resolves through "bgqx" to 永久 and 30年, not to
    // the single entry of list "A".
    QVERIFY(level->getCombox("f2", items));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].name, QString("永久"));
    // The result replaces what items held before: two JGWT entries, not four.
    QVERIFY(level->getCombox("f3", items));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1].name, QString("财务科"));

    // Failure leaves items unchanged in three cases: f1's list has no entries, f5's last binding
    // names no list, and f4 has no binding.
    const QList<BuSysComboxData> before{entry("L", "旧", "0")};
    for (const char* columnId : {"f1", "f5", "f4"}) {
        items = before;
        QVERIFY2(!level->getCombox(columnId, items), columnId);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].name, QString("旧"));
    }
}

void TestConfigTree::numberingRules()
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    // The rules are appended in this order, so f4's rules are split by the f5 rule between them.
    auto rule = [](const QString& columnId, const QString& condition) {
        BuSysArchiveIncreasementData r;
        r.columnId = columnId;
        r.conditionColumnId = condition;
        return r;
    };
    level->increasements << rule("f4", "f1") << rule("f4", "f2") << rule("f5", "f1") << rule("f4", "f3")
                         << rule("f6", "f2");
    QVERIFY(level->isInc("f4"));
    QVERIFY(!level->isInc("f1"));

    // A miss leaves the list alone; a hit replaces it with the condition columns in rule order,
    // here f1, f2, f3.
    QStringList conditions{"keep"};
    QVERIFY(!level->getInc("f1", conditions));
    QCOMPARE(conditions, QStringList{"keep"});
    QVERIFY(level->getInc("f4", conditions));
    QCOMPARE(conditions, QStringList({"f1", "f2", "f3"}));

    // Rules of one column that follow each other and rules further on all go.
    level->clearInc("f4");
    // Five rules minus f4's three leave f5 and f6, in their original order.
    QCOMPARE(level->increasements.size(), 2);
    QCOMPARE(level->increasements[0].columnId, QString("f5"));
    QCOMPARE(level->increasements[1].columnId, QString("f6"));
    QVERIFY(!level->isInc("f4"));
    // Clearing a column that has no rules changes nothing.
    level->clearInc("nothing");
    QCOMPARE(level->increasements.size(), 2);
}

void TestConfigTree::combineRules()
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    auto part = [](const QString& columnId, const QString& text, bool isColumn) {
        BuSysArchiveCombineData p;
        p.columnId = columnId;
        p.conditionString = text;
        p.isColumnId = isColumn;
        return p;
    };
    // f4's parts are appended with f5's part between them; f0 and f1 are column ids, while "-" is
    // literal text.
    level->combines << part("f4", "f0", true) << part("f4", "-", false) << part("f5", "f3", true)
                    << part("f4", "f1", true);
    QVERIFY(level->isCombine("f4"));
    QVERIFY(!level->isCombine("f1"));

    QList<BuSysArchiveCombineData> parts{part("x", "x", false)};
    // On a miss the output keeps its one earlier part.
    QVERIFY(!level->getCombine("f1", parts));
    QCOMPARE(parts.size(), 1);
    // f4's three parts come back in insertion order, replacing the earlier list: f0, "-", f1.
    QVERIFY(level->getCombine("f4", parts));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[1].conditionString, QString("-"));
    QCOMPARE(parts[2].conditionString, QString("f1"));

    // Once f4's three parts are removed, only f5's part is left.
    level->clearCombine("f4");
    QCOMPARE(level->combines.size(), 1);
    QCOMPARE(level->combines[0].columnId, QString("f5"));
}

void TestConfigTree::fillZeroRules()
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    BuSysArchiveFillZeroData first;
    first.columnId = "f4";
    first.length = 4;
    BuSysArchiveFillZeroData second = first;
    second.length = 6;
    // f4 has two rules, with lengths 4 and 6, and the lookup reports the first.
    level->fillZeros << first << second;

    QVERIFY(level->isFillZero("f4"));
    QVERIFY(!level->isFillZero("f1"));
    // The sentinel -7 shows that a miss leaves length unchanged.
    int length = -7;
    QVERIFY(!level->getFillZero("f1", length));
    QCOMPARE(length, -7);
    QVERIFY(level->getFillZero("f4", length));
    QCOMPARE(length, 4);
}

void TestConfigTree::partialCopy()
{
    // One entry goes into each of eight per-level lists, so the copy shows which lists it takes
    // over.
    BuVeskArchiveCategoryLevelData* source = fileLevel();
    source->attachments << BuSysArchiveAttachmentData();
    source->reports << BuSysArchiveReportData();
    source->orders << BuSysArchiveOrderData();
    source->links << BuSysArchiveLinkData();
    source->fillZeros << BuSysArchiveFillZeroData();
    source->combines << BuSysArchiveCombineData();
    source->increasements << BuSysArchiveIncreasementData();
    source->archiveComboxes << BuSysArchiveComboxData();

    // The copy keeps the category, parent level, template, columns, links, fill-zero, combine,
    // numbering and option bindings, but has no child level, attachments, reports or orders, and
    // it is not added to the category's levels.
    std::unique_ptr<BuVeskArchiveCategoryLevelData> copy(new BuVeskArchiveCategoryLevelData(*source));
    QCOMPARE(copy->category, category());
    QCOMPARE(copy->parentLevel, boxLevel());
    QCOMPARE(copy->childLevel, nullptr);
    QCOMPARE(copy->levelTemplate.name, QString("件"));
    QCOMPARE(copy->levelTemplate.level, 2);
    QCOMPARE(copy->columns.size(), 7);
    QCOMPARE(copy->links.size(), 1);
    QCOMPARE(copy->fillZeros.size(), 1);
    QCOMPARE(copy->combines.size(), 1);
    QCOMPARE(copy->increasements.size(), 1);
    QCOMPARE(copy->archiveComboxes.size(), 1);
    QVERIFY(copy->attachments.isEmpty());
    QVERIFY(copy->reports.isEmpty());
    QVERIFY(copy->orders.isEmpty());
    QVERIFY(!category()->levels.contains(copy.get()));

    // The collection view hides numbering columns on its own copy only.
    copy->columns[1].visiable = false;
    // Changing the copy's columns and links leaves the source's as they were, so the copy holds
    // lists of its own.
    copy->columns[2].isNotNull = false;
    copy->links.clear();
    QVERIFY(source->columns[1].visiable);
    QVERIFY(source->columns[2].isNotNull);
    QCOMPARE(source->links.size(), 1);
    // With f1 hidden on the copy, its show list drops f1 and keeps f4, f2, f3, f5.
    QCOMPARE(copy->getShowColumnIds(), QStringList({"f4", "f2", "f3", "f5"}));

    // Destroying the copy leaves the source's attachments and reports, the level chain and the box
    // level's columns in place.
    copy.reset();
    QCOMPARE(source->attachments.size(), 1);
    QCOMPARE(source->reports.size(), 1);
    QCOMPARE(boxLevel()->childLevel, source);
    QCOMPARE(source->parentLevel, boxLevel());
    QCOMPARE(boxLevel()->columns.size(), 2);
}

void TestConfigTree::destroyingTreeAndCopies()
{
    // Under the sanitizers: every node is freed exactly once, whatever order the root,
    // a partial copy and a second tree die in.
    BuVeskArchiveData* second = buildTree();
    // A copy of the second tree's file level, and a copy of that copy, both outlive the tree they
    // came from.
    auto* copy = new BuVeskArchiveCategoryLevelData(*second->companies[0]->categories[0]->levels.last());
    auto* copyOfCopy = new BuVeskArchiveCategoryLevelData(*copy);
    // An extra unit with no categories makes the teardown also cover an empty unit.
    addUnit(second, "22222222-0000-0000-0000-000000000000", "空单位", "Z002");
    delete second; // the copies point into the dead tree but own nothing of it
    delete copyOfCopy;
    delete copy;

    // This copy is deleted after its root; m_root is nulled so that cleanup does not delete the
    // tree a second time.
    auto* loose = new BuVeskArchiveCategoryLevelData(*fileLevel());
    delete m_root;
    m_root = nullptr;
    delete loose;
}

void TestConfigTree::clearKeepsRootUsable()
{
    // clear empties both companies and templates, and a second call on the emptied root changes
    // nothing.
    m_root->clear();
    QVERIFY(m_root->companies.isEmpty());
    QVERIFY(m_root->templates.isEmpty());
    m_root->clear();
    QVERIFY(m_root->companies.isEmpty());

    // Rebuild into the same root, as a refresh does.
    BuVeskCompanyData* unit = addUnit(m_root, "U2", "新单位", "Z009");
    addLevel(addCategory(unit, "C9", "新门类"), 1, "件");
    // The new level finds the new unit's fonds number, so the rebuilt chain reaches up through the
    // same root.
    QCOMPARE(m_root->companies[0]->categories[0]->levels[0]->getQZH(), QString("Z009"));
}

void TestConfigTree::recordTypeDefaults()
{
    // A default record has order 0, no flags set, no id, file number 0 and no values.
    const VeskArchiveLevelRecordData record;
    QCOMPARE(record.userOrder, 0);
    QCOMPARE(record.isTransfer, false);
    QCOMPARE(record.isBorrow, false);
    QCOMPARE(record.fullSearchIndex, false);
    QVERIFY(record.sysId.isEmpty());
    QCOMPARE(record.fileNumber, 0);
    QVERIFY(record.values.isEmpty());

    // The three-argument filter sets logic to "and", even when all its arguments are empty.
    const VeskArchiveLevelFilterData filter("f1", "like", "2023");
    QCOMPARE(filter.columnId, QString("f1"));
    QCOMPARE(filter.op, QString("like"));
    QCOMPARE(filter.value, QString("2023"));
    QCOMPARE(filter.logic, QString("and"));
    QCOMPARE(VeskArchiveLevelFilterData("", "", "").logic, QString("and"));

    // Level data keeps the level pointer it is given and starts with no records.
    const VeskArchiveLevelData data(fileLevel());
    QCOMPARE(data.categoryLevel, fileLevel());
    QCOMPARE(data.getRecordsCount(), 0);
}

void TestConfigTree::levelDataValues()
{
    VeskArchiveLevelData data(fileLevel());
    VeskArchiveLevelRecordData full;
    // Seven values, one for each stored column f0 to f6; the short record has values only for f0
    // and f1.
    full.values << "Z001"
                << "2023"
                << "永久"
                << "办公室"
                << "Z001-2023-Y-0001"
                << "通知"
                << "5";
    VeskArchiveLevelRecordData shortRecord;
    shortRecord.values << "Z001"
                       << "2024";
    data.records << full << shortRecord;
    QCOMPARE(data.getRecordsCount(), 2);

    // getValue indexes values by the column's place among all stored columns, so f1 reads index 1
    // and f6 reads index 6.
    QString value = "untouched";
    QVERIFY(data.getValue(0, "f1", value)); // the second value: f0 is invisible but keeps its place
    QCOMPARE(value, QString("2023"));
    QVERIFY(data.getValue(0, "f6", value));
    QCOMPARE(value, QString("5"));
    QVERIFY(data.getValue(1, "f1", value));
    QCOMPARE(value, QString("2024"));

    // Every failing call below leaves value as it was.
    value = "untouched";
    QVERIFY(!data.getValue(0, "f0", value)); // invisible column
    QVERIFY(!data.getValue(2, "f1", value)); // row equal to the record count
    QVERIFY(!data.getValue(-1, "f1", value));
    QVERIFY(!data.getValue(0, "nope", value));
    QVERIFY(!data.getValue(1, "f4", value)); // the record holds no value there
    QCOMPARE(value, QString("untouched"));

    BuSysArchiveColumnData column;
    // Like the level's own getColumn, the lookup on level data finds visible columns and refuses
    // the invisible f0.
    QVERIFY(data.getColumn("f4", column));
    QCOMPARE(column.name, QString("档号"));
    QVERIFY(!data.getColumn("f0", column));
}

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestConfigTree)
#include "tst_configtree.moc"
