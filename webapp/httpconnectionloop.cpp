#include "httpconnectionloop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
                     "Retry-After: 1\r\nConnection: close\r\n\r\n503 service unavailable";
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
const char kTooLarge[] = "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: text/plain\r\nContent-Length: 28\r\n"
                         "Connection: close\r\n\r\n413 request entity too large";

// Longest chunk size line or trailer line of a chunked body.
const size_t kMaxChunkLine = 4096;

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

// What a request head (request line and headers, without the blank line) says about
// its body.
struct HeadFraming
{
    // Every Content-Length is one decimal number, all of them agree, and the only
    // transfer coding is chunked.
    bool sound = true;
    bool hasLength = false;
    std::uint64_t length = 0;
    bool chunked = false;
    bool expectContinue = false;
    // The worker reads a body for the method.
    bool bodyMethod = false;
};

// Calls line(name, nameLength, value, valueLength, lineStart, lineEnd) for each header
// line of the head, value trimmed, lineEnd past the line break; the request line
// goes to requestLine(start, length).
template <class RequestLine, class Line>
void forEachLine(const char* head, size_t length, RequestLine requestLine, Line line)
{
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < length) {
        const char* found = static_cast<const char*>(std::memchr(head + lineStart, '\n', length - lineStart));
        size_t lineEnd = found ? size_t(found - head) : length;
        const size_t next = found ? lineEnd + 1 : length;
        if (lineEnd > lineStart && head[lineEnd - 1] == '\r')
            --lineEnd;
        const char* text = head + lineStart;
        const size_t textLength = lineEnd - lineStart;
        if (first) {
            requestLine(text, textLength);
        } else {
            const char* colon = static_cast<const char*>(std::memchr(text, ':', textLength));
            if (colon) {
                size_t begin = size_t(colon - text) + 1;
                size_t end = textLength;
                while (begin < end && isSpace(text[begin]))
                    ++begin;
                while (end > begin && isSpace(text[end - 1]))
                    --end;
                line(text, size_t(colon - text), text + begin, end - begin, lineStart, next);
            }
        }
        first = false;
        lineStart = next;
    }
}

HeadFraming framingOf(const char* head, size_t length)
{
    HeadFraming framing;
    std::string lengthText;
    forEachLine(
        head, length,
        [&](const char* text, size_t textLength) {
            const char* space = static_cast<const char*>(std::memchr(text, ' ', textLength));
            const size_t methodLength = space ? size_t(space - text) : textLength;
            for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "PRI"}) {
                if (std::strlen(method) == methodLength && std::memcmp(text, method, methodLength) == 0)
                    framing.bodyMethod = true;
            }
        },
        [&](const char* name, size_t nameLength, const char* value, size_t valueLength, size_t, size_t) {
            if (equalNoCase(name, nameLength, "content-length")) {
                if (valueLength == 0 || valueLength > 18) {
                    framing.sound = false;
                    return;
                }
                for (size_t i = 0; i < valueLength; ++i) {
                    if (value[i] < '0' || value[i] > '9') {
                        framing.sound = false;
                        return;
                    }
                }
                // Leading zeros do not make another length.
                while (valueLength > 1 && value[0] == '0') {
                    ++value;
                    --valueLength;
                }
                const std::string number(value, valueLength);
                if (framing.hasLength && number != lengthText)
                    framing.sound = false;
                framing.hasLength = true;
                lengthText = number;
                framing.length = std::stoull(number);
            } else if (equalNoCase(name, nameLength, "transfer-encoding")) {
                // One coding, chunked, and only once: the worker knows no other.
                if (framing.chunked || !equalNoCase(value, valueLength, "chunked"))
                    framing.sound = false;
                framing.chunked = true;
            } else if (equalNoCase(name, nameLength, "expect")) {
                framing.expectContinue = framing.expectContinue || equalNoCase(value, valueLength, "100-continue");
            }
        });
    return framing;
}

// The head without the header lines the loop answers for itself or replaces: an
// Expect, and for a chunked body its coding and any Content-Length.
std::string headForWorker(const std::string& received, size_t headLength, bool chunked)
{
    std::string head;
    head.reserve(headLength + 32);
    size_t copied = 0;
    forEachLine(
        received.data(), headLength, [](const char*, size_t) {},
        [&](const char* name, size_t nameLength, const char*, size_t, size_t lineStart, size_t lineEnd) {
            const bool drop = equalNoCase(name, nameLength, "expect")
                              || (chunked
                                  && (equalNoCase(name, nameLength, "transfer-encoding")
                                      || equalNoCase(name, nameLength, "content-length")));
            if (drop) {
                head.append(received, copied, lineStart - copied);
                copied = lineEnd;
            }
        });
    head.append(received, copied, headLength - copied);
    return head;
}

void closeSocket(socket_t socket)
{
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

} // namespace

HttpConnectionLoop::HttpConnectionLoop(socket_t listenSocket, const Settings& settings,
                                       std::function<void(HttpPendingRequest&&)> dispatch, std::function<void()> onIdle)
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
            if (m_settings.beforeDeadlineCheck)
                m_settings.beforeDeadlineCheck(now);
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
    m_held = 0;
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
        Connection connection;
        connection.socket = socket;
        connection.since = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        add(std::move(connection));
    }
}

