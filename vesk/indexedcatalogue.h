#ifndef INDEXEDCATALOGUE_H
#define INDEXEDCATALOGUE_H

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"

// The catalogue values that a record's full-text index document keeps beside
// its text (archive number, year, retention period, organisation, title,
// author, date), and the changes of the catalogue that keep the documents in
// step: a record's document is there exactly when its flag is set, and holds
// the values the record holds now.
namespace IndexedCatalogue {

// The document's field names, in role order.
const QStringList& fields();
// The positions in a record's values of the level's columns of those roles
// (-1 where the level has none); the last column of a role wins.
QList<int> positions(const BuVeskArchiveCategoryLevelData* level);
QStringList values(const QList<int>& positions, const VeskArchiveLevelRecordData& record);

// A change of the store and of the index documents of the records it touches,
// done together. run() runs the change as one transaction of the store (the
// business operations it calls become parts of it) and, before that is
// committed, writes into the documents of the records named by rewrite() the
// catalogue values they hold then, where those differ from the ones before
// the change, and removes the documents of the records named by remove(),
// whether their flags are set or not. When the index cannot be changed,
// nothing of the change is stored; when the commit fails after the index was
// changed, the rewritten documents get their former values back.
class Change
{
public:
    // Reads the records whose values the change may alter, as the store holds
    // them at the time of the call (any order; a record listed twice counts once).
    typedef std::function<QList<VeskArchiveLevelRecordData>()> Reader;

    Change(const QString& appPath, const QString& dataPath, void* session);

    // Records of level whose catalogue values the change may alter, read by
    // read inside the change's transaction before the change and after it.
    void rewrite(const BuVeskArchiveCategoryLevelData* level, const Reader& read);
    // The same for records known by their ids, each loaded before and after.
    void rewrite(BuVeskArchiveCategoryLevelData* level, const QStringList& ids);
    // Records whose documents go with the change (removed records, replaced
    // files); the change's work may add to them.
    void remove(const QStringList& ids);

    // Runs work, which returns "" or its error. Returns "" when the change and
    // the documents are stored; else work's error, or failText with the
    // reason, and then nothing of it is stored.
    QString run(const QString& failText, const std::function<QString()>& work);

private:
    struct Rewritten
    {
        const BuVeskArchiveCategoryLevelData* level;
        Reader read;
    };
    QString appPath;
    QString dataPath;
    void* session;
    QList<Rewritten> rewritten;
    QStringList removed;
};

} // namespace IndexedCatalogue

#endif // INDEXEDCATALOGUE_H
