#include "httpworkerpool.h"

#include "httpworkerthread.h"

#include <QMutexLocker>

#include <malloc.h>

#include <algorithm>

namespace qtwebapp {

namespace {

// What large requests left is given back once no request came for this long, not
// between requests that follow each other.
const int kQuietBeforeReturning = 1000;

} // namespace

HttpWorkerPool::HttpWorkerPool(int minThreads, int maxThreads, int idleTimeout, std::function<void()> threadExit,
                               std::atomic<int>* liveThreads, int maxLarge)
    : m_minThreads(qMax(0, minThreads))
    , m_maxThreads(qMax(1, maxThreads))
    , m_idleTimeout(qMax(1, idleTimeout))
    , m_threadExit(std::move(threadExit))
    , m_liveThreads(liveThreads)
    , m_maxLarge(maxLarge > 0 ? maxLarge : qMax(1, maxThreads))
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

int HttpWorkerPool::runnable() const
{
    const int small = int(m_jobs.size()) - m_largeQueued;
    return small + qMin(m_largeQueued, qMax(0, m_maxLarge - m_largeRunning));
}

bool HttpWorkerPool::submit(std::function<void()> fn, bool large)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_shutdown)
            return false;
        m_jobs.push_back(Job{std::move(fn), large});
        m_largeQueued += large ? 1 : 0;
        // A worker that cannot be made now is not missed while others run: the job
        // waits for them. Large jobs that may not run yet need none.
        if (m_idle < runnable() && m_active.size() < m_maxThreads && !startWorker() && m_active.isEmpty()) {
            m_jobs.pop_back();
            m_largeQueued -= large ? 1 : 0;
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

bool HttpWorkerPool::takeJob(HttpWorkerThread* worker, std::function<void()>& job, bool& large)
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        // The first job that may run: a large one only while fewer than maxLarge run.
        const bool largeMayRun = m_largeRunning < m_maxLarge;
        const auto next = std::find_if(m_jobs.begin(), m_jobs.end(),
                                       [largeMayRun](const Job& queued) { return !queued.large || largeMayRun; });
        if (next != m_jobs.end()) {
            job = std::move(next->run);
            large = next->large;
            m_jobs.erase(next);
            if (large) {
                --m_largeQueued;
                ++m_largeRunning;
            }
            return true;
        }
        // Queued jobs are all served before the workers leave.
        if (m_shutdown && m_jobs.empty())
            break;
        if (m_returnMemory.load()) {
            // Nothing left to do for a while: what the allocator keeps of large
            // requests goes back.
            ++m_idle;
            const bool woken = m_wake.wait(&m_mutex, ulong(kQuietBeforeReturning));
            --m_idle;
            if (!woken && m_jobs.empty() && !m_shutdown && m_returnMemory.exchange(false)) {
                lock.unlock();
                ::malloc_trim(0);
                lock.relock();
            }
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

void HttpWorkerPool::jobDone(bool large)
{
    // The worker asks for its next job at once: a large job waiting for its turn is
    // taken by the thread that built the last one, so that few threads ever hold what
    // building large replies leaves behind (their database caches among it).
    if (!large)
        return;
    QMutexLocker lock(&m_mutex);
    --m_largeRunning;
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
