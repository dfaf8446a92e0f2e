#include "besidewindow.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

void runBesideWindow(const std::function<void()>& work)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    // Painting every few milliseconds; short work is done before the first.
    while (!thread->wait(15))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
