#include "dbhelper.h"

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbfileopener.h"
#include "schemaupgrade.h"
#include "scopedresultset.h"

#include <sqlite3.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Tables a file must hold to be taken as a database of this system.
const char* const kRequiredTables[] = {"sys_user",
                                       "sys_privilege",
                                       "sys_company",
                                       "sys_archives_category",
                                       "sys_archives_template",
                                       "sys_archives_column_type",
                                       "sys_archives_column"};

// The error text of the calling thread's last failed call.
QString& lastErrorText()
{
    static thread_local QString text;
    return text;
}

void noteError(const QString& error)
{
    lastErrorText() = error;
}

// The transactions the calling thread began through beginTrans(): the last
// one's serial, and the serial of the one open now (0 when none is).
struct TransactionSerials
{
    quint64 last = 0;
    quint64 open = 0;
};

TransactionSerials& transactionSerials()
{
    static thread_local TransactionSerials serials;
    return serials;
}

// Counts the writes that neither a commit of another connection nor a changed
// row shows to a connection: a restore through the backup interface, another
// database file.
std::atomic<quint64>& unseenWrites()
{
    static std::atomic<quint64> count{0};
    return count;
}

std::shared_ptr<DBConnection> connectionOrLog(const QString& sql)
{
    QString error;
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current(&error);
    if (!connection) {
        qDebug().noquote() << "DBHelper:" << error << "SQL:" << DBConnection::printable(sql);
        noteError(error);
    }
    return connection;
}

void logFailure(sqlite3* db, const QString& sql)
{
    noteError(DBConnection::errorText(db));
    qDebug().noquote() << "DBHelper: statement failed:" << DBConnection::errorText(db)
                       << "SQL:" << DBConnection::printable(sql);
}

// One statement prepared on db; null on failure, noted as the last error.
sqlite3_stmt* prepareOn(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK || !stmt) {
        logFailure(db, sql);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// One statement prepared on the calling thread's connection; null on failure.
sqlite3_stmt* prepareOne(const QString& sql)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    return connection ? prepareOn(connection->handle(), sql) : nullptr;
}

void removeDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// A new scratch file name in folder: "<stem>.<32 hex digits>.part".
QString scratchIn(const QString& folder, const QString& stem)
{
    return folder + QLatin1Char('/') + stem + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128)
           + QLatin1String(".part");
}

// A scratch file name in the folder of target, of one short form whatever
// target's name, so that a name as long as the file system takes can still
// be written through it.
QString scratchName(const QString& target)
{
    return scratchIn(QFileInfo(target).absolutePath(), QStringLiteral("~"));
}

bool copyDatabase(sqlite3* from, sqlite3* to)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        qDebug().noquote() << "DBHelper: copy not started:" << DBConnection::errorText(to);
        return false;
    }
    // Another writer may hold the database for a moment; give up after a while.
    int rc = SQLITE_OK;
    int waits = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200);
    const int finish = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finish != SQLITE_OK) {
        const QString error = DBConnection::errorText(to);
        noteError(error.isEmpty() || error == QLatin1String("not an error") ? QString::fromUtf8(sqlite3_errstr(rc))
                                                                            : error);
        qDebug().noquote() << "DBHelper: copy failed:" << sqlite3_errstr(rc) << error;
        return false;
    }
    return true;
}

// Checks that db holds the system tables; the reason when not.
// The system's error number behind a failed step on db (rc its result) that
// read nothing of what the file holds: a full disk (the shared memory of a
// database in WAL mode is written even to read it), a failing disk, no
// access, no memory. 0 when the file was read and is no database of this
// system.
int unreadCause(sqlite3* db, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return 0;
    case SQLITE_FULL:
        return ENOSPC;
    case SQLITE_NOMEM:
        return ENOMEM;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EBUSY;
    default:
        break;
    }
    const int system = db ? sqlite3_system_errno(db) : 0;
    return system ? system : EIO;
}