bool HttpConnectionLoop::makeRoom()
{
    // The connection that has waited longest for a complete request gives way.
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
    const auto it = m_connections.find(socket);
    if (it != m_connections.end()) {
        release(it->second);
        m_connections.erase(it);
    }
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
        if (connection.state == State::Closing) {
            // What a refused client still sends is dropped, for a while and up to a bound,
            // so that a client still sending its body gets to read the refusal.
            connection.dropped += std::uint64_t(n);
            const std::uint64_t dropLimit
                = std::uint64_t(std::max<std::int64_t>(m_settings.maxBodySize, 1024 * 1024)) * 16;
            if (connection.dropped > dropLimit) {
                remove(connection.socket, true);
                return;
            }
            connection.deadline = std::min(connection.closeBy, now + std::chrono::milliseconds(kClosingTime));
            continue;
        }
        if (connection.state == State::Idle) {
            connection.state = State::Head;
            // A request on a kept connection has the read timeout from its first byte.
            if (connection.served > 0)
                connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        }
        connection.received.append(chunk, size_t(n));
        if (advance(connection, now))
            return;
        if (size_t(n) < sizeof(chunk))
            return;
    }
}

bool HttpConnectionLoop::advance(Connection& connection, Clock::time_point now)
{
    if (connection.state == State::Body)
        return collectBody(connection, now);
    if (connection.state == State::Head)
        return lookForHead(connection, now);
    return false;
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
        if (connection.served > 0) {
            // Nothing begun yet: still idle, with the time that was left.
            connection.state = State::Idle;
            connection.deadline = connection.since + std::chrono::milliseconds(m_settings.keepAliveTimeout);
        }
        return false;
    }
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (received.size() > size_t(m_settings.maxHeadSize))
            refuse(connection, kHeadTooLarge, now);
        return false;
    }
    if (end + 4 > size_t(m_settings.maxHeadSize)) {
        refuse(connection, kHeadTooLarge, now);
        return false;
    }
    return startBody(connection, end + 2, now);
}

bool HttpConnectionLoop::startBody(Connection& connection, size_t headLength, Clock::time_point now)
{
    const HeadFraming framing = framingOf(connection.received.data(), headLength);
    if (!framing.sound) {
        refuse(connection, kBadRequest, now);
        return false;
    }
    if (!framing.bodyMethod) {
        // The worker reads no body here: whatever follows the head is the next request.
        HttpPendingRequest request{connection.socket, std::move(connection.received), connection.served};
        remove(connection.socket, false);
        m_dispatch(std::move(request));
        return true;
    }
    if (!framing.chunked && framing.length > std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize))) {
        refuse(connection, kTooLarge, now);
        return false;
    }
    connection.head = headForWorker(connection.received, headLength, framing.chunked);
    connection.received.erase(0, headLength + 2);
    connection.body.clear();
    connection.state = State::Body;
    connection.headEnd = now;
    connection.chunked = framing.chunked;
    connection.addLength = framing.chunked || !framing.hasLength;
    connection.remaining = framing.chunked ? 0 : framing.length;
    connection.step = ChunkStep::Size;
    connection.trailerSize = 0;
    const bool waiting = framing.chunked ? connection.received.empty() : connection.received.size() < framing.length;
    if (framing.expectContinue && waiting)
        (void)!::send(connection.socket, kContinue, std::strlen(kContinue), MSG_NOSIGNAL | MSG_DONTWAIT);
    return collectBody(connection, now);
}

bool HttpConnectionLoop::collectBody(Connection& connection, Clock::time_point now)
{
    Progress progress;
    if (connection.chunked) {
        progress = takeChunked(connection);
    } else {
        const size_t take = size_t(std::min<std::uint64_t>(connection.remaining, connection.received.size()));
        connection.body.append(connection.received, 0, take);
        connection.received.erase(0, take);
        connection.remaining -= take;
        progress = connection.remaining == 0 ? Progress::Complete : Progress::More;
    }
    // A body still arriving counts against the bound; a complete one leaves the loop now.
    if (progress == Progress::More && !hold(connection, connection.body.size()))
        progress = Progress::Busy;
    switch (progress) {
    case Progress::Complete:
        dispatch(connection);
        return true;
    case Progress::Bad:
        refuse(connection, kBadRequest, now);
        return false;
    case Progress::TooLarge:
        refuse(connection, kTooLarge, now);
        return false;
    case Progress::Busy:
        refuse(connection, kBusy, now);
        return false;
    case Progress::More:
        break;
    }
    // The deadline grows with the body received (chunk framing buys no time), never
    // with the mere passing of time.
    const std::uint64_t rate = std::uint64_t(std::max(1, m_settings.minBodyRate));
    connection.deadline = connection.headEnd + std::chrono::milliseconds(m_settings.readTimeout)
                          + std::chrono::milliseconds(std::uint64_t(connection.body.size()) * 1000 / rate);
    return false;
}

