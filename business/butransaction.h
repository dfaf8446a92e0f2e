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

private:
    bool open = false;
};

#endif // BUTRANSACTION_H
