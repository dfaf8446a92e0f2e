#include "xtszfolderwalk.h"

#include "business/bupath.h"
#include "business/business.h"
#include "filetransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QQueue>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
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

// A folder that need not exist yet: the nearest folder of its path that
// does, opened, and the names below it still to be made.
struct Nearest
{
    BuFolder folder;
    QString rest;
    int error = 0;
};

Nearest nearest(const QString& path)
{
    Nearest out;
    out.folder = BuFolder::openNearest(path, &out.rest, &out.error);
    return out;
}

// Whether inner is outer or lies in it, told by what the folders are; Untold
// when a climb fails.
BuFolderPlace::Where lies(const Nearest& inner, const Nearest& outer, int* error)
{
    *error = 0;
    if (!inner.folder.isOpen() || !outer.folder.isOpen()) {
        *error = inner.folder.isOpen() ? outer.error : inner.error;
        return BuFolderPlace::Untold;
    }
    if (outer.rest.isEmpty()) {
        // The names still to be made lie where their nearest folder does.
        const BuFolderPlace::Where where = BuFolderPlace(outer.folder).where(inner.folder, nullptr, error);
        const bool untold = where == BuFolderPlace::Untold && *error != 0;
        return where == BuFolderPlace::Inside || untold ? where : BuFolderPlace::Outside;
    }
    // A folder still to be made holds only what is made below it.
    BuFolder::Identity a;
    BuFolder::Identity b;
    if (!inner.folder.identity(&a) || !outer.folder.identity(&b)) {
        *error = errno;
        return BuFolderPlace::Untold;
    }
    const bool below = a == b && (inner.rest == outer.rest || inner.rest.startsWith(outer.rest + QLatin1Char('/')));
    return below ? BuFolderPlace::Inside : BuFolderPlace::Outside;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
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

// The room a regular file takes.
qint64 roomOf(const struct stat& status)
{
    return S_ISREG(status.st_mode) ? qMax(blocks(status.st_size), qint64(status.st_blocks) * 512) : 0;
}

// Which file or folder an open one is.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

Identity identityOf(const struct stat& status)
{
    return Identity{quint64(status.st_dev), quint64(status.st_ino)};
}

// A folder of the walk: the source's, and the target's of the same relative path.
struct Node
{
    int parent = -1;   // -1 for the roots
    QString name;      // in the parent
    QString relative;  // below the roots; "" for the roots
    // Reached through a link of the source that leads outside it: the folder
    // it led to when listed, which it must still lead to.
    bool sourceLinked = false;
    Identity source;
    // It or a folder above it was reached through a link of the source.
    bool behindLink = false;
    // The target's folder was reached through a link the rules allow: the
    // folder it led to when first opened.
    bool targetLinked = false;
    Identity target;
    // The target's folder was left as a mount (Folders::Left), not a link.
    bool targetMount = false;
    // The target's folder was asked once whether it is a mount that shows
    // the data directory's folders (XtszFolderWalk::mountShowsData), and is not.
    bool targetTold = false;
};

// The open folders of a walk, each opened from the one above it (from the
// roots, which are opened by their paths as they stand), held while the
// copies of their files are written and let go of after: a walk of any
// number of folders holds a bounded number of descriptors.
class Folders
{
public:
    enum State { Open, Missing, Left, Failed };

    Folders(const QString& sourceRoot, const QString& targetRoot, const XtszFolderWalk::Rules& rules)
        : targetPath(targetRoot)
        , rules(rules)
    {
        nodes.push_back(Node());
        BuFolder root = BuPath::openFolder(sourceRoot, false, &sourceError);
        if (root.isOpen()) {
            sourceCanonical = root.path();
            struct stat status;
            if (root.status(&status))
                nodes.front().source = identityOf(status);
            sources.insert(0, std::make_shared<BuFolder>(std::move(root)));
        }
    }

    bool sourceOpen() const { return sources.contains(0); }
    // Why the source could not be opened.
    int sourceOpenError() const { return sourceError; }
    QString sourceRootPath() const { return sourceCanonical; }
    QString targetRootPath() const { return targetPath; }

    int add(const Node& node)
    {
        std::lock_guard<std::mutex> guard(mutex);
        nodes.push_back(node);
        return int(nodes.size()) - 1;
    }
    Node node(int at)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return nodes.at(size_t(at));
    }

    // The source folder of a node; null with *error set when it cannot be
    // opened as it was listed (ELOOP: a link now, or one that leads elsewhere).
    std::shared_ptr<BuFolder> source(int at, int* error)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return sourceLocked(at, error);
    }

    // The target folder of a node, made (with the folders above it) when
    // make; State tells what stood there (Left: *leftAt, when given, is the
    // node whose target is a link the rules do not allow).
    std::shared_ptr<BuFolder> target(int at, bool make, State* state, int* error, int* leftAt = nullptr)
    {
        std::lock_guard<std::mutex> guard(mutex);
        int left = at;
        const std::shared_ptr<BuFolder> folder = targetLocked(at, make, state, error, &left);
        if (leftAt)
            *leftAt = left;
        return folder;
    }

    // Removes the folders made, the deepest first (a folder holding a file stays).
    void removeMade()
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (int i = int(made.size()) - 1; i >= 0; --i) {
            const int at = made.at(size_t(i));
            targets.remove(at);
            State state = Missing;
            int error = 0;
            int leftAt = 0;
            const std::shared_ptr<BuFolder> parent
                = targetLocked(nodes.at(size_t(at)).parent, false, &state, &error, &leftAt);
            if (parent)
                parent->removeFolder(nodes.at(size_t(at)).name);
        }
        targets.clear();
        for (int i = createdRoot.size() - 1; i >= 0; --i)
            QDir().rmdir(createdRoot.at(i));
    }

