#include "dbhelper.h"

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "schemaupgrade.h"
#include "scopedresultset.h"

#include <sqlite3.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {

// Tables a file must hold to be taken as a database of this system.
const char* const kRequiredTables[] = {"sys_user",
                                       "sys_privilege",
                                       "sys_company",
                                       "sys_archives_category",
                                       "sys_archives_template",
                                       "sys_archives_column_type",
                                       "sys_archives_column"};

std::shared_ptr<DBConnection> connectionOrLog(const QString& sql)
{
    QString error;
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current(&error);
    if (!connection)
        qDebug().noquote() << "DBHelper:" << error << "SQL:" << DBConnection::printable(sql);
    return connection;
}

void logFailure(sqlite3* db, const QString& sql)
{
    qDebug().noquote() << "DBHelper: statement failed:" << DBConnection::errorText(db)
                       << "SQL:" << DBConnection::printable(sql);
}

// One statement prepared on the calling thread's connection; null on failure.
sqlite3_stmt* prepareOne(const QString& sql)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return nullptr;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection->handle(), text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK || !stmt) {
        logFailure(connection->handle(), sql);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void removeDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// A scratch file name beside target.
QString scratchName(const QString& target)
{
    return target + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(".part");
}

bool copyDatabase(sqlite3* from, sqlite3* to)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        qDebug().noquote() << "DBHelper: copy not started:" << DBConnection::errorText(to);
        return false;
    }
    // Another writer may hold the database for a moment; give up after a while.
    int rc = SQLITE_OK;
    int waits = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200);
    const int finish = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finish != SQLITE_OK) {
        qDebug().noquote() << "DBHelper: copy failed:" << sqlite3_errstr(rc) << DBConnection::errorText(to);
        return false;
    }
    return true;
}

// Checks that db holds the system tables; the reason when not.
QString missingSystemTable(sqlite3* db)
{
    for (const char* table : kRequiredTables) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                               &stmt, nullptr)
            != SQLITE_OK)
            return DBConnection::errorText(db);
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        if (!found)
            return QStringLiteral("missing table ") + QLatin1String(table);
    }
    return QString();
}

// Checks that db is an intact database of this system; the reason when not.
QString checkSystemDatabase(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return DBConnection::errorText(db);
    QString result;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    else
        result = DBConnection::errorText(db);
    sqlite3_finalize(stmt);
    if (result != QLatin1String("ok"))
        return QStringLiteral("integrity check: ") + result;

    return missingSystemTable(db);
}

// Copies file (with its write-ahead log) to scratch and opens the copy when it
// is an intact database of this system; null otherwise, the scratch files then
// removed. The checks run on the private copy, so that neither a damaged source
// nor the checks themselves change it.
sqlite3* openCheckedCopy(const QString& file, const QString& scratch)
{
    bool ok = QFile::copy(file, scratch);
    if (ok && QFileInfo::exists(file + QLatin1String("-wal")))
        ok = QFile::copy(file + QLatin1String("-wal"), scratch + QLatin1String("-wal"));
    if (!ok) {
        qDebug().noquote() << "DBHelper: database copy could not be read:" << file;
        removeDatabaseFiles(scratch);
        return nullptr;
    }
    QString error;
    sqlite3* db = DBConnection::open(scratch, false, &error);
    if (db)
        error = checkSystemDatabase(db);
    if (!db || !error.isEmpty()) {
        qDebug().noquote() << "DBHelper: not a database of this system:" << file << error;
        sqlite3_close(db);
        removeDatabaseFiles(scratch);
        return nullptr;
    }
    return db;
}

