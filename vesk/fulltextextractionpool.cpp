#include "fulltextextractionpool.h"

#include "vesk/core/besidewindow.h"
#include "vesk/core/fulltextextractor.h"
#include "vesk/core/fulltextworker.h"
#include "vesk/core/workermemory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

// One worker process, used by one thread of the pool only.
class FullTextExtractionPool::Worker
{
public:
    enum Outcome { Answered, Lost, Cancelled, Missing, StartFailed };

    Worker(const Settings& settings, std::atomic<int>& started, std::atomic<qint64>& peak)
        : settings(settings)
        , started(started)
        , peak(peak)
    {
        buffer.reserve(16384); // kept across answers
    }
    ~Worker() { close(); }

    // The text of one file, as FullTextExtractor::fileText gives it, and
    // whether the file could not be opened. A file the worker stops reading
    // at its memory bound is read on by a fresh worker, as often as it takes.
    Outcome read(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled, QString* text,
                 bool* unreadable)
    {
        text->clear();
        *unreadable = false;
        int first = 0;
        Outcome outcome;
        do
            outcome = readRange(path, ocrPath, cancelled, &first, text, unreadable);
        while (outcome == Answered && first > 0);
        return outcome;
    }

    // Ends the worker; an idle worker holds nothing of value.
    void close() { kill(); }

private:
    // One worker's part of a file: its pages from *first on, appended to
    // text. Answered with *first the page to go on at when the worker
    // stopped at its memory bound, with *first 0 when the file is read.
    Outcome readRange(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled, int* first,
                      QString* text, bool* unreadable)
    {
        // A worker that died between two files is replaced before it is given one.
        if (process && process->waitForFinished(0))
            process.reset();
        if (!process) {
            const Outcome outcome = start(cancelled);
            if (outcome != Answered)
                return outcome;
        }
        buffer.resize(0);
        process->write(FullTextWorker::request(path, ocrPath, *first, !text->isEmpty()));
        // The time limit counts from the last sign of progress: the request,
        // then each page read.
        QDeadlineTimer deadline(settings.fileTimeoutMs);
        FullTextWorker::Answer answer;
        for (;;) {
            takeOutput();
            int at = 0;
            int length;
            while ((length = FullTextWorker::takeMessage(buffer, at, &answer)) > 0) {
                at += length;
                switch (answer.kind) {
                case FullTextWorker::Page:
                    text->append(answer.text);
                    deadline.setRemainingTime(settings.fileTimeoutMs);
                    break;
                case FullTextWorker::End:
                    text->append(answer.text);
                    *first = 0;
                    if (++served >= settings.filesPerWorker || sample() > settings.workerMemoryBytes)
                        kill();
                    return Answered;
                case FullTextWorker::Unreadable:
                    text->clear();
                    *first = 0;
                    *unreadable = true;
                    if (++served >= settings.filesPerWorker || sample() > settings.workerMemoryBytes)
                        kill();
                    return Answered;
                case FullTextWorker::Resume:
                    kill();
                    if (answer.page <= *first)
                        return Lost; // no page read: no way on
                    *first = answer.page;
                    return Answered;
                }
            }
            if (length < 0) {
                kill();
                return Lost;
            }
            buffer.remove(0, at);
            if (cancelled.load()) {
                kill();
                return Cancelled;
            }
            if (process->state() != QProcess::Running || deadline.hasExpired()
                || sample() > settings.workerMemoryCapBytes) {
                kill();
                return Lost;
            }
            process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
        }
    }

    // Appends what the worker wrote to the buffer. Read through a chunk of
    // our own: taking the device's whole buffer would cost it a fresh one for
    // every answer.
    void takeOutput()
    {
        char chunk[16384];
        qint64 got;
        while ((got = process->read(chunk, sizeof chunk)) > 0)
            buffer.append(chunk, int(got));
    }

public:
    // Answered when the worker is ready; Missing when there is no program to
    // run; StartFailed when none of a few attempts came up.
    Outcome start(const std::atomic<bool>& cancelled)
    {
        const QFileInfo program(settings.program);
        if (settings.program.isEmpty() || !program.isFile() || !program.isExecutable())
            return Missing;
        const int attempts = qMax(1, settings.startAttempts);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (attempt > 0) {
                // A start that failed for want of memory or processes may
                // succeed a moment later.
                const QDeadlineTimer pause(100 * attempt);
                while (!pause.hasExpired() && !cancelled.load())
                    QThread::msleep(10);
            }
            const Outcome outcome = startOnce(cancelled);
            if (outcome != StartFailed)
                return outcome;
        }
        return StartFailed;
    }

