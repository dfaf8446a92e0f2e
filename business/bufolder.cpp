/*
 * Wraps an open folder descriptor that is moved, never copied, and closed on destruction, and
 * reaches entries below it one name at a time with the *at calls. child, walk, openFile and
 * readBelow refuse links, reporting them as ELOOP; follow goes through one. Failures come back as
 * -1, false or a closed BuFolder, with errno set and copied to an int* where given; errorText
 * turns codes into messages. failHook, when set, makes a named step fail with the errno it
 * returns. BuFolderPlace records a folder's identity, the folders above it and its immediate
 * subfolders, so where can later place another open folder relative to it.
 */
#include "bufolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Whether name is one entry of a folder: not empty, no "/", neither "." nor "..".
bool isEntryName(const QByteArray& name)
{
    // Every name given to an *at call is checked with this, so it is one entry of the open folder
    // and never a path.
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

// Returns -1, so int callers can return it directly; bool callers write failed(...) == 0, which is
// always false.
int failed(int* error, int value)
{
    if (error)
        *error = value;
    errno = value;
    return -1;
}

// The errno a test makes step fail with; 0 for none.
int hooked(BuFolder::Step step, const QString& name)
{
    // failHook is empty unless set, so without it no step fails here.
    return BuFolder::failHook ? BuFolder::failHook(step, name) : 0;
}

int hooked(BuFolder::Step step, const QByteArray& name)
{
    // The bytes are decoded back to a QString for the hook, as the file system's name encoding
    // gives them.
    return BuFolder::failHook ? BuFolder::failHook(step, QFile::decodeName(name)) : 0;
}

} // namespace

// Static and empty by default; while set, every hooked step of every BuFolder consults it.
std::function<int(BuFolder::Step step, const QString& name)> BuFolder::failHook;

QString BuFolder::errorText(int error)
{
    // 0 gives an empty text; TooDeep is the class's own code beside the errno values; an unlisted
    // code shows its number and the system's strerror text.
    switch (error) {
    case 0:
        return QString();
    case TooDeep:
        return QStringLiteral("文件夹层次过深（超过%1层或路径超过%2字节）").arg(kDeepest).arg(kLongestWay);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多，系统无法再打开文件");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("是文件夹，不是文件");
    case ELOOP:
        return QStringLiteral("是链接，未跟随");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case EROFS:
        return QStringLiteral("文件系统是只读的");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    case EEXIST:
        return QStringLiteral("同名的文件已存在");
    case ENOTEMPTY:
        return QStringLiteral("文件夹不是空的");
    case ENAMETOOLONG:
        return QStringLiteral("名称或路径过长");
    case EXDEV:
        return QStringLiteral("不在同一个文件系统");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("正被占用");
    case EFBIG:
        return QStringLiteral("文件过大");
    case EAGAIN:
        return QStringLiteral("资源暂时不可用，请稍后再试");
    case EINTR:
        return QStringLiteral("操作被中断");
    case EBADF:
        return QStringLiteral("文件夹未能打开");
    case EINVAL:
        return QStringLiteral("名称或参数无效");
    case ESTALE:
        return QStringLiteral("网络文件已失效");
    default:
        return QStringLiteral("系统错误%1（%2）").arg(error).arg(QString::fromLocal8Bit(::strerror(error)));
    }
}

QByteArray BuFolder::encode(const QString& name)
{
    // QFile::encodeName gives the local 8-bit bytes the system calls take.
    return QFile::encodeName(name);
}

bool BuFolder::tooDeep(const QString& relative)
{
    // An empty way is the folder itself and never too deep. Depth counts parts: "a/b/c" has two
    // slashes and so three levels.
    if (relative.isEmpty())
        return false;
    if (relative.count(QLatin1Char('/')) + 1 > kDeepest)
        return true;
    // Each UTF-16 unit is one to three bytes as the file system takes it:
    // only a way between the two bounds is encoded to be told.
    if (relative.size() > kLongestWay)
        return true;
    return relative.size() * 3 > kLongestWay && encode(relative).size() > kLongestWay;
}

