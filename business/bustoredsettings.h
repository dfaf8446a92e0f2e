#ifndef BUSTOREDSETTINGS_H
#define BUSTOREDSETTINGS_H

#include <QHash>
#include <QString>

#include "datamodel/buarchivedata.h"

// The settings of categories as the store holds them when they are first
// asked for, read whatever the reader may see, of removed categories too: for
// work that must not take a program's own copy of them, which another program
// may have changed since (the index documents of the records). Each category
// is read once per object; unchanged() tells whether the store still holds
// what was read. Works on the calling thread's connection, inside whatever
// transaction it has open.
class BuStoredSettings
{
public:
    BuStoredSettings();
    ~BuStoredSettings();
    BuStoredSettings(const BuStoredSettings&) = delete;
    BuStoredSettings& operator=(const BuStoredSettings&) = delete;

    // The category whose record tables are named after tableName: "" with
    // *category (nullptr when the store has none), else the reason it could
    // not be read.
    QString category(const QString& tableName, BuVeskArchiveCategoryData** category);
    // The level whose record table is table (the category's table name, "_"
    // and the level number): "" with *level (nullptr when the store has no
    // such category or level), else the reason.
    QString level(const QString& table, BuVeskArchiveCategoryLevelData** level);
    // "" with *same: whether the store still holds the settings (the same
    // settings version, removed or not as it was) read for the category of
    // table; else the reason.
    QString unchanged(const QString& table, bool* same);

    // The category table name of a level's record table: table without its
    // last "_" and level number; "" when it has none.
    static QString categoryTable(const QString& table);

private:
    struct Read
    {
        BuVeskArchiveCategoryData* category = nullptr; // owned by root; nullptr when the store has none
        bool removed = false;
    };
    BuVeskArchiveData root;
    BuVeskCompanyData* holder = nullptr; // owned by root
    bool templatesRead = false;
    QHash<QString, Read> read; // by category table name, lower case
};

#endif // BUSTOREDSETTINGS_H
