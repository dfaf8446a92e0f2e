#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include "httpconnectionloop.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace qtwebapp {

/// The library's server as the listener runs it. It listens with the system's
/// largest backlog; a connection loop (HttpConnectionLoop) accepts the connections
/// and reads their request heads, and a worker of the task queue serves each
/// request whose head is complete, then hands the connection back to the loop for
/// the next one (up to keepAliveMaxCount requests). So idle and slow clients hold
/// no worker:
/// - a new connection must send its first request head within the read timeout of
///   its accepting, an idle keep-alive connection must begin its next one within
///   the keep-alive timeout and complete its head within the read timeout;
///   a connection that misses its deadline is closed;
/// - the body and every write still wait at most the read timeout each.
/// Times are in milliseconds.
class HttpServer : public httplib::Server
{
public:
    HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount);
    ~HttpServer() override;

    /// Listens again on the bound socket with the system's maximum backlog: the
    /// library's own backlog of a few connections overflows on a burst of clients.
    void widenBacklog();
    /// The workers that serve complete requests; the server owns them. Set before serve().
    void setWorkers(httplib::TaskQueue* workers);

    /// Serves on the bound socket until stopServing(), then lets the requests under
    /// way finish, ends the workers and closes the socket. False when it could not start.
    bool serve();
    /// Any thread: makes serve() return. Also before serve() has begun.
    void stopServing();
    bool isServing() const;

private:
    void serveRequest(HttpPendingRequest&& request);

    const int m_readTimeout;
    const int m_keepAliveTimeout;
    std::unique_ptr<httplib::TaskQueue> m_workers;
    std::unique_ptr<HttpConnectionLoop> m_loop;
    mutable std::mutex m_mutex; // guards m_loop's creation and m_stop
    bool m_stop = false;
};

} // namespace qtwebapp

#endif // HTTPSERVER_H
