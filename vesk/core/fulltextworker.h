#ifndef FULLTEXTWORKER_H
#define FULLTEXTWORKER_H

#include <QByteArray>
#include <QString>

// The text worker: a small process that the program starts to take the text
// out of attached files, so that the PDF library's memory and any crash of it
// stay out of the program. The worker reads requests from its standard input
// and answers each on its standard output, in order. It first writes
// readyMarker when it is ready to serve; then:
//  - a request is two strings, the full path of a file and the full path of
//    its OCR text file;
//  - an answer is one string, FullTextExtractor::fileText of the two, or
//    the length unreadableLength alone when the file could not be opened
//    (FullTextExtractor::fileText's unreadable);
//  - a string is its length in UTF-16 units (32 bits) and the units, both in
//    the machine's byte order.
// The worker ends when its input ends.
class FullTextWorker
{
public:
    // Serves requests from the file descriptor in on the file descriptor out
    // until in ends. 0 when it ended between two requests, 1 on a broken
    // request or a failed write. With testFaults, a file whose content begins
    // with abortMarker makes the worker abort and one that begins with
    // hangMarker makes it stop answering (the tests' stand-ins for a file
    // that crashes or hangs the PDF library).
    static int serve(int in, int out, bool testFaults = false);

    static QByteArray request(const QString& path, const QString& ocrPath);
    // Takes the first whole answer out of buffer; false while it is not whole.
    // *unreadable, when given, tells an answer of a file that could not be
    // opened (its text is empty).
    static bool takeAnswer(QByteArray& buffer, QString* text, bool* unreadable = nullptr);

    static const char readyMarker[4];
    static const char abortMarker[];
    static const char hangMarker[];
    // No path of a request is longer than this (UTF-16 units).
    static const quint32 maxPathLength = 65536;
    // The length that stands for "could not be opened" in an answer.
    static constexpr quint32 unreadableLength = 0xFFFFFFFFu;
};

#endif // FULLTEXTWORKER_H
