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
    enum Outcome { Answered, Lost, Cancelled, Missing, StartFailed, Silent };

    Worker(const Settings& settings, std::atomic<int>& started, std::atomic<qint64>& peak)
        : settings(settings)
        , started(started)
        , peak(peak)
    {
        buffer.reserve(bufferRoom); // kept across answers
    }
    ~Worker() { close(); }

    // The text of one file, as FullTextExtractor::fileText gives it, and
    // whether it was read, could not be opened or passed its bound. A file
    // the worker stops reading at its memory bound is read on by a fresh
    // worker, as long as the workers read more than a few pages each.
    Outcome read(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled, QString* text,
                 FileState* state)
    {
        text->clear();
        *state = FileState::Read;
        FullTextExtractor::PageRange range;
        // Every range reads the file this one is now.
        range.checkIdentity = true;
        range.identity = FullTextExtractor::FileIdentity::of(path);
        int shortRanges = 0;
        for (;;) {
            const Outcome outcome = readRange(path, ocrPath, cancelled, &range, text, state);
            if (outcome != Answered || range.next < 0)
                return outcome;
            if (range.next - range.first >= settings.minRangePages) {
                shortRanges = 0;
            } else if (++shortRanges >= qMax(1, settings.shortRangesLost)) {
                // Each fresh worker has room for only a few pages: reading on
                // would cost a worker every few pages, for as many pages as
                // the file claims.
                qWarning() << "fresh text workers read only" << range.next - range.first << "pages at a time of"
                           << path;
                text->clear();
                return Lost;
            }
            range.first = range.next;
        }
    }

    // Ends the worker; an idle worker holds nothing of value.
    void close() { kill(); }

private:
    // One worker's part of a file: its pages from range->first on, joined to
    // text. Answered with range->next the page to go on at when the worker
    // stopped at its memory bound, -1 when the file is read or refused.
    Outcome readRange(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled,
                      FullTextExtractor::PageRange* range, QString* text, FileState* state)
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
        range->textBefore = !text->isEmpty();
        range->budget = qMax(0, settings.fileTextLimit - text->size());
        range->next = -1;
        process->write(FullTextWorker::request(path, ocrPath, *range));
        const Outcome outcome = answer(cancelled, range, text, state);
        // An answer of megabytes leaves no buffer of its size behind.
        if (buffer.capacity() > 4 * bufferRoom) {
            buffer = QByteArray();
            buffer.reserve(bufferRoom);
        }
        return outcome;
    }

    Outcome answer(const std::atomic<bool>& cancelled, FullTextExtractor::PageRange* range, QString* text,
                   FileState* state)
    {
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
                    FullTextExtractor::joinText(*text, answer.text);
                    answer.text.clear();
                    deadline.setRemainingTime(settings.fileTimeoutMs);
                    break;
                case FullTextWorker::End:
                    FullTextExtractor::joinText(*text, answer.text);
                    answer.text.clear();
                    served();
                    return Answered;
                case FullTextWorker::Unreadable:
                case FullTextWorker::TooLarge:
                    text->clear();
                    *state = answer.kind == FullTextWorker::TooLarge ? FileState::TooLarge : FileState::Unreadable;
                    served();
                    return Answered;
                case FullTextWorker::Resume:
                    kill();
                    if (answer.page <= range->first)
                        return Lost; // no page read: no way on
                    range->next = answer.page;
                    return Answered;
                }
                // The worker keeps to the bound it was given; one that does
                // not is not trusted with more.
                if (text->size() > settings.fileTextLimit) {
                    kill();
                    text->clear();
                    *state = FileState::TooLarge;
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

    // A file is done: the worker is replaced after its number of files or
    // past its memory bound.
    void served()
    {
        if (++files >= settings.filesPerWorker || sample() > settings.workerMemoryBytes)
            kill();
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
    // run; StartFailed when none of a few attempts came up, or one started
    // and stayed silent past the start's time limit.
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
            if (outcome == Silent)
                return StartFailed; // it came up and never answered: no reason to wait again
            if (outcome != StartFailed)
                return outcome;
        }
        return StartFailed;
    }

    // What a check of the worker program tells of a start's outcome.
    static QString startError(Outcome outcome, const QString& program)
    {
        switch (outcome) {
        case Answered:
            return QString();
        case Missing:
            return QStringLiteral("找不到全文索引程序：") + program;
        default:
            return QStringLiteral("无法运行全文索引程序：") + program;
        }
    }

private:
    Outcome startOnce(const std::atomic<bool>& cancelled)
    {
        process.reset(new QProcess);
        process->setProgram(settings.program);
        // The worker ends with this program, and at once when it has ended.
        process->setArguments(
            settings.arguments
            + QStringList{QStringLiteral("--parent-pid"), QString::number(QCoreApplication::applicationPid())});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QIODevice::ReadWrite);
        // The time limit of a file starts once the worker is ready.
        const QDeadlineTimer deadline(qMax(1, settings.startTimeoutMs));
        QByteArray ready;
        if (process->waitForStarted(int(qBound<qint64>(1, deadline.remainingTime(), 30000)))) {
            while (ready.size() < int(sizeof FullTextWorker::readyMarker) && process->state() == QProcess::Running
                   && !deadline.hasExpired() && !cancelled.load()) {
                process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
                ready += process->read(qint64(sizeof FullTextWorker::readyMarker) - ready.size());
            }
        }
        if (cancelled.load()) {
            kill();
            return Cancelled;
        }
        if (ready != QByteArray(FullTextWorker::readyMarker, sizeof FullTextWorker::readyMarker)) {
            const bool silent = deadline.hasExpired() && process->state() == QProcess::Running;
            qWarning() << "text worker" << settings.program
                       << (silent ? "started and did not answer" : "did not start:") << process->errorString();
            kill();
            return silent ? Silent : StartFailed;
        }
        files = 0;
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
        while (highest > known && !peak.compare_exchange_weak(known, highest)) { }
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

    static const int bufferRoom = 16384;

    const Settings& settings;
    std::atomic<int>& started;
    std::atomic<qint64>& peak; // kilobytes
    std::unique_ptr<QProcess> process;
    QByteArray buffer;
    int files = 0; // served by this worker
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
    return Worker::startError(outcome, current.program);
}