int pageSize(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

DBHelper::DBHelper() = default;

DBHelper::~DBHelper() = default;

QString DBHelper::setDatabase(const QString& file, const QString& user, const QString& password)
{
    Q_UNUSED(user)
    Q_UNUSED(password)
    const QString error = DBConnectionPool::instance().setFile(file);
    if (!error.isEmpty())
        qDebug().noquote() << "DBHelper:" << error;
    return error;
}

QString DBHelper::checkSystemFile(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return QStringLiteral("no such file");
    if (QFileInfo(file).size() == 0)
        return QStringLiteral("empty file");
    // Read only and without the journal setting of a working connection, so the
    // file stays exactly as it is.
    DBConnection::configureLibrary();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString error = db ? DBConnection::errorText(db) : QStringLiteral("cannot open");
        sqlite3_close_v2(db);
        return error;
    }
    const QString error = missingSystemTable(db);
    sqlite3_close_v2(db);
    return error;
}

QString DBHelper::databaseFile()
{
    return DBConnectionPool::instance().file();
}

int DBHelper::update(const QString& sql)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return -1;
    sqlite3* db = connection->handle();
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    const int before = sqlite3_total_changes(db);
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &next) != SQLITE_OK) {
            logFailure(db, sql);
            return -1;
        }
        tail = next;
        if (!stmt) // white space or a comment
            continue;
        int rc;
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            logFailure(db, sql);
            sqlite3_finalize(stmt);
            return -1;
        }
        sqlite3_finalize(stmt);
    }
    return sqlite3_total_changes(db) - before;
}

DBResultSet* DBHelper::select(const QString& sql)
{
    sqlite3_stmt* stmt = prepareOne(sql);
    return stmt ? new DBResultSet(stmt) : nullptr;
}

QVariant DBHelper::scalar(const QString& sql)
{
    ScopedResultSet rs(select(sql));
    if (!rs)
        return QVariant();
    QVariant value;
    if (rs->next())
        value = rs->getVariant(0);
    return value;
}

void* DBHelper::parpare(const QString& sql)
{
    return prepareOne(sql);
}

void DBHelper::bindValue(void* prepared, const QString& placeholder, const QString& value)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    if (!stmt)
        return;
    QByteArray name = placeholder.toUtf8();
    if (!name.startsWith(':') && !name.startsWith('@') && !name.startsWith('$') && !name.startsWith('?'))
        name.prepend(':');
    const int index = sqlite3_bind_parameter_index(stmt, name.constData());
    if (index == 0) {
        qDebug().noquote() << "DBHelper: no placeholder" << placeholder
                           << "in SQL:" << DBConnection::printable(QString::fromUtf8(sqlite3_sql(stmt)));
        return;
    }
    const QByteArray text = value.toUtf8();
    sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
}

QString DBHelper::execParpare(void* prepared)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    if (!stmt)
        return QStringLiteral("语句未准备");
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    QString error;
    if (rc != SQLITE_DONE) {
        sqlite3* db = sqlite3_db_handle(stmt);
        error = DBConnection::errorText(db);
        if (error.isEmpty())
            error = QString::fromUtf8(sqlite3_errstr(rc));
        logFailure(db, QString::fromUtf8(sqlite3_sql(stmt)));
    }
    sqlite3_reset(stmt);
    return error;
}

int DBHelper::changesOf(void* prepared)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    return stmt ? sqlite3_changes(sqlite3_db_handle(stmt)) : 0;
}

void DBHelper::endParpare(void* prepared)
{
    sqlite3_finalize(static_cast<sqlite3_stmt*>(prepared));
}

bool DBHelper::beginTrans()
{
    const QString sql = QStringLiteral("BEGIN IMMEDIATE");
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return false;
    QString error;
    if (!DBConnection::exec(connection->handle(), "BEGIN IMMEDIATE", &error)) {
        qDebug().noquote() << "DBHelper: begin failed:" << error;
        return false;
    }
    return true;
}

bool DBHelper::endTrans(bool commit)
{
    const QString sql = commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return false;
    sqlite3* db = connection->handle();
    if (!connection->inTransaction()) {
        // Already ended, e.g. rolled back by SQLite itself after an error.
        if (commit)
            qDebug().noquote() << "DBHelper: commit without an open transaction";
        return !commit;
    }
    QString error;
    if (commit) {
        if (DBConnection::exec(db, "COMMIT", &error))
            return true;
        qDebug().noquote() << "DBHelper: commit failed:" << error;
    }
    if (!DBConnection::exec(db, "ROLLBACK", &error))
        qDebug().noquote() << "DBHelper: rollback failed:" << error;
    return !commit;
}

