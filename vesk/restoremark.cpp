#include "restoremark.h"

#include "filetransfer.h"

#include "business/business.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RestoreMark {

namespace {

// A mark names one folder; anything larger was not written by a restore.
constexpr qint64 MaxMarkSize = 64 * 1024;
// The list of a files restore's cleared records, one id a line: ids of a
// million records at most (37 bytes each). No more of it is read.
constexpr qint64 MaxClearedSize = 64 * 1024 * 1024;
// The second line of the mark of a catalogue restore, and of a files restore.
constexpr char kCatalogueLine[] = "catalogue";
constexpr char kFilesLine[] = "files";
// The second line of a backup's mark: what kind of backup it is.
constexpr char kOneKeyBackupLine[] = "onekey";
constexpr char kFilesBackupLine[] = "files";
// The line of a files backup's mark that tells which names of a one-key
// backup's folder (kOneKeyParts) the files backup writes into: the line's
// name, and each of those names after a tab (none after it: it writes into
// none). Written once the backup has listed what it copies, before its first
// copy. A files backup's mark without it (one killed before that, or one an
// older program wrote or rewrote, which keeps no such line) may have written
// into any of them.
constexpr char kFilesPartsLine[] = "files-parts";
// The names in a one-key backup's folder that a one-key restore reads.
const char* const kOneKeyParts[] = {"files", "fullsearchindex", "xlsx", "db"};
// The record of what a one-key backup lacked: its second line says that the
// entries follow, one a line ("data" or "none", a tab, the path below the
// backup's folder percent-encoded) up to an empty line, and the backup's own
// words after it. Entries beyond kMaxLackingEntries bytes are not kept ("more"
// stands for them); a larger record was not written by a backup.
constexpr char kLacksLine[] = "lacks";
constexpr int kMaxLackingEntries = 1024 * 1024;
constexpr qint64 kMaxLackingSize = 2 * 1024 * 1024;

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Makes the entries of folder (a new or removed name) durable.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes bytes into the new file path (never an existing one) and makes them
// durable; 0 or the errno of the failure, with nothing left behind.
int writeNew(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    qint64 done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote > 0)
            done += wrote;
        else if (wrote < 0 && errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(path.constData());
    return error;
}

// A new name beside path for a file that is then put in its place.
QByteArray scratchBeside(const QString& path)
{
    return QFile::encodeName(
        path + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate64(), 36).right(13).rightJustified(13, QLatin1Char('0'))
        + QStringLiteral(".part"));
}

QString failure(const QString& what, const QString& path, int error)
{
    return what + path + QStringLiteral("：") + BuFolder::errorText(error);
}

// Writes bytes to a new file beside path and renames it over path (a link or
// FIFO of that name is replaced, never followed); 0 or the errno.
int replaceWith(const QString& path, const QByteArray& bytes)
{
    const QByteArray scratch = scratchBeside(path);
    int error = writeNew(scratch, bytes);
    if (error == 0 && ::rename(scratch.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
        ::unlink(scratch.constData());
    }
    return error;
}

// The bytes of the regular file name when it holds at most limit bytes;
// empty otherwise. Opened without following a link or waiting on a FIFO
// that took the name meanwhile.
QByteArray readRegular(const QByteArray& name, qint64 limit)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
        bytes.resize(int(status.st_size));
        qint64 done = 0;
        ssize_t got = 0;
        while (done < bytes.size() && (got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done))) > 0)
            done += got;
        bytes.truncate(int(done));
    }
    ::close(fd);
    return bytes;
}

// Opens the regular file at path for reading, without following a link or
// waiting on a FIFO; -1 when there is none.
int openRegular(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The scratch forms written in a part of the data directory.
FileTransfer::Place scratchPlace(const QString& part)
{
    if (part == QLatin1String("fullsearchindex"))
        return FileTransfer::Place::Index;
    if (part == QLatin1String("db"))
        return FileTransfer::Place::Database;
    return FileTransfer::Place::Copies;
}

// The file beside the mark that lists the records a files restore cleared.
QString clearedFile(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-cleared");
}

// Whether a backup of a program that runs now holds its mark at path.
bool heldByBackup(const QString& path);

// A folder of the mark's name cannot be renamed over: an empty one is
// removed, one that holds something is not ours to remove. 0 or the errno.
int clearWay(const QByteArray& name)
{
    struct stat status;
    if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && ::rmdir(name.constData()) != 0)
        return errno == EEXIST ? ENOTEMPTY : errno;
    return 0;
}

// Removes the list of cleared records: the file (or a link or FIFO of its
// name), or an empty folder of its name; a folder holding something is not
// ours to remove.
void removeList(const QString& dataPath)
{
    const QByteArray name = QFile::encodeName(clearedFile(dataPath));
    if (::unlink(name.constData()) != 0 && (errno == EISDIR || errno == EPERM))
        clearWay(name);
}