BuFolder::~BuFolder()
{
    close();
}

// The descriptor moves to the new object and the source is left at -1, so it is closed exactly
// once.
BuFolder::BuFolder(BuFolder&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

BuFolder& BuFolder::operator=(BuFolder&& other) noexcept
{
    if (this != &other) {
        // The own descriptor is closed before taking the other's; the self check keeps a self-move
        // from closing it.
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void BuFolder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Set to -1 even when already closed, so close may be called any number of times.
    m_fd = -1;
}

BuFolder BuFolder::open(const QString& path, int* error)
{
    // Opened read-only, so the result can be listed as well as walked from.
    return BuFolder(openPath(path, O_RDONLY, error));
}

int BuFolder::openPath(const QString& path, int access, int* error)
{
    // An empty path fails as ENOENT without calling open.
    if (path.isEmpty())
        return failed(error, ENOENT);
    if (const int cause = hooked(Step::Open, path))
        return failed(error, cause);
    // O_DIRECTORY makes a path to anything but a folder fail (ENOTDIR); on failure -1 is returned
    // with errno and *error set.
    const int fd = ::open(encode(path).constData(), access | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failed(error, errno);
    return fd;
}

BuFolder BuFolder::make(const QString& path, int* error)
{
    // mkpath's result is ignored: open reports any failure, including a path that exists as a
    // file.
    if (!path.isEmpty())
        QDir().mkpath(path);
    return open(path, error);
}

BuFolder BuFolder::openNearest(const QString& path, QString* rest, int* error)
{
    // Only known and climbed from, or gone down from: it need not be listed.
    QString way = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    int cause = 0;
    BuFolder folder(openPath(way, O_PATH, &cause));
    rest->clear();
    // Climbs while the folder is missing, collecting the missing names in rest. Example:
    // "/srv/a/b/c" with only "/srv/a" present opens "/srv/a" with rest "b/c". rest must not be
    // null.
    while (!folder.isOpen() && cause == ENOENT) {
        const QFileInfo info(way);
        const QString above = info.absolutePath();
        // At the root the path is its own parent, so the climb ends there.
        if (above == way)
            break;
        *rest = rest->isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + *rest;
        way = above;
        folder = BuFolder(openPath(way, O_PATH, &cause));
    }
    if (!folder.isOpen())
        failed(error, cause);
    return folder;
}

BuFolder BuFolder::duplicate() const
{
    // A closed folder gives a closed copy; otherwise the copy has its own close-on-exec
    // descriptor.
    return BuFolder(m_fd < 0 ? -1 : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
}

BuFolder BuFolder::child(const QString& name, int* error) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry)) {
        failed(error, m_fd < 0 ? EBADF : EINVAL);
        return BuFolder();
    }
    if (const int cause = hooked(Step::Open, entry)) {
        failed(error, cause);
        return BuFolder();
    }
    // O_NOFOLLOW with O_DIRECTORY refuses a link even to a folder; the failure may come back as
    // ELOOP or as ENOTDIR, which the check below tells apart.
    const int fd = ::openat(m_fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return BuFolder(fd);
    int cause = errno;
    // A link named as a folder may be told as "no folder": it is a link.
    struct stat own;
    if (cause == ENOTDIR && ::fstatat(m_fd, entry.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode))
        cause = ELOOP;
    failed(error, cause);
    return BuFolder();
}

BuFolder BuFolder::makeChild(const QString& name, int* error, bool* made) const
{
    if (made)
        *made = false;
    const QByteArray entry = encode(name);
    // An existing entry of that name is accepted and then opened by child, which still refuses a
    // link or a file; made is true only when this call created the folder. A closed folder or a
    // bad name is left for child to report.
    if (m_fd >= 0 && isEntryName(entry)) {
        // Mode 0777 is reduced by the process umask.
        if (::mkdirat(m_fd, entry.constData(), 0777) == 0) {
            if (made)
                *made = true;
        } else if (errno != EEXIST) {
            failed(error, errno);
            return BuFolder();
        }
    }
    return child(name, error);
}

BuFolder BuFolder::follow(const QString& name, int* error) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry)) {
        failed(error, m_fd < 0 ? EBADF : EINVAL);
        return BuFolder();
    }
    if (const int cause = hooked(Step::Open, entry)) {
        failed(error, cause);
        return BuFolder();
    }
    // A handle that only leads there (O_PATH): following needs no more right
    // than passing through; a listing or a file below opens what it needs.
    const int fd = ::openat(m_fd, entry.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failed(error, errno);
    return BuFolder(fd);
}

