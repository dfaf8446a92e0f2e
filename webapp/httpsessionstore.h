#ifndef HTTPSESSIONSTORE_H
#define HTTPSESSIONSTORE_H

#include "httpsession.h"
#include "httpsessionstoreconfig.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QTimer>

namespace qtwebapp {

class HttpRequest;
class HttpResponse;

/// Keeps the sessions of all clients. A client names its session by the cookie of
/// HttpSessionStoreConfig::cookieName (HttpOnly, SameSite=Lax). A session that was
/// not used for expirationTime ends at the next sweep (every cleanupInterval, on the
/// store's thread, which needs a running event loop); a session in use never ends.
///
/// A new session is anonymous until it is established (a client signed in): an
/// anonymous one ends after anonymousExpirationTime unused, and only
/// maxAnonymousSessions of them are kept, the oldest not in use ending first, so
/// that clients without a cookie cannot make the store grow without bound.
/// Established sessions are never ended to make room.
///
/// Every ending session is announced by sessionDeleted, emitted on the store's
/// thread while the session can still be read and changed; connect it directly
/// (or with the automatic type to an object of the store's thread). Deleting the
/// store ends the sessions left, announcing each.
class HttpSessionStore : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpSessionStore)
public:
    explicit HttpSessionStore(const HttpSessionStoreConfig& config = HttpSessionStoreConfig(),
                              QObject* parent = nullptr);
    ~HttpSessionStore() override;

    /// The client's session, or a new one (with its cookie set on the response) when
    /// the request names none that is alive and allowCreate is true; a null session
    /// otherwise. The session counts as in use until the response is completely sent.
    HttpSession getSession(HttpRequest& request, HttpResponse& response, bool allowCreate = true);
    /// The live session with that id, or a null session. Does not count as a use.
    HttpSession getSession(const QByteArray& id);
    /// The live, unexpired session the request's cookie names, or a null session.
    /// Does not count as a use.
    HttpSession findSession(const HttpRequest& request) const;
    /// The id the request's cookie names, empty when none (the session may be gone).
    QByteArray getSessionId(const HttpRequest& request) const;
    /// The client signed in: the session gets a new id, carried by a new cookie on
    /// the response (the old id names nothing from now on), and is established.
    void establishSession(HttpSession& session, HttpResponse& response);
    /// Ends a session at once (announced by sessionDeleted on the store's thread).
    void removeSession(const HttpSession& session);
    int sessionCount() const;
    int anonymousSessionCount() const;
    const HttpSessionStoreConfig& config() const { return m_config; }

public slots:
    /// The sweep: ends every session idle for expirationTime and not in use.
    void removeExpiredSessions();

signals:
    /// A session ends; session points to its HttpSession, valid during the emission only.
    void sessionDeleted(void* session);

private:
    QByteArray newSessionIdLocked() const;
    qint64 lifetimeLocked(const QByteArray& id) const;
    void forgetAnonymousLocked(const QByteArray& id);
    // Ends anonymous sessions, oldest first, until a new one fits.
    void makeRoomLocked(QList<HttpSession>& ended);
    void setCookie(const HttpSession& session, HttpResponse& response) const;
    void announce(HttpSession session);
    // Announces on the store's thread: at once when called there, else queued.
    void announceAll(const QList<HttpSession>& ended);
    void announceWaiting();

    const HttpSessionStoreConfig m_config;
    mutable QMutex m_mutex;
    QMap<QByteArray, HttpSession> m_sessions;
    // Anonymous sessions: id to serial, serial (the order of creation) to id.
    QHash<QByteArray, quint64> m_anonymousSerial;
    QMap<quint64, QByteArray> m_anonymousOrder;
    quint64 m_nextSerial = 0;
    QList<HttpSession> m_waitingAnnouncement;
    QTimer m_cleanupTimer;
};

} // namespace qtwebapp

#endif // HTTPSESSIONSTORE_H
