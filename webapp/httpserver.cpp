#include "httpserver.h"

#include "httpconnectionstream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qtwebapp {

namespace {

// The connection a worker is serving: its head deadline ends once the head is read.
thread_local HttpConnectionStream* servedStream = nullptr;

} // namespace

HttpServer::HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount)
    : m_readTimeout(std::max(1, readTimeout))
    , m_keepAliveTimeout(std::max(1, keepAliveTimeout))
{
    keep_alive_max_count_ = size_t(std::max(1, keepAliveMaxCount));
    // Called once the request line and headers are parsed, before the body is read.
    set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        if (servedStream)
            servedStream->clearDeadline();
        return HandlerResponse::Unhandled;
    });
}

void HttpServer::widenBacklog()
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, SOMAXCONN);
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    using Clock = HttpConnectionStream::Clock;
    const auto readTimeout = std::chrono::milliseconds(m_readTimeout);
    const auto started = Clock::now();
    HttpConnectionStream stream(sock, m_readTimeout, m_readTimeout);
    servedStream = &stream;
    const auto stopped = [this]() { return svr_sock_ == INVALID_SOCKET; };

    bool ok = false;
    for (size_t served = 0; served < keep_alive_max_count_; ++served) {
        const bool first = served == 0;
        const auto waitUntil
            = first ? started + readTimeout : Clock::now() + std::chrono::milliseconds(m_keepAliveTimeout);
        if (!stream.waitForData(waitUntil, stopped))
            break;
        stream.setDeadline((first ? started : Clock::now()) + readTimeout);
        bool closed = false;
        ok = process_request(stream, served + 1 == keep_alive_max_count_, closed, nullptr);
        stream.clearDeadline();
        if (!ok || closed)
            break;
    }
    servedStream = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace qtwebapp
