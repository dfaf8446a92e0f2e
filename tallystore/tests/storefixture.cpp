/*
 * Builds an in-memory unit, category and level tree for store tests, then creates the database
 * tables that match it. TestCategory puts one BuVeskCompanyData under its root and one category
 * under that. It adds levelCount levels chained by parent and child pointers, and each level gets
 * its own copy of the column list. createTables writes the category row and the tables through
 * DbSysArchivesCategory. filterOf and orderOf turn short pipe-separated strings into query filters
 * and sort keys.
 */
#include "storefixture.h"

#include "tallystore/dbsysarchivescategory.h"

TestCategory::TestCategory(const QString& tableName, int levelCount, const QList<TestColumn>& columns, int colCount)
    : colCount(colCount)
{
    company = new BuVeskCompanyData(
        &root, BuSysCompanyData(QStringLiteral("UNIT-A"), QStringLiteral("单位"), QStringLiteral("Z001")));
    root.companies.append(company);
    category = new BuVeskArchiveCategoryData(
        company, BuSysArchiveCategoryData(tableName, QStringLiteral("文书档案"), QStringLiteral("TPL"), tableName));
    company->categories.append(category);
    BuVeskArchiveCategoryLevelData* previous = nullptr;
    // Levels are numbered from 1, and every column is built again for each level with that level
    // number, so level(0) returns level 1.
    for (int l = 1; l <= levelCount; ++l) {
        auto* level = new BuVeskArchiveCategoryLevelData(
            category,
            BuSysArchiveTemplateData(QStringLiteral("TPL"), QStringLiteral("层级%1").arg(l), l, colCount, false));
        for (const TestColumn& c : columns) {
            BuSysArchiveColumnData column(l);
            column.sysId = c.id;
            column.archiveId = tableName;
            column.name = c.id;
            column.realColumnName = c.physical;
            column.dataType = c.dataType;
            column.visiable = c.visible;
            // Only columns with a role code get a column-template id; the code fills the fourth
            // group of the fixed pattern.
            if (!c.roleCode.isEmpty())
                column.columnTemplateId = QStringLiteral("00000001-0001-0001-%1-000000000000").arg(c.roleCode);
            level->columns.append(column);
        }
        // Each level points back to the one before it and the one before points forward, so the
        // first level has no parent and the last has no child.
        level->parentLevel = previous;
        if (previous)
            previous->childLevel = level;
        category->levels.append(level);
        previous = level;
    }
}

TestCategory::~TestCategory() = default;

BuVeskArchiveCategoryLevelData* TestCategory::level(int i) const
{
    return category->levels.at(i);
}

QString TestCategory::createTables()
{
    DbSysArchivesCategory store(nullptr);
    // Records are written only into a category the store knows, at the settings
    // version it holds.
    const QString added = store.add(company->company.sysId, category->category);
    // Stops at the first error and returns its text; no further tables are created after it.
    if (!added.isEmpty())
        return added;
    for (BuVeskArchiveCategoryLevelData* level : category->levels) {
        const QString error = store.createTable(category->category.tableName, level->levelTemplate.level, colCount);
        if (!error.isEmpty())
            return error;
    }
    // The attachment table is made once per category, after all level tables, and its result is
    // the method's result.
    return store.createAttchmentTable(category->category.tableName);
}

// "column|op|value|logic" to a filter.
VeskArchiveLevelFilterData filterOf(const QString& text)
{
    const QStringList p = text.split(QLatin1Char('|'));
    VeskArchiveLevelFilterData f(p.value(0), p.value(1), p.value(2));
    // With three or fewer parts, logic keeps the filter's default; missing parts come out of
    // value() as empty strings.
    if (p.size() > 3)
        f.logic = p.at(3);
    return f;
}

// "column|number|desc" to a sort key.
BuSysArchiveOrderData orderOf(const QString& text)
{
    const QStringList p = text.split(QLatin1Char('|'));
    BuSysArchiveOrderData order;
    order.columnId = p.value(0);
    order.isNumber = p.value(1) == QLatin1String("number");
    // Any third part other than desc, an empty one included, gives sortType 0; "C8|number|desc"
    // yields isNumber true and sortType 1.
    order.sortType = p.value(2) == QLatin1String("desc") ? 1 : 0;
    return order;
}
