#ifndef PLACEPROBE_H
#define PLACEPROBE_H

#include <QHash>
#include <QPair>
#include <QString>

#include <functional>
#include <mutex>

#include "business/bufolder.h"

// Tells whether a folder is one of the data directory's folders, or one of
// the folders above the data directory, by what it holds rather than by its
// device and inode: a second mount of a folder deep in the data directory,
// two network mounts of one share, or a FUSE mirror (sshfs, gvfs, bindfs)
// show a folder of the data directory under identities of their own. A fresh
// entry of a name no other file holds is made in the folder, that name is
// looked up once in the data directory, in every folder below it (the files
// tree as deep as a walk goes, BuFolder::tooDeep; the data directory's own
// parts as the program opens them, a link among them followed) and in every
// folder above it, and the entry is removed again, on every path.
class PlaceProbe
{
public:
    enum Result {
        // The entry shows in none of those folders.
        Outside,
        // It shows in one of them: *alias is that folder's path.
        Alias,
        // The entry cannot be made or removed, or a folder of the data
        // directory cannot be opened, listed or looked in, or lies deeper
        // than a walk goes and the entry shows nowhere else (*error
        // BuFolder::TooDeep): *error the errno, *alias that folder's path
        // ("" when the probed folder itself is the cause). A folder the program may not enter is none of these:
        // nothing of the data directory's lies behind it for the program,
        // and nothing is written through it, so it is passed over (in one
        // it may pass through but not list, the entry is still looked up).
        Untold
    };

    // The data directory at dataPath (as the program opens it, by its path).
    explicit PlaceProbe(const QString& dataPath);

    // Probes the open folder. For Alias, *alias is the data directory's path
    // followed by the folder's path below it ("" for the data directory
    // itself), or the path of a folder above the data directory.
    Result probe(const BuFolder& folder, QString* alias, int* error) const;
    // Probes the open folder, a folder of the data directory's tree at own
    // (its way below the data directory, "files/甲/") where a mount begins:
    // own is not looked in (nor below it), so that Outside tells that the
    // folder shows no other folder of the data directory nor one above it
    // (a disk of its own mounted at a category's folder), and Alias that it
    // does (the data directory, a part of it, or the folder that holds it,
    // mounted in its files tree), with *alias that folder's path.
    Result probeMount(const BuFolder& folder, const QString& own, QString* alias, int* error) const;
    // The same, for the walks, which ask it for each link and mount they
    // meet: a folder refused before (by its device and inode) is refused
    // again without a new entry; every other one is probed anew. Device and
    // inode may repeat inside one mount (a FUSE mirror or a network share
    // over several disks passes the disks' numbers on), so they never let
    // writing through: two folders with one pair may lie one outside and
    // one inside the data directory.
    Result probeOnce(const BuFolder& folder, QString* alias, int* error) const;

    // Whether the open folders are one folder shown at two places (a mirror
    // or a second mount of it inside itself, whose device and inode need not
    // be its own), told by what they hold: a fresh entry of scratch form is
    // made in folder, looked up in other and removed again. Alias when it
    // shows there, Outside when it does not, Untold with *error when no entry
    // can be made or looked up (a folder the program may only read).
    static Result sameFolder(const BuFolder& folder, const BuFolder& other, int* error);

    // Test seam: told the name of each entry made, once it is made and before
    // it is looked for. Empty: nothing.
    static std::function<void(const QString& folder, const QString& name)> madeHook;

private:
    // probe, with own as probeMount has it ("" for none).
    Result probeAt(const BuFolder& folder, const QString& own, QString* alias, int* error) const;
    // Where name shows: Alias with *alias, Outside, or Untold with *error
    // and *alias the folder that could not be looked in; the folder at own
    // (below the data directory, "" none) is not looked in.
    Result look(const QByteArray& name, const QString& own, QString* alias, int* error) const;

    QString m_dataPath;
    mutable std::mutex m_mutex;
    // What probeOnce refused, by device and inode (a refusal only: a repeated
    // pair then refuses one folder more, never lets one through).
    struct Told
    {
        Result result = Untold;
        QString alias;
        int error = 0;
    };
    mutable QHash<QPair<quint64, quint64>, Told> m_told;
};

#endif // PLACEPROBE_H
