/*
 * Holds the write lock of a database file through a second SQLite connection of its own. Other
 * connections' writes wait or fail until release or destruction.
 */
#include "writelock.h"

#include <sqlite3.h>

#include <QDebug>
#include <QFile>

WriteLock::WriteLock(const QString& file)
    : file(file)
{ }

WriteLock::~WriteLock()
{
    release();
}

bool WriteLock::hold()
{
    // Calling hold again while the lock is held does nothing more.
    if (db)
        return true;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        qWarning() << "the second connection did not open" << file << (db ? sqlite3_errmsg(db) : "");
        // The open can leave a handle behind even when it fails, so it is closed.
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    // A writer of this process may just be ending its transaction.
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qWarning() << "the second connection did not take the write lock of" << file << sqlite3_errmsg(db);
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    return true;
}

void WriteLock::release()
{
    if (!db)
        return;
    // Rolling back the empty immediate transaction gives up the lock before the connection closes.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
}
