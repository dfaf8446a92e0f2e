/*
 * Boxing ties box records of this level to file records of the level below. writeColumn writes one
 * column, plus what depends on it, into an already open transaction. updateArchives wraps
 * writeColumn in a transaction of its own. runBoxing opens one transaction over the stores of both
 * levels, writes the file records' column first, then runs the box step, and logs on both levels
 * only after the commit. saveBox, renumberBox and removeBoxes each supply only their box step to
 * runBoxing.
 */
#include "buarchivecategorylevel.h"

#include "butransaction.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"

// ---------------------------------------------------------------------------
// Boxing: box records of this level and the box numbers of the file records of
// the level below, each operation one transaction.

QString BuArchiveCategoryLevel::writeColumn(DbArchivesCategoryLevel& store, const QStringList& ids,
                                            const QString& columnId, const QString& value)
{
    // The single column goes in as a list so that store.update, isUpdateInc and isUpdateCombine
    // treat it like any multi-column write; an option name is turned into its stored code here.
    const QStringList written{columnId};
    const QStringList values{storedValue(columnId, value)};
    // The written column and the numbers renumbered after it are zero-filled; an
    // emptied column means "none" (a file taken out of its box) and stays empty.
    QStringList renumbered;
    // Only the other increasing columns that isUpdateInc ties to the written column are
    // renumbered, so the written column keeps the given value.
    for (const QString& column : qAsConst(incColumnIds)) {
        if (column != columnId && isUpdateInc(column, written))
            renumbered.append(column);
    }
    // Renumbered columns count as changed too, so a combined column built from a renumbered number
    // is also recombined.
    const QStringList changed = written + renumbered;
    QStringList padded = renumbered;
    // removeBoxes passes an empty number, so only the renumbered columns are padded and the file's
    // box number stays "" rather than becoming zeros.
    if (!value.isEmpty())
        padded.append(columnId);
    // Each record is written, renumbered, padded and then combined, so the combine reads padded
    // values; the first error stops the loop and leaves the rollback to the caller.
    for (const QString& id : ids) {
        QString error = store.update(id, written, values, false);
        for (int i = 0; i < renumbered.size() && error.isEmpty(); ++i)
            error = store.updateInc(id, renumbered.at(i));
        for (int i = 0; i < padded.size() && error.isEmpty(); ++i) {
            // A padded column without a fill-zero rule is skipped.
            if (fillZeroColumnIds.contains(padded.at(i)))
                error = store.updateFillZero(id, padded.at(i), fillZeroLengths.value(padded.at(i)));
        }
        for (int i = 0; i < combineColumnIds.size() && error.isEmpty(); ++i) {
            if (isUpdateCombine(combineColumnIds.at(i), changed))
                error = store.updateCombine(id, combineColumnIds.at(i));
        }
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString BuArchiveCategoryLevel::updateArchives(QStringList recordIds, QString columnId, QString value)
{
    // An empty list succeeds with no transaction and no log line.
    if (recordIds.isEmpty())
        return QString();
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新失败"));
    QString error = store.settingsHold();
    if (error.isEmpty())
        error = writeColumn(store, recordIds, columnId, value);
    if (!error.isEmpty())
        return transaction.failed(error); // rolled back by the transaction object
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新失败"));
    writeLog(QStringLiteral("update"), QString::number(recordIds.size()));
    return QString();
}

QString BuArchiveCategoryLevel::runBoxing(BuArchiveCategoryLevel& fileLevel, const QStringList& fileIds,
                                          const QString& fileColumnId, const QString& number,
                                          const std::function<QString(DbArchivesCategoryLevel& store)>& boxStep,
                                          const QString& action, const std::function<QString()>& logWhat)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    // The file level's store is built from that level's own session and level data, but it works
    // inside the one transaction opened here.
    DbArchivesCategoryLevel fileStore(Session::userOf(fileLevel.sessionHandle), fileLevel.levelData);
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新失败"));
    QString error = store.settingsHold();
    if (error.isEmpty())
        error = fileStore.settingsHold();
    // The file records are written before the box step, and settingsHold must first pass on both
    // stores.
    if (error.isEmpty())
        error = fileLevel.writeColumn(fileStore, fileIds, fileColumnId, number);
    if (error.isEmpty())
        error = boxStep(store);
    if (!error.isEmpty())
        return transaction.failed(error); // rolled back by the transaction object
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新失败"));
    // logWhat is called only after the commit, so saveBox can log the id that its insert produced.
    writeLog(action, logWhat());
    // The file level logs only when there were file records.
    if (!fileIds.isEmpty())
        fileLevel.writeLog(QStringLiteral("update"), QString::number(fileIds.size()));
    return QString();
}

QString BuArchiveCategoryLevel::saveBox(QStringList columnIds, QStringList values, VeskArchiveLevelRecordData& box,
                                        BuArchiveCategoryLevel& fileLevel, QStringList fileIds, QString fileColumnId,
                                        QString number)
{
    // A mismatch is rejected before any transaction is opened.
    if (columnIds.size() != values.size())
        return QStringLiteral("参数长度不匹配");
    VeskArchiveLevelRecordData stored;
    const QString error = runBoxing(
        fileLevel, fileIds, fileColumnId, number,
        [&](DbArchivesCategoryLevel& store) {
            QStringList names;
            // The box is inserted at the end, with no files and zone marker 0; its files' names
            // are not needed.
            return insertInTransaction(store, false, 0, columnIds, values, QStringList(), 0, stored, names);
        },
        QStringLiteral("add"), [&stored]() { return stored.sysId; });
    // box is assigned only on success, so a failure leaves the caller's record untouched.
    if (error.isEmpty())
        box = stored;
    return error;
}

QString BuArchiveCategoryLevel::renumberBox(QString boxId, QString boxColumnId, BuArchiveCategoryLevel& fileLevel,
                                            QStringList fileIds, QString fileColumnId, QString number)
{
    // An empty id is rejected before any transaction is opened.
    if (boxId.isEmpty())
        return QStringLiteral("id不正确");
    return runBoxing(
        fileLevel, fileIds, fileColumnId, number,
        [&](DbArchivesCategoryLevel& store) { return writeColumn(store, {boxId}, boxColumnId, number); },
        QStringLiteral("update"), [&boxId]() { return boxId; });
}

QString BuArchiveCategoryLevel::removeBoxes(QStringList boxIds, BuArchiveCategoryLevel& fileLevel, QStringList fileIds,
                                            QString fileColumnId)
{
    // The empty number clears the file records' box column; a remove that fails on any box rolls
    // back the file records' writes too.
    return runBoxing(
        fileLevel, fileIds, fileColumnId, QString(),
        [&](DbArchivesCategoryLevel& store) {
            for (const QString& id : qAsConst(boxIds)) {
                const QString error = store.remove(id);
                if (!error.isEmpty())
                    return error;
            }
            return QString();
        },
        QStringLiteral("remove"), [&boxIds]() { return QString::number(boxIds.size()); });
}
