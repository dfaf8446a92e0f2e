#include "fullsearchtext.h"

#include "cjktokenizer.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kDatabaseName[] = "index.db";
// How long a writer waits for another one to end its batch.
const int kBusyTimeoutMs = 5000;
// The documents under one savepoint of a batch at most, and their characters.
const int kChunkDocuments = 512;
const qint64 kChunkCharacters = 1024 * 1024;
const QString kAid = QStringLiteral("AID");
const QString kCatId = QStringLiteral("CATID");
const QString kText = QStringLiteral("TEXT");

// One prepared statement; finalized when it goes out of scope. Every call
// gives SQLite's result.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            qDebug() << "fullsearchindex:" << sqlite3_errmsg(db);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }
    // SQLITE_OK, or the refusal (SQLITE_TOOBIG for a value past the
    // database's length limit: the value is then not bound). A value bound
    // without a copy must outlive the next reset().
    int bind(int i, const QString& value, bool copy = true)
    {
        if (!m_stmt)
            return SQLITE_MISUSE;
        const sqlite3_uint64 bytes = sqlite3_uint64(value.size()) * sizeof(QChar);
        return sqlite3_bind_text64(m_stmt, i, reinterpret_cast<const char*>(value.utf16()), bytes,
                                   copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF16);
    }
    // Text in UTF-8, the form the index keeps: bound as it is, without a copy
    // or a conversion; it must outlive the next reset().
    int bindUtf8(int i, const QByteArray& value)
    {
        if (!m_stmt)
            return SQLITE_MISUSE;
        return sqlite3_bind_text64(m_stmt, i, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    int bind(int i, sqlite3_int64 value) { return m_stmt ? sqlite3_bind_int64(m_stmt, i, value) : SQLITE_MISUSE; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    // Steps once and resets: true when the statement ran to its end or gave
    // a row and the reset found nothing wrong.
    bool run()
    {
        const int rc = step();
        const int after = reset();
        return (rc == SQLITE_DONE || rc == SQLITE_ROW) && after == SQLITE_OK;
    }
    // Resets and clears the bindings; the result of the reset.
    int reset()
    {
        if (!m_stmt)
            return SQLITE_MISUSE;
        const int rc = sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return rc;
    }
    QString text(int column) const
    {
        const void* p = sqlite3_column_text16(m_stmt, column);
        const int bytes = sqlite3_column_bytes16(m_stmt, column);
        return p ? QString(static_cast<const QChar*>(p), bytes / int(sizeof(QChar))) : QString();
    }
    sqlite3_int64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Takes the exclusive flock of the open folder fd, waiting at most waitMs:
// 1 when taken, 0 when another holder kept it, -1 on a failure (errno).
int takeFolderLock(int fd, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 1;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return -1;
        if (waited.elapsed() >= waitMs)
            return 0;
        QThread::msleep(5);
    }
}

// The token that stands for a category in the index: the category id itself
// would be split and case-folded, a digest of it is one exact word.
QString categoryToken(const QString& catId)
{
    return QLatin1Char('k')
           + QString::fromLatin1(QCryptographicHash::hash(catId.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString quoted(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// FTS5 query text: every word as a quoted string (FTS5 reads a doubled quote
// as a quote) in the text, and one of the categories. The words come first, so
// that they are the phrases 0 .. words - 1 for the rank.
QString matchExpression(const QStringList& words, const QStringList& categoryIds)
{
    QStringList phrases;
    for (const QString& w : words)
        phrases << quoted(w);
    QStringList categories;
    for (const QString& c : categoryIds)
        categories << quoted(categoryToken(c));
    categories.removeDuplicates();
    return QLatin1String("body : (") + phrases.join(QLatin1String(" AND ")) + QLatin1String(") AND cat : (")
           + categories.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

// Rank of a hit: how often the words stand in the text. The words are the
// first phrases of the query; the argument says how many there are. Cheaper
// than bm25, which reads every hit's length from another table.
void hitCount(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const int phrases = qMin(argc > 0 ? sqlite3_value_int(argv[0]) : 0, api->xPhraseCount(fts));
    int hits = 0;
    for (int p = 0; p < phrases; ++p) {
        Fts5PhraseIter it;
        int column = 0, offset = 0;
        if (api->xPhraseFirst(fts, p, &it, &column, &offset) != SQLITE_OK)
            continue;
        for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
            if (column == 0)
                ++hits;
        }
    }
    sqlite3_result_int(ctx, hits);
}

bool registerHitCount(sqlite3* db)
{
    fts5_api* api = CjkTokenizer::fts5(db);
    return api && api->xCreateFunction(api, "hitcount", nullptr, hitCount, nullptr) == SQLITE_OK;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A scratch file name beside target, hidden from folder walks.
QString scratchBeside(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.')
           + QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(".part");
}

void removeDatabaseFiles(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// The system's error number behind the last failure on db: ENOSPC for a
// full disk, what the system said, else EIO.
int failureCause(sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (code == SQLITE_FULL)
        return ENOSPC;
    if (code == SQLITE_NOMEM)
        return ENOMEM;
    const int system = sqlite3_system_errno(db);
    return system ? system : EIO;
}

// sqlite3_open_v2 of file, through the program's opener when it set one.
int openIndexFile(const QString& file, sqlite3** db, int flags)
{
    if (FullSearchText::databaseOpener)
        return FullSearchText::databaseOpener(file, db, flags);
    return sqlite3_open_v2(QFile::encodeName(file).constData(), db, flags, nullptr);
}

// The database opened for reading and writing; null on failure, with *error
// (when given) the system's error number of it.
sqlite3* openDatabase(const QString& file, bool create, int* error = nullptr)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (openIndexFile(file, &db, flags) != SQLITE_OK) {
        qDebug() << "fullsearchindex: cannot open" << file << (db ? sqlite3_errmsg(db) : "");
        if (error)
            *error = db ? failureCause(db) : ENOMEM;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

bool execOn(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        qDebug() << "fullsearchindex:" << (error ? error : "") << sql;
        sqlite3_free(error);
        return false;
    }
    return true;
}

// The first column of the first row of a query, as text.
QString scalarOn(sqlite3* db, const char* sql)
{
    Statement query(db, sql);
    return query.ok() && query.step() == SQLITE_ROW ? query.text(0) : QString();
}

// Copies every page of from into to in one step, so that the copy is one
// commit of the source; waits while a writer holds the destination.
bool copyPages(sqlite3* from, sqlite3* to)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        qDebug() << "fullsearchindex: copy not started:" << sqlite3_errmsg(to);
        return false;
    }
    int rc = SQLITE_OK;
    int waits = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < 200);
    const int finish = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finish != SQLITE_OK) {
        qDebug() << "fullsearchindex: copy failed:" << sqlite3_errstr(rc) << sqlite3_errmsg(to);
        return false;
    }
    return true;
}

// The names of the columns of a table, in order; empty when it cannot be read.
QStringList columnsOf(sqlite3* db, const char* table)
{
    Statement query(db, (QByteArrayLiteral("SELECT * FROM \"") + table + QByteArrayLiteral("\" LIMIT 0")).constData());
    QStringList names;
    if (!query.ok())
        return names;
    sqlite3_stmt* stmt = query.handle();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    return names;
}

// Why db is not an index database of this system, beyond its names: "" when
// "doc" is a plain table with the columns the index writes and "doctext" an
// FTS5 table with its columns and the index's own tokenizer.
QString indexStructureProblem(sqlite3* db)
{
    const QString doc = scalarOn(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'doc'");
    if (doc.isEmpty() || doc.contains(QLatin1String("VIRTUAL"), Qt::CaseInsensitive))
        return QStringLiteral("没有文档表 doc");
    if (columnsOf(db, "doc") != QStringList{QStringLiteral("id"), QStringLiteral("aid"), QStringLiteral("catid"),
                                           QStringLiteral("fields")})
        return QStringLiteral("文档表 doc 的列不是 id、aid、catid、fields");
    const QString text = scalarOn(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'doctext'");
    static const QRegularExpression fts5(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\s+TABLE\\s+.*\\bUSING\\s+fts5\\s*\\("),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    if (!fts5.match(text).hasMatch())
        return QStringLiteral("doctext 不是 FTS5 全文检索表");
    static const QRegularExpression tokenizer(QStringLiteral("\\btokenize\\s*=\\s*['\"]?cjkgram\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!tokenizer.match(text).hasMatch())
        return QStringLiteral("doctext 的分词器不是 cjkgram");
    for (const char* shadow : {"doctext_data", "doctext_idx", "doctext_content", "doctext_docsize", "doctext_config"}) {
        Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (!query.ok())
            return QStringLiteral("无法读取表结构");
        if (query.bind(1, QString(QLatin1String(shadow))) != SQLITE_OK || query.step() != SQLITE_ROW
            || query.text(0) != QLatin1String("1"))
            return QStringLiteral("doctext 缺少全文检索表 ") + QLatin1String(shadow);
    }
    // The table itself opens only with the index's tokenizer.
    if (!CjkTokenizer::registerWith(db))
        return QStringLiteral("无法读取全文检索表 doctext");
    if (columnsOf(db, "doctext") != QStringList{QStringLiteral("body"), QStringLiteral("cat")})
        return QStringLiteral("全文检索表 doctext 的列不是 body、cat");
    return QString();
}

// Copies the index file source (with its log) to scratch and opens the copy
// when it is an intact index; null otherwise, the scratch files then removed
// and *reason (when given) the reason for the user. The checks run on the
// private copy, which neither a damaged source nor the checks change.
sqlite3* openCheckedCopy(const QString& source, const QString& scratch, QString* reason = nullptr)
{
    bool ok = QFile::copy(source, scratch);
    if (ok && QFileInfo::exists(source + QLatin1String("-wal")))
        ok = QFile::copy(source + QLatin1String("-wal"), scratch + QLatin1String("-wal"));
    sqlite3* db = ok ? openDatabase(scratch, false) : nullptr;
    QString problem;
    if (db && scalarOn(db, "PRAGMA quick_check") == QLatin1String("ok"))
        problem = indexStructureProblem(db);
    else
        problem = QStringLiteral("damaged");
    if (!problem.isEmpty()) {
        if (reason) {
            *reason = problem == QLatin1String("damaged")
                          ? QStringLiteral("全文索引备份已损坏，未还原：") + source
                          : QStringLiteral("全文索引备份不是本系统的全文索引，未还原：") + source
                                + QStringLiteral("（") + problem + QStringLiteral("）");
        }
        sqlite3_close_v2(db);
        removeDatabaseFiles(scratch);
        return nullptr;
    }
    return db;
}

// The index backup this thread checked last, held open on its private copy
// until it is restored or let go.
struct CheckedIndex
{
    ~CheckedIndex() { release(); }
    void release()
    {
        sqlite3_close_v2(db);
        db = nullptr;
        if (!scratch.isEmpty())
            removeDatabaseFiles(scratch);
        scratch.clear();
        source.clear();
    }
    QString source;
    QString scratch;
    sqlite3* db = nullptr;
};

CheckedIndex& checkedIndex()
{
    static thread_local CheckedIndex held;
    return held;
}

// Copies the pages of from over the live index to (in WAL mode): written into
// the log unsynced, then moved into the file by a checkpoint that syncs the log
// first, so that a crash loses the restore but never damages the index.
bool restorePages(sqlite3* from, sqlite3* to)
{
    const QString synchronous = scalarOn(to, "PRAGMA synchronous");
    const bool unsynced = !synchronous.isEmpty() && execOn(to, "PRAGMA synchronous=OFF");
    const bool ok = copyPages(from, to);
    if (unsynced)
        execOn(to, (QByteArrayLiteral("PRAGMA synchronous=") + synchronous.toLatin1()).constData());
    if (ok)
        execOn(to, "PRAGMA wal_checkpoint(TRUNCATE)");
    return ok;
}

bool hasTokens(const QString& word)
{
    auto sink = [](void*, int, const char*, int) { return 1; };
    return CjkTokenizer::split(word, CjkTokenizer::Query, sink, nullptr) != 0;
}

} // namespace

// The statements of a write batch, prepared once per connection.
struct FullSearchText::Statements
{
    explicit Statements(sqlite3* db)
        : findAid(db, "SELECT id FROM doc WHERE aid = ?1")
        , deleteText(db, "DELETE FROM doctext WHERE rowid = ?1")
        , deleteDoc(db, "DELETE FROM doc WHERE id = ?1")
        , insertDoc(db, "INSERT INTO doc(aid, catid, fields) VALUES(?1, ?2, ?3)")
        , insertText(db, "INSERT INTO doctext(rowid, body, cat) VALUES(?1, ?2, ?3)")
    { }
    bool ok() const { return findAid.ok() && deleteText.ok() && deleteDoc.ok() && insertDoc.ok() && insertText.ok(); }

    Statement findAid;
    Statement deleteText;
    Statement deleteDoc;
    Statement insertDoc;
    Statement insertText;
};

FullSearchText::Statements* FullSearchText::statements()
{
    if (!m_statements && m_db) {
        m_statements = new Statements(m_db);
        if (!m_statements->ok()) {
            delete m_statements;
            m_statements = nullptr;
        }
    }
    return m_statements;
}

FullSearchText::FullSearchText(const QString& appPath, const QString& dataPath)
    : m_appPath(appPath)
    , m_dataPath(dataPath)
{
    if (!m_dataPath.isEmpty() && !m_dataPath.endsWith(QLatin1Char('/')))
        m_dataPath += QLatin1Char('/');
}

FullSearchText::~FullSearchText()
{
    if (m_inBatch)
        endIndexWrite(false);
    while (m_writerLocks > 0)
        unlockWriter();
    delete m_statements;
    if (m_db)
        sqlite3_close_v2(m_db);
}

QString FullSearchText::indexFolder(const QString& dataPath)
{
    QString folder = dataPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("fullsearchindex/");
}

QString FullSearchText::indexFileName()
{
    return QLatin1String(kDatabaseName);
}

QString FullSearchText::backupIndex(const QString& dataPath, const QString& targetFolder, bool* copied,
                                   const QString& shownFolder, int* cause)
{
    if (copied)
        *copied = false;
    if (cause)
        *cause = 0;
    const QString live = indexFolder(dataPath) + indexFileName();
    if (dataPath.isEmpty() || !QFileInfo::exists(live))
        return QString();
    const QString folder = withSlash(targetFolder);
    const QString shown = shownFolder.isEmpty() ? folder : withSlash(shownFolder);
    if (!QDir().mkpath(folder)) {
        if (cause)
            *cause = errno ? errno : EIO;
        return QStringLiteral("全文索引备份失败，无法创建文件夹：") + shown;
    }
    const QString target = folder + indexFileName();
    int error = 0;

    sqlite3* from = openDatabase(live, false, &error);
    const bool liveOpen = from;
    bool ok = liveOpen;
    const QString scratch = scratchBeside(target);
    sqlite3* to = ok ? openDatabase(scratch, true, &error) : nullptr;
    // Written once, straight into the scratch file, which is renamed into place
    // only when complete; one self-contained file: the copy leaves WAL mode.
    ok = to && execOn(to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF") && copyPages(from, to)
         && execOn(to, "PRAGMA journal_mode=DELETE");
    if (to && !ok && !error)
        error = failureCause(to);
    if (to && sqlite3_close(to) != SQLITE_OK) {
        if (ok)
            error = failureCause(to);
        ok = false;
    }
    sqlite3_close_v2(from);
    if (ok && std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
        ok = false;
    }
    removeDatabaseFiles(scratch);
    if (!ok) {
        if (cause)
            *cause = error ? error : EIO;
        // Named where it failed: the live index that could not be opened
        // (a link, a file that cannot be read), else the copy.
        return QStringLiteral("全文索引备份失败：") + (liveOpen ? shown + indexFileName() : live);
    }
    if (copied)
        *copied = true;
    return QString();
}

QString FullSearchText::restoreIndex(const QString& sourceFolder, const QString& dataPath, bool* copied)
{
    if (copied)
        *copied = false;
    const QString source = withSlash(sourceFolder) + indexFileName();
    if (dataPath.isEmpty() || !QFileInfo::exists(source))
        return QString();
    const QString folder = indexFolder(dataPath);
    if (!QDir().mkpath(folder))
        return QStringLiteral("全文索引还原失败，无法创建文件夹：") + folder;
    const QString live = folder + indexFileName();

    // The copy checked last is restored as it was checked; any other is checked
    // on a copy of its own first.
    CheckedIndex& held = checkedIndex();
    QString scratch;
    QString refused;
    sqlite3* from = nullptr;
    if (held.db && held.source == QFileInfo(source).absoluteFilePath()) {
        from = held.db;
        scratch = held.scratch;
        held.db = nullptr;
        held.scratch.clear();
    } else {
        scratch = scratchBeside(live);
        from = openCheckedCopy(source, scratch, &refused);
    }
    held.release();
    if (!from)
        return refused;

    // No batch of any program may be half written when the pages are replaced.
    QString error;
    FullSearchText holder(QString(), dataPath);
    if (!holder.holdWriter(6 * kBusyTimeoutMs)) {
        error = QStringLiteral("全文索引正在写入，请稍后再还原");
    } else {
        const bool existed = QFileInfo::exists(live);
        sqlite3* to = openDatabase(live, true);
        if (to && existed) {
            // A database in WAL mode only takes pages of its own size.
            const QString size = scalarOn(to, "PRAGMA page_size");
            if (!size.isEmpty() && scalarOn(from, "PRAGMA page_size") != size) {
                const QByteArray rebuild = QByteArrayLiteral("PRAGMA journal_mode=DELETE; PRAGMA page_size=")
                                           + size.toLatin1() + QByteArrayLiteral("; VACUUM;");
                execOn(from, rebuild.constData());
            }
        }
        bool ok = false;
        if (to && existed) {
            ok = restorePages(from, to);
        } else {
            ok = to && copyPages(from, to);
            // Searches read the last commit while a batch is written.
            if (ok)
                ok = execOn(to, "PRAGMA journal_mode=WAL");
        }
        sqlite3_close_v2(to);
        holder.releaseWriter();
        if (!ok)
            error = QStringLiteral("全文索引还原失败：") + live;
    }
    sqlite3_close_v2(from);
    removeDatabaseFiles(scratch);
    if (error.isEmpty() && copied)
        *copied = true;
    return error;
}

QString FullSearchText::checkIndexBackup(const QString& sourceFolder, const QString& scratchFolder, bool* present)
{
    const QString source = withSlash(sourceFolder) + indexFileName();
    if (present)
        *present = QFileInfo::exists(source);
    if (!QFileInfo::exists(source))
        return QString();
    CheckedIndex& held = checkedIndex();
    held.release();
    const QString scratch = scratchBeside(withSlash(scratchFolder) + indexFileName());
    QString refused;
    sqlite3* db = openCheckedCopy(source, scratch, &refused);
    if (!db)
        return refused;
    held.db = db;
    held.scratch = scratch;
    held.source = QFileInfo(source).absoluteFilePath();
    return QString();
}

void FullSearchText::releaseIndexBackup()
{
    checkedIndex().release();
}

bool FullSearchText::holdsDocuments(const QString& dataPath)
{
    const QString live = indexFolder(dataPath) + indexFileName();
    if (dataPath.isEmpty() || !QFileInfo::exists(live))
        return false;
    sqlite3* db = openDatabase(live, false);
    const bool holds = db && scalarOn(db, "SELECT count(*) FROM (SELECT 1 FROM doc LIMIT 1)") == QLatin1String("1");
    sqlite3_close_v2(db);
    return holds;
}

QString FullSearchText::clearIndex(const QString& dataPath)
{
    if (dataPath.isEmpty() || !QFileInfo::exists(indexFolder(dataPath) + indexFileName()))
        return QString();
    FullSearchText index(QString(), dataPath);
    if (!index.beginIndexWrite() || !index.exec("DELETE FROM doctext; DELETE FROM doc;")
        || !index.endIndexWrite(true))
        return QStringLiteral("全文索引清空失败：") + indexFolder(dataPath) + indexFileName();
    return QString();
}

QStringList FullSearchText::keywordWords(const QString& keyword)
{
    QStringList out;
    QVector<uint> word;
    auto flush = [&] {
        if (!word.isEmpty())
            out << QString::fromUcs4(word.constData(), word.size());
        word.clear();
    };
    for (const uint c : CjkTokenizer::joinRuns(keyword).toUcs4()) {
        if (CjkTokenizer::isSeparator(c))
            flush();
        else
            word.append(c);
    }
    flush();
    return out;
}

void (*FullSearchText::connectionHook)(sqlite3* db) = nullptr;
int (*FullSearchText::databaseOpener)(const QString& file, sqlite3** db, int flags) = nullptr;

QString FullSearchText::busyText()
{
    return QStringLiteral("全文索引正被其他程序占用，请稍后再试");
}

bool FullSearchText::writerBusy() const
{
    return m_busy;
}

QString FullSearchText::lastError() const
{
    return m_error;
}

bool FullSearchText::fail(const QString& reason)
{
    m_busy = false;
    m_error = reason;
    return false;
}

bool FullSearchText::failDatabase()
{
    if (!m_db)
        return fail(QStringLiteral("全文索引无法打开"));
    const int code = sqlite3_extended_errcode(m_db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        m_busy = true;
        m_error = busyText();
        return false;
    }
    return fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

bool FullSearchText::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        qDebug() << "fullsearchindex:" << (error ? error : "") << sql;
        sqlite3_free(error);
        return false;
    }
    return true;
}

bool FullSearchText::open(bool create)
{
    if (m_dataPath.isEmpty())
        return fail(QStringLiteral("没有数据目录"));
    const QString folder = indexFolder(m_dataPath);
    const QString file = folder + QLatin1String(kDatabaseName);
    if (!m_db) {
        if (!QFileInfo::exists(file)) {
            if (!create)
                return fail(QStringLiteral("没有全文索引"));
            if (!QDir().mkpath(folder))
                return fail(QStringLiteral("无法创建全文索引文件夹：") + folder);
        }
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (openIndexFile(file, &m_db, flags) != SQLITE_OK) {
            const QString reason = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
            qDebug() << "fullsearchindex: cannot open" << file << reason;
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return fail(QStringLiteral("全文索引无法打开：") + reason);
        }
        sqlite3_busy_timeout(m_db, m_writerLocks > 0 ? m_waitMs : kBusyTimeoutMs);
        sqlite3_extended_result_codes(m_db, 1);
        if (!CjkTokenizer::registerWith(m_db) || !registerHitCount(m_db)) {
            qDebug() << "fullsearchindex: no FTS5 in the SQLite library";
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return fail(QStringLiteral("SQLite 库没有全文检索（FTS5）"));
        }
        if (connectionHook)
            connectionHook(m_db);
    }
    if (create && !m_schemaReady) {
        // WAL lets searches read the last commit while a batch is written.
        if (!exec("PRAGMA journal_mode=WAL"))
            return failDatabase();
        // Room for the index pages that a large batch merges.
        exec("PRAGMA cache_size=-32768");
        const char* schema = "BEGIN IMMEDIATE;"
                             "CREATE TABLE IF NOT EXISTS doc(id INTEGER PRIMARY KEY, aid TEXT NOT NULL,"
                             " catid TEXT NOT NULL, fields TEXT NOT NULL);"
                             "CREATE INDEX IF NOT EXISTS doc_aid ON doc(aid);"
                             "CREATE VIRTUAL TABLE IF NOT EXISTS doctext USING fts5(body, cat, tokenize='cjkgram');"
                             "COMMIT;";
        if (!exec(schema)) {
            failDatabase();
            exec("ROLLBACK");
            return false;
        }
        m_schemaReady = true;
    }
    return true;
}

bool FullSearchText::lockWriter(int waitMs)
{
    if (m_writerLocks > 0) {
        ++m_writerLocks;
        return true;
    }
    if (m_dataPath.isEmpty())
        return fail(QStringLiteral("没有数据目录"));
    const QString folder = indexFolder(m_dataPath);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("无法创建全文索引文件夹：") + folder);
    // The folder itself carries the lock: it is there whenever the index is,
    // and opening it as a folder never blocks whatever stands at its name.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("无法打开全文索引文件夹：") + folder + QStringLiteral("：")
                    + QString::fromLocal8Bit(std::strerror(errno)));
    const int taken = takeFolderLock(fd, qMax(0, waitMs));
    if (taken <= 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        if (taken == 0) {
            m_busy = true;
            m_error = busyText();
            return false;
        }
        return fail(QStringLiteral("无法锁定全文索引：") + reason);
    }
    m_lockFd = fd;
    m_writerLocks = 1;
    m_waitMs = qMax(0, waitMs);
    if (m_db)
        sqlite3_busy_timeout(m_db, m_waitMs);
    return true;
}

void FullSearchText::unlockWriter()
{
    if (m_writerLocks <= 0)
        return;
    if (--m_writerLocks > 0)
        return;
    // The lock goes with the descriptor.
    ::close(m_lockFd);
    m_lockFd = -1;
    if (m_db)
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

bool FullSearchText::holdWriter(int waitMs, int databaseWaitMs)
{
    m_busy = false;
    m_error.clear();
    if (m_holding)
        return true;
    if (!lockWriter(waitMs))
        return false;
    m_holding = true;
    if (databaseWaitMs >= 0) {
        m_waitMs = databaseWaitMs;
        if (m_db)
            sqlite3_busy_timeout(m_db, m_waitMs);
    }
    return true;
}

void FullSearchText::releaseWriter()
{
    if (!m_holding)
        return;
    m_holding = false;
    unlockWriter();
}

void FullSearchText::hideDocuments(const QStringList& aids)
{
    m_hidden = aids;
}

bool FullSearchText::exists() const
{
    return m_db || (!m_dataPath.isEmpty() && QFileInfo::exists(indexFolder(m_dataPath) + QLatin1String(kDatabaseName)));
}

bool FullSearchText::removeInTransaction(const QString& field, const QStringList& values)
{
    Statements* st = statements();
    if (!st)
        return false;
    QList<sqlite3_int64> ids;
    if (field == kAid || field == kCatId) {
        Statement byCategory(m_db, "SELECT id FROM doc WHERE catid = ?1");
        Statement& find = field == kAid ? st->findAid : byCategory;
        if (!find.ok())
            return false;
        for (const QString& v : values) {
            if (find.bind(1, v) != SQLITE_OK) {
                find.reset();
                return false;
            }
            int rc;
            while ((rc = find.step()) == SQLITE_ROW)
                ids << find.integer(0);
            if (find.reset() != SQLITE_OK || rc != SQLITE_DONE)
                return false;
        }
    } else {
        // Other fields live only in the stored field list: look at every document.
        const QSet<QString> wanted(values.begin(), values.end());
        Statement all(m_db, "SELECT id, fields FROM doc");
        if (!all.ok())
            return false;
        int rc;
        while ((rc = all.step()) == SQLITE_ROW) {
            const QJsonObject o = QJsonDocument::fromJson(all.text(1).toUtf8()).object();
            if (o.contains(field) && wanted.contains(o.value(field).toString()))
                ids << all.integer(0);
        }
        if (rc != SQLITE_DONE)
            return false;
    }
    for (sqlite3_int64 id : qAsConst(ids)) {
        if (st->deleteText.bind(1, id) != SQLITE_OK || !st->deleteText.run())
            return false;
        if (st->deleteDoc.bind(1, id) != SQLITE_OK || !st->deleteDoc.run())
            return false;
    }
    return true;
}

bool FullSearchText::changeAtOnce(const std::function<bool()>& change)
{
    if (m_inBatch) {
        if (m_batchFailed)
            return fail(m_error.isEmpty() ? QStringLiteral("写入批次已失败") : m_error);
        // A part of the batch: a failure undoes the part alone. The chunk of
        // documents before it is closed, so that it is never written again.
        if (!closeChunk())
            return false;
        if (!exec("SAVEPOINT part"))
            return failDatabase();
        if (change() && exec("RELEASE part"))
            return true;
        failDatabase();
        exec("ROLLBACK TO part");
        exec("RELEASE part");
        if (sqlite3_get_autocommit(m_db))
            m_batchFailed = true; // the database gave the batch up
        return false;
    }
    if (!exec("BEGIN IMMEDIATE"))
        return failDatabase();
    if (change() && exec("COMMIT"))
        return true;
    failDatabase();
    exec("ROLLBACK");
    return false;
}

bool FullSearchText::removeIndex(const QString& field, const QStringList& values)
{
    m_busy = false;
    m_error.clear();
    if (values.isEmpty())
        return true;
    if (m_dataPath.isEmpty())
        return fail(QStringLiteral("没有数据目录"));
    if (!exists())
        return true; // no index, nothing to remove
    if (!lockWriter(kBusyTimeoutMs))
        return false;
    const bool ok = open(true) && changeAtOnce([&]() { return removeInTransaction(field, values); });
    unlockWriter();
    return ok;
}

bool FullSearchText::updateFields(const QStringList& aids, const QStringList& fields, const QList<QStringList>& values)
{
    m_busy = false;
    m_error.clear();
    if (aids.size() != values.size() || m_dataPath.isEmpty())
        return fail(QStringLiteral("参数错误"));
    if (aids.isEmpty())
        return true;
    if (!exists())
        return true; // no index, no document to change
    if (!lockWriter(kBusyTimeoutMs))
        return false;
    auto change = [&]() {
        Statement read(m_db, "SELECT id, fields FROM doc WHERE aid = ?1");
        Statement write(m_db, "UPDATE doc SET fields = ?2 WHERE id = ?1");
        if (!read.ok() || !write.ok())
            return false;
        for (int i = 0; i < aids.size(); ++i) {
            if (read.bind(1, aids.at(i)) != SQLITE_OK) {
                read.reset();
                return false;
            }
            QList<QPair<sqlite3_int64, QJsonObject>> documents;
            int rc;
            while ((rc = read.step()) == SQLITE_ROW)
                documents.append(qMakePair(read.integer(0), QJsonDocument::fromJson(read.text(1).toUtf8()).object()));
            if (read.reset() != SQLITE_OK || rc != SQLITE_DONE)
                return false;
            for (const auto& document : qAsConst(documents)) {
                QJsonObject stored = document.second;
                for (int f = 0; f < fields.size(); ++f) {
                    if (fields.at(f) != kAid && fields.at(f) != kCatId && fields.at(f) != kText)
                        stored.insert(fields.at(f), values.at(i).value(f));
                }
                if (stored == document.second)
                    continue;
                if (write.bind(1, document.first) != SQLITE_OK
                    || write.bind(2, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)))
                           != SQLITE_OK
                    || !write.run()) {
                    write.reset();
                    return false;
                }
            }
        }
        return true;
    };
    const bool ok = open(true) && changeAtOnce(change);
    unlockWriter();
    return ok;
}

bool FullSearchText::beginIndexWrite()
{
    m_busy = false;
    m_error.clear();
    if (m_inBatch)
        return fail(QStringLiteral("写入批次已经打开"));
    if (!lockWriter(kBusyTimeoutMs))
        return false;
    // open() tells its own failure (another writer of the database among
    // them); the statements it ran after that would hide it.
    if (!open(true)) {
        unlockWriter();
        return false;
    }
    if (!exec("BEGIN IMMEDIATE")) {
        failDatabase();
        unlockWriter();
        return false;
    }
    m_inBatch = true;
    m_batchFailed = false;
    return true;
}

bool FullSearchText::insertDocument(const Document& document, bool* touched)
{
    Statements* st = statements();
    if (!st)
        return failDatabase();
    // Every value is bound before anything changes, so that one past the
    // database's limits is refused with the former document in place. The
    // text is bound without a copy: it lives until the statement is reset.
    int rc = st->insertDoc.bind(1, document.aid);
    if (rc == SQLITE_OK)
        rc = st->insertDoc.bind(2, document.catid);
    if (rc == SQLITE_OK)
        rc = st->insertDoc.bind(3, document.stored);
    if (rc == SQLITE_OK)
        rc = document.utf8 ? st->insertText.bindUtf8(2, document.bodyUtf8) : st->insertText.bind(2, document.body, false);
    if (rc == SQLITE_OK)
        rc = st->insertText.bind(3, categoryToken(document.catid));
    if (touched)
        *touched = rc == SQLITE_OK;
    bool ok = rc == SQLITE_OK && removeInTransaction(kAid, QStringList{document.aid}) && st->insertDoc.run()
              && st->insertText.bind(1, sqlite3_last_insert_rowid(m_db)) == SQLITE_OK && st->insertText.run();
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errstr(rc)));
    else if (!ok)
        failDatabase();
    st->insertDoc.reset();
    st->insertText.reset();
    return ok;
}

bool FullSearchText::closeChunk()
{
    if (!m_chunkOpen)
        return true;
    m_chunkOpen = false;
    m_chunk.clear();
    m_chunkCharacters = 0;
    if (exec("RELEASE chunk"))
        return true;
    failDatabase();
    m_batchFailed = true;
    return false;
}

bool FullSearchText::writeDocument(const Document& document)
{
    // The documents are written in chunks, each under a savepoint: a
    // document that cannot be stored takes back its chunk, and the chunk's
    // other documents are written again, so that its own former document and
    // the rest of the batch stay. A savepoint per document would cost a third
    // of the speed: FTS5 writes its pending terms out at every savepoint.
    if (!m_chunkOpen) {
        if (!exec("SAVEPOINT chunk"))
            return failDatabase();
        m_chunkOpen = true;
    }
    bool touched = false;
    if (insertDocument(document, &touched)) {
        m_chunk.append(document);
        m_chunkCharacters += document.body.size() + document.bodyUtf8.size() + document.stored.size();
        if (m_chunk.size() >= kChunkDocuments || m_chunkCharacters >= kChunkCharacters)
            return closeChunk();
        return true;
    }
    if (!touched)
        return false; // refused before anything changed
    const QString cause = m_error;
    const bool busy = m_busy;
    bool kept = exec("ROLLBACK TO chunk") && !sqlite3_get_autocommit(m_db);
    for (int i = 0; kept && i < m_chunk.size(); ++i)
        kept = insertDocument(m_chunk.at(i), nullptr);
    if (!kept) {
        // The database gave the batch up, or what it held cannot be written
        // again: the batch fails as a whole.
        m_batchFailed = true;
        m_chunkOpen = false;
        m_chunk.clear();
        m_chunkCharacters = 0;
    }
    m_busy = busy;
    m_error = cause;
    return false;
}

bool FullSearchText::indexWrite(const QStringList& fields, const QStringList& values)
{
    Document document;
    if (!documentOf(fields, values, &document))
        return false;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i) == kText)
            document.body = values.at(i);
    }
    return writeDocument(document);
}

bool FullSearchText::indexWrite(const QStringList& fields, const QStringList& values, const QByteArray& utf8Text)
{
    Document document;
    if (!documentOf(fields, values, &document))
        return false;
    document.bodyUtf8 = utf8Text;
    document.utf8 = true;
    return writeDocument(document);
}

bool FullSearchText::documentOf(const QStringList& fields, const QStringList& values, Document* document)
{
    m_busy = false;
    m_error.clear();
    if (!m_inBatch)
        return fail(QStringLiteral("没有打开的写入批次"));
    if (fields.size() != values.size())
        return fail(QStringLiteral("参数错误"));
    if (m_batchFailed)
        return fail(QStringLiteral("写入批次已失败"));
    QJsonObject stored;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i] != kText)
            stored.insert(fields[i], values[i]);
        if (fields[i] == kAid)
            document->aid = values[i];
        else if (fields[i] == kCatId)
            document->catid = values[i];
    }
    if (document->aid.isEmpty())
        return fail(QStringLiteral("文档没有 AID"));
    document->stored = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    return true;
}

