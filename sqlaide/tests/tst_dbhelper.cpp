/*
 * Tests DBHelper, a store that gives each thread its own connection, against a fresh database.
 * Before every test, init points the store at a new adb.db holding a table t; after it, cleanup
 * drops the main thread's connection and removes the folder. The tests cover threads that open,
 * drop or abandon connections, transactions that span several DBHelper objects, the results of
 * update, select and scalar, ScopedResultSet ownership, prepared statements, escaping, backup,
 * check and restore (staged as well), logging, schema upgrade, and SQLite's allocation statistics.
 * Worker threads end by dropping their own connection by name, as runOnThread does. count and
 * schemaDump make their own DBHelper, so they read through the calling thread's connection.
 */
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

#include <sqlite3.h>

#include <QtTest>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

// Counts through a new DBHelper on the calling thread, so inside a worker it reads through that
// worker's connection. The name goes into the brackets unescaped. A failed query gives an invalid
// QVariant, which toInt turns into 0.
int count(const QString& table)
{
    DBHelper h;
    return h.scalar(QStringLiteral("SELECT count(*) FROM [%1]").arg(table)).toInt();
}

// Runs body on a thread of its own and waits for it; the thread's connection is
// dropped at its end, as the web service does with its workers.
void runOnThread(const std::function<void()>& body)
{
    // body is copied into the lambda. The removeDatabase after it runs on the worker itself,
    // because threadConnectionName names the connection of the thread that calls it.
    QThread* thread = QThread::create([body] {
        body();
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    thread->start();
    // wait blocks until the lambda has returned, so anything body wrote through captured
    // references can be read once runOnThread returns.
    thread->wait();
    delete thread;
}

// Lists every sqlite_master row as "type name sql", sorted by type and then name. Two dumps are
// equal only if the schema did not change. If the select fails, rs is null and the list stays
// empty.
QStringList schemaDump()
{
    QStringList dump;
    DBHelper h;
    ScopedResultSet rs(h.select(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name")));
    while (rs && rs->next())
        dump << rs->getString(0) + QLatin1Char(' ') + rs->getString(1) + QLatin1Char(' ') + rs->getString(2);
    return dump;
}

} // namespace

// Qt Test runs each private slot as one test, calling init before it and cleanup after it, so no
// test sees another's data.
class TestDBHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachThreadHasItsOwnConnection();
    void removeDatabaseDropsTheConnection();
    void endedThreadReleasesItsConnection();
    void reusedThreadIdGetsAFreshConnection();
    void transactionSpansHandles_data();
    void transactionSpansHandles();
    void updateCountsChangedRows();
    void selectAndScalar();
    void scopedResultSetClosesOnEveryExit();
    void preparedStatementRunsAgain();
    void sqlEscapeRoundTrips_data();
    void sqlEscapeRoundTrips();
    void concurrentWriters();
    void backupAndRestoreRoundTrip();
    void backupWithEmptyPathWritesBesideDatabase();
    void backupKeepsTheDatabaseLocks();
    void restoreRefusesBadFiles_data();
    void restoreRefusesBadFiles();
    void restoreTakesAnotherPageSize();
    void restoreCopiesWhatWasChecked();
    void stagedRestoreCommitsOrDrops_data();
    void stagedRestoreCommitsOrDrops();
    void failuresAreLoggedWithoutPasswords();
    void upgradeCreatesEveryTable();
    void upgradeAddsMissingColumns();
    void setDatabaseRefusesNonDatabase();
    void checkSystemFileOnlyReads_data();
    void checkSystemFileOnlyReads();
    void allocationStatisticsAreOff();

private:
    // Made anew in init and deleted in cleanup, so each test starts in an empty folder. Deleting
    // it removes adb.db and every copy a test wrote beside it.
    QTemporaryDir* m_dir = nullptr;
    // Path of the live database. Tests compare it with databaseFile and build the -wal and .bak
    // names from it.
    QString m_db;
};

void TestDBHelper::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath(QStringLiteral("adb.db"));
    // An empty string back from setDatabase means success; every test that calls it expects this.
    QCOMPARE(DBHelper::setDatabase(m_db, QString(), QString()), QString());
    DBHelper h;
    // update returns the number of changed rows, which is 0 for CREATE TABLE. So every test starts
    // with an empty two-column table t.
    QCOMPARE(h.update(QStringLiteral("CREATE TABLE [t] ([a] text, [b] text)")), 0);
}

void TestDBHelper::cleanup()
{
    // Only the main thread's connection is dropped here. Workers drop their own, except where a
    // test checks what happens when a thread ends without doing so.
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
    delete m_dir;
    m_dir = nullptr;
}

void TestDBHelper::eachThreadHasItsOwnConnection()
{
    // A transaction still open on another thread is not seen here: the two
    // threads work on two connections.
    QSemaphore inserted;
    // inserted tells the main thread that the worker's insert is pending. checked holds the commit
    // back until the main thread has counted.
    QSemaphore checked;
    QString workerName;
    QThread* worker = QThread::create([&] {
        workerName = DBHelper::threadConnectionName();
        DBHelper h;
        QVERIFY(h.beginTrans());
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('w', '1')")), 1);
        inserted.release();
        checked.acquire();
        QVERIFY(h.endTrans(true));
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    worker->start();
    inserted.acquire();
    // The main thread's connection still sees 0 rows while the worker's transaction is open. After
    // the commit and wait, the count is 1.
    QCOMPARE(count(QStringLiteral("t")), 0);
    QVERIFY(workerName != DBHelper::threadConnectionName());
    checked.release();
    worker->wait();
    delete worker;
    QCOMPARE(count(QStringLiteral("t")), 1);
}

void TestDBHelper::removeDatabaseDropsTheConnection()
{
    // The worker leaves a transaction open; dropping its connection ends it
    // without committing, and this thread can write again at once.
    QSemaphore inserted;
    QSemaphore removed;
    QString workerName;
    QThread* worker = QThread::create([&] {
        workerName = DBHelper::threadConnectionName();
        {
            DBHelper h;
            QVERIFY(h.beginTrans());
            QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('w', '1')")), 1);
        }
        inserted.release();
        removed.acquire();
        // A new handle opens a new connection, without the old transaction.
        DBHelper h;
        QVERIFY(!h.inTrans());
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('w', '2')")), 1);
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    worker->start();
    inserted.acquire();
    // The main thread drops the worker's connection by name while its transaction is still open.
    // The insert below succeeds only if that also gave up the write lock.
    DBHelper::removeDatabase(workerName);
    DBHelper h;
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('m', '1')")), 1);
    removed.release();
    worker->wait();
    delete worker;
    // "1,2": the '1' is the main thread's row, and the '2' is the worker's second insert. The
    // worker's first '1' was lost with its dropped connection, so the count is 2, not 3.
    QCOMPARE(
        h.scalar(QStringLiteral("SELECT group_concat([b], ',') FROM (SELECT [b] FROM [t] ORDER BY [b])")).toString(),
        QStringLiteral("1,2"));
    QCOMPARE(count(QStringLiteral("t")), 2);
}

void TestDBHelper::endedThreadReleasesItsConnection()
{
    // The thread ends inside a transaction without dropping its connection: its
    // work is rolled back and the database is free for others at once.
    QThread* worker = QThread::create([] {
        DBHelper h;
        QVERIFY(h.beginTrans());
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('lost', '1')")), 1);
    });
    worker->start();
    worker->wait();
    delete worker;
    DBHelper h;
    // This insert succeeds only if the ended thread's write lock is gone. The group_concat of just
    // 'main' shows its 'lost' row was rolled back.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('main', '2')")), 1);
    QCOMPARE(h.scalar(QStringLiteral("SELECT group_concat([a]) FROM [t]")).toString(), QStringLiteral("main"));
}

void TestDBHelper::reusedThreadIdGetsAFreshConnection()
{
    // A thread ends without dropping its connection, inside a transaction.
    QString firstName;
    // If the system reuses this thread's id for the next one, both threads get the same connection
    // name. The test then checks that the second thread does not take over the open transaction.
    QThread* first = QThread::create([&] {
        firstName = DBHelper::threadConnectionName();
        DBHelper h;
        QVERIFY(h.beginTrans());
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('stale', '1')")), 1);
    });
    first->start();
    first->wait();
    delete first;

    QString secondName;
    bool inherited = true;
    QThread* second = QThread::create([&] {
        secondName = DBHelper::threadConnectionName();
        // When the names differ, the first thread's stale connection still holds its transaction.
        // It is dropped here so that it does not hold up the second thread's insert.
        if (secondName != firstName)
            DBHelper::removeDatabase(firstName); // no reuse this time: drop the stale one
        DBHelper h;
        inherited = h.inTrans();
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('fresh', '2')")), 1);
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
    });
    second->start();
    second->wait();
    delete second;
    // The first name is dropped from the main thread either way. When the names matched, the
    // second thread had already dropped it.
    DBHelper::removeDatabase(firstName);
    // The skip comes after the cleanup, so a skipped run leaves no stale connection behind.
    if (firstName != secondName)
        QSKIP("the system gave the second thread a new id");
    QVERIFY(!inherited);
    QCOMPARE(DBHelper().scalar(QStringLiteral("SELECT group_concat([a]) FROM [t]")).toString(),
             QStringLiteral("fresh"));
}

void TestDBHelper::transactionSpansHandles_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<int>("rows");
    // Committed, the three inserts a, b and c remain; rolled back, none do.
    QTest::newRow("rolled back") << false << 0;
    QTest::newRow("committed") << true << 3;
}

void TestDBHelper::transactionSpansHandles()
{
    QFETCH(bool, commit);
    QFETCH(int, rows);
    {
        // The transaction is begun on one handle, written through handles in separate scopes, and
        // ended on a fourth. It belongs to the thread's connection, not to any DBHelper object.
        DBHelper begin;
        QVERIFY(begin.beginTrans());
        QVERIFY(begin.inTrans());
    }
    {
        DBHelper a;
        QCOMPARE(a.update(QStringLiteral("INSERT INTO [t] VALUES ('a', '1')")), 1);
    }
    {
        DBHelper b;
        // parpare returns an opaque handle, null on failure. Parameters are bound by name,
        // execParpare returns an empty string on success, and endParpare releases the handle.
        void* p = b.parpare(QStringLiteral("INSERT INTO [t] VALUES (:0, :1)"));
        QVERIFY(p);
        b.bindValue(p, QStringLiteral(":0"), QStringLiteral("b"));
        b.bindValue(p, QStringLiteral(":1"), QStringLiteral("2"));
        QCOMPARE(b.execParpare(p), QString());
        b.endParpare(p);
        QCOMPARE(b.update(QStringLiteral("INSERT INTO [t] VALUES ('c', '3')")), 1);
    }
    DBHelper end;
    QCOMPARE(end.endTrans(commit), true);
    QVERIFY(!end.inTrans());
    QCOMPARE(count(QStringLiteral("t")), rows);
}

void TestDBHelper::updateCountsChangedRows()
{
    DBHelper h;
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('x', '1'), ('y', '2'), ('z', '3')")), 3);
    QCOMPARE(h.update(QStringLiteral("CREATE TABLE [u] ([a] text)")), 0);
    // Only 'y' and 'z' have b greater than '1', so two rows are copied.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [u] SELECT [a] FROM [t] WHERE [b] > '1'")), 2);
    QCOMPARE(h.update(QStringLiteral("UPDATE [t] SET [a] = 'q' WHERE [b] = 'none'")), 0);
    QCOMPARE(h.update(QStringLiteral("DELETE FROM [t]")), 3);
    // A missing table and a broken statement both give a negative result, which tells errors apart
    // from 0 changed rows.
    QVERIFY(h.update(QStringLiteral("INSERT INTO [missing] VALUES (1)")) < 0);
    QVERIFY(h.update(QStringLiteral("INSERT INTO [t] VALUES (")) < 0);
    QVERIFY(h.beginTrans());
    QVERIFY(!h.beginTrans()); // one transaction per connection
    QVERIFY(h.endTrans(false));
    QVERIFY(!h.endTrans(true)); // nothing left to commit
}

void TestDBHelper::selectAndScalar()
{
    DBHelper h;
    // The second row has a NULL in a and the text 'true' in b, for the null and bool reads below.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('x', '12'), (NULL, 'true')")), 2);
    QVERIFY(!h.select(QStringLiteral("SELECT * FROM [missing]")));
    QVERIFY(!h.scalar(QStringLiteral("SELECT * FROM [missing]")).isValid());
    // A query that finds no row gives an invalid QVariant, the same as a failing query. A caller
    // of scalar cannot tell the two apart.
    QVERIFY(!h.scalar(QStringLiteral("SELECT [a] FROM [t] WHERE 0")).isValid());
    QCOMPARE(h.scalar(QStringLiteral("SELECT count(*) FROM [t]")).toInt(), 2);

    ScopedResultSet rs(h.select(QStringLiteral("SELECT [a], [b] FROM [t] ORDER BY rowid")));
    QVERIFY(rs);
    QCOMPARE(rs->columnCount(), 2);
    QVERIFY(rs->next());
    QCOMPARE(rs->getString(0), QStringLiteral("x"));
    // The text '12' reads as the integer 12 and as true. Row two's 'true' also reads as true.
    QCOMPARE(rs->getInt(1), 12);
    QVERIFY(rs->getBool(1));
    QCOMPARE(rs->getString(5), QString()); // no such column
    QVERIFY(rs->next());
    QVERIFY(rs->isNull(0));
    QCOMPARE(rs->getString(0), QString());
    QVERIFY(rs->getBool(1));
    // Once past the last row, next keeps returning false; the second call checks this.
    QVERIFY(!rs->next());
    QVERIFY(!rs->next());
}

void TestDBHelper::scopedResultSetClosesOnEveryExit()
{
    DBHelper h;
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('first', '1'), ('second', '2')")), 2);
    // Leaves in the middle of the rows, as a search that found what it wanted does.
    auto firstValue = [&h]() -> QString {
        ScopedResultSet rs(h.select(QStringLiteral("SELECT [a] FROM [t] ORDER BY rowid")));
        if (!rs)
            return QStringLiteral("<failed>");
        while (rs->next())
            return rs->getString(0);
        return QString();
    };
    QCOMPARE(firstValue(), QStringLiteral("first"));

    // A failed query is held as null; a moved cursor is closed once, by its new owner.
    ScopedResultSet failed(h.select(QStringLiteral("SELECT * FROM [missing]")));
    QVERIFY(!failed);
    ScopedResultSet moved(h.select(QStringLiteral("SELECT [a] FROM [t] ORDER BY rowid")));
    QVERIFY(moved->next());
    // Moving hands the cursor to owner and leaves moved null, so only owner closes it.
    ScopedResultSet owner(std::move(moved));
    QVERIFY(!moved);
    QVERIFY(owner);
    QCOMPARE(owner->getString(0), QStringLiteral("first"));
    // reset with a new result closes the old cursor first. Here it goes from the rows of t to a
    // count of 2.
    owner.reset(h.select(QStringLiteral("SELECT count(*) FROM [t]")));
    QVERIFY(owner->next());
    QCOMPARE(owner->getInt(0), 2);
    // reset with no argument closes the cursor and leaves owner null. No cursor is then open when
    // the table is dropped.
    owner.reset();
    QVERIFY(!owner);

    // A cursor left open would keep the table locked on this connection.
    QCOMPARE(h.update(QStringLiteral("DROP TABLE [t]")), 0);
}

void TestDBHelper::preparedStatementRunsAgain()
{
    DBHelper h;
    void* p = h.parpare(QStringLiteral("INSERT INTO [t] ([a], [b]) VALUES (:0, :1)"));
    QVERIFY(p);
    h.bindValue(p, QStringLiteral(":0"), QStringLiteral("first"));
    // The quote goes in as a bound value with no escaping, and the stored text comes back
    // unchanged.
    h.bindValue(p, QStringLiteral(":1"), QStringLiteral("O'Brien"));
    QCOMPARE(h.execParpare(p), QString());
    h.bindValue(p, QStringLiteral(":0"), QStringLiteral("second"));
    // The name "1", without its colon, binds the same parameter as ":1". The second row's check
    // expects '二' there.
    h.bindValue(p, QStringLiteral("1"), QStringLiteral("二"));
    QCOMPARE(h.execParpare(p), QString());
    h.endParpare(p);

    ScopedResultSet rs(h.select(QStringLiteral("SELECT [a], [b] FROM [t] ORDER BY rowid")));
    QVERIFY(rs);
    QVERIFY(rs->next());
    QCOMPARE(rs->getString(0), QStringLiteral("first"));
    QCOMPARE(rs->getString(1), QStringLiteral("O'Brien"));
    QVERIFY(rs->next());
    QCOMPARE(rs->getString(0), QStringLiteral("second"));
    QCOMPARE(rs->getString(1), QStringLiteral("二"));
    QVERIFY(!rs->next());

    // A failing run reports its error and the statement can still run again.
    QCOMPARE(h.update(QStringLiteral("CREATE UNIQUE INDEX [ix_t_a] ON [t] ([a])")), 0);
    p = h.parpare(QStringLiteral("INSERT INTO [t] ([a]) VALUES (:0)"));
    h.bindValue(p, QStringLiteral(":0"), QStringLiteral("first"));
    // The failure comes back as a non-empty error text. The same handle then runs again with
    // 'third', leaving three rows.
    QVERIFY(!h.execParpare(p).isEmpty());
    h.bindValue(p, QStringLiteral(":0"), QStringLiteral("third"));
    QCOMPARE(h.execParpare(p), QString());
    h.endParpare(p);
    QCOMPARE(count(QStringLiteral("t")), 3);
    // A statement on a missing table cannot be prepared, so parpare returns null.
    QVERIFY(!h.parpare(QStringLiteral("INSERT INTO [missing] VALUES (:0)")));
}

void TestDBHelper::sqlEscapeRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    // Values with quotes, a statement that tries to inject, full-width brackets, a backslash and
    // an empty string. Each must be stored and matched exactly as given.
    QTest::newRow("quote") << "O'Brien";
    QTest::newRow("two quotes") << "''";
    QTest::newRow("injection") << "x'); DELETE FROM [t]; --";
    QTest::newRow("chinese") << "档案'（问题）'";
    QTest::newRow("backslash") << "a\\'b";
    QTest::newRow("empty") << "";
}

void TestDBHelper::sqlEscapeRoundTrips()
{
    QFETCH(QString, value);
    DBHelper h;
    // The 'keep' row is there so that an injected DELETE would show up in the final count.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] ([a], [b]) VALUES ('keep', '0')")), 1);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] ([a], [b]) VALUES ('%1', '1')").arg(DBHelper::sqlEscape(value))),
             1);
    QCOMPARE(h.scalar(QStringLiteral("SELECT [a] FROM [t] WHERE [b] = '1'")).toString(), value);
    // The escaped value used in a WHERE clause matches only its own row.
    QCOMPARE(
        h.scalar(QStringLiteral("SELECT count(*) FROM [t] WHERE [a] = '%1'").arg(DBHelper::sqlEscape(value))).toInt(),
        1);
    // Two rows means none of the values ran as SQL.
    QCOMPARE(count(QStringLiteral("t")), 2);
}

void TestDBHelper::concurrentWriters()
{
    // Four threads each commit 100 single-row transactions, each through a new DBHelper. rows
    // needs no capture because it is a constant. The total of 400 means no transaction was lost to
    // contention.
    const int threads = 4;
    const int rows = 100;
    QList<QThread*> workers;
    for (int i = 0; i < threads; ++i) {
        workers << QThread::create([i] {
            for (int k = 0; k < rows; ++k) {
                DBHelper h;
                QVERIFY(h.beginTrans());
                QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('%1', '%2')").arg(i).arg(k)), 1);
                QVERIFY(h.endTrans(true));
            }
            DBHelper::removeDatabase(DBHelper::threadConnectionName());
        });
        workers.last()->start();
    }
    for (QThread* w : workers) {
        w->wait();
        delete w;
    }
    QCOMPARE(count(QStringLiteral("t")), threads * rows);
}

void TestDBHelper::backupAndRestoreRoundTrip()
{
    DBHelper h;
    h.upgrade();
    QCOMPARE(
        h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name], [code]) VALUES ('A', '单位甲', '001')")),
        1);
    const QString copy = m_dir->filePath(QStringLiteral("copy.db"));
    // A non-database file stands where the copy goes, so backup must replace an existing file.
    QFile old(copy);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older copy");
    old.close();
    QVERIFY(DBHelper::backup(copy));

    // The live content is changed after the backup, so restore has to bring back 'A' and remove
    // 'B'.
    QCOMPARE(h.update(QStringLiteral("DELETE FROM [sys_company]")), 1);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name]) VALUES ('B', '单位乙')")), 1);
    // Another thread's connection sees the restored content as well.
    QVERIFY(DBHelper::restore(copy));
    // Checked on this thread's connection first, then on a new thread's fresh connection.
    QCOMPARE(h.scalar(QStringLiteral("SELECT group_concat([name]) FROM [sys_company]")).toString(),
             QStringLiteral("单位甲"));
    QString seen;
    // A new thread with a new connection reads sys_id 'A'.
    runOnThread([&seen] {
        DBHelper w;
        seen = w.scalar(QStringLiteral("SELECT group_concat([sys_id]) FROM [sys_company]")).toString();
    });
    QCOMPARE(seen, QStringLiteral("A"));
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Writing goes on normally after the restore.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id]) VALUES ('C')")), 1);
    QVERIFY(!DBHelper::backup(m_db)); // never over the live file
}