private:
    Outcome startOnce(const std::atomic<bool>& cancelled)
    {
        process.reset(new QProcess);
        process->setProgram(settings.program);
        // The worker ends with this program, and at once when it has ended.
        process->setArguments(settings.arguments
                              + QStringList{QStringLiteral("--parent-pid"),
                                            QString::number(QCoreApplication::applicationPid())});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QIODevice::ReadWrite);
        // The time limit of a file starts once the worker is ready.
        const QDeadlineTimer deadline(startTimeoutMs);
        QByteArray ready;
        if (process->waitForStarted(startTimeoutMs)) {
            while (ready.size() < int(sizeof FullTextWorker::readyMarker) && process->state() == QProcess::Running
                   && !deadline.hasExpired() && !cancelled.load()) {
                process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
                ready += process->read(qint64(sizeof FullTextWorker::readyMarker) - ready.size());
            }
        }
        if (cancelled.load()) {
            kill();
            return Cancelled;
        }
        if (ready != QByteArray(FullTextWorker::readyMarker, sizeof FullTextWorker::readyMarker)) {
            qWarning() << "text worker" << settings.program << "did not start:" << process->errorString();
            kill();
            return StartFailed;
        }
        served = 0;
        ++started;
        return Answered;
    }

    // The worker's resident memory in bytes (0 when it cannot be read); its
    // highest goes into the pool's peak.
    qint64 sample()
    {
        qint64 resident = 0;
        qint64 highest = 0;
        if (!process || !WorkerMemory::read(process->processId(), &resident, &highest))
            return 0;
        highest = qMax(resident, highest);
        qint64 known = peak.load();
        while (highest > known && !peak.compare_exchange_weak(known, highest)) {
        }
        return resident * 1024;
    }

    void kill()
    {
        if (!process)
            return;
        sample();
        process->kill();
        process->waitForFinished(5000);
        process.reset();
    }

    static const int startTimeoutMs = 30000;

    const Settings& settings;
    std::atomic<int>& started;
    std::atomic<qint64>& peak; // kilobytes
    std::unique_ptr<QProcess> process;
    QByteArray buffer;
    int served = 0;
};

FullTextExtractionPool::Settings& FullTextExtractionPool::settings()
{
    static Settings settings = []() {
        Settings defaults;
        defaults.program = QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-textworker");
        return defaults;
    }();
    return settings;
}

QString FullTextExtractionPool::checkWorker()
{
    const Settings& current = settings();
    Worker::Outcome outcome = Worker::StartFailed;
    // A program that is slow to come up does not freeze the window.
    runBesideWindow([&current, &outcome]() {
        std::atomic<int> started{0};
        std::atomic<qint64> peak{0};
        const std::atomic<bool> cancelled{false};
        Worker worker(current, started, peak);
        outcome = worker.start(cancelled);
    });
    switch (outcome) {
    case Worker::Answered:
        return QString();
    case Worker::Missing:
        return QStringLiteral("找不到全文索引程序：") + current.program;
    default:
        return QStringLiteral("无法运行全文索引程序：") + current.program;
    }
}

FullTextExtractionPool::FullTextExtractionPool(int workers)
    : m_settings(settings())
    , m_workers(workers > 0 ? workers : qBound(1, QThread::idealThreadCount(), 4))
{
    for (int i = 0; i < m_workers; ++i) {
        threads.emplace_back(QThread::create([this]() { serve(); }));
        threads.back()->start();
    }
}

FullTextExtractionPool::~FullTextExtractionPool()
{
    cancel();
}

int FullTextExtractionPool::workers() const
{
    return m_workers;
}