// Puts a mark holding text at path, durable before it returns: "" or the
// failure, said with what.
QString putMark(const QString& path, const QByteArray& text, const QString& what, const QString& shown = QString())
{
    int error = clearWay(QFile::encodeName(path));
    if (error == 0)
        error = replaceWith(path, text);
    if (error != 0)
        return failure(what, shown.isEmpty() ? path : shown, error);
    syncFolder(QFileInfo(path).path());
    return QString();
}

// Whether path is a regular file (a mark; a link, FIFO or folder is none).
bool isRegular(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The lines of the mark at path, when it is one; empty otherwise.
QStringList markLines(const QString& path)
{
    if (!isRegular(path))
        return QStringList();
    return QString::fromUtf8(readRegular(QFile::encodeName(path), MaxMarkSize)).split(QLatin1Char('\n'));
}

// Removes the files beside placed that a mark of that name, written but never
// put in place, leaves (and nothing else of folder).
void removeUnplaced(const QString& folder, const QString& placed)
{
    // The name of the file, "." and the 13 base-36 digits of scratchBeside.
    const QString prefix = QFileInfo(placed).fileName() + QLatin1Char('.');
    const QRegularExpression form(QLatin1Char('^') + QRegularExpression::escape(prefix)
                                  + QStringLiteral("[0-9a-z]{13}\\.part$"));
    const QFileInfoList scratch
        = QDir(folder).entryInfoList({prefix + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : scratch)
        if (!entry.isSymLink() && form.match(entry.fileName()).hasMatch())
            QFile::remove(entry.filePath());
}

// A record's id, the 16 bytes of its UUID.
using RecordId = std::array<unsigned char, 16>;

// Whether the line (white space around it taken off) is a record's id: a
// UUID of 36 characters; *id then holds it.
bool recordId(const char* line, int size, RecordId* id)
{
    while (size > 0 && (line[size - 1] == ' ' || line[size - 1] == '\t' || line[size - 1] == '\r'))
        --size;
    if (size != 36)
        return false;
    RecordId bytes{};
    int digits = 0;
    for (int i = 0; i < size; ++i) {
        const char c = line[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        bytes[digits / 2] = static_cast<unsigned char>(bytes[digits / 2] << 4 | value);
        ++digits;
    }
    *id = bytes;
    return true;
}

// The current records of the catalogue whose documents are missing now (their
// full-text flags clear), sorted: what a list of cleared records is counted
// against. False when the catalogue of dataPath is not the one open, or
// cannot be read.
bool recordsWithoutDocument(const QString& dataPath, std::vector<RecordId>* out)
{
    if (Business::m_dataPath.isEmpty() || QDir::cleanPath(Business::m_dataPath) != QDir::cleanPath(dataPath))
        return false;
    const QString error = Business::eachRecordWithoutDocument([out](const QString& id) {
        const QByteArray text = id.toLatin1();
        RecordId bytes;
        if (recordId(text.constData(), text.size(), &bytes))
            out->push_back(bytes);
    });
    if (!error.isEmpty())
        return false;
    std::sort(out->begin(), out->end());
    return true;
}

// The records the list of a files restore names, each once, in order, at most
// MaxClearedIds of them; *ignored (when given) receives the number of lines
// that name none (and of records past the bound). With among, only the ids
// it holds are kept (the others are records no more, or have their documents
// again), and what is kept is bounded by it. The list is read in pieces, no
// more than MaxClearedSize of it, without following a link or waiting on a
// FIFO: its time and memory are bounded whatever the file holds.
std::vector<RecordId> readCleared(const QString& dataPath, int* ignored, const std::vector<RecordId>* among = nullptr)
{
    std::vector<RecordId> ids;
    int others = 0;
    const int fd = openRegular(clearedFile(dataPath));
    if (fd >= 0) {
        // A line is kept up to a few bytes more than an id; a longer one
        // names no record.
        char line[64];
        int size = 0;
        bool overlong = false;
        auto endLine = [&]() {
            RecordId id;
            if (!overlong && recordId(line, size, &id)) {
                if (!among || std::binary_search(among->begin(), among->end(), id))
                    ids.push_back(id);
            } else if (size > 0 || overlong)
                ++others;
            size = 0;
            overlong = false;
        };
        char buffer[64 * 1024];
        qint64 read = 0;
        ssize_t got = 0;
        while (read < MaxClearedSize
               && (got = ::read(fd, buffer, size_t(qMin<qint64>(sizeof buffer, MaxClearedSize - read)))) != 0) {
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            read += got;
            for (ssize_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                if (c == '\n')
                    endLine();
                else if (size == 0 && (c == ' ' || c == '\t' || c == '\r'))
                    continue; // white space before the id
                else if (size < int(sizeof line))
                    line[size++] = c;
                else
                    overlong = true;
            }
        }
        endLine();
    }
    if (fd >= 0)
        ::close(fd);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() > size_t(MaxClearedIds)) {
        others += int(ids.size() - size_t(MaxClearedIds));
        ids.resize(size_t(MaxClearedIds));
    }
    if (ignored)
        *ignored = others;
    return ids;
}

// The records a files restore's list names that are records of the catalogue
// whose documents are missing now: what is true of them, whatever else the
// list holds. When the catalogue cannot be read, every record it names.
std::vector<RecordId> clearedNow(const QString& dataPath, int* ignored)
{
    std::vector<RecordId> without;
    const bool known = recordsWithoutDocument(dataPath, &without);
    return readCleared(dataPath, ignored, known ? &without : nullptr);
}

} // namespace

QString file(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-unfinished");
}

QString set(const QString& dataPath, const QString& source, Kind kind, const QStringList& cleared)
{
    const QString mark = file(dataPath);
    const QString what = QStringLiteral("无法写入还原标记：");
    // A folder of the mark's name refuses the mark before anything is written.
    if (const int error = clearWay(QFile::encodeName(mark)))
        return failure(what, mark, error);
    // A files restore's cleared records, in place before the mark that
    // points to them.
    // A folder of the list's name is handled as one of the mark's: an empty
    // one is removed, one that holds something refuses the mark.
    if (kind == Files) {
        QByteArray ids;
        for (const QString& id : cleared)
            ids += id.toUtf8() + '\n';
        const QString listed = putMark(clearedFile(dataPath), ids, what);
        if (!listed.isEmpty())
            return listed;
    } else {
        removeList(dataPath);
    }
    // The source, and on a line of its own what a catalogue or a files
    // restore restores.
    QByteArray text = source.toUtf8() + '\n';
    if (kind == Catalogue)
        text += QByteArray(kCatalogueLine) + '\n';
    if (kind == Files)
        text += QByteArray(kFilesLine) + '\n';
    return putMark(mark, text, what);
}

void clear(const QString& dataPath)
{
    // Not synced: making the removal durable would flush every file the
    // restore just wrote (a tenth of a second and more). Should the machine
    // lose power before the removal reaches the disk, the mark comes back and
    // asks for a restore that may indeed be needed, since the copies were not
    // synced either.
    ::unlink(QFile::encodeName(file(dataPath)).constData());
    removeList(dataPath);
}

bool present(const QString& dataPath, QString* folder, Kind* kind, QStringList* cleared, int* ignored)
{
    if (!isRegular(file(dataPath)))
        return false;
    if (folder)
        folder->clear();
    if (kind)
        *kind = OneKey;
    if (cleared)
        cleared->clear();
    if (ignored)
        *ignored = 0;
    if (!folder && !kind && !cleared && !ignored)
        return true;
    // Read only as the small regular file it still is.
    const QStringList lines = markLines(file(dataPath));
    if (folder)
        *folder = lines.value(0).trimmed();
    const QString second = lines.value(1).trimmed();
    if (kind && second == QLatin1String(kCatalogueLine))
        *kind = Catalogue;
    if (second == QLatin1String(kFilesLine)) {
        if (kind)
            *kind = Files;
        if (cleared || ignored) {
            const std::vector<RecordId> ids = clearedNow(dataPath, ignored);
            if (cleared) {
                cleared->reserve(int(ids.size()));
                for (const RecordId& id : ids) {
                    const QByteArray bytes
                        = QByteArray::fromRawData(reinterpret_cast<const char*>(id.data()), int(id.size()));
                    cleared->append(QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper());
                }
            }
        }
    }
    return true;
}

QString notice(const QString& dataPath)
{
    QString folder;
    Kind kind = OneKey;
    if (dataPath.isEmpty() || !present(dataPath, &folder, &kind))
        return QString();
    if (kind == Files) {
        // Only the number of the records is said: they are counted, not listed.
        int ignored = 0;
        const size_t cleared = clearedNow(dataPath, &ignored).size();
        return QStringLiteral("上次原文还原没有完成，电子文件可能一部分已还原、一部分未还原。\n"
                              "请再次从文件夹还原电子文件：\n")
               + (folder.isEmpty() ? QStringLiteral("（无法读出文件夹）") : folder)
               + (cleared == 0 ? QString()
                               : QStringLiteral("\n已清除%1条记录的全文索引，请重新建立全文索引").arg(cleared))
               + (ignored == 0 ? QString()
                               : QStringLiteral("\n还原标记的记录清单中有%1行不是记录号，未计入").arg(ignored));
    }
    if (kind == Catalogue)
        return QStringLiteral("上次目录还原没有完成，目录和全文索引可能不一致。\n请再次从备份文件还原目录：\n")
               + (folder.isEmpty() ? QStringLiteral("（无法读出备份文件）") : folder);
    return QStringLiteral("上次一键还原没有完成，数据目录中的电子文件、全文索引、报表模板和目录可能一部分已还原、一部分未还原。\n"
                          "请再次从备份文件夹一键还原：\n")
           + (folder.isEmpty() ? QStringLiteral("（无法读出备份文件夹）") : folder);
}

void removeCheckCopies(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return;
    for (const char* part : {"fullsearchindex", "db"}) {
        const QString folder = withSlash(dataPath) + QLatin1String(part);
        if (QFileInfo(folder).isDir())
            FileTransfer::removeScratch(folder, false, scratchPlace(QLatin1String(part)));
    }
    // A mark, its list of cleared records, a backup's mark or a lock file
    // written but never put in place.
    for (const QString& placed : {file(dataPath), clearedFile(dataPath), backupFile(dataPath), lockFile(dataPath)})
        removeUnplaced(dataPath, placed);
}

QString check(const QString& dataPath, const std::function<bool(const QString& relative)>& heldFile)
{
    if (dataPath.isEmpty())
        return QString();
    // The copies and scratch files are those of a restore that runs now while
    // another program holds the lock; they are removed only under the lock,
    // taken as a restore takes it: with another program on the data directory
    // (whose own scratch files look alike) nothing is removed. When it cannot
    // be taken (no lock file can be made, no descriptor is left) nothing is
    // removed either. The mark is told in each case but a restore running.
    // A backup that did not end is told after a restore.
    auto told = [&dataPath]() {
        const QString restore = notice(dataPath);
        const QString backup = backupNotice(dataPath);
        return restore.isEmpty() || backup.isEmpty() ? restore + backup : restore + QStringLiteral("\n\n") + backup;
    };
    Lock lock(dataPath);
    const Lock::State state = lock.take();
    if (state == Lock::Busy)
        return runningText();
    if (state != Lock::Taken)
        return told();
    // The checks of a restore copy the backup's index and database into
    // "fullsearchindex/" and "db/" before the mark is written: their copies
    // go whether or not a mark is there (those folders hold few files). Only
    // an interrupted restore leaves scratch copies elsewhere; without its mark
    // nothing more is listed, so that a login never walks a large files tree.
    // Each folder is cleaned of the forms written there alone, and the files
    // tree keeps every name a record holds.
    removeCheckCopies(dataPath);
    if (!present(dataPath))
        return told();
    for (const char* part : {"files", "fullsearchindex", "xlsx", "db"}) {
        const QString name = QLatin1String(part);
        const QString folder = withSlash(dataPath) + name;
        if (QFileInfo(folder).isDir())
            FileTransfer::removeScratch(folder, true, scratchPlace(name),
                                        name == QLatin1String("files") ? heldFile : nullptr);
    }
    return told();
}

QString backupFile(const QString& folder)
{
    return withSlash(folder) + QStringLiteral(".backup-unfinished");
}

namespace {

QString kindLine(BackupKind kind)
{
    return QLatin1String(kind == OneKeyBackup ? kOneKeyBackupLine : kFilesBackupLine);
}

// The kinds of backup a mark's lines name (the lines after its folder), each once.
QStringList markKinds(const QStringList& lines)
{
    QStringList kinds;
    for (int i = 1; i < lines.size(); ++i) {
        const QString kind = lines.at(i).trimmed();
        if ((kind == QLatin1String(kOneKeyBackupLine) || kind == QLatin1String(kFilesBackupLine))
            && !kinds.contains(kind))
            kinds << kind;
    }
    return kinds;
}

// Whether name is one of kOneKeyParts, in any letter case (a disk that folds
// case writes "Files" into "files").
bool isOneKeyPart(const QString& name)
{
    return std::any_of(std::begin(kOneKeyParts), std::end(kOneKeyParts), [&name](const char* part) {
        return name.compare(QLatin1String(part), Qt::CaseInsensitive) == 0;
    });
}

// A backup's mark: the folder it names (as written), the kinds of backup into
// it that are not whole, and the one-key parts its files backups write into
// (partsTold false: any of them).
struct BackupMark
{
    QString folder;
    QStringList kinds;
    bool partsTold = false;
    QStringList parts;
};

BackupMark readBackupMark(const QStringList& lines)
{
    BackupMark mark;
    mark.folder = lines.value(0);
    mark.kinds = markKinds(lines);
    bool told = false;
    bool understood = true;
    for (int i = 1; i < lines.size(); ++i) {
        QStringList fields = lines.at(i).split(QLatin1Char('\t'));
        if (fields.takeFirst().trimmed() != QLatin1String(kFilesPartsLine))
            continue;
        told = true;
        for (const QString& field : qAsConst(fields)) {
            const QString part = field.trimmed();
            // A name that is no part is not a line this program wrote.
            if (!isOneKeyPart(part))
                understood = false;
            else if (!mark.parts.contains(part, Qt::CaseInsensitive))
                mark.parts << part;
        }
    }
    mark.partsTold = told && understood && mark.kinds.contains(QLatin1String(kFilesBackupLine));
    return mark;
}

QByteArray markText(const BackupMark& mark)
{
    QByteArray text = mark.folder.toUtf8() + '\n';
    for (const QString& kind : mark.kinds)
        text += kind.toUtf8() + '\n';
    if (mark.partsTold && mark.kinds.contains(QLatin1String(kFilesBackupLine))) {
        text += kFilesPartsLine;
        for (const char* part : kOneKeyParts) {
            if (mark.parts.contains(QLatin1String(part), Qt::CaseInsensitive))
                text += QByteArray("\t") + part;
        }
        text += '\n';
    }
    return text;
}

// The text of the mark at path (when it names folder, for the data
// directory's mark; any folder with anyFolder) with kind added, naming
// folder: a files backup added tells nothing of what it writes into until it
// has listed its files.
QByteArray withKind(const QString& path, const QString& folder, BackupKind kind, bool anyFolder)
{
    const QStringList lines = markLines(path);
    BackupMark mark;
    if (!lines.isEmpty() && (anyFolder || lines.value(0).trimmed() == folder.trimmed()))
        mark = readBackupMark(lines);
    mark.folder = folder;
    if (!mark.kinds.contains(kindLine(kind)))
        mark.kinds << kindLine(kind);
    if (kind == FilesBackup)
        mark.partsTold = false;
    return markText(mark);
}

// Takes kind out of the mark at path (when it names folder, for the data
// directory's mark): the mark goes when it names no other kind.
void withoutKind(const QString& path, const QString& folder, BackupKind kind)
{
    const QStringList lines = markLines(path);
    if (lines.isEmpty() || (!folder.isEmpty() && lines.value(0).trimmed() != folder.trimmed()))
        return;
    BackupMark mark = readBackupMark(lines);
    mark.kinds.removeAll(kindLine(kind));
    if (mark.kinds.isEmpty() || !putMark(path, markText(mark), QString()).isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

} // namespace

QString setBackup(const QString& dataPath, const QString& folder, BackupKind kind, const BuFolder* in)
{
    // The folder and the data directory hold the same lines: the backup's
    // folder, and the kinds of backup into it that are not whole.
    const QString what = QStringLiteral("无法写入备份标记：");
    // The folder as it was checked, reached from its handle: a path that
    // leads elsewhere since is never written through.
    const QString at = in ? in->handlePath() : folder;
    const QString mark = backupFile(at);
    const bool marked = isRegular(mark);
    if (!in)
        QDir().mkpath(folder); // the backup's first copy would make it
    removeUnplaced(at, mark);
    const QByteArray before = marked ? readRegular(QFile::encodeName(mark), MaxMarkSize) : QByteArray();
    QString error = putMark(mark, withKind(mark, folder, kind, true), what, backupFile(folder));
    if (error.isEmpty()) {
        const QString dataMark = backupFile(dataPath);
        error = putMark(dataMark, withKind(dataMark, folder, kind, false), what);
        if (!error.isEmpty()) {
            if (marked)
                putMark(mark, before, what);
            else
                ::unlink(QFile::encodeName(mark).constData());
        }
    }
    return error;
}

void clearBackup(const QString& dataPath, const QString& folder, BackupKind kind, const BuFolder* in)
{
    // Not synced, as a restore's mark is not: should the removal be lost, the
    // mark asks for a backup that may indeed be needed.
    withoutKind(backupFile(in ? in->handlePath() : folder), QString(), kind);
    withoutKind(backupFile(dataPath), folder, kind);
}

QString lackingFile(const QString& folder)
{
    return withSlash(folder) + QStringLiteral(".backup-lacking");
}

namespace {

// The name of the kinds of backup.
QString backupName(const QStringList& kinds)
{
    QStringList names;
    for (const QString& kind : kinds)
        names << (kind == QLatin1String(kFilesBackupLine) ? QStringLiteral("原文备份") : QStringLiteral("一键备份"));
    return names.isEmpty() ? QStringLiteral("一键备份") : names.join(QStringLiteral("和"));
}

// The kinds of backup named by the mark's lines that write into what a
// restore reads of the marked folder: the names directly in it that it
// reads, or all of it when reads is empty. A one-key backup writes its
// parts, a files backup the parts its mark tells (any when it tells none). A
// mark that names no kind bars every restore, named as a one-key backup.
QStringList barring(const QStringList& lines, const QStringList& reads)
{
    const BackupMark mark = readBackupMark(lines);
    if (mark.kinds.isEmpty())
        return {QLatin1String(kOneKeyBackupLine)};
    QStringList kinds;
    for (const QString& kind : mark.kinds) {
        const bool files = kind == QLatin1String(kFilesBackupLine);
        const bool wrote = reads.isEmpty() || std::any_of(reads.begin(), reads.end(), [&](const QString& name) {
                               return !files ? isOneKeyPart(name)
                                             : !mark.partsTold || mark.parts.contains(name, Qt::CaseInsensitive);
                           });
        if (wrote)
            kinds << kind;
    }
    return kinds;
}

QByteArray lackingText(const Lacking& lacking)
{
    QByteArray text = QByteArray(kOneKeyBackupLine) + '\n' + kLacksLine + '\n';
    int room = kMaxLackingEntries;
    auto entries = [&](const char* kind, const QStringList& paths) {
        for (const QString& path : paths) {
            const QByteArray line = QByteArray(kind) + '\t' + QUrl::toPercentEncoding(path, "/") + '\n';
            if (room < 0)
                return;
            room -= line.size();
            text += room >= 0 ? line : QByteArray("more\n");
        }
    };
    entries("data", lacking.data);
    entries("none", lacking.none);
    return text + '\n' + lacking.note.trimmed().toUtf8().left(int(MaxMarkSize / 2));
}

} // namespace

bool lacking(const QString& folder, Lacking* out)
{
    const QString path = lackingFile(QDir::cleanPath(folder));
    if (!isRegular(path))
        return false;
    const QList<QByteArray> lines = readRegular(QFile::encodeName(path), kMaxLackingSize).split('\n');
    // Another kind's record is not this one's. One that cannot be read
    // (too large for a backup's, gone to something else meanwhile) is one
    // whose entries are not known.
    if (lines.value(0).trimmed() == kFilesBackupLine)
        return false;
    Lacking read;
    int at = 1;
    if (lines.value(0).trimmed() != kOneKeyBackupLine || lines.value(1) != kLacksLine) {
        read.told = false;
    } else {
        for (at = 2; at < lines.size() && !lines.at(at).isEmpty(); ++at) {
            const QByteArray& line = lines.at(at);
            const int tab = line.indexOf('\t');
            const QString entry = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(tab + 1)));
            if (tab > 0 && line.left(tab) == "data" && !entry.isEmpty())
                read.data << entry;
            else if (tab > 0 && line.left(tab) == "none" && !entry.isEmpty())
                read.none << entry;
            else
                read.told = false;
        }
        ++at;
    }
    QByteArray note;
    for (int i = at; i < lines.size(); ++i)
        note += (i > at ? "\n" : "") + lines.at(i);
    read.note = QString::fromUtf8(note).trimmed();
    if (out)
        *out = read;
    return true;
}

QString lackingRefusal(const QString& folder, const Lacking& lacking)
{
    return QStringLiteral("文件夹[%1]中的一键备份不完整，不能从中还原。备份时：\n%2\n请处理后再次一键备份到此文件夹")
        .arg(QDir::cleanPath(folder),
             lacking.note.isEmpty() ? QStringLiteral("（无法读出未备份的部分）") : lacking.note);
}

QString unfinishedBackup(const QString& folder, bool oneKey)
{
    const QString cleaned = QDir::cleanPath(folder);
    // Each folder whose mark may bar the restore, with the names in it that
    // the restore reads (none: all of it). A one-key restore reads the parts
    // of its folder, each whole; a files restore its folder whole, which may
    // be a part of a one-key backup's folder.
    QStringList parts;
    for (const char* part : kOneKeyParts)
        parts << QLatin1String(part);
    QList<QPair<QString, QStringList>> marked{{cleaned, oneKey ? parts : QStringList()}};
    if (oneKey) {
        for (const QString& part : qAsConst(parts))
            marked.append({cleaned + QLatin1Char('/') + part, QStringList()});
    } else if (isOneKeyPart(QFileInfo(cleaned).fileName())) {
        marked.append({QFileInfo(cleaned).path(), {QFileInfo(cleaned).fileName()}});
    }
    for (const auto& at : qAsConst(marked)) {
        const QStringList lines = markLines(backupFile(at.first));
        const QStringList kinds = lines.isEmpty() ? QStringList() : barring(lines, at.second);
        if (kinds.isEmpty())
            continue;
        const QString kind = backupName(kinds);
        return QStringLiteral("文件夹[%1]中的%2没有完成，不能从中还原，请再次%2到此文件夹").arg(at.first, kind);
    }
    return QString();
}

QString backupNotice(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return QString();
    const QStringList lines = markLines(backupFile(dataPath));
    if (lines.isEmpty() || heldByBackup(backupFile(dataPath)))
        return QString();
    const QString folder = lines.value(0).trimmed();
    const bool files = markKinds(lines) == QStringList{QLatin1String(kFilesBackupLine)};
    return (files ? QStringLiteral("上次原文备份没有完成，备份文件夹中的电子文件可能一部分是新备份的、一部分是以前的，"
                                   "不能从中还原。\n请再次原文备份到文件夹：\n")
                  : QStringLiteral("上次一键备份没有完成，备份文件夹中的电子文件、全文索引、报表模板和目录可能一部分是"
                                   "新备份的、一部分是以前的，不能从中还原。\n请再次一键备份到文件夹：\n"))
           + (folder.isEmpty() ? QStringLiteral("（无法读出备份文件夹）") : folder);
}

QString backupRefusal(const QString& dataPath)
{
    const QString restore = notice(dataPath);
    if (restore.isEmpty())
        return QString();
    return restore + QStringLiteral("\n请先完成还原再备份\n没有备份任何文件");
}

QString lockFile(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-lock");
}

QString runningText()
{
    return QStringLiteral("另一个程序正在还原此数据目录，请等还原完成后再试");
}

QString inUseText()
{
    return QStringLiteral("另一个程序正在使用此数据目录，请先退出其他程序后再还原");
}

bool alone(const QString& dataPath, const std::function<void()>& work)
{
    if (dataPath.isEmpty())
        return false;
    Lock lock(dataPath);
    if (lock.take() != Lock::Taken)
        return false;
    work();
    return true;
}

bool running(const QString& dataPath)
{
    if (dataPath.isEmpty())
        return false;
    Lock lock(dataPath, Lock::Program);
    return lock.take(LoginWaitMs) == Lock::Busy;
}

namespace {

// The lock files this program holds, one descriptor each, whoever in the
// program asked: a second descriptor of the same file would stand against
// the first, as another program's does.
struct HeldFile
{
    quint64 device = 0;
    quint64 inode = 0;
    int fd = -1;
    int holders = 0;
    bool exclusive = false;
};

std::mutex& heldMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<HeldFile>& heldFiles()
{
    static std::vector<HeldFile> files;
    return files;
}

HeldFile* findHeld(quint64 device, quint64 inode)
{
    for (HeldFile& held : heldFiles()) {
        if (held.device == device && held.inode == inode)
            return &held;
    }
    return nullptr;
}

// Sets the lock of the descriptor's open file to type (F_RDLCK, F_WRLCK,
// F_UNLCK) over the whole file without waiting; a lock this descriptor holds
// is changed in one step, and stays as it was when the change is refused.
// 0 or the errno.
int setLock(int fd, short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno == EACCES ? EAGAIN : errno;
    }
}

// Whether another holder has the lock exclusively (a restore runs).
bool lockedAlone(int fd)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool heldByBackup(const QString& path)
{
    const int fd = openRegular(path);
    if (fd < 0)
        return false;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Opens the regular file at the lock's name, making it when it is missing;
// the descriptor in *fd, 0 or the errno.
int openLockFile(const QString& path, int* fd)
{
    const QByteArray name = QFile::encodeName(path);
    // Puts a new empty file at the name: beside it first, then linked in
    // place, so that a file another program made meanwhile (and may hold) is
    // never replaced; replace is for a name that holds no regular file.
    auto place = [&](bool replace) {
        const QByteArray scratch = scratchBeside(path);
        int error = writeNew(scratch, QByteArray());
        if (error != 0)
            return error;
        if (replace) {
            if (::rename(scratch.constData(), name.constData()) != 0)
                error = errno;
        } else if (::link(scratch.constData(), name.constData()) != 0 && errno != EEXIST) {
            error = errno;
        }
        ::unlink(scratch.constData());
        return error;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int opened = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) {
            const int error = errno;
            struct stat status;
            int placed = 0;
            if (error == ENOENT) {
                placed = place(false);
            } else if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                // An empty folder is removed, one that holds something is not ours.
                if (::rmdir(name.constData()) != 0)
                    placed = errno == EEXIST ? ENOTEMPTY : errno;
            } else if (error == ELOOP || error == ENXIO || error == EWOULDBLOCK) {
                placed = place(true); // a link or a socket takes the name
            } else {
                placed = error;
            }
            if (placed != 0)
                return placed;
            continue;
        }
        struct stat status;
        if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(opened);
            const int placed = place(true); // a FIFO or a device takes the name
            if (placed != 0)
                return placed;
            continue;
        }
        *fd = opened;
        return 0;
    }
    return EAGAIN;
}

} // namespace

