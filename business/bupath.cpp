/*
 * Turns names taken from stored data into clean relative paths, keeps paths joined from them
 * inside their base folder, and opens category folders and other folders through BuFolder.
 * cleanRelative skips its rebuild when alreadyClean finds nothing to change. join cleans the name
 * before isUnder tests the result, and fileKey folds the case of the cleaned name. categoryFolder
 * and openCategoryFolder both test the category name with isFolderName and join before they touch
 * the disk: the first tests a path for a link, the second opens filesRoot and then the child below
 * it.
 */
#include "bupath.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Whether relative is written as cleanRelative writes it (no "\\", no
// empty, "." or ".." segment but after a trailing "/"): most names are.
bool alreadyClean(const QString& relative)
{
    const int size = relative.size();
    int start = 0;
    // at runs one past the end, so the last segment is checked too; each "/" or the end closes the
    // segment that began at start.
    for (int at = 0; at <= size; ++at) {
        if (at < size && relative.at(at) == QLatin1Char('\\'))
            return false;
        if (at < size && relative.at(at) != QLatin1Char('/'))
            continue;
        const int length = at - start;
        // An empty segment fails unless it is the one after a trailing "/", and the empty string
        // fails too. Example: "a/b/" passes unchanged, while "/a", "a//b", "./a" and "a/.." go on
        // to be rebuilt.
        if ((length == 0 && (at < size || size == 0)) || (length == 1 && relative.at(start) == QLatin1Char('.'))
            || (length == 2 && relative.at(start) == QLatin1Char('.') && relative.at(start + 1) == QLatin1Char('.')))
            return false;
        start = at + 1;
    }
    return true;
}

} // namespace

QString BuPath::cleanRelative(const QString& relative)
{
    if (alreadyClean(relative))
        return relative;
    // ".." is dropped like ".", and the segment before it stays: "a\\..\\b" becomes "a/b", and
    // "../" becomes "" because the trailing "/" is kept only on a non-empty result.
    QString text = relative;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = text.split(QLatin1Char('/'));
    QStringList kept;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        kept.append(part);
    }
    QString out = kept.join(QLatin1Char('/'));
    if (!out.isEmpty() && text.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

bool BuPath::isUnder(const QString& base, const QString& relative)
{
    const QString root = QDir::cleanPath(base);
    const QString full = QDir::cleanPath(root + QLatin1Char('/') + relative);
    if (full == root)
        return true;
    // The prefix ends in "/", so a sibling such as "/d/filesX" does not count as lying under
    // "/d/files"; a root of "/" already ends in one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return full.startsWith(prefix);
}

QString BuPath::join(const QString& base, const QString& relative)
{
    const QString cleaned = cleanRelative(relative);
    if (!isUnder(base, cleaned))
        return QString();
    // No ".." is left in cleaned, and an empty cleaned part gives base with one "/":
    // join("/d/files", "..") cleans to "", isUnder finds "/d/files" equal to the root, and the
    // result is "/d/files/".
    QString out = base;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out + cleaned;
}

QString BuPath::foldCase(const QString& name)
{
    // A name without an ASCII capital is its own fold: no copy is made.
    const QChar* const begin = name.constData();
    const QChar* const end = begin + name.size();
    const QChar* first
        = std::find_if(begin, end, [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); });
    if (first == end)
        return name;
    // folded.data() points into the copy's own buffer, so the loop starts at first's offset in it,
    // and no capital lies before that point. Example: "Ab/C.pdf" becomes "ab/c.pdf".
    QString folded = name;
    for (QChar* c = folded.data() + (first - begin); c != folded.data() + folded.size(); ++c) {
        if (*c >= QLatin1Char('A') && *c <= QLatin1Char('Z'))
            *c = QChar(c->unicode() + ('a' - 'A'));
    }
    return folded;
}

QString BuPath::fileKey(const QString& name)
{
    // Cleaning comes before folding, so "\\Doc\\A.PDF" and "doc/a.pdf" share the key "doc/a.pdf".
    return foldCase(cleanRelative(name));
}

bool BuPath::sameEntry(const BuFolder& folder, const QString& first, const QString& second)
{
    struct stat a;
    struct stat b;
    // Both lookups must succeed; if the first fails, the second is skipped and the answer is
    // false.
    return folder.statusBelow(first, &a) && folder.statusBelow(second, &b) && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

bool BuPath::isFolderName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.startsWith(QLatin1Char('.'));
}

QString BuPath::categoryFolder(const QString& filesRoot, const QString& name, QString* refusal)
{
    const QString folder = isFolderName(name) ? join(filesRoot, name) : QString();
    if (folder.isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("档案门类名称[%1]不能作为文件夹名，未读写其电子文件").arg(name);
        return QString();
    }
    if (QFileInfo(folder).isSymLink()) {
        if (refusal)
            *refusal = QStringLiteral("档案门类[%1]的文件夹[%2]是链接，未读写其电子文件").arg(name, folder);
        return QString();
    }
    return folder + QLatin1Char('/');
}

BuFolder BuPath::openCategoryFolder(const QString& filesRoot, const QString& name, bool make, QString* refusal,
                                    int* error)
{
    if (refusal)
        refusal->clear();
    if (!isFolderName(name) || join(filesRoot, name).isEmpty()) {
        if (refusal)
            *refusal = QStringLiteral("档案门类名称[%1]不能作为文件夹名，未读写其电子文件").arg(name);
        if (error)
            *error = EINVAL;
        return BuFolder();
    }
    int cause = 0;
    // filesRoot is opened by its path and the category's folder from it by name. When the root
    // fails, folder stays unopened and *error gets the root's cause. Only ELOOP becomes the link
    // refusal; any other cause leaves *refusal empty.
    const BuFolder root = make ? BuFolder::make(filesRoot, &cause) : BuFolder::open(filesRoot, &cause);
    BuFolder folder;
    if (root.isOpen())
        folder = make ? root.makeChild(name, &cause) : root.child(name, &cause);
    if (!folder.isOpen() && cause == ELOOP && refusal)
        *refusal = QStringLiteral("档案门类[%1]的文件夹[%2]是链接，未读写其电子文件").arg(name, join(filesRoot, name));
    if (error)
        *error = cause;
    return folder;
}

BuFolder BuPath::openFolder(const QString& path, bool make, int* error)
{
    return make ? BuFolder::make(path, error) : BuFolder::open(path, error);
}

BuFolder BuPath::openFolderOf(const QString& path, QString* name, bool make, int* error)
{
    // name is written without a null check. A relative path is resolved against the current
    // directory.
    const QFileInfo info(path);
    *name = info.fileName();
    return openFolder(info.absolutePath(), make, error);
}
