/*
 * Implements the notes in sys_index_pending. Statements that take ids go through runChunked, which
 * prepares one statement per chunk size and binds the fixed values at :0 onward, followed by the
 * chunk's ids. Reads build literal SQL with DbSql::quote and inline numbers. Note ids tie the
 * calls together: lastId and read walk the notes in ascending id order, indexedValues and remove
 * work on inclusive id ranges of one table, and setRunFlags compares a record's Files notes
 * against the id given as since. Failures are wrapped by readFailed or writeFailed.
 */
#include "dbindexpending.h"

#include <QSet>

#include "datamodel/buarchivedata.h"
#include "dbsql.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {

// Record ids bound into one statement at most.
const int kChunk = 500;
// Up to this many records are looked up one by one; more are found in one
// pass over the flagged records of their level.
const int kProbeLimit = 2000;

// The table name is kept in bracketed form so it can be pasted straight into SQL.
const QString kNotes = QStringLiteral("[sys_index_pending]");

// When error is empty, DBHelper::lastError is read at the moment of the call.
QString readFailed(const QString& error)
{
    return QStringLiteral("读取全文索引待办失败：") + (error.isEmpty() ? DBHelper::lastError() : error);
}

QString writeFailed(const QString& error)
{
    return QStringLiteral("写入全文索引待办失败：") + (error.isEmpty() ? DBHelper::lastError() : error);
}

// ":first, :first+1, ..." for count placeholders; "(:first), (:first+1),
// ..." as rows of a VALUES list.
QString placeholders(int first, int count, bool rows)
{
    // For example, placeholders(1, 3, false) gives ":1, :2, :3", and with rows gives "(:1), (:2),
    // (:3)". Numbering starts at first so a chunk's ids follow the fixed values.
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1Char(':') + QString::number(first + i);
        names.append(rows ? QLatin1Char('(') + name + QLatin1Char(')') : name);
    }
    return names.join(QStringLiteral(", "));
}

// Runs statement over the ids in chunks: "{ids}" in it stands for the
// placeholders of a chunk (as rows of a VALUES list with rows), which follow
// those of the fixed values.
QString runChunked(const QString& statement, const QStringList& fixed, const QStringList& ids, bool rows = false)
{
    DBHelper db;
    void* prepared = nullptr;
    // -1 matches no chunk size, so the first chunk always prepares.
    int preparedSize = -1;
    QString error;
    // The loop stops on the first error. Empty ids run nothing and return "".
    for (int at = 0; at < ids.size() && error.isEmpty(); at += kChunk) {
        // For example, 1200 ids make chunks of 500, 500 and 200. The second reuses the first
        // statement; the third has a different size and is prepared anew with 200 placeholders.
        const int count = qMin(kChunk, int(ids.size()) - at);
        if (count != preparedSize) {
            // The statement in hand is ended before a differently sized one replaces it.
            db.endParpare(prepared);
            QString sql = statement;
            // The replacement works on a copy, so the {ids} template stays intact for later chunk
            // sizes.
            prepared = db.parpare(sql.replace(QLatin1String("{ids}"), placeholders(fixed.size(), count, rows)));
            preparedSize = count;
            if (!prepared) {
                error = DBHelper::lastError();
                break;
            }
        }
        // The fixed values fill :0 to :fixed.size()-1 and the chunk's ids follow them, matching
        // placeholders(fixed.size(), ...).
        if (DbSql::execPrepared(prepared, fixed + ids.mid(at, count), false) < 0)
            error = DBHelper::lastError();
    }
    db.endParpare(prepared);
    // Only the write wrapper is applied to the error.
    return error.isEmpty() ? QString() : writeFailed(error);
}

// The quoted ids, joined for an IN list.
QString quotedList(const QStringList& ids)
{
    QStringList quoted;
    quoted.reserve(ids.size());
    for (const QString& id : ids)
        quoted.append(DbSql::quote(id));
    // An empty list gives an empty string.
    return quoted.join(QLatin1Char(','));
}

