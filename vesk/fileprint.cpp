#include "fileprint.h"

#include "filetransfer.h"

#include "business/bufolder.h"

#include <QByteArray>
#include <QDir>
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

// Why a print may not replace or make the entry of status status (when
// present): "" when it may.
QString unfitEntry(bool present, const struct stat& status)
{
    if (present && S_ISDIR(status.st_mode))
        return QStringLiteral("目标位置已有同名的文件夹");
    if (present && !S_ISREG(status.st_mode))
        return QStringLiteral("不是普通文件");
    return QString();
}

// A printer for one print to a file, with the settings the user chose on
// from: each print starts on a printer no earlier print has written with
// (a printer keeps a failed write to its last file and writes nothing more).
void copySettings(const QPrinter& from, QPrinter* to)
{
    to->setOutputFormat(QPrinter::PdfFormat);
    to->setPdfVersion(from.pdfVersion());
    to->setResolution(from.resolution());
    to->setPageLayout(from.pageLayout());
    to->setFullPage(from.fullPage());
    to->setDocName(from.docName());
    to->setCreator(from.creator());
    to->setColorMode(from.colorMode());
    to->setCopyCount(from.copyCount());
    to->setCollateCopies(from.collateCopies());
    to->setPageOrder(from.pageOrder());
    to->setDuplex(from.duplex());
    to->setFontEmbeddingEnabled(from.fontEmbeddingEnabled());
    to->setPrintRange(from.printRange());
    if (from.fromPage() > 0)
        to->setFromTo(from.fromPage(), from.toPage());
}

// A scratch file away from the target, in the system's temporary folder,
// its name removed at once: nothing of it stays behind, whatever happens.
int scratchElsewhere(QString* cause)
{
    int error = 0;
    const BuFolder temp = BuFolder::open(QDir::tempPath(), &error);
    if (!temp.isOpen()) {
        *cause = BuFolder::errorText(error);
        return -1;
    }
    QByteArray scratch;
    const int fd = FileTransfer::create(temp, 20, 0600, &scratch, cause);
    if (fd >= 0)
        temp.remove(QFile::decodeName(scratch));
    return fd;
}

} // namespace

QString unfitTarget(const QString& chosen)
{
    int error = 0;
    const QString path = followLinks(chosen, &error);
    if (path.isEmpty())
        return BuFolder::errorText(error);
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return unfitEntry(true, status);
    return QString();
}

bool print(QPrinter* printer, const std::function<Outcome(QPrinter*)>& paint, QString* told)
{
    const QString chosen = printer->outputFileName();
    if (chosen.isEmpty()) {
        const Outcome outcome = paint(printer);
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
    // Nothing is opened before the entry is known to be a regular file.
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
    const QString unfit = unfitEntry(earlier, present);
    if (!unfit.isEmpty())
        return refuse(unfit);
    // A file the user may not write stays, as writing over it would have left it.
    if (earlier && ::faccessat(folder.fd(), BuFolder::encode(name).constData(), W_OK, 0) != 0)
        return refuse(BuFolder::errorText(errno));

    // A new file is made as any new file (the umask applied); one that
    // replaces an earlier file keeps that file's group, owner where allowed,
    // and permissions. Where no scratch file can be made beside the earlier
    // file, or the one made cannot keep its group, the pages go to a scratch
    // file and are copied into the earlier file itself once whole.
    QByteArray scratch;
    QString cause;
    bool inPlace = false;
    int fd = FileTransfer::create(folder, BuFolder::encode(name).size(), 0666, &scratch, &cause);
    if (fd < 0 && earlier) {
        fd = scratchElsewhere(&cause);
        inPlace = true;
    }
    if (fd < 0)
        return refuse(cause);
    auto dropScratch = [&]() {
        if (!scratch.isEmpty())
            folder.remove(QFile::decodeName(scratch));
    };
    if (earlier && !inPlace && !FileTransfer::adopt(fd, present)) {
        // The group alone could not be given: the file is written in place.
        const int refused = errno;
        struct stat now;
        if (::fstat(fd, &now) != 0 || now.st_gid == present.st_gid) {
            cause = BuFolder::errorText(refused);
            ::close(fd);
            dropScratch();
            return refuse(cause);
        }
        inPlace = true;
    }

    // A printer of this print's own writes through the open scratch file:
    // what was made is what is written, whatever takes its name meanwhile.
    Outcome outcome;
    {
        QPrinter pages(QPrinter::ScreenResolution);
        copySettings(*printer, &pages);
        pages.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(fd));
        outcome = paint(&pages);
    }
    if (outcome == Outcome::Failed)
        cause = QStringLiteral("无法写入打印的页面");
    else if (outcome == Outcome::Empty)
        cause = QStringLiteral("没有可打印的内容");
    else if (outcome == Outcome::Whole && !finished(fd)) {
        outcome = Outcome::Failed;
        cause = QStringLiteral("打印的页面未能完整写入文件");
    }

    // The whole print takes the file's place; where the rename is refused
    // (a sticky folder and a file of another owner), it is copied into it.
    bool touched = false;
    if (outcome == Outcome::Whole && !inPlace) {
        // A second handle keeps the print readable once commit has removed
        // the scratch name after a refused rename.
        const int kept = earlier ? ::dup(fd) : -1;
        const bool closed = ::close(fd) == 0;
        const int closeError = errno;
        fd = kept;
        int refused = 0;
        if (!closed) {
            outcome = Outcome::Failed;
            cause = BuFolder::errorText(closeError);
        } else if (FileTransfer::commit(folder, scratch, name, &cause, FileTransfer::Existing::Replace, &refused)) {
            scratch.clear();
        } else {
            // commit removed the scratch file.
            scratch.clear();
            if (fd >= 0 && (refused == EPERM || refused == EACCES))
                inPlace = true;
            else
                outcome = Outcome::Failed;
        }
    }
    if (outcome == Outcome::Whole && inPlace && !FileTransfer::overwrite(fd, folder, name, &cause, &touched))
        outcome = Outcome::Failed;
    // What was written is checked where it was written; this handle only read.
    if (fd >= 0)
        ::close(fd);
    dropScratch();
    if (outcome == Outcome::Whole)
        return true;
    if (told) {
        *told = notPrinted(chosen, outcome == Outcome::Cancelled, cause, earlier && !touched);
        if (touched)
            *told += QStringLiteral("\n原有的同名文件已被部分改写，可能已不完整。");
        if (!scratch.isEmpty() && folder.status(QFile::decodeName(scratch), &present))
            *told += QStringLiteral("\n未能删除临时文件：%1/%2").arg(folder.path(), QFile::decodeName(scratch));
    }
    return false;
}

} // namespace FilePrint