bool FullSearchText::endIndexWrite(bool commit)
{
    if (!m_inBatch)
        return fail(QStringLiteral("没有打开的写入批次"));
    bool ok;
    if (commit && !m_batchFailed)
        closeChunk();
    m_chunkOpen = false;
    m_chunk.clear();
    m_chunkCharacters = 0;
    if (commit && m_batchFailed) {
        exec("ROLLBACK");
        ok = fail(QStringLiteral("写入批次已失败"));
    } else if (commit) {
        m_busy = false;
        m_error.clear();
        ok = exec("COMMIT");
        if (!ok) {
            failDatabase();
            exec("ROLLBACK");
        }
    } else {
        // A batch the database gave up is rolled back already.
        ok = exec("ROLLBACK") || sqlite3_get_autocommit(m_db);
    }
    m_inBatch = false;
    unlockWriter();
    return ok;
}

bool FullSearchText::hideInSearch()
{
    if (!exec("CREATE TEMP TABLE IF NOT EXISTS hidden(aid TEXT PRIMARY KEY) WITHOUT ROWID") || !exec("BEGIN")
        || !exec("DELETE FROM temp.hidden"))
        return false;
    Statement insert(m_db, "INSERT OR IGNORE INTO temp.hidden(aid) VALUES(?1)");
    bool ok = insert.ok();
    for (int i = 0; ok && i < m_hidden.size(); ++i)
        ok = insert.bind(1, m_hidden.at(i)) == SQLITE_OK && insert.run();
    insert.reset();
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    return false;
}

