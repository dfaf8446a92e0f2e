#ifndef RESTORELOCKHOLDER_H
#define RESTORELOCKHOLDER_H

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "vesk/restoremark.h"

// Another program on a data directory that holds the lock file of its
// restores: a Python interpreter that opens the lock file, locks it (alone as
// a restore does, or shared as a program working there does) with the
// system's record locks, which stand against the program's own, and then
// waits, keeping the file open. Killed (SIGKILL, as a killed program) its
// lock goes with it.
class RestoreLockHolder
{
public:
    ~RestoreLockHolder() { kill(); }

    // True once the lock is held.
    bool start(const QString& dataPath, bool shared = false)
    {
        static const char script[] = "import fcntl, sys, time\n"
                                     "f = open(sys.argv[1], 'a+')\n"
                                     "fcntl.lockf(f, fcntl.LOCK_SH if sys.argv[2] == 'shared' else fcntl.LOCK_EX)\n"
                                     "print('locked', flush=True)\n"
                                     "time.sleep(300)\n";
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(script), RestoreMark::lockFile(dataPath),
                       shared ? QStringLiteral("shared") : QStringLiteral("alone")});
        QByteArray said;
        while (!said.contains("locked") && process.waitForReadyRead(60000))
            said += process.readAllStandardOutput();
        return said.contains("locked");
    }
    // Whether another program's restore could take the data directory now:
    // the lock alone, without waiting, let go at once.
    static bool couldRestore(const QString& dataPath)
    {
        static const char script[] = "import fcntl, sys\n"
                                     "f = open(sys.argv[1], 'a+')\n"
                                     "try:\n"
                                     "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                     "    print('locked')\n"
                                     "except OSError:\n"
                                     "    print('busy')\n";
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromLatin1(script), RestoreMark::lockFile(dataPath)});
        probe.waitForFinished(60000);
        return probe.readAllStandardOutput().trimmed() == "locked";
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
