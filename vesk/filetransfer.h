#ifndef FILETRANSFER_H
#define FILETRANSFER_H

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

#include "business/bufolder.h"

// Copies and moves of electronic files that never leave a half-written file:
// a copy is written to a hidden scratch name beside its target and renamed over
// the target only once it is complete; on failure the scratch file is removed
// and the target stays as it was.
namespace FileTransfer {

// What a copy does with a file that already has the target's name.
enum class Existing {
    Replace, // the finished copy takes its place
    Keep,    // it stays and the copy fails with EEXIST's reason; a symbolic link
             // of that name counts as existing, even one that leads nowhere
};

// Copies from to to through a scratch file beside to; the copy gets the
// permissions of from. from is a file the user chose, read by its path as it
// stands; to's folder is opened as it stands and the copy is put in place
// from that open folder. On failure *cause (when given) receives the system's
// reason. With Existing::Keep the target's name is taken only if it is still
// free at the very end, so a file that appears there during the copy stays.
bool copy(const QString& from, const QString& to, QString* cause = nullptr, Existing existing = Existing::Replace);
// The same from the open regular file source into the open folder folder,
// under name: what was opened and checked is what is copied, and where.
bool copy(int source, const BuFolder& folder, const QString& name, QString* cause = nullptr,
          Existing existing = Existing::Replace);
// A new empty scratch file in folder, opened for reading and writing: a
// hidden name no longer than longest bytes (three at the least), of the form
// stage gives its files when longest allows it, made with mode (the umask
// applied) and never over an entry that is there. The descriptor, its name
// in *scratch; -1 with *cause (when given) the system's reason on failure.
int create(const BuFolder& folder, int longest, mode_t mode, QByteArray* scratch, QString* cause = nullptr);
// The two halves of copy, for callers that write many files at once and put
// them in place in an order of their own: stage writes the open regular file
// source to a new scratch file in folder (its name in *scratch; nothing left
// behind on failure), which commit renames to name in the same folder
// (removing it on failure) or discard removes.
bool stage(int source, const BuFolder& folder, QByteArray* scratch, QString* cause = nullptr);
// The same, comparing the bytes written with those of the open file against
// (the file the copy is to replace) in the same pass: *same tells whether the
// copy holds exactly its bytes (false when against is -1 or no regular file).
// Each block is read once from source, written, and compared as written.
bool stage(int source, const BuFolder& folder, QByteArray* scratch, QString* cause, int against, bool* same);
// commit's *error (when given) is 0 or the errno of the failed rename.
bool commit(const BuFolder& folder, const QByteArray& scratch, const QString& name, QString* cause = nullptr,
            Existing existing = Existing::Replace, int* error = nullptr);
void discard(const BuFolder& folder, const QByteArray& scratch);
// A new scratch name (".~<13 random base-36 digits>.part"): of one short form
// whatever the target's name, so that a name as long as the file system takes
// can still be copied; a walk removes one a crash left (removeScratch). With
// longest under 20 bytes, ".~" and as many digits as fit (at least one).
QByteArray scratchName(int longest = 20);
// Where a scratch file may lie, for the forms this program writes there.
enum class Place {
    Copies,   // a files tree, a folder the user chose, any folder a walk copies
              // into: the copies' form (stage) alone
    Index,    // the full-text index's folder: the copies' and the index's own
    Database, // the database's folder: the copies' and the database's own
};
// True for a name of the exact form this program gives the scratch files it
// writes in place, which a crash may leave behind. Whether a record holds
// the name is the caller's to ask: such a file is never a leftover.
bool isScratchName(const QString& name, Place place = Place::Copies);
// Removes the entry name of folder when it is what a killed program leaves of
// a fresh entry (PlaceProbe) or of a copy not yet written: an empty regular
// file (no link, FIFO or folder, no file that holds bytes) of the exact form
// of the copies' scratch files (isScratchName, Place::Copies); true when it
// did. Whether a record holds the name, and whether the entry may be that of
// another program still at work, is the caller's to ask.
bool removeLeftover(const BuFolder& folder, const QString& name);
// Removes the scratch files (of place's forms) that a crash left in folder
// (and, with below, in all folders under it as deep as a walk goes, each
// opened from the one above it, links neither followed nor removed, a folder
// that shows one above it again cleaned there alone) but those
// held tells by their paths relative to folder; the number removed. *error
// (when given) is 0, or the errno of the first folder that could not be
// opened or listed, or BuFolder::TooDeep for one deeper (its scratch files
// may remain).
int removeScratch(const BuFolder& folder, bool below, Place place,
                  const std::function<bool(const QString& relative)>& held = nullptr, int* error = nullptr);
int removeScratch(const QString& folder, bool below, Place place,
                  const std::function<bool(const QString& relative)>& held = nullptr, int* error = nullptr);
// The bytes that may still be written into folder (or, when it does not exist
// yet, into the nearest folder above it that does); -1 when unknown.
qint64 freeSpace(const QString& folder);
// Moves from in the open folder fromFolder to to in toFolder: a rename when
// both lie on one file system, else a copy as above followed by the removal
// of from. On failure from is kept, to is as it was and *cause (when given)
// receives the system's reason. With Existing::Keep a file (or link) of to's
// name stays and the move fails with EEXIST's reason; the check and the move
// are one step.
bool move(const BuFolder& fromFolder, const QString& from, const BuFolder& toFolder, const QString& to,
          QString* cause = nullptr, Existing existing = Existing::Replace);

// The access ACL of the file open at fd (a handle that only leads there will
// do), as the system keeps it ("system.posix_acl_access"): empty when the
// file has none beyond its mode or its file system keeps none. False with
// errno set when it cannot be read.
bool accessAcl(int fd, QByteArray* acl);
// Leaves the file open at fd to its owner alone: mode 0600 and no ACL (such
// as its folder's default ACL gives a new file). False with errno set when
// it cannot.
bool ownerAlone(int fd);
// Gives the new file open at fd, which is to take the place of a file whose
// status is earlier and whose access ACL is acl (as accessAcl reads it), that
// file's owner, group, mode and ACL: with an empty acl the new file keeps no
// ACL, whatever its folder's default ACL gave it. The new file is shut to all
// but its owner first, so that it lets in no one on the way whom the earlier
// file kept out. False with errno set when not all can be given: EPERM when
// the owner or the group cannot be given (another owner by root alone, a
// group by its members), the system's reason when the mode or the ACL cannot
// be set.
bool adopt(int fd, const struct stat& earlier, const QByteArray& acl);
// Writes all of data into the open file fd where it stands, through
// writeHook where one is set; false with errno set on failure.
bool writeAll(int fd, const char* data, qint64 size);
// Writes the whole of the open regular file source over the regular file
// name in folder, which keeps what it is (its owner, group, mode and links):
// for a file the user may write where no scratch file can be made beside it
// or renamed over it. Room for the whole is reserved first where the file
// system allows it, so that a full disk is told before the file is touched.
// On failure *cause (when given) receives the system's reason and *touched
// (when given) whether the file's content was already being written.
bool overwrite(int source, const BuFolder& folder, const QString& name, QString* cause = nullptr,
               bool* touched = nullptr);

// Test seams for failures that a test cannot cause otherwise: the rename of
// one path to another that may replace the second (the paths of the open
// folders as the system tells them, and the names; returns 0 or sets errno
// and returns -1), and the write of one block into an open file (returns the bytes
// written or -1 with errno set). Empty: the system's calls.
extern std::function<int(const QByteArray& from, const QByteArray& to)> renameHook;
extern std::function<long long(int fd, const char* data, long long size)> writeHook;
// The free space of a folder as freeSpace reports it; empty: the file system's.
extern std::function<qint64(const QString& folder)> freeSpaceHook;

} // namespace FileTransfer

#endif // FILETRANSFER_H
