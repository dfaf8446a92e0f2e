/*
 * Points DBHelper at a fresh file in the temporary folder and runs its upgrade to create the
 * system tables. Static helpers each open a DBHelper on the calling thread's database for one
 * statement.
 */
#include "testdatabase.h"

#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

bool TestDatabase::open()
{
    if (!dir.isValid())
        return false;
    // setDatabase signals failure with non-empty text, so only an empty answer goes on.
    if (!DBHelper::setDatabase(databaseFile(), QString(), QString()).isEmpty())
        return false;
    DBHelper db;
    db.upgrade();
    // Success is judged by the sys_user table existing after the upgrade.
    return scalar(QStringLiteral("select count(0) from sqlite_master where name='sys_user'")).toInt() == 1;
}

QString TestDatabase::databaseFile() const
{
    return dir.filePath(QStringLiteral("adb.db"));
}

int TestDatabase::exec(const QString& sql)
{
    DBHelper db;
    return db.update(sql);
}

QVariant TestDatabase::scalar(const QString& sql)
{
    DBHelper db;
    return db.scalar(sql);
}

QStringList TestDatabase::column(const QString& sql)
{
    QStringList out;
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return {QStringLiteral("<query failed>")};
    while (rs->next())
        out.append(rs->getString(0));
    return out;
}

int TestDatabase::count(const QString& table, const QString& where)
{
    // An empty where adds no clause; count("t", "a=1") runs select count(0) from [t] where a=1.
    return scalar(QStringLiteral("select count(0) from [%1] %2")
                      .arg(table, where.isEmpty() ? QString() : QStringLiteral("where ") + where))
        .toInt();
}
