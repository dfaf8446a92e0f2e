#include "buarchivecategorylevel.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QSet>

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
                                           QList<int>& counts, ProgressCallback callback, void* context, int* leftOut)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    int withFiles = 0;
    QSet<QString> othersFiles;
    // The names whose rows this batch let go of (their files were gone from
    // the folder), by the record that held them (in lower case, as the rows
    // compare names).
    QHash<QString, QString> releasedBy;
    const QString error = runBatch(
        store, records.size(),
        [&](int i, int& callValue) {
            const VeskArchiveLevelRecordData& record = records.at(i);
            QStringList found;
            // A record without its attachment name yet (its archive number is
            // empty) would match every file of the folder: it finds nothing.
            if (!attachmentPrefix(record).isEmpty())
                getPathAttachmentFileNames(baseDir, record, found);
            // A file belongs to the record whose row holds it, whatever its name
            // says: names made before a renumbering are another record's now, and
            // so are those whose rows an earlier record of this batch gave up.
            QStringList held;
            QString error = store.filesHeldByOthers(record.sysId, found, held);
            if (!error.isEmpty())
                return error;
            for (const QString& name : qAsConst(found)) {
                const auto released = releasedBy.constFind(name.toLower());
                if (released != releasedBy.constEnd() && released.value().compare(record.sysId, Qt::CaseInsensitive))
                    held.append(name);
            }
            for (const QString& name : qAsConst(held)) {
                found.removeAll(name);
                othersFiles.insert(name);
            }
            if (found.isEmpty()) {
                counts.append(0);
                return QString();
            }
            // The record lets go of no file implicitly: the rows of its files
            // that still lie in the folder stay, whatever their names (names
            // made before a renumbering no longer carry its number); only the
            // rows of files gone from the folder go.
            QStringList former;
            error = store.getFiles(record.sysId, former);
            if (!error.isEmpty())
                return error;
            QStringList names = found;
            for (const QString& name : qAsConst(former)) {
                const QString path = BuPath::join(baseDir, name);
                if (!path.isEmpty() && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                    releasedBy.insert(name.toLower(), record.sysId);
                else if (!names.contains(name))
                    names.append(name);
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
