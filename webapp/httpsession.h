#ifndef HTTPSESSION_H
#define HTTPSESSION_H

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace qtwebapp {

struct HttpSessionData;

/// One client session: a handle on data shared by every copy. All members are
/// safe to call from several threads. A default-made session is null.
///
/// Attributes and download registrations are two separate key spaces: a download
/// key never reads, replaces or removes an attribute of the same name.
class HttpSession
{
public:
    HttpSession();
    /// A new, empty session with the given id (made by the session store).
    explicit HttpSession(const QByteArray& id);

    bool isNull() const { return !d; }
    QByteArray getId() const;

    bool contains(const QByteArray& key) const;
    QVariant get(const QByteArray& key) const;
    void set(const QByteArray& key, const QVariant& value);
    void remove(const QByteArray& key);
    QMap<QByteArray, QVariant> getAll() const;

    bool containsDownload(const QByteArray& key) const;
    /// Removes every download registration.
    void clearDownloads();
    /// The path registered under a download key, empty when none.
    QString getDownload(const QByteArray& key) const;
    void setDownload(const QByteArray& key, const QString& path);
    void removeDownload(const QByteArray& key);

    /// Milliseconds of a monotonic clock, the clock of getLastAccess and isExpired.
    static qint64 monotonicNow();

    /// Monotonic time of the last use in milliseconds.
    qint64 getLastAccess() const;
    void setLastAccess();

    /// A session in use (a request holding it is still running) never expires.
    /// Uses nest; each beginUse needs one endUse, which also counts as an access.
    void beginUse();
    void endUse();
    bool isInUse() const;
    /// True when not in use and idle for at least timeout milliseconds at time now.
    bool isExpired(qint64 now, qint64 timeout) const;

    bool operator==(const HttpSession& other) const { return d == other.d; }
    bool operator!=(const HttpSession& other) const { return d != other.d; }

private:
    friend class HttpSessionStore;
    void setId(const QByteArray& id);

    QSharedPointer<HttpSessionData> d;
};

} // namespace qtwebapp

#endif // HTTPSESSION_H
