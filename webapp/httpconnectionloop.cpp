#include "httpconnectionloop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qtwebapp {

namespace {

// How often deadlines are checked; a deadline is kept to within this.
const int kTick = 50;
// How long a refused client may take to read its reply and close.
const int kClosingTime = 1000;
// Accepting pauses this long when no descriptor can be had and no room made.
const int kAcceptPause = 100;
const size_t kReadChunk = 16 * 1024;

const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
                           "Connection: close\r\n\r\n400 bad request";
const char kTimeout[] = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n"
                        "Connection: close\r\n\r\n408 request timeout";
const char kHeadTooLarge[] = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 35\r\nConnection: close\r\n\r\n431 request header fields too large";

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool equalNoCase(const char* a, size_t length, const char* b)
{
    if (std::strlen(b) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}

// The head (request line and headers, without the blank line) frames its body
// soundly: every Content-Length is one decimal number, and all of them agree.
bool framingIsSound(const char* head, size_t length)
{
    bool seen = false;
    std::string value;
    size_t lineStart = 0;
    bool requestLine = true;
    while (lineStart < length) {
        const char* found = static_cast<const char*>(std::memchr(head + lineStart, '\n', length - lineStart));
        size_t lineEnd = found ? size_t(found - head) : length;
        const size_t next = lineEnd + 1;
        if (lineEnd > lineStart && head[lineEnd - 1] == '\r')
            --lineEnd;
        if (!requestLine) {
            const char* line = head + lineStart;
            const size_t lineLength = lineEnd - lineStart;
            const char* colon = static_cast<const char*>(std::memchr(line, ':', lineLength));
            if (colon && equalNoCase(line, size_t(colon - line), "content-length")) {
                size_t begin = size_t(colon - line) + 1;
                size_t end = lineLength;
                while (begin < end && isSpace(line[begin]))
                    ++begin;
                while (end > begin && isSpace(line[end - 1]))
                    --end;
                if (begin == end || end - begin > 18)
                    return false;
                for (size_t i = begin; i < end; ++i) {
                    if (line[i] < '0' || line[i] > '9')
                        return false;
                }
                // Leading zeros do not make another length.
                while (end - begin > 1 && line[begin] == '0')
                    ++begin;
                const std::string number(line + begin, end - begin);
                if (seen && number != value)
                    return false;
                seen = true;
                value = number;
            }
        }
        requestLine = false;
        lineStart = next;
    }
    return true;
}

void closeSocket(socket_t socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

} // namespace

HttpConnectionLoop::HttpConnectionLoop(socket_t listenSocket, const Settings& settings,
                                       std::function<void(HttpPendingRequest&&)> dispatch,
                                       std::function<void()> onIdle)
    : m_listenSocket(listenSocket)
    , m_settings(settings)
    , m_dispatch(std::move(dispatch))
    , m_onIdle(std::move(onIdle))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpConnectionLoop::~HttpConnectionLoop()
{
    closeAll();
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
}

void HttpConnectionLoop::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof(one));
    }
}

void HttpConnectionLoop::giveBack(socket_t socket, std::string unread, int served)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended) {
            m_returned.push_back(HttpPendingRequest{socket, std::move(unread), served});
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof(one));
            return;
        }
    }
    closeSocket(socket);
}

bool HttpConnectionLoop::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_ended)
            return true;
    }
    if (m_epoll < 0 || m_wake < 0 || m_listenSocket == INVALID_SOCKET)
        return false;
    const int flags = ::fcntl(m_listenSocket, F_GETFL, 0);
    ::fcntl(m_listenSocket, F_SETFL, flags | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0)
        return false;
    event.data.fd = m_listenSocket;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listenSocket, &event) != 0)
        return false;
    m_running = true;

    std::vector<epoll_event> events(256);
    Clock::time_point lastCheck = Clock::now();
    for (;;) {
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), kTick);
        if (count < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
        }
        for (int i = 0; i < count; ++i) {
            const socket_t socket = events[size_t(i)].data.fd;
            if (socket == m_wake) {
                uint64_t value;
                (void)!::read(m_wake, &value, sizeof(value));
                takeReturned(now);
            } else if (socket == m_listenSocket) {
                acceptAll(now);
            } else {
                const auto it = m_connections.find(socket);
                if (it != m_connections.end())
                    readFrom(it->second, now);
            }
        }
        if (now - lastCheck >= std::chrono::milliseconds(kTick)) {
            lastCheck = now;
            expire(now);
            if (m_onIdle)
                m_onIdle();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    closeAll();
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listenSocket, nullptr);
    m_running = false;
    return true;
}

void HttpConnectionLoop::closeAll()
{
    for (auto& entry : m_connections)
        closeSocket(entry.first);
    m_connections.clear();
    std::vector<HttpPendingRequest> returned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        returned.swap(m_returned);
    }
    for (const HttpPendingRequest& request : returned)
        closeSocket(request.socket);
}