void TestDBHelper::backupWithEmptyPathWritesBesideDatabase()
{
    DBHelper h;
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('kept', '1')")), 1);
    // An empty path writes the copy to the live file's name plus ".bak".
    QVERIFY(DBHelper::backup(QString()));
    const QString bak = m_db + QStringLiteral(".bak");
    QFile f(bak);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The first 20 bytes of the SQLite header. Bytes 18 and 19 are the write and read format
    // versions: 1 means rollback journal, 2 means WAL.
    const QByteArray header = f.read(20);
    QVERIFY(header.startsWith("SQLite format 3"));
    // A self-contained file (rollback journal mode), readable without -wal.
    QCOMPARE(int(header.at(18)), 1);
    QCOMPARE(int(header.at(19)), 1);
    f.close();
    // No "*.part*" file is left in the folder after the backup.
    const QStringList leftovers = QDir(m_dir->path()).entryList(QStringList() << QStringLiteral("*.part*"));
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
}

// After a backup this program's writes are still the database's for every
// other program: the copy never lets go of the locks that tell another
// program closing its connection that this one still uses the log.
void TestDBHelper::backupKeepsTheDatabaseLocks()
{
    DBHelper h;
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('before', '1')")), 1);
    QVERIFY(DBHelper::backup(m_dir->filePath(QStringLiteral("copy.db"))));
    // Another program reads and closes its connection.
    auto otherProgramSees = [this]() {
        const QString script
            = QStringLiteral("import sqlite3, sys\n"
                             "c = sqlite3.connect(sys.argv[1])\n"
                             "print(','.join(r[0] for r in c.execute('SELECT a FROM t ORDER BY rowid')))\n"
                             "c.close()\n");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), QStringList() << QStringLiteral("-c") << script << m_db);
        if (!python.waitForFinished(120000) || python.exitCode() != 0)
            return QStringLiteral("failed: ") + QString::fromUtf8(python.readAllStandardError());
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    };
    QCOMPARE(otherProgramSees(), QStringLiteral("before"));
    // This write comes after the other program has opened and closed its own connection once.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('after', '2')")), 1);
    QCOMPARE(otherProgramSees(), QStringLiteral("before,after"));
    // The -wal file is still there after the other program closed again, so its close left this
    // process's log in place.
    QVERIFY(QFileInfo::exists(m_db + QStringLiteral("-wal")));
}

