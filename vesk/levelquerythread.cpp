/*
 * Runs work on a temporary QThread while the calling thread polls it.
 */
#include "levelquerythread.h"

#include "business/business.h"

#include <QThread>

#include <memory>

bool runLevelQuery(const std::function<void()>& work, const std::function<bool()>& poll)
{
    std::unique_ptr<QThread> thread(QThread::create([&work]() {
        work();
        Business::releaseThreadConnection(QString::number(quintptr(QThread::currentThreadId())));
    }));
    thread->start();
    bool keepGoing = true;
    while (!thread->wait(20)) {
        if (poll && keepGoing && !poll())
            keepGoing = false;
    }
    // poll runs once more after the work ends, and never again after it first returns false.
    if (poll && keepGoing && !poll())
        keepGoing = false;
    return keepGoing;
}
