#include "xtszfolderwalk.h"

#include "business/business.h"
#include "filetransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Threads that write copies ahead of the walk, and how far ahead they may be.
const int kWriters = 6;
const size_t kAhead = 64;
// Replaced files a writer lets go of between two copies.
const size_t kReleaseBetween = 2;
// How long the walk waits for a copy before it lets pending events through.
const int kWaitMs = 20;

// The absolute, link-free form of a path that need not exist yet: the nearest
// existing ancestor resolved, the rest appended.
QString resolvedPath(const QString& path)
{
    QString rest;
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    while (!info.exists()) {
        const QString name = info.fileName();
        const QString parent = info.absolutePath();
        if (name.isEmpty() || parent == info.absoluteFilePath())
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        info = QFileInfo(parent);
    }
    const QString base = info.canonicalFilePath();
    return rest.isEmpty() ? base : QDir::cleanPath(base + QLatin1Char('/') + rest);
}

bool inside(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

QString joined(const QString& folder, const QString& relative)
{
    if (relative.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

// Makes folder with its missing parents; the folders made are appended to
// created, parents first.
void makeFolder(const QString& folder, QStringList& created)
{
    QStringList missing;
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty() && !QFileInfo(path).exists()) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    if (!missing.isEmpty() && QDir().mkpath(folder))
        created << missing;
}

} // namespace

QString XtszFolderWalk::refusal(const QString& source, const QString& target)
{
    const QString from = resolvedPath(source);
    const QString to = resolvedPath(target);
    if (inside(from, to) || inside(to, from)) {
        return QStringLiteral("源文件夹和目标文件夹不能相同，也不能一个位于另一个之内：\n") + source + QLatin1Char('\n')
               + target;
    }
    return QString();
}

QString XtszFolderWalk::run(const QString& source, const QString& target, int& count)
{
    m_stopped = false;
    // The files in walk order; their copies are written by a few threads ahead
    // of the walk and put in place by this thread, one by one in that order, so
    // that a stop or a failure leaves exactly the files before it copied.
    struct Job
    {
        QString from;
        QString to;
        QByteArray scratch;
        QString cause;
        int state = 0; // 0 waiting, 1 written, 2 failed
        int held = -1; // the file the copy replaces, held open
    };
    std::vector<Job> jobs;
    // Relative paths still to visit; "" is the source folder itself.
    QQueue<QString> queue;
    queue.enqueue(QString());
    QSet<QString> visited;
    while (!queue.isEmpty()) {
        const QString relative = queue.dequeue();
        const QString path = joined(source, relative);
        const QFileInfo info(path);
        if (info.isDir()) {
            if (visited.contains(info.canonicalFilePath()))
                continue;
            visited.insert(info.canonicalFilePath());
            const QFileInfoList entries
                = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo& entry : entries)
                queue.enqueue(relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName());
        } else if (info.isFile()) {
            Job job;
            job.from = path;
            job.to = joined(target, relative);
            jobs.push_back(std::move(job));
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;   // the first job no writer has taken
    size_t placed = 0; // the jobs before it are in place (or the walk ended)
    bool halt = false;
    // Replaced files to let go of. A file system frees the blocks of a file when
    // its last reference goes, which costs more than writing the copy: the
    // writers do it, beside each other, instead of the rename in this thread.
    std::vector<int> released;
    QSet<QString> made;
    QStringList created;
    // A test seam that counts writes sees them in walk order, from one writer.
    const int writers = FileTransfer::writeHook ? 1 : qBound(2, QThread::idealThreadCount(), kWriters);
    auto write = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            auto jobWaits = [&]() { return !halt && next < jobs.size() && next < placed + kAhead; };
            changed.wait(lock, [&]() { return halt || !released.empty() || jobWaits(); });
            // The copies come first: the walk waits for them. Replaced files are
            // let go of a few at a time between copies, all of them when no copy
            // waits.
            if (!released.empty()) {
                const size_t take = jobWaits() ? qMin(released.size(), kReleaseBetween) : released.size();
                std::vector<int> closing(released.end() - take, released.end());
                released.resize(released.size() - take);
                lock.unlock();
                for (int fd : closing)
                    ::close(fd);
                lock.lock();
            }
            if (!jobWaits()) {
                if (halt && released.empty())
                    return;
                continue;
            }
            Job& job = jobs[next++];
            const QString folder = QFileInfo(job.to).absolutePath();
            if (!made.contains(folder)) {
                made.insert(folder);
                makeFolder(folder, created);
            }
            lock.unlock();
            QByteArray scratch;
            QString cause;
            const bool ok = FileTransfer::stage(job.from, job.to, &scratch, &cause);
            const int held = ok ? ::open(QFile::encodeName(job.to).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
            lock.lock();
            job.held = held;
            job.scratch = scratch;
            job.cause = cause;
            job.state = ok ? 1 : 2;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < writers && i < int(jobs.size()); ++i)
        threads.emplace_back(write);

    QString error;
    int value = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        value = value == 100 ? 1 : value + 1;
        if (beforeCopy)
            beforeCopy(job.from, value);
        int state = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Events go on while a large file is written.
            while (!changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&]() { return job.state != 0; })) {
                lock.unlock();
                QCoreApplication::processEvents();
                lock.lock();
            }
            state = job.state;
        }
        QString cause = job.cause;
        if (state == 1 && FileTransfer::commit(job.scratch, job.to, &cause))
            job.scratch.clear();
        else
            error = Business::withCause(QStringLiteral("拷贝文件失败!-") + job.from, cause);
        {
            std::lock_guard<std::mutex> lock(mutex);
            placed = i + 1;
            if (job.held >= 0)
                released.push_back(job.held);
            job.held = -1;
            if (!error.isEmpty())
                halt = true;
            changed.notify_all();
        }
        if (!error.isEmpty())
            break;
        ++count;
        if (stopAfterCopy && stopAfterCopy(count)) {
            m_stopped = true;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        halt = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    // Copies written ahead of a stop or a failure are dropped.
    for (const Job& job : jobs) {
        FileTransfer::discard(job.scratch);
        if (job.held >= 0)
            ::close(job.held);
    }
    // So are the folders made for them alone (a folder that holds a file stays).
    if (m_stopped || !error.isEmpty()) {
        for (int i = created.size() - 1; i >= 0; --i)
            QDir().rmdir(created.at(i));
    }
    return error;
}
