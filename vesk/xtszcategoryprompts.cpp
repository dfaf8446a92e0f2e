/*
 * Each prompt calls its hook when one is set, otherwise the standard Qt box or dialog. The hooks
 * are static, so one that is set answers every later prompt until it is cleared.
 */
#include "xtszcategoryprompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "mainwindow.h"

std::function<void(const QString&, const QString&)> XtszCategoryPrompts::criticalHook;
std::function<bool(const QString&, const QString&)> XtszCategoryPrompts::questionHook;
std::function<QString(const QString&, const QString&, const QString&)> XtszCategoryPrompts::openFileHook;

void XtszCategoryPrompts::critical(const QString& title, const QString& text)
{
    if (criticalHook) {
        criticalHook(title, text);
        return;
    }
    QMessageBox::critical(nullptr, title, text);
}

bool XtszCategoryPrompts::askYesNo(const QString& title, const QString& text)
{
    if (questionHook)
        return questionHook(title, text);
    // Only Yes gives true; No or closing the box gives false.
    return QMessageBox::information(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString XtszCategoryPrompts::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    const QString chosen = openFileHook ? openFileHook(caption, folder, filter)
                                        : QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
    // A cancel returns "", and the remembered folder stays as it was.
    if (!chosen.isEmpty())
        MainWindow::m_currentQFileDialogDir = QFileInfo(chosen).absolutePath();
    return chosen;
}
