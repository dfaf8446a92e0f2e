#include "xlsxloadbudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XLSX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define XLSX_ADDRESS_SANITIZER 1
#endif

#ifdef XLSX_ADDRESS_SANITIZER
// The sanitizer's runtime counts the bytes its heap hands out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace QXlsx {

namespace {

thread_local LoadBudget* t_current = nullptr;

#ifndef XLSX_ADDRESS_SANITIZER
// The resident pages of this process, from the kernel's own count: one read
// of a few bytes, cheap enough to make every few thousand tokens.
qint64 residentBytes()
{
    static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = 0;
    // "size resident shared ...": the second figure.
    char* rest = nullptr;
    std::strtoll(text, &rest, 10);
    return std::strtoll(rest, nullptr, 10) * page;
}
#endif

} // namespace

qint64 LoadBudget::programBytes()
{
#ifdef XLSX_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void LoadBudget::start(qint64 held)
{
    m_base = programBytes() - held;
    bytes = held;
    m_counted = 0;
    m_steps = 0;
    restartClock();
}

void LoadBudget::restartClock()
{
    m_startedMs = nowMs();
    m_late = false;
}

void LoadBudget::measure()
{
    m_counted = 0;
    m_steps = 0;
    // A budget nobody started begins at its first reading, with what it
    // counted until then.
    if (m_base < 0) {
        start(bytes);
        return;
    }
    bytes = programBytes() - m_base;
    m_late = m_late || nowMs() - m_startedMs > maxMilliseconds;
}

LoadBudget::Scope::Scope(LoadBudget* budget)
    : m_previous(t_current)
{
    t_current = budget;
}

LoadBudget::Scope::~Scope()
{
    t_current = m_previous;
}

LoadBudget* LoadBudget::Scope::current()
{
    return t_current;
}

} // namespace QXlsx
