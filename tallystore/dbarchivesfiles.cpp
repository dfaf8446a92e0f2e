/*
 * Reads and writes the attachment rows of one category's "_files" table, one row per stored file
 * name of a record. Each method opens a DBHelper on the calling thread's connection. Reads go
 * through select, which sends the query to the checked backup whenever checkedBackup is non-empty.
 * Writes refuse to run in that case. Methods report failure by returning a fixed fail text and
 * success by returning an empty string; results are appended to the caller's lists.
 */
#include "dbarchivesfiles.h"

#include <QDebug>

#include "dbsql.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

// The table name is the category table name plus "_files", so "arch" gives "arch_files".
DbArchivesFiles::DbArchivesFiles(const QString& categoryTableName, const QString& checkedBackup)
    : tableName(categoryTableName + QStringLiteral("_files"))
    , checkedBackup(checkedBackup)
{ }

DBResultSet* DbArchivesFiles::select(DBHelper& db, const QString& sql) const
{
    // With a backup set, the db argument is not used and the query goes to DBHelper::selectChecked
    // on that backup.
    return checkedBackup.isEmpty() ? db.select(sql) : DBHelper::selectChecked(checkedBackup, sql);
}

QString DbArchivesFiles::add(const QString& recordSysId, const QStringList& fileNames)
{
    // An empty list succeeds at once, even before the backup check, so a backup-bound instance
    // also returns "" here.
    if (fileNames.isEmpty())
        return QString();
    const QString failText = QStringLiteral("附件加入失败");
    if (!checkedBackup.isEmpty())
        return failText;
    const QString sql = QStringLiteral("insert into ") + DbSql::ident(tableName)
                        + QStringLiteral("([sys_id],[archiveid],[filename]) values(:0,:1,:2)");
    DBHelper db;
    // One statement is prepared and reused for every name. Each row gets a fresh DbSql::newId as
    // [sys_id] and the record id as [archiveid].
    void* statement = db.parpare(sql);
    if (!statement) {
        qDebug() << "addFiles fail:" << sql;
        return failText;
    }
    QString error;
    // The loop stops at the first failed insert; rows inserted before it are not removed here.
    for (const QString& fileName : fileNames) {
        if (DbSql::execPrepared(statement, {DbSql::newId(), recordSysId, fileName}, false) < 0) {
            error = failText;
            break;
        }
    }
    // The statement is ended both after a full run and after a break.
    db.endParpare(statement);
    return error;
}

QString DbArchivesFiles::remove(const QString& recordSysId)
{
    // The || short-circuits, so an instance bound to a backup never runs the delete.
    if (!checkedBackup.isEmpty()
        || DbSql::exec(QStringLiteral("delete from ") + DbSql::ident(tableName)
                       + QStringLiteral(" where [archiveid] = ") + DbSql::quote(recordSysId))
               < 0)
        return QStringLiteral("附件删除失败");
    return QString();
}

QString DbArchivesFiles::names(const QString& recordSysId, QStringList& out)
{
    // Rows are ordered by [sys_userorder], then [sys_order], then rowid, so rows with equal order
    // values come back in insertion order.
    const QString sql = QStringLiteral("select [filename] from ") + DbSql::ident(tableName)
                        + QStringLiteral(" where [archiveid] = ") + DbSql::quote(recordSysId)
                        + QStringLiteral(" order by [sys_userorder], [sys_order], rowid");
    DBHelper db;
    ScopedResultSet rs(select(db, sql));
    if (!rs)
        return QStringLiteral("读取附件失败");
    // The names are collected locally and appended in one step, so out is left untouched when the
    // query cannot be opened.
    QStringList names;
    while (rs->next())
        names.append(rs->getString(0));
    out.append(names);
    return QString();
}

