#ifndef HTTPFILEBODY_H
#define HTTPFILEBODY_H

#include "httpsession.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <functional>

namespace httplib {
class DataSink;
}

namespace qtwebapp {

/// A file sent as a reply body: read piece by piece on the worker thread while
/// the library writes it to the socket. Reports the outcome once and releases the
/// sessions the request kept in use when the transfer ends.
class HttpFileBody
{
public:
    explicit HttpFileBody(const QString& path);
    ~HttpFileBody();
    HttpFileBody(const HttpFileBody&) = delete;
    HttpFileBody& operator=(const HttpFileBody&) = delete;

    bool open();
    qint64 length() const { return m_length; }

    void setFinished(std::function<void(bool)> finished) { m_finished = std::move(finished); }
    /// Only a part of the file goes out (a range request): the outcome reported is
    /// then never "completed", however the transfer ends.
    void setPartial(bool partial) { m_partial = partial; }
    void keepSessions(const QList<HttpSession>& sessions) { m_sessions += sessions; }

    /// Content provider: writes the next piece at offset (at most length bytes).
    /// False on a read error, a changed file or a failed write: the library then drops the connection.
    bool provide(size_t offset, size_t length, httplib::DataSink& sink);
    /// Called by the library when the response goes away.
    void done(bool success);

private:
    QFile m_file;
    QByteArray m_buffer;
    qint64 m_length = 0;
    std::function<void(bool)> m_finished;
    QList<HttpSession> m_sessions;
    bool m_reported = false;
    bool m_partial = false;
};

} // namespace qtwebapp

#endif // HTTPFILEBODY_H
