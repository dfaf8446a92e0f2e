#include "httpserver.h"

#include "httpconnectionstream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qtwebapp {

namespace {

// How much longer than announced an idle keep-alive connection is kept.
const int kKeepAliveGrace = 1000;

// The keep-alive time announced to clients, in whole seconds.
int announcedSeconds(int keepAliveTimeout)
{
    return std::max(1, keepAliveTimeout / 1000);
}

} // namespace

HttpServer::HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount, std::int64_t maxBodySize)
    : m_readTimeout(std::max(1, readTimeout))
    , m_keepAliveTimeout(std::max(keepAliveTimeout, announcedSeconds(keepAliveTimeout) * 1000) + kKeepAliveGrace)
    , m_maxBodySize(std::max<std::int64_t>(0, maxBodySize))
{
    keep_alive_max_count_ = size_t(std::max(1, keepAliveMaxCount));
    keep_alive_timeout_sec_ = announcedSeconds(keepAliveTimeout);
}

HttpServer::~HttpServer()
{
    stopServing();
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET)
        ::close(sock);
}

void HttpServer::widenBacklog()
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, SOMAXCONN);
}

void HttpServer::setWorkers(httplib::TaskQueue* workers)
{
    m_workers.reset(workers);
}

bool HttpServer::isServing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop && m_loop->isRunning();
}

void HttpServer::stopServing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    if (m_loop)
        m_loop->stop();
}

bool HttpServer::serve()
{
    if (!m_workers || svr_sock_ == INVALID_SOCKET)
        return false;
    HttpConnectionLoop::Settings settings;
    settings.readTimeout = m_readTimeout;
    settings.keepAliveTimeout = m_keepAliveTimeout;
    settings.maxBodySize = m_maxBodySize;
    httplib::TaskQueue* workers = m_workers.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return true;
        m_loop = std::make_unique<HttpConnectionLoop>(
            svr_sock_, settings,
            [this, workers](HttpPendingRequest&& request) {
                // The task queue takes copyable functions: the request travels in a shared holder.
                auto held = std::make_shared<HttpPendingRequest>(std::move(request));
                workers->enqueue([this, held]() { serveRequest(std::move(*held)); });
            },
            [workers]() { workers->on_idle(); });
    }
    const bool ran = m_loop->run();
    // No new connection from here on; the queued requests are still served.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    m_workers->shutdown();
    return ran;
}

void HttpServer::serveRequest(HttpPendingRequest&& request)
{
    const socket_t sock = request.socket;
    HttpConnectionStream stream(sock, std::move(request.received), m_readTimeout, m_readTimeout);
    const bool last = size_t(request.served) + 1 >= keep_alive_max_count_;
    bool closed = false;
    const bool ok = process_request(stream, last, closed, nullptr);
    if (ok && !closed && !last) {
        m_loop->giveBack(sock, stream.takeUnread(), request.served + 1);
        return;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace qtwebapp
