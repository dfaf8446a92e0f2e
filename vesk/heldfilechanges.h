#ifndef HELDFILECHANGES_H
#define HELDFILECHANGES_H

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include "business/bufolder.h"
#include "business/buheldfiles.h"

class Business;

// New bytes in stored files that records hold (an upload into a category's
// folder, a restore of the files). A file belongs to the records whose rows
// hold it, whatever its name says, and new bytes in it are a change of those
// records' documents: before the bytes are replaced the records lose their
// full-text flags and their index documents, as one change of the store, so
// that a kill between the two leaves a record to index again, never a
// document of bytes that are gone.
namespace HeldFileChanges {

// Clears the full-text flags of the holders' records and removes their
// documents once that is stored, as one change. "" or failText with the
// reason, and then nothing of it is stored.
QString forget(const QString& appPath, const QString& dataPath, void* session,
               const QList<BuHeldFiles::Holder>& holders, const QString& failText);

// Whether two open regular files hold the same bytes.
bool sameBytes(int first, int second);

// The upload of files into a category's folder, file by file. A file is
// known by its key (BuPath::fileKey), the path the copy writes it at in the
// store's letter-case rule, whatever way its name is written; it is written
// at the spelling its key has already (a row's, or a file's of the folder),
// never beside a file of its key, whether the disk tells letter case apart
// or not.
class Upload
{
public:
    enum Step {
        Write, // write the file
        Leave, // another record holds a file of its key under a name no longer its own, or two or
               // more records' names give the key of a file that lies there: left as it is
        Same,  // its holders' own file holds these bytes already: nothing to write
        Clash, // its key is spelt otherwise by another file of the upload, or two ways by the rows
               // or the files of the folder, or it is written at the path of another file of the
               // upload (a name holding "\\" at that of the sub-folder's file): left as it is, for
               // none of them, or the other, is the one it replaces
        Linked, // a folder on the way to it is a link: left as it is, nothing written where it leads
    };

    // target: the category's folder (BuPath::categoryFolder), which every
    // folder and file of the upload is reached from, each opened from the
    // one above it without following a link (BuFolder).
    Upload(const QString& appPath, const QString& dataPath, void* session, BuVeskArchiveCategoryData* category,
           const QString& target);

    // The files to upload: their full paths, and their names relative to the
    // category's folder (target). "" or the error.
    QString read(const QStringList& sources, const QStringList& names);
    // What to do with the i-th file. Before a held file gets new bytes its
    // holders are forgotten (together with those of the next few such files,
    // and again those of the files landed since the last time); when that
    // fails, *error receives the reason and the step is Leave.
    Step before(int i, QString* error);
    // Writes the i-th file (its step Write) at its destination (below the
    // category's folder: its key's spelling that the rows, or else the
    // folder's files, have, or its own), from the
    // folder before() opened, the folders still missing made from there
    // without following a link: true when written; else *linked when a link
    // stood where a folder was to be made (nothing written), or *cause the
    // system's reason.
    bool write(int i, QString* cause, bool* linked);
    // Test seam: told with i as the i-th file's write begins, after before()
    // opened the folders on its way. Empty: nothing.
    static std::function<void(int i)> writeHook;
    // The i-th file's new bytes landed.
    void landed(int i);
    // Forgets once more the holders of the files landed since they were last
    // forgotten: an index run of another program may have read the former
    // bytes between the first time and the copy. "" or the reason.
    QString settle();
    // The records forgotten so far.
    QStringList forgotten() const { return forgottenIds; }

private:
    bool changes(int i);
    // Opens the folders on the way to the i-th file that are there, from the
    // category's folder without following a link; false when one is a link.
    bool reach(int i);
    // The spelling the file of a name (cleaned) has in the folder already:
    // the name itself, the one file of its key that lies beside it, or ""
    // when two or more do.
    QString spellingInFolder(const QString& cleaned);
    // What the upload says of a folder below the category's (folder "" for
    // the category's own) that could not be opened or listed.
    QString unlisted(const QString& folder, int error) const;
    // Whether the i-th file may be replaced: its holders hold it under their
    // own names and no other record's name gives its key.
    bool replaceable(int i);