void HttpConnectionLoop::acceptAll(Clock::time_point now)
{
    // A bounded batch per wake-up, so that reading heads never waits long.
    for (int n = 0; n < 256; ++n) {
        const socket_t socket = ::accept4(m_listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket == INVALID_SOCKET) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) && makeRoom())
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK && !m_acceptPaused) {
                // Out of descriptors with nothing to give up: try again a little later.
                epoll_event event{};
                ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenSocket, &event);
                m_acceptPaused = true;
                m_acceptResume = now + std::chrono::milliseconds(kAcceptPause);
            }
            return;
        }
        int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        add(Connection{socket, State::Idle, now, now + std::chrono::milliseconds(m_settings.readTimeout),
                       std::string(), 0});
    }
}

bool HttpConnectionLoop::makeRoom()
{
    // The connection that has waited longest for a complete head gives way.
    auto oldest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (oldest == m_connections.end() || it->second.since < oldest->second.since)
            oldest = it;
    }
    if (oldest == m_connections.end())
        return false;
    remove(oldest->first, true);
    return true;
}

void HttpConnectionLoop::add(Connection connection)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = connection.socket;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, connection.socket, &event) != 0) {
        closeSocket(connection.socket);
        return;
    }
    const socket_t socket = connection.socket;
    m_connections[socket] = std::move(connection);
}

void HttpConnectionLoop::remove(socket_t socket, bool close)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
    m_connections.erase(socket);
    if (close)
        closeSocket(socket);
}

void HttpConnectionLoop::readFrom(Connection& connection, Clock::time_point now)
{
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(connection.socket, chunk, sizeof(chunk), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            remove(connection.socket, true);
            return;
        }
        if (n == 0) {
            // The client closed its side: no request can follow.
            remove(connection.socket, true);
            return;
        }
        if (connection.state == State::Closing)
            continue; // what a refused client still sends is dropped
        if (connection.state == State::Idle) {
            connection.state = State::Head;
            // A request on a kept connection has the read timeout from its first byte.
            if (connection.served > 0)
                connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        }
        connection.received.append(chunk, size_t(n));
        if (lookForHead(connection, now))
            return;
        if (size_t(n) < sizeof(chunk))
            return;
    }
}

bool HttpConnectionLoop::lookForHead(Connection& connection, Clock::time_point now)
{
    std::string& received = connection.received;
    // Blank lines before a request line are ignored (some clients send one after a body).
    size_t skip = 0;
    while (skip < received.size() && (received[skip] == '\r' || received[skip] == '\n'))
        ++skip;
    if (skip > 0)
        received.erase(0, skip);
    if (received.empty()) {
        if (connection.state == State::Head && connection.served > 0)
            connection.state = State::Idle;
        return false;
    }
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (received.size() > size_t(m_settings.maxHeadSize)) {
            refuse(connection, kHeadTooLarge, now);
            return false;
        }
        return false;
    }
    if (end + 4 > size_t(m_settings.maxHeadSize)) {
        refuse(connection, kHeadTooLarge, now);
        return false;
    }
    if (!framingIsSound(received.data(), end)) {
        refuse(connection, kBadRequest, now);
        return false;
    }
    HttpPendingRequest request{connection.socket, std::move(received), connection.served};
    remove(connection.socket, false);
    m_dispatch(std::move(request));
    return true;
}

void HttpConnectionLoop::refuse(Connection& connection, const char* reply, Clock::time_point now)
{
    // A short reply fits the socket's buffer; what does not fit is lost with the connection.
    (void)!::send(connection.socket, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.socket, SHUT_WR);
    connection.state = State::Closing;
    connection.received.clear();
    connection.received.shrink_to_fit();
    connection.deadline = now + std::chrono::milliseconds(kClosingTime);
}

void HttpConnectionLoop::expire(Clock::time_point now)
{
    if (m_acceptPaused && now >= m_acceptResume) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_listenSocket;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenSocket, &event);
        m_acceptPaused = false;
    }
    std::vector<socket_t> late;
    for (auto& entry : m_connections) {
        if (entry.second.deadline <= now)
            late.push_back(entry.first);
    }
    for (socket_t socket : late) {
        Connection& connection = m_connections.at(socket);
        if (connection.state == State::Head)
            refuse(connection, kTimeout, now);
        else
            remove(socket, true);
    }
}

void HttpConnectionLoop::takeReturned(Clock::time_point now)
{
    std::vector<HttpPendingRequest> returned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        returned.swap(m_returned);
    }
    for (HttpPendingRequest& request : returned) {
        const socket_t socket = request.socket;
        Connection connection{socket,
                              State::Idle,
                              now,
                              now + std::chrono::milliseconds(m_settings.keepAliveTimeout),
                              std::move(request.received),
                              request.served};
        if (!connection.received.empty()) {
            // A pipelined request already begun.
            connection.state = State::Head;
            connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        }
        add(std::move(connection));
        const auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it->second.received.empty())
            lookForHead(it->second, now);
    }
}

} // namespace qtwebapp
