#include "butransaction.h"

#include "sqlaide/dbhelper.h"

BuTransaction::BuTransaction() = default;

BuTransaction::~BuTransaction()
{
    rollback();
}

bool BuTransaction::begin()
{
    DBHelper::clearLastError();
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

QString BuTransaction::cause() const
{
    return DBHelper::lastError();
}

void BuTransaction::rollback()
{
    if (!open)
        return;
    open = false;
    DBHelper db;
    db.endTrans(false);
}
