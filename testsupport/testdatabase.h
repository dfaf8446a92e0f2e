#ifndef TESTDATABASE_H
#define TESTDATABASE_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A database file "adb.db" in a temporary folder that lives as long as the
// object, and small helpers to change and look at the database of the calling
// thread.
class TestDatabase
{
public:
    // Selects a new database file in the folder and creates the system tables;
    // false when it cannot be made.
    bool open();
    // The database file open() selects.
    QString databaseFile() const;

    static int exec(const QString& sql);
    static QVariant scalar(const QString& sql);
    // The first column of every row of a query, as texts ("<query failed>" when it fails).
    static QStringList column(const QString& sql);
    // The number of rows of table, all or those matching the condition where.
    static int count(const QString& table, const QString& where = QString());

    QTemporaryDir dir;
};

#endif // TESTDATABASE_H