// The notes of table from first to last, as a sub-query of their record ids.
QString notedIds(const QString& table, qint64 first, qint64 last)
{
    // BETWEEN includes both ends of the id range.
    return QStringLiteral("SELECT [aid] FROM ") + kNotes + QStringLiteral(" WHERE [tablename] = ") + DbSql::quote(table)
           + QStringLiteral(" AND [id] BETWEEN ") + QString::number(first) + QStringLiteral(" AND ")
           + QString::number(last);
}

// Reads "sys_id, columns..." rows of current flagged records into values.
QString readIndexed(const QString& sql, int columns, QHash<QString, QStringList>& values)
{
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return readFailed(QString());
    while (rs->next()) {
        QStringList row;
        row.reserve(columns);
        // Column 0 holds sys_id, so the values start at index 1.
        for (int c = 0; c < columns; ++c)
            row.append(rs->getString(1 + c));
        // Rows are keyed by sys_id; a later row with the same id replaces the earlier one.
        values.insert(rs->getString(0), row);
    }
    return rs->failed() ? readFailed(rs->error()) : QString();
}

// "SELECT sys_id, columns... FROM table WHERE current, flagged AND sys_id IN (",
// to be followed by the ids and ")".
QString indexedRecords(const QString& table, const QStringList& columns)
{
    QString sql = QStringLiteral("SELECT [sys_id]");
    for (const QString& column : columns)
        sql += QStringLiteral(", ") + DbSql::ident(column);
    return sql + QStringLiteral(" FROM ") + DbSql::ident(table)
           + QStringLiteral(" WHERE [sys_isdel] = 0 AND [sys_fullsearchindex] <> 0 AND [sys_id] IN (");
}

} // namespace

QString DbIndexPending::tableOf(const BuVeskArchiveCategoryLevelData* level)
{
    // A null level or category gives an empty base and level 0, so the result is "_0". Table
    // "arch" at level 2 gives "arch_2".
    const QString base = level && level->category ? level->category->category.tableName : QString();
    return base + QLatin1Char('_') + QString::number(level ? level->levelTemplate.level : 0);
}

QString DbIndexPending::add(const QString& table, const QStringList& ids, Kind kind)
{
    // Duplicates are removed so one call notes a record only once.
    QStringList unique = ids;
    unique.removeDuplicates();
    // The VALUES rows expose their value as column1. The table is bound to :0, the kind is inlined
    // as a number, and the ids start at :1.
    return runChunked(QStringLiteral("INSERT INTO ") + kNotes
                          + QStringLiteral("([aid], [tablename], [kind]) SELECT column1, :0, ") + QString::number(kind)
                          + QStringLiteral(" FROM (VALUES {ids})"),
                      {table}, unique, true);
}

QString DbIndexPending::addIndexed(const QString& table, const QStringList& ids, Kind kind)
{
    QStringList unique = ids;
    unique.removeDuplicates();
    // Up to kProbeLimit (2000) distinct ids are looked up directly by their ids.
    if (unique.size() <= kProbeLimit) {
        // A few records: each looked up by its id.
        return runChunked(QStringLiteral("INSERT INTO ") + kNotes + QStringLiteral("([aid], [tablename], [kind]) SELECT [sys_id], :0, ")
                              + QString::number(kind) + QStringLiteral(" FROM ") + DbSql::ident(table)
                              + QStringLiteral(" WHERE [sys_fullsearchindex] <> 0 AND [sys_id] IN ({ids})"),
                          {table}, unique);
    }
    // Many records: one pass over the level's flagged records, which costs
    // less than looking up each id, and reads no record's values.
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("SELECT [sys_id] FROM ") + DbSql::ident(table)
                                 + QStringLiteral(" WHERE [sys_fullsearchindex] <> 0")));
    if (!rs)
        return readFailed(QString());
    QSet<QString> flagged;
    while (rs->next())
        flagged.insert(rs->getString(0).toUpper());
    if (rs->failed())
        return readFailed(rs->error());
    QStringList noted;
    for (const QString& id : qAsConst(unique)) {
        if (flagged.contains(id.toUpper()))
            noted.append(id);
    }
    // add chunks the matching ids and removes duplicates again.
    return add(table, noted, kind);
}

