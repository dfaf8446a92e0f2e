/*
 * Sends a file as a reply body, opened either from a path or from a descriptor the caller hands
 * over. open() accepts only a regular file, records its size and passes the descriptor to a QFile.
 * done() closes the file, ends use of the kept sessions and reports the outcome at most once. The
 * destructor calls done(false), so a body that was never reported counts as failed.
 */
#include "httpfilebody.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qtwebapp {

HttpFileBody::HttpFileBody(const QString& path)
    : m_file(path)
{ }

HttpFileBody::HttpFileBody(int fd)
    : m_given(fd)
    , m_givenError(fd < 0 ? (errno != 0 ? errno : EBADF) : 0)
{ }

HttpFileBody::~HttpFileBody()
{
    if (m_given >= 0)
        ::close(m_given);
    done(false);
}

bool HttpFileBody::open()
{
    if (m_givenError != 0)
        errno = m_givenError;
    const int fd = m_given >= 0 || m_givenError != 0
                       ? m_given
                       : ::open(QFile::encodeName(m_file.fileName()).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Cleared so the destructor does not close a descriptor that now belongs to m_file or was
    // already closed below.
    m_given = -1;
    if (fd < 0) {
        m_wantedResource = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
        return false;
    }
    struct stat info{};
    // Until m_file takes the descriptor, any failure must close it here; after that,
    // AutoCloseHandle lets m_file close it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || !m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_length = qint64(info.st_size);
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
