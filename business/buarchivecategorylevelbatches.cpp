#include "buarchivecategorylevel.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

#include "buheldfiles.h"
#include "bupath.h"
#include "butransaction.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"

// ---------------------------------------------------------------------------
// Batches

QString BuArchiveCategoryLevel::runBatch(DbArchivesCategoryLevel& store, int count, const BatchItem& item,
                                         ProgressCallback callback, void* context, const QString& beginFailText,
                                         const QString& action, const QString& logWhat,
                                         const std::function<QString()>& before, const std::function<QString()>& after)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(beginFailText);
    QString error = store.settingsHold();
    if (error.isEmpty() && before)
        error = before();
    if (!error.isEmpty())
        return transaction.failed(error); // rolled back by the transaction object
    for (int i = 0; i < count; ++i) {
        int callValue = -1;
        error = item(i, callValue);
        if (!error.isEmpty())
            return transaction.failed(error);
        if (callValue >= 0 && callback && !callback(callValue, context))
            return QString(); // cancelled: rolled back, no log line
    }
    error = after ? after() : QString();
    if (!error.isEmpty())
        return transaction.failed(error);
    if (!transaction.commit())
        return transaction.failed(beginFailText);
    writeLog(action, logWhat);
    return QString();
}

QString BuArchiveCategoryLevel::runOnEach(DbArchivesCategoryLevel& store, const QStringList& recordIds,
                                          const RecordStep& step, ProgressCallback callback, void* context,
                                          const QString& beginFailText, const QString& action)
{
    return runBatch(
        store, recordIds.size(),
        [&](int i, int& callValue) {
            const QString error = step(recordIds.at(i));
            callValue = i + 1;
            return error;
        },
        callback, context, beginFailText, action, QString::number(recordIds.size()));
}

QString BuArchiveCategoryLevel::remove(QString recordId)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    const BuFailureCause cause;
    const QString error = store.remove(recordId);
    if (!error.isEmpty())
        return cause.failed(error);
    writeLog(QStringLiteral("remove"), recordId);
    return error;
}

QString BuArchiveCategoryLevel::remove(QStringList recordIds, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return runOnEach(
        store, recordIds, [&store](const QString& id) { return store.remove(id); }, callback, context,
        QStringLiteral("删除失败"), QStringLiteral("remove"));
}

