#ifndef RECORDSEEDING_H
#define RECORDSEEDING_H

// Records the widget tests put into a level before opening a page on it, and
// changes made to the database behind the program's back.

#include <QDebug>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "testsupport/categorylookup.h"

namespace RecordSeeding {

// Imports rows (values in the order of columnNames, names of the level's
// columns) into the zone; false, with a warning, when a name is unknown or the
// import fails.
inline bool importRows(Business* business, BuVeskArchiveCategoryLevelData* level, const QStringList& columnNames,
                       const QList<QStringList>& rows, int zone = 0)
{
    QStringList columnIds;
    for (const QString& name : columnNames) {
        const QString id = CategoryLookup::columnId(level, name);
        if (id.isEmpty())
            return false;
        columnIds.append(id);
    }
    BuArchiveCategoryLevel op(business->session(), level);
    const QString error = op.import(columnIds, rows, nullptr, nullptr, zone);
    if (!error.isEmpty())
        qWarning() << error;
    return error.isEmpty();
}

// Runs sql on the data directory's database over a connection of its own, as
// another program would; the SQLite result code. The tests linking this add
// the sqlite3 library.
inline int sqliteExec(const QString& dataDir, const QString& sql)
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(dataDir + QStringLiteral("db/adb.db"));
    int rc = sqlite3_open(file.constData(), &db);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc;
}

} // namespace RecordSeeding

#endif // RECORDSEEDING_H
