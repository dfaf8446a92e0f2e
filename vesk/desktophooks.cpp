#include "desktophooks.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

std::function<bool(const QUrl&)> DesktopHooks::openUrlHook;
std::function<QString(QWidget*, const QString&, const QString&)> DesktopHooks::existingDirectoryHook;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> DesktopHooks::saveFileNameHook;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> DesktopHooks::openFileNameHook;
std::function<int(QWidget*, const QString&, const QString&, int, int, int, int, bool*)> DesktopHooks::getIntHook;
std::function<bool(const QString&, const QString&)> DesktopHooks::askHook;
std::function<bool(QPrinter*, QWidget*)> DesktopHooks::printDialogHook;
std::function<int(QDialog*)> DesktopHooks::execDialogHook;

bool DesktopHooks::openUrl(const QUrl& url)
{
    if (openUrlHook)
        return openUrlHook(url);
    return QDesktopServices::openUrl(url);
}

QString DesktopHooks::existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (existingDirectoryHook)
        return existingDirectoryHook(parent, caption, dir);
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

int DesktopHooks::getInt(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                         int maximum, int step, bool* ok)
{
    if (getIntHook)
        return getIntHook(parent, title, label, value, minimum, maximum, step, ok);
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

bool DesktopHooks::ask(const QString& title, const QString& text)
{
    if (askHook)
        return askHook(title, text);
    return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

bool DesktopHooks::printDialog(QPrinter* printer, QWidget* parent)
{
    if (printDialogHook)
        return printDialogHook(printer, parent);
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

int DesktopHooks::execDialog(QDialog* dialog)
{
    if (execDialogHook)
        return execDialogHook(dialog);
    return dialog->exec();
}
