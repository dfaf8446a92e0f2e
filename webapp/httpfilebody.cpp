#include "httpfilebody.h"

namespace qtwebapp {

HttpFileBody::HttpFileBody(const QString& path)
    : m_file(path)
{ }

HttpFileBody::~HttpFileBody()
{
    done(false);
}

bool HttpFileBody::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_length = m_file.size();
    return true;
}

void HttpFileBody::done(bool success)
{
    if (m_reported)
        return;
    m_reported = true;
    m_file.close();
    for (HttpSession& session : m_sessions)
        session.endUse();
    m_sessions.clear();
    if (m_finished)
        m_finished(success && !m_partial);
}

} // namespace qtwebapp
