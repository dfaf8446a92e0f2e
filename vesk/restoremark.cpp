#include "restoremark.h"

#include "filetransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace RestoreMark {

namespace {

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

} // namespace

QString file(const QString& dataPath)
{
    return withSlash(dataPath) + QStringLiteral(".restore-unfinished");
}

QString set(const QString& dataPath, const QString& folder)
{
    QSaveFile mark(file(dataPath));
    if (!mark.open(QIODevice::WriteOnly) || mark.write(folder.toUtf8() + '\n') < 0 || !mark.commit())
        return QStringLiteral("无法写入还原标记：") + file(dataPath) + QStringLiteral("：") + mark.errorString();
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
    QFile::remove(file(dataPath));
}

bool present(const QString& dataPath, QString* folder)
{
    QFile mark(file(dataPath));
    if (!mark.exists())
        return false;
    if (folder) {
        folder->clear();
        if (mark.open(QIODevice::ReadOnly))
            *folder = QString::fromUtf8(mark.read(64 * 1024)).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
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

QString check(const QString& dataPath)
{
    // Only an interrupted restore writes scratch copies into the data
    // directory and leaves them there; without its mark nothing is listed, so
    // that a login never walks a large files tree, nor takes the scratch copy
    // of a file another program is writing at the moment.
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
