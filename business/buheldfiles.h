#ifndef BUHELDFILES_H
#define BUHELDFILES_H

#include <memory>

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"

class BuArchiveCategoryLevel;

// The attachment-file rows of one category found by the key of their names
// (BuPath::fileKey, the path a copy writes a name at, in the store's letter
// case rule): "X_1.pdf", "\\X_1.pdf" and "./x_1.PDF" are one file. Rows
// written as the path they name are found through the table's name index;
// the rare others are read in one scan of the table, the first time they are
// asked for, and kept for the object's life.
class BuFileRows
{
public:
    explicit BuFileRows(const QString& categoryTableName);

    // Appends to rows (stored name, record id, removed records' too) every
    // row whose name has the key of one of names. "" or the error.
    QString find(const QStringList& names, QList<QPair<QString, QString>>& rows);
    // Appends to found the stored name of every row (a removed record's too)
    // whose key is the key of one of names or lies below it (a name a folder
    // below the category's attachment folder; "" for every row), each once;
    // at most limit of them when limit is not negative. One scan of the
    // table; "" or the error.
    QString below(const QStringList& names, QStringList& found, int limit = -1);

private:
    QString tableName;
    bool scanned = false;
    QHash<QString, QList<QPair<QString, QString>>> unkeyed; // by key
};

// Who holds the stored files of one archive category. A file belongs to the
// records whose rows hold its key (BuFileRows), in whichever level of the
// category they lie; a name made from a record's values is a hint that goes
// stale when the values change, never a key.
class BuHeldFiles
{
public:
    struct Holder
    {
        BuVeskArchiveCategoryLevelData* level = nullptr;
        VeskArchiveLevelRecordData record; // as loads give it
    };
    struct Held
    {
        QList<Holder> current;   // the current records whose rows hold the name
        bool notCurrent = false; // a row of a record no level has as current (a removed one) holds it too
        QStringList spellings;   // the paths the rows write it at (BuPath::cleanRelative), each once
    };

    BuHeldFiles(void* session, BuVeskArchiveCategoryData* category);
    ~BuHeldFiles();
    BuHeldFiles(const BuHeldFiles&) = delete;
    BuHeldFiles& operator=(const BuHeldFiles&) = delete;

    // The holders of names (relative to the category's attachment folder):
    // held receives an entry under each name as given whose key a row holds,
    // nothing for the others. "" or the error.
    QString read(const QStringList& names, QHash<QString, Held>& held);
    // How many current records, in whichever level, give each of names under
    // their attachment names as they are now (whether they hold it or not):
    // counts receives an entry under each name as given that one or more
    // give. One scan of the category's records; "" or the error.
    QString givers(const QStringList& names, QHash<QString, int>& counts);
    // Whether a file of that name is its holders' own under their names as
    // they are now: every row that holds it is a current record's, and the
    // name carries that record's attachment name. Replacing such a file
    // changes those records' files; replacing any other held file would put
    // another record's bytes under a record that did not ask for them.
    bool ownName(const QString& name, const Held& held);

private:
    BuArchiveCategoryLevel& op(BuVeskArchiveCategoryLevelData* level);

    void* session;
    BuVeskArchiveCategoryData* category;
    BuFileRows rows;
    QHash<BuVeskArchiveCategoryLevelData*, std::shared_ptr<BuArchiveCategoryLevel>> ops;
};

#endif // BUHELDFILES_H