QString FullTextExtractionPool::checkWorker(const std::function<bool()>& cancelled, bool* wasCancelled)
{
    const Settings& current = settings();
    Worker::Outcome outcome = Worker::StartFailed;
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> thread(QThread::create([&current, &outcome, &stop]() {
        std::atomic<int> started{0};
        std::atomic<qint64> peak{0};
        Worker worker(current, started, peak);
        outcome = worker.start(stop);
    }));
    thread->start();
    while (!thread->wait(15)) {
        QCoreApplication::processEvents();
        if (!stop.load() && cancelled && cancelled())
            stop.store(true);
    }
    *wasCancelled = stop.load() || outcome == Worker::Cancelled;
    return *wasCancelled ? QString() : Worker::startError(outcome, current.program);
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
    record.paths = paths;
    record.lengths.fill(0, paths.size());
    record.states.fill(FileState::Read, paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        record.texts.append(QString());
        jobs.enqueue({position, i, paths.at(i), ocrPaths.value(i)});
    }
    pending.insert(position, record);
    jobsQueued.wakeAll();
}

bool FullTextExtractionPool::takeNext(QString* text, int ms, QStringList* unreadable, QStringList* tooLarge)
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
    held -= record.text.size();
    // Files of later records may be begun again.
    jobsQueued.wakeAll();
    *text = record.text;
    if (unreadable)
        *unreadable = record.unreadable;
    if (tooLarge)
        *tooLarge = record.tooLarge;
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
        held = 0;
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
    // Files of the next record to be taken are always begun (they lead the
    // queue); those of later records wait while the texts read ahead hold
    // their bound.
    while (!stopping.load()
           && (jobs.isEmpty() || (held > m_settings.heldTextLimit && jobs.head().record != taken)))
        jobsQueued.wait(&mutex);
    if (stopping.load())
        return false;
    *job = jobs.dequeue();
    return true;
}

void FullTextExtractionPool::deliver(const Job& job, const QString& text, FileState state)
{
    QMutexLocker lock(&mutex);
    const auto record = pending.find(job.record);
    if (record == pending.end())
        return;
    record->states[job.file] = state;
    // The record's text, once it passes its bound, is not kept: the sizes of
    // its files' texts tell which took it past.
    const qint64 limit = qint64(m_settings.recordTextLimit);
    if (state == FileState::Read && !text.isEmpty()) {
        record->lengths[job.file] = text.size();
        record->length += text.size() + 1;
        if (record->length - 1 <= limit) {
            record->texts[job.file] = text;
            held += text.size();
        } else {
            for (QString& kept : record->texts) {
                held -= kept.size();
                kept.clear();
            }
        }
    }
    if (--record->missing > 0)
        return;
    Taken whole;
    const bool overflow = record->length - 1 > limit;
    qint64 joined = -1;
    for (int i = 0; i < record->paths.size(); ++i) {
        if (record->lengths.at(i) > 0)
            joined += record->lengths.at(i) + 1;
        if (record->states.at(i) == FileState::Unreadable)
            whole.unreadable.append(record->paths.at(i));
        else if (record->states.at(i) == FileState::TooLarge
                 || (overflow && record->lengths.at(i) > 0 && joined > limit))
            whole.tooLarge.append(record->paths.at(i));
        else if (whole.tooLarge.isEmpty())
            FullTextExtractor::joinText(whole.text, record->texts.at(i));
    }
    if (!whole.tooLarge.isEmpty())
        whole.text.clear();
    for (const QString& kept : qAsConst(record->texts))
        held -= kept.size();
    held += whole.text.size();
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
        FileState state = FileState::Read;
        const Worker::Outcome outcome = worker.read(job.path, job.ocrPath, cancelled, &text, &state);
        switch (outcome) {
        case Worker::Answered:
            break;
        case Worker::Cancelled:
            return;
        case Worker::Missing: // gone since the caller checked: never read here
        case Worker::StartFailed:
        case Worker::Silent:
            ++lost;
            state = FileState::Unreadable;
            qWarning() << "no text worker could be started for" << job.path;
            break;
        case Worker::Lost: {
            // The file's own content could not be read: a PDF or OFD file's
            // OCR text stands in, as for a damaged file, read by a fresh
            // worker. Without it the file is unreadable.
            ++lost;
            qWarning() << "the text worker crashed, hung, ran out of memory or read too few pages at a time of"
                       << job.path;
            text.clear();
            state = FileState::Unreadable;
            const QString substitute = FullTextExtractor::substituteFile(job.path, job.ocrPath);
            if (!substitute.isEmpty()) {
                FileState ocr = FileState::Read;
                const Worker::Outcome again = worker.read(substitute, QString(), cancelled, &text, &ocr);
                if (again == Worker::Cancelled)
                    return;
                if (again != Worker::Answered || ocr != FileState::Read)
                    text.clear();
                if (again == Worker::Answered && ocr == FileState::TooLarge)
                    state = FileState::TooLarge;
                else if (!text.isEmpty())
                    state = FileState::Read;
            }
            break;
        }
        }
        deliver(job, text, state);
    }
}
