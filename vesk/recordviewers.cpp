/*
 * Shows a record or a set of files in modal dialogs unless a replacement function has been
 * installed, in which case the call goes to the replacement instead. Each replacement lives in a
 * function-local static created on first use. An empty std::function tests false, so setting one
 * brings back the dialog.
 */
#include "recordviewers.h"

#include "archiveinputmodifyshowdialog.h"
#include "filesviewdialog.h"

#include <QMessageBox>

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
    ArchiveInputModifyShowDialog form(parent);
    form.setWindowTitle(QStringLiteral("查看档案"));
    QList<VeskArchiveLevelFilterData> noFilters;
    // The dialog is initialised in "show" mode, with no navigation pointers and no filters; an
    // init error is shown and the form never opens.
    const QString error = form.init(QStringLiteral("show"), userdata, levelData, row, nullptr, nullptr, noFilters);
    if (!error.isEmpty()) {
        QMessageBox::critical(parent, QStringLiteral("错误"), error, QMessageBox::Ok);
        return;
    }
    form.exec();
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
    // Moving the function in replaces the previous one for every later call in the process.
    recordReplacement() = std::move(replacement);
}

void setShowFiles(ShowFiles replacement)
{
    filesReplacement() = std::move(replacement);
}

} // namespace RecordViewers
