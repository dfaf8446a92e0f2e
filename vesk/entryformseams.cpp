/*
 * Holds the entry form's three desktop seams as static std::functions that start out pointing at
 * the real file dialog, desktop opener and attachment viewer; reset assigns those same real
 * functions back.
 */
#include "entryformseams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "recordviewers.h"

namespace {

QStringList realOpenFileNames(QWidget* parent, const QString& caption, const QString& dir)
{
    // No filter is given, so the dialog lists every file type.
    return QFileDialog::getOpenFileNames(parent, caption, dir);
}

bool realOpenLocalFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The one place that opens the attachment viewer for the entry form.
void realViewFiles(QWidget*, const QString& loginId, const QString& dir, const QStringList& names)
{
    // parent is dropped; the viewer gets only loginId, dir and names.
    RecordViewers::showFiles(loginId, dir, names);
}

} // namespace

std::function<QStringList(QWidget*, const QString&, const QString&)> EntryFormSeams::openFileNames = realOpenFileNames;
std::function<bool(const QString&)> EntryFormSeams::openLocalFile = realOpenLocalFile;
std::function<void(QWidget*, const QString&, const QString&, const QStringList&)> EntryFormSeams::viewFiles
    = realViewFiles;

void EntryFormSeams::reset()
{
    openFileNames = realOpenFileNames;
    openLocalFile = realOpenLocalFile;
    viewFiles = realViewFiles;
}
