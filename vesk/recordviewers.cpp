#include "recordviewers.h"

#include "filesviewdialog.h"

namespace RecordViewers {

namespace {

ShowRecord& recordReplacement()
{
    static ShowRecord replacement;
    return replacement;
}

ShowFiles& filesReplacement()
{
    static ShowFiles replacement;
    return replacement;
}

} // namespace

void showRecord(QWidget* parent, UserDataForUI* userdata, VeskArchiveLevelData* levelData, int row)
{
    if (recordReplacement()) {
        recordReplacement()(parent, userdata, levelData, row);
        return;
    }
    // The record entry form is not part of the program yet.
    Q_UNUSED(parent)
    Q_UNUSED(userdata)
    Q_UNUSED(levelData)
    Q_UNUSED(row)
}

void showFiles(const QString& loginId, const QString& dir, const QStringList& names)
{
    if (filesReplacement()) {
        filesReplacement()(loginId, dir, names);
        return;
    }
    FilesViewDialog dialog(loginId, nullptr);
    QString folder = dir;
    QStringList files = names;
    dialog.init(folder, files);
    dialog.exec();
}

void setShowRecord(ShowRecord replacement)
{
    recordReplacement() = std::move(replacement);
}

void setShowFiles(ShowFiles replacement)
{
    filesReplacement() = std::move(replacement);
}

} // namespace RecordViewers
