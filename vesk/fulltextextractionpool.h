#ifndef FULLTEXTEXTRACTIONPOOL_H
#define FULLTEXTEXTRACTIONPOOL_H

#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>

#include "vesk/core/fulltextextractor.h"

#include <atomic>
#include <functional>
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
// file is read whole in bounded memory. Every range of pages checks that the
// file is still the one whose reading began (device, inode, size and
// modification time): a file replaced or changed between ranges is
// unreadable. When a worker crashes on a file, is stopped by its memory cap,
// or gives nothing within the time limit (it counts from the last page or
// part of a text given), or when fresh workers stop after a few pages again and again (each
// page costs the memory of a range), a PDF or OFD file is lost and gives the
// text of its OCR text file instead (read by a fresh worker); a file that has
// no such text, a PDF or OFD file that cannot be opened and has none, and a
// file for which no worker could be started after a few attempts, is
// unreadable: its record's text is taken back with the file named, so that
// the caller can keep what the record had before. A file's text is bounded:
// the worker stops reading it at the bound, and the file is too large, named
// as well; so is a file that takes its record's text past the record's
// bound. Files are never read in this process: without a worker program
// that runs, every file is unreadable, so callers ask checkWorker() before
// they begin.
//
// The pages of a file, and the files of a record, are joined with a line
// break between any two that give text (FullTextExtractor::joinText).
class FullTextExtractionPool
{
public:
    struct Settings
    {
        // The worker program and its arguments.
        QString program;
        QStringList arguments;
        // Time limit of a file's progress: a file that gives no page and no
        // part of its text for this long is lost. A long file that keeps
        // giving pages, or a long text that keeps coming, is read to its end.
        int fileTimeoutMs = 10000;
        // A worker is replaced after this many files,
        int filesPerWorker = 200;
        // or when its resident memory passes this.
        qint64 workerMemoryBytes = qint64(384) * 1024 * 1024;
        // A worker whose resident memory passes this while it reads a file is
        // stopped, and the file counts as lost (the worker also caps its own
        // address space where it can).
        qint64 workerMemoryCapBytes = qint64(1024) * 1024 * 1024;
        // Starts tried for one file before it counts as unreadable; a worker
        // that started and is silent past startTimeoutMs is given up without
        // another attempt.
        int startAttempts = 3;
        int startTimeoutMs = 10000;
        // The UTF-16 units one file's text may take, the line breaks between
        // its pages included: a file whose text passes it is too large. The
        // worker stops reading there; the ranges of a file's pages read by
        // fresh workers share the one bound.
        int fileTextLimit = 32 * 1024 * 1024;
        // The units a record's text may take, its files' texts and the line
        // breaks between them: the files that take it past are too large.
        int recordTextLimit = 128 * 1024 * 1024;
        // The units the texts of records read ahead may hold together, the
        // next record's aside: past it no file of a later record is begun
        // until the caller takes what is read. The record the caller took
        // last counts until it comes back for the next one (takeNext): a
        // record past the bound holds back even the next record's files, so
        // that the caller writes one such record while none is read.
        qint64 heldTextLimit = 64 * 1024 * 1024;
        // A worker that stops after fewer pages of a file than minRangePages
        // (not at its end) read a short range; after shortRangesLost short
        // ranges in a row the file is lost.
        int minRangePages = 50;
        int shortRangesLost = 2;
    };
    // The settings of the pools made from now on. The program defaults to
    // "vesk-textworker" beside the running program.
    static Settings& settings();
    // "" when the worker program of settings() is there and starts; else
    // "找不到全文索引程序：" or "无法运行全文索引程序：" and its path. The
    // window paints meanwhile, its user input waiting.
    static QString checkWorker();
    // The same while the caller's thread processes all its events (a
    // progress dialog's cancel among them) and asks cancelled() every few
    // milliseconds: true ends the wait at once, stops the worker being
    // started, and gives "" with *wasCancelled.
    static QString checkWorker(const std::function<bool()>& cancelled, bool* wasCancelled);
    // The environment the workers run in: this program's, with the C
    // library's heap in huge pages.
    static QProcessEnvironment workerEnvironment();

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
    // The same for files the caller opened and checked: at the same
    // positions the identities they had (an OCR text file's that does not
    // exist for none). A worker reads a file only when it is still the file
    // of that identity; another file at its path is unreadable.
    void submit(const QStringList& paths, const QStringList& ocrPaths,
                const QVector<FullTextExtractor::FileIdentity>& identities,
                const QVector<FullTextExtractor::FileIdentity>& ocrIdentities);
    // The text of the next record in queue order once it has been read,
    // waiting at most ms milliseconds; false when it is not read yet or when
    // nothing is queued. unreadable, when given, receives the paths of the
    // record's files that could not be read, and tooLarge those whose text
    // passes its bound (their texts are missing from text; with any file too
    // large, text is empty). Asking tells the pool that the caller is done
    // with the record it took before (see Settings::heldTextLimit). noWorker,
    // when given, receives the files that no worker could be started for
    // (never tried: workerFailure() tells why); without it they are unreadable.
    bool takeNext(QString* text, int ms, QStringList* unreadable = nullptr, QStringList* tooLarge = nullptr,
                  QStringList* noWorker = nullptr);
    // Why no worker could be started for a file, in Chinese ("" while every
    // file found one).
    QString workerFailure() const;
    // Records queued and not taken yet.
    int outstanding() const;
    // Drops the queued records and stops the workers, killing those in the
    // middle of a file; what was queued is never taken.
    void cancel();
    // Worker processes started so far, and files whose worker crashed, hung
    // or could not be started, or that cost a fresh worker every few pages
    // (whether or not an OCR text stood in for them).
    int workersStarted() const;
    int filesLost() const;
    // The highest resident memory seen of the pool's workers, in kilobytes.
    qint64 workerPeakKilobytes() const;

private:
    struct Job
    {
        int record = 0;
        int file = 0;
        QString path;
        QString ocrPath;
        bool checked = false; // identities given by the caller
        FullTextExtractor::FileIdentity identity;
        FullTextExtractor::FileIdentity ocrIdentity;
    };
    enum class FileState { Read, Unreadable, TooLarge, NoWorker };
    struct Pending
    {
        QStringList paths;
        QStringList texts;
        QVector<int> lengths; // of texts, kept when the texts are dropped
        QVector<FileState> states;
        qint64 length = 0; // of the texts given so far, each with a line break
        int missing = 0;
    };
    struct Taken
    {
        QString text;
        QStringList unreadable;
        QStringList tooLarge;
        QStringList noWorker;
    };
    class Worker;

    void serve();
    bool takeJob(Job* job);
    void deliver(const Job& job, QString&& text, FileState state);
    Taken join(Pending&& record) const;
    void stop();

    const Settings m_settings;
    const int m_workers;
    mutable QMutex mutex;
    QString noWorkerCause; // why no worker could be started for a file, when one could not
    QWaitCondition jobsQueued;
    QWaitCondition finished;
    QQueue<Job> jobs;
    QHash<int, Pending> pending; // by queue position
    QHash<int, Taken> texts;     // by queue position
    int submitted = 0;
    int taken = 0;
    qint64 held = 0; // units of the texts in pending and texts
    qint64 lent = 0; // units of the record the caller took last
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> started{0};
    std::atomic<int> lost{0};
    std::atomic<qint64> peak{0};
    std::vector<std::unique_ptr<QThread>> threads;
};

#endif // FULLTEXTEXTRACTIONPOOL_H
