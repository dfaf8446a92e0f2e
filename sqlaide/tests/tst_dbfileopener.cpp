// Databases whose folder lies deeper than SQLite opens by path (512 bytes):
// opened through their folder, they work as any other, with their log,
// shared memory, journal, locks and the backup interface.

#include "sqlaide/dbconnection.h"
#include "sqlaide/dbfileopener.h"
#include "sqlaide/dbhelper.h"

#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folders of a path of about bytes bytes below base, one below the
// other from the one above it (a path past what the system opens in one call
// is made all the same); the path.
QString deepFolder(const QString& base, int bytes)
{
    QString path = base;
    int at = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int n = 0;
    while (at >= 0 && QFile::encodeName(path).size() < bytes) {
        const int size = qMin(200, bytes - int(QFile::encodeName(path).size()) - 1);
        const QString name = QString::number(n++).rightJustified(qMax(size, 3), QLatin1Char('d'));
        const QByteArray entry = QFile::encodeName(name);
        ::mkdirat(at, entry.constData(), 0755);
        const int next = ::openat(at, entry.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        path += QLatin1Char('/') + name;
    }
    if (at < 0)
        return QString();
    ::close(at);
    return path;
}

// Removes everything in the open folder fd at any depth, each folder opened
// from the one above it (QTemporaryDir stops at paths past 4096 bytes).
void emptyFolder(int fd)
{
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int below = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) {
            emptyFolder(below);
            ::close(below);
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::closedir(dir);
}

// The descriptors the process holds open now.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

QString scalarText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    QString out = QStringLiteral("<error>");
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        out = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                               : QStringLiteral("<none>");
    }
    sqlite3_finalize(stmt);
    return out;
}

int exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

class TestDBFileOpener : public QObject
{
    Q_OBJECT

private slots:
    void deepDatabaseWorks_data();
    void deepDatabaseWorks();
    void twoNamesShareLocks();
    void helperAtDepth_data();
    void helperAtDepth();
    void openFailureToldByCause_data();
    void openFailureToldByCause();
};

void TestDBFileOpener::deepDatabaseWorks_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("journal");
    for (const char* journal : {"wal", "delete"}) {
        QTest::newRow(qPrintable(QStringLiteral("a short path, %1").arg(QLatin1String(journal)))) << 60 << journal;
        QTest::newRow(qPrintable(QStringLiteral("520 bytes, %1").arg(QLatin1String(journal)))) << 520 << journal;
        QTest::newRow(qPrintable(QStringLiteral("1100 bytes, %1").arg(QLatin1String(journal)))) << 1100 << journal;
        QTest::newRow(qPrintable(QStringLiteral("past 4096 bytes, %1").arg(QLatin1String(journal)))) << 4600 << journal;
    }
}