private:
    // The target of a walk into the folder the user chose (rules.chosenOpen),
    // reached from that folder's handle: the folder itself, or the folder of
    // the target's name in it, made there when missing with make. A link of
    // that name is followed as it stands, and must lead to a folder directly
    // in the chosen one (else Left, and Left too for one that leads nowhere).
    BuFolder chosenTarget(bool make, State* state, int* error)
    {
        *state = Open;
        if (rules.chosenRoot)
            return rules.chosenOpen->duplicate();
        const QString name = QFileInfo(QDir::cleanPath(targetPath)).fileName();
        struct stat own;
        BuFolder folder;
        if (rules.chosenOpen->status(name, &own) && S_ISLNK(own.st_mode)) {
            const BuFolder led = rules.chosenOpen->follow(name, error);
            BuFolder::Identity identity;
            if (!led.isOpen() && *error != ENOENT) {
                *state = Failed;
                return BuFolder();
            }
            if (!led.isOpen() || !led.parent().identity(&identity) || identity != rules.chosenFolder) {
                *state = Left;
                return BuFolder();
            }
            folder = BuFolder::open(led.handlePath(), error);
        } else {
            folder = make ? rules.chosenOpen->makeChild(name, error) : rules.chosenOpen->child(name, error);
        }
        if (!folder.isOpen()) {
            *state = *error == ELOOP ? Left : *error == ENOENT && !make ? Missing : Failed;
        } else if (XtszFolderWalk::mountLeads(folder, rules)) {
            *state = Left;
            nodes.front().targetMount = true;
            return BuFolder();
        }
        return folder;
    }

    // The handles kept at most (beside those that jobs hold).
    static const int kKept = 128;

    void keep(QHash<int, std::shared_ptr<BuFolder>>& cache, QList<int>& order, int at,
              const std::shared_ptr<BuFolder>& folder)
    {
        cache.insert(at, folder);
        order.append(at);
        while (order.size() > kKept) {
            const int old = order.takeFirst();
            if (old != 0 && !order.contains(old))
                cache.remove(old);
        }
    }

    std::shared_ptr<BuFolder> sourceLocked(int at, int* error)
    {
        const auto cached = sources.constFind(at);
        if (cached != sources.constEnd())
            return cached.value();
        if (at == 0) {
            *error = ENOENT;
            return nullptr;
        }
        const Node node = nodes.at(size_t(at));
        const std::shared_ptr<BuFolder> parent = sourceLocked(node.parent, error);
        if (!parent)
            return nullptr;
        BuFolder folder = node.sourceLinked ? parent->follow(node.name, error) : parent->child(node.name, error);
        if (!folder.isOpen())
            return nullptr;
        struct stat status;
        if (node.sourceLinked && (!folder.status(&status) || !(identityOf(status) == node.source))) {
            *error = ELOOP;
            return nullptr;
        }
        auto open = std::make_shared<BuFolder>(std::move(folder));
        keep(sources, sourceOrder, at, open);
        return open;
    }

    std::shared_ptr<BuFolder> targetLocked(int at, bool make, State* state, int* error, int* leftAt)
    {
        *state = Open;
        *leftAt = at;
        const auto cached = targets.constFind(at);
        if (cached != targets.constEnd())
            return cached.value();
        BuFolder folder;
        if (at == 0 && rules.chosenOpen && (rules.chosenRoot || rules.chosenAbove)) {
            folder = chosenTarget(make, state, error);
            if (!folder.isOpen())
                return nullptr;
        } else if (at == 0) {
            if (make)
                makeFolder(targetPath, createdRoot);
            folder = BuPath::openFolder(targetPath, false, error);
            if (!folder.isOpen()) {
                *state = *error == ENOENT && !make ? Missing : Failed;
                return nullptr;
            }
            // The folder the user chose, followed as it stands, must be the
            // one checked; another target that is a link or a mount must not
            // lead into the folder the walk must not write into.
            struct stat own;
            BuFolder::Identity identity;
            if (rules.chosenRoot) {
                if (!folder.identity(&identity) || identity != rules.chosenFolder) {
                    *state = Left;
                    return nullptr;
                }
            } else if (rules.chosenAbove
                       && (!folder.parent().identity(&identity) || identity != rules.chosenFolder)) {
                *state = Left;
                return nullptr;
            } else if (rules.forbidden.isSet()) {
                const bool link = ::lstat(QFile::encodeName(QDir::cleanPath(targetPath)).constData(), &own) == 0
                                  && S_ISLNK(own.st_mode);
                if (link ? XtszFolderWalk::leadsInto(folder, rules) : XtszFolderWalk::mountLeads(folder, rules)) {
                    nodes.front().targetMount = !link;
                    *state = Left;
                    return nullptr;
                }
            }
        } else {
            Node& node = nodes.at(size_t(at));
            const std::shared_ptr<BuFolder> parent = targetLocked(node.parent, make, state, error, leftAt);
            if (!parent)
                return nullptr;
            *leftAt = at;
            bool left = false;
            bool made = false;
            bool mount = false;
            folder = XtszFolderWalk::targetFolder(*parent, node.name, rules, false, &left, error, &mount);
            if (!folder.isOpen() && !left && *error == ENOENT && make) {
                folder = XtszFolderWalk::targetFolder(*parent, node.name, rules, true, &left, error, &mount);
                made = folder.isOpen();
            }
            // A mount in the data directory's tree that shows another of its
            // folders, or one above it, takes no copy.
            if (!left && folder.isOpen() && !made && !node.targetTold) {
                left = XtszFolderWalk::mountShowsData(folder, rules, node.relative);
                mount = left;
                node.targetTold = !left;
            }
            if (left) {
                node.targetMount = mount;
                *state = Left;
                return nullptr;
            }
            if (!folder.isOpen()) {
                *state = *error == ENOENT ? Missing : Failed;
                return nullptr;
            }
            if (made)
                this->made.push_back(at);
            // A link the rules allow leads to the folder it led to first.
            struct stat own;
            struct stat status;
            const bool linked = parent->status(node.name, &own) && S_ISLNK(own.st_mode);
            if (linked && folder.status(&status)) {
                if (node.targetLinked && !(identityOf(status) == node.target)) {
                    *state = Left;
                    return nullptr;
                }
                node.targetLinked = true;
                node.target = identityOf(status);
            }
        }
        auto open = std::make_shared<BuFolder>(std::move(folder));
        keep(targets, targetOrder, at, open);
        return open;
    }

    std::mutex mutex;
    std::vector<Node> nodes;
    QHash<int, std::shared_ptr<BuFolder>> sources;
    QHash<int, std::shared_ptr<BuFolder>> targets;
    QList<int> sourceOrder;
    QList<int> targetOrder;
    std::vector<int> made; // target folders made, in order
    QStringList createdRoot;
    QString sourceCanonical;
    int sourceError = 0;
    const QString targetPath;
    const XtszFolderWalk::Rules rules;
};

