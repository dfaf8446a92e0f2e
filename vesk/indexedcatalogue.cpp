/*
 * Looks up the indexed field names and the column positions of their roles through BuIndexFollow,
 * and reads a record's values at those positions. Change collects level and id pairs through
 * rewrite() and remove(). run() then wraps the caller's work in a BuTransaction: it notes the
 * rewritten records both before and after the work, notes the removed ones, schedules index
 * completion for when the change is stored, and commits. Any failure returns before the commit.
 */
#include "indexedcatalogue.h"

#include <QDebug>

#include "business/buindexfollow.h"
#include "business/business.h"
#include "business/butransaction.h"

namespace IndexedCatalogue {

const QStringList& fields()
{
    return BuIndexFollow::fields();
}

QList<int> positions(const BuVeskArchiveCategoryLevelData* level)
{
    return BuIndexFollow::positions(level);
}

QStringList values(const QList<int>& positions, const VeskArchiveLevelRecordData& record)
{
    QStringList out;
    // Gives an empty text for -1, and QList::value gives one for a position past the record's
    // values. With positions [2, -1] and values ["a", "b", "c"] the result is ["c", ""].
    for (int p : positions)
        out.append(p >= 0 ? record.values.value(p) : QString());
    return out;
}

bool touchesDocuments(const BuVeskArchiveCategoryLevelData* level, const QStringList& columnIds)
{
    // Role positions of -1 are skipped; a match is on the sysId of the column at a role position.
    for (int p : positions(level)) {
        if (p >= 0 && columnIds.contains(level->columns.at(p).sysId))
            return true;
    }
    return false;
}

Change::Change(const QString& appPath, const QString& dataPath, void* session)
    : appPath(appPath)
    , dataPath(dataPath)
    , session(session)
{ }

void Change::rewrite(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids)
{
    // Calls with a null level or no ids note nothing.
    if (level && !ids.isEmpty())
        rewritten.append({level, ids});
}

void Change::remove(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids)
{
    if (level && !ids.isEmpty())
        removed.append({level, ids});
}

QString Change::run(const QString& failText, const std::function<QString()>& work)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(failText);
    // The records with documents as they stand before the work: only the
    // index run sets flags, so these are all whose documents may change.
    const int noteFirst = rewritten.size();
    for (const Noted& noted : qAsConst(rewritten)) {
        const QString error = BuIndexFollow::noteValues(noted.level, noted.ids);
        if (!error.isEmpty())
            return Business::withCause(failText, error);
    }
    // Work's own error is returned unchanged, without failText.
    const QString error = work();
    if (!error.isEmpty())
        return error; // rolled back by the transaction object
    for (int i = noteFirst; i < rewritten.size(); ++i) {
        const QString noted = BuIndexFollow::noteValues(rewritten.at(i).level, rewritten.at(i).ids);
        if (!noted.isEmpty())
            return Business::withCause(failText, noted);
    }
    // Runs after the work, so ids that work passed to remove() are noted as well.
    for (const Noted& noted : qAsConst(removed)) {
        const QString failed = BuIndexFollow::noteFiles(noted.level, noted.ids);
        if (!failed.isEmpty())
            return Business::withCause(failText, failed);
    }
    // The documents follow once the change is stored (after the outermost
    // transaction, when this one is part of another) when the index is free;
    // else later.
    const BuVeskArchiveCategoryLevelData* level = !rewritten.isEmpty() ? rewritten.first().level
                                                  : !removed.isEmpty() ? removed.first().level
                                                                       : nullptr;
    const BuVeskArchiveData* tree
        = level && level->category && level->category->company ? level->category->company->parent : nullptr;
    // The path is captured by value, so the callback reads no member of this object.
    const QString path = dataPath;
    BuTransaction::whenStored([tree, path]() {
        BuIndexFollow::step("change stored");
        if (!tree)
            return;
        const BuIndexFollow::Completion done = BuIndexFollow::complete(*tree, path);
        if (!done.error.isEmpty())
            qDebug() << "the index documents follow later:" << done.error;
    });
    if (!transaction.commit())
        return transaction.failed(failText);
    return QString();
}

} // namespace IndexedCatalogue