Lock::Lock(const QString& dataPath, Mode mode)
    : m_dataPath(dataPath)
    , m_mode(mode)
{ }

Lock::~Lock()
{
    release();
}

void Lock::release()
{
    if (!m_held)
        return;
    m_held = false;
    std::lock_guard<std::mutex> guard(heldMutex());
    std::vector<HeldFile>& files = heldFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->device != m_device || it->inode != m_inode)
            continue;
        // The file stays: removing it would let a second program lock a new
        // file of the same name while a third still holds the old one. The
        // lock goes with the descriptor; a restore of a program that works on
        // the data directory gives it back shared.
        if (--it->holders == 0) {
            ::close(it->fd);
            files.erase(it);
        } else if (m_mode == Restore && it->exclusive) {
            it->exclusive = false;
            setLock(it->fd, F_RDLCK);
        }
        return;
    }
}

Lock::State Lock::take(int waitMs, QString* reason)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const State state = take(reason);
        if (state != Busy || waited.elapsed() >= waitMs)
            return state;
        QThread::msleep(20);
    }
}

Lock::State Lock::take(QString* reason)
{
    if (m_held)
        return Taken;
    const QString path = lockFile(m_dataPath);
    const QByteArray name = QFile::encodeName(path);
    auto failed = [&](int error) {
        if (reason)
            *reason = failure(QStringLiteral("无法建立还原锁："), path, error);
        return Failed;
    };
    const bool exclusive = m_mode == Restore;
    std::lock_guard<std::mutex> guard(heldMutex());
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        const int opened = openLockFile(path, &fd);
        if (opened != 0)
            return failed(opened);
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        m_device = quint64(status.st_dev);
        m_inode = quint64(status.st_ino);
        if (HeldFile* held = findHeld(m_device, m_inode)) {
            // This program holds the file already, shared (or its restore
            // runs): the lock it holds is the one to change.
            ::close(fd);
            if (held->exclusive)
                return Busy;
            if (exclusive) {
                const int error = setLock(held->fd, F_WRLCK);
                if (error == EAGAIN)
                    return InUse; // nobody else holds it alone while this program holds it
                if (error != 0)
                    return failed(error);
                held->exclusive = true;
            }
            ++held->holders;
            m_held = true;
            return Taken;
        }
        const int error = setLock(fd, exclusive ? F_WRLCK : F_RDLCK);
        if (error != 0) {
            const bool alone = error == EAGAIN && lockedAlone(fd);
            ::close(fd);
            if (error != EAGAIN)
                return failed(error);
            return exclusive && !alone ? InUse : Busy;
        }
        // The name may have been given to a new file between the open and the
        // lock: the lock holds only on the file the name leads to now.
        struct stat named;
        if (::lstat(name.constData(), &named) == 0 && quint64(named.st_dev) == m_device
            && quint64(named.st_ino) == m_inode) {
            HeldFile held;
            held.device = m_device;
            held.inode = m_inode;
            held.fd = fd;
            held.holders = 1;
            held.exclusive = exclusive;
            heldFiles().push_back(held);
            m_held = true;
            return Taken;
        }
        ::close(fd);
    }
    return failed(EAGAIN);
}

