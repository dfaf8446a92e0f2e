/*
 * Carries out the level's writes: records, order numbers, numbering columns, attachment-file rows
 * and the full-text flag. Most writes first call settingsHold, which runs checkSettings only once
 * per transaction by remembering the transaction serial in settingsHeldIn. They then build SQL
 * through statements (LevelStatements) and run it with DbSql, returning "" on success or a fixed
 * error text. Direct writes go through changeRows, which needs at least one changed row. Prepared
 * forms bind the record id to ":0" and further values to ":1", ":2", and so on, and callers
 * release them with freePrepareObj; insert instead keeps its statements in insertStatements.
 */
#include "dbarchivescategorylevel.h"

#include <QDebug>

#include "dbsql.h"
#include "dbsysarchivescategory.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"
#include "zerofill.h"

// The writes of the record store of one level: records, order numbers, the
// numbering updates and the attachment-file rows with the record's counters.

namespace {

// Zone markers from this value up use insert's "c|" statement-cache keys; lower markers use the
// "a|" keys.
const int collectionZoneStart = 1000000000;

// Pads a short value list, so every column placeholder is bound: three columns with two values
// bind the third as an empty QString.
QString valueAt(const QStringList& values, int i)
{
    return i < values.size() ? values.at(i) : QString();
}

// placeholder(2) gives ":2", matching the binding order of the prepared forms.
QString placeholder(int i)
{
    return QLatin1Char(':') + QString::number(i);
}

// Runs a write that must change at least one row; otherwise a debug line and failText.
QString changeRows(const QString& sql, const char* debugLabel, const QString& failText)
{
    // A result under 1 counts as failure: either the statement failed or it matched no row, as
    // with an unknown record id.
    if (DbSql::exec(sql) < 1) {
        qDebug() << debugLabel << sql;
        return failText;
    }
    return QString();
}

// Runs a prepared write; failText when it failed.
QString runBound(void* statement, const QStringList& values, const QString& failText)
{
    // Only a negative result fails here; zero changed rows is accepted, and no changed-row count
    // is asked for (false).
    return DbSql::execPrepared(statement, values, false) < 0 ? failText : QString();
}

// Runs a prepared update that must change a row (changes() on the same connection).
QString runChange(void* statement, const QStringList& values, const QString& failText)
{
    // Needs a positive changed-row count, so a prepared update or remove of an unknown id returns
    // failText.
    return DbSql::execPrepared(statement, values, true) > 0 ? QString() : failText;
}

void* prepareText(const QString& sql)
{
    // The statement builders return "" on an error such as an unknown column, so the prepared
    // forms yield nullptr without touching the database.
    if (sql.isEmpty())
        return nullptr;
    DBHelper db;
    void* statement = db.parpare(sql);
    if (!statement)
        qDebug() << "prepare fail:" << sql;
    return statement;
}

} // namespace

// ---------------------------------------------------------------------------
// The settings every write is made with

QString DbArchivesCategoryLevel::checkSettings()
{
    // A level with no level data or no category refuses every write with the removed-category
    // text.
    const BuVeskArchiveCategoryData* category = level ? level->category : nullptr;
    if (!category)
        return DbSysArchivesCategory::removedCategoryText();
    return DbSysArchivesCategory(user).checkSettings(category->category);
}

QString DbArchivesCategoryLevel::settingsHold()
{
    // A transaction holds the write lock from its start: a settings change of
    // another program cannot come between the check and the writes after it.
    const quint64 transaction = DBHelper::transactionSerial();
    // Serial 0 means no transaction is open, so every call then asks the store. Example: the first
    // write in transaction 42 checks and stores 42, later writes in 42 return "" at once, and
    // transaction 43 asks again.
    if (transaction != 0 && transaction == settingsHeldIn)
        return QString();
    const QString error = checkSettings();
    // A failed check resets the marker, so the next call asks again instead of trusting an earlier
    // success.
    settingsHeldIn = error.isEmpty() ? transaction : 0;
    return error;
}

// ---------------------------------------------------------------------------
// Records and order numbers

