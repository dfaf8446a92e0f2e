/*
 * Implements per-thread nested transactions: the outermost BuTransaction begins a real database
 * transaction, and inner ones become named savepoints counted in thread-local state. Actions given
 * to whenStored wait in that state and run only after the outermost commit. Each transaction
 * remembers how many actions were waiting when it began, and a rollback trims the queue back to
 * that length. The destructor rolls back anything still open, so an early return undoes the work.
 */
#include "butransaction.h"

#include <QList>

#include "business.h"
#include "sqlaide/dbhelper.h"

namespace {

// The transactions of the calling thread.
struct ThreadTransactions
{
    int depth = 0;      // open BuTransaction objects, the outermost counted
    // Only grows, so savepoint names never repeat on a thread, e.g. bu_part_1, then bu_part_2.
    quint64 serial = 0; // names the savepoints
    QList<std::function<void()>> waiting;
};

ThreadTransactions& threadTransactions()
{
    static thread_local ThreadTransactions state;
    return state;
}

} // namespace

BuTransaction::BuTransaction() = default;

BuTransaction::~BuTransaction()
{
    rollback();
}

bool BuTransaction::begin()
{
    if (open)
        return false;
    ThreadTransactions& state = threadTransactions();
    DBHelper::clearLastError();
    DBHelper db;
    if (state.depth > 0) {
        savepoint = QStringLiteral("bu_part_%1").arg(++state.serial);
        open = db.beginSavepoint(savepoint);
    } else {
        savepoint.clear();
        open = db.beginTrans();
    }
    if (open) {
        ++state.depth;
        firstAction = state.waiting.size();
    }
    return open;
}

bool BuTransaction::commit()
{
    if (!open)
        return false;
    ThreadTransactions& state = threadTransactions();
    DBHelper db;
    if (!savepoint.isEmpty()) {
        if (db.releaseSavepoint(savepoint)) {
            open = false;
            --state.depth;
            return true;
        }
        rollback();
        return false;
    }
    // Depth is lowered and the queue taken before endTrans, so even a failed commit leaves depth
    // balanced and drops the waiting actions. They run only after a successful commit.
    open = false;
    --state.depth;
    QList<std::function<void()>> actions;
    actions.swap(state.waiting);
    if (!db.endTrans(true))
        return false;
    for (const std::function<void()>& action : qAsConst(actions))
        action();
    return true;
}

QString BuTransaction::cause() const
{
    return DBHelper::lastError();
}

QString BuTransaction::failed(const QString& text) const
{
    return Business::withCause(text, cause());
}

void BuTransaction::rollback()
{
    if (!open)
        return;
    open = false;
    ThreadTransactions& state = threadTransactions();
    --state.depth;
    // Drops only the actions queued since this transaction began. For example, with 2 waiting at
    // begin and 5 now, the last 3 go.
    while (state.waiting.size() > firstAction)
        state.waiting.removeLast();
    DBHelper db;
    // A savepoint is rolled back only while the connection is still in a transaction.
    if (savepoint.isEmpty()) {
        db.endTrans(false);
    } else if (db.inTrans()) {
        // A part rolled back leaves the outer transaction open.
        db.rollbackToSavepoint(savepoint);
        db.releaseSavepoint(savepoint);
    }
}

QString BuTransaction::run(const QString& failText, const std::function<QString()>& work)
{
    BuTransaction transaction;
    if (!transaction.begin())
        return transaction.failed(failText);
    const QString error = work();
    if (!error.isEmpty())
        return error; // rolled back by the transaction object
    if (!transaction.commit())
        return transaction.failed(failText);
    return QString();
}

void BuTransaction::whenStored(const std::function<void()>& action)
{
    ThreadTransactions& state = threadTransactions();
    if (state.depth > 0)
        state.waiting.append(action);
    else
        action();
}

BuFailureCause::BuFailureCause()
{
    DBHelper::clearLastError();
}

QString BuFailureCause::failed(const QString& text) const
{
    return Business::withCause(text, DBHelper::lastError());
}
