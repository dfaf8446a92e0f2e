/*
 * Builds a Set-Cookie value: name=value first, then each optional attribute only when it is set,
 * with every text part passed through cleanAttribute.
 */
#include "httpcookie.h"

namespace qtwebapp {

namespace {

// Drops the characters that would end the attribute or the header line early.
QByteArray cleanAttribute(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ';' && c != ',' && c != '\r' && c != '\n' && c != '\0')
            out.append(c);
    }
    // Trimming comes after the filter, so " a;b " becomes "ab".
    return out.trimmed();
}

} // namespace

HttpCookie::HttpCookie(const QByteArray& name, const QByteArray& value)
    : m_name(name)
    , m_value(value)
{ }

QByteArray HttpCookie::toByteArray() const
{
    QByteArray out = cleanAttribute(m_name);
    out += '=';
    out += cleanAttribute(m_value);
    if (!m_path.isEmpty())
        out += "; Path=" + cleanAttribute(m_path);
    if (!m_domain.isEmpty())
        out += "; Domain=" + cleanAttribute(m_domain);
    // Zero is kept and sent as Max-Age=0; only a negative value leaves it out.
    if (m_maxAge >= 0)
        out += "; Max-Age=" + QByteArray::number(m_maxAge);
    if (m_secure)
        out += "; Secure";
    if (m_httpOnly)
        out += "; HttpOnly";
    if (!m_sameSite.isEmpty())
        out += "; SameSite=" + cleanAttribute(m_sameSite);
    return out;
}

} // namespace qtwebapp