Backup::Backup(const QString& dataPath, const QString& folder, BackupKind kind)
    : m_dataPath(dataPath)
    , m_folder(folder)
    , m_kind(kind)
{ }

Backup::~Backup()
{
    release();
}

void Backup::release()
{
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

QString Backup::set(const BuFolder* in)
{
    m_in = in ? in->duplicate() : BuFolder();
    // What the folder's mark said before this backup: what a files backup
    // killed there earlier wrote into stays told with this one's.
    m_before = markLines(backupFile(m_in.isOpen() ? m_in.handlePath() : m_folder));
    const QString error = setBackup(m_dataPath, m_folder, m_kind, m_in.isOpen() ? &m_in : nullptr);
    if (error.isEmpty()) {
        // Held on the file just put in place, whatever takes its name later.
        release();
        m_held = openRegular(backupFile(m_dataPath));
        if (m_held >= 0 && setLock(m_held, F_RDLCK) != 0)
            release();
    }
    return error;
}

void Backup::listed(const QStringList& names)
{
    if (m_kind != FilesBackup)
        return;
    BackupMark mark;
    mark.kinds << QLatin1String(kFilesBackupLine);
    mark.partsTold = true;
    for (const QString& name : names) {
        if (isOneKeyPart(name) && !mark.parts.contains(name, Qt::CaseInsensitive))
            mark.parts << name;
    }
    // A files backup that did not end there before may have written into
    // any part unless its mark said which.
    const BackupMark before = readBackupMark(m_before);
    if (before.kinds.contains(QLatin1String(kFilesBackupLine))) {
        if (!before.partsTold)
            return;
        mark.parts += before.parts;
    }
    // Only the folder's mark tells it: the data directory's is read by a
    // login alone. Should it not be written, the mark says what it said: any.
    const QString path = backupFile(m_in.isOpen() ? m_in.handlePath() : m_folder);
    const QStringList lines = markLines(path);
    const BackupMark now = readBackupMark(lines);
    if (lines.isEmpty() || !now.kinds.contains(QLatin1String(kFilesBackupLine)))
        return;
    mark.folder = now.folder;
    mark.kinds = now.kinds;
    putMark(path, markText(mark), QString());
}

void Backup::clear(const Lacking& lacking)
{
    const BuFolder* in = m_in.isOpen() ? &m_in : nullptr;
    const QString at = in ? in->handlePath() : m_folder;
    // What a one-key backup lacked is its own: a backup of another kind
    // neither writes nor removes it.
    if (m_kind == OneKeyBackup && lacking.isEmpty()) {
        // Whole: what an earlier one-key backup lacked is there now.
        ::unlink(QFile::encodeName(lackingFile(at)).constData());
    } else if (m_kind == OneKeyBackup && !putMark(lackingFile(at), lackingText(lacking), QString()).isEmpty()) {
        // Not known otherwise: the folder stays marked as not whole.
        release();
        return;
    }
    clearBackup(m_dataPath, m_folder, m_kind, in);
    release();
}

} // namespace RestoreMark
