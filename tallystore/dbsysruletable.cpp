/*
 * Builds and runs the statements that the configuration table classes share. Table and column
 * names go through DbSql::ident, and values arrive as SQL text already formatted by text(),
 * number() or flag(). change() is the one place where a write's row count becomes an empty text or
 * the caller's fail text.
 */
#include "dbsysruletable.h"

#include <QDebug>

#include "dbsql.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

QString DbSysRuleTable::insert(const QString& table, const QStringList& columns, const QStringList& values,
                               const QString& failText)
{
    // Columns and values are joined by position, so both lists must have the same length and
    // order; the values go in as given, without further quoting.
    const QString sql = QStringLiteral("insert into %1(%2) values(%3)")
                            .arg(DbSql::ident(table), columnList(columns), values.join(QLatin1Char(',')));
    return change(sql, failText);
}

QString DbSysRuleTable::removeLevel(const QString& table, const QString& archiveId, int level, const QString& failText)
{
    return change(QStringLiteral("delete from %1 where [archiveid]=%2 and [level]=%3")
                      .arg(DbSql::ident(table), text(archiveId), number(level)),
                  failText);
}

QString DbSysRuleTable::removeRow(const QString& table, const QString& archiveId, int level, const QString& sysId,
                                  const QString& failText)
{
    return change(QStringLiteral("delete from %1 where [archiveid]=%2 and [level]=%3 and [sys_id]=%4")
                      .arg(DbSql::ident(table), text(archiveId), number(level), text(sysId)),
                  failText);
}

ScopedResultSet DbSysRuleTable::selectLevel(DBHelper& db, const QString& table, const QStringList& columns,
                                            const QString& archiveId, int level, const QString& orderBy)
{
    // orderBy is pasted in as given, so callers pass it already bracketed, such as
    // [order],[sys_order].
    QString sql = QStringLiteral("select %1 from %2 where [archiveid]=%3 and [level]=%4 order by %5")
                      .arg(columnList(columns), DbSql::ident(table), text(archiveId), number(level), orderBy);
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        qDebug() << "configuration read failed:" << table;
    return rs;
}

QString DbSysRuleTable::change(const QString& sql, const QString& failText)
{
    // Any count of zero or less gives failText, so a delete that matches no row reads as a
    // failure.
    return DbSql::exec(sql) > 0 ? QString() : failText;
}

QString DbSysRuleTable::readFailText(const QString& table)
{
    return QStringLiteral("读取配置失败[%1]").arg(table);
}

QString DbSysRuleTable::text(const QString& value)
{
    return DbSql::quote(value);
}

QString DbSysRuleTable::number(int value)
{
    return QString::number(value);
}

QString DbSysRuleTable::flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString DbSysRuleTable::columnList(const QStringList& columns)
{
    // For example, {sys_id, len} becomes the two identifiers from DbSql::ident joined by a comma,
    // with no spaces.
    QStringList quoted;
    quoted.reserve(columns.size());
    for (const QString& column : columns)
        quoted.append(DbSql::ident(column));
    return quoted.join(QLatin1Char(','));
}
