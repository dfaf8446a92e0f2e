/*
 * Keeps every live session in a map by id under one mutex, and tracks anonymous sessions in two
 * more indexes, id to serial and serial to id, so that the oldest can be found in order.
 * getSession finds or creates a session, marks it in use and gives it to the response;
 * establishSession gives it a new id and takes it out of the anonymous indexes; the timer's sweep
 * and removeSession take sessions out. Sessions that end are gathered under the lock and announced
 * once it is released, on the store's thread, at once or through one queued call that drains
 * m_waitingAnnouncement.
 */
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
    // A zero or negative cleanupInterval becomes 1 ms.
    m_cleanupTimer.start(qMax(1, m_config.cleanupInterval));
}

HttpSessionStore::~HttpSessionStore()
{
    m_cleanupTimer.stop();
    QMap<QByteArray, HttpSession> left;
    QList<HttpSession> waiting;
    {
        // Everything is taken out under the lock and announced after it is released, so that a
        // slot of sessionDeleted can call back into the store without blocking on m_mutex.
        // Sessions already waiting ended first, so they are announced first.
        QMutexLocker lock(&m_mutex);
        left.swap(m_sessions);
        waiting.swap(m_waitingAnnouncement);
        m_anonymousSerial.clear();
        m_anonymousOrder.clear();
    }
    for (const HttpSession& session : qAsConst(waiting))
        announce(session);
    for (const HttpSession& session : qAsConst(left))
        announce(session);
}

QByteArray HttpSessionStore::newSessionIdLocked() const
{
    QByteArray id;
    // Eight random 32-bit words give 32 bytes, 64 hex characters; a draw equal to a live id is
    // drawn again. The caller holds m_mutex.
    do {
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        id = QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
    } while (m_sessions.contains(id));
    return id;
}

QByteArray HttpSessionStore::getSessionId(const HttpRequest& request) const
{
    return request.getCookie(m_config.cookieName);
}

qint64 HttpSessionStore::lifetimeLocked(const QByteArray& id) const
{
    // Never longer than that of an established session.
    return m_anonymousSerial.contains(id) ? qMin(m_config.anonymousExpirationTime, m_config.expirationTime)
                                          : m_config.expirationTime;
}

void HttpSessionStore::forgetAnonymousLocked(const QByteArray& id)
{
    const auto it = m_anonymousSerial.find(id);
    if (it == m_anonymousSerial.end())
        return;
    m_anonymousOrder.remove(it.value());
    m_anonymousSerial.erase(it);
}

void HttpSessionStore::makeRoomLocked(QList<HttpSession>& ended)
{
    // Removes while count >= limit, so one new session then fits. With limit 3, three anonymous
    // sessions and the oldest in use, the second oldest ends and the new one makes three again.
    // When every one of them is in use, the loop reaches the end and the count may pass the limit.
    const int limit = qMax(1, m_config.maxAnonymousSessions);
    auto it = m_anonymousOrder.begin();
    while (m_anonymousOrder.size() >= limit && it != m_anonymousOrder.end()) {
        const QByteArray id = it.value();
        const auto found = m_sessions.find(id);
        if (found != m_sessions.end() && found->isInUse()) {
            ++it; // a request is running on it: the next oldest goes instead
            continue;
        }
        if (found != m_sessions.end()) {
            ended.append(*found);
            m_sessions.erase(found);
        }
        m_anonymousSerial.remove(id);
        it = m_anonymousOrder.erase(it);
    }
}

void HttpSessionStore::setCookie(const HttpSession& session, HttpResponse& response) const
{
    HttpCookie cookie(m_config.cookieName, session.getId());
    cookie.setPath(m_config.cookiePath);
    cookie.setDomain(m_config.cookieDomain);
    cookie.setHttpOnly(true);
    cookie.setSameSite(QByteArrayLiteral("Lax"));
    response.setCookie(cookie);
}