QString DbArchivesFiles::eachName(const std::function<bool(const QString& name)>& visit)
{
    const QString failText = QStringLiteral("读取附件失败");
    DBHelper db;
    // There is no where clause, so every row of the table is visited, whatever its record.
    ScopedResultSet rs(select(db, QStringLiteral("select [filename] from ") + DbSql::ident(tableName)));
    if (!rs)
        return failText;
    while (rs->next()) {
        // When visit returns false, the scan stops with success and the cursor's failure state is
        // not consulted.
        if (!visit(rs->getString(0)))
            return QString();
    }
    // Only a scan that ran to the end checks whether the cursor stopped on an error.
    return rs->failed() ? failText : QString();
}

int DbArchivesFiles::count(const QString& recordSysId, bool* ok)
{
    const QString sql = QStringLiteral("select count(0) from ") + DbSql::ident(tableName)
                        + QStringLiteral(" where [archiveid]=") + DbSql::quote(recordSysId);
    DBHelper db;
    ScopedResultSet rs(select(db, sql));
    *ok = bool(rs);
    if (!rs)
        return 0;
    // A query that returns no row yields 0.
    return rs->next() ? rs->getInt(0) : 0;
}

namespace {

// Appends the (name, record) rows of the query's cursor, which it closes;
// false when they could not be read.
bool readNamedRows(DBResultSet* query, QList<QPair<QString, QString>>& rows)
{
    // The cursor is owned by the ScopedResultSet, so it is closed on every return path.
    ScopedResultSet rs(query);
    if (!rs)
        return false;
    while (rs->next())
        rows.append(qMakePair(rs->getString(0), rs->getString(1)));
    // Rows read before a cursor failure are still appended to rows when false is returned.
    return !rs->failed();
}

} // namespace

QString DbArchivesFiles::holders(const QStringList& fileNames, QList<QPair<QString, QString>>& rows)
{
    // Names are sent as literal IN lists of at most 500. For example, 1200 names run three queries
    // of 500, 500 and 200 names.
    const int chunk = 500;
    // Results go into found and reach rows only when every chunk succeeds, so a failure leaves
    // rows unchanged.
    QList<QPair<QString, QString>> found;
    DBHelper db;
    for (int at = 0; at < fileNames.size(); at += chunk) {
        QStringList quoted;
        for (const QString& name : fileNames.mid(at, chunk))
            quoted.append(DbSql::quote(name));
        const QString sql = QStringLiteral("select [filename], [archiveid] from ") + DbSql::ident(tableName)
                            + QStringLiteral(" where [filename] in (") + quoted.join(QLatin1Char(','))
                            + QLatin1Char(')');
        if (!readNamedRows(select(db, sql), found))
            return QStringLiteral("读取附件失败");
    }
    rows.append(found);
    return QString();
}

QString DbArchivesFiles::unkeyedRows(QList<QPair<QString, QString>>& rows)
{
    // The C++ literal '\\' reaches SQL as a single backslash. A name matches on a backslash, "//",
    // "/./" or "/../" inside it, a leading "/", "./" or "../", a trailing "/." or "/..", or when
    // it is exactly "", "." or "..". For example, "a/../b" matches through instr '/../'.
    const QString sql = QStringLiteral("select [filename], [archiveid] from ") + DbSql::ident(tableName)
                        + QStringLiteral(" where instr([filename],'\\')>0 or instr([filename],'//')>0"
                                         " or instr([filename],'/./')>0 or instr([filename],'/../')>0"
                                         " or substr([filename],1,1)='/'"
                                         " or substr([filename],1,2)='./' or substr([filename],1,3)='../'"
                                         " or substr([filename],-2)='/.' or substr([filename],-3)='/..'"
                                         " or [filename] in ('', '.', '..')");
    QList<QPair<QString, QString>> found;
    DBHelper db;
    if (!readNamedRows(select(db, sql), found))
        return QStringLiteral("读取附件失败");
    rows.append(found);
    return QString();
}

QString DbArchivesFiles::nameIndexStatement() const
{
    // IF NOT EXISTS lets the statement run again without error. For "arch_files" the index is
    // named ix_arch_files_filename.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ")
           + DbSql::ident(QStringLiteral("ix_") + tableName + QStringLiteral("_filename")) + QStringLiteral(" ON ")
           + DbSql::ident(tableName) + QStringLiteral(" ([filename])");
}
