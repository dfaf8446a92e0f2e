#ifndef RESTOREMARK_H
#define RESTOREMARK_H

#include <QString>

// The mark a one-key restore leaves in the data directory while it runs: written
// before its first copy, removed after its last step. A mark found later means
// that a restore was interrupted and the data directory is part old, part new;
// it names the backup folder, so that the user can run that restore again.
namespace RestoreMark {

// The mark's file in a data directory (which ends with "/").
QString file(const QString& dataPath);
// Writes the mark for a restore from folder, on disk before it returns; ""
// or the reason it could not. The mark is written to a new file and renamed
// over its name: a link or FIFO of that name is replaced, never followed, an
// empty folder removed, and a folder that holds something refuses the mark.
QString set(const QString& dataPath, const QString& folder);
void clear(const QString& dataPath);
// True when a mark is present: a regular file of that name (a link, FIFO or
// folder is none). *folder then receives the folder it names, read only from
// a small regular file and without following a link or waiting on a FIFO.
bool present(const QString& dataPath, QString* folder = nullptr);
// What a start or a login says about a mark in dataPath: "" when none.
QString notice(const QString& dataPath);
// Removes the scratch copies the checks of a one-key restore make in
// "fullsearchindex/" and "db/" (and mark files never put in place), which a
// program killed during the checks, before the mark, leaves behind.
void removeCheckCopies(const QString& dataPath);
// At a start or a login on dataPath: removes the scratch copies of the
// checks and, when a mark is present, the scratch files the interrupted
// restore left in the whole data directory; returns notice(). Only under the
// Lock: while another program's restore holds it nothing is removed and the
// text says that the restore runs; when it cannot be taken at all nothing is
// removed either.
QString check(const QString& dataPath);

// The lock a restore holds on its data directory from its first check to its
// last step, so that no other program removes its copies or restores at the
// same time: an exclusive flock on the file lockFile(), which the kernel
// releases when the program ends, however it ends. The file is made as the
// mark is (never through a link, FIFO or folder of its name) and stays.
class Lock
{
public:
    enum State { Taken, Busy, Failed };
    explicit Lock(const QString& dataPath);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock without waiting: Busy while another holder has it,
    // Failed (with *reason) when the lock file cannot be made or opened.
    State take(QString* reason = nullptr);
    bool held() const { return m_fd >= 0; }
    void release();

private:
    QString m_dataPath;
    int m_fd = -1;
};

// The lock's file in a data directory (which ends with "/").
QString lockFile(const QString& dataPath);
// True while another holder has the lock of dataPath: a restore runs there.
bool running(const QString& dataPath);
// What is said to a program that finds a restore running.
QString runningText();

} // namespace RestoreMark

#endif // RESTOREMARK_H
