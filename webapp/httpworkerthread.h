#ifndef HTTPWORKERTHREAD_H
#define HTTPWORKERTHREAD_H

#include <pthread.h>

#include <atomic>

namespace qtwebapp {

class HttpWorkerPool;

/// One worker of the listener's pool: takes requests from the pool's queue and
/// turns each into its reply until the pool lets it go, then runs the pool's exit hook.
///
/// A plain system thread: it needs no file descriptor of its own (a Qt thread makes
/// an event dispatcher with wake-up descriptors, and ends the process when it cannot),
/// and whether it could be made is told to the pool.
class HttpWorkerThread
{
public:
    explicit HttpWorkerThread(HttpWorkerPool* pool);
    /// Waits for the thread to end.
    ~HttpWorkerThread();
    HttpWorkerThread(const HttpWorkerThread&) = delete;
    HttpWorkerThread& operator=(const HttpWorkerThread&) = delete;

    /// False when the system could not make the thread.
    bool start();
    bool isFinished() const { return m_finished.load(); }
    /// Waits for the thread to end (at once when it never started).
    void wait();

private:
    static void* main(void* self);
    void run();

    HttpWorkerPool* m_pool;
    pthread_t m_thread{};
    bool m_started = false;
    std::atomic<bool> m_finished{false};
};

} // namespace qtwebapp

#endif // HTTPWORKERTHREAD_H
