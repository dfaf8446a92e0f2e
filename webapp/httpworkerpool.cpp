#include "httpworkerpool.h"

#include "httpworkerthread.h"

#include <QMutexLocker>

#include <malloc.h>

namespace qtwebapp {

HttpWorkerPool::HttpWorkerPool(int minThreads, int maxThreads, int idleTimeout, std::function<void()> threadExit,
                               std::atomic<int>* liveThreads)
    : m_minThreads(qMax(0, minThreads))
    , m_maxThreads(qMax(1, maxThreads))
    , m_idleTimeout(qMax(1, idleTimeout))
    , m_threadExit(std::move(threadExit))
    , m_liveThreads(liveThreads)
{
    // The workers kept are made now, not when requests come.
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < qMin(m_minThreads, m_maxThreads); ++i) {
        if (!startWorker())
            break;
    }
}

HttpWorkerPool::~HttpWorkerPool()
{
    shutdown();
}

bool HttpWorkerPool::startWorker()
{
    auto* worker = new HttpWorkerThread(this);
    // Counted before it runs: a worker that ends at once is counted out after this.
    if (m_liveThreads)
        ++*m_liveThreads;
    m_active.append(worker);
    if (worker->start())
        return true;
    m_active.removeOne(worker);
    if (m_liveThreads)
        --*m_liveThreads;
    delete worker;
    return false;
}

bool HttpWorkerPool::submit(std::function<void()> fn)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_shutdown)
            return false;
        m_jobs.push_back(std::move(fn));
        // A worker that cannot be made now is not missed while others run: the job
        // waits for them.
        if (m_idle < int(m_jobs.size()) && m_active.size() < m_maxThreads && !startWorker()
            && m_active.isEmpty()) {
            m_jobs.pop_back();
            return false;
        }
        m_wake.wakeOne();
    }
    reapFinished();
    return true;
}

void HttpWorkerPool::onIdle()
{
    reapFinished();
}

void HttpWorkerPool::returnMemoryWhenIdle()
{
    m_returnMemory = true;
}

bool HttpWorkerPool::takeJob(HttpWorkerThread* worker, std::function<void()>& job)
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        if (!m_jobs.empty()) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            return true;
        }
        if (m_shutdown)
            break;
        if (m_returnMemory.exchange(false)) {
            // Nothing left to do: what the allocator keeps of large requests goes back.
            lock.unlock();
            ::malloc_trim(0);
            lock.relock();
            continue;
        }
        ++m_idle;
        const bool woken = m_wake.wait(&m_mutex, ulong(m_idleTimeout));
        --m_idle;
        if (!woken && m_jobs.empty() && !m_shutdown && m_active.size() > m_minThreads)
            break;
    }
    m_active.removeOne(worker);
    m_retired.append(worker);
    return false;
}

void HttpWorkerPool::threadExiting()
{
    if (m_threadExit)
        m_threadExit();
    if (m_liveThreads)
        --*m_liveThreads;
}

int HttpWorkerPool::threadCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_active.size();
}

void HttpWorkerPool::reapFinished()
{
    QList<HttpWorkerThread*> finished;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = m_retired.size() - 1; i >= 0; --i) {
            if (m_retired.at(i)->isFinished())
                finished.append(m_retired.takeAt(i));
        }
    }
    for (HttpWorkerThread* worker : qAsConst(finished))
        delete worker; // joins it
}

void HttpWorkerPool::shutdown()
{
    QList<HttpWorkerThread*> all;
    {
        QMutexLocker lock(&m_mutex);
        m_shutdown = true;
        m_wake.wakeAll();
        all = m_active + m_retired;
    }
    // Workers drain the queue first (each queued request is answered), then leave.
    for (HttpWorkerThread* worker : qAsConst(all))
        worker->wait();
    {
        QMutexLocker lock(&m_mutex);
        Q_ASSERT(m_active.isEmpty());
        m_active.clear();
        m_retired.clear();
    }
    qDeleteAll(all);
}

} // namespace qtwebapp
