/*
 * Finds the stored file rows and archive records that hold given relative names, matched by file
 * key rather than by exact spelling. BuFileRows asks one category table for rows, in find() by key
 * and in below() by a stored name's key or any folder above it. BuHeldFiles turns those rows into
 * records loaded from each level of the category, and counts records whose attachment prefixes
 * carry a name. It keeps one BuArchiveCategoryLevel per level, made on first use.
 */
#include "buheldfiles.h"

#include "buarchivecategorylevel.h"
#include "bupath.h"
#include "tallystore/dbarchivesfiles.h"

#include <QSet>

BuFileRows::BuFileRows(const QString& categoryTableName)
    : tableName(categoryTableName)
{ }

// Each row pairs a stored name with a record id. The table is scanned once for rows whose stored
// name is not in its clean form; they are cached by file key, so later calls only query by key.
// scanned stays false after a failed scan, so the next call scans again.
QString BuFileRows::find(const QStringList& names, QList<QPair<QString, QString>>& rows)
{
    QStringList keys;
    QSet<QString> asked;
    for (const QString& name : names) {
        const QString k = BuPath::fileKey(name);
        if (!k.isEmpty() && !asked.contains(k)) {
            asked.insert(k);
            keys.append(k);
        }
    }
    if (keys.isEmpty())
        return QString();
    DbArchivesFiles files(tableName);
    QList<QPair<QString, QString>> found;
    QString error = files.holders(keys, found);
    if (error.isEmpty() && !scanned) {
        QList<QPair<QString, QString>> all;
        error = files.unkeyedRows(all);
        for (const auto& row : qAsConst(all)) {
            if (BuPath::cleanRelative(row.first) != row.first)
                unkeyed[BuPath::fileKey(row.first)].append(row);
        }
        scanned = error.isEmpty();
    }
    // On error, rows is left as it was.
    if (!error.isEmpty())
        return error;
    for (const QString& k : qAsConst(keys))
        found.append(unkeyed.value(k));
    rows.append(found);
    return QString();
}

// An empty name asks for every stored name. A trailing "/" is dropped, so "a/" matches "a" and
// "a/x". A non-empty name whose key is empty is ignored.
QString BuFileRows::below(const QStringList& names, QStringList& found, int limit)
{
    QSet<QString> keys;
    for (const QString& name : names) {
        const QString key = name.isEmpty() ? QString() : BuPath::fileKey(name);
        if (name.isEmpty() || !key.isEmpty())
            keys.insert(key.endsWith(QLatin1Char('/')) ? key.chopped(1) : key);
    }
    if (keys.isEmpty())
        return QString();
    const bool every = keys.contains(QString());
    QSet<QString> seen;
    int room = limit;
    // The callback returns false once limit names are found. With limit 0 or less, room never
    // reaches 0, so the walk goes on to the end.
    return DbArchivesFiles(tableName).eachName([&](const QString& stored) {
        // The key itself, or a folder above it, asked for.
        const QString key = BuPath::fileKey(stored);
        bool asked = every || keys.contains(key);
        // slash > 0 stops a leading "/" from matching an empty folder. For "a/b/c" it tries "a",
        // then "a/b".
        for (int slash = key.indexOf(QLatin1Char('/')); !asked && slash > 0; slash = key.indexOf(QLatin1Char('/'), slash + 1))
            asked = keys.contains(key.left(slash));
        if (asked && !seen.contains(stored)) {
            seen.insert(stored);
            found.append(stored);
            --room;
        }
        return room != 0;
    });
}

// A null category leaves the table name empty; read() and givers() then return at once with no
// error.
BuHeldFiles::BuHeldFiles(void* session, BuVeskArchiveCategoryData* category)
    : session(session)
    , category(category)
    , rows(category ? category->category.tableName : QString())
{ }

BuHeldFiles::~BuHeldFiles() = default;

