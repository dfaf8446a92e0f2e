/*
 * Tests the plain configuration record types on their own: default member values, the constructors
 * that take field values, copies that must not share nested lists, and the column record's role
 * and number predicates. Checks that span many cases are table-driven: the _data slot builds
 * QVariant or string rows, and the matching slot compares them. No model or tree is involved, so
 * the file runs without an application object.
 */
#include <QtTest>

#include "datamodel/busysarchiveattachmentdata.h"
#include "datamodel/busysarchivecategorydata.h"
#include "datamodel/busysarchivecolumndata.h"
#include "datamodel/busysarchivecolumntemplatedata.h"
#include "datamodel/busysarchivecombinedata.h"
#include "datamodel/busysarchivecomboxdata.h"
#include "datamodel/busysarchivefillzerodata.h"
#include "datamodel/busysarchiveincreasementdata.h"
#include "datamodel/busysarchivelinkdata.h"
#include "datamodel/busysarchiveorderdata.h"
#include "datamodel/busysarchivereportdata.h"
#include "datamodel/busysarchivetemplatedata.h"
#include "datamodel/busyscomboxdata.h"
#include "datamodel/busyscompanydata.h"
#include "datamodel/busysuserdata.h"

#include <functional>

// The slots hold no state; every case builds its own records.
class TestValueRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void constructors();
    void copiesAreDeep_data();
    void copiesAreDeep();
    void columnCopyKeepsUnstoredMembers();
    void roles_data();
    void roles();
    void isNumber_data();
    void isNumber();
};