BuFolder BuFolder::parent(int* error) const
{
    if (m_fd < 0) {
        failed(error, EBADF);
        return BuFolder();
    }
    // Climbing needs the right to pass through the folder above, never to
    // list it (a folder of mode 0711 above a home folder): O_PATH.
    const int fd = ::openat(m_fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failed(error, errno);
    return BuFolder(fd);
}

BuFolder BuFolder::walk(const QString& relative, bool make, int* error, QString* link) const
{
    if (link)
        link->clear();
    QString text = relative;
    // Backslashes count as separators and empty parts are dropped: "a\\b//c" walks a, b, c.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A way that climbs is refused whole, before anything is opened or made.
    if (parts.contains(QStringLiteral(".."))) {
        failed(error, EINVAL);
        return BuFolder();
    }
    // Works on a duplicate, so this folder's descriptor is never moved or closed; an empty way
    // returns that duplicate.
    BuFolder at = duplicate();
    if (!at.isOpen()) {
        failed(error, m_fd < 0 ? EBADF : errno);
        return BuFolder();
    }
    QString way;
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        way += way.isEmpty() ? part : QLatin1Char('/') + part;
        int cause = 0;
        // With make, missing folders are created one level at a time; those made before a failure
        // stay.
        BuFolder next = make ? at.makeChild(part, &cause) : at.child(part, &cause);
        if (!next.isOpen()) {
            // link gets the way up to and including the part that is a link: for "a/b/c" with b a
            // link, "a/b".
            if (cause == ELOOP && link)
                *link = way;
            failed(error, cause);
            return BuFolder();
        }
        at = std::move(next);
    }
    return at;
}

int BuFolder::openFile(const QString& name, int flags, mode_t mode) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry))
        return failed(nullptr, m_fd < 0 ? EBADF : EINVAL);
    if (const int cause = hooked(Step::Open, entry))
        return failed(nullptr, cause);
    // O_NONBLOCK keeps an open of a FIFO from blocking, and O_NOFOLLOW refuses a link as the name.
    // The returned descriptor belongs to the caller.
    return ::openat(m_fd, entry.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
}

