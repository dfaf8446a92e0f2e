#ifndef WORKERMEMORY_H
#define WORKERMEMORY_H

#include <QtGlobal>

// The memory of a worker process as the system counts it, for the program's
// watch on its text and drawing workers.
namespace WorkerMemory {

// The resident memory of process pid and the highest it has reached, and its
// address space, in kilobytes; false when they cannot be read (the process is
// gone).
bool read(qint64 pid, qint64* residentKilobytes, qint64* peakKilobytes = nullptr,
          qint64* addressKilobytes = nullptr);

} // namespace WorkerMemory

#endif // WORKERMEMORY_H