void TestValueRecords::defaults_data()
{
    // Values are wrapped in QVariant so that ints, bools and strings fit one actual/expected
    // column pair, compared with QVariant equality.
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    const BuSysArchiveColumnData column;
    QTest::newRow("column.level") << QVariant(column.level) << QVariant(0);
    QTest::newRow("column.maxSize") << QVariant(column.maxSize) << QVariant(0);
    QTest::newRow("column.isFix") << QVariant(column.isFix) << QVariant(false);
    QTest::newRow("column.isNotNull") << QVariant(column.isNotNull) << QVariant(false);
    QTest::newRow("column.isEdit") << QVariant(column.isEdit) << QVariant(true);
    QTest::newRow("column.isTable") << QVariant(column.isTable) << QVariant(true);
    QTest::newRow("column.tableOrder") << QVariant(column.tableOrder) << QVariant(100);
    QTest::newRow("column.isShow") << QVariant(column.isShow) << QVariant(true);
    QTest::newRow("column.showOrder") << QVariant(column.showOrder) << QVariant(100);
    QTest::newRow("column.isSearch") << QVariant(column.isSearch) << QVariant(true);
    QTest::newRow("column.searchOrder") << QVariant(column.searchOrder) << QVariant(100);
    QTest::newRow("column.dataType") << QVariant(column.dataType) << QVariant(QStringLiteral("string"));
    QTest::newRow("column.visiable") << QVariant(column.visiable) << QVariant(true);
    // A default column's sysId must be null, not merely empty.
    QTest::newRow("column.sysId null") << QVariant(column.sysId.isNull()) << QVariant(true);
    QTest::newRow("column.realColumnName") << QVariant(column.realColumnName.isEmpty()) << QVariant(true);
    // The level constructor sets only level; showOrder and dataType keep the same defaults as a
    // default column.
    const BuSysArchiveColumnData levelColumn(3);
    QTest::newRow("column(3).level") << QVariant(levelColumn.level) << QVariant(3);
    QTest::newRow("column(3).showOrder") << QVariant(levelColumn.showOrder) << QVariant(100);
    QTest::newRow("column(3).dataType") << QVariant(levelColumn.dataType) << QVariant(QStringLiteral("string"));

    const BuSysArchiveTemplateData tpl;
    QTest::newRow("template.level") << QVariant(tpl.level) << QVariant(0);
    QTest::newRow("template.colCount") << QVariant(tpl.colCount) << QVariant(50);
    QTest::newRow("template.splitWin") << QVariant(tpl.splitWin) << QVariant(false);
    QTest::newRow("template.sysId") << QVariant(tpl.sysId.isEmpty()) << QVariant(true);

    const BuSysArchiveColumnTemplateData columnType;
    QTest::newRow("columnType.size") << QVariant(columnType.size) << QVariant(10);
    QTest::newRow("columnType.fixSize") << QVariant(columnType.fixSize) << QVariant(false);
    QTest::newRow("columnType.type") << QVariant(columnType.type) << QVariant(QStringLiteral("string"));

    const BuSysArchiveReportData report;
    // The report type defaults to 2, while its page settings and level start at 0.
    QTest::newRow("report.type") << QVariant(report.type) << QVariant(2);
    QTest::newRow("report.items") << QVariant(report.items.size()) << QVariant(0);
    QTest::newRow("report.pageRow") << QVariant(report.pageRow) << QVariant(0);
    QTest::newRow("report.pageCol") << QVariant(report.pageCol) << QVariant(0);
    QTest::newRow("report.repeatRow") << QVariant(report.repeatRow) << QVariant(0);
    QTest::newRow("report.level") << QVariant(report.level) << QVariant(0);
    const BuSysArchiveReportItemData item;
    QTest::newRow("reportItem.level") << QVariant(item.level) << QVariant(0);
    QTest::newRow("reportItem.value") << QVariant(item.value.isEmpty()) << QVariant(true);

    const BuSysArchiveAttachmentData attachment;
    // Each of the binding record types defaults level to 0, with its flag false or its id empty.
    QTest::newRow("attachment.level") << QVariant(attachment.level) << QVariant(0);
    QTest::newRow("attachment.isColumnId") << QVariant(attachment.isColumnId) << QVariant(false);
    const BuSysArchiveCombineData combine;
    QTest::newRow("combine.level") << QVariant(combine.level) << QVariant(0);
    QTest::newRow("combine.isColumnId") << QVariant(combine.isColumnId) << QVariant(false);
    const BuSysArchiveComboxData binding;
    QTest::newRow("binding.level") << QVariant(binding.level) << QVariant(0);
    QTest::newRow("binding.comboxId") << QVariant(binding.comboxId.isEmpty()) << QVariant(true);
    const BuSysArchiveFillZeroData fillZero;
    QTest::newRow("fillZero.level") << QVariant(fillZero.level) << QVariant(0);
    QTest::newRow("fillZero.length") << QVariant(fillZero.length) << QVariant(0);
    const BuSysArchiveIncreasementData inc;
    QTest::newRow("inc.level") << QVariant(inc.level) << QVariant(0);
    QTest::newRow("inc.conditionColumnId") << QVariant(inc.conditionColumnId.isEmpty()) << QVariant(true);
    const BuSysArchiveLinkData link;
    QTest::newRow("link.level") << QVariant(link.level) << QVariant(0);
    QTest::newRow("link.nextColumnId") << QVariant(link.nextColumnId.isEmpty()) << QVariant(true);
    const BuSysArchiveOrderData order;
    QTest::newRow("order.level") << QVariant(order.level) << QVariant(0);
    QTest::newRow("order.sortType") << QVariant(order.sortType) << QVariant(0);
    QTest::newRow("order.isNumber") << QVariant(order.isNumber) << QVariant(false);

    const BuSysArchiveCategoryData category;
    QTest::newRow("category.tableName") << QVariant(category.tableName.isEmpty()) << QVariant(true);
    const BuSysComboxData entry;
    QTest::newRow("combox.code") << QVariant(entry.code.isEmpty()) << QVariant(true);
    const BuSysCompanyData company;
    QTest::newRow("company.comboxes") << QVariant(company.comboxes.size()) << QVariant(0);
    QTest::newRow("company.code") << QVariant(company.code.isEmpty()) << QVariant(true);
    const BuSysUserData user;
    QTest::newRow("user.privileges") << QVariant(user.privileges.size()) << QVariant(0);
    QTest::newRow("user.menus") << QVariant(user.menus.isEmpty()) << QVariant(true);
    const BuSysUserPrivilegeData privilege;
    QTest::newRow("privilege.type") << QVariant(privilege.type.isEmpty()) << QVariant(true);
}

