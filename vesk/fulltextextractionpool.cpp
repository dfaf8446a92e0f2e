#include "fulltextextractionpool.h"

#include "vesk/core/besidewindow.h"
#include "vesk/core/fulltextextractor.h"
#include "vesk/core/fulltextworker.h"
#include "vesk/core/workermemory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <cstring>

// One worker process, used by one thread of the pool only.
class FullTextExtractionPool::Worker
{
public:
    enum Outcome { Answered, Lost, Cancelled, Missing, StartFailed, Silent };

    Worker(const Settings& settings, std::atomic<int>& started, std::atomic<qint64>& peak)
        : settings(settings)
        , started(started)
        , peak(peak)
    { }
    ~Worker() { close(); }

    // Why the last start failed, in Chinese.
    QString startFailure;

    // The text of one file, as FullTextExtractor::fileText gives it, and
    // whether it was read, could not be opened or passed its bound. A file
    // the worker stops reading at its memory bound is read on by a fresh
    // worker, as long as the workers read more than a few pages each.
    // Without given identities the file is the one its path names now; with
    // them, the file (and its OCR text file) the caller checked.
    Outcome read(const QString& path, const QString& ocrPath, const std::atomic<bool>& cancelled, QString* text,
                 FileState* state, const FullTextExtractor::FileIdentity* identity = nullptr,
                 const FullTextExtractor::FileIdentity* ocrIdentity = nullptr)
    {
        text->clear();
        *state = FileState::Read;
        FullTextExtractor::PageRange range;
        // Every range reads the file this one is now, or the one checked.
        range.checkIdentity = true;
        range.identity = identity ? *identity : FullTextExtractor::FileIdentity::of(path);
        range.checkOcrIdentity = ocrIdentity != nullptr;
        if (ocrIdentity)
            range.ocrIdentity = *ocrIdentity;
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
        reading = false;
        incoming = QString();
        range->textBefore = !text->isEmpty();
        range->budget = qMax(0, settings.fileTextLimit - text->size());
        range->next = -1;
        process->write(FullTextWorker::request(path, ocrPath, *range));
        return answer(cancelled, range, text, state);
    }

