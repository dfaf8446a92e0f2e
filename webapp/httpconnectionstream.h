#ifndef HTTPCONNECTIONSTREAM_H
#define HTTPCONNECTIONSTREAM_H

#include "httpconnectionloop.h"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qtwebapp {

/// One request as a worker's parser reads it and its reply as the worker writes it.
/// Reading gives exactly the bytes the connection loop framed, then the end of
/// input; writing collects the reply for the loop, which sends it. The socket is
/// never touched here.
///
/// While a worker serves the request, current() is its stream, so that the reply
/// can name a file to be sent from (attachFile) instead of holding it.
class HttpConnectionStream : public httplib::Stream
{
public:
    explicit HttpConnectionStream(HttpPendingRequest&& request);
    ~HttpConnectionStream() override;
    HttpConnectionStream(const HttpConnectionStream&) = delete;
    HttpConnectionStream& operator=(const HttpConnectionStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return INVALID_SOCKET; }

    /// The stream of the request this thread serves now; null outside of one.
    static HttpConnectionStream* current();
    /// The request's body as framed, shared rather than copied.
    QByteArray body() const { return m_request.body; }
    /// The reply's body continues with length bytes of the open file from offset, sent
    /// by the loop after what was written; done is called once when the file is no
    /// longer needed, true when every byte went out.
    void attachFile(int file, std::uint64_t offset, std::uint64_t length, std::function<void(bool sent)> done);
    /// The reply written, with the attached file. The stream is spent afterwards.
    HttpReply takeReply();

private:
    HttpPendingRequest m_request;
    std::size_t m_read = 0; // of head and body, in that order
    HttpReply m_reply;
    HttpConnectionStream* m_outer;
};

} // namespace qtwebapp

#endif // HTTPCONNECTIONSTREAM_H
