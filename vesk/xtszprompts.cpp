/*
 * Each prompt first asks its static hook and opens the Qt window only when none is set. message()
 * is the single path for information, critical and askYesNo, so one message hook answers all
 * three. The hooks are process-wide statics: one that is set stays in force for every later call
 * until it is cleared.
 */
#include "xtszprompts.h"

#include <QDialog>
#include <QFileDialog>

XtszPrompts::MessageHook XtszPrompts::messageHook;
XtszPrompts::FileHook XtszPrompts::fileHook;
XtszPrompts::ExecHook XtszPrompts::execHook;
XtszPrompts::ProgressHook XtszPrompts::progressHook;

QMessageBox::StandardButton XtszPrompts::message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons)
{
    if (messageHook)
        return messageHook(icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, nullptr);
    box.setDefaultButton(QMessageBox::NoButton);
    // exec() returns the value of the standard button pressed, which is cast back to the enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void XtszPrompts::information(const QString& title, const QString& text)
{
    message(QMessageBox::Information, title, text, QMessageBox::Ok);
}

void XtszPrompts::critical(const QString& title, const QString& text)
{
    message(QMessageBox::Critical, title, text, QMessageBox::Ok);
}

bool XtszPrompts::askYesNo(const QString& title, const QString& text)
{
    // Any answer but Yes counts as No, a hook's answer included.
    return message(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString XtszPrompts::choosePath(FileKind kind, QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter)
{
    if (fileHook)
        return fileHook(kind, caption, folder, filter);
    switch (kind) {
    case SaveFile:
        return QFileDialog::getSaveFileName(parent, caption, folder, filter);
    case OpenFile:
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    // Folder leaves the switch and falls through to the folder dialog below, which shows only
    // folders.
    case Folder:
        break;
    }
    return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

int XtszPrompts::exec(QDialog* dialog)
{
    if (execHook)
        return execHook(dialog);
    return dialog->exec();
}

void XtszPrompts::progressed(QProgressDialog* dialog, int value, int count)
{
    // Without a hook this does nothing.
    if (progressHook)
        progressHook(dialog, value, count);
}