struct Job
{
    int node = 0;
    QString name;
    QString relative;
    // Reached through a link of the source that leads outside it: the file
    // it led to when listed, which it must still lead to.
    bool linked = false;
    Identity identity;
    qint64 size = 0;     // the room of the copy
    qint64 replaced = 0; // the room of the file it replaces
    QByteArray scratch;
    std::shared_ptr<BuFolder> folder; // the target folder the copy is written into
    QString cause;
    // Failed when listed at a place of the target (its scratch files could
    // not be looked at): that place's full path; else the source's path is told.
    QString failedAt;
    int state = 0; // 0 waiting, 1 written, 2 failed, 3 left behind a link of the source, 4 of the target
    int held = -1; // the file the copy replaces, held open
    int leftAt = 0;          // state 4: the node whose target is the link
    bool fileLinked = false; // state 3: the file is the link, else its folder (or one above)
    bool compared = false;   // its copy is compared with the file it replaces
    bool differs = false;    // state 1, compared: the copy holds other bytes
    bool told = false;       // differs, and told to beforeChange
};

// The files of a walk in walk order, and the free space their copies need.
struct Listing
{
    std::vector<Job> jobs;
    qint64 growth = 0;  // what the copies add beyond the files they replace
    qint64 largest = 0; // the largest copy
};

// Where a walk leaves what, by relative path: links of the source, links and
// mounts of the target, entries that are neither folder nor file, and
// folders too deep.
struct Left
{
    QStringList sourceLinks;
    QStringList targetLinks;
    QStringList targetMounts;
    QStringList others;
    // Folders of the source deeper than a walk goes (BuFolder::tooDeep).
    QStringList deep;
    // Folders of the source that are a folder above them shown again (a
    // mirror of it mounted inside it), told by what they hold.
    QStringList loops;
    // Folders not walked because they could not be told from a folder
    // above them (the same device and inode, and no other place told).
    QStringList repeats;
    // Scratch entries of the source a killed program may have left
    // (Rules::whileAlone): the node of their folder, their names.
    struct Scratch
    {
        int node;
        QString name;
        QString relative;
    };
    std::vector<Scratch> scratch;
};

