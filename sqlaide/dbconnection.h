#ifndef DBCONNECTION_H
#define DBCONNECTION_H

#include <QString>

struct sqlite3;

// One open SQLite connection with the settings the system uses (WAL, busy
// timeout). Closed when destroyed; statements still open keep it alive inside
// SQLite until they are finalized.
class DBConnection
{
public:
    DBConnection(sqlite3* db, const QString& file, quint64 generation, quint64 owner);
    ~DBConnection();

    sqlite3* handle() const { return m_db; }
    QString file() const { return m_file; }
    quint64 generation() const { return m_generation; }
    // The thread (DBConnectionPool::threadToken()) that opened the connection.
    quint64 owner() const { return m_owner; }
    // A number no other connection of the process ever gets.
    quint64 serial() const { return m_serial; }
    bool inTransaction() const;

    // Sets the process-wide SQLite options, once, before the first database of
    // the process is opened: SQLite keeps no allocation statistics, whose lock
    // would serialise the connections of concurrent threads. Harmless when
    // SQLite was already started by other code (the options stay as they are).
    static void configureLibrary();
    // Opens file with the system's settings; null and *error set on failure.
    static sqlite3* open(const QString& file, bool create, QString* error);
    // Runs statements without results; false and *error set on failure.
    static bool exec(sqlite3* db, const char* sql, QString* error = nullptr);
    static QString errorText(sqlite3* db);
    // Why a database could not be opened or first read (rc the result code
    // of the failed step on db, which may be null), in Chinese, SQLite's
    // own text after it.
    static QString openFailure(sqlite3* db, int rc);
    // Why an open, a read or a write of a file failed (error the errno of
    // that very call), in Chinese.
    static QString systemErrorText(int error);
    // The statement as it may appear in a diagnostic: quoted values of statements
    // on password columns are masked.
    static QString printable(const QString& sql);

private:
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    sqlite3* m_db;
    QString m_file;
    quint64 m_generation;
    quint64 m_owner;
    quint64 m_serial;
};

#endif // DBCONNECTION_H
