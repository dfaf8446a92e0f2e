#include "httpsessionstore.h"

#include "httpcookie.h"
#include "httprequest.h"
#include "httpresponse.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>

namespace qtwebapp {

HttpSessionStore::HttpSessionStore(const HttpSessionStoreConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_cleanupTimer(this)
{
    connect(&m_cleanupTimer, &QTimer::timeout, this, &HttpSessionStore::removeExpiredSessions);
    m_cleanupTimer.start(qMax(1, m_config.cleanupInterval));
}

HttpSessionStore::~HttpSessionStore()
{
    m_cleanupTimer.stop();
    QMap<QByteArray, HttpSession> left;
    {
        QMutexLocker lock(&m_mutex);
        left.swap(m_sessions);
    }
    for (const HttpSession& session : qAsConst(left)) {
        HttpSession ending = session;
        emit sessionDeleted(&ending);
    }
}

QByteArray HttpSessionStore::newSessionId()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

QByteArray HttpSessionStore::getSessionId(const HttpRequest& request) const
{
    return request.getCookie(m_config.cookieName);
}

HttpSession HttpSessionStore::getSession(HttpRequest& request, HttpResponse& response, bool allowCreate)
{
    const QByteArray id = getSessionId(request);
    HttpSession session;
    bool created = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!id.isEmpty()) {
            const auto it = m_sessions.constFind(id);
            // An expired session that the sweep has not reached yet is not revived.
            if (it != m_sessions.constEnd() && !it->isExpired(HttpSession::monotonicNow(), m_config.expirationTime))
                session = *it;
        }
        if (session.isNull() && allowCreate) {
            QByteArray newId;
            do {
                newId = newSessionId();
            } while (m_sessions.contains(newId));
            session = HttpSession(newId);
            m_sessions.insert(newId, session);
            created = true;
        }
        // Taken under the store's lock, so the sweep cannot end it in between.
        if (!session.isNull())
            session.beginUse();
    }
    if (session.isNull())
        return session;
    response.keepSessionInUse(session);
    if (created) {
        HttpCookie cookie(m_config.cookieName, session.getId());
        cookie.setPath(m_config.cookiePath);
        cookie.setDomain(m_config.cookieDomain);
        cookie.setHttpOnly(true);
        cookie.setSameSite(QByteArrayLiteral("Lax"));
        response.setCookie(cookie);
    }
    return session;
}

HttpSession HttpSessionStore::getSession(const QByteArray& id)
{
    QMutexLocker lock(&m_mutex);
    return m_sessions.value(id);
}

void HttpSessionStore::removeSession(const HttpSession& session)
{
    if (session.isNull())
        return;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_sessions.find(session.getId());
        if (it == m_sessions.end() || *it != session)
            return;
        m_sessions.erase(it);
    }
    if (QThread::currentThread() == thread()) {
        announce(session);
    } else {
        // The copy keeps the session alive until the store's thread announces it.
        QMetaObject::invokeMethod(
            this, [this, session]() { announce(session); }, Qt::QueuedConnection);
    }
}

int HttpSessionStore::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sessions.size();
}

void HttpSessionStore::removeExpiredSessions()
{
    QList<HttpSession> expired;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = HttpSession::monotonicNow();
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->isExpired(now, m_config.expirationTime)) {
                expired.append(*it);
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const HttpSession& session : qAsConst(expired))
        announce(session);
}

void HttpSessionStore::announce(HttpSession session)
{
    emit sessionDeleted(&session);
}

} // namespace qtwebapp
