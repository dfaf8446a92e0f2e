#ifndef DBSYSARCHIVESCATEGORY_H
#define DBSYSARCHIVESCATEGORY_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/busysarchivecategorydata.h"

class DbUser;

// Archive categories (sys_archives_category): rows, the creation of their
// record and attachment-file tables, and the copy of a category's configuration.
class DbSysArchivesCategory
{
public:
    explicit DbSysArchivesCategory(DbUser* user);

    QString add(QString companySysId, BuSysArchiveCategoryData category);
    QString createTable(QString tableName, int level, int columnCount);
    QString createAttchmentTable(QString tableName);
    // Marks the category removed; its settings version changes with it.
    QString remove(QString categorySysId);
    QString clone(QString sourceCategorySysId, QString newCategorySysId);
    // Appends the unit's categories the user may see; an error text when they cannot be read.
    QString getList(QString companySysId, QList<BuSysArchiveCategoryData>* out);
    // Appends the names of every category not removed, of every unit and
    // whatever the user may see; an error text when they cannot be read.
    QString liveNames(QStringList* out);
    // Appends every removed category, of every unit and whatever the user may
    // see (id, name, template and table name); an error text when they cannot
    // be read.
    QString removedList(QList<BuSysArchiveCategoryData>* out);
    // Appends every category, removed ones too, of the database backup
    // checked and held for its restore (DBHelper::checkBackup), as it was
    // checked, whose attachment-file table is there: its name and table
    // name. "" or the error.
    static QString checkedBackupList(const QString& checkedBackup, QList<BuSysArchiveCategoryData>* out);

    // The category whose record tables are named after tableName (compared
    // ignoring case), removed or not and whoever may see it, with its settings
    // version and whether it was removed: "" with *found, else the reason it
    // could not be read.
    QString findByTable(const QString& tableName, BuSysArchiveCategoryData* category, bool* removed, bool* found);
    // The settings version of a category as stored now: "" with *version, else
    // the refusal of a record write: the category was removed (or is unknown),
    // or the row could not be read.
    QString settingsVersion(const QString& categorySysId, qint64* version);
    // Stores a new settings version for the category, one no program has read
    // before; "" with *version, else the error. Run inside the transaction of
    // the settings change.
    QString renewSettingsVersion(const QString& categorySysId, qint64* version);
    // "" when the stored settings version of the category is the one its
    // settings were read with, else the refusal of a record write: the settings
    // changed, or the category was removed.
    QString checkSettings(const BuSysArchiveCategoryData& category);
    // The refusal of a write made with settings read at another version.
    static QString staleSettingsText();
    // The refusal of a write into a removed category.
    static QString removedCategoryText();

    // The statements that create a level's record table and its indexes.
    static QString createTableStatement(const QString& tableName, int level, int columnCount);
    static QStringList indexStatements(const QString& tableName, int level);

private:
    DbUser* user;
};

#endif // DBSYSARCHIVESCATEGORY_H
