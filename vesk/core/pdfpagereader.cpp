#include "pdfpagereader.h"

#include "pdfdrawworker.h"
#include "workermemory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

// A superseded request may run this long, counted from when it was sent;
// past it the worker is replaced, so that the newer request is not held.
const int supersedeAfterMs = 1000;
const int watchIntervalMs = 100;
// A worker is replaced after drawing this many pages, so that its processor
// time stays far within the limit it ends at (see the worker program).
const int pagesPerWorker = 1000;

} // namespace

PdfPageReader::Settings& PdfPageReader::settings()
{
    static Settings settings = [] {
        Settings defaults;
        defaults.program = QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-textworker");
        return defaults;
    }();
    return settings;
}

PdfPageReader::PdfPageReader(QObject* parent)
    : QObject(parent)
    , m_settings(settings())
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &PdfPageReader::fail);
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, &PdfPageReader::giveUpStale);
    m_watch.setInterval(watchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &PdfPageReader::watchWorker);
}

PdfPageReader::~PdfPageReader()
{
    stopWorker(true);
}

bool PdfPageReader::isBusy() const
{
    return m_sent.kind != Kind::None || m_wanted.kind != Kind::None;
}

qint64 PdfPageReader::workerPid() const
{
    return m_process ? m_process->processId() : 0;
}

void PdfPageReader::open(const QString& path)
{
    // Whatever the worker does now is for a file no longer wanted.
    if (m_sent.kind != Kind::None)
        stopWorker();
    m_path = path;
    m_opened = false;
    m_pages.clear();
    m_wanted = Request{Kind::Open, -1, QSize()};
    pump();
}

void PdfPageReader::render(int page, const QSize& size)
{
    if (!m_opened || page < 0 || page >= m_pages.size() || size.isEmpty())
        return;
    m_wanted = Request{Kind::Render, page, size};
    if (m_sent.kind == Kind::Render) {
        m_stale = true;
        const qint64 grace = supersedeAfterMs - m_sentAt.elapsed();
        if (grace <= 0)
            stopWorker();
        else if (!m_grace.isActive())
            m_grace.start(int(grace));
    }
    pump();
}

void PdfPageReader::giveUpStale()
{
    // The worker is still on a page no longer wanted: the wanted one goes to
    // a fresh worker.
    if (m_sent.kind != Kind::Render || !m_stale)
        return;
    stopWorker();
    pump();
}

QSize PdfPageReader::fittedSize(int page, const QSize& area) const
{
    const QSizeF points = m_pages.value(page);
    if (points.width() <= 0 || points.height() <= 0)
        return QSize();
    // No area yet: three times the page's size.
    const double s = area.width() <= 0 || area.height() <= 0
                         ? 3.0
                         : qMin(area.width() / points.width(), area.height() / points.height());
    // A page can claim any size: the picture stays within what an image holds.
    const double most = 32767;
    return QSize(qMax(1, int(qMin(points.width() * s, most))), qMax(1, int(qMin(points.height() * s, most))));
}

void PdfPageReader::close()
{
    if (m_sent.kind != Kind::None) {
        stopWorker();
    } else if (m_process && m_ready && !m_workerPath.isEmpty()) {
        // The idle worker stays for the next file; it lets this one go.
        const QByteArray request = PdfDrawWorker::closeRequest();
        if (m_process->write(request) != request.size())
            stopWorker();
        m_workerPath.clear();
    }
    m_deadline.stop();
    m_path.clear();
    m_opened = false;
    m_pages.clear();
    m_wanted = Request();
}

bool PdfPageReader::startWorker()
{
    if (!QFileInfo(m_settings.program).isExecutable())
        return false;
    m_process.reset(new QProcess);
    const int generation = ++m_generation;
    m_process->setProgram(m_settings.program);
    // The worker ends with this program, and at once when it has ended.
    m_process->setArguments({QStringLiteral("--draw"), QStringLiteral("--memory-mb"),
                             QString::number(m_settings.memoryMegabytes), QStringLiteral("--parent-pid"),
                             QString::number(QCoreApplication::applicationPid())});
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Queued, so that a worker that ends at once is dealt with after the
    // call that started it.
    auto ended = [this, generation]() {
        if (generation == m_generation && m_process)
            fail();
    };
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &PdfPageReader::readAnswers);
    connect(m_process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, ended,
            Qt::QueuedConnection);
    connect(m_process.get(), &QProcess::errorOccurred, this,
            [ended](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart || error == QProcess::Crashed)
                    ended();
            },
            Qt::QueuedConnection);
    m_ready = false;
    m_drawn = 0;
    m_buffer.clear();
    m_workerPath.clear();
    m_process->start(QIODevice::ReadWrite);
    m_watch.start();
    return true;
}

void PdfPageReader::stopWorker(bool now)
{
    m_deadline.stop();
    m_grace.stop();
    m_watch.stop();
    m_sent = Request();
    m_stale = false;
    m_ready = false;
    m_buffer.clear();
    m_workerPath.clear();
    ++m_generation;
    if (!m_process)
        return;
    std::unique_ptr<QProcess> process = std::move(m_process);
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    // A worker's own signal may be what stops it: it is deleted after that.
    if (now)
        process.reset();
    else
        process.release()->deleteLater();
}