void FullTextExtractionPool::submit(const QStringList& paths, const QStringList& ocrPaths)
{
    QMutexLocker lock(&mutex);
    const int position = submitted++;
    if (cancelled.load()) {
        taken = submitted;
        return;
    }
    if (paths.isEmpty()) {
        texts.insert(position, Taken());
        finished.wakeAll();
        return;
    }
    Pending record;
    record.missing = paths.size();
    for (int i = 0; i < paths.size(); ++i) {
        record.texts.append(QString());
        record.unreadable.append(QString());
        jobs.enqueue({position, i, paths.at(i), ocrPaths.value(i)});
    }
    pending.insert(position, record);
    jobsQueued.wakeAll();
}

bool FullTextExtractionPool::takeNext(QString* text, int ms, QStringList* unreadable)
{
    QMutexLocker lock(&mutex);
    if (taken >= submitted || cancelled.load())
        return false;
    const QDeadlineTimer deadline(ms);
    while (!texts.contains(taken)) {
        if (!finished.wait(&mutex, deadline))
            return false;
    }
    Taken record = texts.take(taken);
    *text = record.text;
    if (unreadable)
        *unreadable = record.unreadable;
    ++taken;
    return true;
}

int FullTextExtractionPool::outstanding() const
{
    QMutexLocker lock(&mutex);
    return submitted - taken;
}

void FullTextExtractionPool::cancel()
{
    cancelled.store(true);
    stop();
}

int FullTextExtractionPool::workersStarted() const
{
    return started.load();
}

int FullTextExtractionPool::filesLost() const
{
    return lost.load();
}

qint64 FullTextExtractionPool::workerPeakKilobytes() const
{
    return peak.load();
}

void FullTextExtractionPool::stop()
{
    {
        QMutexLocker lock(&mutex);
        stopping.store(true);
        jobs.clear();
        pending.clear();
        texts.clear();
        taken = submitted;
    }
    jobsQueued.wakeAll();
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
    threads.clear();
}

bool FullTextExtractionPool::takeJob(Job* job)
{
    QMutexLocker lock(&mutex);
    while (jobs.isEmpty() && !stopping.load())
        jobsQueued.wait(&mutex);
    if (stopping.load())
        return false;
    *job = jobs.dequeue();
    return true;
}

void FullTextExtractionPool::deliver(const Job& job, const QString& text, bool unreadable)
{
    QMutexLocker lock(&mutex);
    const auto record = pending.find(job.record);
    if (record == pending.end())
        return;
    record->texts[job.file] = text;
    if (unreadable)
        record->unreadable[job.file] = job.path;
    if (--record->missing > 0)
        return;
    Taken whole;
    whole.text = record->texts.join(QString());
    for (const QString& path : qAsConst(record->unreadable)) {
        if (!path.isEmpty())
            whole.unreadable.append(path);
    }
    texts.insert(job.record, whole);
    pending.erase(record);
    finished.wakeAll();
}

void FullTextExtractionPool::serve()
{
    Worker worker(m_settings, started, peak);
    Job job;
    while (takeJob(&job)) {
        QString text;
        bool unreadable = false;
        const Worker::Outcome outcome = worker.read(job.path, job.ocrPath, cancelled, &text, &unreadable);
        switch (outcome) {
        case Worker::Answered:
            break;
        case Worker::Cancelled:
            return;
        case Worker::Missing: // gone since the caller checked: never read here
        case Worker::StartFailed:
            ++lost;
            unreadable = true;
            qWarning() << "no text worker could be started for" << job.path;
            break;
        case Worker::Lost: {
            // The file's own content could not be read: a PDF or OFD file's
            // OCR text stands in, as for a damaged file, read by a fresh
            // worker. Without it the file is unreadable.
            ++lost;
            qWarning() << "the text worker crashed, hung or ran out of memory on" << job.path;
            text.clear();
            const QString substitute = FullTextExtractor::substituteFile(job.path, job.ocrPath);
            if (!substitute.isEmpty()) {
                bool damaged = false;
                const Worker::Outcome again = worker.read(substitute, QString(), cancelled, &text, &damaged);
                if (again == Worker::Cancelled)
                    return;
                if (again != Worker::Answered)
                    text.clear();
            }
            unreadable = text.isEmpty();
            break;
        }
        }
        deliver(job, text, unreadable);
    }
}
