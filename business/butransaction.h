#ifndef BUTRANSACTION_H
#define BUTRANSACTION_H

#include <QString>

// One database transaction of a business operation on the calling thread's
// connection. Every store object the thread uses meanwhile works inside it.
// A transaction still open when the object dies is rolled back.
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

private:
    bool open = false;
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
