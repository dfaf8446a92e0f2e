#ifndef FULLTEXTWORKER_H
#define FULLTEXTWORKER_H

#include <QByteArray>
#include <QString>

#include "fulltextextractor.h"

#include <functional>

// The text worker: a small process that the program starts to take the text
// out of attached files, so that the PDF library's memory and any crash of it
// stay out of the program. The worker reads requests from its standard input
// and answers each on its standard output, in order. It first writes
// readyMarker when it is ready to serve; then:
//  - a request is two strings, the full path of a file and the full path of
//    its OCR text file, and the reading's FullTextExtractor::PageRange: the
//    page to begin at, 1 when the pages before it gave text (else 0), the
//    UTF-16 units the file's text may still take, 1 when the file's identity
//    is to be checked (else 0), 1 when the OCR text file's identity is to be
//    checked (else 0), 1 when the file existed (else 0), 1 when the OCR text
//    file existed (else 0), and the two identities, each four 64-bit words:
//    its device, inode, size and modification time in nanoseconds;
//  - the answer is a run of messages, each a word that tells its kind and
//    what that kind carries:
//    - Page and a string: the text of one page of a PDF or OFD file, sent as
//      soon as it is read (the program counts it as progress, and joins the
//      pages with FullTextExtractor::joinText);
//    - End and a string: the text that follows the pages (the whole text of
//      a file without pages, or the OCR text standing in when no page gave
//      any); the answer is whole: the file's text is its pages and this, as
//      FullTextExtractor::fileText gives it;
//    - Unreadable alone: the file could not be opened, or is no longer the
//      file the request names (FullTextExtractor::fileText's unreadable);
//      the answer is whole;
//    - TooLarge alone: the file's text passes the units the request allows;
//      the pages before were sent, the one that passes it is not; the answer
//      is whole;
//    - Resume and a word, the page to go on at: the worker's memory has
//      passed its range bound (the PDF library keeps the memory of every
//      page it read until the process ends), or it has read the pages one
//      worker reads of a file; the file is read on from that page by a fresh
//      worker. This worker serves nothing more and ends when its input ends;
//  - a word is 32 bits unless told, a string its length in UTF-16 units (a
//    word) and the units, all in the machine's byte order.
// The worker ends when its input ends.
class FullTextWorker
{
public:
    enum Message : quint32 { Page = 1, End = 2, Unreadable = 3, Resume = 4, TooLarge = 5 };

    struct Options
    {
        // A file whose content begins with abortMarker makes the worker abort
        // and one that begins with hangMarker makes it stop answering (the
        // tests' stand-ins for a file that crashes or hangs the PDF library).
        bool testFaults = false;
        // True while the worker's memory is within its range bound; asked
        // after each page. Null: always.
        std::function<bool()> memoryWithinRange;
        // The pages one worker reads of a file before it leaves the rest to
        // a fresh one; 0: as many as its memory allows.
        int rangePages = 0;
    };

    // Serves requests from the file descriptor in on the file descriptor out
    // until in ends. 0 when it ended between two requests or after a Resume,
    // 1 on a broken request or a failed write.
    static int serve(int in, int out, const Options& options);

    // The request to read path from range.first on, with range's text
    // before, budget and identity.
    static QByteArray request(const QString& path, const QString& ocrPath,
                              const FullTextExtractor::PageRange& range = FullTextExtractor::PageRange());
    // One message taken from the front of an answer.
    struct Answer
    {
        Message kind = End;
        QString text; // of Page and End
        int page = 0; // of Resume
    };
    // The head of a message: its kind, and the units of the text that
    // follows it (Page, End) or the page to go on at (Resume).
    struct Head
    {
        Message kind = End;
        quint32 units = 0;
        int page = 0;
    };
    // The length of the head of the first message of bytes (from at on) once
    // it is whole, and the head in *head; 0 while it is not whole; -1 when
    // the bytes cannot be a message. The text's units follow the head.
    static int takeHead(const QByteArray& bytes, int at, Head* head);
    // The length of the first message of bytes (from at on) once it is whole,
    // and the message in *answer; 0 while it is not whole; -1 when the bytes
    // cannot be a message.
    static int takeMessage(const QByteArray& bytes, int at, Answer* answer);

    static const char readyMarker[4];
    static const char abortMarker[];
    static const char hangMarker[];
    // No path of a request is longer than this (UTF-16 units).
    static const quint32 maxPathLength = 65536;
    // No text of a message is longer than this (UTF-16 units): a page's text
    // and any text file end long before it.
    static const quint32 maxTextLength = 256 * 1024 * 1024;
};

#endif // FULLTEXTWORKER_H