bool FullSearchText::readHits(const QString& match, int words, const QStringList& resultFields,
                              const QString& textField, bool withText, int start, int count, QList<QStringList>& hits,
                              int& found)
{
    const bool hiding = !m_hidden.isEmpty();
    Statement counter(m_db, hiding ? "SELECT count(*) FROM doctext WHERE doctext MATCH ?1 AND rowid NOT IN"
                                     " (SELECT doc.id FROM temp.hidden JOIN doc ON doc.aid = hidden.aid)"
                                   : "SELECT count(*) FROM doctext WHERE doctext MATCH ?1");
    Statement page(m_db, hiding ? "SELECT rowid FROM doctext WHERE doctext MATCH ?1 AND rowid NOT IN"
                                  " (SELECT doc.id FROM temp.hidden JOIN doc ON doc.aid = hidden.aid)"
                                  " ORDER BY hitcount(doctext, ?4) DESC, rowid LIMIT ?2 OFFSET ?3"
                                : "SELECT rowid FROM doctext WHERE doctext MATCH ?1"
                                  " ORDER BY hitcount(doctext, ?4) DESC, rowid LIMIT ?2 OFFSET ?3");
    Statement fields(m_db, "SELECT fields FROM doc WHERE id = ?1");
    Statement body(m_db, "SELECT body FROM doctext WHERE rowid = ?1");
    if (!counter.ok() || !page.ok() || !fields.ok() || !body.ok())
        return false;
    if (counter.bind(1, match) != SQLITE_OK || counter.step() != SQLITE_ROW)
        return false;
    found = int(counter.integer(0));

    if (page.bind(1, match) != SQLITE_OK || page.bind(2, sqlite3_int64(count > 0 ? count : -1)) != SQLITE_OK
        || page.bind(3, sqlite3_int64(qMax(start, 0))) != SQLITE_OK || page.bind(4, sqlite3_int64(words)) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = page.step()) == SQLITE_ROW) {
        const sqlite3_int64 id = page.integer(0);
        if (fields.bind(1, id) != SQLITE_OK)
            return false;
        const int read = fields.step();
        if (read != SQLITE_ROW && read != SQLITE_DONE)
            return false;
        const QJsonObject stored
            = read == SQLITE_ROW ? QJsonDocument::fromJson(fields.text(0).toUtf8()).object() : QJsonObject();
        if (fields.reset() != SQLITE_OK)
            return false;
        QStringList row;
        row.reserve(resultFields.size() + 1);
        for (const QString& f : resultFields)
            row << stored.value(f).toString();
        if (withText) {
            if (textField == kText) {
                if (body.bind(1, id) != SQLITE_OK)
                    return false;
                const int text = body.step();
                if (text != SQLITE_ROW && text != SQLITE_DONE)
                    return false;
                row << (text == SQLITE_ROW ? body.text(0) : QString());
                if (body.reset() != SQLITE_OK)
                    return false;
            } else {
                row << stored.value(textField).toString();
            }
        }
        hits << row;
    }
    return rc == SQLITE_DONE;
}

