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
/// Large requests (those whose replies take much memory to build) run at most
/// maxLarge at once, in the order they came; the others pass them meanwhile. So a
/// burst of large requests keeps the memory of as many builds as the machine runs at
/// once, and a small request never waits behind them.
///
/// Memory a worker's allocator keeps after a request that held much (a large body or
/// reply) is given back to the system once the workers have nothing left to do.
class HttpWorkerPool
{
public:
    /// liveThreads, when given, follows the number of running workers.
    HttpWorkerPool(int minThreads, int maxThreads, int idleTimeout, std::function<void()> threadExit,
                   std::atomic<int>* liveThreads = nullptr, int maxLarge = 0);
    ~HttpWorkerPool();
    HttpWorkerPool(const HttpWorkerPool&) = delete;
    HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

    /// Queues a job for a worker, a large one when large. False, with nothing queued,
    /// when no worker runs and none can be made: the caller answers the request itself.
    bool submit(std::function<void()> fn, bool large = false);
    /// Lets the queued requests be served, then ends and joins every worker.
    void shutdown();
    /// Joins the workers that have ended; called regularly.
    void onIdle();
    /// A request that held much memory was served: the allocator gives back what it
    /// keeps once the workers are idle.
    void returnMemoryWhenIdle();

    /// Workers' side: waits for the next request; false tells the worker to end.
    bool takeJob(HttpWorkerThread* worker, std::function<void()>& job, bool& large);
    /// Workers' side: the job taken last is done.
    void jobDone(bool large);
    /// Workers' side: the last thing a worker does.
    void threadExiting();

    int threadCount() const;

private:
    struct Job
    {
        std::function<void()> run;
        bool large = false;
    };

    bool startWorker();
    int runnable() const;
    void reapFinished();

    const int m_minThreads;
    const int m_maxThreads;
    const int m_idleTimeout;
    const std::function<void()> m_threadExit;
    std::atomic<int>* const m_liveThreads;
    const int m_maxLarge;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Job> m_jobs;
    int m_largeQueued = 0;
    int m_largeRunning = 0;
    QList<HttpWorkerThread*> m_active;  // workers taking jobs
    QList<HttpWorkerThread*> m_retired; // workers that left the loop, not yet joined
    int m_idle = 0;
    bool m_shutdown = false;
    std::atomic<bool> m_returnMemory{false};
};

} // namespace qtwebapp

#endif // HTTPWORKERPOOL_H
