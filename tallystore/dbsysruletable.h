#ifndef DBSYSRULETABLE_H
#define DBSYSRULETABLE_H

#include <QString>
#include <QStringList>

#include "sqlaide/scopedresultset.h"

class DBHelper;

// Statement shapes shared by the configuration table classes: insert one row,
// delete the rows of one category level, delete one row, read a level.
class DbSysRuleTable
{
public:
    // Values are SQL texts made by text(), number() or flag().
    static QString insert(const QString& table, const QStringList& columns, const QStringList& values,
                          const QString& failText);
    static QString removeLevel(const QString& table, const QString& archiveId, int level, const QString& failText);
    static QString removeRow(const QString& table, const QString& archiveId, int level, const QString& sysId,
                             const QString& failText);
    // The rows of one category level; null when the query cannot be run.
    static ScopedResultSet selectLevel(DBHelper& db, const QString& table, const QStringList& columns,
                                       const QString& archiveId, int level, const QString& orderBy);
    // Runs a delete (or update) and gives failText when it fails or changes no row.
    static QString change(const QString& sql, const QString& failText);
    // The error text of a configuration read that could not be run.
    static QString readFailText(const QString& table);

    static QString text(const QString& value);
    static QString number(int value);
    static QString flag(bool value);
    static QString columnList(const QStringList& columns);
};

#endif // DBSYSRULETABLE_H
