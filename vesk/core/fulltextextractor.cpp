#include "fulltextextractor.h"

#include "ofdreader.h"
#include "pdfdocument.h"
#include "xlsx/xlsxzipreader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether path names something that is no regular file (a FIFO, a device, a
// folder), which is never opened: the library would wait on it or read it
// without end.
bool notRegular(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

// Whether the file at path is still the one its reading began with.
bool sameFile(const QString& path, const FullTextExtractor::PageRange* range)
{
    return !range->checkIdentity || FullTextExtractor::FileIdentity::of(path) == range->identity;
}

// A file to be read: by its path as it stands, or, when checked, through a
// descriptor opened here and found to be the file identity tells (the path
// given to the readers then leads to that open file and nowhere else).
class HeldFile
{
public:
    HeldFile(const QString& path, bool check, const FullTextExtractor::FileIdentity& identity)
        : m_path(path)
    {
        if (!check || path.isEmpty()) {
            m_readable = !path.isEmpty() && FullTextExtractor::FileIdentity::of(path).exists;
            return;
        }
        if (!identity.exists) {
            m_path.clear(); // none was there when it was checked
            return;
        }
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || FullTextExtractor::FileIdentity::of(status) != identity) {
            m_changed = true;
            m_path.clear();
            return;
        }
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
        m_readable = true;
    }
    ~HeldFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool readable() const { return m_readable; }
    // Another file, or none, where the checked one was.
    bool changed() const { return m_changed; }
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_readable = false;
    bool m_changed = false;
};

// Gives the texts of pages range->first .. count - 1 to sink until it stops
// or the next page would take the text past range->budget; whether any of
// them had text.
template <typename PageText>
bool readPages(int count, const PageText& pageText, FullTextExtractor::PageRange* range,
               const FullTextExtractor::PageSink& sink)
{
    bool text = false;
    bool before = range->textBefore;
    qint64 used = 0;
    for (int i = qMax(0, range->first); i < count; ++i) {
        const QString page = pageText(i);
        // What joining the page adds: its text, and a line break after text.
        const qint64 cost = page.size() + (before && !page.isEmpty() ? 1 : 0);
        if (used + cost > range->budget) {
            range->tooLarge = true;
            break;
        }
        used += cost;
        if (!page.isEmpty())
            text = before = true;
        if (!sink(page) && i + 1 < count) {
            range->next = i + 1;
            break;
        }
    }
    return text;
}

// The pages of a PDF file; *damaged when it exists and cannot be opened, or
// claims more pages than any document has; *changed when it is not the file
// the range tells.
bool pdfPages(const QString& path, FullTextExtractor::PageRange* range, const FullTextExtractor::PageSink& sink,
              bool* damaged, bool* changed)
{
    if (notRegular(path)) {
        *damaged = true;
        return false;
    }
    PdfDocument document;
    const bool loaded = document.load(path);
    // Asked once the library holds the file open: what it reads is this file.
    if (!sameFile(path, range)) {
        *changed = true;
        return false;
    }
    if (!QFileInfo::exists(path))
        return false;
    if (!loaded || document.pageCount() > PdfDocument::maxPages) {
        *damaged = true;
        return false;
    }
    const bool text = readPages(
        document.pageCount(), [&document](int i) { return document.pageText(i); }, range, sink);
    *changed = !sameFile(path, range);
    return text;
}

// The pages of an OFD package; *damaged when it exists and cannot be opened,
// or when one of its pages is refused; *changed as for a PDF file.
bool ofdPages(const QString& path, FullTextExtractor::PageRange* range, const FullTextExtractor::PageSink& sink,
              bool* damaged, bool* changed)
{
    if (notRegular(path)) {
        *damaged = true;
        return false;
    }
    ofdReader reader(path);
    const QString error = reader.open();
    if (!sameFile(path, range)) {
        *changed = true;
        return false;
    }
    if (!error.isEmpty()) {
        qDebug() << "ofd:err:" << error;
        *damaged = QFileInfo::exists(path);
        return false;
    }
    // A page refused whole (too large, or XML that may not be read) makes the
    // document damaged, as a package that cannot be opened is; the pages
    // after it are not read.
    QString refusal;
    const bool text = readPages(
        reader.pageCount(),
        [&reader, &refusal](int i) { return refusal.isEmpty() ? reader.pageText(i, &refusal) : QString(); }, range,
        sink);
    if (!refusal.isEmpty()) {
        qDebug() << "ofd:err:" << refusal;
        *damaged = true;
    }
    *changed = !sameFile(path, range);
    return text;
}

using Pages = bool (*)(const QString&, FullTextExtractor::PageRange*, const FullTextExtractor::PageSink&, bool*, bool*);

// All pages of a file, joined.
QString allPages(Pages pages, const QString& path)
{
    QString text;
    FullTextExtractor::PageRange range;
    bool damaged = false;
    bool changed = false;
    pages(
        path, &range,
        [&text](const QString& page) {
            FullTextExtractor::joinText(text, page);
            return true;
        },
        &damaged, &changed);
    return text;
}

} // namespace

QString FullTextExtractor::getPdfText(const QString& path)
{
    return allPages(pdfPages, path);
}

