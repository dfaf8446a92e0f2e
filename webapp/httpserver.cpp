/*
 * HttpServer runs the library's request processing over a connection loop and a worker pool. serve
 * builds an HttpConnectionLoop on the already bound socket from the stored settings, and the loop
 * hands each complete request to the pool. A worker runs process_request on an in-memory
 * HttpConnectionStream, decides whether the connection must close, and gives the reply back to the
 * loop through answer. Settings are copied when serve starts, so the setters reach only a later
 * serve. m_stop under m_mutex makes a serve started after stopServing return without looping, and
 * the counters read the loop under the same mutex, giving 0 before any loop exists.
 */
#include "httpserver.h"

#include "httpconnectionstream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace qtwebapp {

namespace {

// How much longer than announced an idle keep-alive connection is kept.
const int kKeepAliveGrace = 1000;
// A request whose body and reply together pass this leaves memory worth giving back.
const std::size_t kLargeRequest = 256 * 1024;

// The keep-alive time announced to clients, in whole seconds.
int announcedSeconds(int keepAliveTimeout)
{
    // Never 0: 5000 ms gives 5, 2500 gives 2, 500 gives 1.
    return std::max(1, keepAliveTimeout / 1000);
}

// True when the reply ends its connection: a refusal after which what the client
// sends next cannot be trusted to start a request, or a reply that says so.
bool endsConnection(const std::string& reply)
{
    // A reply shorter than a status line, or with no complete head, ends the connection.
    const std::size_t headEnd = reply.find("\r\n\r\n");
    if (reply.size() < 12 || headEnd == std::string::npos)
        return true;
    // The three digits after "HTTP/1.1 ".
    const std::string status = reply.substr(9, 3);
    if (status == "400" || status == "408" || status == "413" || status == "431")
        return true;
    // Walks each header line after the status line, lowered, looking for a Connection header that
    // contains "close".
    std::size_t lineStart = reply.find("\r\n") + 2;
    while (lineStart < headEnd) {
        const std::size_t lineEnd = reply.find("\r\n", lineStart);
        std::string line = reply.substr(lineStart, lineEnd - lineStart);
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (line.rfind("connection:", 0) == 0 && line.find("close", 11) != std::string::npos)
            return true;
        lineStart = lineEnd + 2;
    }
    return false;
}

} // namespace

HttpServer::HttpServer(int readTimeout, int keepAliveTimeout, int keepAliveMaxCount, std::int64_t maxBodySize,
                       std::int64_t maxHeld, int minRate)
    : m_readTimeout(std::max(1, readTimeout))
    , m_keepAliveTimeout(std::max(keepAliveTimeout, announcedSeconds(keepAliveTimeout) * 1000) + kKeepAliveGrace)
    , m_maxBodySize(std::max<std::int64_t>(0, maxBodySize))
    , m_maxHeld(std::max<std::int64_t>(0, maxHeld))
    , m_minRate(std::max(1, minRate))
{
    // At least one request per connection.
    keep_alive_max_count_ = size_t(std::max(1, keepAliveMaxCount));
    keep_alive_timeout_sec_ = announcedSeconds(keepAliveTimeout);
}

HttpServer::~HttpServer()
{
    stopServing();
    // exchange lets only one of serve and the destructor close the socket, whichever reaches it
    // first.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET)
        ::close(sock);
}

void HttpServer::widenBacklog()
{
    const socket_t sock = svr_sock_;
    // Calls listen again on the bound socket with SOMAXCONN as its backlog; a failure is ignored.
    if (sock != INVALID_SOCKET)
        ::listen(sock, SOMAXCONN);
}

void HttpServer::setWorkers(HttpWorkerPool* workers)
{
    // Takes ownership of the pool, replacing any earlier one.
    m_workers.reset(workers);
}

void HttpServer::setConnectionLimits(int maxConnections, int descriptorReserve)
{
    m_maxConnections = std::max(0, maxConnections);
    m_descriptorReserve = std::max(0, descriptorReserve);
}

void HttpServer::setKindOf(std::function<std::string(const std::string& path, const QByteArray& body)> kindOf)
{
    m_kindOf = std::move(kindOf);
}

