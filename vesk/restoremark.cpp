#include "restoremark.h"

#include "filetransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RestoreMark {

namespace {

// A mark names one folder; anything larger was not written by a restore.
constexpr qint64 MaxMarkSize = 64 * 1024;

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Makes the entries of folder (a new or removed name) durable.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes bytes into the new file path (never an existing one) and makes them
// durable; 0 or the errno of the failure, with nothing left behind.
int writeNew(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    qint64 done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote > 0)
            done += wrote;
        else if (wrote < 0 && errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.constData());
    return error;
}

// A new name beside path for a file that is then put in its place.
QByteArray scratchBeside(const QString& path)
{
    return QFile::encodeName(
        path + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate64(), 36).right(13).rightJustified(13, QLatin1Char('0'))
        + QStringLiteral(".part"));
}

QString failure(const QString& what, const QString& path, int error)
{
    return what + path + QStringLiteral("：") + QString::fromLocal8Bit(strerror(error));
}

} // namespace

QString file(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-unfinished");
}

QString set(const QString& dataPath, const QString& folder)
{
    const QString mark = file(dataPath);
    const QByteArray name = QFile::encodeName(mark);
    auto failed = [&mark](int error) { return failure(QStringLiteral("无法写入还原标记："), mark, error); };
    // A folder cannot be renamed over; an empty one is removed, one that holds
    // something is not ours to remove.
    struct stat status;
    if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && ::rmdir(name.constData()) != 0)
        return failed(errno == EEXIST ? ENOTEMPTY : errno);
    const QByteArray scratch = scratchBeside(mark);
    int error = writeNew(scratch, folder.toUtf8() + '\n');
    if (error == 0 && ::rename(scratch.constData(), name.constData()) != 0) {
        error = errno;
        ::unlink(scratch.constData());
    }
    if (error != 0)
        return failed(error);
    syncFolder(dataPath);
    return QString();
}

void clear(const QString& dataPath)
{
    // Not synced: making the removal durable would flush every file the
    // restore just wrote (a tenth of a second and more). Should the machine
    // lose power before the removal reaches the disk, the mark comes back and
    // asks for a restore that may indeed be needed, since the copies were not
    // synced either.
    ::unlink(QFile::encodeName(file(dataPath)).constData());
}

bool present(const QString& dataPath, QString* folder)
{
    const QByteArray name = QFile::encodeName(file(dataPath));
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (!folder)
        return true;
    folder->clear();
    // Opened without following a link or waiting on a FIFO that took the
    // name meanwhile, and read only as the small regular file it still is.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    QByteArray bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MaxMarkSize) {
        bytes.resize(int(status.st_size));
        qint64 done = 0;
        ssize_t got = 0;
        while (done < bytes.size() && (got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done))) > 0)
            done += got;
        bytes.truncate(int(done));
    }
    ::close(fd);
    *folder = QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
    return true;
}

QString notice(const QString& dataPath)
{
    QString folder;
    if (dataPath.isEmpty() || !present(dataPath, &folder))
        return QString();
    return QStringLiteral("上次一键还原没有完成，数据目录中的电子文件、全文索引、报表模板和目录可能一部分已还原、一部分未还原。\n"
                          "请再次从备份文件夹一键还原：\n")
           + (folder.isEmpty() ? QStringLiteral("（无法读出备份文件夹）") : folder);
}

void removeCheckCopies(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return;
    for (const char* part : {"fullsearchindex", "db"}) {
        const QString folder = withSlash(dataPath) + QLatin1String(part);
        if (QFileInfo(folder).isDir())
            FileTransfer::removeScratch(folder, false);
    }
    // A mark or a lock file written but never put in place.
    for (const QString& placed : {file(dataPath), lockFile(dataPath)}) {
        const QString prefix = QFileInfo(placed).fileName() + QLatin1Char('.');
        const QFileInfoList scratch = QDir(dataPath).entryInfoList({prefix + QStringLiteral("*.part")},
                                                                   QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : scratch)
            if (!entry.isSymLink() && FileTransfer::isScratchName(entry.fileName()))
                QFile::remove(entry.filePath());
    }
}

