#ifndef HTTPRESPONSE_H
#define HTTPRESPONSE_H

#include "httpcookie.h"
#include "httpsession.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace qtwebapp {

class HttpFileBody;

/// The reply to one request, collected while the handler runs and sent by the
/// listener when service() returns.
///
/// A reply with neither status nor body nor file is answered 404 (a request its
/// handler left unanswered); a body or file without a status is sent with 200.
class HttpResponse
{
public:
    HttpResponse();
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    /// Status code; the reason text defaults to the standard one when empty.
    void setStatus(int statusCode, const QByteArray& description = QByteArray());
    int getStatusCode() const { return m_status; }
    QByteArray getStatusDescription() const { return m_reason; }

    /// Sets a header, replacing an earlier value of the same name (ignoring case).
    /// Values with line breaks are refused.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void setHeader(const QByteArray& name, int value);
    QByteArray getHeader(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QList<QPair<QByteArray, QByteArray>> getHeaders() const { return m_headers; }

    /// Adds a Set-Cookie header; a later cookie with the same name replaces it.
    void setCookie(const HttpCookie& cookie);
    QMap<QByteArray, HttpCookie> getCookies() const { return m_cookies; }

    /// Appends to the body. The body is sent whole when the handler returns;
    /// lastPart is accepted for the handlers' convenience and changes nothing.
    void write(const QByteArray& data, bool lastPart = false);
    QByteArray getBody() const { return m_body; }

    /// Sends the file as the body, sent from the file piece by piece as the client
    /// takes it (never whole in memory, and without a worker), with its length as
    /// Content-Length and the Content-Type header set on this reply (empty when
    /// none). Replaces any written body. Returns false when the file cannot be
    /// opened or is no regular file (nothing changes then), except that when it cannot
    /// be opened for want of a resource (descriptors or memory) the reply becomes
    /// "503 Service Unavailable" with Retry-After. finished, when given, is called once after the
    /// transfer, on the thread that writes replies: true when every byte of the file
    /// was sent, false when reading the file or the connection failed (the
    /// connection is dropped), nothing was sent or only the part of the file that a
    /// range request asked for.
    ///
    /// A file sent with status 200 answers a request for one byte range with 206,
    /// that range and its Content-Range (416 when the range starts past the end),
    /// unless an If-Range header names another entity tag than this reply's ETag.
    /// Several ranges are answered with the whole file; every other reply is sent
    /// whole whatever the request's Range header says.
    bool sendFile(const QString& path, std::function<void(bool completed)> finished = nullptr);
    /// The same for a file the caller opened (and checked): the reply takes the
    /// descriptor over, whether it sends it or not.
    bool sendFile(int fd, std::function<void(bool completed)> finished = nullptr);
    bool hasFile() const { return bool(m_file); }

    /// 303 redirection to url.
    void redirect(const QByteArray& url);

    /// Keeps the session in use until this reply is completely sent (a streamed
    /// file included), so it cannot expire meanwhile. The session store calls it.
    void keepSessionInUse(const HttpSession& session);

private:
    friend class HttpListener;
    /// Moves the reply into the library's response and hands over the sessions in use.
    /// Clears the byte ranges of request, so that the library cuts no reply; a file
    /// (or its one range answered with 206) is attached to the worker's stream.
    void commit(httplib::Request& request, httplib::Response& target);
    void releaseSessions();
    bool sendBody(std::shared_ptr<HttpFileBody> file, std::function<void(bool completed)> finished);

    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QMap<QByteArray, HttpCookie> m_cookies;
    QByteArray m_body;
    std::shared_ptr<HttpFileBody> m_file;
    QList<HttpSession> m_sessionsInUse;
};

} // namespace qtwebapp

#endif // HTTPRESPONSE_H