// A database, its copy through the backup interface and two connections of
// it, in a folder at the row's depth: what one connection writes the other
// sees, a writer keeps the other from writing, the log and shared memory (or
// the journal) lie beside the database, and every folder handle is let go
// with the last connection.
void TestDBFileOpener::deepDatabaseWorks()
{
    QFETCH(int, bytes);
    QFETCH(QString, journal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = deepFolder(dir.path(), bytes);
    QVERIFY(!folder.isEmpty());
    const QString file = folder + QStringLiteral("/adb.db");
    DBConnection::configureLibrary();
    const int descriptors = openDescriptors();
    // SQLite itself opens no such path.
    if (bytes >= 512) {
        sqlite3* plain = nullptr;
        QVERIFY(sqlite3_open_v2(QFile::encodeName(file).constData(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr)
                != SQLITE_OK);
        sqlite3_close_v2(plain);
    }

    sqlite3* a = nullptr;
    QCOMPARE(DBFileOpener::open(file, &a, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
    const QByteArray mode = "PRAGMA journal_mode=" + journal.toLatin1();
    QCOMPARE(scalarText(a, mode.constData()), journal);
    QCOMPARE(exec(a, "CREATE TABLE t(x TEXT); INSERT INTO t VALUES ('甲');"), SQLITE_OK);
    sqlite3* b = nullptr;
    QCOMPARE(DBFileOpener::open(file, &b, SQLITE_OPEN_READWRITE), SQLITE_OK);
    QCOMPARE(scalarText(b, "SELECT group_concat(x) FROM t"), QStringLiteral("甲"));

    // A writer holds the database; the other waits, then sees its commit.
    QCOMPARE(exec(a, "BEGIN IMMEDIATE; INSERT INTO t VALUES ('乙');"), SQLITE_OK);
    const QString beside = QString::fromUtf8(sqlite3_db_filename(a, "main"));
    QVERIFY2(beside.startsWith(QStringLiteral("/proc/self/fd/")), qPrintable(beside));
    // SQLite's own file system follows the handle back to the long path.
    if (bytes >= 512) {
        sqlite3* byDefault = nullptr;
        QVERIFY(sqlite3_open_v2(QFile::encodeName(beside).constData(), &byDefault, SQLITE_OPEN_READONLY, "unix")
                != SQLITE_OK);
        sqlite3_close_v2(byDefault);
    }
    if (journal == QLatin1String("wal")) {
        QVERIFY(QFileInfo::exists(beside + QStringLiteral("-wal")));
        QVERIFY(QFileInfo::exists(beside + QStringLiteral("-shm")));
    } else {
        QVERIFY(QFileInfo::exists(beside + QStringLiteral("-journal")));
    }
    QCOMPARE(exec(b, "BEGIN IMMEDIATE") & 0xff, SQLITE_BUSY);
    QCOMPARE(exec(a, "COMMIT"), SQLITE_OK);
    QCOMPARE(scalarText(b, "SELECT group_concat(x) FROM t"), QStringLiteral("甲,乙"));
    QVERIFY(!QFileInfo::exists(beside + QStringLiteral("-journal")));

    // The backup interface into a second deep database and back.
    sqlite3* copy = nullptr;
    QCOMPARE(DBFileOpener::open(folder + QStringLiteral("/copy.db"), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
             SQLITE_OK);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", b, "main");
    QVERIFY(backup);
    QCOMPARE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    QCOMPARE(sqlite3_backup_finish(backup), SQLITE_OK);
    QCOMPARE(exec(copy, "INSERT INTO t VALUES ('丙')"), SQLITE_OK);
    backup = sqlite3_backup_init(a, "main", copy, "main");
    QVERIFY(backup);
    QCOMPARE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    QCOMPARE(sqlite3_backup_finish(backup), SQLITE_OK);
    QCOMPARE(scalarText(b, "SELECT group_concat(x) FROM t"), QStringLiteral("甲,乙,丙"));
    QCOMPARE(scalarText(b, "PRAGMA integrity_check"), QStringLiteral("ok"));

    QCOMPARE(sqlite3_close(copy), SQLITE_OK);
    QCOMPARE(sqlite3_close(b), SQLITE_OK);
    QCOMPARE(sqlite3_close(a), SQLITE_OK);
    QCOMPARE(openDescriptors(), descriptors);
    // The last connection took its log with it, and the content stayed.
    sqlite3* again = nullptr;
    QCOMPARE(DBFileOpener::open(file, &again, SQLITE_OPEN_READONLY), SQLITE_OK);
    const QString name = QString::fromUtf8(sqlite3_db_filename(again, "main"));
    QVERIFY(!QFileInfo::exists(name + QStringLiteral("-wal")));
    QCOMPARE(scalarText(again, "SELECT group_concat(x) FROM t"), QStringLiteral("甲,乙,丙"));
    QCOMPARE(sqlite3_close(again), SQLITE_OK);
    QCOMPARE(openDescriptors(), descriptors);
    const int top = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    emptyFolder(top);
    ::close(top);
}

// One database reached by its plain path and through its folder's handle:
// the locks and the shared memory are one, whichever name a connection took.
void TestDBFileOpener::twoNamesShareLocks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("adb.db"));
    DBConnection::configureLibrary();
    sqlite3* plain = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr),
             SQLITE_OK);
    QCOMPARE(scalarText(plain, "PRAGMA journal_mode=WAL"), QStringLiteral("wal"));
    QCOMPARE(exec(plain, "CREATE TABLE t(x TEXT)"), SQLITE_OK);
    sqlite3* handle = nullptr;
    QCOMPARE(DBFileOpener::open(file, &handle, SQLITE_OPEN_READWRITE), SQLITE_OK);
    QVERIFY(QString::fromUtf8(sqlite3_db_filename(handle, "main"))
            != QString::fromUtf8(sqlite3_db_filename(plain, "main")));
    for (int round = 0; round < 2; ++round) {
        sqlite3* writer = round == 0 ? plain : handle;
        sqlite3* other = round == 0 ? handle : plain;
        QCOMPARE(exec(writer, "BEGIN IMMEDIATE; INSERT INTO t VALUES ('x');"), SQLITE_OK);
        QCOMPARE(exec(other, "BEGIN IMMEDIATE") & 0xff, SQLITE_BUSY);
        QCOMPARE(exec(writer, "COMMIT"), SQLITE_OK);
        QCOMPARE(scalarText(other, "SELECT count(*) FROM t"), QString::number(round + 1));
    }
    QCOMPARE(sqlite3_close(handle), SQLITE_OK);
    QCOMPARE(scalarText(plain, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(sqlite3_close(plain), SQLITE_OK);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
}

void TestDBFileOpener::helperAtDepth_data()
{
    QTest::addColumn<int>("live");   // bytes of the live database's folder
    QTest::addColumn<int>("backup"); // bytes of the backup's folder
    QTest::newRow("backup at 520 bytes") << 60 << 520;
    QTest::newRow("backup at 1100 bytes") << 60 << 1100;
    QTest::newRow("database at 600 bytes") << 600 << 60;
}

// The store's own work on a database or a backup deeper than SQLite opens a
// path: it is opened, checked as a login checks it, backed up, checked as a
// restore checks it and restored.
void TestDBFileOpener::helperAtDepth()
{
    QFETCH(int, live);
    QFETCH(int, backup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("live")) && QDir(dir.path()).mkdir(QStringLiteral("backup")));
    const QString liveFolder = deepFolder(dir.filePath(QStringLiteral("live")), live);
    const QString backupFolder = deepFolder(dir.filePath(QStringLiteral("backup")), backup);
    QVERIFY(!liveFolder.isEmpty() && !backupFolder.isEmpty());
    const QString file = liveFolder + QStringLiteral("/adb.db");
    const QString copy = backupFolder + QStringLiteral("/adb.db");
    QCOMPARE(DBHelper::setDatabase(file), QString());
    const auto closed = qScopeGuard([]() { DBHelper::removeDatabase(DBHelper::threadConnectionName()); });
    DBHelper h;
    h.upgrade();
    QCOMPARE(h.update(QStringLiteral("INSERT INTO [sys_company] ([sys_id], [name]) VALUES ('A', '单位甲')")), 1);
    int unread = -1;
    QCOMPARE(DBHelper::checkSystemFile(file, &unread), QString());
    QCOMPARE(unread, 0);
    QVERIFY2(DBHelper::backup(copy), qPrintable(DBHelper::lastError()));
    QCOMPARE(DBHelper::checkSystemFile(copy), QString());
    QCOMPARE(h.update(QStringLiteral("DELETE FROM [sys_company]")), 1);
    QVERIFY2(DBHelper::checkBackup(copy, &unread), qPrintable(DBHelper::lastError()));
    QVERIFY2(DBHelper::restore(copy), qPrintable(DBHelper::lastError()));
    QCOMPARE(h.scalar(QStringLiteral("SELECT group_concat([name]) FROM [sys_company]")).toString(),
             QStringLiteral("单位甲"));
}

void TestDBFileOpener::openFailureToldByCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a text file") << "text"
                                 << "不是数据库文件（";
    QTest::newRow("no such file") << "missing"
                                  << "文件或文件夹不存在（";
    QTest::newRow("no such folder") << "no folder"
                                    << "文件或文件夹不存在（";
}

// A database that cannot be opened is told by its cause, in Chinese.
void TestDBFileOpener::openFailureToldByCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString file = dir.filePath(QStringLiteral("adb.db"));
    if (kind == QLatin1String("text")) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("no folder")) {
        file = dir.filePath(QStringLiteral("db/adb.db"));
    }
    QString error;
    QVERIFY(!DBConnection::open(file, false, &error));
    QVERIFY2(error.startsWith(cause), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestDBFileOpener)
#include "tst_dbfileopener.moc"