QString check(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return QString();
    // The copies and scratch files are those of a restore that runs now while
    // another program holds the lock; they are removed only under the lock.
    // When it cannot be taken (no lock file can be made, no descriptor is
    // left) nothing is removed: the mark is still told.
    Lock lock(dataPath);
    const Lock::State state = lock.take();
    if (state == Lock::Busy)
        return runningText();
    if (state != Lock::Taken)
        return notice(dataPath);
    // The checks of a restore copy the backup's index and database into
    // "fullsearchindex/" and "db/" before the mark is written: their copies
    // go whether or not a mark is there (those folders hold few files). Only
    // an interrupted restore leaves scratch copies elsewhere; without its mark
    // nothing more is listed, so that a login never walks a large files tree,
    // nor takes the scratch copy of a file another program is writing.
    removeCheckCopies(dataPath);
    if (dataPath.isEmpty() || !present(dataPath))
        return QString();
    for (const char* part : {"files", "fullsearchindex", "xlsx", "db"}) {
        const QString folder = withSlash(dataPath) + QLatin1String(part);
        if (QFileInfo(folder).isDir())
            FileTransfer::removeScratch(folder, true);
    }
    return notice(dataPath);
}

QString lockFile(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-lock");
}

QString runningText()
{
    return QStringLiteral("另一个程序正在还原此数据目录，请等还原完成后再试");
}

bool running(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return false;
    Lock lock(dataPath);
    return lock.take() == Lock::Busy;
}

Lock::Lock(const QString& dataPath)
    : m_dataPath(dataPath)
{ }

Lock::~Lock()
{
    release();
}

void Lock::release()
{
    // The file stays: removing it would let a second program lock a new file
    // of the same name while a third still holds the old one.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Lock::State Lock::take(QString* reason)
{
    if (m_fd >= 0)
        return Taken;
    const QString path = lockFile(m_dataPath);
    const QByteArray name = QFile::encodeName(path);
    auto failed = [&](int error) {
        if (reason)
            *reason = failure(QStringLiteral("无法建立还原锁："), path, error);
        return Failed;
    };
    // Puts a new empty file at the name: beside it first, then linked in
    // place, so that a file another program made meanwhile (and may hold) is
    // never replaced; replace is for a name that holds no regular file.
    auto place = [&](bool replace) {
        const QByteArray scratch = scratchBeside(path);
        int error = writeNew(scratch, QByteArray());
        if (error != 0)
            return error;
        if (replace) {
            if (::rename(scratch.constData(), name.constData()) != 0)
                error = errno;
        } else if (::link(scratch.constData(), name.constData()) != 0 && errno != EEXIST) {
            error = errno;
        }
        ::unlink(scratch.constData());
        return error;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            struct stat status;
            if (error == ENOENT) {
                const int placed = place(false);
                if (placed != 0)
                    return failed(placed);
            } else if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                // An empty folder is removed, one that holds something is not ours.
                if (::rmdir(name.constData()) != 0)
                    return failed(errno == EEXIST ? ENOTEMPTY : errno);
            } else if (error == ELOOP || error == ENXIO || error == EWOULDBLOCK) {
                const int placed = place(true); // a link or a socket takes the name
                if (placed != 0)
                    return failed(placed);
            } else {
                return failed(error);
            }
            continue;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            const int placed = place(true); // a FIFO or a device takes the name
            if (placed != 0)
                return failed(placed);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Busy;
            return failed(error);
        }
        // The name may have been given to a new file between the open and the
        // lock: the lock holds only on the file the name leads to now.
        struct stat named;
        if (::lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            m_fd = fd;
            return Taken;
        }
        ::close(fd);
    }
    return failed(EAGAIN);
}

} // namespace RestoreMark