// "" when db holds every system table, else the reason; a table is missing
// only when the file was read (*unread as unreadCause says).
QString missingSystemTable(sqlite3* db, int* unread = nullptr)
{
    for (const char* table : kRequiredTables) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                                    -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
            rc = sqlite3_step(stmt);
        }
        const QString error = DBConnection::errorText(db);
        const int cause = unreadCause(db, rc == SQLITE_OK || rc == SQLITE_ROW ? rc : sqlite3_extended_errcode(db));
        sqlite3_finalize(stmt);
        if (rc == SQLITE_DONE)
            return QStringLiteral("missing table ") + QLatin1String(table);
        if (rc != SQLITE_ROW) {
            if (unread)
                *unread = cause;
            return error;
        }
    }
    return QString();
}

// Checks that db is an intact database of this system; the reason when not.
// The structural check (every page, b-tree and record format) finds damaged or
// truncated files at a tenth of the cost of the full one, which also compares
// each index with its table and would dominate a restore.
QString checkSystemDatabase(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
        return DBConnection::errorText(db);
    QString result;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    else
        result = DBConnection::errorText(db);
    sqlite3_finalize(stmt);
    if (result != QLatin1String("ok"))
        return QStringLiteral("integrity check: ") + result;

    return missingSystemTable(db);
}

// A folder for scratch copies: beside the database when it can be written
// there, else the system's temporary folder.
QString scratchFolder()
{
    const QString live = DBConnectionPool::instance().file();
    const QString folder = QFileInfo(live).absolutePath();
    if (live.isEmpty() || !QFileInfo(folder).isWritable())
        return QDir::tempPath();
    return folder;
}

// Restores write the pages of a backup into the live database (in WAL mode)
// once, into the log and unsynced; a checkpoint under the live synchronous
// setting then syncs the log before it moves the pages into the file, so a
// crash before that loses the restore, never the database. The checkpoint is
// part of the restore, not of the next write.