void TestValueRecords::defaults()
{
    // One slot compares every default from the table above.
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

void TestValueRecords::constructors()
{
    // The template constructor takes, in order, id, name, level, column count and split flag.
    const BuSysArchiveTemplateData tpl("T", "文书档案", 2, 30, true);
    QCOMPARE(tpl.sysId, QString("T"));
    QCOMPARE(tpl.name, QString("文书档案"));
    QCOMPARE(tpl.level, 2);
    QCOMPARE(tpl.colCount, 30);
    QCOMPARE(tpl.splitWin, true);

    // The category constructor takes id, name, template id and table name.
    const BuSysArchiveCategoryData category("C", "文书", "T", "C_TABLE");
    QCOMPARE(category.sysId, QString("C"));
    QCOMPARE(category.name, QString("文书"));
    QCOMPARE(category.templateId, QString("T"));
    QCOMPARE(category.tableName, QString("C_TABLE"));

    // The company constructor takes id, name and code, and starts with no combo entries.
    const BuSysCompanyData company("U", "北岸档案研究所", "Z001");
    QCOMPARE(company.sysId, QString("U"));
    QCOMPARE(company.name, QString("北岸档案研究所"));
    QCOMPARE(company.code, QString("Z001"));
    QVERIFY(company.comboxes.isEmpty());
}

// Passed through the test table as int, since that column is declared int.
enum CopyKind { ReportItems, CompanyComboxes, UserPrivileges };

void TestValueRecords::copiesAreDeep_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("assign");
    QTest::newRow("report items, copy") << int(ReportItems) << false;
    QTest::newRow("report items, assignment") << int(ReportItems) << true;
    QTest::newRow("unit organisations, copy") << int(CompanyComboxes) << false;
    QTest::newRow("unit organisations, assignment") << int(CompanyComboxes) << true;
    QTest::newRow("user privileges, copy") << int(UserPrivileges) << false;
    QTest::newRow("user privileges, assignment") << int(UserPrivileges) << true;
}

// Copies a record either by copy construction or by assignment over an existing value.
template <typename T>
T copyOf(const T& source, bool assign)
{
    if (!assign)
        return T(source);
    // The assignment path starts from a default-built record, so copyOf also needs T to be
    // default-constructible.
    T target;
    T& result = (target = source);
    // Assignment must return the target itself; qFatal ends the whole test run, not just this
    // case.
    if (&result != &target)
        qFatal("assignment does not return the assigned record");
    return target;
}

