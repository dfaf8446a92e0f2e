#ifndef HTTPCONNECTIONSTREAM_H
#define HTTPCONNECTIONSTREAM_H

#include <httplib.h>

#include <chrono>
#include <functional>

namespace qtwebapp {

/// One accepted connection as the library reads and writes it. Every read waits at
/// most the read timeout and every write the write timeout; while a deadline is
/// set (the request line and headers of a request are being read), reads also end
/// at that deadline, so a client that trickles its head cannot hold the connection
/// longer than that, however often it sends a byte.
class HttpConnectionStream : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    HttpConnectionStream(socket_t socket, int readTimeoutMs, int writeTimeoutMs);
    HttpConnectionStream(const HttpConnectionStream&) = delete;
    HttpConnectionStream& operator=(const HttpConnectionStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_socket; }

    void setDeadline(Clock::time_point deadline);
    void clearDeadline();

    /// Waits until data can be read or until the time is up; gives up early when
    /// stopped() turns true (checked a few times a second). True when data waits.
    bool waitForData(Clock::time_point until, const std::function<bool()>& stopped);
    /// True when the client has sent data that has not been read.
    bool hasPendingInput() const;

private:
    // Milliseconds a read may still wait: the read timeout, or less before the deadline.
    int readWait() const;
    bool isAlive() const;

    const socket_t m_socket;
    const int m_readTimeout;
    const int m_writeTimeout;
    bool m_hasDeadline = false;
    Clock::time_point m_deadline;
    // Small reads (the library reads the head byte by byte) are served from here.
    char m_buffer[4096];
    size_t m_bufferStart = 0;
    size_t m_bufferEnd = 0;
};

} // namespace qtwebapp

#endif // HTTPCONNECTIONSTREAM_H
