#ifndef FULLTEXTEXTRACTIONPOOL_H
#define FULLTEXTEXTRACTIONPOOL_H

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>

// Takes the texts of records' attached files out in a few worker threads while
// the caller's thread stays free to show progress and to write the index.
// Records are queued in order and their texts are taken back in the same
// order. Every task reads its files with readers of its own (each call of
// FullTextExtractor opens its own PDF document or OFD package; QtPdf guards
// its library with one lock of its own), so the tasks share no reader state.
class FullTextExtractionPool
{
public:
    // workers <= 0: the machine's thread count, at most four.
    explicit FullTextExtractionPool(int workers = 0);
    // Drops the queued records and waits for those being read.
    ~FullTextExtractionPool();
    FullTextExtractionPool(const FullTextExtractionPool&) = delete;
    FullTextExtractionPool& operator=(const FullTextExtractionPool&) = delete;

    int workers() const;
    // Queues the files of one record: full paths and, at the same positions,
    // the full paths of their OCR text files. The record's text is the texts
    // of its files joined in this order.
    void submit(const QStringList& paths, const QStringList& ocrPaths);
    // The text of the next record in queue order once it has been read,
    // waiting at most ms milliseconds; false when it is not read yet or when
    // nothing is queued.
    bool takeNext(QString* text, int ms);
    // Records queued and not taken yet.
    int outstanding() const;
    // Drops the queued records and waits for those being read; what was
    // queued is never taken.
    void cancel();

private:
    mutable QMutex mutex;
    QWaitCondition finished;
    QHash<int, QString> texts; // by queue position
    int submitted = 0;
    int taken = 0;
    std::atomic<bool> cancelled{false};
    QThreadPool pool;
};

#endif // FULLTEXTEXTRACTIONPOOL_H
