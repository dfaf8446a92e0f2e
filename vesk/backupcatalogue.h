#ifndef BACKUPCATALOGUE_H
#define BACKUPCATALOGUE_H

#include <QSet>
#include <QString>
#include <QStringList>

// The files that the catalogue of a one-key backup holds: the backup's
// database, checked and held for its restore (Business::dbCheckBackup), read
// once, every row of every category's files (removed categories' and removed
// records' too), each known by its key below "files/" (the category's folder
// name and the stored name through BuPath::fileKey, the store's one
// letter-case rule) and by the paths its rows read it at. A one-key restore
// compares them with the backup's files tree, and with the record of what the
// backup lacked, before its first copy: a file that a record of the restored
// catalogue holds is in the backup or lacking, whatever the record says.
class BackupCatalogue
{
public:
    // Reads the rows of the checked backup dbFile. "" or the reason.
    QString read(const QString& dbFile);
    // Whether entry, a path below a one-key backup's folder ("files",
    // "files/文书档案/扫描"), holds the program's data by this catalogue: a
    // part, a category's folder, or a path at or above a file a record holds.
    bool holdsData(const QString& entry) const;
    // The files records hold that are neither among listed (paths below
    // "files/" where the restore's walk writes its copies) nor at or below one of
    // lacking (paths below "files/"; "" for every file): each by a path a row
    // reads it at below "files/" (the category's folder, "/" and the cleaned
    // stored name), in order. A record reads its file at its row's spelling:
    // a listed file spelt otherwise (in letter case) is another file on a
    // disk that tells case apart, and the spelling is missing.
    QStringList missing(const QStringList& listed, const QStringList& lacking) const;

private:
    // Whether key, or a folder above it, is one of keys.
    static bool atOrBelow(const QString& key, const QSet<QString>& keys);

    // The keys of the held files.
    QSet<QString> held;
    // Each path a row reads its file at below "files/", as spelt there (the
    // category's name, "/" and the cleaned stored name), each once.
    QSet<QString> spellings;
    // The names of the categories.
    QStringList categories;
    // The keys of the categories' folders.
    QSet<QString> folders;
    // The keys of the folders above held files, made when first asked.
    mutable QSet<QString> above;
    mutable bool aboveMade = false;
};

#endif // BACKUPCATALOGUE_H
