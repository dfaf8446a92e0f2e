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
    folders.clear();
    above.clear();
    aboveMade = false;
    QString file = dbFile;
    return Business::dbBackupFiles(file, [this](const QString& category, const QStringList& names) {
        // A name that is no folder name has no folder below "files/": no
        // file of it lies anywhere.
        if (!BuPath::isFolderName(category))
            return;
        const QString folder = BuPath::fileKey(category);
        folders.insert(folder);
        for (const QString& stored : names) {
            // A name that cleans to nothing, or to a folder, names no file.
            const QString key = BuPath::fileKey(stored);
            if (key.isEmpty() || key.endsWith(QLatin1Char('/')))
                continue;
            const QString full = folder + QLatin1Char('/') + key;
            if (!held.contains(full))
                held.insert(full, category + QLatin1Char('/') + BuPath::cleanRelative(stored));
        }
    });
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
        for (auto file = held.cbegin(); file != held.cend(); ++file) {
            const QString& path = file.key();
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
    QSet<QString> present;
    present.reserve(listed.size());
    for (const QString& relative : listed)
        present.insert(BuPath::fileKey(relative));
    QStringList out;
    for (auto file = held.cbegin(); file != held.cend(); ++file) {
        if (!present.contains(file.key()) && !atOrBelow(file.key(), skipped))
            out.append(file.value());
    }
    out.sort();
    return out;
}