// Turns syncing off on live; the setting to put back, "" when it stays on.
QString syncOff(sqlite3* live)
{
    QString synchronous;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(live, "PRAGMA synchronous", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        synchronous = QString::number(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    return !synchronous.isEmpty() && DBConnection::exec(live, "PRAGMA synchronous=OFF") ? synchronous : QString();
}

void syncBack(sqlite3* live, const QString& synchronous)
{
    if (!synchronous.isEmpty())
        DBConnection::exec(live, (QStringLiteral("PRAGMA synchronous=") + synchronous).toLatin1().constData());
}

// Moves the restored pages from the log into the file.
void checkpointRestored(sqlite3* live, const QString& file)
{
    int busy = 1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(live, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        busy = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (busy != 0) {
        // Readers of older commits kept the log: it is synced here instead.
        const int fd = ::open(QFile::encodeName(file + QLatin1String("-wal")).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

bool restorePages(sqlite3* from, sqlite3* live, const QString& file)
{
    const QString synchronous = syncOff(live);
    const bool ok = copyDatabase(from, live);
    syncBack(live, synchronous);
    if (ok)
        checkpointRestored(live, file);
    return ok;
}

// A restore written while the caller restores other things: a thread of its
// own, with its own connection, writes every page of the checked backup but
// the last inside one write transaction (other writers wait meanwhile), then
// waits to be told to commit (the last page and the commit) or to drop it all.
class StagedRestore
{
public:
    ~StagedRestore() { finish(false); }

    bool active() const { return m_thread.joinable(); }
    QString file() const { return m_file; }

    void start(sqlite3* source, const QString& file)
    {
        m_file = file;
        m_decision = Pending;
        m_ok = false;
        m_error.clear();
        m_thread = std::thread([this, source]() { run(source); });
    }

    // Commits or drops the pages; true when they were committed.
    bool finish(bool commit)
    {
        if (!active())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_decision = commit ? Commit : Drop;
        }
        m_decided.notify_all();
        m_thread.join();
        m_file.clear();
        if (commit && !m_ok)
            noteError(m_error);
        return commit && m_ok;
    }

private:
    enum Decision { Pending, Commit, Drop };

    Decision decision()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decision;
    }

    // Steps the copy, waiting while another writer holds the database.
    static int step(sqlite3_backup* backup, int pages)
    {
        int rc = SQLITE_OK;
        int waits = 0;
        do {
            rc = sqlite3_backup_step(backup, pages);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
        } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200);
        return rc;
    }

    void run(sqlite3* source)
    {
        QString error;
        std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current(&error);
        sqlite3* live = connection ? connection->handle() : nullptr;
        const QString synchronous = live ? syncOff(live) : QString();
        sqlite3_backup* backup = live ? sqlite3_backup_init(live, "main", source, "main") : nullptr;
        int rc = backup ? step(backup, 1) : SQLITE_ERROR;
        while (rc == SQLITE_OK && sqlite3_backup_remaining(backup) > 1 && decision() != Drop)
            rc = step(backup, qMin(kStepPages, sqlite3_backup_remaining(backup) - 1));
        Decision told = Pending;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_decided.wait(lock, [this]() { return m_decision != Pending; });
            told = m_decision;
        }
        if (told == Commit && rc == SQLITE_OK)
            rc = step(backup, -1);
        bool ok = told == Commit && rc == SQLITE_DONE;
        if (live && !ok && error.isEmpty())
            error = DBConnection::errorText(live);
        if (backup && sqlite3_backup_finish(backup) != SQLITE_OK && ok) {
            ok = false;
            error = DBConnection::errorText(live);
        }
        if (live) {
            syncBack(live, synchronous);
            if (ok)
                checkpointRestored(live, connection->file());
        }
        if (error.isEmpty() || error == QLatin1String("not an error"))
            error = QString::fromUtf8(sqlite3_errstr(rc == SQLITE_OK || rc == SQLITE_DONE ? SQLITE_ERROR : rc));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ok = ok;
        m_error = error;
    }

    static constexpr int kStepPages = 1024;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_decided;
    Decision m_decision = Pending;
    bool m_ok = false;
    QString m_error;
    QString m_file;
};

// A database backup checked for a restore. The file itself is opened for
// reading and held in one read transaction, so that the restore copies exactly
// the pages that were checked, without reading the file into a copy first. A
// file in WAL mode, or with a journal or log beside it, cannot be read without
// being changed: it is copied (with its log) to a private scratch file, which is
// checked and held instead. Neither the checks nor a damaged file change the
// backup.
class CheckedBackup
{
public:
    CheckedBackup() = default;
    ~CheckedBackup() { release(); }
    CheckedBackup(const CheckedBackup&) = delete;
    CheckedBackup& operator=(const CheckedBackup&) = delete;

    // "" when file is an intact database of this system, then held; else the
    // reason, and nothing is held. *unread (when given) as checkSystemFile
    // sets it: the system's error number when the file could not be read.
    QString open(const QString& file, int* unread = nullptr)
    {
        release();
        int ignored = 0;
        int& cause = unread ? *unread : ignored;
        cause = 0;
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        QFile header;
        if (fd < 0 || !header.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            cause = fd < 0 ? errno : EIO;
            if (fd >= 0)
                ::close(fd);
            return QStringLiteral("cannot read ") + file;
        }
        const QByteArray head = header.read(100);
        header.close();
        const bool rollbackMode = head.size() == 100 && head.at(18) == 1 && head.at(19) == 1;
        bool direct = rollbackMode;
        for (const char* suffix : {"-wal", "-journal"}) {
            if (QFileInfo::exists(file + QLatin1String(suffix)))
                direct = false;
        }

        QString error;
        if (direct) {
            DBConnection::configureLibrary();
            const int opened = DBFileOpener::open(file, &m_db, SQLITE_OPEN_READONLY);
            if (opened != SQLITE_OK) {
                error = m_db ? DBConnection::errorText(m_db) : QStringLiteral("cannot open");
                cause = unreadCause(m_db, m_db ? sqlite3_extended_errcode(m_db) : opened);
                sqlite3_close_v2(m_db);
                m_db = nullptr;
                return error;
            }
            sqlite3_busy_timeout(m_db, 5000);
        } else {
            m_scratch = scratchIn(scratchFolder(), QStringLiteral("check"));
            bool ok = QFile::copy(file, m_scratch);
            if (ok && QFileInfo::exists(file + QLatin1String("-wal")))
                ok = QFile::copy(file + QLatin1String("-wal"), m_scratch + QLatin1String("-wal"));
            if (ok)
                m_db = DBConnection::open(m_scratch, false, &error);
            else
                error = QStringLiteral("cannot copy ") + file;
            if (!ok)
                cause = errno ? errno : EIO;
            if (!m_db) {
                release();
                return error;
            }
        }
        // The read transaction keeps the snapshot from the check to the copy.
        if (!DBConnection::exec(m_db, "BEGIN; SELECT count(*) FROM sqlite_master;", &error)) {
            cause = unreadCause(m_db, sqlite3_extended_errcode(m_db));
            release();
            return error;
        }
        error = checkSystemDatabase(m_db);
        if (!error.isEmpty()) {
            release();
            return error;
        }
        m_file = QFileInfo(file).absoluteFilePath();
        return QString();
    }

    bool holds(const QString& file) const
    {
        return m_db && !file.isEmpty() && QFileInfo(file).absoluteFilePath() == m_file;
    }

    sqlite3* db() const { return m_db; }

    // Starts writing the held pages into the live database (see StagedRestore).
    void stage() { m_staged.start(m_db, m_file); }
    bool staged() const { return m_staged.active(); }
    // Commits the staged pages; true when they are in the database.
    bool commitStaged() { return m_staged.finish(true); }

    void release()
    {
        m_staged.finish(false);
        if (m_db) {
            DBConnection::exec(m_db, "ROLLBACK");
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
        if (!m_scratch.isEmpty())
            removeDatabaseFiles(m_scratch);
        m_scratch.clear();
        m_file.clear();
    }

private:
    QString m_file;
    QString m_scratch;
    sqlite3* m_db = nullptr;
    StagedRestore m_staged;
};

// The backup the calling thread checked last.
CheckedBackup& checkedBackup()
{
    static thread_local CheckedBackup held;
    return held;
}

// A descriptor of the live database file for reading, opened once and never
// closed: the system lets go of every record lock a program holds on a file
// when the program closes any descriptor of it, and the database's own locks
// (which tell other programs that this one still uses its log) must stay.
// -1 with errno set when it cannot be opened.
int liveFileDescriptor(const QString& file)
{
    static std::mutex mutex;
    static QHash<QPair<quint64, quint64>, int> descriptors;
    const QByteArray name = QFile::encodeName(file);
    struct stat named;
    if (::stat(name.constData(), &named) != 0)
        return -1;
    const QPair<quint64, quint64> key(quint64(named.st_dev), quint64(named.st_ino));
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = descriptors.constFind(key);
    if (found != descriptors.constEnd())
        return found.value();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd); // nothing is known of it, not even that it is a database in use
        errno = error;
        return -1;
    }
    // Another file may have taken the name meanwhile: it is kept open all the
    // same, as it may be a database this program uses.
    descriptors.insert(qMakePair(quint64(opened.st_dev), quint64(opened.st_ino)), fd);
    if (quint64(opened.st_dev) != key.first || quint64(opened.st_ino) != key.second) {
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

// Writes all size bytes of data to out, a short write taken up where it
// stopped; 0 or the errno of the write that failed.
int writeWhole(int out, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(out, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        // A write of no byte into a regular file: no room is left.
        if (wrote == 0)
            return ENOSPC;
        data += wrote;
        size -= size_t(wrote);
    }
    return 0;
}

// Copies the file open for reading as in (from its start, leaving its offset
// alone) to the new file to, inside the kernel where the file systems allow
// it; "" or the reason, told by the errno of the call that failed.
QString copyFileContent(int in, const QString& to)
{
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
        return DBConnection::systemErrorText(errno);
    int failure = 0;
    bool kernel = true;
    QByteArray buffer;
    off_t offset = 0;
    while (failure == 0) {
        ssize_t n = 0;
        if (kernel) {
            n = ::copy_file_range(in, &offset, out, nullptr, size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            n = ::pread(in, buffer.data(), size_t(buffer.size()), offset);
            if (n > 0) {
                failure = writeWhole(out, buffer.constData(), size_t(n));
                if (failure == 0)
                    offset += n;
                continue;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = errno;
        if (n <= 0)
            break;
    }
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    return failure == 0 ? QString() : DBConnection::systemErrorText(failure);
}

// Writes the database of connection into the new file scratch as a plain copy
// of its file, when its write-ahead log can be emptied into the file first;
// no writer can commit while the file is copied, readers go on. False, with
// nothing written, when the log could not be emptied (readers of older
// commits) or the copy failed (*error then set).
bool copyQuiescentFile(sqlite3* db, const QString& file, const QString& scratch, QString* error)
{
    sqlite3_stmt* stmt = nullptr;
    int busy = 1;
    if (sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        busy = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (busy != 0 || !DBConnection::exec(db, "BEGIN IMMEDIATE"))
        return false;
    bool copied = false;
    // A writer that committed between the checkpoint and the lock left pages
    // in the log: the file alone is not the database then.
    if (QFileInfo(file + QLatin1String("-wal")).size() == 0) {
        // Never through a descriptor of its own, whose close would let go of
        // the database's locks; without the kept one the copy is made page
        // by page.
        const int live = liveFileDescriptor(file);
        if (live >= 0) {
            *error = copyFileContent(live, scratch);
            copied = error->isEmpty();
        }
        if (!copied)
            QFile::remove(scratch);
    }
    DBConnection::exec(db, "ROLLBACK");
    if (!copied)
        return false;
    // The copy is one self-contained file in rollback journal mode: the two
    // format bytes that mark WAL mode in its header are set back.
    QFile header(scratch);
    if (!header.open(QIODevice::ReadWrite) || !header.seek(18) || header.write("\x01\x01", 2) != 2) {
        *error = header.errorString();
        header.close();
        QFile::remove(scratch);
        return false;
    }
    header.close();
    return true;
}

// Opens a scratch database written once, straight into its file: no journal
// and no log, as it is renamed into place only when complete or removed.
sqlite3* openScratch(const QString& file, QString* error)
{
    DBConnection::configureLibrary();
    sqlite3* db = nullptr;
    if (DBFileOpener::open(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK
        || !DBConnection::exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error)) {
        if (error && db && error->isEmpty())
            *error = DBConnection::errorText(db);
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Copies from into the scratch database to and leaves it one self-contained
// file: a copy of a database in WAL mode carries the WAL mark in its header,
// which is turned back to the rollback journal (a rewrite of the first page).
bool copyToScratch(sqlite3* from, sqlite3* to, QString* error)
{
    if (!copyDatabase(from, to)) {
        *error = lastErrorText();
        return false;
    }
    return DBConnection::exec(to, "PRAGMA journal_mode=DELETE", error);
}

int pageSize(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

DBHelper::DBHelper() = default;

DBHelper::~DBHelper() = default;

QString DBHelper::setDatabase(const QString& file, const QString& user, const QString& password)
{
    Q_UNUSED(user)
    Q_UNUSED(password)
    const QString error = DBConnectionPool::instance().setFile(file);
    if (!error.isEmpty())
        qDebug().noquote() << "DBHelper:" << error;
    return error;
}

QString DBHelper::checkSystemFile(const QString& file, int* unread)
{
    if (unread)
        *unread = 0;
    if (!QFileInfo(file).isFile())
        return QStringLiteral("no such file");
    if (QFileInfo(file).size() == 0)
        return QStringLiteral("empty file");
    // Read only and without the journal setting of a working connection, so the
    // file stays exactly as it is.
    DBConnection::configureLibrary();
    sqlite3* db = nullptr;
    const int opened = DBFileOpener::open(file, &db, SQLITE_OPEN_READONLY);
    if (opened != SQLITE_OK) {
        const QString error = db ? DBConnection::errorText(db) : QStringLiteral("cannot open");
        if (unread)
            *unread = unreadCause(db, db ? sqlite3_extended_errcode(db) : opened);
        sqlite3_close_v2(db);
        return error;
    }
    const QString error = missingSystemTable(db, unread);
    sqlite3_close_v2(db);
    return error;
}

QString DBHelper::databaseFile()
{
    return DBConnectionPool::instance().file();
}

int DBHelper::update(const QString& sql)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return -1;
    sqlite3* db = connection->handle();
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    const int before = sqlite3_total_changes(db);
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &next) != SQLITE_OK) {
            logFailure(db, sql);
            return -1;
        }
        tail = next;
        if (!stmt) // white space or a comment
            continue;
        int rc;
        do {
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            logFailure(db, sql);
            sqlite3_finalize(stmt);
            return -1;
        }
        sqlite3_finalize(stmt);
    }
    return sqlite3_total_changes(db) - before;
}

DBResultSet* DBHelper::select(const QString& sql)
{
    sqlite3_stmt* stmt = prepareOne(sql);
    return stmt ? new DBResultSet(stmt) : nullptr;
}

QVariant DBHelper::scalar(const QString& sql)
{
    ScopedResultSet rs(select(sql));
    if (!rs)
        return QVariant();
    QVariant value;
    if (rs->next())
        value = rs->getVariant(0);
    return value;
}

void* DBHelper::parpare(const QString& sql)
{
    return prepareOne(sql);
}

void DBHelper::bindValue(void* prepared, const QString& placeholder, const QString& value)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    if (!stmt)
        return;
    QByteArray name = placeholder.toUtf8();
    if (!name.startsWith(':') && !name.startsWith('@') && !name.startsWith('$') && !name.startsWith('?'))
        name.prepend(':');
    const int index = sqlite3_bind_parameter_index(stmt, name.constData());
    if (index == 0) {
        qDebug().noquote() << "DBHelper: no placeholder" << placeholder
                           << "in SQL:" << DBConnection::printable(QString::fromUtf8(sqlite3_sql(stmt)));
        return;
    }
    const QByteArray text = value.toUtf8();
    sqlite3_bind_text(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT);
}

QString DBHelper::execParpare(void* prepared)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    if (!stmt)
        return QStringLiteral("语句未准备");
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    QString error;
    if (rc != SQLITE_DONE) {
        sqlite3* db = sqlite3_db_handle(stmt);
        error = DBConnection::errorText(db);
        if (error.isEmpty())
            error = QString::fromUtf8(sqlite3_errstr(rc));
        logFailure(db, QString::fromUtf8(sqlite3_sql(stmt)));
    }
    sqlite3_reset(stmt);
    return error;
}

int DBHelper::changesOf(void* prepared)
{
    auto* stmt = static_cast<sqlite3_stmt*>(prepared);
    return stmt ? sqlite3_changes(sqlite3_db_handle(stmt)) : 0;
}

void DBHelper::endParpare(void* prepared)
{
    sqlite3_finalize(static_cast<sqlite3_stmt*>(prepared));
}

bool DBHelper::beginTrans()
{
    const QString sql = QStringLiteral("BEGIN IMMEDIATE");
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return false;
    QString error;
    if (!DBConnection::exec(connection->handle(), "BEGIN IMMEDIATE", &error)) {
        qDebug().noquote() << "DBHelper: begin failed:" << error;
        noteError(error);
        return false;
    }
    TransactionSerials& serials = transactionSerials();
    serials.open = ++serials.last;
    return true;
}

quint64 DBHelper::transactionSerial()
{
    return transactionSerials().open;
}

bool DBHelper::endTrans(bool commit)
{
    const QString sql = commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return false;
    sqlite3* db = connection->handle();
    transactionSerials().open = 0;
    if (!connection->inTransaction()) {
        // Already ended, e.g. rolled back by SQLite itself after an error.
        if (commit)
            qDebug().noquote() << "DBHelper: commit without an open transaction";
        return !commit;
    }
    QString error;
    if (commit) {
        if (DBConnection::exec(db, "COMMIT", &error))
            return true;
        qDebug().noquote() << "DBHelper: commit failed:" << error;
        noteError(error);
    }
    if (!DBConnection::exec(db, "ROLLBACK", &error))
        qDebug().noquote() << "DBHelper: rollback failed:" << error;
    return !commit;
}

bool DBHelper::inTrans()
{
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current();
    return connection && connection->inTransaction();
}

namespace {

// Runs one savepoint statement on the calling thread's connection.
bool savepointStatement(const char* verb, const QString& name)
{
    const QString sql = QLatin1String(verb) + QStringLiteral(" [") + QString(name).remove(QLatin1Char(']'))
                        + QLatin1Char(']');
    std::shared_ptr<DBConnection> connection = connectionOrLog(sql);
    if (!connection)
        return false;
    QString error;
    if (DBConnection::exec(connection->handle(), sql.toUtf8().constData(), &error))
        return true;
    qDebug().noquote() << "DBHelper:" << sql << "failed:" << error;
    noteError(error);
    return false;
}

} // namespace

bool DBHelper::beginSavepoint(const QString& name)
{
    // Outside a transaction a savepoint would begin a deferred one of its own.
    if (!inTrans()) {
        noteError(QStringLiteral("no transaction is open"));
        return false;
    }
    return savepointStatement("SAVEPOINT", name);
}

bool DBHelper::releaseSavepoint(const QString& name)
{
    return savepointStatement("RELEASE", name);
}

bool DBHelper::rollbackToSavepoint(const QString& name)
{
    return savepointStatement("ROLLBACK TO", name);
}

void DBHelper::upgrade()
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("upgrade"));
    if (!connection)
        return;
    const QString error = SchemaUpgrade(schemaSql()).run(connection->handle());
    if (!error.isEmpty())
        qDebug().noquote() << "DBHelper: upgrade failed:" << error;
}

QString DBHelper::sqlEscape(QString value)
{
    value.remove(QChar(0));
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return value;
}

void DBHelper::removeDatabase(const QString& name)
{
    DBConnectionPool::instance().remove(name);
}

QString DBHelper::threadConnectionName()
{
    return DBConnectionPool::threadName();
}

bool DBHelper::backup(QString file)
{
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("backup"));
    if (!connection)
        return false;
    if (file.isEmpty())
        file = connection->file() + QLatin1String(".bak");
    if (sameFile(file, connection->file())) {
        qDebug().noquote() << "DBHelper: backup onto the database itself refused:" << file;
        noteError(QStringLiteral("backup onto the database itself"));
        return false;
    }

    // The copy is written under a scratch name and renamed over the target only
    // once it is complete, so a failed backup never damages an older copy.
    const QString scratch = scratchName(file);
    QString error;
    bool ok = !connection->inTransaction()
              && copyQuiescentFile(connection->handle(), connection->file(), scratch, &error);
    if (!ok && error.isEmpty()) {
        // Pages in the log that cannot be moved into the file now: the copy is
        // made page by page from the current commit.
        sqlite3* target = openScratch(scratch, &error);
        ok = target && copyToScratch(connection->handle(), target, &error);
        if (target && sqlite3_close(target) != SQLITE_OK)
            ok = false;
    }
    if (ok && std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(file).constData()) != 0) {
        error = DBConnection::systemErrorText(errno);
        ok = false;
    }
    if (!ok) {
        qDebug().noquote() << "DBHelper: backup failed:" << file << error;
        noteError(error);
    }
    removeDatabaseFiles(scratch);
    return ok;
}

