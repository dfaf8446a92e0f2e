/*
 * Implements the session handle: every member reaches the HttpSessionData shared by all copies
 * through d, takes that data's own mutex for one read or write, and on a null handle does nothing
 * or returns an empty value, false or 0. A change made through one copy is therefore seen through
 * every other. Expiry rests on two fields together: beginUse and endUse both stamp lastAccess from
 * the steady clock, and isExpired measures idle time only while no use is open.
 */
#include "httpsession.h"

#include <QMutex>
#include <QMutexLocker>

#include <chrono>

namespace qtwebapp {

// Every field is read and written only under mutex; the mutex is mutable so that const members can
// lock it.
struct HttpSessionData
{
    mutable QMutex mutex;
    QByteArray id;
    QMap<QByteArray, QVariant> values;
    QMap<QByteArray, QString> downloads;
    // Milliseconds of monotonicNow's clock, not wall time; set when the session is made, so a new
    // session is fresh.
    qint64 lastAccess = 0;
    int useCount = 0;
};

qint64 HttpSession::monotonicNow()
{
    // steady_clock cannot be set back or forward, so changing the system time never ends or
    // prolongs a session; its epoch is unspecified, so these values mean something only as
    // differences.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Leaves d null, so isNull is true and every accessor returns its empty value.
HttpSession::HttpSession() = default;

// create makes a new data block; copies of this handle share it and never duplicate it.
HttpSession::HttpSession(const QByteArray& id)
    : d(QSharedPointer<HttpSessionData>::create())
{
    d->id = id;
    d->lastAccess = monotonicNow();
}

QByteArray HttpSession::getId() const
{
    if (!d)
        return QByteArray();
    QMutexLocker lock(&d->mutex);
    return d->id;
}

// Called only by HttpSessionStore (a friend); the new id is seen through every copy at once.
void HttpSession::setId(const QByteArray& id)
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->id = id;
}

bool HttpSession::contains(const QByteArray& key) const
{
    if (!d)
        return false;
    QMutexLocker lock(&d->mutex);
    return d->values.contains(key);
}

QVariant HttpSession::get(const QByteArray& key) const
{
    if (!d)
        return QVariant();
    QMutexLocker lock(&d->mutex);
    return d->values.value(key);
}

void HttpSession::set(const QByteArray& key, const QVariant& value)
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->values.insert(key, value);
}

void HttpSession::remove(const QByteArray& key)
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->values.remove(key);
}

QMap<QByteArray, QVariant> HttpSession::getAll() const
{
    if (!d)
        return {};
    QMutexLocker lock(&d->mutex);
    return d->values;
}

bool HttpSession::containsDownload(const QByteArray& key) const
{
    if (!d)
        return false;
    QMutexLocker lock(&d->mutex);
    return d->downloads.contains(key);
}

QString HttpSession::getDownload(const QByteArray& key) const
{
    if (!d)
        return QString();
    QMutexLocker lock(&d->mutex);
    return d->downloads.value(key);
}

void HttpSession::setDownload(const QByteArray& key, const QString& path)
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->downloads.insert(key, path);
}

void HttpSession::clearDownloads()
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->downloads.clear();
}

void HttpSession::removeDownload(const QByteArray& key)
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->downloads.remove(key);
}

qint64 HttpSession::getLastAccess() const
{
    if (!d)
        return 0;
    QMutexLocker lock(&d->mutex);
    return d->lastAccess;
}

void HttpSession::setLastAccess()
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    d->lastAccess = monotonicNow();
}

void HttpSession::beginUse()
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    ++d->useCount;
    d->lastAccess = monotonicNow();
}

void HttpSession::endUse()
{
    if (!d)
        return;
    QMutexLocker lock(&d->mutex);
    // The idle time starts when the last request using the session ends.
    d->lastAccess = monotonicNow();
    // Keeps the count from going below zero when endUse comes more often than beginUse; such an
    // extra call still refreshes lastAccess.
    if (d->useCount > 0)
        --d->useCount;
}

bool HttpSession::isInUse() const
{
    if (!d)
        return false;
    QMutexLocker lock(&d->mutex);
    return d->useCount > 0;
}

bool HttpSession::isExpired(qint64 now, qint64 timeout) const
{
    // Unlike the other queries, a null handle answers true here.
    if (!d)
        return true;
    QMutexLocker lock(&d->mutex);
    // The boundary counts as expired: lastAccess 1000, timeout 500 and now 1500 give 1500 - 1000
    // >= 500, true.
    return d->useCount == 0 && now - d->lastAccess >= timeout;
}

} // namespace qtwebapp
