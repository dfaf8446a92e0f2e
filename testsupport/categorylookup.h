#ifndef CATEGORYLOOKUP_H
#define CATEGORYLOOKUP_H

#include <QList>
#include <QString>

class BuSysArchiveTemplateData;
class BuVeskArchiveCategoryData;
class BuVeskArchiveCategoryLevelData;
class BuVeskArchiveData;
class BuVeskCompanyData;

// The lookups the tests and benchmarks make in a loaded configuration: a unit, a
// category, a level or a column by id, name or template. Each answers nullptr
// or "" when nothing matches.
class CategoryLookup
{
public:
    // The hidden unit that holds the standard categories.
    static QString standardUnitId();

    static BuVeskCompanyData* unitById(const BuVeskArchiveData& data, const QString& unitId);
    static BuVeskCompanyData* unitNamed(const BuVeskArchiveData& data, const QString& name);

    // The category with that id, in whichever unit.
    static BuVeskArchiveCategoryData* categoryById(const BuVeskArchiveData& data, const QString& categoryId);
    // The first category with that name, in whichever unit.
    static BuVeskArchiveCategoryData* categoryNamed(const BuVeskArchiveData& data, const QString& name);
    // The last category of the unit made from the template.
    static BuVeskArchiveCategoryData* categoryOfTemplate(const BuVeskArchiveData& data, const QString& unitId,
                                                         const QString& templateId);
    // The standard category at index (0 box, 1 volume, 2 personnel ... in the store's order).
    static BuVeskArchiveCategoryData* standardCategory(const BuVeskArchiveData& data, int index);

    // Level number (1 = the top level) of the category with that id.
    static BuVeskArchiveCategoryLevelData* level(const BuVeskArchiveData& data, const QString& categoryId, int number);

    // Every template row with that id (the header row, level 0, and the level rows),
    // as a new category copies them.
    static QList<BuSysArchiveTemplateData> templateRows(const BuVeskArchiveData& data, const QString& templateId);

    // The id of the level's column named name.
    static QString columnId(const BuVeskArchiveCategoryLevelData* level, const QString& name);
    // The stored (table) name of the level's column with that id.
    static QString physicalColumn(const BuVeskArchiveCategoryLevelData* level, const QString& columnId);
};

#endif // CATEGORYLOOKUP_H
