/*
 * Recomputes derived columns (automatic numbers, zero padding, combined columns) over a list of
 * records, and moves one record's order number. Each redo fills a list of BuRedoStep objects
 * through a prepare callback, then runBatch runs every step in order on each record id. A failing
 * step ends that record, with a cause added when the record turns out to be gone. Statements are
 * prepared once per batch and held by PreparedStatements, while steps keep raw statement pointers
 * and a store reference, so steps must not outlive runRedo. In-memory steps read the batch's
 * values at the first record and write a value only when it changes; steps without a usable
 * statement fall back to per-record store calls. renumber chains the four redos inside one
 * transaction.
 */
#include "buarchivecategorylevel.h"

#include <memory>
#include <vector>

#include <QHash>
#include <QSet>

#include "business.h"
#include "butransaction.h"
#include "preparedstatements.h"
#include "session.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/incnumbering.h"
#include "tallystore/zerofill.h"
#include "tallystore/zerofillvalues.h"

// ---------------------------------------------------------------------------
// Renumbering and moving

// One step of a renumbering batch, run on each record in order; "" or the error.
class BuRedoStep
{
public:
    // Steps are owned through std::unique_ptr<BuRedoStep>, so the virtual destructor is what
    // destroys derived members such as FillZeroInMemory's byStore vector.
    virtual ~BuRedoStep() = default;
    virtual QString run(const QString& recordId) = 0;
};

