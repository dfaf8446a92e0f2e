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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Threads that write copies ahead of the walk, and how far ahead they may be:
// in files, and in bytes written ahead or still held by replaced files.
const int kWriters = 6;
const size_t kAhead = 64;
const qint64 kAheadBytes = qint64(32) << 20;
// The unit in which a file system hands out room.
const qint64 kBlock = 4096;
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

qint64 blocks(qint64 bytes)
{
    return (bytes + kBlock - 1) / kBlock * kBlock;
}

// The room a file takes now; 0 when there is none of that name.
qint64 roomTaken(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return qMax(blocks(status.st_size), qint64(status.st_blocks) * 512);
}

struct Job
{
    QString from;
    QString to;
    qint64 size = 0;     // the room of the copy
    qint64 replaced = 0; // the room of the file it replaces
    QByteArray scratch;
    QString cause;
    int state = 0; // 0 waiting, 1 written, 2 failed
    int held = -1; // the file the copy replaces, held open
};

// The files of a walk in walk order, and the free space their copies need.
struct Listing
{
    std::vector<Job> jobs;
    qint64 growth = 0;  // what the copies add beyond the files they replace
    qint64 largest = 0; // the largest copy
};

// Whether path is a symbolic link itself.
bool isLink(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Walks the tree below source as the copy does: folders breadth first, the
// entries of a folder in name order ignoring case, names beginning with "."
// included, scratch files this program writes beside its targets left out
// but those a record holds (rules.held). A link that leads into the tree adds
// nothing (what it leads to is walked under its own path, and a link to a
// folder above would never end); one that leads outside is followed and
// walked under its own name; each folder is walked once however links lead
// to it. In the files tree no link is followed: a link of the source
// (rules.sourceFiles), and a folder of the source whose target (below
// target) is a link (rules.targetFiles), are left, with what lies behind
// them, and appended to linksLeft. folder is told each folder walked ("" is
// source itself), file each regular file, by their paths relative to source.
void walkTree(const QString& source, const QString& target, const XtszFolderWalk::Rules& rules,
              QStringList* linksLeft, const std::function<void(const QString& relative)>& folder,
              const std::function<void(const QString& relative, const QFileInfo& info)>& file)
{
    const QString root = QFileInfo(source).canonicalFilePath();
    // Relative paths still to visit; "" is the source folder itself.
    QQueue<QString> queue;
    queue.enqueue(QString());
    QSet<QString> visited;
    auto leave = [linksLeft](const QString& relative) {
        if (linksLeft)
            linksLeft->append(relative);
    };
    while (!queue.isEmpty()) {
        const QString relative = queue.dequeue();
        const QString path = joined(source, relative);
        const QFileInfo info(path);
        if (!relative.isEmpty() && info.isSymLink()) {
            if (rules.sourceFiles) {
                leave(relative);
                continue;
            }
            const QString leadsTo = info.canonicalFilePath();
            if (leadsTo.isEmpty() || inside(leadsTo, root))
                continue;
        }
        if (info.isDir()) {
            if (visited.contains(info.canonicalFilePath()))
                continue;
            visited.insert(info.canonicalFilePath());
            if (!relative.isEmpty() && rules.targetFiles && isLink(joined(target, relative))) {
                leave(relative);
                continue;
            }
            if (folder)
                folder(relative);
            const QFileInfoList entries = QDir(path).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo& entry : entries)
                queue.enqueue(relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName());
        } else if (info.isFile()
                   && (!FileTransfer::isScratchName(info.fileName()) || (rules.held && rules.held(relative)))) {
            file(relative, info);
        }
    }
}

Listing list(const QString& source, const QString& target, const XtszFolderWalk::Rules& rules, bool clean,
             QStringList* linksLeft)
{
    Listing listing;
    QSet<QString> missing;
    walkTree(
        source, target, rules, linksLeft,
        [&](const QString& relative) {
            const QString into = joined(target, relative);
            if (!QFileInfo(into).isDir()) {
                missing.insert(into);
            } else if (clean) {
                std::function<bool(const QString&)> held;
                if (rules.held) {
                    held = [&](const QString& name) {
                        return rules.held(relative.isEmpty() ? name : relative + QLatin1Char('/') + name);
                    };
                }
                FileTransfer::removeScratch(into, false, FileTransfer::Place::Copies, held);
            }
        },
        [&](const QString& relative, const QFileInfo& info) {
            Job job;
            job.from = joined(source, relative);
            job.to = joined(target, relative);
            job.size = blocks(info.size());
            job.replaced = roomTaken(job.to);
            listing.growth += qMax(qint64(0), job.size - job.replaced);
            listing.largest = qMax(listing.largest, job.size);
            listing.jobs.push_back(std::move(job));
        });
    // Each folder made takes a block of its own.
    listing.growth += qint64(missing.size()) * kBlock;
    return listing;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

quint64 deviceOf(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat status;
    while (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return 0;
        path = parent;
    }
    return quint64(status.st_dev);
}

} // namespace

