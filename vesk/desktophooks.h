#ifndef DESKTOPHOOKS_H
#define DESKTOPHOOKS_H

#include <QString>

#include <functional>

class QDialog;
class QPrinter;
class QUrl;
class QWidget;

// The calls that leave the program for the desktop or wait for the user in a
// system dialog: opening a file with the desktop's default application, the
// folder and save-file dialogs, a yes/no question and the print dialog. Each
// goes through a replaceable function, so that tests answer them without a
// desktop; an empty function means the real call.
class DesktopHooks
{
public:
    static bool openUrl(const QUrl& url);
    static QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // The open-file dialog; a null string when it was cancelled.
    static QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // QInputDialog::getInt; *ok tells whether the user accepted.
    static int getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum, int maximum,
                      int step, bool* ok);
    // A question box titled title with Yes and No; true for Yes.
    static bool ask(const QString& title, const QString& text);
    // Runs the print dialog on printer; true when the user accepted it.
    static bool printDialog(QPrinter* printer, QWidget* parent);
    // Runs one of the program's own modal dialogs; its result code.
    static int execDialog(QDialog* dialog);

    static std::function<bool(const QUrl&)> openUrlHook;
    static std::function<QString(QWidget*, const QString&, const QString&)> existingDirectoryHook;
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFileNameHook;
    static std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFileNameHook;
    static std::function<int(QWidget*, const QString&, const QString&, int, int, int, int, bool*)> getIntHook;
    static std::function<bool(const QString&, const QString&)> askHook;
    static std::function<bool(QPrinter*, QWidget*)> printDialogHook;
    static std::function<int(QDialog*)> execDialogHook;
};

#endif // DESKTOPHOOKS_H