void TestDBHelper::checkSystemFileOnlyReads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("database of this system") << "system" << true;
    QTest::newRow("database without the system tables") << "foreign" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("missing file") << "missing" << false;
}

void TestDBHelper::checkSystemFileOnlyReads()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    DBHelper h;
    // upgrade creates the system tables, so the "system" copy taken below passes the check.
    h.upgrade();
    const QString file = m_dir->filePath(QStringLiteral("checked.db"));
    if (kind == QLatin1String("system")) {
        QVERIFY(DBHelper::backup(file));
    } else if (kind == QLatin1String("foreign")) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(db, "CREATE TABLE [foo] ([x] int); INSERT INTO [foo] VALUES (1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    } else if (kind != QLatin1String("missing")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            f.write("这不是数据库\n");
    }
    auto bytes = [&file]() {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QByteArray before = bytes();
    const QString error = DBHelper::checkSystemFile(file);
    QCOMPARE(error.isEmpty(), accepted);
    QCOMPARE(bytes(), before);
    // Checking a missing file must not create it.
    QCOMPARE(QFileInfo::exists(file), kind != QLatin1String("missing"));
    // The open database is still the one in use.
    QCOMPARE(DBHelper::databaseFile(), m_db);
    // t is still empty, so the live database was neither replaced nor written by the check.
    QCOMPARE(count(QStringLiteral("t")), 0);
}

