#include "butransaction.h"

#include "sqlaide/dbhelper.h"

BuTransaction::BuTransaction() = default;

BuTransaction::~BuTransaction()
{
    rollback();
}

bool BuTransaction::begin()
{
    DBHelper db;
    open = db.beginTrans();
    return open;
}

bool BuTransaction::commit()
{
    if (!open)
        return false;
    open = false;
    DBHelper db;
    return db.endTrans(true);
}

void BuTransaction::rollback()
{
    if (!open)
        return;
    open = false;
    DBHelper db;
    db.endTrans(false);
}
