#ifndef DBRESULTSET_H
#define DBRESULTSET_H

#include <QString>
#include <QVariant>

struct sqlite3_stmt;

// Cursor over the rows of one query made by DBHelper::select().
// Walk it with next(); read the current row's columns (0-based); then call
// close(), which frees the cursor (do not delete it). Hold it in a
// ScopedResultSet to have it closed on every way out of the scope.
class DBResultSet
{
public:
    explicit DBResultSet(sqlite3_stmt* stmt);

    // Moves to the next row; false after the last row or on an error.
    bool next();
    // True when the query stopped on an error rather than after its last row.
    bool failed() const { return !m_error.isEmpty(); }
    // The database's text of that error; "" when none.
    QString error() const { return m_error; }

    QString getString(int column) const;
    int getInt(int column) const;
    qlonglong getLongLong(int column) const;
    double getDouble(int column) const;
    bool getBool(int column) const;
    QVariant getVariant(int column) const;
    bool isNull(int column) const;

    int columnCount() const;
    QString columnName(int column) const;

    // Finalizes the statement and frees this cursor.
    void close();

private:
    ~DBResultSet();
    DBResultSet(const DBResultSet&) = delete;
    DBResultSet& operator=(const DBResultSet&) = delete;

    bool validColumn(int column) const;

    sqlite3_stmt* m_stmt;
    bool m_onRow = false;
    bool m_finished = false;
    QString m_error;
};

#endif // DBRESULTSET_H
