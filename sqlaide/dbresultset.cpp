/*
 * Wraps one prepared SQLite statement as a cursor that only moves forward: next() steps it and
 * records whether it stands on a row, has finished or has failed. Each getter reads a column of
 * the current row only while validColumn() allows, else it returns an empty or zero value. The
 * cursor owns the statement and finalizes it when close() deletes it.
 */
#include "dbresultset.h"

#include <sqlite3.h>

#include <QDebug>

DBResultSet::DBResultSet(sqlite3_stmt* stmt)
    : m_stmt(stmt)
{ }

DBResultSet::~DBResultSet()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool DBResultSet::next()
{
    // Stepping a finished statement would start it again: stay at the end.
    if (!m_stmt || m_finished)
        return false;
    int rc = sqlite3_step(m_stmt);
    m_onRow = (rc == SQLITE_ROW);
    m_finished = !m_onRow;
    // Any code other than a row or the end is an error. The connection's message is kept, or
    // SQLite's generic text for the code when that message is empty, so failed() turns true.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const char* error = sqlite3_errmsg(sqlite3_db_handle(m_stmt));
        m_error = QString::fromUtf8(error && *error ? error : sqlite3_errstr(rc));
        qDebug().noquote() << "DBResultSet: query failed:" << sqlite3_errmsg(sqlite3_db_handle(m_stmt))
                           << "SQL:" << QString::fromUtf8(sqlite3_sql(m_stmt));
    }
    return m_onRow;
}

bool DBResultSet::validColumn(int column) const
{
    // Before the first next() and after the last row m_onRow is false, so every getter falls back
    // to its default.
    return m_stmt && m_onRow && column >= 0 && column < sqlite3_column_count(m_stmt);
}

QString DBResultSet::getString(int column) const
{
    if (!validColumn(column))
        return QString();
    // Text is fetched before its length so that sqlite3_column_bytes() counts the UTF-8 form just
    // made; a SQL NULL gives a null pointer and so a null QString.
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    if (!text)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, column));
}

int DBResultSet::getInt(int column) const
{
    return validColumn(column) ? sqlite3_column_int(m_stmt, column) : 0;
}

qlonglong DBResultSet::getLongLong(int column) const
{
    return validColumn(column) ? sqlite3_column_int64(m_stmt, column) : 0;
}

double DBResultSet::getDouble(int column) const
{
    return validColumn(column) ? sqlite3_column_double(m_stmt, column) : 0.0;
}

bool DBResultSet::getBool(int column) const
{
    if (!validColumn(column))
        return false;
    // Text is read as a word: " True " trims and lowers to "true" and gives true, and an empty
    // text gives false. Other text, such as "2", falls to the integer reading below.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_TEXT) {
        const QString text = getString(column).trimmed().toLower();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false") || text.isEmpty())
            return false;
    }
    return sqlite3_column_int64(m_stmt, column) != 0;
}

QVariant DBResultSet::getVariant(int column) const
{
    if (!validColumn(column))
        return QVariant();
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
                                   sqlite3_column_bytes(m_stmt, column)));
    case SQLITE_NULL:
        // A SQL NULL becomes a null variant of string type rather than an invalid one, so callers
        // can tell it from a bad column.
        return QVariant(QVariant::String);
    default:
        return QVariant(getString(column));
    }
}

bool DBResultSet::isNull(int column) const
{
    return !validColumn(column) || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int DBResultSet::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString DBResultSet::columnName(int column) const
{
    if (!m_stmt || column < 0 || column >= sqlite3_column_count(m_stmt))
        return QString();
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

void DBResultSet::close()
{
    // The destructor is private, so this is the way to free the cursor; the object must not be
    // used afterwards.
    delete this;
}
