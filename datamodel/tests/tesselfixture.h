/*
 * Builds a configuration tree by hand for the data-model tests: a root holding the template rows,
 * one unit, and one category with option lists, a column type, two linked levels and two
 * second-level nodes. Small helpers make type ids, columns and option entries. The add functions
 * create each node with new, give it its parent and append it to the parent's list, and the tests
 * free the whole tree by deleting the root alone. addLevel links each new level to the current
 * last one, so levels must be added top down.
 */
#ifndef TESSELFIXTURE_H
#define TESSELFIXTURE_H

// A small configuration tree built by hand for the data-model tests.

#include "datamodel/buarchivedata.h"

#include <QString>

namespace tesselfixture {

// Gives a column-type id in the form the column-type header describes: typeId("0002") yields
// "00000001-0001-0001-0002-000000000000"; the code is read as Latin-1.
inline QString typeId(const char* code)
{
    return QStringLiteral("00000001-0001-0001-") + QLatin1String(code) + QStringLiteral("-000000000000");
}

// Makes a column of the given level whose real column name is "c" plus its id, so "f1" gives
// "cf1"; all other fields keep what BuSysArchiveColumnData(level) sets, and buildTree overrides
// them per column.
inline BuSysArchiveColumnData column(const QString& id, const QString& name, const char* code, int level)
{
    BuSysArchiveColumnData c(level);
    c.sysId = id;
    c.name = name;
    c.columnTemplateId = typeId(code);
    c.realColumnName = QStringLiteral("c") + id;
    return c;
}

// The sysId joins list name and option name, so "JGWT" with "办公室" gives "JGWT办公室", and the same
// pair always gives the same id; archiveId stays empty.
inline BuSysComboxData entry(const QString& listName, const QString& name, const QString& code)
{
    BuSysComboxData e;
    e.sysId = listName + name;
    e.comboxId = listName;
    e.name = name;
    e.code = code;
    return e;
}

// Creates the unit with the root as parent and appends it to root->companies; the tests never
// delete the returned unit themselves, since it goes with its root.
inline BuVeskCompanyData* addUnit(BuVeskArchiveData* root, const QString& id, const QString& name, const QString& code)
{
    auto* unit = new BuVeskCompanyData(root, BuSysCompanyData(id, name, code));
    root->companies.append(unit);
    return unit;
}

// The id is passed both as the category id and as the last constructor argument; the template id
// is the one of the "文书档案" rows in buildTree.
inline BuVeskArchiveCategoryData* addCategory(BuVeskCompanyData* unit, const QString& id, const QString& name)
{
    auto* category = new BuVeskArchiveCategoryData(
        unit, BuSysArchiveCategoryData(id, name, "00000001-0001-0000-0000-000000000000", id));
    unit->categories.append(category);
    return category;
}

// Each call appends a new node that carries its own copy of the entry; nothing checks for
// duplicates.
inline void addSecondDir(BuVeskArchiveCategoryData* category, const BuSysComboxData& e)
{
    category->secondDirs.append(new BuVeskArchiveCategorySecondDirData(category, e));
}

// Appends a level below the category's current last level and links the two.
inline BuVeskArchiveCategoryLevelData* addLevel(BuVeskArchiveCategoryData* category, int number, const QString& name)
{
    // Every level gets the same template id, colCount 50 and no split layout, whatever the
    // template rows in buildTree say for that level.
    auto* level = new BuVeskArchiveCategoryLevelData(
        category, BuSysArchiveTemplateData("00000001-0001-0000-0000-000000000000", name, number, 50, false));
    // The first level gets no parent; each later level becomes the child of the current last one,
    // so adding 1 and then 2 puts box above file.
    if (!category->levels.isEmpty()) {
        level->parentLevel = category->levels.last();
        category->levels.last()->childLevel = level;
    }
    category->levels.append(level);
    return level;
}

// One unit "北岸档案研究所" (fonds number "Z001") with the category "文书档案" of two levels:
// the box level "盒" (1) above the file level "件" (2), two second-level nodes, and the
// option lists "JGWT" (机构(问题)), "bgqx" (保管期限) and "A"/"B".
//
// File level columns in stored order:
//   f0 全宗号 (0001, invisible)   f1 年度 (0002)   f2 保管期限 (0003, required, not on the form)
//   f3 机构(问题) (0004)   f4 档号 (0010)   f5 题名 (0020, not searchable)   f6 盒号 (0050, not shown)
inline BuVeskArchiveData* buildTree()
{
    auto* root = new BuVeskArchiveData;
    // The three rows sharing the first sysId are the template (level 0) and its box and file
    // levels; the last row is a second template with the split layout.
    root->templates << BuSysArchiveTemplateData("00000001-0001-0000-0000-000000000000", "文书档案", 0, 50, false)
                    << BuSysArchiveTemplateData("00000001-0001-0000-0000-000000000000", "盒", 1, 20, false)
                    << BuSysArchiveTemplateData("00000001-0001-0000-0000-000000000000", "件", 2, 60, false)
                    << BuSysArchiveTemplateData("00000001-0005-0000-0000-000000000000", "人事档案", 0, 50, true);

    BuVeskCompanyData* unit = addUnit(root, "11111111-0000-0000-0000-000000000000", "北岸档案研究所", "Z001");
    BuVeskArchiveCategoryData* category = addCategory(unit, "C1", "文书档案");
    // The category holds the option lists; "bgqx" is stored in lower case, which the lookups of
    // "BGQX" in the tests depend on.
    category->comboxes << entry("JGWT", "办公室", "BGS") << entry("JGWT", "财务科", "CWK") << entry("bgqx", "永久", "Y")
                       << entry("bgqx", "30年", "D30") << entry("A", "甲", "1") << entry("B", "乙", "2");
    // Only type 0002 is registered, with size 4 and type int, so lookups of any other type code
    // fall back to the defaults.
    BuSysArchiveColumnTemplateData numberType;
    numberType.sysId = typeId("0002");
    numberType.name = "年度";
    numberType.size = 4;
    numberType.type = "int";
    category->columnTemplates << numberType;

    BuVeskArchiveCategoryLevelData* box = addLevel(category, 1, "盒");
    box->columns << column("b0", "盒号", "0050", 1) << column("b1", "年度", "0002", 1);

    BuVeskArchiveCategoryLevelData* file = addLevel(category, 2, "件");
    // The order values are chosen so that the table, show and search lists each sort the file
    // columns differently.
    BuSysArchiveColumnData f0 = column("f0", "全宗号", "0001", 2);
    f0.visiable = false;
    BuSysArchiveColumnData f1 = column("f1", "年度", "0002", 2);
    f1.dataType = "int";
    f1.maxSize = 4;
    f1.tableOrder = 2;
    f1.showOrder = 3;
    f1.searchOrder = 5;
    BuSysArchiveColumnData f2 = column("f2", "保管期限", "0003", 2);
    f2.isTable = false;
    f2.isNotNull = true;
    f2.tableOrder = 1;
    f2.showOrder = 1;
    f2.searchOrder = 4;
    BuSysArchiveColumnData f3 = column("f3", "机构(问题)", "0004", 2);
    f3.tableOrder = 3;
    f3.showOrder = 2;
    f3.searchOrder = 3;
    BuSysArchiveColumnData f4 = column("f4", "档号", "0010", 2);
    f4.tableOrder = 4;
    f4.showOrder = 0;
    f4.searchOrder = 2;
    BuSysArchiveColumnData f5 = column("f5", "题名", "0020", 2);
    f5.tableOrder = -1;
    f5.showOrder = 4;
    f5.isSearch = false;
    BuSysArchiveColumnData f6 = column("f6", "盒号", "0050", 2);
    f6.isShow = false;
    f6.isTable = false;
    f6.searchOrder = 1;
    file->columns << f0 << f1 << f2 << f3 << f4 << f5 << f6;

    // The two second-level nodes reuse the first two JGWT entries of the option lists.
    addSecondDir(category, entry("JGWT", "办公室", "BGS"));
    addSecondDir(category, entry("JGWT", "财务科", "CWK"));
    return root;
}

} // namespace tesselfixture

#endif // TESSELFIXTURE_H