bool DBHelper::inTrans()
{
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current();
    return connection && connection->inTransaction();
}

void DBHelper::upgrade()
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("upgrade"));
    if (!connection)
        return;
    const QString error = SchemaUpgrade(schemaSql()).run(connection->handle());
    if (!error.isEmpty())
        qDebug().noquote() << "DBHelper: upgrade failed:" << error;
}

QString DBHelper::sqlEscape(QString value)
{
    value.remove(QChar(0));
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return value;
}

void DBHelper::removeDatabase(const QString& name)
{
    DBConnectionPool::instance().remove(name);
}

QString DBHelper::threadConnectionName()
{
    return DBConnectionPool::threadName();
}

bool DBHelper::backup(QString file)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("backup"));
    if (!connection)
        return false;
    if (file.isEmpty())
        file = connection->file() + QLatin1String(".bak");
    if (sameFile(file, connection->file())) {
        qDebug().noquote() << "DBHelper: backup onto the database itself refused:" << file;
        return false;
    }

    // The copy is written under a scratch name and renamed over the target only
    // once it is complete, so a failed backup never damages an older copy.
    const QString scratch = scratchName(file);
    QString error;
    sqlite3* target = DBConnection::open(scratch, true, &error);
    if (!target) {
        qDebug().noquote() << "DBHelper: backup target not writable:" << scratch << error;
        removeDatabaseFiles(scratch);
        return false;
    }
    bool ok = copyDatabase(connection->handle(), target);
    // One self-contained file: leave WAL mode in the copy.
    if (ok && !DBConnection::exec(target, "PRAGMA journal_mode=DELETE", &error)) {
        qDebug().noquote() << "DBHelper: backup finish failed:" << error;
        ok = false;
    }
    if (sqlite3_close(target) != SQLITE_OK)
        ok = false;
    if (ok && std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(file).constData()) != 0) {
        qDebug().noquote() << "DBHelper: backup could not replace" << file;
        ok = false;
    }
    removeDatabaseFiles(scratch);
    return ok;
}

bool DBHelper::restore(const QString& file)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("restore"));
    if (!connection)
        return false;
    if (file.isEmpty() || !QFileInfo(file).isFile() || sameFile(file, connection->file())) {
        qDebug().noquote() << "DBHelper: restore source missing:" << file;
        return false;
    }

    const QString scratch = scratchName(connection->file());
    sqlite3* source = openCheckedCopy(file, scratch);
    if (!source)
        return false;
    QString error;
    // A live database in WAL mode only takes a copy of its own page size: older
    // copies made with another page size are rebuilt to it first.
    const int livePageSize = pageSize(connection->handle());
    if (livePageSize > 0 && pageSize(source) != livePageSize) {
        const QByteArray rebuild = QByteArrayLiteral("PRAGMA journal_mode=DELETE; PRAGMA page_size=")
                                   + QByteArray::number(livePageSize) + QByteArrayLiteral("; VACUUM;");
        if (!DBConnection::exec(source, rebuild.constData(), &error))
            qDebug().noquote() << "DBHelper: restore could not adapt the page size:" << error;
    }
    const bool ok = !connection->inTransaction() && copyDatabase(source, connection->handle());
    sqlite3_close(source);
    removeDatabaseFiles(scratch);
    return ok;
}

bool DBHelper::checkBackup(const QString& file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    QString folder = QFileInfo(databaseFile()).absolutePath();
    if (databaseFile().isEmpty() || !QFileInfo(folder).isWritable())
        folder = QDir::tempPath();
    const QString scratch = scratchName(folder + QLatin1String("/check"));
    sqlite3* db = openCheckedCopy(file, scratch);
    if (!db)
        return false;
    sqlite3_close(db);
    removeDatabaseFiles(scratch);
    return true;
}

QString DBHelper::schemaSql()
{
    QFile f(QStringLiteral(":/sqlaide/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "DBHelper: schema resource missing";
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}
