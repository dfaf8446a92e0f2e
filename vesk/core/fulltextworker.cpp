/*
 * Carries text extraction between a caller and a worker over a pair of descriptors and encodes
 * both sides of that exchange. request packs a file's paths and PageRange into bytes. serve, in
 * the worker, sends a ready marker and then answers each request with one Page message per page
 * read, then Unreadable, TooLarge or End with the remaining text, or Resume when it stopped early.
 * takeHead and takeMessage cut those answers out of the bytes received so far; words and text go
 * in the machine's own byte order, which both ends must share.
 */
#include "fulltextworker.h"

#include "fulltextextractor.h"
#include "workerpipe.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <unistd.h>

// Written by serve before any request is read, so the other end can tell that the worker has
// started.
const char FullTextWorker::readyMarker[4] = {'V', 'T', 'W', '4'};
// With Options::testFaults, a file whose first 32 bytes begin with one of these makes the worker
// abort, or pause forever, before the file is read.
const char FullTextWorker::abortMarker[] = "%VESK-TEST-ABORT";
const char FullTextWorker::hangMarker[] = "%VESK-TEST-HANG";

namespace {

using WorkerPipe::appendString;
using WorkerPipe::writeFully;

void appendWord(QByteArray& bytes, quint32 word)
{
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

bool readString(int fd, QString* text, bool* none = nullptr)
{
    return WorkerPipe::readString(fd, text, FullTextWorker::maxPathLength, none);
}

// A file's identity as a request carries it.
FullTextExtractor::FileIdentity identityOf(bool exists, const quint64 words[4])
{
    FullTextExtractor::FileIdentity identity;
    identity.exists = exists;
    identity.device = words[0];
    identity.inode = words[1];
    identity.size = qint64(words[2]);
    identity.modifiedNs = qint64(words[3]);
    return identity;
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

int FullTextWorker::serve(int in, int out, const Options& options)
{
    if (!writeFully(out, readyMarker, sizeof readyMarker))
        return 1;
    for (;;) {
        QString path;
        QString ocrPath;
        bool ended = false;
        // An input that closes before a request's path ends the worker with 0; any other failed
        // read, or a request cut short, gives 1.
        if (!readString(in, &path, &ended))
            return ended ? 0 : 1;
        quint32 words[7] = {0, 0, 0, 0, 0, 0, 0};
        quint64 identity[4] = {0, 0, 0, 0};
        quint64 ocrIdentity[4] = {0, 0, 0, 0};
        if (!readString(in, &ocrPath) || !WorkerPipe::readFully(in, reinterpret_cast<char*>(words), sizeof words)
            || !WorkerPipe::readFully(in, reinterpret_cast<char*>(identity), sizeof identity)
            || !WorkerPipe::readFully(in, reinterpret_cast<char*>(ocrIdentity), sizeof ocrIdentity)
            || words[0] > quint32(std::numeric_limits<int>::max())
            || words[2] > quint32(std::numeric_limits<int>::max()))
            return 1;
        if (options.testFaults)
            actOnTestMarker(path);
        FullTextExtractor::PageRange range;
        range.first = int(words[0]);
        range.textBefore = words[1] != 0;
        range.budget = int(words[2]);
        range.checkIdentity = words[3] != 0;
        range.identity = identityOf(words[4] != 0, identity);
        range.checkOcrIdentity = words[5] != 0;
        range.ocrIdentity = identityOf(words[6] != 0, ocrIdentity);
        bool written = true;
        QByteArray message;
        // Each message is a kind word, then the text's length in UTF-16 units when text is given,
        // then the page for Resume; once a write fails, written stays false and nothing more goes
        // out.
        auto send = [&](Message kind, const QString* text, int page) {
            message.resize(0);
            appendWord(message, kind);
            if (text)
                appendWord(message, quint32(text->size()));
            if (kind == Resume)
                appendWord(message, quint32(page));
            written = written && writeFully(out, message.constData(), size_t(message.size()));
            // A text of megabytes goes out from where it is, not through a copy.
            if (text)
                written = written
                          && writeFully(out, reinterpret_cast<const char*>(text->utf16()),
                                        size_t(text->size()) * sizeof(ushort));
        };
        int pages = 0;
        bool unreadable = false;
        const QString rest = FullTextExtractor::fileText(path, ocrPath, &unreadable, &range, [&](const QString& text) {
            send(Page, &text, 0);
            ++pages;
            // False stops the reading after this page and, unless it was the last, leaves
            // range.next at the page to go on at; a rangePages of 3 stops after the third page of
            // this request.
            return written && (options.rangePages <= 0 || pages < options.rangePages)
                   && (!options.memoryWithinRange || options.memoryWithinRange());
        });
        if (!written)
            return 1;
        // Only a reading that ran to its end sends End with the rest; a stopped one sends Resume
        // instead.
        if (unreadable)
            send(Unreadable, nullptr, 0);
        else if (range.tooLarge)
            send(TooLarge, nullptr, 0);
        else if (range.next < 0)
            send(End, &rest, 0);
        if (!written)
            return 1;
        if (range.next >= 0) {
            send(Resume, nullptr, range.next);
            if (!written)
                return 1;
            // Its memory or its pages are spent: wait for the end of the input.
            char ignored[256];
            ssize_t got;
            do {
                got = ::read(in, ignored, sizeof ignored);
            } while (got > 0 || (got < 0 && errno == EINTR));
            return 0;
        }
    }
}

QByteArray FullTextWorker::request(const QString& path, const QString& ocrPath,
                                   const FullTextExtractor::PageRange& range)
{
    QByteArray bytes;
    appendString(bytes, path);
    appendString(bytes, ocrPath);
    // Negative first and budget go as 0; these seven words follow the order serve reads them in.
    appendWord(bytes, quint32(qMax(0, range.first)));
    appendWord(bytes, range.textBefore ? 1u : 0u);
    appendWord(bytes, quint32(qMax(0, range.budget)));
    appendWord(bytes, range.checkIdentity ? 1u : 0u);
    appendWord(bytes, range.identity.exists ? 1u : 0u);
    appendWord(bytes, range.checkOcrIdentity ? 1u : 0u);
    appendWord(bytes, range.ocrIdentity.exists ? 1u : 0u);
    for (const FullTextExtractor::FileIdentity* of : {&range.identity, &range.ocrIdentity}) {
        const quint64 identity[4] = {of->device, of->inode, quint64(of->size), quint64(of->modifiedNs)};
        bytes.append(reinterpret_cast<const char*>(identity), sizeof identity);
    }
    return bytes;
}

// Returns 0 while the bytes from at hold too little for a whole head, -1 for an unknown kind or a
// length or page out of range, else the head's length: 4 bytes for Unreadable and TooLarge, 8 for
// the rest.
int FullTextWorker::takeHead(const QByteArray& bytes, int at, Head* head)
{
    const qint64 available = qint64(bytes.size()) - at;
    quint32 words[2] = {0, 0};
    if (at < 0 || available < qint64(sizeof(quint32)))
        return 0;
    std::memcpy(words, bytes.constData() + at, sizeof(quint32));
    const quint32 kind = words[0];
    head->units = 0;
    head->page = 0;
    if (kind == Unreadable || kind == TooLarge) {
        head->kind = Message(kind);
        return int(sizeof(quint32));
    }
    if (kind != Page && kind != End && kind != Resume)
        return -1;
    if (available < qint64(sizeof words))
        return 0;
    std::memcpy(words, bytes.constData() + at, sizeof words);
    head->kind = Message(kind);
    if (kind == Resume) {
        if (words[1] > quint32(std::numeric_limits<int>::max()))
            return -1;
        head->page = int(words[1]);
    } else {
        if (words[1] > maxTextLength)
            return -1;
        head->units = words[1];
    }
    return int(sizeof words);
}

int FullTextWorker::takeMessage(const QByteArray& bytes, int at, Answer* answer)
{
    Head head;
    const int length = takeHead(bytes, at, &head);
    if (length <= 0)
        return length;
    // A Page head of 8 bytes with 3 units makes a message of 8 + 3 * 2 = 14 bytes; until all 14
    // have arrived the answer is 0 and nothing is taken.
    const qint64 whole = qint64(length) + qint64(head.units) * qint64(sizeof(ushort));
    if (qint64(bytes.size()) - at < whole)
        return 0;
    answer->kind = head.kind;
    answer->page = head.page;
    answer->text = QString(reinterpret_cast<const QChar*>(bytes.constData() + at + length), int(head.units));
    return int(whole);
}