void TestDBHelper::restoreRefusesBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file") << "text";
    QTest::newRow("truncated database") << "truncated";
    QTest::newRow("foreign database") << "foreign";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("damaged page") << "damaged";
}

void TestDBHelper::restoreRefusesBadFiles()
{
    QFETCH(QString, kind);
    DBHelper h;
    h.upgrade();
    // A sizeable database so that a truncated copy loses real pages.
    QVERIFY(h.beginTrans());
    // 2000 rows of 200-character names in one transaction. Half the file then drops real pages.
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name]) VALUES ('%1', '%2')")
                              .arg(i)
                              .arg(QString(200, QLatin1Char('x')))),
                 1);
    QVERIFY(h.endTrans(true));
    const QString good = m_dir->filePath(QStringLiteral("good.db"));
    QVERIFY(DBHelper::backup(good));
    QFile goodFile(good);
    QVERIFY(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    goodFile.close();

    const QString bad = m_dir->filePath(QStringLiteral("bad.db"));
    // The store is pointed at bad.db to create a table foo there, then pointed back at the live
    // file. Dropping the connection in between lets this thread's later statements reach the live
    // database.
    if (kind == QLatin1String("foreign")) {
        QString live = m_db;
        QCOMPARE(DBHelper::setDatabase(bad, QString(), QString()), QString());
        DBHelper other;
        QCOMPARE(other.update(QStringLiteral("CREATE TABLE [foo] ([x] int)")), 0);
        DBHelper::removeDatabase(DBHelper::threadConnectionName());
        QCOMPARE(DBHelper::setDatabase(live, QString(), QString()), QString());
    } else if (kind != QLatin1String("missing")) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            f.write("这不是数据库\nnot a database at all\n");
        else if (kind == QLatin1String("truncated"))
            f.write(goodBytes.left(goodBytes.size() / 2));
        else if (kind == QLatin1String("damaged")) {
            QByteArray damaged = goodBytes;
            // Overwrites 8192 bytes from the middle of the good copy with one repeated byte, so
            // the header stays valid but pages are damaged.
            for (int i = damaged.size() / 2; i < damaged.size() / 2 + 8192; ++i)
                damaged[i] = char(0x5a);
            f.write(damaged);
        }
        f.close();
    }

    // An extra live row brings the count to 2001, which tells live content apart from the good
    // copy's 2000.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id]) VALUES ('live')")), 1);
    // Every kind of bad file is refused. The live rows stay, and the integrity check still passes.
    QVERIFY(!DBHelper::restore(bad));
    QCOMPARE(count(QStringLiteral("sys_company")), 2001);
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    if (kind != QLatin1String("missing"))
        QVERIFY(QFileInfo::exists(bad)); // the source is never changed or removed
    // The good copy still restores.
    QVERIFY(DBHelper::restore(good));
    // The good copy still restores after the refusals, bringing the count back to 2000.
    QCOMPARE(count(QStringLiteral("sys_company")), 2000);
}

