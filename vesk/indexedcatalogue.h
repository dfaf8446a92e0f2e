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
// author, date), and the changes of the catalogue that the documents follow:
// a record's document is there exactly when its flag is set, and holds the
// values the record holds now.
namespace IndexedCatalogue {

// The document's field names, in role order.
const QStringList& fields();
// The positions in a record's values of the level's columns of those roles
// (-1 where the level has none); the last column of a role wins.
QList<int> positions(const BuVeskArchiveCategoryLevelData* level);
QStringList values(const QList<int>& positions, const VeskArchiveLevelRecordData& record);
// Whether a change of the given columns of level can alter what its records'
// documents hold (one of them is a column of those roles).
bool touchesDocuments(const BuVeskArchiveCategoryLevelData* level, const QStringList& columnIds);

// A change of the store that the index documents of the records it touches
// follow. run() runs the change as one transaction of the store (the
// business operations it calls become parts of it) and notes in it the
// records named by rewrite() that have documents and those named by
// remove(); once it is stored, the documents are brought into step with the
// records (catalogue values rewritten, documents of removed records or
// replaced files removed). When another program holds the index meanwhile,
// the notes stay and are completed later (at the next change, login, index
// run or full-text search): the change is stored all the same and never
// waits for the index.
class Change
{
public:
    Change(const QString& appPath, const QString& dataPath, void* session);

    // Records of level whose catalogue values the change may alter. Only those
    // with documents are noted, in one statement per few hundred ids; nothing
    // of a record is read.
    void rewrite(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids);
    // Records of level whose documents go with the change (removed records,
    // replaced files); the change's work may add to them.
    void remove(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids);

    // Runs work, which returns "" or its error. Returns "" when the change
    // and its notes are stored; else work's error, or failText with the
    // reason, and then nothing of it is stored.
    QString run(const QString& failText, const std::function<QString()>& work);

private:
    struct Noted
    {
        const BuVeskArchiveCategoryLevelData* level;
        QStringList ids;
    };
    QString appPath;
    QString dataPath;
    void* session;
    QList<Noted> rewritten;
    QList<Noted> removed;
};

} // namespace IndexedCatalogue

#endif // INDEXEDCATALOGUE_H