    Outcome answer(const std::atomic<bool>& cancelled, FullTextExtractor::PageRange* range, QString* text,
                   FileState* state)
    {
        // The time limit counts from the last sign of progress: the request,
        // then any part of the answer (a file's long text comes in many
        // parts, each a sign that the worker is not stuck).
        QDeadlineTimer deadline(settings.fileTimeoutMs);
        FullTextWorker::Answer answer;
        for (;;) {
            bool progress = false;
            for (;;) {
                int taken;
                while ((taken = takeMessage(&answer)) > 0) {
                    switch (answer.kind) {
                    case FullTextWorker::Page:
                        FullTextExtractor::joinText(*text, answer.text);
                        answer.text.clear();
                        break;
                    case FullTextWorker::End:
                        FullTextExtractor::joinText(*text, answer.text);
                        answer.text.clear();
                        served();
                        return Answered;
                    case FullTextWorker::Unreadable:
                    case FullTextWorker::TooLarge:
                        text->clear();
                        *state = answer.kind == FullTextWorker::TooLarge ? FileState::TooLarge
                                                                          : FileState::Unreadable;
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
                if (taken == pastBound) {
                    // A text announced past the file's bound is not taken.
                    kill();
                    text->clear();
                    *state = FileState::TooLarge;
                    return Answered;
                }
                if (taken < 0) {
                    kill();
                    return Lost;
                }
                if (!takeOutput())
                    break;
                progress = true;
            }
            if (progress)
                deadline.setRemainingTime(settings.fileTimeoutMs);
            if (cancelled.load()) {
                kill();
                return Cancelled;
            }
            if (process->state() != QProcess::Running || deadline.hasExpired() || pastCap()) {
                kill();
                return Lost;
            }
            process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
        }
    }

    // The next whole message of the answer, 0 while there is none, -1 when
    // the worker wrote something else, pastBound when it announces a text
    // longer than a file's may be. A message's text goes into its own string
    // as it comes (see takeOutput).
    int takeMessage(FullTextWorker::Answer* answer)
    {
        if (!reading) {
            const int length = FullTextWorker::takeHead(buffer, 0, &head);
            if (length <= 0)
                return length;
            if (qint64(head.units) > qint64(settings.fileTextLimit))
                return pastBound;
            buffer.remove(0, length);
            reading = true;
            incoming = QString(int(head.units), Qt::Uninitialized);
            filled = 0;
        }
        const qint64 whole = qint64(head.units) * qint64(sizeof(ushort));
        const int part = int(qMin<qint64>(whole - filled, buffer.size()));
        if (part > 0) {
            std::memcpy(reinterpret_cast<char*>(incoming.data()) + filled, buffer.constData(), size_t(part));
            buffer.remove(0, part);
            filled += part;
        }
        if (filled < whole)
            return 0;
        reading = false;
        answer->kind = head.kind;
        answer->page = head.page;
        answer->text = std::move(incoming);
        incoming = QString();
        return 1;
    }

    // A file is done: the worker is replaced after its number of files or
    // past its memory bound.
    void served()
    {
        if (++files >= settings.filesPerWorker || sample() > settings.workerMemoryBytes)
            kill();
    }

    // Takes some of what the worker wrote: the rest of a text being read
    // straight into its string, else into the buffer through a chunk of our
    // own (taking the device's whole buffer would cost it a fresh one for
    // every answer). False when there was nothing.
    bool takeOutput()
    {
        qint64 got;
        if (reading && buffer.isEmpty()) {
            const qint64 rest = qint64(head.units) * qint64(sizeof(ushort)) - filled;
            got = rest > 0 ? process->read(reinterpret_cast<char*>(incoming.data()) + filled, rest) : 0;
            if (got > 0)
                filled += got;
        } else {
            char chunk[16384];
            got = process->read(chunk, sizeof chunk);
            if (got > 0)
                buffer.append(chunk, int(got));
        }
        return got > 0;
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
        process->setProcessEnvironment(FullTextExtractionPool::workerEnvironment());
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
            startFailure = silent                                            ? QStringLiteral("启动后没有应答")
                           : process->error() == QProcess::FailedToStart ? QStringLiteral("无法启动进程（系统的进程、内存或打开的文件不足，或程序无法运行）")
                           : process->state() != QProcess::Running       ? QStringLiteral("启动后即退出")
                                                                           : QStringLiteral("启动失败");
            kill();
            return silent ? Silent : StartFailed;
        }
        files = 0;
        ++started;
        return Answered;
    }

    // Whether the worker's memory passes its cap while it reads: looked at
    // every few milliseconds, not at every part of an answer (the worker
    // caps its own address space as well).
    bool pastCap()
    {
        if (sampled.isValid() && !sampled.hasExpired(sampleMs))
            return false;
        sampled.start();
        return sample() > settings.workerMemoryCapBytes;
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

    static const int sampleMs = 10;
    static const int pastBound = -2;

    const Settings& settings;
    std::atomic<int>& started;
    std::atomic<qint64>& peak; // kilobytes
    std::unique_ptr<QProcess> process;
    // What the worker wrote and is not taken yet; while reading, the text
    // of the message whose head is in head, filled bytes of it so far.
    QByteArray buffer;
    bool reading = false;
    FullTextWorker::Head head;
    QString incoming;
    qint64 filled = 0;
    int files = 0; // served by this worker
    QElapsedTimer sampled; // since the last look at its memory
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

QProcessEnvironment FullTextExtractionPool::workerEnvironment()
{
    // The PDF library keeps every page's objects until the worker ends, so a
    // worker's heap grows by some 200 KB a page, all of it fresh memory, and
    // on a virtual machine a fault for each small page of it costs as much as
    // reading the text. The C library's heap in huge pages, where the system
    // gives them on request, takes it in a few faults: the workers read a
    // fifth to a third more files in the same time.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString name = QStringLiteral("GLIBC_TUNABLES");
    const QString hugePages = QStringLiteral("glibc.malloc.hugetlb=1");
    const QString tunables = environment.value(name);
    if (!tunables.contains(QStringLiteral("glibc.malloc.hugetlb=")))
        environment.insert(name, tunables.isEmpty() ? hugePages : tunables + QLatin1Char(':') + hugePages);
    return environment;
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
    submit(paths, ocrPaths, {}, {});
}

void FullTextExtractionPool::submit(const QStringList& paths, const QStringList& ocrPaths,
                                    const QVector<FullTextExtractor::FileIdentity>& identities,
                                    const QVector<FullTextExtractor::FileIdentity>& ocrIdentities)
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
        Job job;
        job.record = position;
        job.file = i;
        job.path = paths.at(i);
        job.ocrPath = ocrPaths.value(i);
        if (i < identities.size()) {
            job.checked = true;
            job.identity = identities.at(i);
            job.ocrIdentity = ocrIdentities.value(i);
        }
        jobs.enqueue(job);
    }
    pending.insert(position, record);
    jobsQueued.wakeAll();
}

bool FullTextExtractionPool::takeNext(QString* text, int ms, QStringList* unreadable, QStringList* tooLarge,
                                      QStringList* noWorker)
{
    QMutexLocker lock(&mutex);
    // The caller is back for the next record: it is done with the last one.
    if (lent > 0) {
        lent = 0;
        jobsQueued.wakeAll();
    }
    if (taken >= submitted || cancelled.load())
        return false;
    const QDeadlineTimer deadline(ms);
    while (!texts.contains(taken)) {
        if (!finished.wait(&mutex, deadline))
            return false;
    }
    Taken record = texts.take(taken);
    held -= record.text.size();
    lent = record.text.size();
    // Files of later records may be begun again.
    jobsQueued.wakeAll();
    *text = std::move(record.text);
    // Without a list of their own, files no worker tried are unreadable.
    if (!noWorker)
        record.unreadable.append(record.noWorker);
    else
        *noWorker = std::move(record.noWorker);
    if (unreadable)
        *unreadable = std::move(record.unreadable);
    if (tooLarge)
        *tooLarge = std::move(record.tooLarge);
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
        lent = 0;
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
    // Files of the next record to be taken are begun unless the caller
    // still has a record past the bound in hand (it comes back for the next
    // one once it is done with it); those of later records wait while the
    // texts read ahead hold their bound, the caller's record among them.
    auto waiting = [this]() {
        if (jobs.isEmpty())
            return true;
        if (jobs.head().record == taken)
            return lent > m_settings.heldTextLimit;
        return held + lent > m_settings.heldTextLimit;
    };
    while (!stopping.load() && waiting())
        jobsQueued.wait(&mutex);
    if (stopping.load())
        return false;
    *job = jobs.dequeue();
    return true;
}

void FullTextExtractionPool::deliver(const Job& job, QString&& text, FileState state)
{
    Pending done;
    {
        QMutexLocker lock(&mutex);
        const auto record = pending.find(job.record);
        if (record == pending.end())
            return;
        record->states[job.file] = state;
        // The record's text, once it passes its bound, is not kept: the sizes
        // of its files' texts tell which took it past.
        const qint64 limit = qint64(m_settings.recordTextLimit);
        if (state == FileState::Read && !text.isEmpty()) {
            record->lengths[job.file] = text.size();
            record->length += text.size() + 1;
            if (record->length - 1 <= limit) {
                held += text.size();
                record->texts[job.file] = std::move(text);
            } else {
                for (QString& kept : record->texts) {
                    held -= kept.size();
                    kept = QString();
                }
            }
        }
        text = QString();
        if (--record->missing > 0)
            return;
        done = std::move(*record);
        pending.erase(record);
    }
    // The texts are joined outside the lock, so that the caller taking the
    // record before and the workers delivering others never wait for it;
    // they still count as held until the record is there to take.
    qint64 parts = 0;
    for (const QString& kept : qAsConst(done.texts))
        parts += kept.size();
    Taken whole = join(std::move(done));
    QMutexLocker lock(&mutex);
    if (stopping.load())
        return;
    held += whole.text.size() - parts;
    texts.insert(job.record, std::move(whole));
    finished.wakeAll();
}

FullTextExtractionPool::Taken FullTextExtractionPool::join(Pending&& record) const
{
    Taken whole;
    const qint64 limit = qint64(m_settings.recordTextLimit);
    const bool overflow = record.length - 1 > limit;
    qint64 joined = -1;
    for (int i = 0; i < record.paths.size(); ++i) {
        if (record.lengths.at(i) > 0)
            joined += record.lengths.at(i) + 1;
        if (record.states.at(i) == FileState::Unreadable)
            whole.unreadable.append(record.paths.at(i));
        else if (record.states.at(i) == FileState::NoWorker)
            whole.noWorker.append(record.paths.at(i));
        else if (record.states.at(i) == FileState::TooLarge
                 || (overflow && record.lengths.at(i) > 0 && joined > limit))
            whole.tooLarge.append(record.paths.at(i));
    }
    if (!whole.tooLarge.isEmpty())
        return whole;
    // Each file's text is let go once it is joined, and the first one grows
    // in place into the whole: the join holds little more than the text.
    for (int i = 0; i < record.texts.size(); ++i) {
        QString& part = record.texts[i];
        if (part.isEmpty())
            continue;
        if (whole.text.isEmpty()) {
            whole.text = std::move(part);
            whole.text.reserve(int(qMin<qint64>(record.length, limit)));
        } else {
            FullTextExtractor::joinText(whole.text, part);
        }
        part = QString();
    }
    return whole;
}

void FullTextExtractionPool::serve()
{
    Worker worker(m_settings, started, peak);
    Job job;
    while (takeJob(&job)) {
        QString text;
        FileState state = FileState::Read;
        const Worker::Outcome outcome
            = worker.read(job.path, job.ocrPath, cancelled, &text, &state, job.checked ? &job.identity : nullptr,
                          job.checked ? &job.ocrIdentity : nullptr);
        switch (outcome) {
        case Worker::Answered:
            break;
        case Worker::Cancelled:
            return;
        case Worker::Missing: // gone since the caller checked: never read here
        case Worker::StartFailed:
        case Worker::Silent: {
            // The file was never tried: the cause is the worker's, not the file's.
            ++lost;
            state = FileState::NoWorker;
            qWarning() << "no text worker could be started for" << job.path;
            QMutexLocker lock(&mutex);
            noWorkerCause = QStringLiteral("全文索引程序") + m_settings.program
                            + (outcome == Worker::Missing ? QStringLiteral("不存在或无法执行") : worker.startFailure);
            break;
        }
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
                const Worker::Outcome again = worker.read(substitute, QString(), cancelled, &text, &ocr,
                                                          job.checked ? &job.ocrIdentity : nullptr);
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
        deliver(job, std::move(text), state);
    }
}

QString FullTextExtractionPool::workerFailure() const
{
    QMutexLocker lock(&mutex);
    return noWorkerCause;
}