bool DBHelper::restore(const QString& file)
{
    CheckedBackup& held = checkedBackup();
    std::shared_ptr<DBConnection> connection = connectionOrLog(QStringLiteral("restore"));
    if (!connection) {
        held.release();
        return false;
    }
    if (file.isEmpty() || !QFileInfo(file).isFile() || sameFile(file, connection->file())) {
        qDebug().noquote() << "DBHelper: restore source missing:" << file;
        noteError(QStringLiteral("no such file: ") + file);
        held.release();
        return false;
    }
    if (connection->inTransaction()) {
        noteError(QStringLiteral("a transaction is open"));
        held.release();
        return false;
    }
    // The copy checked last is restored as it was checked; any other file is
    // checked first.
    if (!held.holds(file)) {
        const QString reason = held.open(file);
        if (!reason.isEmpty()) {
            qDebug().noquote() << "DBHelper: not a database of this system:" << file << reason;
            noteError(reason);
            return false;
        }
    }

    if (held.staged()) {
        const bool committed = held.commitStaged();
        ++unseenWrites();
        held.release();
        return committed;
    }

    bool ok = false;
    // A live database in WAL mode only takes a copy of its own page size: older
    // copies made with another page size are rebuilt to it first.
    const int livePageSize = pageSize(connection->handle());
    if (livePageSize > 0 && pageSize(held.db()) != livePageSize) {
        const QString scratch = scratchName(connection->file());
        QString error;
        sqlite3* rebuilt = openScratch(scratch, &error);
        const QByteArray rebuild = QByteArrayLiteral("PRAGMA page_size=") + QByteArray::number(livePageSize)
                                   + QByteArrayLiteral("; VACUUM;");
        ok = rebuilt && copyToScratch(held.db(), rebuilt, &error)
             && DBConnection::exec(rebuilt, rebuild.constData(), &error)
             && restorePages(rebuilt, connection->handle(), connection->file());
        if (!ok && !error.isEmpty())
            noteError(error);
        sqlite3_close_v2(rebuilt);
        removeDatabaseFiles(scratch);
    } else {
        ok = restorePages(held.db(), connection->handle(), connection->file());
    }
    // The pages came in through this connection without a row it changed.
    ++unseenWrites();
    held.release();
    return ok;
}

