#ifndef HTTPSESSIONSTORE_H
#define HTTPSESSIONSTORE_H

#include "httpsession.h"
#include "httpsessionstoreconfig.h"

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
    /// The id the request's cookie names, empty when none (the session may be gone).
    QByteArray getSessionId(const HttpRequest& request) const;
    /// Ends a session at once (announced by sessionDeleted on the store's thread).
    void removeSession(const HttpSession& session);
    int sessionCount() const;
    const HttpSessionStoreConfig& config() const { return m_config; }

public slots:
    /// The sweep: ends every session idle for expirationTime and not in use.
    void removeExpiredSessions();

signals:
    /// A session ends; session points to its HttpSession, valid during the emission only.
    void sessionDeleted(void* session);

private:
    static QByteArray newSessionId();
    void announce(HttpSession session);

    const HttpSessionStoreConfig m_config;
    mutable QMutex m_mutex;
    QMap<QByteArray, HttpSession> m_sessions;
    QTimer m_cleanupTimer;
};

} // namespace qtwebapp

#endif // HTTPSESSIONSTORE_H