QString DbIndexPending::addFlagged(const QString& table, Kind kind, const QString& column, const QStringList& values)
{
    const QString statement = QStringLiteral("INSERT INTO ") + kNotes
                              + QStringLiteral("([aid], [tablename], [kind]) SELECT [sys_id], :0, ")
                              + QString::number(kind) + QStringLiteral(" FROM ") + DbSql::ident(table)
                              + QStringLiteral(" WHERE [sys_isdel] = 0 AND [sys_fullsearchindex] <> 0");
    // Without a column, one statement covers the whole table; the table is still bound at :0.
    if (column.isEmpty()) {
        DBHelper db;
        void* prepared = db.parpare(statement);
        // A failed prepare counts as a write failure, and endParpare runs on both outcomes.
        const bool ok = prepared && DbSql::execPrepared(prepared, {table}, false) >= 0;
        const QString error = ok ? QString() : writeFailed(QString());
        db.endParpare(prepared);
        return error;
    }
    // With a column but no values, runChunked runs nothing and notes no record.
    QStringList unique = values;
    unique.removeDuplicates();
    return runChunked(statement + QStringLiteral(" AND ") + DbSql::ident(column) + QStringLiteral(" IN ({ids})"),
                      {table}, unique);
}

QString DbIndexPending::lastId(qint64& id)
{
    DBHelper db;
    // coalesce makes an empty notes table yield 0 instead of NULL.
    ScopedResultSet rs(db.select(QStringLiteral("SELECT coalesce(max([id]), 0) FROM ") + kNotes));
    // A cursor that opens but returns no row is reported with the cursor's own error.
    if (!rs || !rs->next())
        return readFailed(rs ? rs->error() : QString());
    id = rs->getLongLong(0);
    return QString();
}

QString DbIndexPending::any(bool& found)
{
    DBHelper db;
    // EXISTS yields 0 or 1, so at most one row is checked.
    ScopedResultSet rs(db.select(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + kNotes + QLatin1Char(')')));
    if (!rs || !rs->next())
        return readFailed(rs ? rs->error() : QString());
    found = rs->getInt(0) != 0;
    return QString();
}

QString DbIndexPending::read(qint64 after, int limit, QList<Note>& notes)
{
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("SELECT [id], [aid], [tablename] FROM ") + kNotes
                                 + QStringLiteral(" WHERE [id] > ") + QString::number(after)
                                 + QStringLiteral(" ORDER BY [id] LIMIT ") + QString::number(qMax(1, limit))));
    if (!rs)
        return readFailed(QString());
    while (rs->next()) {
        Note note;
        note.id = rs->getLongLong(0);
        note.aid = rs->getString(1);
        note.table = rs->getString(2);
        notes.append(note);
    }
    return rs->failed() ? readFailed(rs->error()) : QString();
}

QString DbIndexPending::remove(const QString& table, qint64 first, qint64 last)
{
    DBHelper db;
    const int rows = db.update(QStringLiteral("DELETE FROM ") + kNotes + QStringLiteral(" WHERE [tablename] = ")
                               + DbSql::quote(table) + QStringLiteral(" AND [id] BETWEEN ") + QString::number(first)
                               + QStringLiteral(" AND ") + QString::number(last));
    // A negative count from update is taken as failure; zero deleted rows is success.
    return rows < 0 ? writeFailed(QString()) : QString();
}