void TestDBHelper::restoreTakesAnotherPageSize()
{
    // A copy written by another tool with 1024-byte pages.
    const QString old = m_dir->filePath(QStringLiteral("old.db"));
    // The page size is set before any table exists, so the file gets 1024-byte pages. The schema
    // comes from stdin and one row is added.
    const QString script
        = QStringLiteral("import sqlite3, sys\n"
                         "c = sqlite3.connect(sys.argv[1])\n"
                         "c.execute('PRAGMA page_size=1024')\n"
                         "c.executescript(sys.stdin.read())\n"
                         "c.execute(\"INSERT INTO sys_company (sys_id, name) VALUES ('OLD', '旧单位')\")\n"
                         "c.commit()\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList() << QStringLiteral("-c") << script << old);
    QVERIFY(python.waitForStarted());
    // The store's own schema goes to the script. Closing the write channel ends stdin, so read()
    // returns.
    python.write(DBHelper::schemaSql().toUtf8());
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.exitCode(), 0);

    DBHelper h;
    h.upgrade();
    // The live page size differs from the copy's, so the restore must cope with pages of another
    // size.
    QVERIFY(h.scalar(QStringLiteral("PRAGMA page_size")).toInt() != 1024);
    QVERIFY(DBHelper::restore(old));
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), QStringLiteral("旧单位"));
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The restore after a check copies the content that was checked, once,
// whatever happened to the file in between; a file not checked before is
// checked by the restore itself.
void TestDBHelper::restoreCopiesWhatWasChecked()
{
    DBHelper h;
    h.upgrade();
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name]) VALUES ('A', '检查过的')")), 1);
    const QString file = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(DBHelper::backup(file));
    QCOMPARE(h.update(QStringLiteral("UPDATE [sys_company] SET [name] = '后来的'")), 1);
    const QString later = m_dir->filePath(QStringLiteral("later.db"));
    QVERIFY(DBHelper::backup(later));

    // checkBackup keeps what it checked. The file is then replaced with later.db, which holds
    // '后来的'.
    QVERIFY(DBHelper::checkBackup(file));
    // The backup is replaced after its check, by another sound copy.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::rename(later, file));
    // The restore brings back the checked content, '检查过的', not what the file now holds.
    QVERIFY(DBHelper::restore(file));
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), QStringLiteral("检查过的"));

    // Released after the restore: the file now there is checked and restored.
    QVERIFY(DBHelper::restore(file));
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), QStringLiteral("后来的"));
    // A released check restores nothing of its own.
    QVERIFY(DBHelper::checkBackup(file));
    DBHelper::releaseBackup();
    QVERIFY(QFile::remove(file));
    QVERIFY(!DBHelper::restore(file));
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), QStringLiteral("后来的"));
    QVERIFY(QDir(m_dir->path()).entryList(QStringList() << QStringLiteral("*.part*")).isEmpty());
}

