/*
 * Times a search from construction. step creates the dialog on the first call after showAfterMs
 * has passed, then updates its label and value and processes events. finish, which the destructor
 * also runs, closes and deletes the dialog.
 */
#include "searchprogress.h"

#include "desktophooks.h"

#include <QCoreApplication>
#include <QProgressDialog>

int SearchProgress::showAfterMs = 1000;

SearchProgress::SearchProgress(QWidget* owner)
    : owner(owner)
{
    clock.start();
}

SearchProgress::~SearchProgress()
{
    finish();
}

bool SearchProgress::step(int level, int levels, const QString& levelTitle)
{
    if (!dialog && clock.elapsed() >= showAfterMs) {
        // levels is the bar's maximum: with 5 levels, level 2 shows two of five.
        dialog = new QProgressDialog(QString(), QStringLiteral("取消"), 0, levels);
        dialog->setWindowTitle(QStringLiteral("检索"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(0);
        dialog->setMinimumWidth(400);
        dialog->show();
        shown = true;
    }
    if (dialog) {
        dialog->setLabelText(QStringLiteral("正在检索：") + levelTitle);
        if (dialog->value() != level)
            dialog->setValue(level);
        DesktopHooks::progressed(dialog, level, levels);
    }
    // While no dialog exists, user input is left out: the window still paints, but nothing in it
    // can be clicked during the search.
    QCoreApplication::processEvents(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // Without a dialog, step always returns true.
    return !(dialog && dialog->wasCanceled());
}

void SearchProgress::finish()
{
    if (!dialog)
        return;
    dialog->done(0);
    delete dialog;
    dialog = nullptr;
    Q_UNUSED(owner)
}
