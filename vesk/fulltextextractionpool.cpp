#include "fulltextextractionpool.h"

#include "vesk/core/fulltextextractor.h"
#include "vesk/core/fulltextworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Resident memory of a process in bytes; 0 when it cannot be read.
qint64 residentBytes(qint64 pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/statm", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char data[128];
    const ssize_t got = ::read(fd, data, sizeof data - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    data[got] = '\0';
    long long size = 0;
    long long resident = 0;
    if (std::sscanf(data, "%lld %lld", &size, &resident) != 2)
        return 0;
    return resident * qint64(::sysconf(_SC_PAGESIZE));
}

} // namespace

// One worker process, used by one thread of the pool only.
class FullTextExtractionPool::Worker
{
public:
    enum Outcome { Answered, Lost, Cancelled, NotStarted };

    Worker(const Settings& settings, std::atomic<int>& started)
        : settings(settings)
        , started(started)
    {
        buffer.reserve(16384); // kept across answers
    }
    ~Worker() { close(); }

    // The text of one file, as FullTextExtractor::fileText gives it.
    Outcome read(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled, QString* text)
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
        process->write(FullTextWorker::request(path, ocrPath));
        const QDeadlineTimer deadline(settings.fileTimeoutMs);
        for (;;) {
            takeOutput();
            if (FullTextWorker::takeAnswer(buffer, text)) {
                if (++served >= settings.filesPerWorker
                    || residentBytes(process->processId()) > settings.workerMemoryBytes)
                    kill();
                return Answered;
            }
            if (cancelled.load()) {
                kill();
                return Cancelled;
            }
            if (process->state() != QProcess::Running || deadline.hasExpired()) {
                kill();
                return Lost;
            }
            process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
        }
    }

    // Ends the worker; an idle worker holds nothing of value.
    void close() { kill(); }

private:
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

    // Answered when the worker is ready.
    Outcome start(const std::atomic<bool>& cancelled)
    {
        if (settings.program.isEmpty())
            return NotStarted;
        process.reset(new QProcess);
        process->setProgram(settings.program);
        process->setArguments(settings.arguments);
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
            return NotStarted;
        }
        served = 0;
        ++started;
        return Answered;
    }

    void kill()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(5000);
        process.reset();
    }

    static const int startTimeoutMs = 30000;

    const Settings& settings;
    std::atomic<int>& started;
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
        texts.insert(position, QString());
        finished.wakeAll();
        return;
    }
    Pending record;
    record.missing = paths.size();
    for (int i = 0; i < paths.size(); ++i) {
        record.texts.append(QString());
        jobs.enqueue({position, i, paths.at(i), ocrPaths.value(i)});
    }
    pending.insert(position, record);
    jobsQueued.wakeAll();
}

bool FullTextExtractionPool::takeNext(QString* text, int ms)
{
    QMutexLocker lock(&mutex);
    if (taken >= submitted || cancelled.load())
        return false;
    const QDeadlineTimer deadline(ms);
    while (!texts.contains(taken)) {
        if (!finished.wait(&mutex, deadline))
            return false;
    }
    *text = texts.take(taken);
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

void FullTextExtractionPool::deliver(const Job& job, const QString& text)
{
    QMutexLocker lock(&mutex);
    const auto record = pending.find(job.record);
    if (record == pending.end())
        return;
    record->texts[job.file] = text;
    if (--record->missing > 0)
        return;
    texts.insert(job.record, record->texts.join(QString()));
    pending.erase(record);
    finished.wakeAll();
}

void FullTextExtractionPool::serve()
{
    Worker worker(m_settings, started);
    Job job;
    while (takeJob(&job)) {
        QString text;
        if (inProcess.load()) {
            text = FullTextExtractor::fileText(job.path, job.ocrPath);
            deliver(job, text);
            continue;
        }
        switch (worker.read(job.path, job.ocrPath, cancelled, &text)) {
        case Worker::Answered:
            break;
        case Worker::Cancelled:
            return;
        case Worker::NotStarted:
            if (!inProcess.exchange(true))
                qWarning() << "the text of attached files is read in the program itself";
            text = FullTextExtractor::fileText(job.path, job.ocrPath);
            break;
        case Worker::Lost: {
            // Unreadable, as a damaged file: what a file gives when its own
            // content cannot be read, read by a fresh worker.
            ++lost;
            qWarning() << "the text worker crashed or hung on" << job.path;
            text.clear();
            const QString substitute = FullTextExtractor::substituteFile(job.path, job.ocrPath);
            if (substitute.isEmpty())
                break;
            const Worker::Outcome outcome = worker.read(substitute, QString(), cancelled, &text);
            if (outcome == Worker::Cancelled)
                return;
            if (outcome == Worker::NotStarted)
                text = FullTextExtractor::fileText(substitute, QString());
            break;
        }
        }
        deliver(job, text);
    }
}
