#ifndef RESTOREMARK_H
#define RESTOREMARK_H

#include <QString>
#include <QStringList>

#include <functional>

#include "business/bufolder.h"

// The mark a restore of several steps leaves in the data directory while it
// runs (a one-key restore; a catalogue restore, which empties the full-text
// index after it; a restore of the electronic files, which clears the
// documents of the records whose files get other bytes before it copies):
// written before its first change, removed after its last step. A mark found
// later means that a restore was interrupted and the data directory is part
// old, part new; it names the backup folder (or the catalogue's backup file),
// so that the user can run that restore again, and a files restore's mark
// names the records whose documents it cleared, so that the run again tells
// them too.
namespace RestoreMark {

// What a restore restores.
enum Kind { OneKey, Catalogue, Files };

// The mark's file in a data directory (which ends with "/").
QString file(const QString& dataPath);
// Writes the mark for a restore from source (a folder, or the file of a
// catalogue restore), on disk before it returns; "" or the reason it could
// not. The mark is written to a new file and renamed over its name: a link or
// FIFO of that name is replaced, never followed, an empty folder removed, and
// a folder that holds something refuses the mark; so is the list of cleared
// records beside it. A files restore's mark holds cleared, the ids of the
// records whose documents it clears: written before they are cleared.
QString set(const QString& dataPath, const QString& source, Kind kind = OneKey,
            const QStringList& cleared = QStringList());
void clear(const QString& dataPath);
// True when a mark is present: a regular file of that name (a link, FIFO or
// folder is none). *folder then receives the folder (or file) it names and
// *kind the kind of restore (and *cleared the records a files restore
// cleared, *ignored the lines of their list that name no record), read only
// from a small regular file and without following a link or waiting on a
// FIFO. The list is read as a stream, a bounded part of it, and each record
// is kept once, in upper case: at most MaxClearedIds of them. What is kept
// is what is true now: the records of the open catalogue (the data
// directory's) whose documents are missing; ids of nothing else, however
// many, are dropped as they are read.
bool present(const QString& dataPath, QString* folder = nullptr, Kind* kind = nullptr, QStringList* cleared = nullptr,
             int* ignored = nullptr);
constexpr int MaxClearedIds = 1000000;
// What a start or a login says about a mark in dataPath: "" when none. The
// cleared records it counts are those present() keeps.
QString notice(const QString& dataPath);

// The mark a backup leaves in its folder from before its first copy until it
// is whole (one-key: the catalogue placed after every other part; files: the
// last file copied): a folder so marked holds part new, part older files and
// is never restored. The data directory keeps a mark of the same name and
// content, so that the next login tells the backup that did not end. The
// mark names each kind of backup that did not end there: a backup of one
// kind adds its own to it and, once whole, takes away only its own, so that
// a backup of another kind into the same folder never makes it look whole.
enum BackupKind { OneKeyBackup, FilesBackup };
// The mark's file in a folder (the backup's or the data directory).
QString backupFile(const QString& folder);
// Marks folder (made when missing) and the data directory for a backup of
// kind into folder, before its first copy: "" or the reason it could not
// (then the folder is marked only as it was before). Written as the restore's mark is, never
// through a link, FIFO or folder of its name. With in (the folder as it was
// checked, open), the folder's mark is written through that handle and
// never by the folder's path, which is then only its name in the marks.
QString setBackup(const QString& dataPath, const QString& folder, BackupKind kind, const BuFolder* in = nullptr);
// The backup of kind into folder is whole: its kind leaves the folder's mark
// (through in, when given), and the data directory's when that names the
// folder; a mark naming no other kind goes.
void clearBackup(const QString& dataPath, const QString& folder, BackupKind kind, const BuFolder* in = nullptr);
// The record a one-key backup that ended without something (a part, a folder
// or file of it that is a link, an entry it could not copy) leaves in its
// folder in place of its mark: what it lacks, as the backup told it, and
// each entry by its path below the folder, told apart by whether it holds
// the program's data. Only a one-key backup writes it, and only a later
// whole one-key backup into the folder removes it; a backup of another kind
// neither removes nor reads it.
QString lackingFile(const QString& folder);
struct Lacking
{
    // The backup's own words of what it left (lines "\n[path]...").
    QString note;
    // What it left, by paths below the backup's folder ("files",
    // "files/文书档案/a.pdf"): entries that hold the program's data (a part,
    // a folder, a file a record holds, anything not told apart), and
    // entries that hold none of it (an entry of the data directory that no
    // record holds and the program never reads: a FIFO, a socket, a device,
    // a link that no record names).
    QStringList data;
    QStringList none;
    // Read back: false when the record does not tell its entries apart (one
    // of an older program, or one of more entries than it keeps).
    bool told = true;
    bool isEmpty() const { return note.isEmpty() && data.isEmpty() && none.isEmpty(); }
};
// The record of what the one-key backup in folder lacked: true and *lacking
// when there is one (a regular file of its name, written by a one-key
// backup), read without following a link or waiting on a FIFO.
bool lacking(const QString& folder, Lacking* lacking);
// What a one-key restore says of a record it cannot go by (told false).
QString lackingRefusal(const QString& folder, const Lacking& lacking);
// A backup from its marks to its end: set() marks as setBackup does and holds
// the data directory's mark (a shared lock of the kernel on its file, let go
// when the program ends however it ends) while the backup runs, so that a
// login meanwhile does not take it for a backup that did not end; clear()
// removes the marks of a whole backup. Without clear() they stay.
class Backup
{
public:
    Backup(const QString& dataPath, const QString& folder, BackupKind kind);
    ~Backup();
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;
    // in: the folder as it was checked, open; every mark and record in it is
    // then written and removed through that handle, never by its path.
    QString set(const BuFolder* in = nullptr);
    // A files backup has listed what it copies, before its first copy: names,
    // the names directly in its folder that its copies go into. The folder's
    // mark then tells which of a one-key backup's parts (files,
    // fullsearchindex, xlsx, db) the backup writes into, with those of a
    // files backup there that did not end before (when its mark told them;
    // else the mark goes on telling none, as before this call): a one-key
    // restore from the folder reads none of the others.
    void listed(const QStringList& names);
    // lacking: what a one-key backup left, empty when it is whole. A
    // one-key backup that left something keeps that known in its folder
    // (lackingFile) before its marks go; should that record not be written,
    // the marks stay. A whole one removes an earlier one-key backup's record.
    void clear(const Lacking& lacking = Lacking());

private:
    void release();
    QString m_dataPath;
    QString m_folder;
    BackupKind m_kind;
    BuFolder m_in;
    QStringList m_before; // the lines of the folder's mark before set()
    int m_held = -1;
};
// "" when a restore may read the backup in folder; else the refusal naming
// the folder whose backup did not end (the folder itself, or for the parts
// of a one-key backup the backup's folder) and the kinds of backup that bar
// it. A mark bars a restore only where its backup writes into what the
// restore reads: a one-key backup into its parts, a files backup into the
// parts its mark tells (any when it tells none: one killed before it had
// listed its files, or one of an older program), and any backup into a
// folder the restore reads whole. oneKey: the folder is the one of a one-key
// backup, whose parts (files, fullsearchindex, xlsx, db) the restore reads,
// each whole; else a folder of electronic files, read whole (a part of a
// one-key backup's folder among them). What a whole one-key backup lacked is
// lacking()'s.
QString unfinishedBackup(const QString& folder, bool oneKey);
// What a login says about a backup mark in dataPath: "" when none, or when
// the backup that wrote it runs now.
QString backupNotice(const QString& dataPath);
// What a backup says when it finds the mark of an unfinished restore in
// dataPath: "" when none.
QString backupRefusal(const QString& dataPath);
// Removes the scratch copies the checks of a one-key restore make in
// "fullsearchindex/" and "db/" (and mark files never put in place), which a
// program killed during the checks, before the mark, leaves behind.
void removeCheckCopies(const QString& dataPath);
// At a start or a login on dataPath: removes the scratch copies of the
// checks and, when a mark is present, the scratch files the interrupted
// restore left in the whole data directory (each folder of the forms written
// there; in "files/" but the names heldFile tells, by their paths below
// "files/", a record holds); returns notice(), and after it backupNotice().
// Only under the Lock, taken as a restore takes it: while another program's
// restore holds it nothing is removed and the text says that the restore
// runs; while another program works on the data directory (its scratch files
// are its own), or when the lock cannot be taken at all, nothing is removed
// either.
QString check(const QString& dataPath, const std::function<bool(const QString& relative)>& heldFile = nullptr);

// The lock of a data directory, on the file lockFile(): every program working
// on the directory holds it shared from its login to its end (Program), and a
// restore holds it alone from its first check to its last step (Restore), so
// that a restore neither begins while another program may write, nor lets
// one log in meanwhile. The locks are the kernel's open-file-description
// locks, which it releases when the program ends, however it ends. A program
// holds one lock per data directory, whoever in it asks (its window, its web
// service, its restore): its own restore turns its shared lock into the
// exclusive one without letting it go, and back. The file is made as the mark
// is (never through a link, FIFO or folder of its name) and stays.
class Lock
{
public:
    enum State {
        Taken,
        Busy,  // a restore holds the data directory
        InUse, // (Restore) another program works on the data directory
        Failed
    };
    enum Mode { Restore, Program };
    explicit Lock(const QString& dataPath, Mode mode = Restore);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock without waiting: Busy or InUse when another program
    // stands in the way, Failed (with *reason) when the lock file cannot be
    // made or opened.
    State take(QString* reason = nullptr);
    // The same, asking again for at most waitMs while a restore holds it:
    // the check of another program's login holds it alone for a moment.
    State take(int waitMs, QString* reason = nullptr);
    bool held() const { return m_held; }
    void release();

private:
    QString m_dataPath;
    Mode m_mode;
    bool m_held = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// Runs work while no other program works on dataPath: under the Lock taken
// as a restore takes it, without waiting, let go after work. False, without
// running work, while another program works or restores there, or when the
// lock cannot be taken: what one program removes there (the scratch entries
// a killed one left) can then be no other program's own.
bool alone(const QString& dataPath, const std::function<void()>& work);

// How long a login asks again for the lock while a restore seems to hold it:
// the check of another program's login holds it alone for a moment.
constexpr int LoginWaitMs = 2000;

// The lock's file in a data directory (which ends with "/").
QString lockFile(const QString& dataPath);
// True while a restore holds the lock of dataPath (another program's, or
// this program's own), asked again for LoginWaitMs.
bool running(const QString& dataPath);
// What is said to a program that finds a restore running.
QString runningText();
// What is said to a restore that finds another program working on the data
// directory.
QString inUseText();

} // namespace RestoreMark

#endif // RESTOREMARK_H
