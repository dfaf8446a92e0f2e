#ifndef DBSQL_H
#define DBSQL_H

#include <QString>
#include <QStringList>

// The one place where the store turns names and values into SQL text.
// Identifiers come from configuration and are quoted here; values are escaped
// here (or bound); LIKE patterns get their wildcards escaped; the filter
// operators and the and/or joiner are whitelisted here.
class DbSql
{
public:
    // A table or column name as a quoted identifier: "[name]", or the standard
    // double-quoted form when the name holds a closing bracket.
    static QString ident(const QString& name);
    // A text value between single quotes, made safe for the statement.
    static QString quote(const QString& value);
    // A value to be matched literally by LIKE: '\', '%' and '_' are escaped with '\'.
    static QString likeEscape(const QString& value);
    // The text that follows a LIKE pattern so that the escapes above take effect.
    static QString likeEscapeClause();
    // "and" or "or" (any letter case accepted); anything else gives "and".
    static QString joiner(const QString& logic);
    // The comparison operator in canonical form ("=", "<>", ">", "<", ">=", "<=", "like"),
    // or an empty text when the operator is not allowed.
    static QString comparison(const QString& op);
    // A new row identifier: UUID text, upper case, without braces.
    static QString newId();
    // Today's local date as "yyyy-MM-dd".
    static QString today();

    // Runs one statement through a helper made for it; rows changed, negative on failure.
    static int exec(const QString& sql);
    // Runs one statement with the values bound to ":0", ":1", ... (secrets never
    // enter the statement text); rows changed, negative on failure.
    static int execBound(const QString& sql, const QStringList& values);
    // Binds the values to ":0", ":1", ... of a prepared statement and runs it. With
    // countChanges the rows changed, else 1; negative on failure.
    static int execPrepared(void* statement, const QStringList& values, bool countChanges);
};

#endif // DBSQL_H
