#include "filereplacement.h"

#include "filetransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The links a chosen name may pass through before it is taken for a loop.
constexpr int MostLinks = 40;

// A descriptor closed when it goes.
struct Held
{
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether the link of status link in the folder of status folder is one the
// system itself would not follow: in a folder all may write with the sticky
// bit (/tmp), a link neither the user's own nor the folder's owner's, which
// another user may have planted there to lead the user's file elsewhere.
bool planted(const struct stat& folder, const struct stat& link)
{
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && link.st_uid != ::geteuid()
           && link.st_uid != folder.st_uid;
}

QString plantedCause(const QString& link)
{
    return QStringLiteral("[%1]是其他用户在设有粘滞位的公共文件夹中建立的链接，未跟随").arg(link);
}

// Whether the way to folder passes through a link another user planted
// (planted()): each name on the way is looked at from the open folder that
// holds it, and a link among them is followed here, name by name, as the
// system would. True with *cause set when one is planted, or when the links
// on the way do not end; a name that cannot be looked at is told when the
// folder is opened.
bool plantedOnTheWay(const QString& folder, QString* cause)
{
    QStringList pending = folder.split(QLatin1Char('/'));
    Held at;
    at.fd = ::open(folder.startsWith(QLatin1Char('/')) ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    QString walked = folder.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
    int links = 0;
    while (at.fd >= 0 && !pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        const QByteArray name = QFile::encodeName(part);
        const QString here = walked + QLatin1Char('/') + part;
        struct stat status;
        if (::fstatat(at.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK(status.st_mode)) {
            struct stat holder;
            char target[PATH_MAX];
            if (::fstat(at.fd, &holder) != 0)
                return false;
            if (planted(holder, status)) {
                *cause = plantedCause(here);
                return true;
            }
            if (++links > MostLinks) {
                *cause = QStringLiteral("链接过多或链接成环");
                return true;
            }
            const ssize_t length = ::readlinkat(at.fd, name.constData(), target, sizeof target);
            if (length <= 0 || length >= ssize_t(sizeof target))
                return false;
            const QString next = QFile::decodeName(QByteArray(target, int(length)));
            pending = next.split(QLatin1Char('/')) + pending;
            if (next.startsWith(QLatin1Char('/'))) {
                ::close(at.fd);
                at.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                walked.clear();
            }
            continue;
        }
        const int inner = ::openat(at.fd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at.fd);
        at.fd = inner;
        walked = here;
    }
    return false;
}

// The file a chosen name stands for: the name itself or, when it is a link,
// the name it leads to, link after link (a relative link read from the folder
// that holds it), each looked at and read from its open folder. "" with
// *cause set when a link cannot be read, the links do not end or a link is
// one another user planted (planted()), that name's or one on the way to it.
QString followLinks(const QString& chosen, QString* cause)
{
    QString path = chosen;
    for (int step = 0; step <= MostLinks; ++step) {
        const QFileInfo entry(path);
        const QByteArray name = QFile::encodeName(entry.fileName());
        if (plantedOnTheWay(entry.path(), cause))
            return QString();
        Held folder;
        folder.fd = ::open(QFile::encodeName(entry.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat status;
        // A missing name is made where it is; what cannot be looked at is
        // told when it is opened.
        if (name.isEmpty() || folder.fd < 0 || ::fstatat(folder.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(status.st_mode))
            return path;
        struct stat holder;
        if (::fstat(folder.fd, &holder) != 0) {
            *cause = BuFolder::errorText(errno);
            return QString();
        }
        if (planted(holder, status)) {
            *cause = plantedCause(path);
            return QString();
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(folder.fd, name.constData(), target, sizeof target);
        if (length < 0 || length >= ssize_t(sizeof target)) {
            *cause = BuFolder::errorText(length < 0 ? errno : ENAMETOOLONG);
            return QString();
        }
        const QString next = QFile::decodeName(QByteArray(target, int(length)));
        path = next.startsWith(QLatin1Char('/')) ? next : entry.path() + QLatin1Char('/') + next;
    }
    *cause = QStringLiteral("链接过多或链接成环");
    return QString();
}

// Why the entry of status status (when present) may not be replaced or
// made: "" when it may.
QString unfitEntry(bool present, const struct stat& status)
{
    if (present && S_ISDIR(status.st_mode))
        return QStringLiteral("目标位置已有同名的文件夹");
    if (present && !S_ISREG(status.st_mode))
        return QStringLiteral("不是普通文件");
    return QString();
}

// A scratch file away from the target, in the system's temporary folder,
// its name removed at once: nothing of it stays behind, whatever happens.
int scratchElsewhere(QString* cause)
{
    int error = 0;
    const BuFolder temp = BuFolder::open(QDir::tempPath(), &error);
    if (!temp.isOpen()) {
        *cause = BuFolder::errorText(error);
        return -1;
    }
    QByteArray scratch;
    const int fd = FileTransfer::create(temp, 20, 0600, &scratch, cause);
    if (fd >= 0)
        temp.remove(QFile::decodeName(scratch));
    return fd;
}

bool refuse(QString* cause, int error)
{
    *cause = BuFolder::errorText(error);
    return false;
}

// Whether the rights of a file could not be given to the file that takes its
// place (refused, not kept by its file system, no room for its ACL): they are
// then kept by writing into the file itself.
bool notGiven(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSPC || error == EDQUOT
           || error == E2BIG;
}

// Looks at the entry name of folder as it is now, held in *held (a link
// itself, never followed; -1 when the name is free) with its status in
// *status: true when the name is free or holds a regular file the user may
// write, else false with *cause why not. What is checked is what is held.
bool examine(const BuFolder& folder, const QString& name, Held* held, struct stat* status, QString* cause)
{
    held->fd = folder.openFile(name, O_PATH);
    if (held->fd < 0)
        return errno == ENOENT || refuse(cause, errno);
    if (::fstat(held->fd, status) != 0)
        return refuse(cause, errno);
    *cause = unfitEntry(true, *status);
    if (!cause->isEmpty())
        return false;
    // A file the user may not write stays, as writing over it would have left it.
    const QByteArray way = "/proc/self/fd/" + QByteArray::number(held->fd);
    return ::access(way.constData(), W_OK) == 0 || refuse(cause, errno);
}

} // namespace

// The scratch file as a device: each write goes to the file at once, where
// the device stands; the first failure's errno is kept.
class FileReplacement::Device : public QIODevice
{
public:
    explicit Device(int fd)
        : m_fd(fd)
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    int error = 0;

    qint64 size() const override
    {
        struct stat status;
        return ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : 0;
    }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        ssize_t n;
        do
            n = ::pread(m_fd, data, size_t(most), off_t(pos()));
        while (n < 0 && errno == EINTR);
        return n < 0 ? kept(errno) : qint64(n);
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (::lseek(m_fd, off_t(pos()), SEEK_SET) < 0 || !FileTransfer::writeAll(m_fd, data, size))
            return kept(errno);
        return size;
    }

private:
    qint64 kept(int cause)
    {
        if (error == 0)
            error = cause;
        return -1;
    }
    int m_fd;
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement()
{
    release();
}

QString FileReplacement::unfit(const QString& chosen)
{
    QString cause;
    const QString path = followLinks(chosen, &cause);
    if (path.isEmpty())
        return cause;
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return unfitEntry(true, status);
    return QString();
}

bool FileReplacement::begin(const QString& chosen, QString* cause)
{
    release();
    m_earlier = m_inPlace = m_touched = false;
    m_left.clear();

    // The scratch file lies beside the file the name stands for, so that the
    // rename replaces that file: a link the user chose keeps leading to it.
    // Nothing is opened before the entry is known to be a regular file.
    const QString path = chosen.isEmpty() ? QString() : followLinks(chosen, cause);
    if (path.isEmpty()) {
        if (chosen.isEmpty())
            *cause = BuFolder::errorText(ENOENT);
        return false;
    }
    int error = 0;
    const QFileInfo where(path);
    m_name = where.fileName();
    m_folder = BuFolder::open(where.path(), &error);
    if (!m_folder.isOpen())
        return refuse(cause, error);
    Held held;
    struct stat present;
    const bool fit = examine(m_folder, m_name, &held, &present, cause);
    m_earlier = held.fd >= 0;
    if (!fit)
        return false;

    // Made as any new file is (the umask or the folder's default ACL
    // applied) when no file is there. Over a file, made for its owner alone
    // from the first: what it will hold is for those the file lets in, which
    // place() tells, and a folder's default ACL lets no one else open it
    // meanwhile (made 0600, the ACL it gives lets in no one more, and is
    // taken away before anything is written). Where no scratch file can be
    // made beside the earlier file, the content goes to one elsewhere and is
    // written into the file itself.
    m_fd = FileTransfer::create(m_folder, BuFolder::encode(m_name).size(), m_earlier ? 0600 : 0666, &m_scratch, cause);
    if (m_fd >= 0) {
        if (m_earlier && !FileTransfer::ownerAlone(m_fd)) {
            error = errno;
            release();
            return refuse(cause, error);
        }
    } else if (m_earlier) {
        m_fd = scratchElsewhere(cause);
        m_inPlace = true;
    }
    return m_fd >= 0;
}

QIODevice* FileReplacement::device()
{
    if (!m_device && m_fd >= 0)
        m_device.reset(new Device(m_fd));
    return m_device.get();
}

int FileReplacement::writeError() const
{
    return m_device ? m_device->error : 0;
}

int FileReplacement::renameOver(QString* cause)
{
    // The entry of that name as it is now, held: what is checked is what the
    // rename replaces, and its status can be read again once it is made.
    Held held;
    struct stat now = {};
    if (!examine(m_folder, m_name, &held, &now, cause))
        return 0;
    QByteArray acl;
    if (held.fd >= 0) {
        // Rights that cannot be given (an owner, a group, an ACL) are kept
        // by the file itself.
        if (!FileTransfer::accessAcl(held.fd, &acl) || !FileTransfer::adopt(m_fd, now, acl))
            return notGiven(errno) ? -1 : refuse(cause, errno);
    } else if (m_earlier && !takeNewFileRights(cause)) {
        // The file went meanwhile: a new one is made as any new file is.
        return 0;
    }

    // Closed before the rename, so that a failed write told only at the close
    // stops it; a second handle keeps the content readable once commit has
    // removed the scratch name after a refused rename.
    const int kept = ::dup(m_fd);
    if (kept < 0)
        return refuse(cause, errno);
    m_device.reset();
    const bool closed = ::close(m_fd) == 0;
    const int closeError = errno;
    m_fd = kept;
    if (!closed)
        return refuse(cause, closeError);
    int refused = 0;
    const bool renamed
        = FileTransfer::commit(m_folder, m_scratch, m_name, cause, FileTransfer::Existing::Replace, &refused);
    // commit removed the scratch name when it failed.
    m_scratch.clear();
    if (!renamed) {
        // The rename refused over a file the user may write (a sticky folder
        // and a file of another owner): it is written into.
        return held.fd >= 0 && (refused == EPERM || refused == EACCES) ? -1 : 0;
    }
    if (held.fd < 0)
        return 1;
    // A change made to the earlier file while the rename was made is given to
    // the new one; where it cannot be, the new file is shut to those the
    // change shut out (the group, and those its ACL names, when either
    // changed).
    struct stat after;
    QByteArray afterAcl;
    if (::fstat(held.fd, &after) == 0 && FileTransfer::accessAcl(held.fd, &afterAcl)
        && (after.st_uid != now.st_uid || after.st_gid != now.st_gid || (after.st_mode & 0777) != (now.st_mode & 0777)
            || afterAcl != acl)
        && !FileTransfer::adopt(m_fd, after, afterAcl))
        ::fchmod(m_fd, after.st_mode & now.st_mode & (after.st_gid == now.st_gid && afterAcl == acl ? 0777 : 0707));
    return 1;
}

bool FileReplacement::takeNewFileRights(QString* cause)
{
    QByteArray probe;
    Held made;
    made.fd = FileTransfer::create(m_folder, BuFolder::encode(m_name).size(), 0666, &probe, cause);
    if (made.fd < 0)
        return false;
    struct stat status;
    QByteArray acl;
    const bool read = ::fstat(made.fd, &status) == 0 && FileTransfer::accessAcl(made.fd, &acl);
    const int error = errno;
    m_folder.remove(QFile::decodeName(probe));
    if (!read)
        return refuse(cause, error);
    return FileTransfer::adopt(m_fd, status, acl) || refuse(cause, errno);
}

bool FileReplacement::place(QString* cause)
{
    if (m_fd < 0)
        return refuse(cause, EBADF);
    if (!m_inPlace) {
        const int renamed = renameOver(cause);
        if (renamed >= 0) {
            release();
            return renamed == 1;
        }
        m_inPlace = true;
    } else {
        // What is written into is still a regular file the user may write.
        Held held;
        struct stat now;
        if (!examine(m_folder, m_name, &held, &now, cause)) {
            release();
            return false;
        }
    }
    const bool written = FileTransfer::overwrite(m_fd, m_folder, m_name, cause, &m_touched);
    release();
    return written;
}

void FileReplacement::drop()
{
    release();
}

void FileReplacement::release()
{
    m_device.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_scratch.isEmpty())
        return;
    const QString name = QFile::decodeName(m_scratch);
    struct stat left;
    if (!m_folder.remove(name) && m_folder.status(name, &left))
        m_left = m_folder.path() + QLatin1Char('/') + name;
    m_scratch.clear();
}

QString FileReplacement::aftermath() const
{
    QString text;
    if (m_touched)
        text += QStringLiteral("\n原有的同名文件已被部分改写，可能已不完整。");
    else if (m_earlier)
        text += QStringLiteral("\n原有的同名文件保持不变。");
    if (!m_left.isEmpty())
        text += QStringLiteral("\n未能删除临时文件：%1").arg(m_left);
    return text;
}
