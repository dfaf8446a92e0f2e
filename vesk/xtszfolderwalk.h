#ifndef XTSZFOLDERWALK_H
#define XTSZFOLDERWALK_H

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "business/bufolder.h"
#include "filetransfer.h"
#include "placeprobe.h"

// The free space that several copies need together, by file system: each
// copy adds the folder it writes into and the bytes it needs there.
class SpaceCheck
{
public:
    void add(const QString& folder, qint64 bytes);
    // "" when every file system has room for what it is to take; else the
    // reason with the bytes needed and the bytes free.
    QString refusal() const;

private:
    struct Need
    {
        quint64 device = 0;
        QString folder;
        qint64 bytes = 0;
    };
    QList<Need> m_needs;
};

// The folder copy of the backup and restore buttons, without widgets: copies
// every file below a source folder to the same relative path below a target
// folder, folders breadth first, entries of a folder in name order ignoring case,
// names beginning with "." included (a stored file may have such a name), the
// scratch files this program writes beside its targets left out (but a name a
// record holds). Every folder of either side is reached from the one above it,
// opened without following a link, and every file is opened and put in place
// from its open folder (BuFolder): what was checked is what is read and
// written. A link that leads to a file or folder inside the source folder is
// left out (what it leads to is copied under its own path); one that leads
// outside is followed and copied under the link's name (a folder reached
// twice that way is walked once, known by where it lies, not by its device
// and inode, which may repeat inside one mount), and it must still lead to what it led to
// when the walk listed it. When either folder is the data directory's files
// tree (Rules), no link in it is followed at any depth: what lies behind one
// is left and named, also one that a folder became while the walk ran. What
// is neither a folder nor a file (a link that leads nowhere, a FIFO, a
// socket, a device) is left and named too, and so is a folder deeper than any
// the program writes (BuFolder::tooDeep), with what it holds: a walk ends on
// any tree. Each file replaces its target only once it has been copied whole.
class XtszFolderWalk
{
public:
    // Where the data directory's files tree lies in a walk, and who holds the
    // names of scratch form there.
    struct Rules
    {
        // The source is the files tree: a link in it, to a folder or a file,
        // inside the tree or outside, is not followed.
        bool sourceFiles = false;
        // The target is the files tree: no copy goes through a folder of it
        // that is a link.
        bool targetFiles = false;
        // A folder (the data directory, known by what it is) that a link of
        // the target, the target itself among them, or a mount met in it,
        // must not lead into nor to a folder that holds it: what lies behind
        // such a link or mount, or behind one whose place cannot be told, is
        // left and named, so that a backup never writes there. Not set:
        // links of the target are followed.
        BuFolderPlace forbidden;
        // With forbidden: a link or mount of the target (but the folder the
        // user chose, probed before the walk) is probed before anything is
        // written through it, and what it leads to is left and named when it
        // is one of the data directory's folders by what it holds (a FUSE
        // mirror, a network mount) or when that cannot be told.
        std::shared_ptr<const PlaceProbe> probe;
        // With probe, and forbidden not set: the target's way below the data
        // directory ("files"), the walk writing into the data directory (a
        // restore). A mount met below the target (another file system, or a
        // folder mounted there) is probed before anything is written through
        // it, and left and named when the entry made in it shows in another
        // folder of the data directory or in one above it, or when that
        // cannot be told: a part of the data directory, or the folder that
        // holds it, mounted in its files tree, never takes the copies. A disk
        // of its own mounted at a category's folder is written into.
        QString targetInData;
        // The target is the folder the user chose, checked and probed before
        // the walk: a link there is followed as it stands, once, and the
        // folder it leads to must be chosenFolder still (else it is left).
        bool chosenRoot = false;
        // The target lies directly in that folder (a part of a one-key
        // backup): the folder above it must be chosenFolder still.
        bool chosenAbove = false;
        BuFolder::Identity chosenFolder;
        // That folder as it was checked, open (for reading): with chosenRoot
        // the target is reached from it, with chosenAbove the target is the
        // folder of its name directly in it, opened (and made) from it; never
        // by the target's path. Not set: by the path, as above.
        std::shared_ptr<const BuFolder> chosenOpen;
        // Asked about a file of scratch form by its path relative to the
        // folders of the walk: true when a record holds that name, which is
        // then copied and kept like any file. Empty: none is held.
        std::function<bool(const QString& relative)> held;
        // Entries (files or folders, by their paths relative to the source)
        // left as they are on both sides: neither copied nor walked into,
        // nor named as left. Empty: none.
        std::function<bool(const QString& relative)> leftOut;
        // Set when the source is a folder of the data directory: the
        // scratch entries a killed program left in it (empty regular files
        // of the exact form of the copies' scratch files, a name no record
        // holds: FileTransfer::removeLeftover) are removed once listed,
        // through work given to it, which it runs while no other program
        // works on the data directory (RestoreMark::alone), whose own
        // entries they could be. Empty: they are left as they are (a folder
        // the user chose). Copied they are never.
        std::function<bool(const std::function<void()>& work)> whileAlone;
    };
    Rules rules;
    // The links the last run left, by their full paths (the source's or the
    // target's), in walk order.
    QStringList linksLeft() const { return m_linksLeft; }
    // The links of the target the last run left because they lead nowhere,
    // by full path, in walk order (not among linksLeft).
    QStringList danglingLeft() const { return m_danglingLeft; }
    // What the last run left in the source that is neither a folder nor a
    // file (links that lead nowhere, FIFOs, sockets, devices), by full path.
    QStringList othersLeft() const { return m_othersLeft; }
    // The folders of the source the last run left because they could not be
    // told from a folder above them (the same device and inode, and no
    // place the system tells apart), by full path: never passed over in
    // silence, as a walk into them might never end.
    QStringList repeatsLeft() const { return m_repeatsLeft; }
    // The mounts of the target the last run left (a folder, no link, where
    // another file system or folder is mounted, that leads where the rules
    // do not let it write, or shows another folder of the data directory
    // than its own: Rules::targetInData), by full path, in walk order (not
    // among linksLeft).
    QStringList mountsLeft() const { return m_mountsLeft; }
    // The folders of the source the last run left, with what they hold,
    // because they lie deeper than a walk goes (BuFolder::tooDeep), by full
    // path: the walk ends on any tree.
    QStringList deepLeft() const { return m_deepLeft; }
    // The folders of the source the last run left because they are a folder
    // above them shown again (a mirror of it mounted inside it: an entry
    // made in one shows in the other), by full path.
    QStringList loopsLeft() const { return m_loopsLeft; }