HttpSession HttpSessionStore::getSession(HttpRequest& request, HttpResponse& response, bool allowCreate)
{
    const QByteArray id = getSessionId(request);
    HttpSession session;
    bool created = false;
    QList<HttpSession> ended;
    {
        QMutexLocker lock(&m_mutex);
        if (!id.isEmpty()) {
            const auto it = m_sessions.constFind(id);
            // An expired session that the sweep has not reached yet is not revived.
            if (it != m_sessions.constEnd() && !it->isExpired(HttpSession::monotonicNow(), lifetimeLocked(id)))
                session = *it;
        }
        // A new session starts anonymous with the next serial, which makes it the youngest in
        // m_anonymousOrder.
        if (session.isNull() && allowCreate) {
            makeRoomLocked(ended);
            const QByteArray newId = newSessionIdLocked();
            session = HttpSession(newId);
            m_sessions.insert(newId, session);
            const quint64 serial = m_nextSerial++;
            m_anonymousSerial.insert(newId, serial);
            m_anonymousOrder.insert(serial, newId);
            created = true;
        }
        // Taken under the store's lock, so the sweep cannot end it in between.
        if (!session.isNull())
            session.beginUse();
    }
    // Sessions ended to make room are announced after the lock is released.
    announceAll(ended);
    if (session.isNull())
        return session;
    response.keepSessionInUse(session);
    // Only a new session needs its cookie; an existing one was named by the request's own cookie.
    if (created)
        setCookie(session, response);
    return session;
}

HttpSession HttpSessionStore::getSession(const QByteArray& id)
{
    // Unlike findSession, there is no expiry check, so a session past its lifetime that the sweep
    // has not reached yet is still returned.
    QMutexLocker lock(&m_mutex);
    return m_sessions.value(id);
}

HttpSession HttpSessionStore::findSession(const HttpRequest& request) const
{
    const QByteArray id = getSessionId(request);
    if (id.isEmpty())
        return HttpSession();
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.constFind(id);
    if (it == m_sessions.constEnd() || it->isExpired(HttpSession::monotonicNow(), lifetimeLocked(id)))
        return HttpSession();
    return *it;
}

void HttpSessionStore::establishSession(HttpSession& session, HttpResponse& response)
{
    if (session.isNull())
        return;
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray oldId = session.getId();
        const auto it = m_sessions.find(oldId);
        // Erased only when the entry is this very session, so a stale handle whose id was reused
        // cannot remove another.
        if (it != m_sessions.end() && *it == session)
            m_sessions.erase(it);
        // Leaving the anonymous indexes is what establishes it: it then gets the full
        // expirationTime and is never ended to make room.
        forgetAnonymousLocked(oldId);
        const QByteArray newId = newSessionIdLocked();
        session.setId(newId);
        m_sessions.insert(newId, session);
    }
    setCookie(session, response);
}

void HttpSessionStore::removeSession(const HttpSession& session)
{
    if (session.isNull())
        return;
    {
        QMutexLocker lock(&m_mutex);
        const QByteArray id = session.getId();
        const auto it = m_sessions.find(id);
        // The same identity check makes a second removal of one session a no-op, so it is
        // announced once.
        if (it == m_sessions.end() || *it != session)
            return;
        m_sessions.erase(it);
        forgetAnonymousLocked(id);
    }
    announceAll({session});
}

int HttpSessionStore::sessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sessions.size();
}

int HttpSessionStore::anonymousSessionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_anonymousSerial.size();
}

void HttpSessionStore::removeExpiredSessions()
{
    QList<HttpSession> expired;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = HttpSession::monotonicNow();
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->isExpired(now, lifetimeLocked(it.key()))) {
                expired.append(*it);
                forgetAnonymousLocked(it.key());
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const HttpSession& session : qAsConst(expired))
        announce(session);
}

void HttpSessionStore::announceAll(const QList<HttpSession>& ended)
{
    if (ended.isEmpty())
        return;
    // On the store's thread sessionDeleted is emitted directly.
    if (QThread::currentThread() == thread()) {
        for (const HttpSession& session : ended)
            announce(session);
        return;
    }
    bool first;
    {
        // The copies keep the sessions alive until the store's thread announces them;
        // one queued call takes every session waiting by then.
        QMutexLocker lock(&m_mutex);
        first = m_waitingAnnouncement.isEmpty();
        m_waitingAnnouncement.append(ended);
    }
    // Only the call that finds the list empty queues announceWaiting; later ones join the same
    // batch. Three worker threads ending sessions before the store's thread runs cause one queued
    // call that announces all three.
    if (first)
        QMetaObject::invokeMethod(this, &HttpSessionStore::announceWaiting, Qt::QueuedConnection);
}

void HttpSessionStore::announceWaiting()
{
    QList<HttpSession> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting.swap(m_waitingAnnouncement);
    }
    for (const HttpSession& session : qAsConst(waiting))
        announce(session);
}

// The session is taken by value, so the signal's pointer is to this parameter; changes made
// through it reach the shared data.
void HttpSessionStore::announce(HttpSession session)
{
    emit sessionDeleted(&session);
}

} // namespace qtwebapp