namespace {

// Numbers one automatic-number column of a record by the store's statement.
class IncByStore : public BuRedoStep
{
public:
    // A null statement makes each run use the column-named updateInc instead of the prepared
    // statement.
    IncByStore(DbArchivesCategoryLevel& store, void* statement, const QString& column)
        : store(store)
        , statement(statement)
        , column(column)
    { }
    QString run(const QString& recordId) override
    {
        return statement ? store.updateInc(statement, recordId) : store.updateInc(recordId, column);
    }

private:
    // Held by reference: the store must outlive the step, which runRedo ensures by declaring the
    // store before the steps.
    DbArchivesCategoryLevel& store;
    void* statement;
    QString column;
};

// Numbers one automatic-number column in memory, by the store's own rule: the
// batch's groups are read at the first record, each once and in order, and a
// number is written only when it changes, by the record's row. A record the
// numbering did not read (and the whole column when the groups cannot be read) is
// numbered by the store.
class IncInMemory : public BuRedoStep
{
public:
    IncInMemory(DbArchivesCategoryLevel& store, void* write, const QString& column, const QStringList& conditions,
                const QStringList& recordIds, void* byStoreStatement)
        : store(store)
        , write(write)
        , column(column)
        , conditions(conditions)
        , recordIds(recordIds)
        , byStore(store, byStoreStatement, column)
    { }
    QString run(const QString& recordId) override
    {
        // The numbering is loaded lazily on the first record. If loading fails, the state becomes
        // LeftToStore and stays there, so every later record is numbered by the store.
        if (state == NotRead)
            state = numbering.load(store, column, conditions, recordIds) ? Read : LeftToStore;
        QString value;
        // A record the numbering cannot number, such as one not among those it read, falls back to
        // the store for that record only.
        if (state == LeftToStore || !numbering.number(recordId, &value))
            return byStore.run(recordId);
        // An unchanged number needs no write.
        if (numbering.value(recordId) == value)
            return QString();
        // The write targets the row the numbering read, not the id, and any store error text is
        // replaced by a fixed message.
        if (!store.updateNumberingAt(write, numbering.row(recordId), value).isEmpty())
            return QStringLiteral("更新自增列失败");
        // Keeps the in-memory copy in step with the row just written.
        numbering.set(recordId, value);
        return QString();
    }

private:
    // Moves from NotRead to Read or LeftToStore on the first run, and never returns to NotRead.
    enum State { NotRead, Read, LeftToStore };
    DbArchivesCategoryLevel& store;
    void* write;
    QString column;
    QStringList conditions;
    QStringList recordIds;
    IncByStore byStore;
    IncNumbering numbering;
    State state = NotRead;
};

// Pads one zero-filled column of a record by the store's statement.
class FillZeroByStore : public BuRedoStep
{
public:
    FillZeroByStore(DbArchivesCategoryLevel& store, void* statement, const QString& column, int length)
        : store(store)
        , statement(statement)
        , column(column)
        , length(length)
    { }
    QString run(const QString& recordId) override
    {
        // As with IncByStore, a null statement falls back to the column-named call with the same
        // length.
        return statement ? store.updateFillZero(statement, recordId, length)
                         : store.updateFillZero(recordId, column, length);
    }

private:
    DbArchivesCategoryLevel& store;
    void* statement;
    QString column;
    int length;
};

// Pads one zero-filled column in memory by each of its rules in turn; the batch's
// values are read at the first record and a value is written, by the record's row,
// only when the padding changes it. Records not read (removed ones, unknown ids) are left to the
// store, which reports them.
class FillZeroInMemory : public BuRedoStep
{
public:
    FillZeroInMemory(DbArchivesCategoryLevel& store, void* write, const QString& column, const QStringList& recordIds)
        : store(store)
        , write(write)
        , column(column)
        , recordIds(recordIds)
    { }
    // lengths and byStore stay parallel: index i holds rule i's length, clamped to
    // ZeroFill::maxLength for in-memory padding, and its store fallback, which keeps the unclamped
    // length.
    void addRule(int length, void* byStoreStatement)
    {
        lengths.append(qMin(length, int(ZeroFill::maxLength)));
        byStore.emplace_back(store, byStoreStatement, column, length);
    }
    QString run(const QString& recordId) override
    {
        // This call runs on every record. Rules are then applied in order, each to the value the
        // previous rule left, because values.set updates it.
        values.load(store, column, recordIds);
        for (int i = 0; i < lengths.size(); ++i) {
            QString current;
            QString padded;
            // When the value for this record was not read, only this rule goes to its store step,
            // and that step's error stops the record.
            if (!values.padded(recordId, lengths.at(i), &current, &padded)) {
                const QString error = byStore.at(size_t(i)).run(recordId);
                if (!error.isEmpty())
                    return error;
                continue;
            }
            if (padded == current)
                continue;
            // The write goes by the row the values were read from, and store error text is
            // replaced by a fixed message.
            if (!store.updateNumberingAt(write, values.row(recordId), padded).isEmpty())
                return QStringLiteral("更新补零列失败");
            values.set(recordId, padded);
        }
        return QString();
    }

private:
    DbArchivesCategoryLevel& store;
    void* write;
    QString column;
    QStringList recordIds;
    QList<int> lengths;
    std::vector<FillZeroByStore> byStore;
    ZeroFillValues values;
};

// Computes one combined column of a record by the store's statement, prepared once
// for the batch (the column's own texts, "" or the error, when it has none).
class CombineByStore : public BuRedoStep
{
public:
    CombineByStore(DbArchivesCategoryLevel& store, void* statement, const QString& column)
        : store(store)
        , statement(statement)
        , column(column)
    { }
    // A null statement falls back to updateCombine by column name for each record.
    QString run(const QString& recordId) override
    {
        return statement ? store.updateCombine(statement, recordId) : store.updateCombine(recordId, column);
    }

private:
    DbArchivesCategoryLevel& store;
    void* statement;
    QString column;
};

// The step of one automatic-number column: in memory where the rule allows it
// (the column and its conditions are plain columns of the level, none of them
// renumbered by the same batch), else by the store.
std::unique_ptr<BuRedoStep> incStep(DbArchivesCategoryLevel& store, PreparedStatements& kept,
                                    const BuVeskArchiveCategoryLevelData& level, const QString& column,
                                    const QStringList& batchColumns, const QStringList& recordIds)
{
    // The store statement is always prepared, because the in-memory step still needs it for
    // records it cannot number.
    void* statement = kept.keep(store.prepareUpdateInc(column));
    QStringList conditions;
    // Rules whose condition is not a plain column are skipped entirely. They neither add a
    // condition nor stop in-memory numbering.
    bool inMemory = level.isColumn(column);
    for (const BuSysArchiveIncreasementData& rule : qAsConst(level.increasements)) {
        if (rule.columnId != column || !level.isColumn(rule.conditionColumnId))
            continue;
        // A condition column renumbered in the same batch forces the store. With batch columns A
        // and B and A conditioned on B, A goes by store; B conditioned on a column C outside the
        // batch can stay in memory.
        if (batchColumns.contains(rule.conditionColumnId))
            inMemory = false;
        if (!conditions.contains(rule.conditionColumnId))
            conditions.append(rule.conditionColumnId);
    }
    // In-memory numbering also needs at least one condition and a prepared write; without either,
    // the store step is used.
    void* write = inMemory && !conditions.isEmpty() ? kept.keep(store.prepareUpdateNumberingAt(column)) : nullptr;
    if (!write)
        return std::make_unique<IncByStore>(store, statement, column);
    return std::make_unique<IncInMemory>(store, write, column, conditions, recordIds, statement);
}

// The steps of the zero-fill rules, in rule order: the rules of one column padded
// in memory share one step at the place of the column's first rule.
void addFillZeroSteps(DbArchivesCategoryLevel& store, PreparedStatements& kept,
                      const BuVeskArchiveCategoryLevelData& level, const QStringList& recordIds,
                      std::vector<std::unique_ptr<BuRedoStep>>& steps)
{
    // stepOfColumn holds the shared in-memory step of each column. byStoreColumns marks columns
    // whose write could not be prepared, so later rules for them go straight to the store without
    // retrying.
    QHash<QString, FillZeroInMemory*> stepOfColumn;
    QSet<QString> byStoreColumns;
    for (const BuSysArchiveFillZeroData& rule : qAsConst(level.fillZeros)) {
        void* statement = kept.keep(store.prepareUpdateFillZero(rule.columnId));
        // Rules with a length of 0 or less, or on a column that is not plain, each get their own
        // store step, even when the column already has a shared in-memory step.
        const bool inMemory
            = level.isColumn(rule.columnId) && rule.length > 0 && !byStoreColumns.contains(rule.columnId);
        FillZeroInMemory* step = inMemory ? stepOfColumn.value(rule.columnId) : nullptr;
        if (inMemory && !step) {
            void* write = kept.keep(store.prepareUpdateNumberingAt(rule.columnId));
            if (write) {
                auto made = std::make_unique<FillZeroInMemory>(store, write, rule.columnId, recordIds);
                step = made.get();
                stepOfColumn.insert(rule.columnId, step);
                steps.push_back(std::move(made));
            } else {
                byStoreColumns.insert(rule.columnId);
            }
        }
        // With rules A:5, B:3, A:8, all in memory, the steps are [A(5, 8), B(3)], so A's second
        // rule runs before B's.
        if (step)
            step->addRule(rule.length, statement);
        else
            steps.push_back(std::make_unique<FillZeroByStore>(store, statement, rule.columnId, rule.length));
    }
}

} // namespace

