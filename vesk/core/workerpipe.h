#ifndef WORKERPIPE_H
#define WORKERPIPE_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// Reading and writing the pipes between the program and its worker
// processes: whole blocks of bytes whatever the pipe delivers at a time, and
// strings as their length in UTF-16 units (32 bits, machine byte order) and
// the units.
namespace WorkerPipe {

// Reads exactly size bytes; false at the end of the input or on an error.
// *none tells whether the input ended before the first byte.
bool readFully(int fd, char* data, size_t size, bool* none = nullptr);
bool writeFully(int fd, const char* data, size_t size);
// A string of at most maxLength units.
bool readString(int fd, QString* text, quint32 maxLength, bool* none = nullptr);
void appendString(QByteArray& bytes, const QString& text);

} // namespace WorkerPipe

#endif // WORKERPIPE_H