QList<QStringList> FullSearchText::search(const QString& keyword, const QStringList& resultFields,
                                          const QStringList& secondFields, const QString& textField,
                                          const QStringList& categoryIds, bool withText, QString* words, int start,
                                          int count, int* total)
{
    Q_UNUSED(secondFields)
    QList<QStringList> hits;
    if (total)
        *total = 0;
    QStringList typed = keywordWords(keyword);
    if (words)
        *words = typed.join(QLatin1Char(' '));
    QStringList matchable;
    for (const QString& w : qAsConst(typed)) {
        if (hasTokens(w))
            matchable << w;
    }
    if (matchable.isEmpty() || categoryIds.isEmpty() || !open(false))
        return hits;
    if (!m_hidden.isEmpty() && (m_inBatch || !hideInSearch()))
        return hits;

    // One read transaction, so that total and page see the same commit.
    if (!m_inBatch && !exec("BEGIN"))
        return hits;
    int found = 0;
    if (readHits(matchExpression(matchable, categoryIds), int(matchable.size()), resultFields, textField, withText,
                 start, count, hits, found)) {
        if (total)
            *total = found;
    } else {
        hits.clear();
    }
    // A read that cannot be ended leaves no transaction open for the next.
    if (!m_inBatch && !exec("COMMIT"))
        exec("ROLLBACK");
    return hits;
}
