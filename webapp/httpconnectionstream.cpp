#include "httpconnectionstream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qtwebapp {

namespace {

// Waits for the events on the socket; >0 ready, 0 time up, <0 error.
int pollSocket(socket_t socket, short events, int timeoutMs)
{
    pollfd entry{socket, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, std::max(0, timeoutMs));
        if (result < 0 && errno == EINTR)
            continue;
        return result;
    }
}

void addressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port)
{
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), nullptr, 0,
                      NI_NUMERICHOST)
        == 0)
        ip = host;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

} // namespace

HttpConnectionStream::HttpConnectionStream(socket_t socket, int readTimeoutMs, int writeTimeoutMs)
    : m_socket(socket)
    , m_readTimeout(std::max(1, readTimeoutMs))
    , m_writeTimeout(std::max(1, writeTimeoutMs))
{ }

void HttpConnectionStream::setDeadline(Clock::time_point deadline)
{
    m_deadline = deadline;
    m_hasDeadline = true;
}

void HttpConnectionStream::clearDeadline()
{
    m_hasDeadline = false;
}

int HttpConnectionStream::readWait() const
{
    if (!m_hasDeadline)
        return m_readTimeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    return int(std::max<long long>(0, std::min<long long>(left, m_readTimeout)));
}

bool HttpConnectionStream::is_readable() const
{
    if (m_bufferStart < m_bufferEnd)
        return true;
    const int wait = readWait();
    return wait > 0 && pollSocket(m_socket, POLLIN, wait) > 0;
}

bool HttpConnectionStream::isAlive() const
{
    // Closed by the client: readable, yet nothing to peek.
    if (pollSocket(m_socket, POLLIN, 0) == 0)
        return true;
    char byte;
    return ::recv(m_socket, &byte, 1, MSG_PEEK) > 0;
}

bool HttpConnectionStream::is_writable() const
{
    return pollSocket(m_socket, POLLOUT, m_writeTimeout) > 0 && isAlive();
}

ssize_t HttpConnectionStream::read(char* ptr, size_t size)
{
    if (size == 0)
        return 0;
    if (m_bufferStart < m_bufferEnd) {
        const size_t n = std::min(size, m_bufferEnd - m_bufferStart);
        std::memcpy(ptr, m_buffer + m_bufferStart, n);
        m_bufferStart += n;
        return ssize_t(n);
    }
    if (!is_readable())
        return -1;
    const bool buffered = size < sizeof(m_buffer);
    ssize_t n;
    do {
        n = ::recv(m_socket, buffered ? m_buffer : ptr, buffered ? sizeof(m_buffer) : size, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || !buffered)
        return n;
    const size_t given = std::min(size, size_t(n));
    std::memcpy(ptr, m_buffer, given);
    m_bufferStart = given;
    m_bufferEnd = size_t(n);
    return ssize_t(given);
}

ssize_t HttpConnectionStream::write(const char* ptr, size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t n;
    do {
        n = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void HttpConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, length, ip, port);
}

void HttpConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, length, ip, port);
}

bool HttpConnectionStream::waitForData(Clock::time_point until, const std::function<bool()>& stopped)
{
    // Checked in slices so that a closing listener does not wait for idle clients.
    const int slice = 50;
    for (;;) {
        if (m_bufferStart < m_bufferEnd)
            return true;
        if (stopped && stopped())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        const int result = pollSocket(m_socket, POLLIN, int(std::min<long long>(left, slice)));
        if (result < 0)
            return false;
        if (result > 0)
            return true;
    }
}

bool HttpConnectionStream::hasPendingInput() const
{
    return m_bufferStart < m_bufferEnd || pollSocket(m_socket, POLLIN, 0) > 0;
}

} // namespace qtwebapp