QString FullTextExtractor::getTxtText(const QString& path)
{
    bool tooLarge = false;
    return getTxtText(path, maxTextLength, &tooLarge);
}

QString FullTextExtractor::getTxtText(const QString& path, int limit, bool* tooLarge, bool* unreadable)
{
    *tooLarge = false;
    if (unreadable)
        *unreadable = false;
    if (path.isEmpty())
        return QString();
    // Read only when it is a regular file: a FIFO or a device (a link to
    // /dev/zero) ends nothing. Such a file, and one that cannot be opened or
    // read, is unreadable: its text is missing, not empty.
    QFile file;
    const QXlsx::FileOpening opening = QXlsx::openRegularFile(path, &file);
    if (opening != QXlsx::FileOpening::Opened) {
        if (unreadable)
            *unreadable = opening != QXlsx::FileOpening::Missing;
        return QString();
    }
    // A UTF-8 byte gives at most one UTF-16 unit: past three bytes a unit
    // (kept, carriage returns dropped) the text passes the limit whatever the
    // bytes are.
    const qint64 most = qint64(qMax(0, limit)) * 3;
    QByteArray data;
    bool ended = false;
    char chunk[65536];
    while (!ended) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0 && unreadable) {
            *unreadable = true;
            return QString();
        }
        if (got <= 0)
            break;
        char* end = std::find(chunk, chunk + got, '\0');
        ended = end != chunk + got;
        data.append(chunk, int(std::remove(chunk, end, '\r') - chunk));
        if (data.size() > most) {
            *tooLarge = true;
            return QString();
        }
    }
    QString text = QString::fromUtf8(data);
    if (text.size() > limit) {
        *tooLarge = true;
        return QString();
    }
    return text;
}

QString FullTextExtractor::getOfdText(const QString& path)
{
    return allPages(ofdPages, path);
}

void FullTextExtractor::joinText(QString& text, const QString& part)
{
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += part;
}

QString FullTextExtractor::ocrTextName(const QString& storedName)
{
    return QStringLiteral("ocr_output/") + storedName + QStringLiteral(".fsi.txt");
}

FullTextExtractor::FileIdentity FullTextExtractor::FileIdentity::of(const QString& path)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileIdentity();
    return of(info);
}

FullTextExtractor::FileIdentity FullTextExtractor::FileIdentity::of(const struct stat& info)
{
    FileIdentity identity;
    identity.exists = true;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return identity;
}

bool FullTextExtractor::FileIdentity::operator==(const FileIdentity& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
           && modifiedNs == other.modifiedNs;
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath)
{
    bool unreadable = false;
    return fileText(path, ocrPath, &unreadable);
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath, bool* unreadable)
{
    QString text;
    PageRange range;
    const QString rest = fileText(path, ocrPath, unreadable, &range, [&text](const QString& page) {
        joinText(text, page);
        return true;
    });
    if (*unreadable || range.tooLarge)
        return QString();
    joinText(text, rest);
    return text;
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath, bool* unreadable, PageRange* range,
                                    const PageSink& page)
{
    *unreadable = false;
    range->next = -1;
    range->tooLarge = false;
    // A stored file that is gone gives no text of its own, and its OCR text
    // no longer stands for anything on disk: its text is missing, not empty.
    // A file checked by its identity is opened once and read through that
    // descriptor; another file at the path is no file of the record.
    HeldFile file(path, range->checkIdentity, range->identity);
    if (!file.readable()) {
        *unreadable = true;
        return QString();
    }
    HeldFile ocr(ocrPath, range->checkOcrIdentity, range->ocrIdentity);
    auto ocrText = [&](bool* ocrUnreadable) {
        if (!ocr.readable()) {
            *ocrUnreadable = ocr.changed();
            return QString();
        }
        return getTxtText(ocr.path(), range->budget, &range->tooLarge, ocrUnreadable);
    };
    const QString reading = file.path();
    bool damaged = false;
    bool changed = false;
    bool text = false;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        text = pdfPages(reading, range, page, &damaged, &changed);
    else if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return ocrText(unreadable);
    else if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return getTxtText(reading, range->budget, &range->tooLarge, unreadable);
    else if (path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
        text = ofdPages(reading, range, page, &damaged, &changed);
    else
        return QString();
    if (changed || (damaged && (range->first > 0 || text || range->textBefore))) {
        // Another file now, changed since its first pages were read, or
        // refused after pages that gave text: what they gave is not the
        // file's text.
        *unreadable = true;
        range->next = -1;
        range->tooLarge = false;
        return QString();
    }
    if (range->tooLarge) {
        range->next = -1;
        return QString();
    }
    if (text || range->textBefore || range->next >= 0)
        return QString();
    bool ocrUnreadable = false;
    const QString substitute = substituteFile(path, ocrPath).isEmpty() ? QString() : ocrText(&ocrUnreadable);
    *unreadable = ocrUnreadable || (damaged && substitute.isEmpty() && !range->tooLarge);
    return substitute;
}

QString FullTextExtractor::substituteFile(const QString& path, const QString& ocrPath)
{
    const bool document = path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                          || path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive);
    return document ? ocrPath : QString();
}

bool FullTextExtractor::isIndexable(const QString& text)
{
    return text.size() >= 2;
}
