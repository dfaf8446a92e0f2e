/*
 * Wraps one SQLite handle and the static helpers that open a database with the system's settings
 * and turn failures into Chinese text. open() configures the library once and opens the file
 * through DBFileOpener. It then sets extended result codes, the busy timeout and WAL, and reads
 * the schema so that a file that is no database fails at once. On any failure the handle is closed
 * and openFailure() explains why. Each object gets a process-wide serial number and closes its
 * handle when destroyed.
 */
#include "dbconnection.h"

#include "dbfileopener.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include <cerrno>

#include <atomic>
#include <mutex>

namespace {
const int kBusyTimeoutMs = 5000;

// The atomic pre-increment starts at 1 and gives each call a number that no other call returns,
// even when threads call at once.
quint64 nextSerial()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

DBConnection::DBConnection(sqlite3* db, const QString& file, quint64 generation, quint64 owner)
    : m_db(db)
    , m_file(file)
    , m_generation(generation)
    , m_owner(owner)
    , m_serial(nextSerial())
{ }

DBConnection::~DBConnection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool DBConnection::inTransaction() const
{
    // Autocommit reads 0 only while a transaction is open, so a null handle or a connection in
    // autocommit counts as no transaction.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void DBConnection::configureLibrary()
{
    static std::once_flag once;
    // Runs once per process, even when several threads open their first database at the same time.
    std::call_once(once, [] {
        // SQLITE_MISUSE when SQLite is already initialised: nothing to do then.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        DBFileOpener::install();
    });
}

sqlite3* DBConnection::open(const QString& file, bool create, QString* error)
{
    configureLibrary();
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = DBFileOpener::open(file, &db, flags);
    // SQLite may return a handle even when the open fails: it carries the error text that
    // openFailure reads, and it must still be closed.
    if (rc != SQLITE_OK) {
        if (error)
            *error = openFailure(db, rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    // With extended codes, callers see codes such as SQLITE_IOERR_READ, not just SQLITE_IOERR;
    // openFailure masks them back to the primary code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The first statement reads the file header: a file that is no database
    // fails here.
    if (!exec(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM sqlite_master;")) {
        if (error)
            *error = openFailure(db, sqlite3_extended_errcode(db));
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

QString DBConnection::openFailure(sqlite3* db, int rc)
{
    const int system = db ? sqlite3_system_errno(db) : 0;
    QString cause;
    // For example, SQLITE_IOERR_READ (266) & 0xff gives 10 (SQLITE_IOERR), which has no case of
    // its own and goes to the errno branch.
    switch (rc & 0xff) {
    case SQLITE_FULL:
        cause = QStringLiteral("磁盘空间不足");
        break;
    case SQLITE_NOMEM:
        cause = QStringLiteral("内存不足");
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        cause = QStringLiteral("数据库正被其他程序占用");
        break;
    case SQLITE_NOTADB:
        cause = QStringLiteral("不是数据库文件");
        break;
    case SQLITE_CORRUPT:
        cause = QStringLiteral("数据库文件已损坏");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        cause = QStringLiteral("文件或其所在的文件夹不能写入");
        break;
    default:
        // An open or a read the system refused: its reason.
        cause = systemErrorText(system);
        break;
    }
    // With a handle, SQLite's message for that handle is used; without one, only the generic text
    // of rc. The result reads "cause（said）".
    const QString said = db ? errorText(db) : QString::fromUtf8(sqlite3_errstr(rc));
    return cause + QStringLiteral("（") + said + QStringLiteral("）");
}

QString DBConnection::systemErrorText(int error)
{
    // Any other errno, 0 included, reads as a disk read or write error.
    return error == EACCES || error == EPERM    ? QStringLiteral("没有访问权限")
           : error == ENOENT                    ? QStringLiteral("文件或文件夹不存在")
           : error == EROFS                     ? QStringLiteral("文件系统是只读的")
           : error == ENOSPC || error == EDQUOT ? QStringLiteral("磁盘空间不足")
           : error == ENAMETOOLONG              ? QStringLiteral("名称或路径过长")
           : error == EMFILE || error == ENFILE ? QStringLiteral("打开的文件过多，系统无法再打开文件")
                                                : QStringLiteral("磁盘读写错误");
}

bool DBConnection::exec(sqlite3* db, const char* sql, QString* error)
{
    char* message = nullptr;
    // Runs each statement of sql in turn and stops at the first error; message is allocated by
    // SQLite and must be released with sqlite3_free.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    return true;
}

QString DBConnection::errorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString DBConnection::printable(const QString& sql)
{
    static const QRegularExpression secretColumn(QStringLiteral("pwd|password"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // A statement naming no pwd or password column comes back unchanged. Otherwise every quoted
    // literal, including ones like 'it''s', becomes '***', so other values in that statement are
    // masked as well.
    if (!sql.contains(secretColumn))
        return sql;
    static const QRegularExpression quoted(QStringLiteral("'(?:[^']|'')*'"));
    QString masked = sql;
    masked.replace(quoted, QStringLiteral("'***'"));
    return masked;
}
