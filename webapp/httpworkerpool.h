#ifndef HTTPWORKERPOOL_H
#define HTTPWORKERPOOL_H

#include <httplib.h>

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
/// bounded with them). Workers are started as requests arrive, up to maxThreads; a
/// worker above minThreads that stays idle for idleTimeout milliseconds ends. Every
/// worker runs threadExit on its own thread just before it ends.
class HttpWorkerPool : public httplib::TaskQueue
{
public:
    /// liveThreads, when given, follows the number of running workers.
    HttpWorkerPool(int minThreads, int maxThreads, int idleTimeout, std::function<void()> threadExit,
                   std::atomic<int>* liveThreads = nullptr);
    ~HttpWorkerPool() override;
    HttpWorkerPool(const HttpWorkerPool&) = delete;
    HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    /// Lets the queued requests be served, then ends and joins every worker.
    void shutdown() override;
    void on_idle() override;

    /// Workers' side: waits for the next request; false tells the worker to end.
    bool takeJob(HttpWorkerThread* worker, std::function<void()>& job);
    /// Workers' side: the last thing a worker does.
    void threadExiting();

    int threadCount() const;

private:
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
};

} // namespace qtwebapp

#endif // HTTPWORKERPOOL_H
