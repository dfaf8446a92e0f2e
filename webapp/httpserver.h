#ifndef HTTPSERVER_H
#define HTTPSERVER_H

#include <httplib.h>

namespace qtwebapp {

/// The library's server as the listener runs it. It listens with the system's
/// largest backlog and serves each connection itself:
/// - a new connection may take the read timeout to send its first request, an
///   idle keep-alive connection the keep-alive timeout to send its next one;
/// - the request line and headers of a request must be complete within the read
///   timeout (counted from the connection's start for the first request, from the
///   request's first byte for later ones); a client that misses it is cut off, so
///   a client trickling its head cannot hold a worker;
/// - the body and every write still wait at most the read timeout each.
/// Times are in milliseconds.
class HttpServer : public httplib::Server
{
public:
    HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount);

    /// Listens again on the bound socket with the system's maximum backlog: the
    /// library's own backlog of a few connections overflows on a burst of clients.
    void widenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;

    const int m_readTimeout;
    const int m_keepAliveTimeout;
};

} // namespace qtwebapp

#endif // HTTPSERVER_H