void PdfPageReader::pump()
{
    if (m_sent.kind != Kind::None || m_wanted.kind == Kind::None)
        return;
    if (m_process && m_drawn >= pagesPerWorker)
        stopWorker();
    // The time limit counts from when the request is first worked on; a
    // worker's start has a limit of its own, as long.
    if (!m_deadline.isActive())
        m_deadline.start(m_settings.timeLimitMs);
    if (!m_process) {
        if (!startWorker())
            fail();
        return;
    }
    if (!m_ready)
        return;
    QByteArray request;
    if (m_wanted.kind == Kind::Open || m_workerPath != m_path) {
        // A render for a fresh worker opens the file in it first.
        request = PdfDrawWorker::openRequest(m_path);
        m_sent = Request{Kind::Open, m_wanted.page, QSize()};
        if (m_wanted.kind == Kind::Open)
            m_wanted = Request();
    } else {
        request = PdfDrawWorker::drawRequest(m_wanted.page, m_wanted.size);
        m_sent = m_wanted;
        m_wanted = Request();
    }
    m_stale = false;
    m_sentAt.start();
    m_watch.start();
    if (m_process->write(request) != request.size())
        fail();
}

void PdfPageReader::readAnswers()
{
    if (!m_process)
        return;
    // Read straight into the buffer, which has room for a whole picture.
    const qint64 available = m_process->bytesAvailable();
    if (available > 0) {
        const int at = m_buffer.size();
        m_buffer.resize(at + int(available));
        const qint64 got = m_process->read(m_buffer.data() + at, available);
        m_buffer.resize(at + int(qMax<qint64>(got, 0)));
    }
    if (!m_ready) {
        const int marker = int(sizeof PdfDrawWorker::readyMarker);
        if (m_buffer.size() < marker)
            return;
        if (!m_buffer.startsWith(QByteArray(PdfDrawWorker::readyMarker, marker))) {
            fail();
            return;
        }
        m_buffer.remove(0, marker);
        m_ready = true;
        // The start had its time; the request has its own from now on.
        m_deadline.stop();
        pump();
    }
    const int generation = m_generation;
    for (;;) {
        qint64 expected = 0;
        const qint64 whole = PdfDrawWorker::wholeAnswer(m_buffer, &expected);
        if (whole < 0) {
            fail();
            return;
        }
        if (whole == 0) {
            // A page's picture comes in many pieces: room for all of it at once.
            if (expected > m_buffer.capacity())
                m_buffer.reserve(int(expected));
            return;
        }
        // The answer is read where it lies, without a copy.
        answered(QByteArray::fromRawData(m_buffer.constData() + sizeof(quint32), int(whole - sizeof(quint32))));
        if (generation != m_generation)
            return;
        if (whole == m_buffer.size())
            m_buffer.resize(0); // keeps the room reserved for the next page
        else
            m_buffer.remove(0, int(whole));
    }
}

void PdfPageReader::answered(const QByteArray& answer)
{
    const Request sent = m_sent;
    if (sent.kind == Kind::None) {
        fail();
        return;
    }
    QList<QSizeF> pages;
    bool isOpen = false;
    QImage picture;
    const bool valid = sent.kind == Kind::Open ? PdfDrawWorker::readOpenAnswer(answer, &pages, &isOpen)
                                               : PdfDrawWorker::readDrawAnswer(answer, &picture);
    if (!valid) {
        fail();
        return;
    }
    sampleWorker();
    const bool stale = m_stale;
    m_sent = Request();
    m_stale = false;
    m_grace.stop();
    m_deadline.stop();
    m_watch.stop();

    if (sent.kind == Kind::Open) {
        if (!isOpen) {
            m_workerPath.clear();
            if (!m_opened) {
                m_wanted = Request();
                emit refused(QString(m_path), -1);
            } else {
                // The file opened before and not now: the page waiting for it
                // is refused.
                const int page = m_wanted.page;
                m_wanted = Request();
                emit refused(QString(m_path), page);
            }
        } else {
            m_workerPath = m_path;
            if (!m_opened) {
                m_pages = pages;
                m_opened = true;
                emit opened(m_pages.size());
            }
        }
    } else {
        ++m_drawn;
        if (!stale) {
            if (picture.isNull())
                emit refused(QString(m_path), sent.page);
            else
                emit rendered(sent.page, picture);
        }
    }
    pump();
}

void PdfPageReader::fail()
{
    const bool starting = m_sent.kind == Kind::None;
    const bool stale = !starting && m_stale;
    const Request failed = starting ? m_wanted : m_sent;
    stopWorker();
    if (stale) {
        // Only a superseded request was lost: the newer one goes to a fresh
        // worker.
        pump();
        return;
    }
    if (failed.kind == Kind::None)
        return;
    // The request that failed, and a render that waited for the file to open
    // again, are answered by the refusal.
    if (starting || failed.kind == Kind::Open || m_wanted.page == failed.page)
        m_wanted = Request();
    if (failed.kind == Kind::Open && !m_opened) {
        emit refused(QString(m_path), -1);
    } else {
        emit refused(QString(m_path), failed.page);
    }
    pump();
}

bool PdfPageReader::sampleWorker()
{
    if (!m_process || m_process->processId() <= 0)
        return true;
    qint64 now = 0;
    qint64 peak = 0;
    if (!WorkerMemory::read(m_process->processId(), &now, &peak))
        return true;
    m_peakKilobytes = qMax(m_peakKilobytes, qMax(now, peak));
    return now <= qint64(m_settings.memoryMegabytes) * 1024;
}

void PdfPageReader::watchWorker()
{
    if (!sampleWorker())
        fail();
}
