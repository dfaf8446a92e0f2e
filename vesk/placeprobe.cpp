#include "placeprobe.h"

#include "filetransfer.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders of the data directory's tree held open at once while it is looked
// through; deeper ones are opened again from the nearest held one.
const int kKeptOpen = 32;
// Tries at a fresh name before the probe gives up.
const int kNameTries = 8;

// The parts of the data directory that the program opens by their paths (a
// link followed): looked through wherever they lead.
bool isPart(const QString& name)
{
    static const QStringList parts{QStringLiteral("db"),   QStringLiteral("files"), QStringLiteral("fullsearchindex"),
                                   QStringLiteral("xlsx"), QStringLiteral("temp"),  QStringLiteral("log")};
    return parts.contains(name);
}

// A folder of the data directory's tree still to be looked in: its name, and
// its inode as the listing of the folder above gives it (which, but at a
// mount, is the folder's own).
struct Pending
{
    QString name;
    quint64 inode = 0;
};

// The folders directly in folder (a link only with followLinks, and then
// only to a folder); false with errno set when it cannot be listed.
bool subfolders(const BuFolder& folder, bool followLinks, QList<Pending>* names)
{
    names->clear();
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || (followLinks && entry->d_type == DT_LNK)) {
            struct stat own;
            const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
            isFolder = ::fstatat(fd, name, &own, flags) == 0 && S_ISDIR(own.st_mode);
        }
        if (isFolder)
            names->append(Pending{QFile::decodeName(QByteArray(name)), quint64(entry->d_ino)});
        errno = 0;
    }
    const int cause = errno;
    ::closedir(dir);
    errno = cause;
    return cause == 0;
}

