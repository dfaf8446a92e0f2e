#ifndef SCHEMAUPGRADE_H
#define SCHEMAUPGRADE_H

#include <QString>
#include <QStringList>

struct sqlite3;

// Brings the system tables of a database up to the schema SQL: creates missing
// tables and indexes and adds missing columns. Existing tables, columns and rows
// are never changed or dropped.
class SchemaUpgrade
{
public:
    explicit SchemaUpgrade(const QString& schemaSql);

    // Runs the upgrade on db inside one transaction (or inside the one already
    // open). A statement that fails is skipped and reported; the result is ""
    // when every statement succeeded, else a summary.
    QString run(sqlite3* db);

    // Names of the tables the schema defines.
    QStringList tableNames() const;
    // The column definitions of a CREATE TABLE statement, split at top-level
    // commas (table constraints included).
    static QStringList columnDefinitions(const QString& createTable);
    // The column name of one column definition, without quotes or brackets.
    static QString definitionName(const QString& definition);

private:
    QString m_schema;
};

#endif // SCHEMAUPGRADE_H