void TestValueRecords::copiesAreDeep()
{
    QFETCH(int, kind);
    QFETCH(bool, assign);

    // Each case fills a nested list, copies the record, changes the copy's list, then checks that
    // the source kept its own list.
    switch (kind) {
    case ReportItems: {
        BuSysArchiveReportData source;
        source.name = "卷内目录";
        BuSysArchiveReportItemData item;
        item.value = ".=company";
        item.level = 2;
        source.items << item;
        BuSysArchiveReportData copy = copyOf(source, assign);
        QCOMPARE(copy.name, QString("卷内目录"));
        QCOMPARE(copy.items.size(), 1);
        QCOMPARE(copy.items[0].level, 2);
        // Neither editing an element nor appending may reach the source list.
        copy.items[0].value = ".=date";
        copy.items.append(item);
        QCOMPARE(source.items.size(), 1);
        QCOMPARE(source.items[0].value, QString(".=company"));
        break;
    }
    case CompanyComboxes: {
        BuSysCompanyData source("U", "单位", "Z1");
        BuSysComboxData entry;
        entry.name = "办公室";
        entry.code = "BGS";
        source.comboxes << entry;
        BuSysCompanyData copy = copyOf(source, assign);
        QCOMPARE(copy.code, QString("Z1"));
        QCOMPARE(copy.comboxes.size(), 1);
        // Renaming and then clearing the copy's entries must leave the source's single entry and
        // its name intact.
        copy.comboxes[0].name = "财务科";
        copy.comboxes.clear();
        QCOMPARE(source.comboxes.size(), 1);
        QCOMPARE(source.comboxes[0].name, QString("办公室"));
        break;
    }
    case UserPrivileges: {
        BuSysUserData source;
        source.loginName = "zhang";
        source.menus = "dasj|dazl|";
        BuSysUserPrivilegeData privilege;
        privilege.type = "data";
        privilege.archiveId = "C1";
        source.privileges << privilege;
        BuSysUserData copy = copyOf(source, assign);
        QCOMPARE(copy.menus, QString("dasj|dazl|"));
        QCOMPARE(copy.privileges.size(), 1);
        // Only an element edit is tried here; the source privilege must keep C1.
        copy.privileges[0].archiveId = "C2";
        QCOMPARE(source.privileges[0].archiveId, QString("C1"));
        break;
    }
    }
}

void TestValueRecords::columnCopyKeepsUnstoredMembers()
{
    // level comes from the constructor while the other members are set by hand, so both copy paths
    // are checked on members set either way.
    BuSysArchiveColumnData source(2);
    source.dataType = "int";
    source.visiable = false;
    source.realColumnName = "c7";
    BuSysArchiveColumnData assigned;
    assigned = source;
    const BuSysArchiveColumnData copied(source);
    // Assignment and copy construction must both carry dataType, visiable, realColumnName and
    // level.
    for (const BuSysArchiveColumnData& c : {assigned, copied}) {
        QCOMPARE(c.dataType, QString("int"));
        QCOMPARE(c.visiable, false);
        QCOMPARE(c.realColumnName, QString("c7"));
        QCOMPARE(c.level, 2);
    }
}

using RoleTest = bool (BuSysArchiveColumnData::*)() const;

// Pairs each predicate name with a pointer to the const member, built once on first use. roles()
// walks the list in this order, so expected lists must follow it, as for 0050, where isHH precedes
// isJLSXH.
static const QList<QPair<QString, RoleTest>>& roleTests()
{
    static const QList<QPair<QString, RoleTest>> tests = {
        {"isQZH", &BuSysArchiveColumnData::isQZH},   {"isND", &BuSysArchiveColumnData::isND},
        {"isBGQX", &BuSysArchiveColumnData::isBGQX}, {"isJQWT", &BuSysArchiveColumnData::isJQWT},
        {"isDH", &BuSysArchiveColumnData::isDH},     {"isZTM", &BuSysArchiveColumnData::isZTM},
        {"isWH", &BuSysArchiveColumnData::isWH},     {"isZRZ", &BuSysArchiveColumnData::isZRZ},
        {"isYS", &BuSysArchiveColumnData::isYS},     {"isRQ", &BuSysArchiveColumnData::isRQ},
        {"isMJ", &BuSysArchiveColumnData::isMJ},     {"isBZ", &BuSysArchiveColumnData::isBZ},
        {"isMLH", &BuSysArchiveColumnData::isMLH},   {"isAJH", &BuSysArchiveColumnData::isAJH},
        {"isJH", &BuSysArchiveColumnData::isJH},     {"isJLYH", &BuSysArchiveColumnData::isJLYH},
        {"isHH", &BuSysArchiveColumnData::isHH},     {"isJLSXH", &BuSysArchiveColumnData::isJLSXH},
        {"isWB", &BuSysArchiveColumnData::isWB},     {"isSZ", &BuSysArchiveColumnData::isSZ},
    };
    return tests;
}

