#ifndef BUFOLDER_H
#define BUFOLDER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// An open folder: the one way every walk, read and write reaches what lies
// below a category's folder or below a folder the user chose for a backup
// or restore. A walk begins at a folder opened by its path as it stands
// (open, make: the data directory's parts, a folder the user chose) and
// goes down from there one name at a time, each name opened from the folder
// above it without following a link (child, makeChild, walk); files are
// opened, renamed and removed relative to the open folder, and what was
// opened is what is checked (its kind and identity by fstat), never a path
// that may lead elsewhere a moment later. A link met on the way is never
// gone through unless the caller asks for it by name (follow) and checks
// where it led.
class BuFolder
{
public:
    BuFolder() = default;
    ~BuFolder();
    BuFolder(BuFolder&& other) noexcept;
    BuFolder& operator=(BuFolder&& other) noexcept;
    BuFolder(const BuFolder&) = delete;
    BuFolder& operator=(const BuFolder&) = delete;

    // The folder at path as it stands, links on the way followed: the start
    // of a walk. Not open on failure, with *error the errno.
    static BuFolder open(const QString& path, int* error = nullptr);
    // The same, made with its missing parents first.
    static BuFolder make(const QString& path, int* error = nullptr);
    // The folder at path as open() opens it or, when it is not there, the
    // nearest folder above it that is, with *rest the names below it that
    // make() would make ("a/b"; "" for the folder itself). The handle only
    // leads there, as follow()'s does: it needs no right to list the folder.
    static BuFolder openNearest(const QString& path, QString* rest, int* error = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Another handle of the same open folder.
    BuFolder duplicate() const;

    // The folder name below this one, opened without following a link: not
    // open when there is none (ENOENT), when name is a link (ELOOP) or when
    // it is no folder (ENOTDIR); *error the errno.
    BuFolder child(const QString& name, int* error = nullptr) const;
    // The same, made first when it is missing (*made then true).
    BuFolder makeChild(const QString& name, int* error = nullptr, bool* made = nullptr) const;
    // The folder name leads to, a link followed: for a caller that checks
    // where it led (identity(), BuFolderPlace). The handle only leads there
    // (no right to list the folder needed): entries() and what is opened
    // below it ask for their own rights.
    BuFolder follow(const QString& name, int* error = nullptr) const;
    // The folder above this one (".."; the root is its own), as follow()
    // opens it, needing only the right to pass through: not open on
    // failure, *error the errno.
    BuFolder parent(int* error = nullptr) const;
    // Goes down the folders of relative ("a/b/c", backslashes taken as "/",
    // empty and "." names skipped), each opened as child() opens it and, with
    // make, made when missing. A ".." is refused (not open, *error EINVAL):
    // the way never climbs. On a link on the way: not open, *error ELOOP and
    // *link the way to it relative to this folder (without a trailing "/").
    BuFolder walk(const QString& relative, bool make = false, int* error = nullptr, QString* link = nullptr) const;

    // Opens the entry name of this folder without following a link (ELOOP
    // for one) and without waiting on a FIFO: flags as open(2) takes them,
    // O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK added. The descriptor, or -1
    // with errno set.
    int openFile(const QString& name, int flags, mode_t mode = 0600) const;
    // The regular file name opened for reading, as openFile opens it; its
    // status in *status (when given). -1 with errno set, EINVAL for an entry
    // that is no regular file (a FIFO, a device, a folder: EISDIR).
    int readFile(const QString& name, struct stat* status = nullptr) const;
    // The regular file at relative below this folder (cleaned as walk cleans
    // it), each folder on the way and the file itself opened without
    // following a link, read as readFile reads it. -1 with errno set: ELOOP
    // when a link stood on the way or at the file (*link, when given, is then
    // its way relative to this folder).
    int readBelow(const QString& relative, struct stat* status = nullptr, QString* link = nullptr) const;
    // The status of the entry at relative below this folder (cleaned as walk
    // cleans it), a link's own, each folder on the way opened without
    // following a link: false with errno set (ENOENT when it is not there,
    // ELOOP when a folder on the way is a link).
    bool statusBelow(const QString& relative, struct stat* status) const;
    // The status of the entry name itself (a link's own); false when there
    // is none, errno set.
    bool status(const QString& name, struct stat* status) const;
    // The status of the open folder.
    bool status(struct stat* status) const;
    // Removes the file (or link) name; false with errno set.
    bool remove(const QString& name) const;
    // Removes the empty folder name; false with errno set.
    bool removeFolder(const QString& name) const;
    // Renames from in this folder to to in the folder into; with replace an
    // entry of that name is replaced (a link itself, never what it leads
    // to), else the rename fails with EEXIST when the name is taken (a link
    // that leads nowhere too), the check and the rename one step. 0, or -1
    // with errno set; on failure the file keeps its first name alone.
    int rename(const QString& from, const BuFolder& into, const QString& to, bool replace = true) const;

    // An entry of a listing: its name and kind (DT_DIR, DT_REG, DT_LNK, or
    // another for FIFOs, sockets and devices), as the folder gives them.
    struct Entry
    {
        QString name;
        unsigned char type = 0;
    };
    // The entries of the folder, "." and ".." left out, in the order the
    // file system gives them; an entry whose kind the folder does not tell
    // is looked at by its own status. Empty with *error set on failure.
    QList<Entry> entries(int* error = nullptr) const;

    // Why an open, a listing, a read or a write failed, as the user is told
    // it: the errno in Chinese (the system's own text for one not known here),
    // or TooDeep's own text.
    static QString errorText(int error);

    // How deep a walk goes below the folder it began at. No folder the
    // program writes lies more than kDeepest names below it, nor at a way
    // longer than kLongestWay bytes (as the file system takes the names, "/"
    // between them); every walk that goes down (a copy, a listing, a probe,
    // a cleaning) leaves a folder deeper than that, and what it holds, and
    // says so: a FUSE mirror mounted inside the folder it mirrors shows new
    // folders ever deeper, each with the numbers of one above it, and a walk
    // through it still ends.
    static const int kDeepest = 256;
    static const int kLongestWay = 4096;
    // Whether the folder at relative (its way from where the walk began,
    // "a/b"; "" for that folder) lies deeper than a walk goes.
    static bool tooDeep(const QString& relative);
    // Not an errno (none is as large): the cause a walk gives for a folder
    // it left as too deep, for the callers that tell causes by errno.
    static const int TooDeep = 0x10000;
    // More folders above one another than any file system holds: a climb
    // (".." after "..") that meets as many is led round by folders moved
    // while it runs, and ends there.
    static const int kClimbLimit = 1 << 20;

    // Test seam for failures a test cannot cause otherwise (descriptors or
    // memory running out at one step): asked before each open of a folder or
    // file (Open), each listing (List), each removal of a name (Remove) and
    // each rename that refuses to replace (RenameNoReplace) with the name
    // concerned; an answer other than 0 is the errno that step fails with.
    // Empty: the system's calls alone. Called from any thread.
    enum class Step { Open, List, Remove, RenameNoReplace };
    static std::function<int(Step step, const QString& name)> failHook;

    // Which file or folder an open one is: its device and inode.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
        bool operator!=(const Identity& other) const { return !(*this == other); }
    };
    // The open folder's identity; false with errno set when it cannot be told.
    bool identity(Identity* identity) const;
    // Whether a mount begins at the open folder (false when the system does
    // not tell).
    bool mountRoot() const;