    QString appPath;
    QString dataPath;
    void* session;
    QString filesRoot;
    QString categoryName;
    BuFolder root;       // the category's folder, once opened
    int rootError = 0;   // why it could not be opened, when it is there
    QString listError;   // the first folder of the upload that could not be listed
    int reached = -1;    // the file whose folder below is open
    BuFolder reachedFolder;  // the deepest folder on its way that is there
    QStringList missing;     // the folders below it still to be made
    BuHeldFiles holders;
    QStringList sources;
    QStringList names;
    QStringList spellings; // where each file is written, relative to the category's folder; "" for a clash
    QHash<QString, QHash<QString, QStringList>> folderFiles; // folder -> key -> names of its files
    QHash<QString, BuHeldFiles::Held> held;
    QHash<QString, int> givers; // of the names whose files may be replaced
    QHash<int, bool> same;      // files of their holders' own compared so far
    QSet<int> done;             // files whose holders are forgotten
    QList<BuHeldFiles::Holder> landedHolders; // to forget again
    QStringList forgottenIds;
    QSet<QString> forgottenSet;
};

// Whether a record of business's categories (a removed one's too) holds the
// file at a path below the data directory's "files/": the category's folder
// name, "/", and the file's name below it. For the few names of scratch form
// a walk or a login check meets there: a held one is no leftover. orBelow:
// or a file below it (the path a category's folder or a folder below it),
// for what a backup left. A name whose holders cannot be read is held.
std::function<bool(const QString& relative)> holdsFile(Business* business, bool orBelow = false);

// Before the files below folder are restored into the data directory's
// "files/" folder: forgets the records of business's categories that hold one
// of the files the restore's walk copies (XtszFolderWalk::files, found by the
// category's folder name and the file's path below it) and that gets other
// bytes than the data directory's file of that path holds. *cleared (when
// given) receives the number of those records that had a full-text document.
// All of them are forgotten in one change of the store: "" or the reason,
// and then nothing of it is stored. beforeForget (when given) is told the
// ids of those records with a document, in upper case, before that change;
// a reason it returns ends the call there.
QString forgetRestored(const QString& appPath, const QString& dataPath, Business* business, const QString& folder,
                       int* cleared = nullptr,
                       const std::function<QString(const QStringList& flagged)>& beforeForget = nullptr);

// The same for a restore that then copies the files with an XtszFolderWalk
// whose compared and beforeChange ask this: a file may hold other bytes when
// the walk copies it than when it was compared (the backup's file rewritten,
// replaced or grown meanwhile, or a file the first listing did not hold).
// The copies of the files whose holders kept their documents, and of those
// the first listing did not hold, are compared with the files they replace as
// they are written, and the holders of those that differ are forgotten before
// the copies are put in place: each record's document is kept only when the
// bytes written are the bytes it was made of.
class Restore
{
public:
    using Told = std::function<QString(const QStringList& flagged)>;

    Restore(const QString& appPath, const QString& dataPath, Business* business, const QString& folder);
    // forgetRestored, remembering the files listed and those whose holders
    // kept their documents.
    QString forgetChanged(int* cleared = nullptr, const Told& beforeForget = nullptr);
    // Whether the walk compares the copy of the file at relative (below the
    // folder restored from) with the file it replaces.
    bool compared(const QString& relative) const;
    // Before copies that differ from the files they replace are put in
    // place: the holders of those files are forgotten in one change of the
    // store, beforeForget told the ids of those with a document (in upper
    // case) before it. "" or the reason, and then nothing of it is stored.
    QString forgetWritten(const QStringList& relatives, const Told& beforeForget = nullptr);
    // After a restore that kept the files at or below relatives (paths below
    // "files/": a category's folder, a folder or a file below it; "" for
    // every file) as they were, not the backup's: the records of the
    // catalogue business reads now that hold one of them are forgotten as
    // forgetWritten forgets, *cleared (when given) the number of those that
    // had a document.
    QString forgetBelow(const QStringList& relatives, int* cleared = nullptr, const Told& beforeForget = nullptr);

private:
    // The current holders of the files at relatives (below folder), by
    // category: visit is told each held file with its holders (each record's
    // level, id and flag alone). "" or the error.
    QString readHolders(const QStringList& relatives,
                        const std::function<void(const QString& relative, const QList<BuHeldFiles::Holder>& holders)>& visit);
    QString forgetHolders(const QList<BuHeldFiles::Holder>& holders, int* cleared, const Told& beforeForget);

    QString appPath;
    QString dataPath;
    Business* business;
    QString folder;
    QSet<QString> listed;                              // the files the first listing held
    QHash<QString, QList<BuHeldFiles::Holder>> kept;   // of those, the held ones compared the same
};

} // namespace HeldFileChanges

#endif // HELDFILECHANGES_H