void TestDBHelper::stagedRestoreCommitsOrDrops_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("dropped") << false;
}

// A restore started while other things are restored: nothing changes until it
// is committed; dropped, the database stays as it was and takes writes at once.
void TestDBHelper::stagedRestoreCommitsOrDrops()
{
    QFETCH(bool, commit);
    DBHelper h;
    h.upgrade();
    // Enough pages for the copy to take several steps.
    QVERIFY(h.update(QStringLiteral("CREATE TABLE [big] ([b])")) >= 0);
    // 3000 random 3000-byte blobs, about 9 MB, so the copy takes several steps.
    QCOMPARE(h.update(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                     "INSERT INTO [big] SELECT randomblob(3000) FROM n")),
             3000);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name]) VALUES ('A', '备份的')")), 1);
    const QString file = m_dir->filePath(QStringLiteral("staged.db"));
    QVERIFY(DBHelper::backup(file));
    QCOMPARE(h.update(QStringLiteral("UPDATE [sys_company] SET [name] = '现在的'")), 1);
    // Deleting the even rowids leaves 1500 rows, so the count shows which content won.
    QCOMPARE(h.update(QStringLiteral("DELETE FROM [big] WHERE rowid % 2 = 0")), 1500);

    QVERIFY(DBHelper::checkBackup(file));
    // Starts the staged restore from the checked file. The 200 ms sleep lets it make progress
    // before the readers below.
    DBHelper::beginRestore(file);
    QThread::msleep(200);
    // Readers go on with the database as it is.
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), QStringLiteral("现在的"));
    const QString expected = commit ? QStringLiteral("备份的") : QStringLiteral("现在的");
    // Committed through restore, or dropped through releaseBackup.
    if (commit)
        QVERIFY(DBHelper::restore(file));
    else
        DBHelper::releaseBackup();
    QCOMPARE(h.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString(), expected);
    // 3000 rows means the backup's content is in place; 1500 means the live content was kept.
    QCOMPARE(h.scalar(QStringLiteral("SELECT count(*) FROM [big]")).toInt(), commit ? 3000 : 1500);
    QString seen;
    // A fresh thread's connection must see the same name as this one.
    runOnThread([&seen] {
        DBHelper w;
        seen = w.scalar(QStringLiteral("SELECT [name] FROM [sys_company]")).toString();
    });
    QCOMPARE(seen, expected);
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // The log was moved into the file, and writing goes on at once.
    if (commit)
        QCOMPARE(QFileInfo(m_db + QStringLiteral("-wal")).size(), 0);
    // The insert must finish within two seconds, so the staged copy holds no lock after it commits
    // or is dropped.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id]) VALUES ('C')")), 1);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(QDir(m_dir->path()).entryList(QStringList() << QStringLiteral("*.part*")).isEmpty());
}