bool DBHelper::checkBackup(const QString& file, int* unread)
{
    if (unread)
        *unread = 0;
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        checkedBackup().release();
        return false;
    }
    const QString reason = checkedBackup().open(file, unread);
    if (!reason.isEmpty()) {
        qDebug().noquote() << "DBHelper: not a database of this system:" << file << reason;
        noteError(reason);
        return false;
    }
    return true;
}

void DBHelper::beginRestore(const QString& file)
{
    CheckedBackup& held = checkedBackup();
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current();
    if (!held.holds(file) || held.staged() || !connection || connection->inTransaction()
        || sameFile(file, connection->file()))
        return;
    // A copy of another page size is rebuilt by restore() itself.
    if (pageSize(connection->handle()) != pageSize(held.db()))
        return;
    held.stage();
}

void DBHelper::releaseBackup()
{
    checkedBackup().release();
}

DBResultSet* DBHelper::selectChecked(const QString& file, const QString& sql)
{
    CheckedBackup& held = checkedBackup();
    // Once staged, another thread reads the held copy.
    if (!held.holds(file) || held.staged()) {
        noteError(QStringLiteral("not the checked backup: ") + file);
        return nullptr;
    }
    sqlite3_stmt* stmt = prepareOn(held.db(), sql);
    return stmt ? new DBResultSet(stmt) : nullptr;
}