// Walks the tree below source as the copy does: folders breadth first, the
// entries of a folder in name order ignoring case, names beginning with "."
// included, scratch files this program writes beside its targets left out
// but those a record holds (rules.held). A link that leads into the tree adds
// nothing (what it leads to is walked under its own path, and a link to a
// folder above would never end); one that leads outside is followed and
// walked under its own name; each folder behind such a link is walked once
// however links lead to it, known by where the system says it lies (device
// and inode may repeat inside one mount: a FUSE mirror or a network share
// over several disks passes the disks' numbers on). A folder reached from
// the source without a link is never passed over for its numbers: it is
// walked unless it is a folder above it (the same numbers and the same
// place), or its place cannot be told, and then it is named (left->repeats).
// In the files tree no link is followed: a link of the source
// (rules.sourceFiles), and a folder of the source whose target is a link the
// rules do not allow, are left, with what lies behind them. A folder deeper
// than a walk goes (BuFolder::tooDeep), however it is reached, is left with
// what it holds and named (left->deep), and so is one that a probed entry
// shows to be a folder above it (left->loops: a mirror of that folder mounted
// inside it, whose device and inode need not repeat the folder's): the walk
// ends on any tree, and soon on such a mirror. folder is told
// each folder walked ("" is source itself) with its target folder when it is
// there (false from it ends the walk of that folder: it was told failed),
// file each regular file. What cannot be opened, listed or looked at is told
// file as a job failed with its cause, never passed over.
void walkTree(Folders& folders, const XtszFolderWalk::Rules& rules, Left* left,
              const std::function<bool(int node, const std::shared_ptr<BuFolder>& target)>& folder,
              const std::function<void(Job&& job, const struct stat& status)>& file)
{
    struct Item
    {
        int parent; // the node of the folder it lies in; -1 for the source itself
        QString name;
        QString relative;
    };
    const QString root = folders.sourceRootPath();
    auto insideSource = [&root](const QString& path) { return inside(path, root); };
    QQueue<Item> queue;
    queue.enqueue(Item{-1, QString(), QString()});
    // The folders behind links of the source walked, by where they lie.
    QSet<QString> visited;
    // What could not be read for want of descriptors, memory or access: a
    // job failed at once, so the run stops there and names it, never a
    // success with a part of the tree quietly missing.
    auto unread = [&](int node, const QString& name, const QString& relative, int error) {
        Job job;
        job.node = node;
        job.name = name;
        job.relative = relative;
        job.state = 2;
        job.cause = BuFolder::errorText(error);
        struct stat none = {};
        file(std::move(job), none);
    };
    if (!folders.sourceOpen()) {
        unread(0, QString(), QString(), folders.sourceOpenError());
        return;
    }
    // Whether the open source folder of node at is to be walked: one behind
    // a link once by where the system says it lies (a link that leads to a
    // folder walked already adds nothing), any other unless it is a folder
    // above it. Where that cannot be told, it is named as left.
    auto walkedOnce = [&](int at, const BuFolder& source, const Identity& identity) {
        const Node node = folders.node(at);
        QString place;
        bool placed = false; // behind a link, and known by where it lies
        if (node.behindLink) {
            place = source.path();
            if (!place.isEmpty()) {
                if (visited.contains(place))
                    return false;
                visited.insert(place);
                placed = true;
            }
        }
        // A folder with the numbers of one above it is that folder only
        // where the system tells both at one place; the numbers alone may
        // repeat (a second disk read through one mirror, even at the root
        // of the first). Where the places differ, or the inode alone repeats
        // (a mirror passes the inodes of the disk below on), what the folders
        // hold tells: a mirror of a folder mounted inside it shows that
        // folder again at every level, each a new folder.
        for (int up = node.parent; up >= 0;) {
            const Node above = folders.node(up);
            const int aboveAt = up;
            up = above.parent;
            if (above.source.inode != identity.inode)
                continue;
            int error = 0;
            const std::shared_ptr<BuFolder> aboveFolder = folders.source(aboveAt, &error);
            const QString abovePlace = aboveFolder ? aboveFolder->path() : QString();
            if (place.isEmpty())
                place = source.path();
            if (!placed && above.source == identity
                && (place.isEmpty() || abovePlace.isEmpty() || place == abovePlace)) {
                if (left)
                    left->repeats.append(node.relative);
                return false;
            }
            const PlaceProbe::Result same
                = aboveFolder ? PlaceProbe::sameFolder(source, *aboveFolder, &error) : PlaceProbe::Untold;
            if (same == PlaceProbe::Alias) {
                if (left)
                    left->loops.append(node.relative);
                return false;
            }
            // The same numbers in a folder that may only be read cannot be
            // told from that folder: named. The inode alone repeats across
            // disks: such a folder is walked, and the bound ends the walk.
            if (same == PlaceProbe::Untold && above.source == identity) {
                if (left)
                    left->repeats.append(node.relative);
                return false;
            }
        }
        return true;
    };
    auto walkFolder = [&](int at) {
        int error = 0;
        const std::shared_ptr<BuFolder> source = folders.source(at, &error);
        if (!source) {
            const Node node = folders.node(at);
            // Gone since it was listed: nothing to copy. A link now: left
            // and named, as one found when listed.
            if (error == ELOOP || error == ENOTDIR) {
                if (left)
                    left->sourceLinks.append(node.relative);
            } else if (error != ENOENT) {
                unread(node.parent, node.name, node.relative, error);
            }
            return;
        }
        struct stat status;
        if (!source->status(&status)) {
            const Node node = folders.node(at);
            unread(qMax(node.parent, 0), node.name, node.relative, errno);
            return;
        }
        if (!walkedOnce(at, *source, identityOf(status)))
            return;
        std::shared_ptr<BuFolder> target;
        Folders::State state = Folders::Missing;
        int leftAt = at;
        target = folders.target(at, false, &state, &error, &leftAt);
        if (state == Folders::Left) {
            if (left) {
                const Node leftNode = folders.node(leftAt);
                (leftNode.targetMount ? left->targetMounts : left->targetLinks).append(leftNode.relative);
            }
            return;
        }
        if (folder && !folder(at, target))
            return;
        // A folder that cannot be listed is no empty folder: the walk fails there.
        QList<BuFolder::Entry> entries = source->entries(&error);
        if (error != 0) {
            const Node node = folders.node(at);
            unread(qMax(node.parent, 0), node.name, node.relative, error);
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const BuFolder::Entry& a, const BuFolder::Entry& b) {
            const int folded = QString::compare(a.name.toLower(), b.name.toLower());
            return folded != 0 ? folded < 0 : a.name < b.name;
        });
        const QString relative = folders.node(at).relative;
        for (const BuFolder::Entry& entry : qAsConst(entries))
            queue.enqueue(Item{at, entry.name, relative.isEmpty() ? entry.name : relative + QLatin1Char('/') + entry.name});
    };
    while (!queue.isEmpty()) {
        const Item item = queue.dequeue();
        if (item.parent < 0) {
            walkFolder(0);
            continue;
        }
        if (rules.leftOut && rules.leftOut(item.relative))
            continue;
        int error = 0;
        const std::shared_ptr<BuFolder> parent = folders.source(item.parent, &error);
        struct stat status;
        if (parent && !parent->status(item.name, &status))
            error = errno;
        if (!parent || error != 0) {
            if (error != ENOENT && error != ELOOP && error != ENOTDIR)
                unread(item.parent, item.name, item.relative, error);
            continue;
        }
        Node node;
        node.parent = item.parent;
        node.name = item.name;
        node.relative = item.relative;
        // What is walked: the entry itself, or what a link of a folder the
        // user chose leads to as it is opened (a file or folder inside the
        // source adds nothing; nothing at all is left and named).
        struct stat kind = status;
        const bool throughLink = S_ISLNK(status.st_mode);
        if (throughLink) {
            if (rules.sourceFiles) {
                if (left)
                    left->sourceLinks.append(item.relative);
                continue;
            }
            const int fd = ::openat(parent->fd(), QFile::encodeName(item.name).constData(),
                                    O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 || ::fstat(fd, &kind) != 0) {
                const int cause = errno;
                if (fd >= 0)
                    ::close(fd);
                if (cause != ENOENT && cause != ELOOP)
                    unread(item.parent, item.name, item.relative, cause);
                else if (left)
                    left->others.append(item.relative);
                continue;
            }
            char buffer[4096];
            const ssize_t size = ::readlink(QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1().constData(), buffer,
                                            sizeof buffer);
            ::close(fd);
            const QString leadsTo = size > 0 && size_t(size) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, int(size)))
                                                                             : QString();
            if (!leadsTo.isEmpty() && !root.isEmpty() && insideSource(leadsTo))
                continue;
            // A link whose place against the source cannot be told (a way
            // past what the system names) is not walked, and is named as left.
            if (leadsTo.isEmpty() || root.isEmpty()) {
                if (left)
                    left->others.append(item.relative);
                continue;
            }
        }
        if (S_ISDIR(kind.st_mode)) {
            if (BuFolder::tooDeep(item.relative)) {
                if (left)
                    left->deep.append(item.relative);
                continue;
            }
            node.sourceLinked = throughLink;
            node.behindLink = throughLink || folders.node(item.parent).behindLink;
            node.source = identityOf(kind);
            walkFolder(folders.add(node));
        } else if (S_ISREG(kind.st_mode)) {
            if (FileTransfer::isScratchName(item.name) && !(rules.held && rules.held(item.relative))) {
                // Empty, of the data directory: what a killed program left.
                if (left && rules.whileAlone && !throughLink && kind.st_size == 0)
                    left->scratch.push_back(Left::Scratch{item.parent, item.name, item.relative});
                continue;
            }
            Job job;
            job.node = item.parent;
            job.name = item.name;
            job.relative = item.relative;
            job.linked = throughLink;
            job.identity = identityOf(kind);
            file(std::move(job), kind);
        } else if (left) {
            left->others.append(item.relative);
        }
    }
}

