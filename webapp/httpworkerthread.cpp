#include "httpworkerthread.h"

#include "httpworkerpool.h"

#include <QDebug>

#include <pthread.h>

#include <exception>
#include <functional>
#include <system_error>

namespace qtwebapp {

HttpWorkerThread::HttpWorkerThread(HttpWorkerPool* pool)
    : m_pool(pool)
{ }

HttpWorkerThread::~HttpWorkerThread()
{
    wait();
}

bool HttpWorkerThread::start()
{
    try {
        m_thread = std::thread([this]() { run(); });
    } catch (const std::system_error& e) {
        qWarning() << "HttpWorkerThread: no thread could be made:" << e.what();
        m_finished = true;
        return false;
    }
    ::pthread_setname_np(m_thread.native_handle(), "HttpWorker");
    return true;
}

void HttpWorkerThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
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
    m_finished = true;
}

} // namespace qtwebapp
