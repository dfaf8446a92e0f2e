/*
 * Runs the page-drawing worker and builds and parses its protocol, all values in the machine's
 * byte order. serve writes readyMarker, then reads 32-bit commands and answers Open and Draw with
 * one frame each: a 32-bit length and that many bytes. The program side builds requests with the
 * three request functions, finds whole frames with wholeAnswer and decodes them with
 * readOpenAnswer or readDrawAnswer. One PdfDocument lives through the loop, so Draw acts on the
 * last file Open loaded.
 */
#include "pdfdrawworker.h"

#include "fulltextworker.h"
#include "pdfdocument.h"
#include "workerpipe.h"

#include <cstring>

const char PdfDrawWorker::readyMarker[4] = {'V', 'D', 'W', '2'};

namespace {

template <typename T>
void appendValue(QByteArray& bytes, T value)
{
    // Copies the value's bytes as they lie in memory, so both ends must share byte order and type
    // sizes.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool readValue(const QByteArray& bytes, int* at, T* value)
{
    if (*at < 0 || bytes.size() - *at < int(sizeof(T)))
        return false;
    std::memcpy(value, bytes.constData() + *at, sizeof(T));
    *at += int(sizeof(T));
    return true;
}

QByteArray openAnswer(PdfDocument& document, const QString& path)
{
    QByteArray answer;
    const int pages = document.load(path) ? document.pageCount() : 0;
    // A file that fails to load, has no pages or has more than maxPages gives the count -1 alone
    // and leaves no document open. A later Draw then finds no page and answers 0 × 0.
    if (pages < 1 || pages > PdfDrawWorker::maxPages) {
        document.close();
        appendValue<qint32>(answer, -1);
        return answer;
    }
    appendValue<qint32>(answer, pages);
    for (int page = 0; page < pages; ++page) {
        const QSizeF size = document.pageSize(page);
        appendValue<double>(answer, size.width());
        appendValue<double>(answer, size.height());
    }
    return answer;
}

QByteArray drawAnswer(const PdfDocument& document, int page, const QSize& size)
{
    QByteArray answer;
    const QImage image = document.render(page, size).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        // 0 × 0 tells the reader the page could not be drawn while the answer stays well-formed.
        appendValue<qint32>(answer, 0);
        appendValue<qint32>(answer, 0);
        return answer;
    }
    appendValue<qint32>(answer, image.width());
    appendValue<qint32>(answer, image.height());
    // RGB32 takes four bytes a pixel and rows go back to back: a 3 × 2 picture gives 8 bytes of
    // size, then 24 of pixels.
    const int row = image.width() * 4;
    answer.reserve(answer.size() + row * image.height());
    for (int y = 0; y < image.height(); ++y)
        answer.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
    return answer;
}

} // namespace

int PdfDrawWorker::serve(int in, int out)
{
    if (!WorkerPipe::writeFully(out, readyMarker, sizeof readyMarker))
        return 1;
    PdfDocument document;
    for (;;) {
        quint32 command = 0;
        bool ended = false;
        // When readFully reports the input ended, the worker ends with 0; any other failed read
        // ends it with 1.
        if (!WorkerPipe::readFully(in, reinterpret_cast<char*>(&command), sizeof command, &ended))
            return ended ? 0 : 1;
        QByteArray answer;
        if (command == Open) {
            QString path;
            if (!WorkerPipe::readString(in, &path, FullTextWorker::maxPathLength))
                return 1;
            answer = openAnswer(document, path);
        } else if (command == Draw) {
            qint32 values[3] = {0, 0, 0};
            if (!WorkerPipe::readFully(in, reinterpret_cast<char*>(values), sizeof values))
                return 1;
            answer = drawAnswer(document, values[0], QSize(values[1], values[2]));
        } else if (command == Close) {
            document.close();
            // Close sends no frame, so the caller must not wait for one after it.
            continue;
        } else {
            // An unknown command ends the worker, since the length of its arguments is unknown.
            return 1;
        }
        const quint32 length = quint32(answer.size());
        if (!WorkerPipe::writeFully(out, reinterpret_cast<const char*>(&length), sizeof length)
            || !WorkerPipe::writeFully(out, answer.constData(), size_t(answer.size())))
            return 1;
    }
}

QByteArray PdfDrawWorker::openRequest(const QString& path)
{
    QByteArray bytes;
    appendValue<quint32>(bytes, Open);
    WorkerPipe::appendString(bytes, path);
    return bytes;
}

QByteArray PdfDrawWorker::drawRequest(int page, const QSize& size)
{
    QByteArray bytes;
    appendValue<quint32>(bytes, Draw);
    appendValue<qint32>(bytes, page);
    appendValue<qint32>(bytes, size.width());
    appendValue<qint32>(bytes, size.height());
    return bytes;
}

QByteArray PdfDrawWorker::closeRequest()
{
    QByteArray bytes;
    appendValue<quint32>(bytes, Close);
    return bytes;
}

qint64 PdfDrawWorker::wholeAnswer(const QByteArray& buffer, qint64* expected)
{
    quint32 length = 0;
    if (size_t(buffer.size()) < sizeof length)
        return 0;
    std::memcpy(&length, buffer.constData(), sizeof length);
    if (length > maxAnswerBytes)
        return -1;
    // The frame is the 4-byte length plus its bytes, so a length of 8 gives 12. *expected is set
    // as soon as the length is read, even while the frame is still incomplete.
    const qint64 whole = qint64(sizeof length) + qint64(length);
    if (expected)
        *expected = whole;
    return buffer.size() < whole ? 0 : whole;
}

bool PdfDrawWorker::readOpenAnswer(const QByteArray& answer, QList<QSizeF>* pages, bool* opened)
{
    pages->clear();
    int at = 0;
    qint32 count = 0;
    if (!readValue(answer, &at, &count))
        return false;
    *opened = count > 0;
    // A failed open is well-formed only when nothing follows its count.
    if (count <= 0)
        return at == answer.size();
    // Each page takes two doubles, so 2 pages need exactly 32 bytes after the count. Once this
    // holds, the unchecked reads below cannot fail.
    if (count > maxPages || qint64(answer.size() - at) != qint64(count) * 2 * qint64(sizeof(double)))
        return false;
    pages->reserve(count);
    for (int page = 0; page < count; ++page) {
        double width = 0;
        double height = 0;
        readValue(answer, &at, &width);
        readValue(answer, &at, &height);
        pages->append(QSizeF(width, height));
    }
    return true;
}

bool PdfDrawWorker::readDrawAnswer(const QByteArray& answer, QImage* picture)
{
    *picture = QImage();
    int at = 0;
    qint32 width = 0;
    qint32 height = 0;
    if (!readValue(answer, &at, &width) || !readValue(answer, &at, &height) || width < 0 || height < 0)
        return false;
    // Both sides zero is the well-formed failed draw; one side zero with the other not is broken.
    if (width == 0 || height == 0)
        return width == 0 && height == 0 && at == answer.size();
    // The pixels must fill the rest exactly: 3 × 2 needs 24 bytes.
    if (qint64(answer.size() - at) != qint64(width) * height * 4)
        return false;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), answer.constData() + at + qint64(y) * width * 4, size_t(width) * 4);
    *picture = image;
    return true;
}