BuArchiveCategoryLevel& BuHeldFiles::op(BuVeskArchiveCategoryLevelData* level)
{
    // Keyed by the level pointer, so each level gets one operation object for the life of this
    // object.
    std::shared_ptr<BuArchiveCategoryLevel>& made = ops[level];
    if (!made)
        made = std::make_shared<BuArchiveCategoryLevel>(session, level);
    return *made;
}

QString BuHeldFiles::read(const QStringList& names, QHash<QString, Held>& held)
{
    if (!category || names.isEmpty())
        return QString();
    QList<QPair<QString, QString>> found;
    QString error = rows.find(names, found);
    if (!error.isEmpty() || found.isEmpty())
        return error;
    // The records of the rows, in whichever level they lie.
    QStringList ids;
    for (const auto& row : qAsConst(found))
        ids.append(row.second);
    ids.removeDuplicates();
    // When the same id loads from two levels, the later level's record replaces the earlier one.
    QHash<QString, Holder> records; // by id in upper case
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
        QList<VeskArchiveLevelRecordData> loaded;
        error = op(level).loadArchivesByIds(ids, loaded);
        if (!error.isEmpty())
            return error;
        for (const VeskArchiveLevelRecordData& record : qAsConst(loaded))
            records.insert(record.sysId.toUpper(), Holder{level, record});
    }
    // Rows are grouped by file key, so "A/x" and "a/x" can share one entry that keeps both clean
    // spellings.
    QHash<QString, Held> byKey;
    for (const auto& row : qAsConst(found)) {
        Held& entry = byKey[BuPath::fileKey(row.first)];
        const QString spelling = BuPath::cleanRelative(row.first);
        if (!entry.spellings.contains(spelling))
            entry.spellings.append(spelling);
        const auto record = records.constFind(row.second.toUpper());
        if (record == records.constEnd()) {
            // A row whose id no level has left marks the whole key not current.
            entry.notCurrent = true;
            continue;
        }
        bool known = false;
        for (const Holder& holder : qAsConst(entry.current))
            known = known || holder.record.sysId.compare(record->record.sysId, Qt::CaseInsensitive) == 0;
        if (!known)
            entry.current.append(record.value());
    }
    // Each asked name takes the entry of its key. A name with no row gets no entry.
    for (const QString& name : names) {
        const auto entry = byKey.constFind(BuPath::fileKey(name));
        if (entry != byKey.constEnd())
            held.insert(name, entry.value());
    }
    return QString();
}

QString BuHeldFiles::givers(const QStringList& names, QHash<QString, int>& counts)
{
    if (!category || names.isEmpty())
        return QString();
    // The attachment names that give each name, and how many records have each.
    QHash<QString, QStringList> carrying;
    QHash<QString, int> byPrefix;
    for (const QString& name : names) {
        const QStringList prefixes = BuArchiveCategoryLevel::prefixesCarrying(name);
        carrying.insert(name, prefixes);
        for (const QString& prefix : prefixes)
            byPrefix.insert(prefix, 0);
    }
    if (byPrefix.isEmpty())
        return QString();
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
        const QString error = op(level).eachAttachmentPrefix([&](const QString& prefix) {
            const auto it = byPrefix.find(BuPath::foldCase(prefix));
            if (it != byPrefix.end())
                ++it.value();
        });
        if (!error.isEmpty())
            return error;
    }
    for (const QString& name : names) {
        int count = 0;
        for (const QString& prefix : carrying.value(name))
            count += byPrefix.value(prefix);
        // Names with no carrying record are left out of counts. An error above returns before
        // anything is inserted.
        if (count > 0)
            counts.insert(name, count);
    }
    return QString();
}

// True only when every row of the name has a current record and each such record carries name as
// an attachment. Any missing record makes it false.
bool BuHeldFiles::ownName(const QString& name, const Held& held)
{
    if (held.notCurrent || held.current.isEmpty())
        return false;
    for (const Holder& holder : held.current) {
        if (!op(holder.level).carriesAttachmentName(holder.record, name))
            return false;
    }
    return true;
}
