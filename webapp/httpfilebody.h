#ifndef HTTPFILEBODY_H
#define HTTPFILEBODY_H

#include "httpsession.h"

#include <QFile>
#include <QList>

#include <functional>

namespace qtwebapp {

/// A file sent as a reply body: its open descriptor is handed to the connection
/// loop, which sends it piece by piece as the client takes it. Reports the outcome
/// once and releases the sessions the request kept in use when the transfer ends.
class HttpFileBody
{
public:
    explicit HttpFileBody(const QString& path);
    /// A file the caller opened (and checked): the body takes the descriptor over.
    /// When the caller's open failed (fd < 0), the error it left in errno is kept,
    /// so that open() tells a want of descriptors or memory as for a path.
    explicit HttpFileBody(int fd);
    ~HttpFileBody();
    HttpFileBody(const HttpFileBody&) = delete;
    HttpFileBody& operator=(const HttpFileBody&) = delete;

    /// Opens the file for reading without waiting (a FIFO never holds a worker); only
    /// a regular file is sent.
    bool open();
    /// Of a failed open: it failed for want of a resource (descriptors or memory), not
    /// because of the file.
    bool wantedResource() const { return m_wantedResource; }
    qint64 length() const { return m_length; }

    void setFinished(std::function<void(bool)> finished) { m_finished = std::move(finished); }
    /// Only a part of the file goes out (a range request): the outcome reported is
    /// then never "completed", however the transfer ends.
    void setPartial(bool partial) { m_partial = partial; }
    void keepSessions(const QList<HttpSession>& sessions) { m_sessions += sessions; }

    /// The open file's descriptor, valid until done().
    int handle() const { return m_file.handle(); }
    /// The transfer has ended: success when every byte went out.
    void done(bool success);

private:
    QFile m_file;
    qint64 m_length = 0;
    std::function<void(bool)> m_finished;
    QList<HttpSession> m_sessions;
    bool m_reported = false;
    bool m_partial = false;
    bool m_wantedResource = false;
    int m_given = -1; // the descriptor given, until open() takes it
    int m_givenError = 0; // the caller's open failed with this
};

} // namespace qtwebapp

#endif // HTTPFILEBODY_H
