#ifndef HTTPBODYSPOOL_H
#define HTTPBODYSPOOL_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qtwebapp {

/// Request bodies kept on disk while they arrive, for the connection loop, when the
/// memory bound on held bytes has no room for them: one unnamed file (O_TMPFILE) in
/// a folder, made at the first need, that nobody else can open and that the system
/// removes when it is closed (or the process ends, however it ends), so that nothing
/// is left to clean. The file holds places of slotSize bytes, one for each body (of
/// any length up to slotSize), at most maxBytes / slotSize of them. A place given
/// back gives its disk blocks back too. Not thread-safe: the loop's thread uses it.
class HttpBodySpool
{
public:
    HttpBodySpool(std::string folder, std::uint64_t slotSize, std::uint64_t maxBytes);
    ~HttpBodySpool();
    HttpBodySpool(const HttpBodySpool&) = delete;
    HttpBodySpool& operator=(const HttpBodySpool&) = delete;

    /// Places free now; 0 once the file could not be made in the folder (not for want
    /// of descriptors, memory or room on the disk, which a later need tries again).
    std::size_t freeSlots() const;
    /// A place for one body, -1 when none is free or the file cannot be made.
    int take();
    /// Writes the bytes at offset of the place; false on a failure (the disk full).
    bool write(int slot, std::uint64_t offset, const char* data, std::size_t length);
    /// The first length bytes of the place; false on a failure.
    bool read(int slot, std::uint64_t length, QByteArray& body) const;
    /// Gives the place back with its disk blocks.
    void release(int slot);
    /// Bytes written to places not yet given back.
    std::uint64_t bytesStored() const { return m_stored; }

private:
    bool open();

    const std::string m_folder;
    const std::uint64_t m_slotSize;
    const std::size_t m_slots;
    int m_fd = -1;
    bool m_failed = false;
    std::vector<int> m_free;             // places never taken are those from m_next on
    int m_next = 0;
    std::vector<std::uint64_t> m_extent; // bytes written into each place taken, to its end
    std::uint64_t m_stored = 0;
};

} // namespace qtwebapp

#endif // HTTPBODYSPOOL_H
