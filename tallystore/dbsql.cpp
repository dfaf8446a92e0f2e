/*
 * Helpers that build SQL text and run statements on the calling thread's connection. They quote
 * identifiers and values, escape LIKE patterns, allow only listed joiners and operators, and make
 * new ids and today's date. execPrepared binds values by position to :0, :1 and so on. exec,
 * execBound and execPrepared return -1 on failure.
 */
#include "dbsql.h"

#include <QDate>
#include <QDebug>
#include <QUuid>

#include "sqlaide/dbhelper.h"
#include "sqlaide/dbresultset.h"

QString DbSql::ident(const QString& name)
{
    // A name without ']' is bracketed, so "a b" becomes [a b]. Otherwise it is double-quoted with
    // any '"' doubled, so x]y becomes "x]y".
    if (!name.contains(QLatin1Char(']')))
        return QLatin1Char('[') + name + QLatin1Char(']');
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString DbSql::quote(const QString& value)
{
    // Escaping inside the quotes is left to DBHelper::sqlEscape.
    return QLatin1Char('\'') + DBHelper::sqlEscape(value) + QLatin1Char('\'');
}

QString DbSql::likeEscape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 4);
    for (const QChar c : value) {
        // For example, 50%_a becomes 50\%\_a. Such a pattern needs likeEscapeClause after it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString DbSql::likeEscapeClause()
{
    return QStringLiteral(" escape '\\'");
}

QString DbSql::joiner(const QString& logic)
{
    // Any value other than "or", in any case, becomes "and".
    if (logic.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("or");
    return QStringLiteral("and");
}

QString DbSql::comparison(const QString& op)
{
    static const QStringList allowed = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"),
                                        QStringLiteral("<"), QStringLiteral(">="), QStringLiteral("<=")};
    // The listed operators must match exactly and "like" in any case is normalised. Anything else
    // returns an empty string, which the caller must check.
    if (allowed.contains(op))
        return op;
    if (op.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("like");
    return QString();
}

QString DbSql::newId()
{
    // The id is a hyphenated, upper-case UUID without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString DbSql::today()
{
    // The current local date, in yyyy-MM-dd form.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

int DbSql::exec(const QString& sql)
{
    QString statement = sql;
    DBHelper db;
    return db.update(statement);
}

int DbSql::execBound(const QString& sql, const QStringList& values)
{
    DBHelper db;
    void* statement = db.parpare(sql);
    if (!statement)
        return -1;
    const int changed = execPrepared(statement, values, true);
    db.endParpare(statement);
    return changed;
}

int DbSql::execPrepared(void* statement, const QStringList& values, bool countChanges)
{
    if (!statement)
        return -1;
    // The names ":0" to ":99" are built once; higher positions are formatted on demand.
    static const QStringList placeholders = [] {
        QStringList names;
        for (int i = 0; i < 100; ++i)
            names.append(QLatin1Char(':') + QString::number(i));
        return names;
    }();
    DBHelper db;
    for (int i = 0; i < values.size(); ++i)
        db.bindValue(statement, i < placeholders.size() ? placeholders.at(i) : QLatin1Char(':') + QString::number(i),
                     values.at(i));
    const QString error = db.execParpare(statement);
    if (!error.isEmpty()) {
        qDebug() << "statement failed:" << error;
        return -1;
    }
    // Without countChanges, success returns 1 rather than the number of rows changed.
    return countChanges ? DBHelper::changesOf(statement) : 1;
}
