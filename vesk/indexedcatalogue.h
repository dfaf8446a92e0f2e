#ifndef INDEXEDCATALOGUE_H
#define INDEXEDCATALOGUE_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskarchiveleveldata.h"

// The catalogue values that a record's full-text index document keeps beside
// its text (archive number, year, retention period, organisation, title,
// author, date), and their rewriting after the records changed, so that a hit
// shows what the catalogue holds now.
namespace IndexedCatalogue {

// The document's field names, in role order.
const QStringList& fields();
// The positions in a record's values of the level's columns of those roles
// (-1 where the level has none); the last column of a role wins.
QList<int> positions(const BuVeskArchiveCategoryLevelData* level);
QStringList values(const QList<int>& positions, const VeskArchiveLevelRecordData& record);
// The values of the indexed records (fullSearchIndex set), by record id.
QHash<QString, QStringList> indexedValues(const BuVeskArchiveCategoryLevelData* level,
                                          const QList<VeskArchiveLevelRecordData>& records);
// Writes into the documents of the records of `after` found in `before` the
// values they hold now, where those differ from the ones before. True when
// every such document holds them (also when there is none).
bool rewriteChanged(const QString& appPath, const QString& dataPath, const BuVeskArchiveCategoryLevelData* level,
                    const QHash<QString, QStringList>& before, const QList<VeskArchiveLevelRecordData>& after);
// Writes the values of the indexed records of the list into their documents.
bool rewrite(const QString& appPath, const QString& dataPath, const BuVeskArchiveCategoryLevelData* level,
             const QList<VeskArchiveLevelRecordData>& records);

} // namespace IndexedCatalogue

#endif // INDEXEDCATALOGUE_H
