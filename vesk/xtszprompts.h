#ifndef XTSZPROMPTS_H
#define XTSZPROMPTS_H

#include <QMessageBox>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QDialog;
class QProgressDialog;
class QWidget;
QT_END_NAMESPACE

// The modal windows that the settings page and its dialogs open: message boxes,
// the file and folder dialogs, the modal run of a dialog and the progress of a
// folder copy. Each goes through a hook when one is set, so that tests answer
// them without a user; without a hook the ordinary Qt window is shown.
class XtszPrompts
{
public:
    enum FileKind { SaveFile, OpenFile, Folder };

    using MessageHook = std::function<QMessageBox::StandardButton(
        QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)>;
    // Returns the chosen path, "" for a dialog closed without a choice.
    using FileHook
        = std::function<QString(FileKind kind, const QString& caption, const QString& folder, const QString& filter)>;
    // Runs the dialog in place of exec() and returns its result.
    using ExecHook = std::function<int(QDialog* dialog)>;
    // Told after each file a folder copy has copied: the dialog, the step value
    // and the count so far.
    using ProgressHook = std::function<void(QProgressDialog* dialog, int value, int count)>;

    static MessageHook messageHook;
    static FileHook fileHook;
    static ExecHook execHook;
    static ProgressHook progressHook;

    // A box without parent and with the single button OK.
    static void information(const QString& title, const QString& text);
    static void critical(const QString& title, const QString& text);
    // Information box with Yes and No and no default button; true for Yes.
    static bool askYesNo(const QString& title, const QString& text);
    // The system's file or folder dialog; "" when nothing was chosen.
    static QString choosePath(FileKind kind, QWidget* parent, const QString& caption, const QString& folder,
                              const QString& filter = QString());
    static int exec(QDialog* dialog);
    static void progressed(QProgressDialog* dialog, int value, int count);

private:
    static QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons);
};

#endif // XTSZPROMPTS_H
