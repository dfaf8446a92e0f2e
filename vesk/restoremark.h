#ifndef RESTOREMARK_H
#define RESTOREMARK_H

#include <QString>

// The mark a one-key restore leaves in the data directory while it runs: written
// before its first copy, removed after its last step. A mark found later means
// that a restore was interrupted and the data directory is part old, part new;
// it names the backup folder, so that the user can run that restore again.
namespace RestoreMark {

// The mark's file in a data directory (which ends with "/").
QString file(const QString& dataPath);
// Writes the mark for a restore from folder, on disk before it returns; ""
// or the reason it could not.
QString set(const QString& dataPath, const QString& folder);
void clear(const QString& dataPath);
// True when a mark is present; *folder then receives the folder it names.
bool present(const QString& dataPath, QString* folder = nullptr);
// What a start or a login says about a mark in dataPath: "" when none.
QString notice(const QString& dataPath);
// At a start or a login on dataPath: when a mark is present, removes the
// scratch files the interrupted restore left in the data directory; returns
// notice().
QString check(const QString& dataPath);

} // namespace RestoreMark

#endif // RESTOREMARK_H
