#include "httpworkerthread.h"

#include "httpworkerpool.h"

#include <QDebug>

#include <exception>
#include <functional>

namespace qtwebapp {

HttpWorkerThread::HttpWorkerThread(HttpWorkerPool* pool)
    : m_pool(pool)
{
    setObjectName(QStringLiteral("HttpWorker"));
}

void HttpWorkerThread::run()
{
    std::function<void()> job;
    while (m_pool->takeJob(this, job)) {
        try {
            job();
        } catch (const std::exception& e) {
            qWarning() << "HttpWorkerThread: request ended by exception:" << e.what();
        } catch (...) {
            qWarning() << "HttpWorkerThread: request ended by an unknown exception";
        }
        job = nullptr;
    }
    m_pool->threadExiting();
}

} // namespace qtwebapp
