/*
 * Compares a live SQLite database with a schema script and adds what the database lacks. run()
 * executes the script in a throwaway in-memory database and reads its tables and indexes back from
 * sqlite_master. It then checks each one against the live database: a missing table or index is
 * created from its stored SQL. A table that exists gets ALTER TABLE ADD COLUMN for each column
 * name it lacks, using the names that columnDefinitions() and definitionName() take from the
 * CREATE TABLE text.
 */
#include "schemaupgrade.h"

#include "dbconnection.h"

#include <sqlite3.h>

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

namespace {

struct SchemaObject
{
    QString type;
    QString name;
    QString sql;
};

QList<SchemaObject> schemaObjects(sqlite3* db, QString* error)
{
    QList<SchemaObject> objects;
    sqlite3_stmt* stmt = nullptr;
    // Ordering by rowid returns objects in the order the script created them, so a table comes
    // before the indexes on it; names starting with sqlite_ are SQLite's own objects.
    if (sqlite3_prepare_v2(db,
                           "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                           "AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                           -1, &stmt, nullptr)
        != SQLITE_OK) {
        *error = DBConnection::errorText(db);
        return objects;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        SchemaObject o;
        o.type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        o.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        o.sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
        objects.append(o);
    }
    sqlite3_finalize(stmt);
    return objects;
}

// Lower-case names of the columns of table in db; empty when it does not exist.
QSet<QString> tableColumns(sqlite3* db, const QString& table)
{
    QSet<QString> columns;
    sqlite3_stmt* stmt = nullptr;
    // The table name is bound, not pasted into the SQL, and each column name is lowered so that
    // run() matches names regardless of case.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return columns;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        columns.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toLower());
    sqlite3_finalize(stmt);
    return columns;
}

bool objectExists(sqlite3* db, const QString& type, const QString& name)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2 COLLATE NOCASE", -1, &stmt,
                           nullptr)
        != SQLITE_OK)
        return false;
    const QByteArray t = type.toUtf8();
    const QByteArray n = name.toUtf8();
    sqlite3_bind_text(stmt, 1, t.constData(), t.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, n.constData(), n.size(), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

bool isTableConstraint(const QString& definition)
{
    // Only the first word is looked at: "PRIMARY KEY (a, b)" and "CONSTRAINT fk FOREIGN KEY ..."
    // are constraints, while a column definition starts with its name.
    const QString head = definition.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return head == QLatin1String("PRIMARY") || head == QLatin1String("UNIQUE") || head == QLatin1String("CHECK")
           || head == QLatin1String("FOREIGN") || head == QLatin1String("CONSTRAINT");
}

QString quoteIdentifier(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

} // namespace

SchemaUpgrade::SchemaUpgrade(const QString& schemaSql)
    : m_schema(schemaSql)
{ }

QStringList SchemaUpgrade::columnDefinitions(const QString& createTable)
{
    QStringList parts;
    const int open = createTable.indexOf(QLatin1Char('('));
    if (open < 0)
        return parts;
    QString current;
    int depth = 0;
    const int n = createTable.size();
    // Example: "CREATE TABLE t(a INT, b TEXT DEFAULT 'x,y', CHECK(a>0))" yields "a INT", "b TEXT
    // DEFAULT 'x,y'" and "CHECK(a>0)". The quoted comma is copied whole, the CHECK parentheses
    // raise depth to 1 and back, and the final ')' at depth 0 ends the scan.
    for (int i = open + 1; i < n; ++i) {
        const QChar c = createTable.at(i);
        // Quoted identifiers and literals are copied whole.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            // An unclosed quote runs to the end of the text, and the outer loop then stops.
            while (j < n && createTable.at(j) != close)
                ++j;
            current += createTable.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && createTable.at(i + 1) == QLatin1Char('-')) {
            while (i < n && createTable.at(i) != QLatin1Char('\n'))
                ++i;
            // A comment stands as one space so the words on either side stay apart.
            current += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && createTable.at(i + 1) == QLatin1Char('*')) {
            const int end = createTable.indexOf(QLatin1String("*/"), i + 2);
            // i is left on the comment's closing '/', which the loop's ++i then passes; an
            // unclosed comment ends the scan.
            i = end < 0 ? n : end + 1;
            current += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (depth == 0)
                break;
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts.append(current.simplified());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        parts.append(current.simplified());
    return parts;
}

QString SchemaUpgrade::definitionName(const QString& definition)
{
    const QString d = definition.trimmed();
    if (d.isEmpty())
        return QString();
    const QChar first = d.at(0);
    if (first == QLatin1Char('[') || first == QLatin1Char('"') || first == QLatin1Char('`')) {
        const QChar close = first == QLatin1Char('[') ? QLatin1Char(']') : first;
        const int end = d.indexOf(close, 1);
        // "[order id] INT" gives "order id"; an unclosed bracket gives everything after it.
        // Unquoted, the name is the text up to the first space, which columnDefinitions() has
        // already reduced to single spaces.
        return end < 0 ? d.mid(1) : d.mid(1, end - 1);
    }
    return d.section(QLatin1Char(' '), 0, 0);
}

QStringList SchemaUpgrade::tableNames() const
{
    QStringList names;
    sqlite3* mem = nullptr;
    DBConnection::configureLibrary();
    if (sqlite3_open(":memory:", &mem) == SQLITE_OK && DBConnection::exec(mem, m_schema.toUtf8().constData())) {
        QString error;
        const QList<SchemaObject> objects = schemaObjects(mem, &error);
        for (const SchemaObject& o : objects) {
            if (o.type == QLatin1String("table"))
                names.append(o.name);
        }
    }
    sqlite3_close(mem);
    return names;
}

QString SchemaUpgrade::run(sqlite3* db)
{
    // The schema is first built in a private in-memory database; what the live
    // database lacks is then taken from there.
    sqlite3* mem = nullptr;
    QString error;
    DBConnection::configureLibrary();
    // sqlite3_open() may hand back a connection even when it fails, so it is closed here too.
    if (sqlite3_open(":memory:", &mem) != SQLITE_OK) {
        sqlite3_close(mem);
        return QStringLiteral("内存数据库打开失败");
    }
    if (!DBConnection::exec(mem, m_schema.toUtf8().constData(), &error)) {
        sqlite3_close(mem);
        return QStringLiteral("数据库结构定义错误:") + error;
    }
    const QList<SchemaObject> objects = schemaObjects(mem, &error);
    sqlite3_close(mem);
    if (!error.isEmpty())
        return error;

    // Autocommit mode means no transaction is open on db, so one is begun here and committed
    // below, with IMMEDIATE taking the write lock before any check. Otherwise the changes join the
    // caller's transaction, which is left for the caller to end.
    const bool ownTransaction = sqlite3_get_autocommit(db) != 0;
    if (ownTransaction && !DBConnection::exec(db, "BEGIN IMMEDIATE", &error))
        return error;

    // A statement that fails is reported and the rest of the upgrade goes on, so
    // that one odd table of an old database does not hold back all the others.
    int failures = 0;
    auto run = [&](const QString& sql) {
        QString statementError;
        if (DBConnection::exec(db, sql.toUtf8().constData(), &statementError))
            return true;
        qDebug().noquote() << "DBHelper: upgrade statement failed:" << statementError << "SQL:" << sql;
        ++failures;
        return false;
    };

    for (const SchemaObject& o : objects) {
        if (o.type == QLatin1String("table")) {
            if (!objectExists(db, o.type, o.name)) {
                run(o.sql);
                continue;
            }
            const QSet<QString> present = tableColumns(db, o.name);
            const QStringList definitions = columnDefinitions(o.sql);
            for (const QString& definition : definitions) {
                if (isTableConstraint(definition))
                    continue;
                const QString column = definitionName(definition);
                if (present.contains(column.toLower()))
                    continue;
                // SQLite's ADD COLUMN cannot add a PRIMARY KEY or UNIQUE column, so such a column
                // is logged and left out without counting as a failure.
                if (definition.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive)
                    || definition.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive)) {
                    qDebug().noquote() << "DBHelper: upgrade cannot add the key column" << column << "to" << o.name;
                    continue;
                }
                const QString alter = QStringLiteral("ALTER TABLE %1 ADD COLUMN ").arg(quoteIdentifier(o.name));
                if (run(alter + definition))
                    continue;
                // Old rows have no value for a required column without a default:
                // such a column is added as an optional one.
                static const QRegularExpression notNull(QStringLiteral("\\bNOT\\s+NULL\\b"),
                                                        QRegularExpression::CaseInsensitiveOption);
                QString optional = definition;
                optional.remove(notNull);
                // Example: "qty INTEGER NOT NULL" fails, counting one failure, and is retried
                // without NOT NULL; when the retry succeeds that failure is taken back.
                if (optional != definition && run(alter + optional))
                    --failures;
            }
        } else if (o.type == QLatin1String("index")) {
            if (!objectExists(db, o.type, o.name))
                run(o.sql);
        }
    }
    // A failed commit is rolled back so that the connection is not left inside a half-made
    // upgrade.
    if (ownTransaction && !DBConnection::exec(db, "COMMIT", &error)) {
        DBConnection::exec(db, "ROLLBACK");
        return error;
    }
    // Three failed statements give "3 statements of the upgrade failed"; none gives "".
    return failures ? QStringLiteral("%1 statements of the upgrade failed").arg(failures) : QString();
}