int BuFolder::readFile(const QString& name, struct stat* status) const
{
    const int fd = openFile(name, O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat own;
    // The type is checked on the opened descriptor, not the name, so what is returned is the
    // regular file that was opened. On rejection the descriptor is closed, with errno EISDIR for a
    // folder and EINVAL for anything else.
    if (::fstat(fd, &own) != 0) {
        const int cause = errno;
        ::close(fd);
        return failed(nullptr, cause);
    }
    if (!S_ISREG(own.st_mode)) {
        ::close(fd);
        return failed(nullptr, S_ISDIR(own.st_mode) ? EISDIR : EINVAL);
    }
    if (status)
        *status = own;
    return fd;
}

namespace {

// The folders of relative ("a/b/c", cleaned as BuFolder::walk cleans it) and
// its last name; false with errno set when there is no name (EISDIR) or a
// ".." (EINVAL: the way never climbs).
bool splitRelative(const QString& relative, QString* way, QString* name)
{
    QString text = relative;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return failed(nullptr, EINVAL) == 0;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    // Example: "a/./b/c.txt" gives way "a/b" and name "c.txt"; "" or "./" has no name and gives
    // EISDIR.
    if (parts.isEmpty())
        return failed(nullptr, EISDIR) == 0;
    *name = parts.takeLast();
    *way = parts.join(QLatin1Char('/'));
    return true;
}

} // namespace

bool BuFolder::statusBelow(const QString& relative, struct stat* status) const
{
    QString way;
    QString name;
    if (!splitRelative(relative, &way, &name))
        return false;
    int error = 0;
    // The folders on the way are walked without following links, and the last name is examined
    // without following it either.
    const BuFolder folder = walk(way, false, &error);
    if (!folder.isOpen())
        return failed(nullptr, error) == 0;
    return folder.status(name, status);
}

int BuFolder::readBelow(const QString& relative, struct stat* status, QString* link) const
{
    if (link)
        link->clear();
    QString way;
    QString name;
    if (!splitRelative(relative, &way, &name))
        return -1;
    int error = 0;
    const BuFolder folder = walk(way, false, &error, link);
    if (!folder.isOpen())
        return failed(nullptr, error);
    const int fd = folder.readFile(name, status);
    // A last name that is a link is reported through link like a link on the way; errno is set
    // again after the text is built.
    if (fd < 0 && errno == ELOOP && link) {
        *link = way.isEmpty() ? name : way + QLatin1Char('/') + name;
        errno = ELOOP;
    }
    return fd;
}

bool BuFolder::status(const QString& name, struct stat* status) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry))
        return failed(nullptr, m_fd < 0 ? EBADF : EINVAL) == 0;
    // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
    return ::fstatat(m_fd, entry.constData(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool BuFolder::status(struct stat* status) const
{
    return m_fd >= 0 && ::fstat(m_fd, status) == 0;
}

bool BuFolder::remove(const QString& name) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry))
        return failed(nullptr, m_fd < 0 ? EBADF : EINVAL) == 0;
    if (const int cause = hooked(Step::Remove, entry))
        return failed(nullptr, cause) == 0;
    // Flags 0 remove only a file or link; a folder fails.
    return ::unlinkat(m_fd, entry.constData(), 0) == 0;
}

bool BuFolder::removeFolder(const QString& name) const
{
    const QByteArray entry = encode(name);
    if (m_fd < 0 || !isEntryName(entry))
        return failed(nullptr, m_fd < 0 ? EBADF : EINVAL) == 0;
    // AT_REMOVEDIR removes only an empty folder.
    return ::unlinkat(m_fd, entry.constData(), AT_REMOVEDIR) == 0;
}

