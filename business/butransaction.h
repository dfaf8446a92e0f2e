#ifndef BUTRANSACTION_H
#define BUTRANSACTION_H

#include <functional>

#include <QString>

// One database transaction of a business operation on the calling thread's
// connection. Every store object the thread uses meanwhile works inside it.
// A transaction still open when the object dies is rolled back.
//
// Transactions nest: one begun while another of this thread is open becomes a
// part of it (a savepoint). Committing the part keeps its changes for the
// outer transaction to store or undo; rolling it back undoes only the part.
// What is to happen once changes are stored (log lines, whenStored) waits for
// the outermost commit and is dropped with whatever is rolled back.
class BuTransaction
{
public:
    BuTransaction();
    ~BuTransaction();
    BuTransaction(const BuTransaction&) = delete;
    BuTransaction& operator=(const BuTransaction&) = delete;

    // False when the transaction could not be begun (nothing is then open).
    bool begin();
    // Commits; false when the commit failed (the transaction is rolled back then).
    bool commit();
    void rollback();
    // The database's error text of the last failure on this thread since
    // begin(); "" when none.
    QString cause() const;
    // A failure's text followed by the database's reason (cause()), when
    // there is one.
    QString failed(const QString& text) const;

    // Runs work, any business operations of this thread, as one transaction:
    // "" when work returned "" and everything it changed is stored; else
    // work's error, or failText with the database's reason when the
    // transaction could not be begun or committed, and nothing of it is
    // stored.
    static QString run(const QString& failText, const std::function<QString()>& work);
    // Runs action once what this thread has changed so far is stored: at
    // once outside a transaction, else after the outermost commit; never when
    // the change is rolled back.
    static void whenStored(const std::function<void()>& action);

private:
    bool open = false;
    QString savepoint;   // the name of this part of an outer transaction, "" for the outermost
    int firstAction = 0; // the actions waiting for a commit when this began
};

// The database's reason for a store call made without a transaction: made
// just before the call, it forgets the failures met before.
class BuFailureCause
{
public:
    BuFailureCause();
    // The text followed by the reason of the last failure on this thread since
    // the object was made, when there is one.
    QString failed(const QString& text) const;
};

#endif // BUTRANSACTION_H
