#ifndef FULLTEXTEXTRACTIONPOOL_H
#define FULLTEXTEXTRACTIONPOOL_H

#include <QHash>
#include <QMutex>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

class QThread;

// Takes the texts of records' attached files out in a few text worker
// processes (the program "vesk-textworker", see FullTextWorker) while the
// caller's thread stays free to show progress and to write the index. The PDF
// library keeps memory after its text calls and runs one call at a time per
// process; in workers the program's memory stays flat, the files are read in
// parallel, and a file that crashes or hangs the library costs only that file.
//
// Records are queued in order and their texts are taken back in the same
// order. Each worker is fed one file at a time by a thread of the pool, and
// is replaced by a fresh one after a number of files or when its memory
// passes a bound. A worker gives a PDF's text page by page and stops at half
// its memory cap; a fresh worker reads on from the next page, so that a long
// file is read whole in bounded memory. When a worker crashes on a file, is
// stopped by its memory cap, or gives no page within the time limit (it
// counts from the last page given), a PDF or OFD file gives the
// text of its OCR text file instead (read by a fresh worker); a file that has
// no such text, a PDF or OFD file that cannot be opened and has none, and a
// file for which no worker could be started after a few attempts, is
// unreadable: its record's text is taken back with the file named, so that
// the caller can keep what the record had before. Files are never read in
// this process: without a worker program that runs, every file is
// unreadable, so callers ask checkWorker() before they begin.
class FullTextExtractionPool
{
public:
    struct Settings
    {
        // The worker program and its arguments.
        QString program;
        QStringList arguments;
        // Time limit of a file's progress: a file that gives no page for
        // this long (a file without pages: no text) is lost. A long file
        // that keeps giving pages is read to its end.
        int fileTimeoutMs = 10000;
        // A worker is replaced after this many files,
        int filesPerWorker = 200;
        // or when its resident memory passes this.
        qint64 workerMemoryBytes = qint64(384) * 1024 * 1024;
        // A worker whose resident memory passes this while it reads a file is
        // stopped, and the file counts as lost (the worker also caps its own
        // address space where it can).
        qint64 workerMemoryCapBytes = qint64(1024) * 1024 * 1024;
        // Starts tried for one file before it counts as unreadable.
        int startAttempts = 3;
    };
    // The settings of the pools made from now on. The program defaults to
    // "vesk-textworker" beside the running program.
    static Settings& settings();
    // "" when the worker program of settings() is there and starts; else
    // "找不到全文索引程序：" or "无法运行全文索引程序：" and its path.
    static QString checkWorker();

    // workers <= 0: the machine's thread count, at most four.
    explicit FullTextExtractionPool(int workers = 0);
    // Drops the queued records and stops the workers.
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
    // nothing is queued. unreadable, when given, receives the paths of the
    // record's files that could not be read (their texts are missing from
    // text).
    bool takeNext(QString* text, int ms, QStringList* unreadable = nullptr);
    // Records queued and not taken yet.
    int outstanding() const;
    // Drops the queued records and stops the workers, killing those in the
    // middle of a file; what was queued is never taken.
    void cancel();
    // Worker processes started so far, and files whose worker crashed, hung
    // or could not be started (whether or not an OCR text stood in for them).
    int workersStarted() const;
    int filesLost() const;
    // The highest resident memory seen of the pool's workers, in kilobytes.
    qint64 workerPeakKilobytes() const;

private:
    struct Job
    {
        int record;
        int file;
        QString path;
        QString ocrPath;
    };
    struct Pending
    {
        QStringList texts;
        QStringList unreadable;
        int missing = 0;
    };
    struct Taken
    {
        QString text;
        QStringList unreadable;
    };
    class Worker;

    void serve();
    bool takeJob(Job* job);
    void deliver(const Job& job, const QString& text, bool unreadable);
    void stop();

    const Settings m_settings;
    const int m_workers;
    mutable QMutex mutex;
    QWaitCondition jobsQueued;
    QWaitCondition finished;
    QQueue<Job> jobs;
    QHash<int, Pending> pending; // by queue position
    QHash<int, Taken> texts;     // by queue position
    int submitted = 0;
    int taken = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> started{0};
    std::atomic<int> lost{0};
    std::atomic<qint64> peak{0};
    std::vector<std::unique_ptr<QThread>> threads;
};

#endif // FULLTEXTEXTRACTIONPOOL_H
