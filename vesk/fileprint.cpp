#include "fileprint.h"

#include "filetransfer.h"

#include "business/bufolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FilePrint {

namespace {

// The links a chosen name may pass through before it is taken for a loop.
constexpr int MostLinks = 40;

// The file a chosen name stands for: the name itself or, when it is a link,
// the name it leads to, link after link (a relative link read from the folder
// that holds it). "" with *error set when a link cannot be read or the links
// do not end.
QString followLinks(const QString& chosen, int* error)
{
    QString path = chosen;
    for (int step = 0; step <= MostLinks; ++step) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status;
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path; // a missing name is made where it is
        char target[PATH_MAX];
        const ssize_t length = ::readlink(encoded.constData(), target, sizeof target);
        if (length < 0 || length >= ssize_t(sizeof target)) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return QString();
        }
        const QString next = QFile::decodeName(QByteArray(target, int(length)));
        path = next.startsWith(QLatin1Char('/')) ? next : QFileInfo(path).path() + QLatin1Char('/') + next;
    }
    *error = ELOOP;
    return QString();
}

// True when the file open at fd ends as a finished PDF file does.
bool finished(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || status.st_size < 5)
        return false;
    char tail[64];
    const off_t at = qMax<off_t>(0, status.st_size - off_t(sizeof tail));
    const ssize_t length = ::pread(fd, tail, sizeof tail, at);
    return length > 0 && QByteArray::fromRawData(tail, int(length)).contains("%%EOF");
}

// The message of a print to chosen that ended without its file: cancelled,
// or failed for the reason why; earlier when a file of that name was there.
QString notPrinted(const QString& chosen, bool cancelled, const QString& why, bool earlier)
{
    QString text = cancelled ? QStringLiteral("打印已取消，没有打印到文件：\n%1").arg(chosen)
                             : QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2").arg(chosen, why);
    if (earlier)
        text += QStringLiteral("\n原有的同名文件保持不变。");
    return text;
}

} // namespace

bool print(QPrinter* printer, const std::function<Outcome()>& paint, QString* told)
{
    const QString chosen = printer->outputFileName();
    if (chosen.isEmpty()) {
        const Outcome outcome = paint();
        if (outcome == Outcome::Cancelled)
            printer->abort();
        return outcome == Outcome::Whole;
    }
    bool earlier = false;
    auto refuse = [&](const QString& why) {
        if (told)
            *told = notPrinted(chosen, false, why, earlier);
        return false;
    };

    // The scratch file lies beside the file the name stands for, so that the
    // rename replaces that file: a link the user chose keeps leading to it.
    int error = 0;
    const QString path = followLinks(chosen, &error);
    if (path.isEmpty())
        return refuse(BuFolder::errorText(error));
    const QFileInfo where(path);
    const QString name = where.fileName();
    const BuFolder folder = BuFolder::open(where.path(), &error);
    if (!folder.isOpen())
        return refuse(BuFolder::errorText(error));
    struct stat present;
    earlier = folder.status(name, &present);
    if (!earlier && errno != ENOENT)
        return refuse(BuFolder::errorText(errno));
    if (earlier && S_ISDIR(present.st_mode))
        return refuse(QStringLiteral("目标位置已有同名的文件夹"));
    if (earlier && !S_ISREG(present.st_mode))
        return refuse(QStringLiteral("不是普通文件"));
    // A file the user may not write stays, as writing over it would have left it.
    if (earlier && ::faccessat(folder.fd(), BuFolder::encode(name).constData(), W_OK, 0) != 0)
        return refuse(BuFolder::errorText(errno));

    // A new file is made as any new file (the umask applied); one that
    // replaces an earlier file keeps that file's permissions.
    QByteArray scratch;
    QString cause;
    const int fd = FileTransfer::create(folder, BuFolder::encode(name).size(), 0666, &scratch, &cause);
    if (fd < 0)
        return refuse(cause);
    if (earlier && ::fchmod(fd, present.st_mode & 0777) != 0) {
        cause = BuFolder::errorText(errno);
        ::close(fd);
        folder.remove(QFile::decodeName(scratch));
        return refuse(cause);
    }

    // The printer writes through the open scratch file: what was made is what
    // is written, whatever takes its name meanwhile.
    printer->setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(fd));
    Outcome outcome = paint();
    printer->setOutputFileName(chosen);
    if (outcome == Outcome::Failed)
        cause = QStringLiteral("无法写入打印的页面");
    else if (outcome == Outcome::Empty)
        cause = QStringLiteral("没有可打印的内容");
    else if (outcome == Outcome::Whole && !finished(fd)) {
        outcome = Outcome::Failed;
        cause = QStringLiteral("打印的页面未能完整写入文件");
    }
    if (::close(fd) != 0 && outcome == Outcome::Whole) {
        outcome = Outcome::Failed;
        cause = BuFolder::errorText(errno);
    }
    if (outcome == Outcome::Whole && FileTransfer::commit(folder, scratch, name, &cause))
        return true;
    // commit removes the scratch file when the rename fails.
    if (outcome != Outcome::Whole)
        folder.remove(QFile::decodeName(scratch));
    if (told) {
        *told = notPrinted(chosen, outcome == Outcome::Cancelled, cause, earlier);
        if (folder.status(QFile::decodeName(scratch), &present))
            *told += QStringLiteral("\n未能删除临时文件：%1/%2").arg(folder.path(), QFile::decodeName(scratch));
    }
    return false;
}

} // namespace FilePrint