    // Where the open folder lies now, to be shown to the user: its absolute
    // path without links, as the system tells it; "" when it cannot tell.
    // Never a test of where a folder lies (BuFolderPlace is).
    QString path() const;
    // A path that leads to this open folder and nowhere else while it is
    // open ("/proc/self/fd/<n>"), for libraries that take paths: what they
    // open below it is reached from this handle.
    QString handlePath() const;
    // The name as the file system takes it.
    static QByteArray encode(const QString& name);

private:
    explicit BuFolder(int fd)
        : m_fd(fd)
    { }
    // The descriptor of the folder at path opened with access (O_RDONLY, or
    // O_PATH for a handle that only leads there); -1 with *error the errno.
    static int openPath(const QString& path, int access, int* error);
    void close();

    int m_fd = -1;
};

// A folder known by what it is: the device and inode of the folder, of each
// folder directly in it (a link there as the folder it leads to) and of each
// folder above it up to the root, all taken once, when it is made, from the
// open folder. It tells where another open folder lies by climbing from that
// folder to the root, each folder above opened by ".." from the one below it
// and known by its device and inode, never by the text of a path: a second
// mount of the same folder, or a path too long to be told, leads to the same
// answer.
class BuFolderPlace
{
public:
    enum Where {
        // The climb reached the root without meeting the folder.
        Outside,
        // It is the folder, or lies below it.
        Inside,
        // It holds the folder (it is one of the folders above it): what lies
        // below it may be the folder.
        Holds,
        // A step of the climb failed (*error the errno), or the climb passed
        // the root of a mount of the folder's file system that lies nowhere
        // above the folder (*error 0): what is mounted there may be a part
        // of the folder, reached another way.
        Untold
    };

    // No folder: every folder lies outside.
    BuFolderPlace() = default;
    // The open folder; one that is not open, or whose place cannot be
    // taken, tells every folder as Untold.
    explicit BuFolderPlace(const BuFolder& folder);

    bool isSet() const { return m_set; }
    // Where folder lies; Inside with *part (when given) the name of the
    // folder directly in this one that is it or holds it, "." for this
    // folder itself, "" for one below a folder made in it since.
    Where where(const BuFolder& folder, QString* part = nullptr, int* error = nullptr) const;

private:
    bool m_set = false;
    int m_error = 0; // why the place could not be taken; 0 when taken
    BuFolder::Identity m_self;
    QList<BuFolder::Identity> m_parts;
    QStringList m_partNames;
    QList<BuFolder::Identity> m_above;
};

#endif // BUFOLDER_H