Listing list(Folders& folders, const XtszFolderWalk::Rules& rules, bool clean, Left* left)
{
    Listing listing;
    int missing = 0;
    std::shared_ptr<BuFolder> target;
    int targetNode = -1;
    walkTree(
        folders, rules, left,
        [&](int at, const std::shared_ptr<BuFolder>& into) {
            if (!into) {
                ++missing;
                return true;
            }
            if (clean) {
                const Node node = folders.node(at);
                const QString relative = node.relative;
                std::function<bool(const QString&)> held;
                if (rules.held) {
                    held = [&](const QString& name) {
                        return rules.held(relative.isEmpty() ? name : relative + QLatin1Char('/') + name);
                    };
                }
                int error = 0;
                FileTransfer::removeScratch(*into, false, FileTransfer::Place::Copies, held, &error);
                if (error != 0) {
                    // The target folder cannot be listed: the walk fails there.
                    Job job;
                    job.node = qMax(node.parent, 0);
                    job.name = node.name;
                    job.relative = relative;
                    job.failedAt = joined(folders.targetRootPath(), relative);
                    job.state = 2;
                    job.cause = BuFolder::errorText(error);
                    listing.jobs.push_back(std::move(job));
                    return false;
                }
            }
            return true;
        },
        [&](Job&& job, const struct stat& status) {
            if (job.state != 0) {
                listing.jobs.push_back(std::move(job));
                return;
            }
            job.size = blocks(status.st_size);
            if (targetNode != job.node) {
                Folders::State state = Folders::Missing;
                int error = 0;
                target = folders.target(job.node, false, &state, &error);
                targetNode = job.node;
            }
            struct stat replaced;
            job.replaced = target && target->status(job.name, &replaced) ? roomOf(replaced) : 0;
            listing.growth += qMax(qint64(0), job.size - job.replaced);
            listing.largest = qMax(listing.largest, job.size);
            listing.jobs.push_back(std::move(job));
        });
    // Each folder made takes a block of its own.
    listing.growth += qint64(missing) * kBlock;
    return listing;
}

