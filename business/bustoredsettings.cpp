/*
 * Reads category settings straight from the store and caches each under its lower-cased table
 * name, so later lookups return the same object, even when the result is nullptr. category()
 * builds the settings under a private company holder inside root and reads the archive templates
 * once. level() splits a level table name and searches the category's levels. unchanged() re-reads
 * the category row to compare its settings version and removed flag with the cached entry.
 */
#include "bustoredsettings.h"

#include "business.h"
#include "busysarchivestemplate.h"
#include "tallystore/dbsysarchivescategory.h"

BuStoredSettings::BuStoredSettings()
{
    // The holder is the one company under root that owns every category built here.
    holder = new BuVeskCompanyData(&root, BuSysCompanyData());
    root.companies.append(holder);
}

BuStoredSettings::~BuStoredSettings() = default;

QString BuStoredSettings::categoryTable(const QString& table)
{
    // Splits at the last "_": "ab_cd_2" gives "ab_cd"; an underscore only at position 0, or none
    // at all, gives "".
    const int at = table.lastIndexOf(QLatin1Char('_'));
    return at > 0 ? table.left(at) : QString();
}

QString BuStoredSettings::category(const QString& tableName, BuVeskArchiveCategoryData** category)
{
    *category = nullptr;
    const QString key = tableName.toLower();
    // A hit returns the cached entry, including a recorded miss whose category is nullptr, so the
    // store is asked once per name.
    const auto known = read.constFind(key);
    if (known != read.constEnd()) {
        *category = known->category;
        return QString();
    }
    BuSysArchiveCategoryData row;
    Read entry;
    bool found = false;
    const QString error = DbSysArchivesCategory(nullptr).findByTable(tableName, &row, &entry.removed, &found);
    if (!error.isEmpty())
        return error;
    if (found) {
        // The templates are shared by every category and loaded only when the first found category
        // needs them.
        if (!templatesRead) {
            BuSysArchivesTemplate templates(nullptr);
            templates.refresh();
            root.templates = templates.rows;
            templatesRead = true;
        }
        entry.category = new BuVeskArchiveCategoryData(holder, row);
        holder->categories.append(entry.category);
        Business::readCategorySettings(nullptr, root.templates, entry.category);
    }
    // A category the store lacks is cached too, as an entry with a null category.
    read.insert(key, entry);
    *category = entry.category;
    return QString();
}

QString BuStoredSettings::level(const QString& table, BuVeskArchiveCategoryLevelData** level)
{
    *level = nullptr;
    const QString base = categoryTable(table);
    bool isNumber = false;
    // For "ab_3" the base is "ab" and the number is 3; "ab_x" fails toInt and returns "" with
    // *level left nullptr.
    const int number = table.mid(base.size() + 1).toInt(&isNumber);
    if (base.isEmpty() || !isNumber)
        return QString();
    BuVeskArchiveCategoryData* found = nullptr;
    const QString error = category(base, &found);
    if (!error.isEmpty() || !found)
        return error;
    for (BuVeskArchiveCategoryLevelData* candidate : qAsConst(found->levels)) {
        // Every level is scanned without stopping, so when numbers repeat the last match is kept.
        if (candidate->levelTemplate.level == number)
            *level = candidate;
    }
    return QString();
}

QString BuStoredSettings::unchanged(const QString& table, bool* same)
{
    *same = false;
    const auto known = read.constFind(categoryTable(table).toLower());
    // A table never asked for, or whose category the store lacked, reports not same.
    if (known == read.constEnd() || !known->category)
        return QString();
    BuSysArchiveCategoryData row;
    bool removed = false;
    bool found = false;
    const QString error
        = DbSysArchivesCategory(nullptr).findByTable(known->category->category.tableName, &row, &removed, &found);
    *same = error.isEmpty() && found && removed == known->removed
            && row.settingsVersion == known->category->category.settingsVersion;
    return error;
}
