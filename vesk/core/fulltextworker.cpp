#include "fulltextworker.h"

#include "fulltextextractor.h"
#include "workerpipe.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

const char FullTextWorker::readyMarker[4] = {'V', 'T', 'W', '1'};
const char FullTextWorker::abortMarker[] = "%VESK-TEST-ABORT";
const char FullTextWorker::hangMarker[] = "%VESK-TEST-HANG";

namespace {

using WorkerPipe::appendString;
using WorkerPipe::writeFully;

bool readString(int fd, QString* text, bool* none = nullptr)
{
    return WorkerPipe::readString(fd, text, FullTextWorker::maxPathLength, none);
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