QString DbArchivesCategoryLevel::insert(QString newSysId, QStringList columnIds, QStringList values, int zoneMarker)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    if (columnIds.isEmpty())
        return QStringLiteral("列数为0");
    // The statement is kept prepared for further inserts of the same columns and zone.
    const bool collection = zoneMarker >= collectionZoneStart;
    // The cached statement is looked up again only when the zone kind or column ids differ from
    // the last insert. The key uses physical names, for example "a|C1|C3", so id lists that map to
    // the same physical columns share one statement.
    if (!lastInsertStatement || collection != lastInsertCollection || columnIds != lastInsertColumnIds) {
        QStringList names;
        if (!statements.physicalColumns(columnIds, names))
            return QStringLiteral("存在未知列");
        const QString key = (collection ? QStringLiteral("c|") : QStringLiteral("a|")) + names.join(QLatin1Char('|'));
        void* statement = insertStatements.value(key);
        if (!statement) {
            statement = prepareInsert(columnIds, zoneMarker);
            if (!statement)
                return QStringLiteral("加入失败");
            insertStatements.insert(key, statement);
        }
        lastInsertStatement = statement;
        lastInsertCollection = collection;
        lastInsertColumnIds = columnIds;
    }
    // The id goes to ":0", then one value per column, padded by valueAt.
    QStringList bound;
    bound.reserve(columnIds.size() + 1);
    bound.append(newSysId);
    for (int i = 0; i < columnIds.size(); ++i)
        bound.append(valueAt(values, i));
    // Zero inserted rows is not treated as failure, because runBound fails only on a negative
    // result.
    const QString error = runBound(lastInsertStatement, bound, QStringLiteral("加入失败"));
    if (!error.isEmpty())
        qDebug() << "insert fail:" << tableName;
    return error;
}

void* DbArchivesCategoryLevel::prepareInsert(QStringList columnIds, int zoneMarker)
{
    QStringList names;
    if (columnIds.isEmpty() || !statements.physicalColumns(columnIds, names))
        return nullptr;
    // The empty id and value arguments, with true, ask for the placeholder form of the statement,
    // as prepareUpdate does for updates.
    const QString sql = statements.insert(names, zoneMarker, true, QString(), QStringList());
    DBHelper db;
    void* statement = db.parpare(sql);
    if (!statement)
        qDebug() << "insert fail:" << sql;
    return statement;
}

QString DbArchivesCategoryLevel::insert(void* statement, QString newSysId, QStringList values)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // The values follow the id unpadded, so their count must match the columns the statement was
    // prepared with.
    const QString error = runBound(statement, QStringList{newSysId} + values, QStringLiteral("加入失败"));
    if (!error.isEmpty())
        qDebug() << "insert fail:" << tableName;
    return error;
}

QString DbArchivesCategoryLevel::update(QString recordSysId, QStringList columnIds, QStringList values,
                                        bool toArrangedEnd)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    QStringList names;
    if (!statements.physicalColumns(columnIds, names))
        return QStringLiteral("存在未知列");
    // Id and values go into the SQL text itself; an id that matches no row gives "更新失败".
    const QString sql = statements.update(names, toArrangedEnd, false, recordSysId, values);
    return changeRows(sql, "fail:", QStringLiteral("更新失败"));
}

QString DbArchivesCategoryLevel::remove(QString recordSysId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // The id is quoted into the SQL; a record that is not removed because it matches nothing gives
    // "删除失败".
    const QString sql = statements.remove(DbSql::quote(recordSysId));
    return changeRows(sql, "remove fail:", QStringLiteral("删除失败"));
}

QString DbArchivesCategoryLevel::adjustOrder(int from, int to, int zoneMarker)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // Equal positions return a non-empty text and run no SQL, so a caller that tests for "" sees
    // it as an error.
    if (from == to)
        return QStringLiteral("not need move");
    // Shifts the order numbers between from and to within the zone; at least one row must change.
    return changeRows(statements.shiftOrders(from, to, zoneMarker),
                      "updateOrder fail:", QStringLiteral("更新Order列失败"));
}

QString DbArchivesCategoryLevel::updateOrder(QString recordSysId, int order)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    const QString sql = statements.updateOrder(DbSql::quote(recordSysId), QString::number(order));
    return changeRows(sql, "updateOrder fail:", QStringLiteral("更新Order列失败"));
}

