#ifndef BUPATH_H
#define BUPATH_H

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

#include "bufolder.h"

// The one helper through which every path built from data passes (category
// names, attachment names, download keys, template names): it cleans the
// relative part and checks that the result stays under its base folder.
class BuPath
{
public:
    // Backslashes become "/", empty, "." and ".." segments are dropped (so no
    // leading "/" remains); a trailing "/" of a non-empty result is kept.
    static QString cleanRelative(const QString& relative);
    // True when base + "/" + relative, cleaned, is base itself or lies below it.
    static bool isUnder(const QString& base, const QString& relative);
    // base (ending in "/") followed by the cleaned relative part; "" when the
    // result would leave base.
    static QString join(const QString& base, const QString& relative);
    // A name as the store compares names (the file rows' COLLATE NOCASE):
    // ASCII letters in lower case, every other character as it is.
    static QString foldCase(const QString& name);
    // The key of a stored file's name: the path below its category's folder at
    // which join writes it (a trailing "/" kept, as join keeps it), with the
    // store's one letter-case rule (foldCase). Two names with one key are one
    // file, whether the disk tells letter case apart or not; every check over
    // stored files (who holds it, is it on disk, is it backed up) compares
    // keys, never raw names, and a write of a name whose key is held goes to
    // the held spelling.
    static QString fileKey(const QString& name);
    // Whether two stored names lead to one entry on disk below a category's
    // open folder (one device and inode, no link followed on the way or at
    // the entry): on a disk that folds letter case, two spellings of one
    // name do; on one that tells case apart, they are two files.
    static bool sameEntry(const BuFolder& folder, const QString& first, const QString& second);
    // A name that may serve as one folder name under "files/": not empty, without
    // "/" or "\\", not starting with ".".
    static bool isFolderName(const QString& name);
    // The folder of the category named name below filesRoot (the data
    // directory's "files/"), ending in "/": the one way every page, the entry
    // form and the web service build it. "" when name is no folder name (a
    // restored catalogue may name a category "..") or when that folder is a
    // symbolic link (to another category's folder or elsewhere), and then
    // *refusal (when given) receives what to tell the user; nothing is to be
    // read or written through it.
    static QString categoryFolder(const QString& filesRoot, const QString& name, QString* refusal = nullptr);
    // The same folder opened, as every walk, read and write below it begins:
    // filesRoot by its path as it stands, the category's folder from it
    // without following a link (BuFolder), made first with make. Not open
    // when name is no folder name or the folder is a link (*refusal, when
    // given, as categoryFolder says it), or when it is missing without make
    // or cannot be opened (*error, when given, the errno; *refusal empty).
    static BuFolder openCategoryFolder(const QString& filesRoot, const QString& name, bool make = false,
                                       QString* refusal = nullptr, int* error = nullptr);
    // A folder by its path as it stands, links on the way followed, made
    // first with its missing parents with make: the one way a walk, read or
    // write begins at a folder that is no category's (the data directory's
    // parts, a folder the user chose, the temporary folder). Not open on
    // failure, *error (when given) the errno.
    static BuFolder openFolder(const QString& path, bool make = false, int* error = nullptr);
    // The folder holding the entry at path, opened as openFolder opens it,
    // and the entry's name in it (*name).
    static BuFolder openFolderOf(const QString& path, QString* name, bool make = false, int* error = nullptr);
};

#endif // BUPATH_H
