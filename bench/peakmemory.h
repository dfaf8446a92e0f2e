#ifndef PEAKMEMORY_H
#define PEAKMEMORY_H

// Peak resident memory of the benchmark process, shared by the benchmark programs.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>

namespace PeakMemory {

// Peak resident memory in MB since the last reset.
inline double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

inline void resetPeak()
{
    // Give freed heap back first, so the peak counts this phase only.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace PeakMemory

#endif // PEAKMEMORY_H
