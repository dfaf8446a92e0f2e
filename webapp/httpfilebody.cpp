#include "httpfilebody.h"

#include <httplib.h>

namespace qtwebapp {

namespace {
const qint64 pieceSize = 256 * 1024;
}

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

bool HttpFileBody::provide(size_t offset, size_t length, httplib::DataSink& sink)
{
    if (qint64(offset) >= m_length || length == 0)
        return false;
    if (m_file.pos() != qint64(offset) && !m_file.seek(qint64(offset)))
        return false;
    if (m_buffer.isEmpty())
        m_buffer.resize(int(qMin(pieceSize, m_length)));
    const qint64 n = m_file.read(m_buffer.data(), qMin<qint64>(qint64(length), m_buffer.size()));
    // A short file (truncated since it was opened) or a read error ends the transfer.
    if (n <= 0)
        return false;
    return sink.write(m_buffer.constData(), size_t(n));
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
