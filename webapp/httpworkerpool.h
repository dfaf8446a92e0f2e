#ifndef HTTPWORKERPOOL_H
#define HTTPWORKERPOOL_H

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>

namespace qtwebapp {

class HttpWorkerThread;

/// The listener's task queue: complete requests wait here for a worker thread (their
/// bytes count against the connection loop's bound on held bytes, so the queue is
/// bounded with them). minThreads workers are started with the pool; more are
/// started as requests arrive, up to maxThreads, where the system lets them be made;
/// a worker above minThreads that stays idle for idleTimeout milliseconds ends. Every
/// worker runs threadExit on its own thread just before it ends.
///
/// Memory a worker's allocator keeps after a request that held much (a large body or
/// reply) is given back to the system once the workers have nothing left to do.
class HttpWorkerPool
{
public:
    /// liveThreads, when given, follows the number of running workers.
    HttpWorkerPool(int minThreads, int maxThreads, int idleTimeout, std::function<void()> threadExit,
                   std::atomic<int>* liveThreads = nullptr);
    ~HttpWorkerPool();
    HttpWorkerPool(const HttpWorkerPool&) = delete;
    HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

    /// Queues a job for a worker. False, with nothing queued, when no worker runs and
    /// none can be made: the caller answers the request itself.
    bool submit(std::function<void()> fn);
    /// Lets the queued requests be served, then ends and joins every worker.
    void shutdown();
    /// Joins the workers that have ended; called regularly.
    void onIdle();
    /// A request that held much memory was served: the allocator gives back what it
    /// keeps once the workers are idle.
    void returnMemoryWhenIdle();

    /// Workers' side: waits for the next request; false tells the worker to end.
    bool takeJob(HttpWorkerThread* worker, std::function<void()>& job);
    /// Workers' side: the last thing a worker does.
    void threadExiting();

    int threadCount() const;

private:
    bool startWorker();
    void reapFinished();

    const int m_minThreads;
    const int m_maxThreads;
    const int m_idleTimeout;
    const std::function<void()> m_threadExit;
    std::atomic<int>* const m_liveThreads;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<std::function<void()>> m_jobs;
    QList<HttpWorkerThread*> m_active;  // workers taking jobs
    QList<HttpWorkerThread*> m_retired; // workers that left the loop, not yet joined
    int m_idle = 0;
    bool m_shutdown = false;
    std::atomic<bool> m_returnMemory{false};
};

} // namespace qtwebapp

#endif // HTTPWORKERPOOL_H