QString DbArchivesCategoryLevel::clearPhysicalColumn(QString realColumnName)
{
    // This runs without settingsHold, and only a negative result fails, so a level with no records
    // succeeds.
    if (realColumnName.isEmpty())
        return QStringLiteral("存在未知列");
    const QString sql = statements.clearColumn(realColumnName);
    if (DbSql::exec(sql) < 0) {
        qDebug() << "clear column fail:" << sql;
        return QStringLiteral("清空字段失败");
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Prepared forms of the updates

void* DbArchivesCategoryLevel::prepareUpdate(QStringList columnIds, bool toArrangedEnd)
{
    QStringList names;
    if (!statements.physicalColumns(columnIds, names))
        return nullptr;
    // nullptr when any column id is unknown.
    return prepareText(statements.update(names, toArrangedEnd, true, QString(), QStringList()));
}

QString DbArchivesCategoryLevel::update(void* statement, QString recordSysId, QStringList values)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // The id is followed by the new values in column order, as prepareUpdate listed them.
    return runChange(statement, QStringList{recordSysId} + values, QStringLiteral("更新失败"));
}

void* DbArchivesCategoryLevel::prepareRemove()
{
    return prepareText(statements.remove(placeholder(0)));
}

QString DbArchivesCategoryLevel::remove(void* statement, QString recordSysId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("删除失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateOrder()
{
    // The order is bound as text and cast to an integer in SQL; order 5 is bound as "5".
    return prepareText(statements.updateOrder(placeholder(0), QStringLiteral("cast(:1 as integer)")));
}

QString DbArchivesCategoryLevel::updateOrder(void* statement, QString recordSysId, int order)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    return runChange(statement, QStringList{recordSysId, QString::number(order)}, QStringLiteral("更新Order列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateInc(QString columnId)
{
    QString error;
    // The builder's error text is dropped; the caller sees only a null statement.
    return prepareText(statements.inc(columnId, placeholder(0), &error));
}

QString DbArchivesCategoryLevel::updateInc(void* statement, QString recordSysId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("更新自增列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateFillZero(QString columnId)
{
    QString error;
    return prepareText(statements.fillZero(columnId, placeholder(0), QStringLiteral("cast(:1 as integer)"), &error));
}

QString DbArchivesCategoryLevel::updateFillZero(void* statement, QString recordSysId, int length)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // A non-positive length writes nothing and returns "", but only after the settings check.
    if (length <= 0)
        return QString();
    return runChange(statement, QStringList{recordSysId, QString::number(length)}, QStringLiteral("更新补零列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateCombine(QString columnId)
{
    QString error;
    return prepareText(statements.combine(columnId, placeholder(0), &error));
}

QString DbArchivesCategoryLevel::updateCombine(void* statement, QString recordSysId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    return runChange(statement, QStringList{recordSysId}, QStringLiteral("更新组合列失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateNumbering(QString columnId)
{
    return prepareText(statements.numbering(columnId));
}

QString DbArchivesCategoryLevel::updateNumbering(void* statement, QString recordSysId, QString value)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    return runChange(statement, QStringList{recordSysId, value}, QStringLiteral("更新失败"));
}

void* DbArchivesCategoryLevel::prepareUpdateNumberingAt(QString columnId)
{
    return prepareText(statements.numberingAt(columnId));
}

QString DbArchivesCategoryLevel::updateNumberingAt(void* statement, qint64 row, QString value)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // The row number is bound as text to ":0" and the new value to ":1".
    return runChange(statement, QStringList{QString::number(row), value}, QStringLiteral("更新失败"));
}

void DbArchivesCategoryLevel::freePrepareObj(void* statement)
{
    // A null statement is accepted, so the result of a failed prepare can be freed
    // unconditionally.
    if (!statement)
        return;
    DBHelper db;
    db.endParpare(statement);
}

// ---------------------------------------------------------------------------
// Numbering updates

QString DbArchivesCategoryLevel::updateInc(QString recordSysId, QString columnId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    QString error;
    const QString sql = statements.inc(columnId, DbSql::quote(recordSysId), &error);
    if (sql.isEmpty())
        return error;
    return changeRows(sql, "updateInc fail:", QStringLiteral("更新自增列失败"));
}

QString DbArchivesCategoryLevel::updateFillZero(QString recordSysId, QString columnId, int length)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    bool found = false;
    // The column is checked before the length, so an unknown column is reported even when length
    // is 0.
    statements.physicalColumn(columnId, &found);
    if (!found)
        return LevelStatements::unknownColumn(columnId);
    if (length <= 0)
        return QString();
    QString error;
    // The length is clamped to ZeroFill::maxLength, so a request longer than that pads only to the
    // maximum.
    const QString sql = statements.fillZero(columnId, DbSql::quote(recordSysId),
                                            QString::number(qMin(length, int(ZeroFill::maxLength))), &error);
    return changeRows(sql, "updateFillZero fail:", QStringLiteral("更新补零列失败"));
}

QString DbArchivesCategoryLevel::updateCombine(QString recordSysId, QString columnId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    QString error;
    const QString sql = statements.combine(columnId, DbSql::quote(recordSysId), &error);
    if (sql.isEmpty())
        return error;
    return changeRows(sql, "updateCombine fail:", QStringLiteral("更新组合列失败"));
}

// ---------------------------------------------------------------------------
// Attachment-file rows

QString DbArchivesCategoryLevel::addFiles(QString recordSysId, QStringList fileNames)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    const QString error = files.add(recordSysId, fileNames);
    if (!error.isEmpty())
        return error;
    bool ok = false;
    // The counter is set from a fresh count of the record's rows, not from fileNames.size(), so
    // files added earlier are included. If counting fails, the new rows stay and the counter is
    // left as it was.
    const int count = files.count(recordSysId, &ok);
    if (!ok)
        return QStringLiteral("附件加入失败");
    return updateFileCount(recordSysId, count);
}

QString DbArchivesCategoryLevel::removeFiles(QString recordSysId)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    const QString error = files.remove(recordSysId);
    if (!error.isEmpty())
        return error;
    // After the rows are removed, the record's counter is set to 0.
    return updateFileCount(recordSysId, 0);
}

QString DbArchivesCategoryLevel::getFiles(QString recordSysId, QStringList& out)
{
    // A read, so the settings are not checked.
    return files.names(recordSysId, out);
}

QString DbArchivesCategoryLevel::updateFileCount(QString recordSysId, int count)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    // Only a negative result fails, so an id that matches no record still returns "".
    if (DbSql::exec(statements.fileCount(recordSysId, count)) < 0)
        return QStringLiteral("更新附件数失败");
    return QString();
}

QString DbArchivesCategoryLevel::updateFullSearchIndexFlag(QString recordSysId, bool indexed)
{
    const QString refused = settingsHold();
    if (!refused.isEmpty())
        return refused;
    if (DbSql::exec(statements.fullSearchIndexFlag(recordSysId, indexed)) < 0)
        return QStringLiteral("更新索引标记失败");
    return QString();
}

QString DbArchivesCategoryLevel::eachUnindexed(const std::function<void(const QString& id)>& visit)
{
    const QString failText = QStringLiteral("读取档案失败");
    DBHelper db;
    // Visits rows not marked deleted whose flag is 0; ScopedResultSet releases the result set when
    // the method returns.
    ScopedResultSet rs(db.select(QStringLiteral("select [sys_id] from ") + DbSql::ident(statements.tableName)
                                 + QStringLiteral(" where [sys_isdel]=0 and [sys_fullsearchindex]=0")));
    if (!rs)
        return failText;
    while (rs->next())
        visit(rs->getString(0));
    // Ids visited before a read failure stay visited, and the failure text is returned afterwards.
    return rs->failed() ? failText : QString();
}

QString DbArchivesCategoryLevel::clearFullSearchIndexFlags()
{
    // Runs without the settings check, unlike the per-record flag update.
    if (DbSql::exec(statements.clearFullSearchIndexFlags()) < 0)
        return QStringLiteral("更新索引标记失败");
    return QString();
}
