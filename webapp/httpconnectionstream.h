#ifndef HTTPCONNECTIONSTREAM_H
#define HTTPCONNECTIONSTREAM_H

#include <httplib.h>

#include <string>

namespace qtwebapp {

/// One accepted connection as a worker reads and writes it while it serves one
/// request. The bytes the connection loop already received (the complete request
/// head, perhaps more) are read first; after that every read waits at most the
/// read timeout and every write the write timeout. The socket is non-blocking.
class HttpConnectionStream : public httplib::Stream
{
public:
    HttpConnectionStream(socket_t socket, std::string received, int readTimeoutMs, int writeTimeoutMs);
    HttpConnectionStream(const HttpConnectionStream&) = delete;
    HttpConnectionStream& operator=(const HttpConnectionStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_socket; }

    /// What was received and not read yet (the start of a pipelined request).
    std::string takeUnread();

private:
    bool isAlive() const;

    const socket_t m_socket;
    const int m_readTimeout;
    const int m_writeTimeout;
    // Received and not yet read: from m_bufferStart to the end. Small reads (the
    // library reads the head byte by byte) are served from here.
    std::string m_buffer;
    size_t m_bufferStart = 0;
};

} // namespace qtwebapp

#endif // HTTPCONNECTIONSTREAM_H
