#include "fileprint.h"

#include "filereplacement.h"

#include <QByteArray>
#include <QPrinter>

#include <sys/stat.h>
#include <unistd.h>

namespace FilePrint {

namespace {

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

} // namespace

QString unfitTarget(const QString& chosen)
{
    return FileReplacement::unfit(chosen);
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
    FileReplacement replacement;
    QString cause;
    Outcome outcome = Outcome::Failed;
    if (replacement.begin(chosen, &cause)) {
        // A printer of this print's own writes through the open scratch file:
        // what was made is what is written, whatever takes its name meanwhile.
        {
            QPrinter pages(QPrinter::ScreenResolution);
            copySettings(*printer, &pages);
            pages.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(replacement.fd()));
            outcome = paint(&pages);
        }
        if (outcome == Outcome::Failed)
            cause = QStringLiteral("无法写入打印的页面");
        else if (outcome == Outcome::Empty)
            cause = QStringLiteral("没有可打印的内容");
        else if (outcome == Outcome::Whole && !finished(replacement.fd())) {
            outcome = Outcome::Failed;
            cause = QStringLiteral("打印的页面未能完整写入文件");
        }
        if (outcome == Outcome::Whole) {
            if (replacement.place(&cause))
                return true;
            outcome = Outcome::Failed;
        }
        replacement.drop();
    }
    if (told)
        *told = (outcome == Outcome::Cancelled
                     ? QStringLiteral("打印已取消，没有打印到文件：\n%1").arg(chosen)
                     : QStringLiteral("打印失败，没有打印到文件：\n%1\n原因：%2").arg(chosen, cause))
                + replacement.aftermath();
    return false;
}

} // namespace FilePrint
