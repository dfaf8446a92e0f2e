#include "filetransfer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileTransfer {

std::function<int(const QByteArray& from, const QByteArray& to)> renameHook;
std::function<long long(int fd, const char* data, long long size)> writeHook;
std::function<qint64(const QString& folder)> freeSpaceHook;

namespace {

int renamePath(const QByteArray& from, const QByteArray& to)
{
    return renameHook ? renameHook(from, to) : std::rename(from.constData(), to.constData());
}

bool fail(QString* cause, int error)
{
    if (cause)
        *cause = qt_error_string(error);
    return false;
}

// Writes all of data; false with errno set on failure.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = writeHook ? writeHook(fd, data, size) : ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the open file in into the open file out; false with errno set.
bool copyContent(int in, int out)
{
    // Inside the kernel, without passing the bytes through this process, where
    // the file systems allow it.
    bool first = true;
    while (!writeHook) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        first = false;
    }
    static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(out, buffer.constData(), n))
            return false;
    }
}

// Gives the file scratch the name to unless that name is taken; 0, or -1 with
// errno set (EEXIST when the name is taken). The check and the renaming are one
// step: a rename that refuses to replace where the file system knows it, else
// a hard link (which never replaces either) and the removal of the scratch
// name, else the name reserved by an exclusive create and the scratch file
// renamed over that reservation.
int renameWithoutReplacing(const QByteArray& scratch, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, scratch.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    if (::link(scratch.constData(), to.constData()) == 0) {
        ::unlink(scratch.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // O_EXCL refuses any existing name, a symbolic link included.
    const int reserved = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (reserved < 0)
        return -1;
    ::close(reserved);
    if (renamePath(scratch, to) == 0)
        return 0;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return -1;
}

// renameWithoutReplacing, or, when a test stands in for the system's rename,
// that rename once the name was found free just before it.
int renameKeeping(const QByteArray& from, const QByteArray& to)
{
    if (!renameHook)
        return renameWithoutReplacing(from, to);
    struct stat present;
    if (::lstat(to.constData(), &present) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameHook(from, to);
}

// A new scratch name in the folder of to: of one short form whatever to's
// name, so that a name as long as the file system takes can still be copied.
QString scratchBeside(const QString& to)
{
    return QFileInfo(to).absolutePath() + QLatin1String("/.~")
           + QString::number(QRandomGenerator::global()->generate64(), 36).rightJustified(13, QLatin1Char('0'))
           + QLatin1String(".part");
}

} // namespace

bool stage(const QString& from, const QString& to, QByteArray* scratch, QString* cause)
{
    const QByteArray source = QFile::encodeName(from);
    // Opened without waiting: a FIFO in the place of a file would wait for a
    // writer that may never come. Only a regular file is read, and for one the
    // flag changes nothing.
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return fail(cause, errno);
    struct stat status;
    if (::fstat(in, &status) != 0) {
        const int error = errno;
        ::close(in);
        return fail(cause, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(in);
        if (S_ISDIR(status.st_mode))
            return fail(cause, EISDIR);
        if (cause)
            *cause = QStringLiteral("不是普通文件");
        return false;
    }
    *scratch = QFile::encodeName(scratchBeside(to));
    const int out = ::open(scratch->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        scratch->clear();
        return fail(cause, error);
    }
    bool ok = copyContent(in, out);
    int error = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        discard(*scratch);
        scratch->clear();
        return fail(cause, error);
    }
    return true;
}

bool commit(const QByteArray& scratch, const QString& to, QString* cause, Existing existing)
{
    const QByteArray target = QFile::encodeName(to);
    if ((existing == Existing::Keep ? renameKeeping(scratch, target) : renamePath(scratch, target)) != 0) {
        const int error = errno;
        discard(scratch);
        return fail(cause, error);
    }
    return true;
}

void discard(const QByteArray& scratch)
{
    if (!scratch.isEmpty())
        ::unlink(scratch.constData());
}

bool isScratchName(const QString& name, Place place)
{
    // ".~<13 base-36 digits>.part" of stage, in any folder it writes into.
    // Its older form ".<name>.<digits>.part" is not told from a user's file
    // (".notes.20231201.part"), and neither is a hex name outside the folders
    // of the index and the database: such names are files like any other.
    static const QRegularExpression copies(QStringLiteral("^\\.~[0-9a-z]{13}\\.part$"));
    // ".<name>.<32 hex digits>.part" of the index, "~.<32 hex digits>.part"
    // and "check.<32 hex digits>.part" of the database ("<name>.<32 hex
    // digits>.part" of its older copies), either with the logs SQLite writes
    // beside a database.
    static const QRegularExpression index(
        QStringLiteral("^\\..+\\.[0-9a-f]{32}\\.part(-wal|-shm|-journal)?$"));
    static const QRegularExpression database(
        QStringLiteral("^.+\\.[0-9a-f]{32}\\.part(-wal|-shm|-journal)?$"));
    if (!name.endsWith(QLatin1String(".part")) && !name.endsWith(QLatin1String("-wal"))
        && !name.endsWith(QLatin1String("-shm")) && !name.endsWith(QLatin1String("-journal")))
        return false;
    if (copies.match(name).hasMatch())
        return true;
    if (place == Place::Index)
        return index.match(name).hasMatch();
    if (place == Place::Database)
        return database.match(name).hasMatch();
    return false;
}

int removeScratch(const QString& folder, bool below, Place place,
                  const std::function<bool(const QString& relative)>& held)
{
    int removed = 0;
    const QString root = QDir(folder).absolutePath();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    below ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        if (!isScratchName(it.fileName(), place) || it.fileInfo().isSymLink())
            continue;
        if (held && held(QDir(root).relativeFilePath(it.fileInfo().absoluteFilePath())))
            continue;
        if (QFile::remove(it.filePath()))
            ++removed;
    }
    return removed;
}

qint64 freeSpace(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return -1;
        path = parent;
    }
    if (freeSpaceHook)
        return freeSpaceHook(path);
    struct statvfs status;
    if (::statvfs(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

bool copy(const QString& from, const QString& to, QString* cause, Existing existing)
{
    struct stat present;
    // Not worth copying when the name is taken already; the last step checks again.
    if (existing == Existing::Keep && ::lstat(QFile::encodeName(to).constData(), &present) == 0)
        return fail(cause, EEXIST);
    QByteArray scratch;
    return stage(from, to, &scratch, cause) && commit(scratch, to, cause, existing);
}

bool move(const QString& from, const QString& to, QString* cause, Existing existing)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if ((existing == Existing::Keep ? renameKeeping(source, target) : renamePath(source, target)) == 0)
        return true;
    if (errno != EXDEV)
        return fail(cause, errno);
    // Another file system: copy, then remove the source.
    if (!copy(from, to, cause, existing))
        return false;
    // A source that cannot be removed stays behind as a spare copy.
    QFile::remove(from);
    return true;
}

} // namespace FileTransfer
