/*
 * Builds a window-modal progress dialog that appears as soon as it is shown, with no startup
 * delay, and is handed to the caller to own.
 */
#include "modalprogress.h"

std::unique_ptr<QProgressDialog> modalProgress(const QString& title, const QString& label, int maximum)
{
    std::unique_ptr<QProgressDialog> dialog(new QProgressDialog(label, QStringLiteral("取消"), 0, maximum));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    return dialog;
}