void SpaceCheck::add(const QString& folder, qint64 bytes)
{
    const quint64 device = deviceOf(folder);
    for (Need& need : m_needs) {
        if (need.device == device) {
            need.bytes += bytes;
            return;
        }
    }
    m_needs.append(Need{device, folder, bytes});
}

QString SpaceCheck::refusal() const
{
    for (const Need& need : m_needs) {
        const qint64 room = FileTransfer::freeSpace(need.folder);
        if (room >= 0 && room < need.bytes) {
            return QStringLiteral("磁盘空间不足：需要%1（%2字节），可用%3（%4字节）：")
                       .arg(megabytes(need.bytes))
                       .arg(need.bytes)
                       .arg(megabytes(room))
                       .arg(room)
                   + need.folder;
        }
    }
    return QString();
}

QStringList XtszFolderWalk::files(const QString& source)
{
    return files(source, QString(), Rules());
}

QStringList XtszFolderWalk::files(const QString& source, const QString& target, const Rules& rules)
{
    QStringList out;
    walkTree(source, target, rules, nullptr, nullptr,
             [&out](const QString& relative, const QFileInfo&) { out.append(relative); });
    return out;
}

qint64 XtszFolderWalk::spaceNeeded(const QString& source, const QString& target)
{
    const Listing listing = list(source, target, Rules(), false, nullptr);
    return listing.growth + listing.largest;
}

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
    m_noRoom = false;
    m_linksLeft.clear();
    // The files in walk order; their copies are written by a few threads ahead
    // of the walk and put in place by this thread, one by one in that order, so
    // that a stop or a failure leaves exactly the files before it copied.
    Listing listing = list(source, target, rules, true, &m_linksLeft);
    std::vector<Job>& jobs = listing.jobs;
    // The copies written ahead, and the replaced files not yet let go of, take
    // room beyond what the walk adds for good: no more than the free space
    // allows, beside the reserve (one copy at a time is always allowed).
    const qint64 room = jobs.empty() ? -1 : FileTransfer::freeSpace(target);
    qint64 budget = kAheadBytes;
    if (room >= 0) {
        if (checkSpace) {
            SpaceCheck check;
            check.add(target, listing.growth + listing.largest + reserve);
            const QString refused = check.refusal();
            if (!refused.isEmpty()) {
                m_noRoom = true;
                return refused;
            }
        }
        budget = qBound(qint64(0), room - listing.growth - reserve, kAheadBytes);
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;   // the first job no writer has taken
    size_t placed = 0; // the jobs before it are in place (or the walk ended)
    bool halt = false;
    qint64 aheadBytes = 0; // room of the copies taken and not yet in place
    qint64 heldBytes = 0;  // room of the replaced files in released
    // Replaced files to let go of. A file system frees the blocks of a file when
    // its last reference goes, which costs more than writing the copy: the
    // writers do it, beside each other, instead of the rename in this thread.
    std::vector<std::pair<int, qint64>> released;
    QSet<QString> made;
    QStringList created;
    // A test seam that counts writes sees them in walk order, from one writer.
    const int writers = FileTransfer::writeHook ? 1 : qBound(2, QThread::idealThreadCount(), kWriters);
    auto write = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            auto jobWaits = [&]() {
                if (halt || next >= jobs.size() || next >= placed + kAhead)
                    return false;
                const bool alone = next == placed && released.empty() && heldBytes == 0;
                return alone || aheadBytes + heldBytes + jobs[next].size <= budget;
            };
            changed.wait(lock, [&]() { return halt || !released.empty() || jobWaits(); });
            // The copies come first: the walk waits for them. Replaced files are
            // let go of a few at a time between copies, all of them when no copy
            // waits.
            if (!released.empty()) {
                const size_t take = jobWaits() ? qMin(released.size(), kReleaseBetween) : released.size();
                std::vector<std::pair<int, qint64>> closing(released.end() - take, released.end());
                released.resize(released.size() - take);
                lock.unlock();
                qint64 freed = 0;
                for (const auto& file : closing) {
                    ::close(file.first);
                    freed += file.second;
                }
                lock.lock();
                heldBytes -= freed;
                changed.notify_all();
            }
            if (!jobWaits()) {
                if (halt && released.empty())
                    return;
                continue;
            }
            Job& job = jobs[next++];
            aheadBytes += job.size;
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
            aheadBytes -= job.size;
            if (job.held >= 0) {
                released.emplace_back(job.held, job.replaced);
                heldBytes += job.replaced;
            }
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