// Whether the entry name is in folder: 1 when it is, 0 when it is not, -1
// with errno set when that cannot be told.
int holds(const BuFolder& folder, const QByteArray& name)
{
    struct stat own;
    if (::fstatat(folder.fd(), name.constData(), &own, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

// Looks name up in the folder child of parent that may not be listed: 1
// when it is there, 0 when that folder may not be entered either (nothing
// below it is reached), -1 with errno set when it may be passed through but
// the entry is not there (what lies deeper is not told) or when it cannot
// be looked in.
int passOnly(const BuFolder& parent, const QString& child, const QByteArray& name)
{
    const int fd = ::openat(parent.fd(), QFile::encodeName(child).constData(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES ? 0 : -1;
    struct stat own;
    int out = 1;
    if (::fstatat(fd, name.constData(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
        const int cause = errno;
        out = cause == EACCES ? 0 : -1;
        errno = cause == ENOENT ? EACCES : cause;
    }
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return out;
}

// A folder of the data directory's tree on the way down: its name in the one
// above it, its path below the data directory, its handle (let go of when
// too many are held) and its folders not yet looked in.
struct Frame
{
    QString name;
    QString relative;
    BuFolder folder;
    QList<Pending> pending;
    quint64 inode = 0;
};

} // namespace

std::function<void(const QString& folder, const QString& name)> PlaceProbe::madeHook;

PlaceProbe::PlaceProbe(const QString& dataPath)
    : m_dataPath(dataPath.endsWith(QLatin1Char('/')) ? dataPath : dataPath + QLatin1Char('/'))
{ }

PlaceProbe::Result PlaceProbe::probe(const BuFolder& folder, QString* alias, int* error) const
{
    return probeAt(folder, QString(), alias, error);
}

PlaceProbe::Result PlaceProbe::probeMount(const BuFolder& folder, const QString& own, QString* alias, int* error) const
{
    return probeAt(folder, own.endsWith(QLatin1Char('/')) ? own : own + QLatin1Char('/'), alias, error);
}

PlaceProbe::Result PlaceProbe::probeAt(const BuFolder& folder, const QString& own, QString* alias, int* error) const
{
    alias->clear();
    *error = 0;
    if (!folder.isOpen()) {
        *error = EBADF;
        return Untold;
    }
    // A fresh entry: made where no entry of its name stood.
    QByteArray name;
    int fd = -1;
    for (int tries = 0; tries < kNameTries && fd < 0; ++tries) {
        name = FileTransfer::scratchName();
        fd = ::openat(folder.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = errno;
        return Untold;
    }
    ::close(fd);
    if (madeHook)
        madeHook(folder.path(), QFile::decodeName(name));
    Result result = look(name, own, alias, error);
    if (::unlinkat(folder.fd(), name.constData(), 0) != 0 && result != Untold) {
        *error = errno;
        alias->clear();
        result = Untold;
    }
    return result;
}

PlaceProbe::Result PlaceProbe::sameFolder(const BuFolder& folder, const BuFolder& other, int* error)
{
    *error = 0;
    QByteArray name;
    const int fd = FileTransfer::create(folder, 20, 0600, &name);
    if (fd < 0) {
        *error = errno;
        return Untold;
    }
    ::close(fd);
    if (madeHook)
        madeHook(folder.path(), QFile::decodeName(name));
    const int held = other.isOpen() ? holds(other, name) : -1;
    if (held < 0)
        *error = other.isOpen() ? errno : EBADF;
    if (::unlinkat(folder.fd(), name.constData(), 0) != 0 && held >= 0) {
        *error = errno;
        return Untold;
    }
    return held < 0 ? Untold : held == 1 ? Alias : Outside;
}

PlaceProbe::Result PlaceProbe::probeOnce(const BuFolder& folder, QString* alias, int* error) const
{
    BuFolder::Identity identity;
    if (!folder.identity(&identity)) {
        *error = errno;
        alias->clear();
        return Untold;
    }
    const QPair<quint64, quint64> key(identity.device, identity.inode);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto told = m_told.constFind(key);
        if (told != m_told.constEnd()) {
            *alias = told->alias;
            *error = told->error;
            return told->result;
        }
    }
    Told told;
    told.result = probe(folder, &told.alias, &told.error);
    if (told.result != Outside) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_told.insert(key, told);
    }
    *alias = told.alias;
    *error = told.error;
    return told.result;
}

PlaceProbe::Result PlaceProbe::look(const QByteArray& name, const QString& own, QString* alias, int* error) const
{
    // Untold, naming the folder that could not be looked in.
    auto untold = [alias, error](int cause, const QString& folder) {
        *error = cause ? cause : EIO;
        *alias = QDir::cleanPath(folder);
        return Untold;
    };
    BuFolder root = BuFolder::open(m_dataPath, error);
    if (!root.isOpen())
        return untold(*error, m_dataPath);
    // The data directory itself and the folders above it, to the root.
    BuFolder::Identity at;
    if (!root.identity(&at))
        return untold(errno, m_dataPath);
    QList<BuFolder::Identity> above{at};
    switch (holds(root, name)) {
    case 1:
        *alias = m_dataPath;
        return Alias;
    case -1:
        return untold(errno, m_dataPath);
    }
    // Where the system tells the data directory lies, by its open handle.
    const QString dataAt = root.path();
    QString below = dataAt;
    int steps = 0;
    for (BuFolder up = root.parent(error);; up = up.parent(error)) {
        BuFolder::Identity identity;
        if (!up.isOpen())
            return untold(*error, m_dataPath + QStringLiteral(".."));
        if (++steps > BuFolder::kClimbLimit)
            return untold(ELOOP, up.path());
        if (!up.identity(&identity)) {
            const int cause = errno;
            return untold(cause, up.path());
        }
        // The root is its own parent: the same numbers at the same place
        // (inside one mount a folder may show its parent's numbers).
        const QString upPath = up.path();
        if (identity == above.last() && (upPath.isEmpty() || upPath == below))
            break;
        above.append(identity);
        below = upPath;
        const int held = holds(up, name);
        if (held < 0)
            return untold(errno, upPath);
        if (held == 1) {
            *alias = upPath;
            return alias->isEmpty() ? untold(ENAMETOOLONG, QString()) : Alias;
        }
    }
    // The folders below it, each opened from the one above it without
    // following a link (but the parts the program opens by their paths).
    std::vector<Frame> stack;
    stack.push_back(Frame{QString(), QString(), std::move(root), QList<Pending>(), at.inode});
    if (!subfolders(stack.front().folder, true, &stack.front().pending))
        return untold(errno, m_dataPath);
    int open = 1;
    size_t firstHeld = 1;
    // The first folder left as deeper than a walk goes, below the part it
    // lies in: the entry may lie there, so the look cannot tell Outside.
    QString deepAt;
    // The folder of frame j, opened again from the nearest held one above
    // it when it was let go of; not open with *cause and *failedAt.
    auto reopened = [&](size_t j, int* cause, QString* failedAt) {
        size_t from = j;
        while (!stack[from].folder.isOpen())
            --from;
        BuFolder at = stack[from].folder.duplicate();
        *cause = at.isOpen() ? 0 : errno;
        *failedAt = m_dataPath + stack[from].relative;
        for (size_t i = from + 1; i <= j && at.isOpen(); ++i) {
            at = i == 1 && isPart(stack[i].name) ? at.follow(stack[i].name, cause) : at.child(stack[i].name, cause);
            *failedAt = m_dataPath + stack[i].relative;
        }
        return at;
    };
    while (!stack.empty()) {
        if (stack.back().pending.isEmpty()) {
            if (stack.back().folder.isOpen())
                --open;
            stack.pop_back();
            firstHeld = qMin(firstHeld, qMax(stack.size(), size_t(1)));
            continue;
        }
        // The folder to look in next opens from this one, opened again
        // first from the nearest held one above it when it was let go of.
        const size_t depth = stack.size() - 1;
        if (!stack.back().folder.isOpen()) {
            int cause = 0;
            QString failedAt;
            BuFolder at = reopened(depth, &cause, &failedAt);
            if (!at.isOpen())
                return untold(cause, failedAt);
            stack.back().folder = std::move(at);
            ++open;
        }
        Frame& top = stack.back();
        const Pending next = top.pending.takeLast();
        const QString child = next.name;
        const bool part = depth == 0 && isPart(child);
        const QString relative = top.relative + child + QLatin1Char('/');
        // The probed folder's own place: what it holds is its own.
        if (relative == own)
            continue;
        const int partEnd = relative.indexOf(QLatin1Char('/'));
        if (BuFolder::tooDeep(relative.mid(partEnd + 1, relative.size() - partEnd - 2))) {
            if (deepAt.isEmpty())
                deepAt = m_dataPath + relative;
            continue;
        }
        int cause = 0;
        BuFolder folder = part ? top.folder.follow(child, &cause) : top.folder.child(child, &cause);
        if (!folder.isOpen()) {
            // Gone since it was listed, or a link now: no folder of the tree.
            if (cause == ENOENT || cause == ELOOP || cause == ENOTDIR)
                continue;
            // A folder that may not be listed may still be passed through:
            // the entry is looked up there. One that may not be entered
            // either (or a part that leads through such a folder) holds
            // nothing the program reaches, and nothing is written through it.
            if (cause != EACCES)
                return untold(cause, m_dataPath + relative);
            if (part)
                continue;
            const int passed = passOnly(top.folder, child, name);
            if (passed == 1) {
                *alias = m_dataPath + relative;
                return Alias;
            }
            if (passed == 0)
                continue;
            // What lies below a folder that may be passed but not listed.
            return untold(errno, m_dataPath + relative);
        }
        // A part that leads to the data directory or above it is none: told
        // by where the system says the folder lies, as its device and inode
        // may repeat in another folder (a FUSE mirror over two disks).
        BuFolder::Identity identity;
        if (part && !folder.identity(&identity))
            return untold(errno, m_dataPath + relative);
        if (part && above.contains(identity)) {
            const QString leadsTo = folder.path();
            if (!leadsTo.isEmpty() && !dataAt.isEmpty()
                && (leadsTo == dataAt || dataAt.startsWith(leadsTo.endsWith(QLatin1Char('/')) ? leadsTo
                                                                                                : leadsTo + QLatin1Char('/'))))
                continue;
        }
        const int held = holds(folder, name);
        if (held < 0) {
            // Listed but not entered: nothing below it is reached.
            if (errno == EACCES)
                continue;
            return untold(errno, m_dataPath + relative);
        }
        if (held == 1) {
            *alias = m_dataPath + relative;
            return Alias;
        }
        // A folder above it shown again (a mirror of it mounted inside it,
        // whose inodes the mirror passes on: the listing shows them below
        // its first level) holds what that folder holds, looked in already:
        // what it shows below is not looked in again. Where that cannot be
        // told, it is looked in (the bound ends it).
        bool again = false;
        for (size_t j = 0; j < stack.size() && !again; ++j) {
            if (stack[j].inode != next.inode)
                continue;
            int cause = 0;
            QString failedAt;
            const BuFolder above = reopened(j, &cause, &failedAt);
            again = above.isOpen() && sameFolder(folder, above, &cause) == Alias;
        }
        if (again)
            continue;
        QList<Pending> names;
        if (!subfolders(folder, false, &names))
            return untold(errno, m_dataPath + relative);
        if (names.isEmpty())
            continue;
        stack.push_back(Frame{child, relative, std::move(folder), names, next.inode});
        // The shallowest held folders below the data directory are let go
        // of: those above firstHeld all are.
        ++open;
        while (open > kKeptOpen && firstHeld + 1 < stack.size()) {
            if (stack[firstHeld].folder.isOpen()) {
                stack[firstHeld].folder = BuFolder();
                --open;
            }
            ++firstHeld;
        }
    }
    return deepAt.isEmpty() ? Outside : untold(BuFolder::TooDeep, deepAt);
}