void TestValueRecords::roles_data()
{
    QTest::addColumn<QString>("columnTemplateId");
    QTest::addColumn<QStringList>("expected");

    const QList<QPair<QString, QStringList>> codes = {
        {"0001", {"isQZH"}},
        {"0002", {"isND"}},
        {"0003", {"isBGQX"}},
        {"0004", {"isJQWT"}},
        {"0010", {"isDH"}},
        {"0020", {"isZTM"}},
        {"0022", {"isWH"}},
        {"0023", {"isZRZ"}},
        {"0024", {"isYS"}},
        {"0025", {"isRQ"}},
        {"0026", {"isMJ"}},
        {"0027", {"isBZ"}},
        {"0040", {"isMLH"}},
        {"0041", {"isAJH"}},
        {"0042", {"isJH"}},
        {"0043", {"isJLYH"}},
        {"0050", {"isHH", "isJLSXH"}},
        {"1001", {"isWB"}},
        {"1002", {"isSZ"}},
    };
    for (const auto& code : codes) {
        // Each code sits in the fourth group of an id built around it, with the third group 0001.
        const QString id = "00000001-0005-0001-" + code.first + "-000000000000";
        QTest::newRow(qPrintable("code " + code.first)) << id << code.second;
    }
    // The template groups are not compared: any template's column plays the role.
    QTest::newRow("other template") << "ABCDEF12-9999-0001-0010-000000000000" << QStringList{"isDH"};
    // Together these rows require that only the id's tail, from the third group on, decides the
    // role. The leading groups may differ or be absent, while the third group, the code and the
    // last group must match exactly, with no changed or extra character.
    QTest::newRow("empty id") << QString() << QStringList();
    // A well-formed id whose code has no predicate here passes none.
    QTest::newRow("code without a test") << "00000001-0005-0001-1004-000000000000" << QStringList();
    QTest::newRow("third group not 0001") << "00000001-0005-0002-0020-000000000000" << QStringList();
    QTest::newRow("third group not 0001, box") << "00000001-0005-0000-0050-000000000000" << QStringList();
    QTest::newRow("lower case differs") << "00000001-0005-0001-0020-00000000000a" << QStringList();
    QTest::newRow("trailing blank") << "00000001-0005-0001-0020-000000000000 " << QStringList();
    // The tail alone is enough: a bare suffix with code 0001 still makes isQZH true.
    QTest::newRow("bare suffix") << "-0001-0001-000000000000" << QStringList{"isQZH"};
}

void TestValueRecords::roles()
{
    QFETCH(QString, columnTemplateId);
    QFETCH(QStringList, expected);

    // A default column with only the template id set, so no other member varies between rows.
    BuSysArchiveColumnData column;
    column.columnTemplateId = columnTemplateId;
    QStringList passed;
    for (const auto& test : roleTests()) {
        // Calls each predicate through its member pointer and keeps the names that return true, in
        // table order; every row expects one role or none except code 0050.
        if ((column.*test.second)())
            passed << test.first;
    }
    QCOMPARE(passed, expected);
}

void TestValueRecords::isNumber_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<bool>("expected");
    // Only the exact lower-case strings int and float count as numbers; other case, empty text and
    // a trailing blank do not.
    QTest::newRow("string") << "string" << false;
    QTest::newRow("int") << "int" << true;
    QTest::newRow("float") << "float" << true;
    QTest::newRow("Int") << "Int" << false;
    QTest::newRow("FLOAT") << "FLOAT" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("int with blank") << "int " << false;
}

void TestValueRecords::isNumber()
{
    QFETCH(QString, dataType);
    QFETCH(bool, expected);
    BuSysArchiveColumnData column;
    column.dataType = dataType;
    QCOMPARE(column.isNumber(), expected);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, which these value
// types do not need.
QTEST_APPLESS_MAIN(TestValueRecords)
#include "tst_valuerecords.moc"
