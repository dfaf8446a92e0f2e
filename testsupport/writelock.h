#ifndef WRITELOCK_H
#define WRITELOCK_H

#include <QString>

struct sqlite3;

// Another program writing at the same time: a connection of its own to a
// database file (the catalogue's or the full-text index's) that holds the
// file's write lock from hold() until release() or its end, as a long import
// of another program does. Writers that meet it wait out their busy timeout.
class WriteLock
{
public:
    explicit WriteLock(const QString& file);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Takes the write lock; false (with a warning) when it cannot.
    bool hold();
    void release();
    bool held() const { return db != nullptr; }

private:
    QString file;
    sqlite3* db = nullptr;
};

#endif // WRITELOCK_H