// The names directly in the target that the copies of jobs go into, each
// once, in walk order.
QStringList firstNames(Folders& folders, const std::vector<Job>& jobs)
{
    QStringList names;
    QSet<QString> seen;
    int node = -1;
    for (const Job& job : jobs) {
        if (job.node == node && node != 0)
            continue;
        node = job.node;
        const QString name = node == 0 ? job.name : folders.node(node).relative.section(QLatin1Char('/'), 0, 0);
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

// What a run says of the first step that failed.
QString copyFailure(const QString& path, const QString& cause)
{
    return Business::withCause(QStringLiteral("拷贝文件失败!-") + path, cause);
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

BuFolder XtszFolderWalk::targetFolder(const BuFolder& parent, const QString& name, const Rules& rules, bool make,
                                      bool* left, int* error, bool* mount)
{
    *left = false;
    if (mount)
        *mount = false;
    int cause = 0;
    BuFolder folder = make ? parent.makeChild(name, &cause) : parent.child(name, &cause);
    if (mountLeads(folder, rules)) {
        // A mount met on the way may show the data directory under another
        // path: asked where it lies, as a link's folder is.
        folder = BuFolder();
        *left = true;
        if (mount)
            *mount = true;
    } else if (!folder.isOpen() && cause == ELOOP) {
        // A link: never gone through in the files tree; in a folder the user
        // chose, followed unless it leads where the walk must not write, or
        // nowhere.
        if (rules.targetFiles) {
            *left = true;
        } else {
            folder = parent.follow(name, &cause);
            if (folder.isOpen() && leadsInto(folder, rules)) {
                folder = BuFolder();
                *left = true;
            } else if (!folder.isOpen() && cause == ENOENT) {
                *left = true;
            }
        }
    }
    if (error)
        *error = cause;
    return folder;
}

bool XtszFolderWalk::mountLeads(const BuFolder& folder, const Rules& rules)
{
    return rules.forbidden.isSet() && folder.isOpen() && folder.mountRoot() && leadsInto(folder, rules);
}

bool XtszFolderWalk::mountShowsData(const BuFolder& folder, const Rules& rules, const QString& relative)
{
    if (rules.forbidden.isSet() || rules.targetInData.isEmpty() || !rules.probe || !folder.mountRoot())
        return false;
    QString alias;
    int error = 0;
    return rules.probe->probeMount(folder, rules.targetInData + QLatin1Char('/') + relative, &alias, &error)
           != PlaceProbe::Outside;
}

bool XtszFolderWalk::leadsInto(const BuFolder& folder, const Rules& rules)
{
    if (!rules.forbidden.isSet())
        return false;
    // In or above the data directory by what the folders are, or a climb
    // that failed: left.
    int error = 0;
    const BuFolderPlace::Where where = rules.forbidden.where(folder, nullptr, &error);
    if (where == BuFolderPlace::Inside || where == BuFolderPlace::Holds || (where == BuFolderPlace::Untold && error != 0))
        return true;
    // Outside by identity, or on a mount of the data directory's disk that
    // begins below its root: what it holds tells.
    if (!rules.probe)
        return where != BuFolderPlace::Outside;
    QString alias;
    return rules.probe->probeOnce(folder, &alias, &error) != PlaceProbe::Outside;
}

std::function<void(const QString& target)> XtszFolderWalk::listedHook;

QStringList XtszFolderWalk::files(const QString& source)
{
    return files(source, QString(), Rules());
}

QStringList XtszFolderWalk::files(const QString& source, const QString& target, const Rules& rules, QString* error)
{
    QStringList out;
    if (error)
        error->clear();
    Folders folders(source, target, rules);
    walkTree(folders, rules, nullptr, nullptr, [&](Job&& job, const struct stat&) {
        if (job.state == 0)
            out.append(job.relative);
        else if (error && error->isEmpty())
            *error = copyFailure(joined(source, job.relative), job.cause);
    });
    return out;
}

qint64 XtszFolderWalk::spaceNeeded(const QString& source, const QString& target)
{
    return spaceNeeded(source, target, Rules(), nullptr);
}

qint64 XtszFolderWalk::spaceNeeded(const QString& source, const QString& target, const Rules& rules, QStringList* files,
                                   QString* error)
{
    if (error)
        error->clear();
    Folders folders(source, target, rules);
    const Listing listing = list(folders, rules, false, nullptr);
    for (const Job& job : listing.jobs) {
        if (job.state == 0 && files)
            files->append(job.relative);
        else if (job.state != 0 && error && error->isEmpty())
            *error = copyFailure(joined(source, job.relative), job.cause);
    }
    return listing.growth + listing.largest;
}

QString XtszFolderWalk::refusal(const QString& source, const QString& target, const QString& shownSource,
                                const QString& shownTarget)
{
    const QString named = (shownSource.isEmpty() ? source : shownSource) + QLatin1Char('\n')
                          + (shownTarget.isEmpty() ? target : shownTarget);
    const Nearest from = nearest(source);
    const Nearest to = nearest(target);
    int error = 0;
    BuFolderPlace::Where where = lies(to, from, &error);
    if (where == BuFolderPlace::Outside)
        where = lies(from, to, &error);
    if (where == BuFolderPlace::Untold) {
        return QStringLiteral("无法确定源文件夹和目标文件夹是否一个位于另一个之内（%1）：\n").arg(BuFolder::errorText(error))
               + named;
    }
    if (where == BuFolderPlace::Inside)
        return QStringLiteral("源文件夹和目标文件夹不能相同，也不能一个位于另一个之内：\n") + named;
    return QString();
}

QString XtszFolderWalk::run(const QString& source, const QString& target, int& count)
{
    m_stopped = false;
    m_noRoom = false;
    m_linksLeft.clear();
    m_danglingLeft.clear();
    m_othersLeft.clear();
    m_repeatsLeft.clear();
    m_mountsLeft.clear();
    m_deepLeft.clear();
    m_loopsLeft.clear();
    m_copied.clear();
    const QString sourceBase = withSlash(QDir::cleanPath(source));
    const QString targetBase = withSlash(QDir::cleanPath(target));
    auto leaveLink = [&](const QString& base, const QString& relative, bool mount = false) {
        const QString path = relative.isEmpty() ? QDir::cleanPath(base) : base + relative;
        // A link of the target that leads nowhere is named as such.
        struct stat own;
        const QByteArray encoded = QFile::encodeName(path);
        const bool dangling = base == targetBase && ::lstat(encoded.constData(), &own) == 0 && S_ISLNK(own.st_mode)
                              && ::stat(encoded.constData(), &own) != 0 && errno == ENOENT;
        QStringList& list = mount ? m_mountsLeft : dangling ? m_danglingLeft : m_linksLeft;
        if (!list.contains(path))
            list.append(path);
    };
    // The files in walk order; their copies are written by a few threads ahead
    // of the walk and put in place by this thread, one by one in that order, so
    // that a stop or a failure leaves exactly the files before it copied.
    Folders folders(source, target, rules);
    Left left;
    Listing listing = list(folders, rules, true, &left);
    for (const QString& link : qAsConst(left.sourceLinks))
        leaveLink(sourceBase, link);
    for (const QString& link : qAsConst(left.targetLinks))
        leaveLink(targetBase, link);
    for (const QString& mount : qAsConst(left.targetMounts))
        leaveLink(targetBase, mount, true);
    for (const QString& other : qAsConst(left.others))
        m_othersLeft.append(sourceBase + other);
    for (const QString& repeat : qAsConst(left.repeats))
        m_repeatsLeft.append(sourceBase + repeat);
    for (const QString& deep : qAsConst(left.deep))
        m_deepLeft.append(sourceBase + deep);
    for (const QString& loop : qAsConst(left.loops))
        m_loopsLeft.append(sourceBase + loop);
    // The scratch entries a killed program left in the source go while no
    // other program works on the data directory: its own would look alike.
    if (!left.scratch.empty()) {
        rules.whileAlone([&]() {
            for (const Left::Scratch& entry : left.scratch) {
                int error = 0;
                const std::shared_ptr<BuFolder> in = folders.source(entry.node, &error);
                if (in && !(rules.held && rules.held(entry.relative)))
                    FileTransfer::removeLeftover(*in, entry.name);
            }
        });
    }
    std::vector<Job>& jobs = listing.jobs;
    if (compared) {
        for (Job& job : jobs)
            job.compared = job.state == 0 && compared(job.relative);
    }
    if (listedHook)
        listedHook(target);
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
    if (listed)
        listed(firstNames(folders, jobs));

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
            if (job.state != 0) // failed when listed
                continue;
            aheadBytes += job.size;
            const bool comparing = job.compared;
            lock.unlock();
            int state = 1;
            bool same = false;
            QByteArray scratch;
            QString cause;
            std::shared_ptr<BuFolder> into;
            int held = -1;
            int leftAt = job.node;
            bool fileLinked = false; // the file itself is the link of the source
            // The file as it was listed, opened from its open folder.
            int error = 0;
            int in = -1;
            const std::shared_ptr<BuFolder> from = folders.source(job.node, &error);
            if (from && job.linked) {
                in = ::openat(from->fd(), QFile::encodeName(job.name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                struct stat status;
                if (in >= 0 && (::fstat(in, &status) != 0 || !(identityOf(status) == job.identity))) {
                    ::close(in);
                    in = -1;
                    errno = ELOOP;
                }
                error = errno;
            } else if (from) {
                in = from->readFile(job.name);
                error = errno;
            }
            fileLinked = from != nullptr;
            if (in < 0) {
                state = error == ELOOP ? 3 : 2;
                cause = BuFolder::errorText(error);
            } else {
                // Its target folder, made when missing, never through a link
                // the rules do not allow.
                Folders::State opened = Folders::Open;
                into = folders.target(job.node, true, &opened, &error, &leftAt);
                if (opened == Folders::Left) {
                    state = 4;
                } else if (!into) {
                    state = 2;
                    cause = BuFolder::errorText(error);
                } else if (comparing) {
                    // The file it replaces, compared with the bytes as they
                    // are written.
                    held = into->openFile(job.name, O_RDONLY);
                    if (!FileTransfer::stage(in, *into, &scratch, &cause, held, &same))
                        state = 2;
                } else if (FileTransfer::stage(in, *into, &scratch, &cause)) {
                    held = into->openFile(job.name, O_RDONLY);
                } else {
                    state = 2;
                }
                ::close(in);
            }
            lock.lock();
            job.held = held;
            job.leftAt = leftAt;
            job.fileLinked = fileLinked;
            job.scratch = scratch;
            job.folder = into;
            job.cause = cause;
            job.differs = comparing && state == 1 && !same;
            job.state = state;
            changed.notify_all();
        }
    };
    // Before a compared copy that differs is put in place: it and those written
    // ahead of it that differ too are told at once.
    auto tellChanges = [&](size_t from) {
        QStringList relatives;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t j = from; j < jobs.size(); ++j) {
                Job& ahead = jobs[j];
                if (ahead.state == 1 && ahead.differs && !ahead.told) {
                    relatives.append(ahead.relative);
                    ahead.told = true;
                }
            }
        }
        return beforeChange ? beforeChange(relatives) : QString();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < writers && i < int(jobs.size()); ++i)
        threads.emplace_back(write);

    QString error;
    int value = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        const QString from = joined(source, job.relative);
        value = value == 100 ? 1 : value + 1;
        if (beforeCopy)
            beforeCopy(from, value);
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
        const QString refused = state == 1 && job.differs && !job.told ? tellChanges(i) : QString();
        if (!refused.isEmpty()) {
            error = refused;
        } else if (state == 2 && !job.failedAt.isEmpty()) {
            error = copyFailure(job.failedAt, cause);
        } else if (state == 3 || state == 4) {
            // A link where the walk listed a file or folder: left and named.
            if (state == 3) {
                leaveLink(sourceBase, job.fileLinked ? job.relative : folders.node(job.node).relative);
            } else {
                const Node leftNode = folders.node(job.leftAt);
                leaveLink(targetBase, leftNode.relative, leftNode.targetMount);
            }
        } else if (state == 1 && FileTransfer::commit(*job.folder, job.scratch, job.name, &cause)) {
            job.scratch.clear();
        } else if (state == 1) {
            // Written whole but not put in place: the target's name is at fault.
            error = copyFailure(joined(target, job.relative), cause);
        } else {
            error = copyFailure(from, cause);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            placed = i + 1;
            aheadBytes -= job.size;
            if (job.held >= 0) {
                released.emplace_back(job.held, job.replaced);
                heldBytes += job.replaced;
            }
            job.held = -1;
            if (job.scratch.isEmpty())
                job.folder.reset();
            if (!error.isEmpty())
                halt = true;
            changed.notify_all();
        }
        if (!error.isEmpty())
            break;
        if (state == 3 || state == 4)
            continue;
        ++count;
        if (keepCopied)
            m_copied.append(job.relative);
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
    for (Job& job : jobs) {
        if (job.folder)
            FileTransfer::discard(*job.folder, job.scratch);
        job.folder.reset();
        if (job.held >= 0)
            ::close(job.held);
    }
    // So are the folders made for them alone (a folder that holds a file stays).
    if (m_stopped || !error.isEmpty())
        folders.removeMade();
    return error;
}
