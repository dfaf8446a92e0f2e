#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include "httpconnectionloop.h"
#include "httpworkerpool.h"

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qtwebapp {

/// The library's server as the listener runs it. It listens with the system's
/// largest backlog; a connection loop (HttpConnectionLoop) owns every connection:
/// it accepts them, frames each request with one strict reading of its head, and
/// writes every reply. A worker of the task queue gets the framed bytes of one
/// complete request (head and body, then the end of input), lets the library parse
/// them and the handler build the reply in memory, hands the reply to the loop and is
/// free: it never reads or writes a socket. A file reply names its file and is sent
/// from it by the loop in bounded pieces. So idle and slow clients hold no worker:
/// - a new connection must send its first request head within the read timeout of
///   its accepting, an idle keep-alive connection must begin its next one within
///   the keep-alive time and complete its head within the read timeout;
/// - a body must follow its head within the read timeout, plus the time its bytes
///   take at a few KB/s, and a reply must be taken the same way;
/// - the bytes held for all connections are bounded: past the bound a body is kept on
///   disk while it arrives (within a bound of its own), near both the loop reads no
///   more, and it cuts off the connections that hold the most while behind;
/// - a connection that misses its deadline is closed (408 when it had begun a request);
/// - a reply with status 400, 408, 413 or 431, or one saying "Connection: close",
///   ends its connection, as do keepAliveMaxCount replies.
/// Replies announce the keep-alive time in whole seconds (Keep-Alive: timeout=N,
/// at least 1), and an idle connection is kept a second longer than announced, so
/// that a client that heeds it closes first and never sends a request into a
/// connection the server is closing. An HTTP/1.0 client that asks to keep its
/// connection is told "Connection: keep-alive" when it is kept. A request no worker
/// can take (none runs and none can be made) is answered "503 Service Unavailable".
/// A request whose method and path gave a large reply lately goes to the workers as a
/// large one: only a few of those are built at once (see HttpWorkerPool). Times are
/// in milliseconds.
class HttpServer : public httplib::Server
{
public:
    HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount, std::int64_t maxBodySize,
               std::int64_t maxHeld, int minRate);
    ~HttpServer() override;

    /// Listens again on the bound socket with the system's maximum backlog: the
    /// library's own backlog of a few connections overflows on a burst of clients.
    void widenBacklog();
    /// The workers that serve complete requests; the server owns them. Set before serve().
    void setWorkers(HttpWorkerPool* workers);
    /// Connections open at once at most (0: as the descriptor limit allows) and the
    /// descriptors left to the rest of the program (see HttpConnectionLoop). Set
    /// before serve().
    void setConnectionLimits(int maxConnections, int descriptorReserve);
    /// Tells apart kinds of request sharing a path (see HttpConnectionLoop::Settings).
    /// Set before serve().
    void setKindOf(std::function<std::string(const std::string& path, const QByteArray& body)> kindOf);
    /// Where bodies that find no room in memory are kept while they arrive, and the
    /// bytes kept there at most (see HttpConnectionLoop::Settings). Set before serve().
    void setSpool(std::string folder, std::int64_t maxBytes);

    /// Serves on the bound socket until stopServing(), then lets the requests under
    /// way finish and their replies go out, ends the workers and closes the socket.
    /// False when it could not start.
    bool serve();
    /// Any thread: makes serve() return. Also before serve() has begun.
    void stopServing();
    bool isServing() const;
    /// Bytes held for connections now, and of bodies kept on disk.
    std::int64_t heldBytes() const;
    std::int64_t spooledBytes() const;
    /// Connections open now, and the most kept open at once (0 before serving).
    int connectionCount() const;
    int connectionCeiling() const;

private:
    void serveRequest(HttpPendingRequest&& request);

    const int m_readTimeout;
    const int m_keepAliveTimeout; // as kept, the announced time and the grace
    const std::int64_t m_maxBodySize;
    const std::int64_t m_maxHeld;
    const int m_minRate;
    int m_maxConnections = 0;
    int m_descriptorReserve = 256;
    std::string m_spoolFolder;
    std::int64_t m_maxSpooled = 0;
    std::function<std::string(const std::string& path, const QByteArray& body)> m_kindOf;
    std::unique_ptr<HttpWorkerPool> m_workers;
    std::unique_ptr<HttpConnectionLoop> m_loop;
    mutable std::mutex m_mutex; // guards m_loop's creation and m_stop
    bool m_stop = false;
};

} // namespace qtwebapp

#endif // HTTPSERVER_H