QString DbIndexPending::tableExists(const QString& table, bool& exists)
{
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ")
                                 + DbSql::quote(table) + QStringLiteral(" COLLATE NOCASE")));
    if (!rs || !rs->next())
        return readFailed(rs ? rs->error() : QString());
    exists = rs->getInt(0) > 0;
    return QString();
}

QString DbIndexPending::indexedValues(const QString& table, qint64 first, qint64 last, const QStringList& columns,
                                      QHash<QString, QStringList>& values)
{
    // The range's noted aids form the IN sub-query, so only records with a note in the range are
    // read.
    return readIndexed(indexedRecords(table, columns) + notedIds(table, first, last) + QLatin1Char(')'), columns.size(),
                       values);
}

QString DbIndexPending::indexedValues(const QString& table, const QStringList& ids, const QStringList& columns,
                                      QHash<QString, QStringList>& values)
{
    // The ids go in literal IN lists of 500, and results accumulate in values. The first failure
    // returns with the earlier chunks' values kept.
    for (int at = 0; at < ids.size(); at += kChunk) {
        const QString error
            = readIndexed(indexedRecords(table, columns) + quotedList(ids.mid(at, kChunk)) + QLatin1Char(')'),
                          columns.size(), values);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString DbIndexPending::notedTables(QStringList& tables)
{
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("SELECT DISTINCT [tablename] FROM ") + kNotes));
    if (!rs)
        return readFailed(QString());
    while (rs->next())
        tables.append(rs->getString(0));
    return rs->failed() ? readFailed(rs->error()) : QString();
}

QString DbIndexPending::notedRecords(const QString& table, QStringList& indexed, QStringList& others)
{
    DBHelper db;
    ScopedResultSet rs(
        db.select(QStringLiteral("SELECT p.[aid], EXISTS (SELECT 1 FROM ") + DbSql::ident(table)
                  + QStringLiteral(" r WHERE r.[sys_id] = p.[aid] AND r.[sys_isdel] = 0"
                                   " AND r.[sys_fullsearchindex] <> 0) FROM (SELECT DISTINCT [aid] FROM ")
                  + kNotes + QStringLiteral(" WHERE [tablename] = ") + DbSql::quote(table) + QStringLiteral(") p")));
    if (!rs)
        return readFailed(QString());
    while (rs->next())
        (rs->getInt(1) ? indexed : others).append(rs->getString(0));
    return rs->failed() ? readFailed(rs->error()) : QString();
}

QString DbIndexPending::setRunFlags(const QString& table, const QStringList& written, const QStringList& dropped,
                                    qint64 since, QStringList& flagged)
{
    // A record whose files another program changed after the run began may
    // have been read with its former files: it stays unflagged.
    QString error
        = runChunked(QStringLiteral("UPDATE ") + DbSql::ident(table)
                         + QStringLiteral(" SET [sys_fullsearchindex] = 1 WHERE [sys_isdel] = 0 AND [sys_id] "
                                          "IN ({ids}) AND [sys_id] NOT IN (SELECT [aid] FROM ")
                         + kNotes + QStringLiteral(" WHERE [tablename] = :0 AND [kind] = ") + QString::number(Files)
                         + QStringLiteral(" AND [id] > ") + QString::number(since) + QLatin1Char(')'),
                     {table}, written);
    if (error.isEmpty())
        error = runChunked(QStringLiteral("UPDATE ") + DbSql::ident(table)
                               + QStringLiteral(" SET [sys_fullsearchindex] = 0 WHERE [sys_id] IN ({ids})"),
                           {}, dropped);
    if (!error.isEmpty())
        return error;
    QHash<QString, QStringList> now;
    // Empty columns read only sys_id, which is enough to learn which written records are current
    // and flagged now.
    error = indexedValues(table, written, {}, now);
    // flagged follows the order of written. An id counts only when the store returns it spelled
    // exactly as in written.
    for (const QString& id : written) {
        if (now.contains(id))
            flagged.append(id);
    }
    // On a read error, flagged still holds the ids found before the failure.
    return error;
}
