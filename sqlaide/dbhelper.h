#ifndef DBHELPER_H
#define DBHELPER_H

#include <QString>
#include <QVariant>

class DBResultSet;

// Access to the one SQLite database file of the system.
//
// Every thread works on one connection of its own, opened on first use and named
// by the thread's id in unsigned decimal (threadConnectionName()). A DBHelper is a
// light handle made on the stack: all handles of a thread share that connection
// and its open transaction, so a transaction begun through one handle takes in the
// statements of every other handle of the thread until endTrans().
class DBHelper
{
public:
    DBHelper();
    ~DBHelper();

    // Selects the database file for every connection opened from now on (the two
    // further arguments are unused). The calling thread's connection is reopened
    // at once, the other threads' connections at their next statement.
    // Returns "" on success, else an error text for the user.
    static QString setDatabase(const QString& file, const QString& user = QString(),
                               const QString& password = QString());
    // Checks, reading only, that file is a database holding the system tables:
    // "" when it is, else the reason. Neither the file nor the open database
    // change. When the file could not be read at all (a full disk, a failing
    // one, no access, no memory), *unread is the system's error number for
    // that (EIO when the system gave none), else 0.
    static QString checkSystemFile(const QString& file, int* unread = nullptr);
    // The file given to setDatabase().
    static QString databaseFile();

    // Runs one INSERT, UPDATE, DELETE, CREATE ... statement; returns the number of
    // rows changed, or a negative number when the statement failed.
    int update(const QString& sql);
    // Runs one query; null on failure. The cursor is freed by DBResultSet::close()
    // (or held in a ScopedResultSet, which closes it).
    DBResultSet* select(const QString& sql);
    // The first column of the first row of a query; an invalid QVariant when the
    // query failed or returned no row.
    QVariant scalar(const QString& sql);

    // Prepares a statement with the placeholders ":0", ":1", ...
    // Returns a handle for bindValue()/execParpare() or null on failure.
    void* parpare(const QString& sql);
    // Binds a text value to a placeholder (":0" or "0"); a null text binds ''.
    void bindValue(void* prepared, const QString& placeholder, const QString& value);
    // Runs the prepared statement; "" when done, else the error text. The
    // statement can then be bound with new values and run again.
    QString execParpare(void* prepared);
    // The number of rows changed by the last run of the prepared statement.
    static int changesOf(void* prepared);
    // Frees the prepared statement.
    void endParpare(void* prepared);

    // One transaction per thread connection.
    bool beginTrans();
    // Commits (true) or rolls back (false). Returns false when the commit failed;
    // the transaction is rolled back then.
    bool endTrans(bool commit);
    // True while the calling thread's connection has an open transaction.
    bool inTrans();
    // A number that names the transaction the calling thread opened with
    // beginTrans(), unique on the thread, until its endTrans(); 0 outside one.
    // What was checked once inside a transaction holds for the rest of it.
    static quint64 transactionSerial();
    // A named savepoint inside the open transaction: begun, released (its
    // changes stay in the transaction) or rolled back to (its changes undone,
    // the savepoint and the transaction still open). False on failure, noted
    // as the last error.
    bool beginSavepoint(const QString& name);
    bool releaseSavepoint(const QString& name);
    bool rollbackToSavepoint(const QString& name);

    // Creates the missing system tables, columns and indexes from the schema.
    void upgrade();

    // A text value made safe for use between single quotes.
    static QString sqlEscape(QString value);
    // Closes and forgets the connection of the thread whose id is name. A thread
    // that ends without it has its connection closed at its end all the same.
    static void removeDatabase(const QString& name);
    // The connection name of the calling thread.
    static QString threadConnectionName();

    // Writes a copy of the open database into file, replacing it only once the
    // copy is complete. An empty path writes "<database file>.bak".
    static bool backup(QString file);
    // Replaces the content of the database by that of file. The file checked
    // last by checkBackup() on this thread is copied as it was checked, without
    // a second check; any other file is checked first. False leaves the
    // database untouched.
    static bool restore(const QString& file);
    // True when file is an intact database holding the system tables (its
    // pages, b-trees and records sound), the check restore() needs before it
    // changes anything. The file is not changed. The checked content stays
    // held for the next restore() of the same file on this thread, until that
    // restore, the next check or releaseBackup(). When file could not be read
    // at all, *unread is the system's error number for that (as
    // checkSystemFile() sets it), else 0.
    static bool checkBackup(const QString& file, int* unread = nullptr);
    // Starts the restore of the file checked last on this thread, for a caller
    // that restores other things meanwhile: a thread of its own writes the
    // pages into the database inside one write transaction (other writers
    // wait); the next restore() of the same file commits them, releaseBackup()
    // drops them and leaves the database as it was.
    static void beginRestore(const QString& file);
    static void releaseBackup();
    // Runs one query on the backup file checked last on this thread and held
    // (checkBackup), reading it as it was checked; null when file is not the
    // one held, when its restore has begun (beginRestore) or when the query
    // fails (noted as the last error). Closed like select()'s cursor.
    static DBResultSet* selectChecked(const QString& file, const QString& sql);

    // A mark of the database's content as the calling thread's connection
    // sees it: it changes with every commit of another connection, every row
    // and every schema change this connection makes, every restore and every
    // new connection, so that a figure computed under one mark still holds
    // while the mark is the same. Read it before the figure: a commit between
    // the two then changes the next mark. Empty when there is no database.
    static QByteArray changeMark();

    // The error text of the calling thread's last failed statement,
    // transaction, backup or restore; "" when none failed since
    // clearLastError().
    static QString lastError();
    static void clearLastError();
    // True when an error text is SQLite's report that another connection held
    // the database's write lock past the busy timeout.
    static bool isBusyError(const QString& error);

    // The schema SQL kept with the program.
    static QString schemaSql();

private:
    DBHelper(const DBHelper&) = delete;
    DBHelper& operator=(const DBHelper&) = delete;
};

#endif // DBHELPER_H
