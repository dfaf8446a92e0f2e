#include "dbfileopener.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kHandlePrefix[] = "/proc/self/fd/";
// A path the system opens in one call, with room to spare below PATH_MAX.
const int kPathChunk = 3072;

sqlite3_vfs* g_default = nullptr;
sqlite3_vfs g_vfs;

// Whether path is "/proc/self/fd/<n>/<name>", name one entry of a folder.
bool isHandlePath(const char* path)
{
    if (std::strncmp(path, kHandlePrefix, sizeof kHandlePrefix - 1) != 0)
        return false;
    const char* at = path + sizeof kHandlePrefix - 1;
    if (*at < '0' || *at > '9')
        return false;
    while (*at >= '0' && *at <= '9')
        ++at;
    if (*at != '/')
        return false;
    const char* name = at + 1;
    return *name != '\0' && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// A handle path is whole as it is: the kernel resolves it from the open
// folder. Any other path is made whole by the default file system.
int fullPathname(sqlite3_vfs*, const char* path, int size, char* out)
{
    if (isHandlePath(path)) {
        const size_t length = std::strlen(path);
        if (length + 1 > size_t(size))
            return SQLITE_CANTOPEN;
        std::memcpy(out, path, length + 1);
        return SQLITE_OK;
    }
    return g_default->xFullPathname(g_default, path, size, out);
}

// The folders that connections were opened through: one handle per folder
// (by device and inode), counted by the connections that use it, so that
// connections to one database share the names SQLite keeps for its shared
// memory, and a number is never let go while a connection may still use it.
struct Folders
{
    std::mutex mutex;
    QHash<QPair<quint64, quint64>, QPair<int, int>> byIdentity; // -> (descriptor, connections)
    QHash<int, QPair<quint64, quint64>> byDescriptor;
};

// Never destroyed: connections closed while the process ends (the pool's,
// a thread's) still let go of their folders.
Folders& folders()
{
    static Folders* held = new Folders;
    return *held;
}

// The folder at path (absolute), links followed, opened only to lead there;
// a path longer than the system opens in one call is opened piece by piece.
// -1 with errno set on failure.
int openFolder(const QByteArray& path)
{
    if (path.size() < kPathChunk)
        return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    int from = 1;
    while (at >= 0 && from < path.size()) {
        int end = path.size();
        if (end - from > kPathChunk) {
            end = path.lastIndexOf('/', from + kPathChunk);
            if (end <= from) {
                ::close(at);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const QByteArray piece = path.mid(from, end - from);
        const int next = ::openat(at, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int cause = errno;
        ::close(at);
        errno = cause;
        at = next;
        from = end + 1;
    }
    return at;
}

// The shared handle of the folder at path, counted once more; -1 with errno
// set when it cannot be opened.
int takeFolder(const QByteArray& path)
{
    const int fd = openFolder(path);
    if (fd < 0)
        return -1;
    struct stat own;
    if (::fstat(fd, &own) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    const QPair<quint64, quint64> identity(quint64(own.st_dev), quint64(own.st_ino));
    Folders& held = folders();
    std::lock_guard<std::mutex> lock(held.mutex);
    auto found = held.byIdentity.find(identity);
    if (found != held.byIdentity.end()) {
        ::close(fd);
        ++found->second;
        return found->first;
    }
    held.byIdentity.insert(identity, qMakePair(fd, 1));
    held.byDescriptor.insert(fd, identity);
    return fd;
}

// One connection less uses the folder handle fd; the last closes it.
void releaseFolder(void* handle)
{
    const int fd = int(reinterpret_cast<quintptr>(handle));
    Folders& held = folders();
    std::lock_guard<std::mutex> lock(held.mutex);
    const auto identity = held.byDescriptor.constFind(fd);
    if (identity == held.byDescriptor.constEnd())
        return;
    auto found = held.byIdentity.find(identity.value());
    if (found != held.byIdentity.end() && --found->second > 0)
        return;
    held.byIdentity.erase(found);
    held.byDescriptor.remove(fd);
    ::close(fd);
}

// The function whose end (at the connection's close, after its files are
// closed) lets go of the folder handle; it is never called.
void folderHandleFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

// Whether /proc/self/fd leads to open folders here.
bool handlesWork()
{
    static const bool work = [] {
        const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat viaHandle;
        struct stat own;
        const QByteArray path = QByteArray(kHandlePrefix) + QByteArray::number(fd) + "/.";
        const bool same = ::stat(path.constData(), &viaHandle) == 0 && ::fstat(fd, &own) == 0
                          && viaHandle.st_dev == own.st_dev && viaHandle.st_ino == own.st_ino;
        ::close(fd);
        return same;
    }();
    return work;
}

} // namespace

void DBFileOpener::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_default = sqlite3_vfs_find(nullptr);
        if (!g_default)
            return;
        // Everything as the default file system does it, with the same
        // state, but for the whole path of a handle path.
        g_vfs = *g_default;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "vesk-unix";
        g_vfs.xFullPathname = fullPathname;
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

int DBFileOpener::open(const QString& file, sqlite3** db, int flags)
{
    install();
    const QFileInfo info(file);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int folder = file.isEmpty() || file.startsWith(QLatin1Char(':')) || name.isEmpty() || !handlesWork()
                           ? -1
                           : takeFolder(QFile::encodeName(info.absolutePath()));
    if (folder < 0)
        return sqlite3_open_v2(QFile::encodeName(file).constData(), db, flags, nullptr);
    const QByteArray path = QByteArray(kHandlePrefix) + QByteArray::number(folder) + '/' + name;
    const int rc = sqlite3_open_v2(path.constData(), db, flags, nullptr);
    // A connection that failed to open holds no file: the caller closes it.
    if (!*db || rc != SQLITE_OK) {
        releaseFolder(reinterpret_cast<void*>(quintptr(folder)));
        return rc;
    }
    // The handle lives as long as the connection: SQLite ends the function
    // when it closes the connection (and at once when it cannot take it).
    if (sqlite3_create_function_v2(*db, "vesk_folder_handle", 0, SQLITE_UTF8, reinterpret_cast<void*>(quintptr(folder)),
                                   folderHandleFunction, nullptr, nullptr, releaseFolder)
        != SQLITE_OK) {
        sqlite3_close_v2(*db);
        *db = nullptr;
        return SQLITE_NOMEM;
    }
    return rc;
}
