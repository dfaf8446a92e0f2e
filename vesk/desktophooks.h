#ifndef DESKTOPHOOKS_H
#define DESKTOPHOOKS_H

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QPrinter;
class QProgressDialog;
class QUrl;
class QWidget;
class VeskArchiveLevelData;
struct UserDataForUI;

// The calls that leave the program for the desktop or wait for the user in a
// modal window: opening a file with the desktop's default application, the file
// and folder dialogs, message boxes, a yes/no question, the modal run of a
// dialog, the print dialog and the record and attachment viewers. Each kind goes
// through one replaceable function, so that tests answer it without a desktop;
// an empty function means the real call.
class DesktopHooks
{
public:
    static bool openUrl(const QUrl& url);
    // Opens a local file with the desktop's default application, through openUrl;
    // false when it could not.
    static bool openLocalFile(const QString& path);
    static QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // The open-file dialog; a null string when it was cancelled.
    static QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // The open-file dialog choosing several files; empty when it was cancelled.
    static QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter = QString());
    // QInputDialog::getInt; *ok tells whether the user accepted.
    static int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
                      int step, bool* ok);
    // A question box without parent titled title with Yes and No, No the
    // default; true for Yes.
    static bool ask(const QString& title, const QString& text);
    // The same question with the caller's own icon and default button
    // (QMessageBox::NoButton for none); it goes through askHook too.
    static bool ask(const QString& title, const QString& text, QMessageBox::Icon icon,
                    QMessageBox::StandardButton defaultButton);
    // Runs the print dialog on printer; true when the user accepted it.
    static bool printDialog(QPrinter* printer, QWidget* parent);

    // A message box with the given icon and buttons; the button clicked.
    static QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // Boxes with the single button OK, through message.
    static void information(QWidget* parent, const QString& title, const QString& text);
    static void critical(QWidget* parent, const QString& title, const QString& text);
    // Runs the dialog modally in place of dialog->exec() and returns its result.
    static int exec(QDialog* dialog);
    // Told after each step of a long copy or search: the progress dialog, the
    // step value and the count so far (for a search, the number of levels).
    // Nothing happens without a hook.
    static void progressed(QProgressDialog* dialog, int value, int count);
    // Shows record row of levelData read-only in the record form titled "查看档案",
    // without stepping to other records.
    static void showRecord(QWidget* parent, UserDataForUI* userdata, VeskArchiveLevelData* levelData, int row);
    // Shows files (names relative to dir, which ends with "/") in the attachment viewer.
    static void showFiles(QWidget* parent, const QString& loginId, const QString& dir, const QStringList& names);

    // Clears every hook, so that the real calls are made again.
    static void reset();

    static std::function<bool(const QUrl&)> openUrlHook;
    static std::function<QString(QWidget*, const QString&, const QString&)> existingDirectoryHook;
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFileNameHook;
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFileNameHook;
    static std::function<int(QWidget*, const QString&, const QString&, int, int, int, int, bool*)> getIntHook;
    static std::function<bool(const QString&, const QString&)> askHook;
    static std::function<bool(QPrinter*, QWidget*)> printDialogHook;
    static std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)> openFileNamesHook;
    static std::function<QMessageBox::StandardButton(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                                     QMessageBox::StandardButtons)>
        messageHook;
    static std::function<int(QDialog*)> execHook;
    static std::function<void(QProgressDialog*, int, int)> progressHook;
    static std::function<void(QWidget*, UserDataForUI*, VeskArchiveLevelData*, int)> showRecordHook;
    static std::function<void(QWidget*, const QString&, const QString&, const QStringList&)> showFilesHook;
};

#endif // DESKTOPHOOKS_H
