#ifndef PEAKMEMORY_H
#define PEAKMEMORY_H

// Peak resident memory of the benchmark process, shared by the benchmark programs.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>

namespace PeakMemory {

// A memory figure of /proc/self/status ("VmHWM:", "VmRSS:") in MB.
inline double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    const int length = int(qstrlen(field));
    for (const QByteArray& line : lines)
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Peak resident memory in MB since the last reset.
inline double peakMegabytes()
{
    return statusMegabytes("VmHWM:");
}

// Resident memory in MB now.
inline double residentMegabytes()
{
    return statusMegabytes("VmRSS:");
}

// With trim, freed heap is given back first, so that the peak counts this
// phase only; without, the heap an earlier phase freed and the program kept
// stays resident, as it does in the program between two loads.
inline void resetPeak(bool trim = true)
{
    if (trim)
        malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace PeakMemory

#endif // PEAKMEMORY_H