void HttpServer::setSpool(std::string folder, std::int64_t maxBytes)
{
    m_spoolFolder = std::move(folder);
    m_maxSpooled = std::max<std::int64_t>(0, maxBytes);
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

std::int64_t HttpServer::heldBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop ? m_loop->heldBytes() : 0;
}

std::int64_t HttpServer::spooledBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop ? m_loop->spooledBytes() : 0;
}

int HttpServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop ? m_loop->connectionCount() : 0;
}

int HttpServer::connectionCeiling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loop ? m_loop->connectionCeiling() : 0;
}

bool HttpServer::serve()
{
    // Serving needs a pool and a bound socket; without either it fails at once.
    if (!m_workers || svr_sock_ == INVALID_SOCKET)
        return false;
    HttpConnectionLoop::Settings settings;
    settings.readTimeout = m_readTimeout;
    settings.keepAliveTimeout = m_keepAliveTimeout;
    settings.maxBodySize = m_maxBodySize;
    settings.maxHeld = m_maxHeld;
    settings.minRate = m_minRate;
    settings.maxConnections = m_maxConnections;
    settings.descriptorReserve = m_descriptorReserve;
    settings.spoolFolder = m_spoolFolder;
    settings.maxSpooled = m_maxSpooled;
    settings.kindOf = m_kindOf;
    HttpWorkerPool* workers = m_workers.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stop requested before this point wins: serve reports success without making a loop.
        if (m_stop)
            return true;
        m_loop = std::make_unique<HttpConnectionLoop>(
            svr_sock_, settings,
            [this, workers](HttpPendingRequest&& request) {
                // The queue takes copyable functions: the request travels in a shared holder.
                const std::uint64_t connection = request.connection;
                const bool large = request.large;
                auto held = std::make_shared<HttpPendingRequest>(std::move(request));
                // When the pool refuses the job, the loop itself answers that connection as
                // unavailable.
                if (!workers->submit([this, held]() { serveRequest(std::move(*held)); }, large))
                    m_loop->answerUnavailable(connection);
            },
            [workers]() { workers->onIdle(); });
    }
    // Returns once every dispatched request is answered and its reply out.
    const bool ran = m_loop->run();
    // The socket is shut down and closed once the loop has returned. m_loop is kept, so the
    // counters still read from it after serve returns.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    // The pool is shut down only after the loop, so every dispatched request has been answered
    // first.
    m_workers->shutdown();
    return ran;
}

void HttpServer::serveRequest(HttpPendingRequest&& request)
{
    const std::uint64_t connection = request.connection;
    // served counts the requests earlier on this connection. With a maximum of 100, the one
    // arriving with served = 99 is the last, and its reply closes the connection.
    const bool last = size_t(request.served) + 1 >= keep_alive_max_count_;
    const bool keepAlive10 = request.keepAlive10;
    const std::size_t bodySize = std::size_t(request.body.size());
    HttpReply reply;
    try {
        HttpConnectionStream stream(std::move(request));
        bool closed = false;
        // last is passed as the library's close flag, and closed reports whether the library
        // closed the stream.
        const bool ok = process_request(stream, last, closed, nullptr);
        reply = stream.takeReply();
        // The connection closes on a processing failure, a library close, the last allowed
        // request, or a reply that calls for it.
        reply.close = !ok || closed || last || endsConnection(reply.bytes);
        const std::size_t statusEnd = reply.bytes.find("\r\n");
        // An HTTP/1.0 client that asked for keep-alive gets the header right after the status
        // line, but only when the connection stays open.
        if (keepAlive10 && !reply.close && statusEnd != std::string::npos)
            reply.bytes.insert(statusEnd + 2, "Connection: keep-alive\r\n");
    } catch (...) {
        // No reply could be made: the connection ends without one.
        if (reply.fileDone)
            reply.fileDone(false);
        reply = HttpReply();
        reply.close = true;
    }
    // Measured before the reply is moved. For example, a 200 KiB body and a 100 KiB reply together
    // reach the 256 KiB mark, so the pool is asked to give memory back when idle.
    const bool large = bodySize + reply.bytes.size() >= kLargeRequest;
    m_loop->answer(connection, std::move(reply));
    if (large)
        m_workers->returnMemoryWhenIdle();
}

} // namespace qtwebapp
