/*
 * Finds units, categories, levels, template rows and columns in a loaded configuration by linear
 * scans over its lists, with no index or cache, so each call walks the data again. A lookup that
 * finds nothing returns nullptr or an empty string.
 */
#include "categorylookup.h"

#include "datamodel/buarchivedata.h"

QString CategoryLookup::standardUnitId()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

namespace {

// The first unit that matches.
template <typename Match>
BuVeskCompanyData* firstUnit(const BuVeskArchiveData& data, Match match)
{
    // Units are scanned in the order of data.companies, so with duplicate ids or names the
    // earliest one wins.
    for (BuVeskCompanyData* unit : data.companies) {
        if (match(unit->company))
            return unit;
    }
    return nullptr;
}

// The first category of whichever unit that matches.
template <typename Match>
BuVeskArchiveCategoryData* firstCategory(const BuVeskArchiveData& data, Match match)
{
    // Units are taken in order and, within each, its categories in order. The first match across
    // all units wins, so a name used in two units resolves to the earlier unit.
    for (BuVeskCompanyData* unit : data.companies) {
        for (BuVeskArchiveCategoryData* category : qAsConst(unit->categories)) {
            if (match(category->category))
                return category;
        }
    }
    return nullptr;
}

} // namespace

BuVeskCompanyData* CategoryLookup::unitById(const BuVeskArchiveData& data, const QString& unitId)
{
    return firstUnit(data, [&](const BuSysCompanyData& unit) { return unit.sysId == unitId; });
}

BuVeskCompanyData* CategoryLookup::unitNamed(const BuVeskArchiveData& data, const QString& name)
{
    return firstUnit(data, [&](const BuSysCompanyData& unit) { return unit.name == name; });
}

BuVeskArchiveCategoryData* CategoryLookup::categoryById(const BuVeskArchiveData& data, const QString& categoryId)
{
    return firstCategory(data, [&](const BuSysArchiveCategoryData& category) { return category.sysId == categoryId; });
}

BuVeskArchiveCategoryData* CategoryLookup::categoryNamed(const BuVeskArchiveData& data, const QString& name)
{
    return firstCategory(data, [&](const BuSysArchiveCategoryData& category) { return category.name == name; });
}

BuVeskArchiveCategoryData* CategoryLookup::categoryOfTemplate(const BuVeskArchiveData& data, const QString& unitId,
                                                              const QString& templateId)
{
    BuVeskCompanyData* unit = unitById(data, unitId);
    if (!unit)
        return nullptr;
    // found is overwritten on every match, so when several categories come from the same template,
    // the last one in the unit's list is returned. An unknown unit or no match gives nullptr.
    BuVeskArchiveCategoryData* found = nullptr;
    for (BuVeskArchiveCategoryData* category : qAsConst(unit->categories)) {
        if (category->category.templateId == templateId)
            found = category;
    }
    return found;
}

BuVeskArchiveCategoryData* CategoryLookup::standardCategory(const BuVeskArchiveData& data, int index)
{
    BuVeskCompanyData* unit = unitById(data, standardUnitId());
    // QList::value yields a null pointer for an index out of range, so a bad index gives nullptr
    // instead of reading past the list.
    return unit ? unit->categories.value(index) : nullptr;
}

BuVeskArchiveCategoryLevelData* CategoryLookup::level(const BuVeskArchiveData& data, const QString& categoryId,
                                                      int number)
{
    BuVeskArchiveCategoryData* category = categoryById(data, categoryId);
    // Levels count from 1, so number 1 reads levels[0]. A number of 0, below 0 or above the level
    // count gives nullptr, as does an unknown category.
    return category && number >= 1 && number <= category->levels.size() ? category->levels.at(number - 1) : nullptr;
}

QList<BuSysArchiveTemplateData> CategoryLookup::templateRows(const BuVeskArchiveData& data, const QString& templateId)
{
    QList<BuSysArchiveTemplateData> rows;
    // Every row with the id is kept, in the order of data.templates; no match gives an empty list.
    for (const BuSysArchiveTemplateData& row : data.templates) {
        if (row.sysId == templateId)
            rows.append(row);
    }
    return rows;
}

QString CategoryLookup::columnId(const BuVeskArchiveCategoryLevelData* level, const QString& name)
{
    // A null level gives an empty id, so the result of a failed level() lookup can be passed
    // straight in.
    if (!level)
        return QString();
    for (const BuSysArchiveColumnData& column : level->columns) {
        if (column.name == name)
            return column.sysId;
    }
    return QString();
}

QString CategoryLookup::physicalColumn(const BuVeskArchiveCategoryLevelData* level, const QString& columnId)
{
    if (!level)
        return QString();
    // Matches on the column id, not the name, and returns the first match.
    for (const BuSysArchiveColumnData& column : level->columns) {
        if (column.sysId == columnId)
            return column.realColumnName;
    }
    return QString();
}
