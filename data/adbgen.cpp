// Builds the template database "adb" that ships beside the program.
//
//   adbgen <seed.sql> <output file>
//
// The administrator's initial password is read from the environment variable
// VESK_ADMIN_PASSWORD (the build passes its setting of the same name) and stored
// only as a salted hash. The output is written under a scratch name and renamed
// into place once complete.

#include "business/business.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/dbresultset.h"
#include "sqlaide/passwordhash.h"
#include "tallystore/dbsysarchivescategory.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kAdminId = "00000000-0000-0000-0000-000000000001";

void fail(const QString& message)
{
    QTextStream(stderr) << "adbgen: " << message << '\n';
}

bool createCategoryTables(DBHelper& db)
{
    // (table base name, template id) of every category, then the levels of each.
    QList<QPair<QString, QString>> categories;
    DBResultSet* rs = db.select(
        QStringLiteral("SELECT [tablename], [templateid] FROM [sys_archives_category] ORDER BY [sys_order]"));
    if (!rs)
        return false;
    while (rs->next())
        categories.append(qMakePair(rs->getString(0), rs->getString(1)));
    rs->close();

    for (const auto& category : categories) {
        const QString base = category.first;
        QList<QPair<int, int>> levels;
        rs = db.select(QStringLiteral("SELECT [level], [colcount] FROM [sys_archives_template] WHERE [sys_id] = '%1' "
                                      "AND [level] > 0 AND [isdel] = 0 ORDER BY [level]")
                           .arg(DBHelper::sqlEscape(category.second)));
        if (!rs)
            return false;
        while (rs->next())
            levels.append(qMakePair(rs->getInt(0), rs->getInt(1)));
        rs->close();
        if (levels.isEmpty()) {
            fail(QStringLiteral("category %1 has a template without levels").arg(base));
            return false;
        }
        // The same tables the program creates for a category it adds.
        DbSysArchivesCategory store(nullptr);
        for (const auto& level : levels) {
            const QString error = store.createTable(base, level.first, level.second);
            if (!error.isEmpty()) {
                fail(error);
                return false;
            }
        }
        const QString error = store.createAttchmentTable(base);
        if (!error.isEmpty()) {
            fail(error);
            return false;
        }
    }
    return true;
}

bool addAdministrator(DBHelper& db, const QString& password)
{
    void* insert = db.parpare(QStringLiteral("INSERT INTO [sys_user] ([sys_id], [loginName], [pwd], [name], "
                                             "[telphone], [createtime], [expiretime], [isdel]) "
                                             "VALUES (:0, :1, :2, :3, '', :4, '9999-12-31', 0)"));
    if (!insert)
        return false;
    db.bindValue(insert, QStringLiteral(":0"), QLatin1String(kAdminId));
    db.bindValue(insert, QStringLiteral(":1"), QStringLiteral("admin"));
    db.bindValue(insert, QStringLiteral(":2"), PasswordHash::hash(password));
    db.bindValue(insert, QStringLiteral(":3"), QStringLiteral("管理员"));
    // Valid from a day long past, so that the account works on any machine date.
    db.bindValue(insert, QStringLiteral(":4"), QStringLiteral("2000-01-01"));
    const QString error = db.execParpare(insert);
    db.endParpare(insert);
    if (!error.isEmpty())
        return false;
    // Every menu allowed.
    return db.update(QStringLiteral("INSERT INTO [sys_privilege] ([loginName], [complanyid], [archiveid]) "
                                    "VALUES ('%1', 'menu_privileges', '11111')")
                         .arg(QLatin1String(kAdminId)))
           == 1;
}

bool build(const QString& seedFile, const QString& output, const QString& password)
{
    QFile seedIn(seedFile);
    if (!seedIn.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1").arg(seedFile));
        return false;
    }
    const QString seed = QString::fromUtf8(seedIn.readAll());

    const QString error = DBHelper::setDatabase(output, QString(), QString());
    if (!error.isEmpty()) {
        fail(error);
        return false;
    }
    DBHelper db;
    db.upgrade();
    if (db.update(seed) < 0) {
        fail(QStringLiteral("the seed SQL failed"));
        return false;
    }
    if (!db.beginTrans())
        return false;
    if (!addAdministrator(db, password) || !createCategoryTables(db)) {
        db.endTrans(false);
        fail(QStringLiteral("the administrator or the category tables could not be written"));
        return false;
    }
    if (!db.endTrans(true))
        return false;
    // The page and numbering indexes of the standard categories' levels, made as
    // the program's upgrade makes them for every category.
    Business::dbUpgrade();
    if (db.scalar(QStringLiteral("PRAGMA integrity_check")).toString() != QLatin1String("ok")) {
        fail(QStringLiteral("integrity check failed"));
        return false;
    }
    // A single self-contained file.
    db.scalar(QStringLiteral("PRAGMA journal_mode=DELETE"));
    return true;
}

void removeFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        fail(QStringLiteral("usage: adbgen <seed.sql> <output file>"));
        return 2;
    }
    const QString seedFile = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromUtf8(qgetenv("VESK_ADMIN_PASSWORD"));
    if (password.isEmpty()) {
        fail(QStringLiteral("VESK_ADMIN_PASSWORD is empty: set the build setting of that name"));
        return 2;
    }

    const QString scratch = output + QStringLiteral(".building");
    removeFiles(scratch);
    const bool ok = build(seedFile, scratch, password);
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
    if (!ok) {
        removeFiles(scratch);
        return 1;
    }
    if (std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(output).constData()) != 0) {
        fail(QStringLiteral("cannot write %1").arg(output));
        removeFiles(scratch);
        return 1;
    }
    return 0;
}