QString BuArchiveCategoryLevel::attachment(QString baseDir, QList<VeskArchiveLevelRecordData> records,
                                           QList<int>& counts, ProgressCallback callback, void* context, int* leftOut,
                                           QStringList* leftNames, int* linkedOut)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuFileRows rows(levelData->category ? levelData->category->category.tableName : QString());
    // The files of the folder under each record's name. A record without its
    // attachment name yet (its archive number is empty) would match every
    // file of the folder: it finds nothing.
    QList<QStringList> foundOf;
    QStringList everyFound;
    QStringList linked; // behind a link, each once
    for (const VeskArchiveLevelRecordData& record : qAsConst(records)) {
        QStringList found;
        if (!attachmentPrefix(record).isEmpty()) {
            // Nothing is attached from a folder not read whole.
            QString unread;
            getPathAttachmentFileNames(baseDir, record, found, &linked, &unread);
            if (!unread.isEmpty())
                return unread;
        }
        foundOf.append(found);
        everyFound.append(found);
    }
    everyFound.removeDuplicates();
    linked.removeDuplicates();
    // How many current records' names give each: a file that no row holds
    // and that two or more records' names give goes to none of them.
    QHash<QString, int> givers;
    {
        BuHeldFiles held(sessionHandle, levelData->category);
        const QString error = held.givers(everyFound, givers);
        if (!error.isEmpty())
            return error;
    }
    int withFiles = 0;
    QSet<QString> othersFiles; // by name
    QStringList left;          // every file left, in the order met
    auto leave = [&left](const QString& name) {
        if (!left.contains(name))
            left.append(name);
    };
    // The keys whose rows this batch let go of (their files were gone from
    // the folder), by the record that held them.
    QHash<QString, QString> releasedBy;
    // The category's folder, which every file is looked at from.
    const QFileInfo base(QDir::cleanPath(baseDir));
    const BuFolder category = BuPath::openCategoryFolder(base.absolutePath(), base.fileName());
    const QString error = runBatch(
        store, records.size(),
        [&](int i, int& callValue) {
            const VeskArchiveLevelRecordData& record = records.at(i);
            // A file whose name holds "\\" would be read at another path than
            // its own: it is no file of the folder as rows name files.
            QStringList found;
            for (const QString& name : foundOf.at(i)) {
                if (BuPath::cleanRelative(name) == name)
                    found.append(name);
                else
                    leave(name);
            }
            // A file belongs to the record whose row holds it (under whichever
            // name of the same key), whatever its name says: names made before
            // a renumbering are another record's now, and so are those whose
            // rows an earlier record of this batch gave up.
            QList<QPair<QString, QString>> holding;
            QString error = rows.find(found, holding);
            if (!error.isEmpty())
                return error;
            QSet<QString> othersKeys;
            QHash<QString, QStringList> ownSpellings; // key -> the paths the record's rows give it
            for (const auto& row : qAsConst(holding)) {
                const QString key = BuPath::fileKey(row.first);
                if (row.second.compare(record.sysId, Qt::CaseInsensitive) != 0)
                    othersKeys.insert(key);
                else
                    ownSpellings[key].append(BuPath::cleanRelative(row.first));
            }
            // The names found of each key: on a disk that tells letter case
            // apart, one key may be spelt by two files.
            QHash<QString, QStringList> foundByKey;
            for (const QString& name : qAsConst(found))
                foundByKey[BuPath::fileKey(name)].append(name);
            auto oneFile = [&category](const QString& name, const QStringList& others) {
                for (const QString& other : others) {
                    if (other != name && !BuPath::sameEntry(category, name, other))
                        return false;
                }
                return true;
            };
            QStringList own;
            for (const QString& name : qAsConst(found)) {
                const QString key = BuPath::fileKey(name);
                const auto released = releasedBy.constFind(key);
                if (othersKeys.contains(key)
                    || (released != releasedBy.constEnd()
                        && released.value().compare(record.sysId, Qt::CaseInsensitive))) {
                    othersFiles.insert(name);
                    leave(name);
                } else if (ownSpellings.contains(key)) {
                    // The record's own file, under the spelling its row has;
                    // a file spelt otherwise beside it is another file.
                    if (oneFile(name, ownSpellings.value(key)))
                        own.append(name);
                    else
                        leave(name);
                } else if (!oneFile(name, foundByKey.value(key))) {
                    leave(name);
                } else if (givers.value(name) >= 2) {
                    othersFiles.insert(name);
                    leave(name);
                } else {
                    own.append(name);
                }
            }
            if (own.isEmpty()) {
                counts.append(0);
                return QString();
            }
            // The record lets go of no file implicitly: the rows of its files
            // that still lie in the folder stay, whatever their names (names
            // made before a renumbering no longer carry its number, names
            // written another way have another key form); only the rows of
            // files gone from the folder go. One row per file.
            QStringList former;
            error = store.getFiles(record.sysId, former);
            if (!error.isEmpty())
                return error;
            QStringList names;
            QSet<QString> keys;
            for (const QString& name : qAsConst(former)) {
                const QString key = BuPath::fileKey(name);
                // Gone only when its folder, opened without following a link,
                // holds no entry of that name: a file behind a link is not
                // known to be gone.
                struct stat status;
                const bool gone = !BuPath::join(baseDir, name).isEmpty() && category.isOpen()
                                  && !category.statusBelow(name, &status) && errno == ENOENT;
                if (gone)
                    releasedBy.insert(key, record.sysId);
                else if (!keys.contains(key)) {
                    keys.insert(key);
                    names.append(name);
                }
            }
            for (const QString& name : qAsConst(own)) {
                const QString key = BuPath::fileKey(name);
                if (!keys.contains(key)) {
                    keys.insert(key);
                    names.append(name);
                }
            }
            std::sort(names.begin(), names.end());
            counts.append(names.size());
            error = store.removeFiles(record.sysId);
            if (error.isEmpty())
                error = store.addFiles(record.sysId, names);
            callValue = ++withFiles;
            return error;
        },
        callback, context, QStringLiteral("更新失败"), QStringLiteral("attachment"), QString::number(records.size()));
    if (leftOut)
        *leftOut = othersFiles.size();
    if (leftNames)
        *leftNames = left + linked;
    if (linkedOut)
        *linkedOut = linked.size();
    return error;
}

QString BuArchiveCategoryLevel::unattachment(QStringList recordIds, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return runOnEach(
        store, recordIds, [&store](const QString& id) { return store.removeFiles(id); }, callback, context,
        QStringLiteral("更新失败"), QStringLiteral("unattachment"));
}

QString BuArchiveCategoryLevel::loadAttachment(QString recordId, QStringList& files)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return store.getFiles(recordId, files);
}

QString BuArchiveCategoryLevel::loadAttachments(const QStringList& recordIds, QList<QStringList>& files)
{
    files.clear();
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    for (const QString& id : recordIds) {
        QStringList names;
        const QString error = store.getFiles(id, names);
        if (!error.isEmpty()) {
            files.clear();
            return error;
        }
        files.append(names);
    }
    return QString();
}

QString BuArchiveCategoryLevel::updateFullSearchIndex(QStringList recordIds, bool indexed)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新失败"));
    const QString refused = store.settingsHold();
    if (!refused.isEmpty())
        return transaction.failed(refused);
    for (const QString& id : qAsConst(recordIds)) {
        const QString error = store.updateFullSearchIndexFlag(id, indexed);
        if (!error.isEmpty())
            return transaction.failed(error); // rolled back by the transaction object
    }
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新失败"));
    return QString();
}