    // Test seam: told once a run has listed what it copies and before its
    // first copy is written, with the target folder (so that a test changes
    // the folders at the moment a walk that checked paths would be the most
    // exposed). Empty: nothing.
    static std::function<void(const QString& target)> listedHook;

    // Told before each file is copied: its full path and the step value, which
    // runs 1, 2, ..., 100 and starts again at 1.
    std::function<void(const QString& file, int value)> beforeCopy;
    // Asked after each copied file with the count so far; true stops the walk.
    std::function<bool(int count)> stopAfterCopy;
    // Asked for each file the run copies, by its path relative to the source:
    // true when its copy is compared, as it is written, with the file it
    // replaces (a decision kept on that file's bytes, such as its holders'
    // index documents, rests on the bytes written). Empty: none is.
    std::function<bool(const QString& relative)> compared;
    // Told, on this thread, the compared files (by relative path) whose copies
    // differ from the files they replace, before any of them is put in place,
    // each once: "" puts them in place, otherwise the run fails with that text
    // and the file told first stays as it was.
    std::function<QString(const QStringList& relatives)> beforeChange;
    // Told, on this thread, once a run has listed what it copies and before
    // its first copy is written: the names directly in the target that its
    // copies go into (the first name of each file's path), each once.
    // Empty: nothing.
    std::function<void(const QStringList& names)> listed;
    // Free bytes the walk leaves alone: what the caller writes after it.
    qint64 reserve = 0;
    // False when the caller has checked the free space for the whole operation.
    bool checkSpace = true;
    // True: the run keeps the files it put in place (copiedFiles).
    bool keepCopied = false;
    // With keepCopied, the files the last run put in place, by their paths
    // relative to the source, in walk order.
    QStringList copiedFiles() const { return m_copied; }

