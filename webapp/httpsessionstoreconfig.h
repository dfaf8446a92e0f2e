#ifndef HTTPSESSIONSTORECONFIG_H
#define HTTPSESSIONSTORECONFIG_H

#include <QByteArray>
#include <QtGlobal>

namespace qtwebapp {

/// Settings of an HttpSessionStore. Times are in milliseconds.
struct HttpSessionStoreConfig
{
    /// Name of the cookie that carries the session id.
    QByteArray cookieName = QByteArrayLiteral("sessionid");
    /// Path attribute of the session cookie.
    QByteArray cookiePath = QByteArrayLiteral("/");
    /// Domain attribute of the session cookie; empty leaves it out.
    QByteArray cookieDomain;
    /// A session not used for this long ends.
    qint64 expirationTime = 3600 * 1000;
    /// A session never established (see HttpSessionStore::establishSession) not used
    /// for this long (or expirationTime, when shorter) ends.
    qint64 anonymousExpirationTime = 5 * 60 * 1000;
    /// At most this many sessions that were never established are kept: beyond it
    /// the oldest of them that is not in use ends.
    int maxAnonymousSessions = 10000;
    /// Interval of the sweep that ends idle sessions.
    int cleanupInterval = 60 * 1000;
};

} // namespace qtwebapp

#endif // HTTPSESSIONSTORECONFIG_H
