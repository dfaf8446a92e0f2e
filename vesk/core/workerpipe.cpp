/*
 * Moves whole blocks of bytes and length-prefixed strings over pipe descriptors. readFully and
 * writeFully loop over partial reads and writes, retrying a call that a signal interrupted.
 * readString and appendString build on them, so a string travels as its UTF-16 unit count (a
 * 32-bit word) followed by the units.
 */
#include "workerpipe.h"

#include <cerrno>

#include <unistd.h>

namespace WorkerPipe {

bool readFully(int fd, char* data, size_t size, bool* none)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // End of input (0) or an error ends the read. *none is set only here, and tells an end
        // before any byte apart from one partway through a block.
        if (got <= 0) {
            if (none)
                *none = done == 0;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool writeFully(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

bool readString(int fd, QString* text, quint32 maxLength, bool* none)
{
    quint32 length = 0;
    if (!readFully(fd, reinterpret_cast<char*>(&length), sizeof length, none))
        return false;
    // The length is checked before the resize, so a length word above maxLength fails without
    // growing the string.
    if (length > maxLength)
        return false;
    text->resize(int(length));
    return readFully(fd, reinterpret_cast<char*>(text->data()), length * sizeof(ushort));
}

void appendString(QByteArray& bytes, const QString& text)
{
    const quint32 length = quint32(text.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), int(length * sizeof(ushort)));
}

} // namespace WorkerPipe
