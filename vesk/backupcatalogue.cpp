#include "backupcatalogue.h"

#include "business/bupath.h"
#include "business/business.h"

namespace {

// The key of a path below "files/" (or of a folder there): BuPath::fileKey
// without the trailing "/" it keeps.
QString keyOf(const QString& relative)
{
    const QString key = BuPath::fileKey(relative);
    return key.endsWith(QLatin1Char('/')) ? key.chopped(1) : key;
}

} // namespace

QString BackupCatalogue::read(const QString& dbFile)
{
    held.clear();
    spellings.clear();
    categories.clear();
    folders.clear();
    above.clear();
    aboveMade = false;
    QString file = dbFile;
    bool named = false;
    QString category;
    QString folder;
    const QString error = Business::dbBackupFiles(file, &categories, [&](const QString& name, const QString& stored) {
        if (!named || name != category) {
            named = true;
            category = name;
            // A name that is no folder name has no folder below "files/": no
            // file of it lies anywhere.
            folder = BuPath::isFolderName(name) ? BuPath::fileKey(name) : QString();
        }
        // The key (BuPath::fileKey) of the path the name is written at. A
        // name that cleans to nothing, or to a folder, names no file.
        const QString written = BuPath::cleanRelative(stored);
        if (folder.isEmpty() || written.isEmpty() || written.endsWith(QLatin1Char('/')))
            return;
        held.insert(folder + QLatin1Char('/') + BuPath::foldCase(written));
        spellings.insert(category + QLatin1Char('/') + written);
    });
    for (const QString& name : qAsConst(categories)) {
        if (BuPath::isFolderName(name))
            folders.insert(BuPath::fileKey(name));
    }
    return error;
}

bool BackupCatalogue::holdsData(const QString& entry) const
{
    const int slash = entry.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return true; // a part
    if (entry.left(slash) != QLatin1String("files"))
        return false;
    const QString key = keyOf(entry.mid(slash + 1));
    if (key.isEmpty() || folders.contains(key) || held.contains(key))
        return true;
    if (!aboveMade) {
        for (const QString& path : held) {
            for (int at = path.indexOf(QLatin1Char('/')); at > 0; at = path.indexOf(QLatin1Char('/'), at + 1))
                above.insert(path.left(at));
        }
        aboveMade = true;
    }
    return above.contains(key);
}

bool BackupCatalogue::atOrBelow(const QString& key, const QSet<QString>& keys)
{
    if (keys.contains(key))
        return true;
    for (int at = key.indexOf(QLatin1Char('/')); at > 0; at = key.indexOf(QLatin1Char('/'), at + 1)) {
        if (keys.contains(key.left(at)))
            return true;
    }
    return false;
}

QStringList BackupCatalogue::missing(const QStringList& listed, const QStringList& lacking) const
{
    QSet<QString> skipped;
    for (const QString& entry : lacking) {
        const QString key = keyOf(entry);
        if (key.isEmpty())
            return QStringList(); // every file is lacking already
        skipped.insert(key);
    }
    // A listed path is where a file lies, spelt as it lies there: a record
    // reads its file at its row's spelling alone (a name holding "\\" is no
    // folder's file).
    QSet<QString> present;
    for (const QString& relative : listed) {
        if (spellings.contains(relative))
            present.insert(relative);
    }
    QStringList out;
    if (present.size() == spellings.size())
        return out;
    for (const QString& spelling : spellings) {
        if (!present.contains(spelling) && !atOrBelow(BuPath::foldCase(spelling), skipped))
            out.append(spelling);
    }
    out.sort();
    return out;
}