    // Copies the files; count grows by one per copied file. A few threads write
    // the copies ahead (FileTransfer::stage) and this thread puts each in place
    // in walk order (FileTransfer::commit), so the callbacks run on this thread,
    // in that order, and a stop drops the copies written ahead.
    // Returns "" when the walk ended (all files copied, or stopped on request),
    // else "拷贝文件失败!-", the full path of the first file or folder that
    // could not be opened, listed, read or copied (the target's path when the
    // copy could not take the target's name, a folder's of the target when it
    // could not be listed) and the reason in Chinese (BuFolder::errorText);
    // the files before it stay copied and its old target stays as it was. No
    // folder that cannot be opened or listed is walked as empty: the source
    // itself among them.
    QString run(const QString& source, const QString& target, int& count);
    // True when the last run ended on the request of stopAfterCopy.
    bool stopped() const { return m_stopped; }
    // True when the last run copied nothing because the target lacks the room.
    bool refusedForSpace() const { return m_noRoom; }

    // The files a run from source copies, in walk order, by their paths
    // relative to source (as they are written below the target); like the
    // run, none of a folder deeper than a walk goes. Every check over the
    // files of a copy walks them through this.
    static QStringList files(const QString& source);
    // The same under rules, with target the folder the copy writes into. A
    // folder or file that cannot be opened, listed or looked at is no file of
    // the copy: *error (when given) then tells the first as run() tells it,
    // and the list is not whole; "" when every one was read.
    static QStringList files(const QString& source, const QString& target, const Rules& rules,
                             QString* error = nullptr);

    // The folder name below parent of a target that rules may give (the
    // files tree's: targetFiles; a folder the user chose: forbidden), opened
    // as the walk opens it, made first with make: a link is followed only
    // where rules allow it (never in the files tree, never into forbidden).
    // Not open on failure, with *left true when a link stood there (then
    // nothing is to be written through it; a link that leads nowhere among
    // them) or a mount that leads where rules do not let it write (*mount,
    // when given, then true), or *error the errno.
    static BuFolder targetFolder(const BuFolder& parent, const QString& name, const Rules& rules, bool make,
                                 bool* left, int* error = nullptr, bool* mount = nullptr);

    // The free space that a copy from source to target needs on the target's
    // file system: what the copies add beyond the files they replace, and room
    // for one file more, which is written before the file it replaces goes.
    static qint64 spaceNeeded(const QString& source, const QString& target);
    // The same for a copy under rules (the names of scratch form a record
    // holds, the entries left out), from one walk of the tree: *files
    // receives the files the copy writes, as files() lists them, and *error
    // (when given) the first that could not be read, as files() tells it.
    static qint64 spaceNeeded(const QString& source, const QString& target, const Rules& rules, QStringList* files,
                              QString* error = nullptr);

    // "" when a copy from source to target may run, else the reason to refuse
    // it: the two are the same folder or one lies inside the other, so the walk
    // would meet its own copies or copy files onto themselves.
    // The folders are named as shownSource and shownTarget when given (a
    // folder the user chose, when the one checked is the folder it is).
    static QString refusal(const QString& source, const QString& target, const QString& shownSource = QString(),
                           const QString& shownTarget = QString());
    // Whether what the link or mount folder of a target leads to must be
    // left under rules: it lies in or holds rules.forbidden, or rules.probe
    // finds it a folder of the data directory or cannot tell.
    static bool leadsInto(const BuFolder& folder, const Rules& rules);
    // Whether the open folder is a mount (another file system, or a folder
    // mounted there) whose folder must be left under rules, as leadsInto
    // tells a link's.
    static bool mountLeads(const BuFolder& folder, const Rules& rules);
    // Whether the open folder, the target's folder at relative (its way
    // below the target) of a walk into the data directory
    // (Rules::targetInData), is a mount that shows another folder of the
    // data directory or one above it, or one whose place cannot be told.
    static bool mountShowsData(const BuFolder& folder, const Rules& rules, const QString& relative);

private:
    bool m_stopped = false;
    bool m_noRoom = false;
    QStringList m_linksLeft;
    QStringList m_danglingLeft;
    QStringList m_othersLeft;
    QStringList m_repeatsLeft;
    QStringList m_mountsLeft;
    QStringList m_deepLeft;
    QStringList m_loopsLeft;
    QStringList m_copied;
};

#endif // XTSZFOLDERWALK_H
