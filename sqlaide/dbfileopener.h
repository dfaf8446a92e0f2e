#ifndef DBFILEOPENER_H
#define DBFILEOPENER_H

#include <QString>

struct sqlite3;

// Opens SQLite databases by a path that does not depend on how deep their
// folder lies. SQLite opens no path of 512 bytes or more, and its own way of
// making a path whole follows every link on it, so that even a short link to
// a deep folder leads back to the long path. Here the database's folder is
// opened first (needing only the right to pass through it) and the database
// is given to SQLite as "/proc/self/fd/<n>/<name>": a file system of our own
// registered over the default one takes such a path as it is, and the
// kernel resolves it, and its "-wal", "-shm" and "-journal" siblings, from
// the open folder whatever its depth. Connections to databases of one folder
// share one handle of it, kept open until the last of them is closed.
class DBFileOpener
{
public:
    // Registers the file system over the default one, once per process;
    // every later sqlite3_open of the process goes through it (paths of
    // other forms are made whole as SQLite makes them).
    static void install();
    // sqlite3_open_v2(file, db, flags) through the open folder of file; the
    // result code and *db as sqlite3_open_v2 gives them. A folder that
    // cannot be opened, or a system without /proc, leaves SQLite the plain
    // path (and its own error). *db is closed by sqlite3_close_v2 as usual.
    static int open(const QString& file, sqlite3** db, int flags);
};

#endif // DBFILEOPENER_H
