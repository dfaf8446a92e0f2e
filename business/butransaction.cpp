#include "butransaction.h"

#include "business.h"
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

QString BuTransaction::failed(const QString& text) const
{
    return Business::withCause(text, cause());
}

void BuTransaction::rollback()
{
    if (!open)
        return;
    open = false;
    DBHelper db;
    db.endTrans(false);
}

BuFailureCause::BuFailureCause()
{
    DBHelper::clearLastError();
}

QString BuFailureCause::failed(const QString& text) const
{
    return Business::withCause(text, DBHelper::lastError());
}