int BuFolder::rename(const QString& from, const BuFolder& into, const QString& to, bool replace) const
{
    const QByteArray source = encode(from);
    const QByteArray target = encode(to);
    if (m_fd < 0 || into.m_fd < 0 || !isEntryName(source) || !isEntryName(target))
        return failed(nullptr, m_fd < 0 || into.m_fd < 0 ? EBADF : EINVAL);
    // Returns 0, or -1 with errno set; with replace, renameat overwrites an existing target.
    if (replace)
        return ::renameat(m_fd, source.constData(), into.m_fd, target.constData());
    // The check and the rename in one step: a rename that refuses to replace
    // where the file system knows it, else a hard link (which never replaces
    // either) and the removal of the first name, else the name reserved by an
    // exclusive create and the file renamed over that reservation.
    if (const int cause = hooked(Step::RenameNoReplace, source))
        failed(nullptr, cause);
    else if (::renameat2(m_fd, source.constData(), into.m_fd, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a kernel or file system without the flag leads to the fallbacks; any other failure,
    // EEXIST included, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    struct stat own;
    // Folders cannot be hard-linked, so they go straight to the reservation.
    if (::fstatat(m_fd, source.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(own.st_mode)) {
        if (::linkat(m_fd, source.constData(), into.m_fd, target.constData(), 0) == 0) {
            // The file under its new name alone, or the rename failed: the
            // new name goes again and the file keeps its first name.
            if (remove(from))
                return 0;
            const int cause = errno;
            into.remove(to);
            return failed(nullptr, cause);
        }
        // EPERM, ENOSYS or EOPNOTSUPP mean no hard link here, so the reservation is tried; any
        // other error is returned.
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
            return -1;
    }
    // O_EXCL refuses any existing name, a link included.
    const int reserved
        = ::openat(into.m_fd, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reserved < 0)
        return -1;
    ::close(reserved);
    // renameat replaces the empty reservation; if it fails, the reservation is removed again and
    // the source keeps its name, with the rename's errno.
    if (::renameat(m_fd, source.constData(), into.m_fd, target.constData()) == 0)
        return 0;
    const int cause = errno;
    ::unlinkat(into.m_fd, target.constData(), 0);
    return failed(nullptr, cause);
}

QList<BuFolder::Entry> BuFolder::entries(int* error) const
{
    QList<Entry> out;
    if (error)
        *error = 0;
    // A closed folder skips the hook and fails with EBADF below.
    if (const int cause = m_fd < 0 ? 0 : hooked(Step::List, QStringLiteral("."))) {
        failed(error, cause);
        return out;
    }
    // A listing of its own: the open folder's position is left alone.
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failed(error, m_fd < 0 ? EBADF : errno);
        return out;
    }
    // fdopendir takes over fd and closedir closes it; fd is closed by hand only when fdopendir
    // fails.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        failed(error, errno);
        ::close(fd);
        return out;
    }
    // errno is cleared before each readdir, since readdir returns null both at the end and on an
    // error.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        Entry item;
        item.name = QFile::decodeName(QByteArray(name));
        item.type = entry->d_type;
        // When the file system gives no type, it is read without following links. A kind other
        // than folder, file or link is reported as DT_FIFO, and a failed read leaves DT_UNKNOWN.
        if (item.type == DT_UNKNOWN) {
            struct stat own;
            if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
                item.type = S_ISDIR(own.st_mode)   ? DT_DIR
                            : S_ISREG(own.st_mode) ? DT_REG
                            : S_ISLNK(own.st_mode) ? DT_LNK
                                                   : DT_FIFO;
            }
        }
        out.append(item);
        errno = 0;
    }
    // A listing cut short is no listing: none of it is given.
    if (errno != 0) {
        failed(error, errno);
        out.clear();
    }
    // closedir may change errno, so the listing's own code is restored for the caller.
    const int cause = errno;
    ::closedir(dir);
    errno = cause;
    return out;
}

QString BuFolder::handlePath() const
{
    // The Linux /proc entry that names this descriptor.
    return m_fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

QString BuFolder::path() const
{
    if (m_fd < 0)
        return QString();
    char buffer[4096];
    const QByteArray link = QFile::encodeName(handlePath());
    const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
    // Empty when the link cannot be read, fills the whole buffer (so may be cut), or is not an
    // absolute path.
    if (size <= 0 || size_t(size) >= sizeof buffer || buffer[0] != '/')
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(size)));
}

bool BuFolder::identity(Identity* identity) const
{
    struct stat own;
    if (m_fd < 0 || ::fstat(m_fd, &own) != 0)
        return failed(nullptr, m_fd < 0 ? EBADF : errno) == 0;
    *identity = Identity{quint64(own.st_dev), quint64(own.st_ino)};
    return true;
}

