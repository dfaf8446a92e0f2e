/*
 * Runs one pool worker on a plain POSIX thread: start creates it with main as entry, main calls
 * run, and run takes jobs from the pool until takeJob says to end, then tells the pool it is
 * exiting before setting the flag isFinished reports.
 */
#include "httpworkerthread.h"

#include "httpworkerpool.h"

#include <QDebug>

#include <cstring>
#include <exception>
#include <functional>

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
    const int error = ::pthread_create(&m_thread, nullptr, &HttpWorkerThread::main, this);
    if (error != 0) {
        qWarning() << "HttpWorkerThread: no thread could be made:" << std::strerror(error);
        // A thread that could not be made counts as finished at once; m_started stays false, so
        // wait returns without joining.
        m_finished = true;
        return false;
    }
    m_started = true;
    ::pthread_setname_np(m_thread, "HttpWorker");
    return true;
}

void HttpWorkerThread::wait()
{
    if (m_started) {
        ::pthread_join(m_thread, nullptr);
        m_started = false;
    }
}

void* HttpWorkerThread::main(void* self)
{
    static_cast<HttpWorkerThread*>(self)->run();
    return nullptr;
}

void HttpWorkerThread::run()
{
    std::function<void()> job;
    bool large = false;
    while (m_pool->takeJob(this, job, large)) {
        try {
            job();
        } catch (const std::exception& e) {
            qWarning() << "HttpWorkerThread: request ended by exception:" << e.what();
        } catch (...) {
            qWarning() << "HttpWorkerThread: request ended by an unknown exception";
        }
        // Drops the job's captures before jobDone, so nothing the request held stays alive while
        // the worker waits for the next job.
        job = nullptr;
        m_pool->jobDone(large);
    }
    m_pool->threadExiting();
    m_finished = true;
}

} // namespace qtwebapp
