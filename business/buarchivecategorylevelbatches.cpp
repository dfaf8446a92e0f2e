#include "buarchivecategorylevel.h"

#include "butransaction.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"

// ---------------------------------------------------------------------------
// Batches

QString BuArchiveCategoryLevel::runBatch(int count, const BatchItem& item, ProgressCallback callback, void* context,
                                         const QString& beginFailText, const QString& action, const QString& logWhat,
                                         const std::function<QString()>& before, const std::function<QString()>& after)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(beginFailText);
    QString error = before ? before() : QString();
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

QString BuArchiveCategoryLevel::runOnEach(const QStringList& recordIds, const RecordStep& step,
                                          ProgressCallback callback, void* context, const QString& beginFailText,
                                          const QString& action)
{
    return runBatch(
        recordIds.size(),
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
        recordIds, [&store](const QString& id) { return store.remove(id); }, callback, context,
        QStringLiteral("删除失败"), QStringLiteral("remove"));
}

QString BuArchiveCategoryLevel::attachment(QString baseDir, QList<VeskArchiveLevelRecordData> records,
                                           QList<int>& counts, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    int withFiles = 0;
    return runBatch(
        records.size(),
        [&](int i, int& callValue) {
            const VeskArchiveLevelRecordData& record = records.at(i);
            QStringList found;
            // A record without its attachment name yet (its archive number is
            // empty) would match every file of the folder: it finds nothing.
            if (!attachmentPrefix(record).isEmpty())
                getPathAttachmentFileNames(baseDir, record, found);
            counts.append(found.size());
            if (found.isEmpty())
                return QString();
            QString error = store.removeFiles(record.sysId);
            if (error.isEmpty())
                error = store.addFiles(record.sysId, found);
            callValue = ++withFiles;
            return error;
        },
        callback, context, QStringLiteral("更新失败"), QStringLiteral("attachment"), QString::number(records.size()));
}

QString BuArchiveCategoryLevel::unattachment(QStringList recordIds, ProgressCallback callback, void* context)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return runOnEach(
        recordIds, [&store](const QString& id) { return store.removeFiles(id); }, callback, context,
        QStringLiteral("更新失败"), QStringLiteral("unattachment"));
}

QString BuArchiveCategoryLevel::loadAttachment(QString recordId, QStringList& files)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    return store.getFiles(recordId, files);
}

QString BuArchiveCategoryLevel::updateFullSearchIndex(QStringList recordIds, bool indexed)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新失败"));
    for (const QString& id : qAsConst(recordIds)) {
        const QString error = store.updateFullSearchIndexFlag(id, indexed);
        if (!error.isEmpty())
            return transaction.failed(error); // rolled back by the transaction object
    }
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新失败"));
    return QString();
}
