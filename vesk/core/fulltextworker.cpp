#include "fulltextworker.h"

#include "fulltextextractor.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

const char FullTextWorker::readyMarker[4] = {'V', 'T', 'W', '1'};
const char FullTextWorker::abortMarker[] = "%VESK-TEST-ABORT";
const char FullTextWorker::hangMarker[] = "%VESK-TEST-HANG";

namespace {

void appendString(QByteArray& bytes, const QString& text)
{
    const quint32 length = quint32(text.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), int(length * sizeof(ushort)));
}

// Reads exactly size bytes; false at the end of the input or on an error.
// *none tells whether the input ended before the first byte.
bool readFully(int fd, char* data, size_t size, bool* none = nullptr)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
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

bool readString(int fd, QString* text, bool* none = nullptr)
{
    quint32 length = 0;
    if (!readFully(fd, reinterpret_cast<char*>(&length), sizeof length, none))
        return false;
    if (length > FullTextWorker::maxPathLength)
        return false;
    text->resize(int(length));
    return readFully(fd, reinterpret_cast<char*>(text->data()), length * sizeof(ushort));
}

void actOnTestMarker(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray head = file.read(32);
    if (head.startsWith(FullTextWorker::abortMarker))
        std::abort();
    if (head.startsWith(FullTextWorker::hangMarker)) {
        for (;;)
            ::pause();
    }
}

} // namespace

int FullTextWorker::serve(int in, int out, bool testFaults)
{
    if (!writeFully(out, readyMarker, sizeof readyMarker))
        return 1;
    for (;;) {
        QString path;
        QString ocrPath;
        bool ended = false;
        if (!readString(in, &path, &ended))
            return ended ? 0 : 1;
        if (!readString(in, &ocrPath))
            return 1;
        if (testFaults)
            actOnTestMarker(path);
        QByteArray answer;
        bool unreadable = false;
        const QString text = FullTextExtractor::fileText(path, ocrPath, &unreadable);
        if (unreadable)
            answer.append(reinterpret_cast<const char*>(&unreadableLength), sizeof unreadableLength);
        else
            appendString(answer, text);
        if (!writeFully(out, answer.constData(), size_t(answer.size())))
            return 1;
    }
}

QByteArray FullTextWorker::request(const QString& path, const QString& ocrPath)
{
    QByteArray bytes;
    appendString(bytes, path);
    appendString(bytes, ocrPath);
    return bytes;
}

bool FullTextWorker::takeAnswer(QByteArray& buffer, QString* text, bool* unreadable)
{
    quint32 length = 0;
    if (size_t(buffer.size()) < sizeof length)
        return false;
    std::memcpy(&length, buffer.constData(), sizeof length);
    if (unreadable)
        *unreadable = length == unreadableLength;
    if (length == unreadableLength) {
        text->clear();
        buffer.remove(0, int(sizeof length));
        return true;
    }
    const qint64 whole = qint64(sizeof length) + qint64(length) * qint64(sizeof(ushort));
    if (buffer.size() < whole)
        return false;
    *text = QString(reinterpret_cast<const QChar*>(buffer.constData() + sizeof length), int(length));
    buffer.remove(0, int(whole));
    return true;
}
