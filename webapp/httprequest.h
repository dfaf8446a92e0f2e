#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMultiMap>

namespace httplib {
struct Request;
}

namespace qtwebapp {

/// One received HTTP request: method, path, headers, parameters, body and cookies.
/// Header names are kept in lower case; lookups ignore case.
class HttpRequest
{
public:
    /// Made by the listener from the parsed request and its whole body.
    HttpRequest(const httplib::Request& request, const QByteArray& body);

    QByteArray getMethod() const { return m_method; }
    /// The decoded path without the query, as UTF-8 bytes.
    QByteArray getPath() const { return m_path; }
    /// The request target exactly as sent (path and query, still encoded).
    QByteArray getRawPath() const { return m_target; }
    QByteArray getVersion() const { return m_version; }

    /// The first value of a header, empty when absent.
    QByteArray getHeader(const QByteArray& name) const;
    QList<QByteArray> getHeaders(const QByteArray& name) const;
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const { return m_headers; }

    /// Parameters from the query string and from a form-encoded or multipart body.
    QByteArray getParameter(const QByteArray& name) const;
    QList<QByteArray> getParameters(const QByteArray& name) const;
    QMultiMap<QByteArray, QByteArray> getParameterMap() const { return m_parameters; }

    QByteArray getBody() const { return m_body; }

    QByteArray getCookie(const QByteArray& name) const;
    QMap<QByteArray, QByteArray> getCookieMap() const { return m_cookies; }

    QHostAddress getPeerAddress() const { return m_peerAddress; }
    quint16 getPeerPort() const { return m_peerPort; }

    /// Adds a parameter; used by the listener for the parts of multipart bodies.
    void addParameter(const QByteArray& name, const QByteArray& value);

private:
    void parseCookies();
    void parseFormBody();

    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_target;
    QByteArray m_version;
    QMultiMap<QByteArray, QByteArray> m_headers;
    QMultiMap<QByteArray, QByteArray> m_parameters;
    QByteArray m_body;
    QMap<QByteArray, QByteArray> m_cookies;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};

} // namespace qtwebapp

#endif // HTTPREQUEST_H