QString BuArchiveCategoryLevel::runRedo(const QStringList& recordIds, ProgressCallback callback, void* context,
                                        const QString& action, const RedoPrepare& prepare)
{
    // Declared in this order, the steps are destroyed before kept and store, whose statements and
    // reference they use.
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    PreparedStatements kept(store);
    RedoSteps steps;
    prepare(store, kept, steps);
    return runBatch(
        store, recordIds.size(),
        [&](int i, int& callValue) {
            // Steps run in prepare order on each record; the first error ends that record and goes
            // to runBatch.
            for (const std::unique_ptr<BuRedoStep>& step : steps) {
                const QString error = step->run(recordIds.at(i));
                if (!error.isEmpty())
                    return withGoneRecordCause(store, recordIds.at(i), error);
            }
            // callValue is set to the index of the record just finished.
            callValue = i;
            return QString();
        },
        callback, context, QStringLiteral("更新失败"), action, QString::number(recordIds.size()));
}

QString BuArchiveCategoryLevel::withGoneRecordCause(DbArchivesCategoryLevel& store, const QString& recordId,
                                                    const QString& error) const
{
    // A statement that failed says why itself; one that found no record to
    // change does not.
    if (!Business::dbError().isEmpty())
        return error;
    VeskArchiveLevelRecordData record;
    if (store.load(recordId, record) != QStringLiteral("没有记录"))
        return error;
    return Business::withCause(error, QStringLiteral("所选档案已被删除（可能是其他程序删除的），请刷新后重试"));
}

QString BuArchiveCategoryLevel::redoInc(QStringList recordIds, ProgressCallback callback, void* context)
{
    // Each rule column is listed once, in rule order; the same list also serves as batchColumns,
    // so incStep can see which conditions this batch renumbers.
    QStringList columns;
    for (const BuSysArchiveIncreasementData& rule : qAsConst(levelData->increasements)) {
        if (!columns.contains(rule.columnId))
            columns.append(rule.columnId);
    }
    if (columns.isEmpty())
        return QStringLiteral("未配置自增项");
    return runRedo(recordIds, callback, context, QStringLiteral("redoInc"),
                   [&](DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps) {
                       for (const QString& column : qAsConst(columns))
                           steps.push_back(incStep(store, kept, *levelData, column, columns, recordIds));
                   });
}

