#include "filetransfer.h"

#include "business/bupath.h"
#include "placeprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace FileTransfer {

std::function<int(const QByteArray& from, const QByteArray& to)> renameHook;
std::function<long long(int fd, const char* data, long long size)> writeHook;
std::function<qint64(const QString& folder)> freeSpaceHook;

namespace {

// The extended attribute that holds a file's access ACL.
const char* const AccessAcl = "system.posix_acl_access";

bool fail(QString* cause, int error)
{
    if (cause)
        *cause = error == EINVAL ? QStringLiteral("不是普通文件") : BuFolder::errorText(error);
    return false;
}

} // namespace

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

namespace {

// Reads size bytes of fd at offset at into data; the bytes read (fewer at
// the file's end), -1 with errno set.
qint64 readAt(int fd, char* data, qint64 size, off_t at)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size_t(size - got), at + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Copies the open file in, from its start, into the open file out; false
// with errno set. With same: each block written is compared with the block
// of against at its place, and *same tells whether out holds exactly the
// bytes of against (a file that could not be read holds none).
bool copyContent(int in, int out, int against = -1, bool* same = nullptr)
{
    // Inside the kernel, without passing the bytes through this process, where
    // the file systems allow it; a copy that is compared passes through it.
    loff_t at = 0;
    bool first = true;
    while (!writeHook && !same) {
        const ssize_t n = ::copy_file_range(in, &at, out, nullptr, size_t(1) << 30, 0);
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
    static thread_local QByteArray other;
    bool equal = false;
    if (same) {
        struct stat status;
        equal = against >= 0 && ::fstat(against, &status) == 0 && S_ISREG(status.st_mode);
        if (equal && other.size() != buffer.size())
            other = QByteArray(buffer.size(), Qt::Uninitialized);
        *same = false;
    }
    for (;;) {
        const ssize_t n = ::pread(in, buffer.data(), size_t(buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // Equal to the end: against must end there too.
            if (same)
                *same = equal && readAt(against, other.data(), 1, at) == 0;
            return true;
        }
        if (!writeAll(out, buffer.constData(), n))
            return false;
        if (equal)
            equal = readAt(against, other.data(), n, at) == n && std::memcmp(buffer.constData(), other.constData(), size_t(n)) == 0;
        at += n;
    }
}

// Renames from in fromFolder to to in toFolder, replacing an entry of that
// name or (keep) leaving it and failing with EEXIST; 0, or -1 with errno set.
// A test standing in for the system's rename is given the two paths, and with
// keep the name found free just before it.
int renameIn(const BuFolder& fromFolder, const QString& from, const BuFolder& toFolder, const QString& to, bool keep)
{
    if (!renameHook)
        return fromFolder.rename(from, toFolder, to, !keep);
    struct stat present;
    if (keep && toFolder.status(to, &present)) {
        errno = EEXIST;
        return -1;
    }
    return renameHook(QFile::encodeName(fromFolder.path() + QLatin1Char('/') + from),
                      QFile::encodeName(toFolder.path() + QLatin1Char('/') + to));
}

} // namespace

// A new scratch name of at most longest bytes: of one short form whatever
// the target's name (".~", 13 base-36 digits, ".part"), so that a name as
// long as the file system takes can still be copied; for a shorter longest,
// ".~" and as many digits as fit, never fewer than one. The digits come from
// the system's source, which keeps no state in the process: a forked process
// draws other names than its parent, so that a fresh entry a probe makes never
// takes the name of a scratch copy the other one left behind.
QByteArray scratchName(int longest)
{
    const QByteArray digits
        = QByteArray::number(QRandomGenerator::system()->generate64(), 36).rightJustified(13, '0').right(13);
    if (longest >= 20)
        return QByteArrayLiteral(".~") + digits + QByteArrayLiteral(".part");
    return QByteArrayLiteral(".~") + digits.right(qMax(1, longest - 2));
}

int create(const BuFolder& folder, int longest, mode_t mode, QByteArray* scratch, QString* cause)
{
    int out = -1;
    for (int attempt = 0; attempt < 8 && out < 0; ++attempt) {
        *scratch = scratchName(longest);
        out = folder.openFile(QFile::decodeName(*scratch), O_RDWR | O_CREAT | O_EXCL, mode);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        const int error = errno;
        scratch->clear();
        fail(cause, error);
    }
    return out;
}

bool stage(int source, const BuFolder& folder, QByteArray* scratch, QString* cause)
{
    return stage(source, folder, scratch, cause, -1, nullptr);
}

bool stage(int source, const BuFolder& folder, QByteArray* scratch, QString* cause, int against, bool* same)
{
    if (same)
        *same = false;
    scratch->clear();
    struct stat status;
    if (source < 0)
        return fail(cause, EBADF);
    if (::fstat(source, &status) != 0)
        return fail(cause, errno);
    if (!S_ISREG(status.st_mode))
        return fail(cause, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    const int out = create(folder, 20, status.st_mode & 07777, scratch, cause);
    if (out < 0)
        return false;
    bool ok = copyContent(source, out, against, same);
    int error = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (same)
            *same = false;
        discard(folder, *scratch);
        scratch->clear();
        return fail(cause, error);
    }
    return true;
}

bool commit(const BuFolder& folder, const QByteArray& scratch, const QString& name, QString* cause,
            Existing existing, int* failed)
{
    if (failed)
        *failed = 0;
    if (renameIn(folder, QFile::decodeName(scratch), folder, name, existing == Existing::Keep) != 0) {
        const int error = errno;
        if (failed)
            *failed = error;
        discard(folder, scratch);
        // A file never replaces a folder: the name is taken by one.
        struct stat present;
        if (cause && (error == EISDIR || error == EEXIST || error == ENOTEMPTY) && folder.status(name, &present)
            && S_ISDIR(present.st_mode)) {
            *cause = QStringLiteral("目标位置已有同名的文件夹");
            return false;
        }
        return fail(cause, error);
    }
    return true;
}

bool accessAcl(int fd, QByteArray* acl)
{
    acl->clear();
    // Read by the descriptor's path: a handle that only leads to the file
    // reads no attribute itself.
    const QByteArray way = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::getxattr(way.constData(), AccessAcl, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP;
        acl->resize(int(size));
        const ssize_t read = ::getxattr(way.constData(), AccessAcl, acl->data(), size_t(size));
        if (read >= 0) {
            acl->resize(int(read));
            return true;
        }
        acl->clear();
        // Grown since its size was asked: asked again.
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

namespace {

// Takes the access ACL from the open file fd: true when it has none left.
// Only one that is there is taken away, so that a file system that keeps no
// ACL, whatever it answers to the removal of one, leaves a file as it is.
bool dropAcl(int fd)
{
    if (::fgetxattr(fd, AccessAcl, nullptr, 0) < 0)
        return errno == ENODATA || errno == ENOTSUP;
    return ::fremovexattr(fd, AccessAcl) == 0;
}

} // namespace

bool ownerAlone(int fd)
{
    return dropAcl(fd) && ::fchmod(fd, 0600) == 0;
}

bool adopt(int fd, const struct stat& earlier, const QByteArray& acl)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    // Rights given for one owner or group (the folder's default ACL, the
    // group's bits) are never left for another on the way.
    if ((now.st_mode & 077) != 0 && ::fchmod(fd, now.st_mode & 0700) != 0)
        return false;
    // Another owner is given by root alone; a group by its members too.
    if ((now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid)
        && ::fchown(fd, earlier.st_uid, earlier.st_gid) != 0)
        return false;
    // The ACL is given once the owner and group it speaks of are the file's.
    if (acl.isEmpty() ? !dropAcl(fd) : ::fsetxattr(fd, AccessAcl, acl.constData(), size_t(acl.size()), 0) != 0)
        return false;
    return ::fchmod(fd, earlier.st_mode & 0777) == 0;
}

bool overwrite(int source, const BuFolder& folder, const QString& name, QString* cause, bool* touched)
{
    if (touched)
        *touched = false;
    struct stat status;
    if (::fstat(source, &status) != 0)
        return fail(cause, errno);
    const int out = folder.openFile(name, O_WRONLY);
    if (out < 0)
        return fail(cause, errno);
    struct stat target;
    int error = 0;
    if (::fstat(out, &target) != 0)
        error = errno;
    else if (!S_ISREG(target.st_mode))
        error = S_ISDIR(target.st_mode) ? EISDIR : EINVAL;
    else if (status.st_size > target.st_size
             && ::fallocate(out, FALLOC_FL_KEEP_SIZE, target.st_size, status.st_size - target.st_size) != 0
             && errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    if (error == 0) {
        if (touched)
            *touched = true;
        if (!copyContent(source, out) || ::ftruncate(out, status.st_size) != 0)
            error = errno;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    return error == 0 || fail(cause, error);
}

void discard(const BuFolder& folder, const QByteArray& scratch)
{
    if (!scratch.isEmpty())
        folder.remove(QFile::decodeName(scratch));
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

bool removeLeftover(const BuFolder& folder, const QString& name)
{
    struct stat status;
    return isScratchName(name) && folder.status(name, &status) && S_ISREG(status.st_mode) && status.st_size == 0
           && folder.remove(name);
}

namespace {

// A folder on the way down a cleaning walk, with its inode (0 when it cannot
// be told).
struct Above
{
    const BuFolder* folder;
    quint64 inode;
};

// The inode of the open folder; 0 when it cannot be told.
quint64 inodeOf(const BuFolder& folder)
{
    BuFolder::Identity identity;
    return folder.identity(&identity) ? identity.inode : 0;
}

// Whether the open folder, whose inode is inode, is one of the folders above
// shown again (a mirror of it mounted inside it, whose inode the mirror
// passes on), told by what they hold: cleaned there already.
bool shownAgain(const BuFolder& folder, quint64 inode, const std::vector<Above>& above)
{
    for (const Above& up : above) {
        int error = 0;
        if (inode != 0 && up.inode == inode && PlaceProbe::sameFolder(folder, *up.folder, &error) == PlaceProbe::Alias)
            return true;
    }
    return false;
}

// removeScratch below folder, whose path relative to the folder it began at
// is way ("" there); above holds the folders on the way to it, folder last.
int removeScratchIn(const BuFolder& folder, const QString& way, bool below, Place place,
                    const std::function<bool(const QString& relative)>& held, int* error,
                    std::vector<Above>& above)
{
    int removed = 0;
    int listed = 0;
    const QList<BuFolder::Entry> entries = folder.entries(&listed);
    if (listed != 0 && *error == 0)
        *error = listed;
    for (const BuFolder::Entry& entry : entries) {
        const QString relative = way.isEmpty() ? entry.name : way + QLatin1Char('/') + entry.name;
        if (entry.type == DT_DIR) {
            // A folder deeper than a walk goes is not cleaned: told as a
            // folder that could not be listed.
            if (below && BuFolder::tooDeep(relative)) {
                if (*error == 0)
                    *error = BuFolder::TooDeep;
            } else if (below) {
                int opened = 0;
                const BuFolder inside = folder.child(entry.name, &opened);
                const quint64 inode = inside.isOpen() ? inodeOf(inside) : 0;
                if (inside.isOpen() && !shownAgain(inside, inode, above)) {
                    above.push_back(Above{&inside, inode});
                    removed += removeScratchIn(inside, relative, below, place, held, error, above);
                    above.pop_back();
                } else if (!inside.isOpen() && opened != ENOENT && opened != ELOOP && opened != ENOTDIR && *error == 0) {
                    *error = opened;
                }
            }
            continue;
        }
        if (entry.type != DT_REG || !isScratchName(entry.name, place))
            continue;
        if (held && held(relative))
            continue;
        if (folder.remove(entry.name))
            ++removed;
    }
    return removed;
}

} // namespace

int removeScratch(const BuFolder& folder, bool below, Place place,
                  const std::function<bool(const QString& relative)>& held, int* error)
{
    int failed = 0;
    std::vector<Above> above{Above{&folder, folder.isOpen() ? inodeOf(folder) : 0}};
    const int removed = folder.isOpen() ? removeScratchIn(folder, QString(), below, place, held, &failed, above) : 0;
    if (!folder.isOpen())
        failed = EBADF;
    if (error)
        *error = failed;
    return removed;
}

int removeScratch(const QString& folder, bool below, Place place,
                  const std::function<bool(const QString& relative)>& held, int* error)
{
    int opened = 0;
    const BuFolder open = BuPath::openFolder(folder, false, &opened);
    const int removed = removeScratch(open, below, place, held, error);
    if (error && !open.isOpen())
        *error = opened;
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

bool copy(int source, const BuFolder& folder, const QString& name, QString* cause, Existing existing)
{
    struct stat present;
    // Not worth copying when the name is taken already; the last step checks again.
    if (existing == Existing::Keep && folder.status(name, &present))
        return fail(cause, EEXIST);
    QByteArray scratch;
    return stage(source, folder, &scratch, cause) && commit(folder, scratch, name, cause, existing);
}

bool copy(const QString& from, const QString& to, QString* cause, Existing existing)
{
    // Opened without waiting: a FIFO in the place of a file would wait for a
    // writer that may never come. Only a regular file is read.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return fail(cause, errno);
    QString name;
    int error = 0;
    const BuFolder folder = BuPath::openFolderOf(to, &name, false, &error);
    const bool copied = folder.isOpen() ? copy(in, folder, name, cause, existing) : fail(cause, error);
    ::close(in);
    return copied;
}

bool move(const BuFolder& fromFolder, const QString& from, const BuFolder& toFolder, const QString& to,
          QString* cause, Existing existing)
{
    if (renameIn(fromFolder, from, toFolder, to, existing == Existing::Keep) == 0)
        return true;
    if (errno != EXDEV)
        return fail(cause, errno);
    // Another file system: copy, then remove the source.
    const int in = fromFolder.readFile(from);
    if (in < 0)
        return fail(cause, errno);
    const bool copied = copy(in, toFolder, to, cause, existing);
    ::close(in);
    // A source that cannot be removed stays behind as a spare copy.
    if (copied)
        fromFolder.remove(from);
    return copied;
}

} // namespace FileTransfer
