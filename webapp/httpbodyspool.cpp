#include "httpbodyspool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace qtwebapp {

HttpBodySpool::HttpBodySpool(std::string folder, std::uint64_t slotSize, std::uint64_t maxBytes)
    : m_folder(std::move(folder))
    , m_slotSize(std::max<std::uint64_t>(1, slotSize))
    , m_slots(m_folder.empty() ? 0 : std::size_t(std::min<std::uint64_t>(maxBytes / m_slotSize, INT_MAX)))
{ }

HttpBodySpool::~HttpBodySpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HttpBodySpool::open()
{
    if (m_fd >= 0)
        return true;
    if (m_failed || m_slots == 0)
        return false;
    // Unnamed: no other process can open it, no link can stand in its place, and the
    // system frees it with the last descriptor.
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    // Descriptors, memory or the disk's room run out for a moment: the file is made at
    // a later need. A folder that takes no such file takes none later either.
    const int error = errno;
    m_failed = error != EMFILE && error != ENFILE && error != ENOMEM && error != EINTR && error != ENOSPC
               && error != EDQUOT;
    return false;
}

std::size_t HttpBodySpool::freeSlots() const
{
    if (m_failed)
        return 0;
    return m_free.size() + (m_slots - std::size_t(m_next));
}

int HttpBodySpool::take()
{
    if (freeSlots() == 0 || !open())
        return -1;
    if (!m_free.empty()) {
        const int slot = m_free.back();
        m_free.pop_back();
        return slot;
    }
    m_extent.push_back(0);
    return m_next++;
}

bool HttpBodySpool::write(int slot, std::uint64_t offset, const char* data, std::size_t length)
{
    if (m_fd < 0 || slot < 0 || slot >= m_next || offset + length > m_slotSize)
        return false;
    const std::uint64_t base = std::uint64_t(slot) * m_slotSize;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(m_fd, data + done, length - done, off_t(base + offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    std::uint64_t& extent = m_extent[std::size_t(slot)];
    if (offset + length > extent) {
        m_stored += offset + length - extent;
        extent = offset + length;
    }
    return true;
}

bool HttpBodySpool::read(int slot, std::uint64_t length, QByteArray& body) const
{
    if (m_fd < 0 || slot < 0 || slot >= m_next || length > m_extent[std::size_t(slot)] || length > INT_MAX)
        return false;
    QByteArray bytes(int(length), Qt::Uninitialized);
    const std::uint64_t base = std::uint64_t(slot) * m_slotSize;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, std::size_t(length) - done, off_t(base + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    body = std::move(bytes);
    return true;
}

void HttpBodySpool::release(int slot)
{
    if (slot < 0 || slot >= m_next)
        return;
    std::uint64_t& extent = m_extent[std::size_t(slot)];
    if (extent > 0) {
        // The blocks go back to the disk; where the file system cannot punch holes,
        // the place's bytes are merely written over by the next body.
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(std::uint64_t(slot) * m_slotSize),
                    off_t(extent));
        m_stored -= std::min(m_stored, extent);
        extent = 0;
    }
    m_free.push_back(slot);
}

} // namespace qtwebapp
