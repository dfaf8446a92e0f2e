#ifndef PDFDRAWWORKER_H
#define PDFDRAWWORKER_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "pdfdocument.h"

// The drawing side of the worker program "vesk-textworker" (started with
// "--draw"): opens one PDF at a time and draws its pages for the file viewers,
// so that a file that hangs or bloats the PDF library costs the worker, never
// the program (see PdfPageReader, its client). Requests come on the standard
// input and are answered in order on the standard output; the worker first
// writes readyMarker, then:
//  - an open request is the word 1 and a string, the full path of the file;
//    it is answered by the page count (a signed word, -1 when the file cannot
//    be opened or has more than maxPages pages) and each page's width and
//    height in points (two doubles a page);
//  - a draw request is the word 2 and three signed words: the page, and the
//    width and the height of its picture in pixels; it is answered by the
//    width and the height of the picture drawn (signed words, 0 x 0 when the
//    page cannot be drawn) and its pixels (QImage::Format_RGB32, rows top to
//    bottom, no padding);
//  - a close request is the word 3 alone: the worker closes its file; it has
//    no answer.
// Each answer goes out as its length in bytes (32 bits) and the bytes; words
// and strings are written in the machine's byte order, a string as its length
// in UTF-16 units (32 bits) and the units. The worker ends when its input ends.
class PdfDrawWorker
{
public:
    enum Command : quint32 { Open = 1, Draw = 2, Close = 3 };

    // Serves requests from in on out until in ends: 0 when it ended between
    // two requests, 1 on a broken request or a failed write.
    static int serve(int in, int out);

    static QByteArray openRequest(const QString& path);
    static QByteArray drawRequest(int page, const QSize& size);
    static QByteArray closeRequest();
    // The length of the first answer in buffer, its length word included,
    // once it is whole (the answer is the bytes after the word); 0 while it
    // is not whole, -1 when the buffer cannot be an answer at all. With
    // expected, the answer's whole length once its length word is in.
    static qint64 wholeAnswer(const QByteArray& buffer, qint64* expected = nullptr);
    // Reads the answers; false when the answer is not of its kind. A refusal
    // is a valid answer: no pages, a null picture.
    static bool readOpenAnswer(const QByteArray& answer, QList<QSizeF>* pages, bool* opened);
    static bool readDrawAnswer(const QByteArray& answer, QImage* picture);

    static const char readyMarker[4];
    // A file of more pages than this is not opened (see PdfDocument).
    static const int maxPages = PdfDocument::maxPages;
    // No answer is larger than the largest picture PdfDocument draws.
    static const quint32 maxAnswerBytes = quint32(64 * 1024 * 1024) * 4 + 64;
};

#endif // PDFDRAWWORKER_H