QByteArray DBHelper::changeMark()
{
    std::shared_ptr<DBConnection> connection = DBConnectionPool::instance().current();
    if (!connection)
        return QByteArray();
    // The commits of other connections, the schema (a table dropped and made
    // again), the rows this connection changed, the connection itself and the
    // writes none of these show.
    sqlite3_stmt* stmt = nullptr;
    QByteArray mark;
    if (sqlite3_prepare_v2(connection->handle(), "SELECT * FROM pragma_data_version, pragma_schema_version", -1,
                           &stmt, nullptr)
            == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        mark = QByteArray::number(sqlite3_column_int64(stmt, 0)) + ':'
               + QByteArray::number(sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    if (mark.isEmpty())
        return mark;
    return mark + ':' + QByteArray::number(qint64(sqlite3_total_changes64(connection->handle()))) + ':'
           + QByteArray::number(connection->serial()) + ':' + QByteArray::number(unseenWrites().load());
}

QString DBHelper::lastError()
{
    return lastErrorText();
}

void DBHelper::clearLastError()
{
    lastErrorText().clear();
}

bool DBHelper::isBusyError(const QString& error)
{
    // SQLite's own text of SQLITE_BUSY, whatever the extended code.
    return error.contains(QLatin1String("database is locked"));
}

QString DBHelper::schemaSql()
{
    QFile f(QStringLiteral(":/sqlaide/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "DBHelper: schema resource missing";
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}
