#ifndef DBCONNECTIONPOOL_H
#define DBCONNECTIONPOOL_H

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

class DBConnection;

// The connections of all threads, keyed by the thread's connection name.
class DBConnectionPool
{
public:
    static DBConnectionPool& instance();

    // Opens file for the calling thread and makes it the database of every
    // connection opened from now on. "" on success, else the error.
    QString setFile(const QString& file);
    QString file();

    // The calling thread's connection, opened when missing or when it still
    // works on a file given before the last setFile() (and holds no open
    // transaction). Null and *error set when it cannot be opened.
    std::shared_ptr<DBConnection> current(QString* error = nullptr);
    void remove(const QString& name);

    static QString threadName();
    // A number of the calling thread that no other thread of the process ever
    // gets, unlike the system's thread ids, which are reused.
    static quint64 threadToken();

private:
    DBConnectionPool() = default;
    ~DBConnectionPool() = default;

    QMutex m_mutex;
    QString m_file;
    quint64 m_generation = 0;
    QHash<QString, std::shared_ptr<DBConnection>> m_connections;
};

#endif // DBCONNECTIONPOOL_H
