#include "workermemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace WorkerMemory {

namespace {

// The kilobytes of the line that starts with field in text; 0 when none.
qint64 field(const char* text, const char* name)
{
    const char* at = std::strstr(text, name);
    return at ? std::strtoll(at + std::strlen(name), nullptr, 10) : 0;
}

} // namespace

bool read(qint64 pid, qint64* residentKilobytes, qint64* peakKilobytes, qint64* addressKilobytes)
{
    // Read often while a worker runs: no allocation, so the watch itself
    // leaves nothing behind in the program.
    if (pid <= 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/status", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[8192];
    size_t size = 0;
    ssize_t got;
    while (size < sizeof text - 1 && (got = ::read(fd, text + size, sizeof text - 1 - size)) > 0)
        size += size_t(got);
    ::close(fd);
    if (size == 0)
        return false;
    text[size] = '\0';
    *residentKilobytes = field(text, "\nVmRSS:");
    if (peakKilobytes)
        *peakKilobytes = field(text, "\nVmHWM:");
    if (addressKilobytes)
        *addressKilobytes = field(text, "\nVmSize:");
    return true;
}

} // namespace WorkerMemory