namespace {
// File-scope list, so that a plain function handler can fill it while it is installed.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}
} // namespace

void TestDBHelper::failuresAreLoggedWithoutPasswords()
{
    g_messages.clear();
    // The previous handler is kept and put back before the checks, so later failures log as usual.
    QtMessageHandler previous = qInstallMessageHandler(collect);
    DBHelper h;
    h.update(QStringLiteral("UPDATE [missing] SET [pwd] = 'Secret#1' WHERE [sys_id] = 'U'"));
    h.select(QStringLiteral("SELECT * FROM [nothing] WHERE [b] = 'visible'"));
    qInstallMessageHandler(previous);
    // One message per failing statement: the update and the select.
    QCOMPARE(g_messages.size(), 2);
    // The update's message names the table but not the value set in pwd. The select's message
    // keeps its literal, so not every value is left out.
    QVERIFY(!g_messages.at(0).contains(QStringLiteral("Secret#1")));
    QVERIFY(g_messages.at(0).contains(QStringLiteral("[missing]")));
    QVERIFY(g_messages.at(1).contains(QStringLiteral("visible")));
}

void TestDBHelper::upgradeCreatesEveryTable()
{
    // A zero-byte file is accepted as a database. upgrade then builds the whole schema in it.
    const QString empty = m_dir->filePath(QStringLiteral("empty.db"));
    QFile f(empty);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(DBHelper::setDatabase(empty, QString(), QString()), QString());
    DBHelper h;
    h.upgrade();
    // The 18 tables upgrade must create, each checked by name in sqlite_master.
    const QStringList tables = {"sys_archives_category",
                                "sys_archives_template",
                                "sys_archives_column_type",
                                "sys_archives_column",
                                "sys_archives_attachment",
                                "sys_archives_combine",
                                "sys_archives_combox",
                                "sys_archives_fillzero",
                                "sys_archives_increasement",
                                "sys_archives_link",
                                "sys_archives_viewsort",
                                "sys_archives_report",
                                "sys_archives_report_item",
                                "sys_combox",
                                "sys_user",
                                "sys_privilege",
                                "sys_company",
                                "sys_systeminfo"};
    for (const QString& table : tables) {
        QVERIFY2(
            h.scalar(
                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(table))
                    .toInt()
                == 1,
            qPrintable(table));
    }
    // Defaults the store relies on.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_archives_category] ([sys_id]) VALUES ('c')")), 1);
    QCOMPARE(h.scalar(QStringLiteral("SELECT [isdel] FROM [sys_archives_category]")).toInt(), 0);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_archives_category] ([sys_id]) VALUES ('c')")), 1);
    QCOMPARE(h.scalar(QStringLiteral("SELECT max([sys_order]) FROM [sys_archives_category]")).toInt(), 2);

    // A second upgrade on an up-to-date database leaves the schema unchanged.
    const QStringList before = schemaDump();
    h.upgrade();
    QCOMPARE(schemaDump(), before);
}

