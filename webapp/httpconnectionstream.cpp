/*
 * Feeds one already framed request to an httplib parser from memory and gathers the reply the
 * parser writes. Construction pushes the stream onto this thread's chain of current streams, and
 * destruction pops it, so streams on one thread must end in reverse order of creation. A file
 * attached but never handed over by takeReply is released with false.
 */
#include "httpconnectionstream.h"

#include <algorithm>
#include <cstring>

namespace qtwebapp {

namespace {

// Top of this thread's chain of streams; each stream keeps the one below it in m_outer.
thread_local HttpConnectionStream* t_current = nullptr;

} // namespace

HttpConnectionStream::HttpConnectionStream(HttpPendingRequest&& request)
    : m_request(std::move(request))
    , m_outer(t_current)
{
    t_current = this;
}

HttpConnectionStream::~HttpConnectionStream()
{
    t_current = m_outer;
    // A reply never taken (the worker failed) gives its file up.
    if (m_reply.fileDone)
        m_reply.fileDone(false);
}

HttpConnectionStream* HttpConnectionStream::current()
{
    return t_current;
}

bool HttpConnectionStream::is_readable() const
{
    return true;
}

bool HttpConnectionStream::is_writable() const
{
    return true;
}

ssize_t HttpConnectionStream::read(char* ptr, size_t size)
{
    const std::string& head = m_request.head;
    const QByteArray& body = m_request.body;
    const size_t bodySize = size_t(body.size());
    size_t n = 0;
    // Each call copies from one part only, so a read never crosses from head into body: head 100,
    // body 50 and size 64 give 64, then 36, then 50, then 0.
    if (m_read < head.size()) {
        n = std::min(size, head.size() - m_read);
        std::memcpy(ptr, head.data() + m_read, n);
    } else if (m_read < head.size() + bodySize) {
        const size_t at = m_read - head.size();
        n = std::min(size, bodySize - at);
        std::memcpy(ptr, body.constData() + at, n);
    }
    // Past the framed bytes: the end of input.
    m_read += n;
    return ssize_t(n);
}

ssize_t HttpConnectionStream::write(const char* ptr, size_t size)
{
    m_reply.bytes.append(ptr, size);
    return ssize_t(size);
}

void HttpConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_request.remoteAddress;
    port = m_request.remotePort;
}

void HttpConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = m_request.localAddress;
    port = m_request.localPort;
}

void HttpConnectionStream::attachFile(int file, std::uint64_t offset, std::uint64_t length,
                                      std::function<void(bool sent)> done)
{
    // An earlier file is given up first, so each done callback is still called once.
    if (m_reply.fileDone)
        m_reply.fileDone(false);
    m_reply.file = file;
    m_reply.fileOffset = offset;
    m_reply.fileLength = length;
    m_reply.fileDone = std::move(done);
}

HttpReply HttpConnectionStream::takeReply()
{
    HttpReply reply = std::move(m_reply);
    // Leaves a fresh reply, so the destructor finds nothing of the taken one to release.
    m_reply = HttpReply();
    return reply;
}

} // namespace qtwebapp
