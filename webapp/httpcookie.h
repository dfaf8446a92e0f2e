#ifndef HTTPCOOKIE_H
#define HTTPCOOKIE_H

#include <QByteArray>

namespace qtwebapp {

/// One cookie sent to the client in a Set-Cookie header.
class HttpCookie
{
public:
    HttpCookie() = default;
    HttpCookie(const QByteArray& name, const QByteArray& value);

    void setName(const QByteArray& name) { m_name = name; }
    void setValue(const QByteArray& value) { m_value = value; }
    void setPath(const QByteArray& path) { m_path = path; }
    void setDomain(const QByteArray& domain) { m_domain = domain; }
    /// Lifetime in seconds; a negative value sends no Max-Age (a browser-session cookie).
    void setMaxAge(qint64 seconds) { m_maxAge = seconds; }
    void setHttpOnly(bool on) { m_httpOnly = on; }
    void setSecure(bool on) { m_secure = on; }
    /// "Lax", "Strict", "None" or empty for no SameSite attribute.
    void setSameSite(const QByteArray& sameSite) { m_sameSite = sameSite; }

    QByteArray getName() const { return m_name; }
    QByteArray getValue() const { return m_value; }
    QByteArray getPath() const { return m_path; }
    QByteArray getDomain() const { return m_domain; }
    qint64 getMaxAge() const { return m_maxAge; }
    bool getHttpOnly() const { return m_httpOnly; }
    bool getSecure() const { return m_secure; }
    QByteArray getSameSite() const { return m_sameSite; }

    /// The Set-Cookie header value, e.g. "sessionid=ab12; Path=/; HttpOnly; SameSite=Lax".
    QByteArray toByteArray() const;

private:
    QByteArray m_name;
    QByteArray m_value;
    QByteArray m_path;
    QByteArray m_domain;
    qint64 m_maxAge = -1;
    bool m_httpOnly = false;
    bool m_secure = false;
    QByteArray m_sameSite;
};

} // namespace qtwebapp

#endif // HTTPCOOKIE_H
