#include "dbsql.h"

#include <QDate>
#include <QUuid>

#include "dbhelper.h"
#include "dbresultset.h"

QString DbSql::ident(const QString& name)
{
    if (!name.contains(QLatin1Char(']')))
        return QLatin1Char('[') + name + QLatin1Char(']');
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString DbSql::quote(const QString& value)
{
    return QLatin1Char('\'') + DBHelper::sqlEscape(value) + QLatin1Char('\'');
}

QString DbSql::likeEscape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 4);
    for (const QChar c : value) {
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
    if (logic.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("or");
    return QStringLiteral("and");
}

QString DbSql::comparison(const QString& op)
{
    static const QStringList allowed = {QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<"),
                                        QStringLiteral(">="), QStringLiteral("<=")};
    if (allowed.contains(op))
        return op;
    if (op.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("like");
    return QString();
}

QString DbSql::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString DbSql::today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

int DbSql::exec(const QString& sql)
{
    QString statement = sql;
    DBHelper db;
    return db.update(statement);
}
