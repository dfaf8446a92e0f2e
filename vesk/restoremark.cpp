#include "restoremark.h"

#include "filetransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RestoreMark {

namespace {

// A mark names one folder; anything larger was not written by a restore.
constexpr qint64 MaxMarkSize = 64 * 1024;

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

} // namespace

QString file(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-unfinished");
}

QString set(const QString& dataPath, const QString& folder)
{
    const QString mark = file(dataPath);
    const QByteArray name = QFile::encodeName(mark);
    auto failed = [&mark](int error) {
        return QStringLiteral("无法写入还原标记：") + mark + QStringLiteral("：")
               + QString::fromLocal8Bit(strerror(error));
    };
    // A folder cannot be renamed over; an empty one is removed, one that holds
    // something is not ours to remove.
    struct stat status;
    if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && ::rmdir(name.constData()) != 0)
        return failed(errno == EEXIST ? ENOTEMPTY : errno);
    const QByteArray scratch = QFile::encodeName(
        mark + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate64(), 36).right(13).rightJustified(13, QLatin1Char('0'))
        + QStringLiteral(".part"));
    int error = writeNew(scratch, folder.toUtf8() + '\n');
    if (error == 0 && ::rename(scratch.constData(), name.constData()) != 0) {
        error = errno;
        ::unlink(scratch.constData());
    }
    if (error != 0)
        return failed(error);
    syncFolder(dataPath);
    return QString();
}

void clear(const QString& dataPath)
{
    // Not synced: making the removal durable would flush every file the
    // restore just wrote (a tenth of a second and more). Should the machine
    // lose power before the removal reaches the disk, the mark comes back and
    // asks for a restore that may indeed be needed, since the copies were not
    // synced either.
    ::unlink(QFile::encodeName(file(dataPath)).constData());
}

bool present(const QString& dataPath, QString* folder)
{
    const QByteArray name = QFile::encodeName(file(dataPath));
    struct stat status;
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (!folder)
        return true;
    folder->clear();
    // Opened without following a link or waiting on a FIFO that took the
    // name meanwhile, and read only as the small regular file it still is.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    QByteArray bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MaxMarkSize) {
        bytes.resize(int(status.st_size));
        qint64 done = 0;
        ssize_t got = 0;
        while (done < bytes.size() && (got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done))) > 0)
            done += got;
        bytes.truncate(int(done));
    }
    ::close(fd);
    *folder = QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
    return true;
}

QString notice(const QString& dataPath)
{
    QString folder;
    if (dataPath.isEmpty() || !present(dataPath, &folder))
        return QString();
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
            FileTransfer::removeScratch(folder, false);
    }
    // A mark written but never renamed into place.
    const QString prefix = QFileInfo(file(dataPath)).fileName() + QLatin1Char('.');
    const QFileInfoList marks
        = QDir(dataPath).entryInfoList({prefix + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& mark : marks)
        if (!mark.isSymLink() && FileTransfer::isScratchName(mark.fileName()))
            QFile::remove(mark.filePath());
}

QString check(const QString& dataPath)
{
    // The checks of a restore copy the backup's index and database into
    // "fullsearchindex/" and "db/" before the mark is written: their copies
    // go whether or not a mark is there (those folders hold few files). Only
    // an interrupted restore leaves scratch copies elsewhere; without its mark
    // nothing more is listed, so that a login never walks a large files tree,
    // nor takes the scratch copy of a file another program is writing.
    removeCheckCopies(dataPath);
    if (dataPath.isEmpty() || !present(dataPath))
        return QString();
    for (const char* part : {"files", "fullsearchindex", "xlsx", "db"}) {
        const QString folder = withSlash(dataPath) + QLatin1String(part);
        if (QFileInfo(folder).isDir())
            FileTransfer::removeScratch(folder, true);
    }
    return notice(dataPath);
}

} // namespace RestoreMark