QString BuArchiveCategoryLevel::redoFillzero(QStringList recordIds, ProgressCallback callback, void* context)
{
    if (levelData->fillZeros.isEmpty())
        return QStringLiteral("未配置补零项");
    return runRedo(recordIds, callback, context, QStringLiteral("redoFillzero"),
                   [&](DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps) {
                       addFillZeroSteps(store, kept, *levelData, recordIds, steps);
                   });
}

QString BuArchiveCategoryLevel::redoCombine(QStringList recordIds, ProgressCallback callback, void* context)
{
    if (levelData->combines.isEmpty())
        return QStringLiteral("未配置组合项");
    // The archive-number column is left out here and handled by redoDangHao, which renumber runs
    // after this.
    const QString archiveNumber = levelData->getDHColumnid();
    QStringList columns;
    for (const BuSysArchiveCombineData& part : qAsConst(levelData->combines)) {
        if (!columns.contains(part.columnId) && (archiveNumber.isEmpty() || part.columnId != archiveNumber))
            columns.append(part.columnId);
    }
    return redoCombined(recordIds, callback, context, QStringLiteral("redoCombine"), columns);
}

QString BuArchiveCategoryLevel::redoCombined(const QStringList& recordIds, ProgressCallback callback, void* context,
                                             const QString& action, const QStringList& columns)
{
    return runRedo(recordIds, callback, context, action,
                   [&](DbArchivesCategoryLevel& store, PreparedStatements& kept, RedoSteps& steps) {
                       for (const QString& column : columns) {
                           void* statement = kept.keep(store.prepareUpdateCombine(column));
                           steps.push_back(std::make_unique<CombineByStore>(store, statement, column));
                       }
                   });
}

QString BuArchiveCategoryLevel::redoDangHao(QStringList recordIds, ProgressCallback callback, void* context)
{
    // Both combine rules and an archive-number column are required before the single
    // archive-number column is recombined.
    if (levelData->combines.isEmpty())
        return QStringLiteral("档号不是置组合项");
    const QString archiveNumber = levelData->getDHColumnid();
    if (archiveNumber.isEmpty())
        return QStringLiteral("未配置档号项");
    return redoCombined(recordIds, callback, context, QStringLiteral("redoDangHao"), QStringList{archiveNumber});
}

QString BuArchiveCategoryLevel::renumber(QStringList recordIds)
{
    // The redos run in a fixed order (numbers, padding, combined columns, archive number), each
    // skipped when its rules are absent. Each later one runs on the records after the earlier ones
    // have written, the first error stops the rest, and all four share one transaction.
    return BuTransaction::run(QStringLiteral("重新编号失败"), [&]() {
        QString error;
        if (!levelData->increasements.isEmpty())
            error = redoInc(recordIds, nullptr, nullptr);
        if (error.isEmpty() && !levelData->fillZeros.isEmpty())
            error = redoFillzero(recordIds, nullptr, nullptr);
        if (error.isEmpty() && !levelData->combines.isEmpty())
            error = redoCombine(recordIds, nullptr, nullptr);
        if (error.isEmpty() && !levelData->combines.isEmpty() && !levelData->getDHColumnid().isEmpty())
            error = redoDangHao(recordIds, nullptr, nullptr);
        return error;
    });
}

QString BuArchiveCategoryLevel::move(QString recordId, QString targetRecordId, int zoneMarker)
{
    DbArchivesCategoryLevel store(Session::userOf(sessionHandle), levelData);
    VeskArchiveLevelRecordData moved;
    QString error = store.load(recordId, moved);
    if (!error.isEmpty())
        return error;
    VeskArchiveLevelRecordData target;
    error = store.load(targetRecordId, target);
    if (!error.isEmpty())
        return error;
    // Both records are loaded only to read their userOrder; equal numbers return the non-empty
    // text "not need move" without touching the store.
    const int from = moved.userOrder;
    const int to = target.userOrder;
    if (from == to)
        return QStringLiteral("not need move");
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(QStringLiteral("更新Order列失败"));
    // Inside one transaction: settingsHold first, then adjustOrder shifts the zone's numbers
    // between from and to, and finally the moved record takes the target's number. The first error
    // goes through transaction.failed.
    error = store.settingsHold();
    if (error.isEmpty())
        error = store.adjustOrder(from, to, zoneMarker);
    if (error.isEmpty())
        error = store.updateOrder(recordId, to);
    if (!error.isEmpty())
        return transaction.failed(error);
    if (!transaction.commit())
        return transaction.failed(QStringLiteral("更新Order列失败"));
    return QString();
}
