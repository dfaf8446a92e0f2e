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
// tree at any depth; the data directory's own parts as the program opens
// them, a link among them followed) and in every folder above it, and the
// entry is removed again, on every path.
class PlaceProbe
{
public:
    enum Result {
        // The entry shows in none of those folders.
        Outside,
        // It shows in one of them: *alias is that folder's path.
        Alias,
        // The entry cannot be made or removed, or a folder of the data
        // directory cannot be opened, listed or looked in: *error the errno.
        Untold
    };

    // The data directory at dataPath (as the program opens it, by its path).
    explicit PlaceProbe(const QString& dataPath);

    // Probes the open folder. For Alias, *alias is the data directory's path
    // followed by the folder's path below it ("" for the data directory
    // itself), or the path of a folder above the data directory.
    Result probe(const BuFolder& folder, QString* alias, int* error) const;
    // The same, once per folder (by its device and inode) for the lifetime of
    // this probe: the walks ask it for each link and mount they meet.
    Result probeOnce(const BuFolder& folder, QString* alias, int* error) const;

    // Test seam: told the name of each entry made, once it is made and before
    // it is looked for. Empty: nothing.
    static std::function<void(const QString& folder, const QString& name)> madeHook;

private:
    // Where name shows: Alias with *alias, Outside, or Untold with *error.
    Result look(const QByteArray& name, QString* alias, int* error) const;

    QString m_dataPath;
    mutable std::mutex m_mutex;
    // What probeOnce told of each folder, by its device and inode.
    struct Told
    {
        Result result = Untold;
        QString alias;
        int error = 0;
    };
    mutable QHash<QPair<quint64, quint64>, Told> m_told;
};

#endif // PLACEPROBE_H
