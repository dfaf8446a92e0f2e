#ifndef HTTPWORKERTHREAD_H
#define HTTPWORKERTHREAD_H

#include <QThread>

namespace qtwebapp {

class HttpWorkerPool;

/// One worker of the listener's pool: takes requests from the pool's queue and
/// turns each into its reply until the pool lets it go, then runs the pool's exit hook.
class HttpWorkerThread : public QThread
{
    Q_OBJECT
public:
    explicit HttpWorkerThread(HttpWorkerPool* pool);

protected:
    void run() override;

private:
    HttpWorkerPool* m_pool;
};

} // namespace qtwebapp

#endif // HTTPWORKERTHREAD_H
