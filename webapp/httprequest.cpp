/*
 * Builds an HttpRequest from the library's parsed request and the body the listener read. Method,
 * path, target and version are copied as bytes. Header names are lowered so that lookups ignore
 * case, and the library's parameters are taken over. Cookies and a form-encoded body are then
 * parsed into their own maps. The list getters return values in the order they were inserted, and
 * the single-value getters take the first of them; multipart parts are added later through
 * addParameter.
 */
#include "httprequest.h"

#include <httplib.h>

#include <algorithm>

namespace qtwebapp {

namespace {

// Copies by size rather than up to the first zero byte, so a value holding a NUL is kept whole.
QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), int(text.size()));
}

// Decodes one name or value of a form-encoded text ("+" is a space).
QByteArray formDecode(QByteArray text)
{
    // The pluses are turned into spaces before percent-decoding, so an encoded plus survives:
    // "a+b%2Bc" gives "a b+c".
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

} // namespace

HttpRequest::HttpRequest(const httplib::Request& request, const QByteArray& body)
    : m_method(toBytes(request.method))
    , m_path(toBytes(request.path))
    , m_target(toBytes(request.target))
    , m_version(toBytes(request.version))
    , m_body(body)
    , m_peerAddress(QString::fromStdString(request.remote_addr))
    , m_peerPort(request.remote_port > 0 ? quint16(request.remote_port) : 0)
{
    for (const auto& header : request.headers)
        m_headers.insert(toBytes(header.first).toLower(), toBytes(header.second));
    for (const auto& param : request.params)
        m_parameters.insert(toBytes(param.first), toBytes(param.second));
    // Both parsers read m_headers through getHeader(s), so they must run after the header loop
    // above.
    parseCookies();
    parseFormBody();
}

QByteArray HttpRequest::getHeader(const QByteArray& name) const
{
    const QList<QByteArray> values = getHeaders(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray& name) const
{
    // QMultiMap::values lists the latest insertion first; give them in arrival order.
    QList<QByteArray> values = m_headers.values(name.toLower());
    std::reverse(values.begin(), values.end());
    return values;
}

QByteArray HttpRequest::getParameter(const QByteArray& name) const
{
    const QList<QByteArray> values = getParameters(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray& name) const
{
    // The same reversal as for headers: library parameters were inserted first, then form-body
    // pairs, then multipart parts. For a name present in both, getParameter therefore returns the
    // library's value.
    QList<QByteArray> values = m_parameters.values(name);
    std::reverse(values.begin(), values.end());
    return values;
}

QByteArray HttpRequest::getCookie(const QByteArray& name) const
{
    return m_cookies.value(name);
}

void HttpRequest::addParameter(const QByteArray& name, const QByteArray& value)
{
    m_parameters.insert(name, value);
}

void HttpRequest::parseCookies()
{
    for (const QByteArray& header : getHeaders(QByteArrayLiteral("cookie"))) {
        for (const QByteArray& part : header.split(';')) {
            const int eq = part.indexOf('=');
            // Skips parts with no "=" and parts with an empty name such as "=x".
            if (eq <= 0)
                continue;
            const QByteArray name = part.left(eq).trimmed();
            QByteArray value = part.mid(eq + 1).trimmed();
            // A quoted value loses its quotes: "\"abc\"" gives abc, and "\"\"" gives an empty
            // value.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            // The first occurrence is the most specific one (browsers send longer paths first).
            if (!name.isEmpty() && !m_cookies.contains(name))
                m_cookies.insert(name, value);
        }
    }
}

void HttpRequest::parseFormBody()
{
    const QByteArray type = getHeader(QByteArrayLiteral("content-type")).toLower();
    // The prefix test also accepts parameters after the type, such as "; charset=utf-8".
    if (m_body.isEmpty() || !type.startsWith("application/x-www-form-urlencoded"))
        return;
    for (const QByteArray& pair : m_body.split('&')) {
        // Empty pairs, as between "&&", are skipped.
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        // A pair without "=", such as "flag", becomes a parameter with an empty value.
        if (eq < 0)
            m_parameters.insert(formDecode(pair), QByteArray());
        else
            m_parameters.insert(formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1)));
    }
}

} // namespace qtwebapp
