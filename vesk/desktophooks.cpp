/*
 * Routes each desktop or modal interaction through a static std::function hook, falling back to
 * the Qt call or the program's own dialog when the hook is empty. Every wrapper checks its hook
 * first and returns whatever the hook returns, so a test that sets hooks sees no window; reset
 * empties them all again. The convenience calls build on the general ones: openLocalFile goes
 * through openUrl, the two-argument ask through the full ask, and information and critical through
 * message, so one hook covers each family.
 */
#include "desktophooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPrinter>
#include <QUrl>

#include "archiveinputmodifyshowdialog.h"
#include "fileprintdialog.h"
#include "filesviewdialog.h"

// Each hook starts as an empty std::function, so until one is assigned every wrapper makes the
// real call.
std::function<bool(const QUrl&)> DesktopHooks::openUrlHook;
std::function<QString(QWidget*, const QString&, const QString&)> DesktopHooks::existingDirectoryHook;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> DesktopHooks::saveFileNameHook;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> DesktopHooks::openFileNameHook;
std::function<int(QWidget*, const QString&, const QString&, int, int, int, int, bool*)> DesktopHooks::getIntHook;
std::function<bool(const QString&, const QString&)> DesktopHooks::askHook;
std::function<bool(QPrinter*, QWidget*)> DesktopHooks::printDialogHook;
std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)> DesktopHooks::openFileNamesHook;
std::function<QMessageBox::StandardButton(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                          QMessageBox::StandardButtons)>
    DesktopHooks::messageHook;
std::function<int(QDialog*)> DesktopHooks::execHook;
std::function<void(QProgressDialog*, int, int)> DesktopHooks::progressHook;
std::function<void(QWidget*, UserDataForUI*, VeskArchiveLevelData*, int)> DesktopHooks::showRecordHook;
std::function<void(QWidget*, const QString&, const QString&, const QStringList&)> DesktopHooks::showFilesHook;

bool DesktopHooks::openUrl(const QUrl& url)
{
    if (openUrlHook)
        return openUrlHook(url);
    return QDesktopServices::openUrl(url);
}

bool DesktopHooks::openLocalFile(const QString& path)
{
    // A local path becomes a file URL, so openUrlHook also intercepts local file opens.
    return openUrl(QUrl::fromLocalFile(path));
}

QString DesktopHooks::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (existingDirectoryHook)
        return existingDirectoryHook(parent, caption, dir);
    // ShowDirsOnly keeps files out of the folder dialog; a cancelled dialog gives an empty string.
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

QString DesktopHooks::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (saveFileNameHook)
        return saveFileNameHook(parent, caption, dir, filter);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DesktopHooks::openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (openFileNameHook)
        return openFileNameHook(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList DesktopHooks::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter)
{
    if (openFileNamesHook)
        return openFileNamesHook(parent, caption, dir, filter);
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

int DesktopHooks::getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                         int maximum, int step, bool* ok)
{
    if (getIntHook)
        return getIntHook(parent, title, label, value, minimum, maximum, step, ok);
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

bool DesktopHooks::ask(const QString& title, const QString& text)
{
    // Question icon with No as the default, so pressing Enter without choosing answers No.
    return ask(title, text, QMessageBox::Question, QMessageBox::No);
}

bool DesktopHooks::ask(const QString& title, const QString& text, QMessageBox::Icon icon,
                       QMessageBox::StandardButton defaultButton)
{
    // askHook receives only title and text; the icon and default button reach only the real box.
    if (askHook)
        return askHook(title, text);
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, nullptr);
    box.setDefaultButton(defaultButton);
    // Anything other than Yes, No included, gives false.
    return box.exec() == QMessageBox::Yes;
}

bool DesktopHooks::printDialog(QPrinter* printer, QWidget* parent)
{
    if (printDialogHook)
        return printDialogHook(printer, parent);
    FilePrintDialog dialog(printer, parent);
    // Only acceptance counts; a rejected or closed dialog gives false.
    return dialog.exec() == QDialog::Accepted;
}

QMessageBox::StandardButton DesktopHooks::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    if (messageHook)
        return messageHook(parent, icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // With standard buttons, exec returns the clicked button as an int, cast back to the enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DesktopHooks::information(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Information, title, text);
}

void DesktopHooks::critical(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Critical, title, text);
}

int DesktopHooks::exec(QDialog* dialog)
{
    if (execHook)
        return execHook(dialog);
    // Without a hook the dialog runs modally; dialog must not be null here.
    return dialog->exec();
}

void DesktopHooks::progressed(QProgressDialog* dialog, int value, int count)
{
    // With no hook this does nothing, so the progress dialog is not touched here.
    if (progressHook)
        progressHook(dialog, value, count);
}

void DesktopHooks::showRecord(QWidget* parent, UserDataForUI* userdata, VeskArchiveLevelData* levelData, int row)
{
    // A hook replaces the whole viewer, its error box included.
    if (showRecordHook) {
        showRecordHook(parent, userdata, levelData, row);
        return;
    }
    ArchiveInputModifyShowDialog form(parent);
    form.setWindowTitle(QStringLiteral("查看档案"));
    QList<VeskArchiveLevelFilterData> noFilters;
    // init gets the "show" mode, the row, two null pointers and an empty filter list; a non-empty
    // result is an error message.
    const QString error = form.init(QStringLiteral("show"), userdata, levelData, row, nullptr, nullptr, noFilters);
    if (!error.isEmpty()) {
        // This error box and the exec below use Qt directly, so messageHook and execHook do not
        // see them.
        QMessageBox::critical(parent, QStringLiteral("错误"), error, QMessageBox::Ok);
        return;
    }
    form.exec();
}

void DesktopHooks::showFiles(QWidget* parent, const QString& loginId, const QString& dir, const QStringList& names)
{
    if (showFilesHook) {
        showFilesHook(parent, loginId, dir, names);
        return;
    }
    FilesViewDialog dialog(loginId, parent);
    QString folder = dir;
    QStringList files = names;
    dialog.init(folder, files);
    // As in showRecord, the dialog's modal run does not go through execHook.
    dialog.exec();
}

void DesktopHooks::reset()
{
    // Assigning nullptr empties each hook, so every wrapper returns to its real call; a hook added
    // later must be cleared here too.
    openUrlHook = nullptr;
    existingDirectoryHook = nullptr;
    saveFileNameHook = nullptr;
    openFileNameHook = nullptr;
    getIntHook = nullptr;
    askHook = nullptr;
    printDialogHook = nullptr;
    openFileNamesHook = nullptr;
    messageHook = nullptr;
    execHook = nullptr;
    progressHook = nullptr;
    showRecordHook = nullptr;
    showFilesHook = nullptr;
}
