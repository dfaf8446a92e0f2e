#include "dbconnectionpool.h"

#include "dbconnection.h"

#include <QMutexLocker>
#include <QThread>

#include <atomic>

namespace {

// Drops the connection of a thread when the thread ends, so that a thread that
// forgot removeDatabase() leaves neither an open file nor a held lock behind.
struct ThreadConnectionRelease
{
    bool armed = false;
    ~ThreadConnectionRelease()
    {
        if (armed)
            DBConnectionPool::instance().remove(DBConnectionPool::threadName());
    }
};

thread_local ThreadConnectionRelease t_release;

} // namespace

DBConnectionPool& DBConnectionPool::instance()
{
    static DBConnectionPool pool;
    return pool;
}

quint64 DBConnectionPool::threadToken()
{
    static std::atomic<quint64> lastToken{0};
    thread_local quint64 token = ++lastToken;
    return token;
}

QString DBConnectionPool::threadName()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QString DBConnectionPool::setFile(const QString& file)
{
    if (file.isEmpty())
        return QStringLiteral("数据库文件未指定");
    QString error;
    sqlite3* db = DBConnection::open(file, true, &error);
    if (!db)
        return QStringLiteral("数据库打开失败:%1 %2").arg(file, error);

    std::shared_ptr<DBConnection> old;
    QMutexLocker lock(&m_mutex);
    m_file = file;
    ++m_generation;
    auto connection = std::make_shared<DBConnection>(db, file, m_generation, threadToken());
    t_release.armed = true;
    const QString name = threadName();
    old = m_connections.value(name);
    m_connections.insert(name, connection);
    lock.unlock();
    return QString();
}

QString DBConnectionPool::file()
{
    QMutexLocker lock(&m_mutex);
    return m_file;
}

std::shared_ptr<DBConnection> DBConnectionPool::current(QString* error)
{
    const QString name = threadName();
    QMutexLocker lock(&m_mutex);
    std::shared_ptr<DBConnection> connection = m_connections.value(name);
    // A connection left behind by an ended thread whose id the system gave to this
    // thread is not taken over: its open transaction, if any, is rolled back.
    if (connection && connection->owner() == threadToken()
        && (connection->generation() == m_generation || connection->inTransaction()))
        return connection;
    const QString file = m_file;
    const quint64 generation = m_generation;
    // Opening may wait for the database: other threads go on meanwhile.
    lock.unlock();
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("数据库文件未指定");
        return nullptr;
    }
    QString openError;
    sqlite3* db = DBConnection::open(file, false, &openError);
    if (!db) {
        if (error)
            *error = QStringLiteral("数据库打开失败:%1 %2").arg(file, openError);
        return nullptr;
    }
    auto fresh = std::make_shared<DBConnection>(db, file, generation, threadToken());
    t_release.armed = true;
    lock.relock();
    m_connections.insert(name, fresh);
    lock.unlock();
    // The replaced connection, if any, is closed here, outside the lock.
    return fresh;
}

void DBConnectionPool::remove(const QString& name)
{
    std::shared_ptr<DBConnection> old;
    QMutexLocker lock(&m_mutex);
    old = m_connections.take(name);
    lock.unlock();
    // old is closed here, outside the lock, once no statement of it runs.
}
