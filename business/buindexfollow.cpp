#include "buindexfollow.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QThread>

#include "buarchivecategorylevel.h"
#include "business.h"
#include "bustoredsettings.h"
#include "butransaction.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbindexpending.h"
#include "textfind/fullsearchtext.h"

namespace BuIndexFollow {

void (*stepHook)(const char* step) = nullptr;

void step(const char* name)
{
    if (stepHook)
        stepHook(name);
}

namespace {

// Notes completed in one index batch and one store transaction at most.
const int kBatch = 5000;
// How long an index run waits for another writer to end its batch.
const int kRunWaitMs = 5000;

const QString kAid = QStringLiteral("AID");

// How a level's catalogue values are read for its documents: the physical
// columns of its role columns, and the values as loads show them.
class CatalogueReader
{
public:
    explicit CatalogueReader(BuVeskArchiveCategoryLevelData* level)
        : op(nullptr, level)
        , roles(positions(level))
    {
        for (int p : qAsConst(roles)) {
            if (p >= 0)
                columns.append(level->columns.at(p).realColumnName);
        }
    }
    // The document fields of a record, in role order, from the values of
    // columns as the store keeps them.
    QStringList fieldsOf(const QStringList& stored) const
    {
        QStringList out;
        int at = 0;
        for (int p : roles)
            out.append(p >= 0 ? op.shownValue(p, stored.value(at++)) : QString());
        return out;
    }