HttpConnectionLoop::Progress HttpConnectionLoop::takeChunked(Connection& connection)
{
    std::string& received = connection.received;
    const std::uint64_t maxBody = std::uint64_t(std::max<std::int64_t>(0, m_settings.maxBodySize));
    size_t pos = 0;
    for (;;) {
        if (connection.step == ChunkStep::Data) {
            const size_t take = size_t(std::min<std::uint64_t>(connection.remaining, received.size() - pos));
            connection.body.append(received, pos, take);
            pos += take;
            connection.remaining -= take;
            if (connection.remaining > 0)
                break;
            connection.step = ChunkStep::DataEnd;
            continue;
        }
        const size_t newline = received.find('\n', pos);
        if (newline == std::string::npos) {
            if (received.size() - pos > kMaxChunkLine)
                return Progress::Bad;
            break;
        }
        size_t lineEnd = newline;
        if (lineEnd > pos && received[lineEnd - 1] == '\r')
            --lineEnd;
        const char* line = received.data() + pos;
        const size_t lineLength = lineEnd - pos;
        pos = newline + 1;
        if (lineLength > kMaxChunkLine)
            return Progress::Bad;
        if (connection.step == ChunkStep::DataEnd) {
            if (lineLength != 0)
                return Progress::Bad;
            connection.step = ChunkStep::Size;
        } else if (connection.step == ChunkStep::Trailer) {
            if (lineLength == 0) {
                received.erase(0, pos);
                return Progress::Complete;
            }
            connection.trailerSize += lineLength + 2;
            if (connection.trailerSize > size_t(m_settings.maxHeadSize))
                return Progress::Bad;
        } else {
            // The size in hexadecimal, perhaps followed by extensions after a ';'.
            std::uint64_t size = 0;
            size_t digits = 0;
            while (digits < lineLength && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
                if (digits == 15)
                    return Progress::Bad;
                const char c = char(std::tolower(static_cast<unsigned char>(line[digits])));
                size = size * 16 + std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
                ++digits;
            }
            size_t rest = digits;
            while (rest < lineLength && isSpace(line[rest]))
                ++rest;
            if (digits == 0 || (rest < lineLength && line[rest] != ';'))
                return Progress::Bad;
            if (size == 0) {
                connection.step = ChunkStep::Trailer;
            } else {
                if (size > maxBody - std::min<std::uint64_t>(maxBody, connection.body.size()))
                    return Progress::TooLarge;
                connection.remaining = size;
                connection.step = ChunkStep::Data;
            }
        }
    }
    received.erase(0, pos);
    return Progress::More;
}

bool HttpConnectionLoop::hold(Connection& connection, std::uint64_t size)
{
    const std::uint64_t limit = std::uint64_t(
        std::max<std::int64_t>(m_settings.maxHeldBodies, std::max<std::int64_t>(0, m_settings.maxBodySize)));
    const std::uint64_t others = m_held - connection.held;
    if (size > limit || others > limit - size)
        return false;
    m_held = others + size;
    connection.held = size;
    return true;
}

void HttpConnectionLoop::release(Connection& connection)
{
    m_held -= connection.held;
    connection.held = 0;
}

void HttpConnectionLoop::dispatch(Connection& connection)
{
    std::string request = std::move(connection.head);
    if (connection.addLength)
        request += "Content-Length: " + std::to_string(connection.body.size()) + "\r\n";
    request += "\r\n";
    request += connection.body;
    request += connection.received;
    HttpPendingRequest pending{connection.socket, std::move(request), connection.served};
    remove(connection.socket, false);
    m_dispatch(std::move(pending));
}

void HttpConnectionLoop::refuse(Connection& connection, const char* reply, Clock::time_point now)
{
    // A short reply fits the socket's buffer; what does not fit is lost with the connection.
    (void)!::send(connection.socket, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.socket, SHUT_WR);
    connection.state = State::Closing;
    release(connection);
    for (std::string* text : {&connection.received, &connection.head, &connection.body}) {
        text->clear();
        text->shrink_to_fit();
    }
    connection.dropped = 0;
    connection.deadline = now + std::chrono::milliseconds(kClosingTime);
    connection.closeBy = now + std::chrono::milliseconds(std::max(kClosingTime, m_settings.readTimeout));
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
        auto it = m_connections.find(socket);
        if (it != m_connections.end() && it->second.state == State::Idle) {
            // A request may have arrived since the last wait: it is read, not cut off.
            readFrom(it->second, now);
            it = m_connections.find(socket);
        }
        if (it == m_connections.end() || it->second.deadline > now)
            continue;
        Connection& connection = it->second;
        if (connection.state == State::Head || connection.state == State::Body)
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
        Connection connection;
        connection.socket = socket;
        connection.since = now;
        connection.deadline = now + std::chrono::milliseconds(m_settings.keepAliveTimeout);
        connection.received = std::move(request.received);
        connection.served = request.served;
        if (!connection.received.empty()) {
            // A pipelined request already begun.
            connection.state = State::Head;
            connection.deadline = now + std::chrono::milliseconds(m_settings.readTimeout);
        }
        add(std::move(connection));
        const auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it->second.received.empty())
            advance(it->second, now);
    }
}

} // namespace qtwebapp