void TestDBHelper::upgradeAddsMissingColumns()
{
    DBHelper h;
    // An old sys_user with only two columns and one row, to see what upgrade adds.
    QCOMPARE(h.update(QStringLiteral("CREATE TABLE [sys_user] ([sys_id] [char](36), [loginName] text)")), 0);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_user] VALUES ('U1', 'old')")), 1);
    // Upgrade keeps the row. It adds pwd as NULL, expiretime as '9999-12-31' and isdel as 0.
    h.upgrade();
    ScopedResultSet rs(
        h.select(QStringLiteral("SELECT [sys_id], [loginName], [pwd], [expiretime], [isdel] FROM [sys_user]")));
    QVERIFY(rs);
    QVERIFY(rs->next());
    QCOMPARE(rs->getString(0), QStringLiteral("U1"));
    QCOMPARE(rs->getString(1), QStringLiteral("old"));
    QCOMPARE(rs->getString(2), QString());
    QCOMPARE(rs->getString(3), QStringLiteral("9999-12-31"));
    QCOMPARE(rs->getInt(4), 0);
    // The cursor is closed before the DROP TABLE below.
    rs.reset();
    // A required id column missing from an old table is added as an optional one,
    // and the other tables are still brought up to date.
    QCOMPARE(h.update(QStringLiteral("DROP TABLE [sys_company]")), 0);
    QCOMPARE(h.update(QStringLiteral("CREATE TABLE [sys_company] ([name] text)")), 0);
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] VALUES ('旧')")), 1);
    QCOMPARE(h.update(QStringLiteral("DROP TABLE [sys_systeminfo]")), 0);
    h.upgrade();
    QCOMPARE(h.scalar(QStringLiteral(
                          "SELECT [name] || '|' || ifnull([sys_id], 'null') || '|' || [isdel] FROM [sys_company]"))
                 .toString(),
             QStringLiteral("旧|null|0"));
    // The dropped sys_systeminfo is created again.
    QCOMPARE(h.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sys_systeminfo'")).toInt(), 1);
    // Tables that are not system tables stay as they were.
    QCOMPARE(h.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('t')")).toInt(), 2);
}

void TestDBHelper::setDatabaseRefusesNonDatabase()
{
    const QString text = m_dir->filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Text long enough to fill a header, yet refused as a database.
    f.write("plain text, long enough to hold a header of sorts............................................");
    f.close();
    QVERIFY(!DBHelper::setDatabase(text, QString(), QString()).isEmpty());
    // An empty path and a path in a folder that does not exist are refused as well.
    QVERIFY(!DBHelper::setDatabase(QString(), QString(), QString()).isEmpty());
    QVERIFY(
        !DBHelper::setDatabase(m_dir->filePath(QStringLiteral("no/such/dir/x.db")), QString(), QString()).isEmpty());
}

void TestDBHelper::allocationStatisticsAreOff()
{
    // Connections of several threads have been opened and used: SQLite kept no
    // allocation statistics (their global lock serialises concurrent connections).
    DBHelper h;
    // A 5000-character value, and a read on another thread, make SQLite allocate memory on two
    // connections.
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [t] VALUES ('%1', 'b')").arg(QString(5000, QLatin1Char('a')))), 1);
    runOnThread([] { QCOMPARE(count(QStringLiteral("t")), 1); });
    // SQLite reports 0 used and 0 high-water memory when its memory statistics are off.
    QCOMPARE(sqlite3_memory_used(), sqlite3_int64(0));
    QCOMPARE(sqlite3_memory_highwater(0), sqlite3_int64(0));
}

// Runs every test slot under a QCoreApplication. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDBHelper)
#include "tst_dbhelper.moc"
