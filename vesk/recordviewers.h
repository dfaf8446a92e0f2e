#ifndef RECORDVIEWERS_H
#define RECORDVIEWERS_H

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class VeskArchiveLevelData;
struct UserDataForUI;

// How a page shows one found record read-only and how it shows a record's
// electronic files. The search pages call these; tests replace them to see what
// would be opened without running a modal dialog.
namespace RecordViewers {

// Shows record row of levelData in the record form titled "查看档案", read-only,
// without stepping to other records.
using ShowRecord
    = std::function<void(QWidget* parent, UserDataForUI* userdata, VeskArchiveLevelData* levelData, int row)>;
// Shows the files (names relative to dir, which ends with "/") in the attachment viewer.
using ShowFiles = std::function<void(const QString& loginId, const QString& dir, const QStringList& names)>;

void showRecord(QWidget* parent, UserDataForUI* userdata, VeskArchiveLevelData* levelData, int row);
void showFiles(const QString& loginId, const QString& dir, const QStringList& names);

// Replaces the way records or files are shown; an empty function restores the dialogs.
void setShowRecord(ShowRecord replacement);
void setShowFiles(ShowFiles replacement);

} // namespace RecordViewers

#endif // RECORDVIEWERS_H