namespace {

// A folder met on a climb: which it is, and whether a mount begins there.
bool climbed(const BuFolder& folder, BuFolder::Identity* identity, bool* mountRoot)
{
    struct statx own;
    // statx reads the descriptor itself (empty path with AT_EMPTY_PATH). The mount root flag is
    // set only when the kernel reports the attribute as both supported and set, so an unsupported
    // attribute counts as no mount root.
    if (!folder.isOpen() || ::statx(folder.fd(), "", AT_EMPTY_PATH, STATX_INO, &own) != 0)
        return failed(nullptr, folder.isOpen() ? errno : EBADF) == 0;
    identity->device = quint64(makedev(own.stx_dev_major, own.stx_dev_minor));
    identity->inode = quint64(own.stx_ino);
    *mountRoot = (own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (own.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

} // namespace

bool BuFolder::mountRoot() const
{
    Identity identity;
    bool root = false;
    return climbed(*this, &identity, &root) && root;
}

BuFolderPlace::BuFolderPlace(const BuFolder& folder)
    : m_set(true)
{
    bool mountRoot = false;
    // m_set is true even when building fails; m_error then makes every where answer Untold.
    if (!climbed(folder, &m_self, &mountRoot)) {
        m_error = errno;
        return;
    }
    // The folders above it, to the root.
    BuFolder at = folder.duplicate();
    // ".." of the root is the root itself, so the climb ends when a parent equals the folder last
    // recorded; m_above runs from the nearest folder above up to the root. More steps than
    // kClimbLimit fail as ELOOP.
    for (int steps = 0;; ++steps) {
        int error = 0;
        BuFolder up = at.parent(&error);
        BuFolder::Identity identity;
        if (!up.isOpen() || !climbed(up, &identity, &mountRoot)) {
            m_error = up.isOpen() ? errno : error;
            return;
        }
        if (identity == (m_above.isEmpty() ? m_self : m_above.last()))
            break;
        if (steps >= BuFolder::kClimbLimit) {
            m_error = ELOOP;
            return;
        }
        m_above.append(identity);
        at = std::move(up);
    }
    // The folders in it, as the program reaches them (a link followed); a
    // link that leads to it or above it is no part of it.
    int error = 0;
    const QList<BuFolder::Entry> entries = folder.entries(&error);
    if (error != 0) {
        m_error = error;
        return;
    }
    // Only folders and links are followed; a failed follow or stat skips the entry without error,
    // and m_partNames stays parallel to m_parts.
    for (const BuFolder::Entry& entry : entries) {
        if (entry.type != DT_DIR && entry.type != DT_LNK)
            continue;
        BuFolder::Identity identity;
        if (climbed(folder.follow(entry.name), &identity, &mountRoot) && identity != m_self
            && !m_above.contains(identity)) {
            m_parts.append(identity);
            m_partNames.append(entry.name);
        }
    }
}

BuFolderPlace::Where BuFolderPlace::where(const BuFolder& folder, QString* part, int* error) const
{
    if (part)
        part->clear();
    if (error)
        *error = 0;
    // A default place, never built from a folder, puts every folder Outside.
    if (!m_set)
        return Outside;
    auto untold = [error](int cause) {
        if (error)
            *error = cause;
        return Untold;
    };
    if (m_error != 0)
        return untold(m_error);
    BuFolder at = folder.duplicate();
    BuFolder::Identity below;
    // Climbs from folder: reaching the place or one of its parts makes folder Inside, and reaching
    // the root first makes it Outside.
    for (int steps = 0; steps < BuFolder::kClimbLimit; ++steps) {
        BuFolder::Identity identity;
        bool mountRoot = false;
        if (!climbed(at, &identity, &mountRoot))
            return untold(errno);
        if (steps > 0 && identity == below)
            return Outside; // the root
        // Only folder itself is tested against the folders above: an ancestor of the place Holds
        // it, while meeting an ancestor later on the climb decides nothing and the climb goes on.
        if (steps == 0 && m_above.contains(identity))
            return Holds;
        const int partAt = m_parts.indexOf(identity);
        if (partAt >= 0 || identity == m_self) {
            // part is the part's name, "." for the place itself, or empty when the place is
            // reached from below through a folder not among its parts.
            if (part)
                *part = partAt >= 0 ? m_partNames.at(partAt) : steps == 0 ? QStringLiteral(".") : QString();
            return Inside;
        }
        // A mount of the folder's file system that begins below its root
        // may show any folder of it, this one's parts among them.
        if (mountRoot && identity.device == m_self.device && !m_above.contains(identity))
            return untold(0);
        int cause = 0;
        BuFolder up = at.parent(&cause);
        if (!up.isOpen())
            return untold(cause);
        below = identity;
        at = std::move(up);
    }
    // Running past kClimbLimit without an answer is Untold with ELOOP.
    return untold(ELOOP);
}
