#ifndef RESTORELOCKHOLDER_H
#define RESTORELOCKHOLDER_H

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "vesk/restoremark.h"

// Another program whose restore holds the lock of a data directory: a shell
// that opens the lock file, locks it with flock(1) and then waits in a sleep
// that keeps the file open. Killed (SIGKILL, as a killed program) its lock goes
// with it.
class RestoreLockHolder
{
public:
    ~RestoreLockHolder() { kill(); }

    // True once the lock is held.
    bool start(const QString& dataPath)
    {
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec 9>>\"$1\" && flock -x 9 && echo locked && exec sleep 300"),
                       QStringLiteral("sh"), RestoreMark::lockFile(dataPath)});
        QByteArray said;
        while (!said.contains("locked") && process.waitForReadyRead(60000))
            said += process.readAllStandardOutput();
        return said.contains("locked");
    }
    void kill()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(60000);
    }

private:
    QProcess process;
};

#endif // RESTORELOCKHOLDER_H