    BuArchiveCategoryLevel op;
    QList<int> roles;
    QStringList columns;
};

QString indexFailed(const QString& reason)
{
    return Business::withCause(QStringLiteral("全文索引无法修改"), reason);
}

} // namespace

const QStringList& fields()
{
    static const QStringList names{QStringLiteral("DH"),   QStringLiteral("ND"),  QStringLiteral("BGQX"),
                                   QStringLiteral("JQWT"), QStringLiteral("ZTM"), QStringLiteral("ZRZ"),
                                   QStringLiteral("RQ")};
    return names;
}

QList<int> positions(const BuVeskArchiveCategoryLevelData* level)
{
    QList<int> found{-1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < level->columns.size(); ++i) {
        const BuSysArchiveColumnData& c = level->columns.at(i);
        const bool roles[] = {c.isDH(), c.isND(), c.isBGQX(), c.isJQWT(), c.isZTM(), c.isZRZ(), c.isRQ()};
        for (int r = 0; r < 7; ++r) {
            if (roles[r]) {
                found[r] = i;
                break;
            }
        }
    }
    return found;
}

QString noteFiles(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids)
{
    return ids.isEmpty() ? QString() : DbIndexPending::add(DbIndexPending::tableOf(level), ids, DbIndexPending::Files);
}

QString noteValues(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids)
{
    return ids.isEmpty() ? QString()
                         : DbIndexPending::addIndexed(DbIndexPending::tableOf(level), ids, DbIndexPending::Values);
}

Completion complete(const BuVeskArchiveData& tree, const QString& dataPath)
{
    Completion out;
    // Inside a transaction of the store the records' state is not yet
    // stored: the notes wait for a completion after it.
    if (DBHelper().inTrans())
        return out;
    bool any = false;
    out.error = DbIndexPending::any(any);
    if (!out.error.isEmpty() || !any)
        return out;
    FullSearchText index(QString(), dataPath);
    if (!index.holdWriter(0)) {
        out.busy = index.writerBusy();
        out.error = indexFailed(index.lastError());
        return out;
    }
    return complete(tree, index);
}

Completion complete(const BuVeskArchiveData&, FullSearchText& index, ProgressCallback callback, void* context)
{
    Completion out;
    qint64 after = 0;
    for (;;) {
        QList<DbIndexPending::Note> notes;
        out.error = DbIndexPending::read(after, kBatch, notes);
        if (!out.error.isEmpty() || notes.isEmpty())
            return out;
        after = notes.last().id;
        // The documents are made with the settings the store holds, whatever
        // the settings this program read: read afresh for each step.
        BuStoredSettings settings;
        // The notes by table, in the order the tables first come.
        QStringList tables;
        QHash<QString, QStringList> aids;
        QHash<QString, QPair<qint64, qint64>> ranges;
        QHash<QString, int> counts;
        for (const DbIndexPending::Note& note : qAsConst(notes)) {
            if (!aids.contains(note.table)) {
                tables.append(note.table);
                ranges.insert(note.table, qMakePair(note.id, note.id));
            }
            aids[note.table].append(note.aid);
            ranges[note.table].second = note.id;
            ++counts[note.table];
        }
        // What each noted record's document must be now.
        QStringList rewritten;
        QList<QStringList> values;
        QStringList removed;
        QStringList done;
        for (const QString& table : qAsConst(tables)) {
            QStringList noted = aids.value(table);
            noted.removeDuplicates();
            BuVeskArchiveCategoryLevelData* level = nullptr;
            out.error = settings.level(table, &level);
            if (!out.error.isEmpty())
                return out;
            if (!level) {
                // A table of no category's level stays for the store to
                // explain; the documents of a table that is gone go.
                bool exists = true;
                out.error = DbIndexPending::tableExists(table, exists);
                if (!out.error.isEmpty())
                    return out;
                if (!exists) {
                    removed.append(noted);
                    done.append(table);
                }
                continue;
            }
            const CatalogueReader reader(level);
            QHash<QString, QStringList> current;
            out.error = DbIndexPending::indexedValues(table, ranges.value(table).first, ranges.value(table).second,
                                                      reader.columns, current);
            if (!out.error.isEmpty())
                return out;
            QHash<QString, QString> byUpper;
            for (auto it = current.cbegin(); it != current.cend(); ++it)
                byUpper.insert(it.key().toUpper(), it.key());
            for (const QString& aid : qAsConst(noted)) {
                const auto found = byUpper.constFind(aid.toUpper());
                if (found == byUpper.constEnd()) {
                    removed.append(aid);
                    continue;
                }
                rewritten.append(found.value());
                values.append(reader.fieldsOf(current.value(found.value())));
            }
            done.append(table);
        }
        if (done.isEmpty())
            continue;
        if (index.exists() && (!rewritten.isEmpty() || !removed.isEmpty())) {
            if (!index.beginIndexWrite()) {
                out.busy = index.writerBusy();
                out.error = indexFailed(index.lastError());
                return out;
            }
            if (!index.updateFields(rewritten, fields(), values) || !index.removeIndex(kAid, removed)) {
                out.error = indexFailed(index.lastError());
                index.endIndexWrite(false);
                return out;
            }
            if (!index.endIndexWrite(true)) {
                out.error = indexFailed(index.lastError());
                return out;
            }
        }
        step("completion committed");
        // The notes of a level whose settings another program changed since
        // they were read here stay, for a completion with the new ones.
        QStringList deleted;
        out.error = BuTransaction::run(QStringLiteral("全文索引待办未能清除"), [&]() {
            deleted.clear();
            for (const QString& table : qAsConst(done)) {
                bool same = true;
                BuVeskArchiveCategoryLevelData* level = nullptr;
                QString error = settings.level(table, &level);
                if (error.isEmpty() && level)
                    error = settings.unchanged(table, &same);
                if (error.isEmpty() && same)
                    error = DbIndexPending::remove(table, ranges.value(table).first, ranges.value(table).second);
                if (!error.isEmpty())
                    return error;
                if (same)
                    deleted.append(table);
            }
            return QString();
        });
        if (!out.error.isEmpty())
            return out;
        for (const QString& table : qAsConst(deleted))
            out.completed += counts.value(table);
        if (callback && !callback(out.completed, context))
            return out;
    }
}

QString beginRun(const BuVeskArchiveData& tree, FullSearchText& index, qint64& mark, ProgressCallback callback,
                 void* context)
{
    // Another program's run may hold the index: the caller's window paints
    // while the run waits a few seconds for it.
    QElapsedTimer waited;
    waited.start();
    while (!index.holdWriter(0, kRunWaitMs)) {
        if (!index.writerBusy() || waited.elapsed() >= kRunWaitMs)
            return index.lastError();
        if (callback)
            callback(0, context);
        QThread::msleep(20);
    }
    const Completion before = complete(tree, index, callback, context);
    // Another writer of the index database (one that takes no write lock
    // of the index folder) would keep the run's batch waiting too.
    if (before.busy)
        return FullSearchText::busyText();
    if (!before.error.isEmpty())
        qDebug() << "notes of the index left before the run:" << before.error;
    const QString error = DbIndexPending::lastId(mark);
    if (!error.isEmpty())
        return error;
    return index.beginIndexWrite() ? QString() : index.lastError();
}

QString finishRun(const BuVeskArchiveData& tree, const BuVeskArchiveCategoryLevelData* level, FullSearchText& index,
                  const QStringList& written, const QStringList& dropped, qint64 mark, QStringList& flagged,
                  ProgressCallback callback, void* context)
{
    const QString failed = QStringLiteral("建立全文索引失败");
    const QString unchanged = QStringLiteral("建立全文索引失败，索引未改变");
    const QString table = DbIndexPending::tableOf(level);
    // The records whose documents the batch changes are noted before it is
    // committed: a kill after the commit leaves notes for them.
    QString error = BuTransaction::run(failed, [&]() {
        const QString refused = checkSettings(level);
        if (!refused.isEmpty())
            return refused;
        const QString noted = DbIndexPending::add(table, written + dropped, DbIndexPending::IndexRun);
        return noted.isEmpty() ? QString() : Business::withCause(failed, noted);
    });
    if (!error.isEmpty()) {
        index.endIndexWrite(false);
        return error;
    }
    step("run noted");
    if (!index.endIndexWrite(true)) {
        error = Business::withCause(unchanged, index.lastError());
        complete(tree, index, callback, context);
        return error;
    }
    step("run committed");
    flagged.clear();
    // Flags set with settings another program changed meanwhile (or of a
    // category it removed) are refused; the documents of the records left
    // unflagged then go with the completion below.
    error = BuTransaction::run(failed, [&]() {
        const QString refused = checkSettings(level);
        if (!refused.isEmpty())
            return refused;
        const QString flags = DbIndexPending::setRunFlags(table, written, dropped, mark, flagged);
        return flags.isEmpty() ? QString() : Business::withCause(failed, flags);
    });
    if (!error.isEmpty())
        flagged.clear();
    step("run flagged");
    // The documents of records left unflagged go, the others get the
    // catalogue values the store holds now.
    const Completion after = complete(tree, index, callback, context);
    if (!after.error.isEmpty())
        qDebug() << "notes of the index left after the run:" << after.error;
    return error;
}

QList<QStringList> search(const BuVeskArchiveData& tree, const QString& appPath, const QString& dataPath,
                          const QString& keyword, const QStringList& resultFields, const QStringList& secondFields,
                          const QString& textField, const QStringList& categoryIds, bool withText, QString* words,
                          int start, int count, int* total)
{
    complete(tree, dataPath);
    // Notes still there: the store decides which documents count and what
    // their catalogue fields hold.
    QHash<QString, QString> current; // noted record (upper case) -> its table
    QStringList gone;
    QStringList tables;
    if (DbIndexPending::notedTables(tables).isEmpty()) {
        for (const QString& table : qAsConst(tables)) {
            bool exists = false;
            QStringList indexed;
            QStringList others;
            if (!DbIndexPending::tableExists(table, exists).isEmpty() || !exists
                || !DbIndexPending::notedRecords(table, indexed, others).isEmpty())
                continue;
            gone.append(others);
            for (const QString& id : qAsConst(indexed))
                current.insert(id.toUpper(), table);
        }
    }
    FullSearchText index(appPath, dataPath);
    index.hideDocuments(gone);
    QList<QStringList> hits = index.search(keyword, resultFields, secondFields, textField, categoryIds, withText, words,
                                           start, count, total);
    const int aidAt = resultFields.indexOf(kAid);
    if (current.isEmpty() || aidAt < 0)
        return hits;
    QHash<QString, QStringList> byTable;
    for (const QStringList& hit : qAsConst(hits)) {
        const auto table = current.constFind(hit.value(aidAt).toUpper());
        if (table != current.constEnd())
            byTable[table.value()].append(hit.value(aidAt));
    }
    // The catalogue fields as the store's settings give them.
    BuStoredSettings settings;
    QHash<QString, QStringList> fieldsByAid;
    for (auto it = byTable.cbegin(); it != byTable.cend(); ++it) {
        BuVeskArchiveCategoryLevelData* level = nullptr;
        if (!settings.level(it.key(), &level).isEmpty() || !level)
            continue;
        const CatalogueReader reader(level);
        QHash<QString, QStringList> stored;
        if (!DbIndexPending::indexedValues(it.key(), it.value(), reader.columns, stored).isEmpty())
            continue;
        for (auto record = stored.cbegin(); record != stored.cend(); ++record)
            fieldsByAid.insert(record.key().toUpper(), reader.fieldsOf(record.value()));
    }
    for (QStringList& hit : hits) {
        const auto found = fieldsByAid.constFind(hit.value(aidAt).toUpper());
        if (found == fieldsByAid.constEnd())
            continue;
        for (int f = 0; f < fields().size(); ++f) {
            const int at = resultFields.indexOf(fields().at(f));
            if (at >= 0 && at < hit.size())
                hit[at] = found.value().at(f);
        }
    }
    return hits;
}

} // namespace BuIndexFollow
