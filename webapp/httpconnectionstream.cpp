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

const size_t kReadChunk = 4096;

} // namespace

HttpConnectionStream::HttpConnectionStream(socket_t socket, std::string received, int readTimeoutMs,
                                           int writeTimeoutMs)
    : m_socket(socket)
    , m_readTimeout(std::max(1, readTimeoutMs))
    , m_writeTimeout(std::max(1, writeTimeoutMs))
    , m_buffer(std::move(received))
{ }

std::string HttpConnectionStream::takeUnread()
{
    std::string unread = m_buffer.substr(m_bufferStart);
    m_buffer.clear();
    m_bufferStart = 0;
    return unread;
}

bool HttpConnectionStream::is_readable() const
{
    return m_bufferStart < m_buffer.size() || pollSocket(m_socket, POLLIN, m_readTimeout) > 0;
}

bool HttpConnectionStream::isAlive() const
{
    // Closed by the client: readable, yet nothing to peek.
    if (pollSocket(m_socket, POLLIN, 0) == 0)
        return true;
    char byte;
    const ssize_t n = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

bool HttpConnectionStream::is_writable() const
{
    return pollSocket(m_socket, POLLOUT, m_writeTimeout) > 0 && isAlive();
}

ssize_t HttpConnectionStream::read(char* ptr, size_t size)
{
    if (size == 0)
        return 0;
    if (m_bufferStart >= m_buffer.size()) {
        m_buffer.clear();
        m_bufferStart = 0;
        const bool buffered = size < kReadChunk;
        ssize_t n;
        for (;;) {
            if (pollSocket(m_socket, POLLIN, m_readTimeout) <= 0)
                return -1;
            if (buffered) {
                m_buffer.resize(kReadChunk);
                n = ::recv(m_socket, &m_buffer[0], kReadChunk, 0);
            } else {
                n = ::recv(m_socket, ptr, size, 0);
            }
            if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
        }
        if (!buffered || n <= 0) {
            m_buffer.clear();
            return n;
        }
        m_buffer.resize(size_t(n));
    }
    const size_t n = std::min(size, m_buffer.size() - m_bufferStart);
    std::memcpy(ptr, m_buffer.data() + m_bufferStart, n);
    m_bufferStart += n;
    return ssize_t(n);
}

ssize_t HttpConnectionStream::write(const char* ptr, size_t size)
{
    for (;;) {
        if (!is_writable())
            return -1;
        const ssize_t n = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
    }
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

} // namespace qtwebapp
