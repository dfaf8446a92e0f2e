#include "fulltextextractor.h"

#include "ofdreader.h"
#include "pdfdocument.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// Gives the texts of pages range->first .. count - 1 to sink until it stops;
// whether any of them had text.
template <typename PageText>
bool readPages(int count, const PageText& pageText, FullTextExtractor::PageRange* range,
               const FullTextExtractor::PageSink& sink)
{
    bool text = false;
    for (int i = qMax(0, range->first); i < count; ++i) {
        const QString page = pageText(i);
        text = text || !page.isEmpty();
        if (!sink(page) && i + 1 < count) {
            range->next = i + 1;
            break;
        }
    }
    return text;
}

// The pages of a PDF file; *damaged when it exists and cannot be opened, or
// claims more pages than any document has.
bool pdfPages(const QString& path, FullTextExtractor::PageRange* range, const FullTextExtractor::PageSink& sink,
              bool* damaged)
{
    if (!QFileInfo::exists(path))
        return false;
    PdfDocument document;
    if (!document.load(path) || document.pageCount() > PdfDocument::maxPages) {
        *damaged = true;
        return false;
    }
    return readPages(
        document.pageCount(), [&document](int i) { return document.pageText(i); }, range, sink);
}

// The pages of an OFD package; *damaged when it exists and cannot be opened,
// or when one of its pages is refused.
bool ofdPages(const QString& path, FullTextExtractor::PageRange* range, const FullTextExtractor::PageSink& sink,
              bool* damaged)
{
    ofdReader reader(path);
    const QString error = reader.open();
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
    return text;
}

// All pages of a file, joined.
QString allPages(bool (*pages)(const QString&, FullTextExtractor::PageRange*, const FullTextExtractor::PageSink&,
                               bool*),
                 const QString& path, bool* damaged)
{
    QString text;
    FullTextExtractor::PageRange range;
    pages(
        path, &range,
        [&text](const QString& page) {
            text += page;
            return true;
        },
        damaged);
    return text;
}

} // namespace

QString FullTextExtractor::getPdfText(const QString& path)
{
    bool damaged = false;
    return allPages(pdfPages, path, &damaged);
}

QString FullTextExtractor::getTxtText(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QByteArray data = file.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromUtf8(data);
}

QString FullTextExtractor::getOfdText(const QString& path)
{
    bool damaged = false;
    return allPages(ofdPages, path, &damaged);
}

QString FullTextExtractor::ocrTextName(const QString& storedName)
{
    return QStringLiteral("ocr_output/") + storedName + QStringLiteral(".fsi.txt");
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
        text += page;
        return true;
    });
    return *unreadable ? QString() : text + rest;
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath, bool* unreadable, PageRange* range,
                                    const PageSink& page)
{
    *unreadable = false;
    range->next = -1;
    bool damaged = false;
    bool text = false;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        text = pdfPages(path, range, page, &damaged);
    else if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return getTxtText(ocrPath);
    else if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return getTxtText(path);
    else if (path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
        text = ofdPages(path, range, page, &damaged);
    else
        return QString();
    if (damaged && (range->first > 0 || text || range->textBefore)) {
        // Changed since its first pages were read, or refused after pages
        // that gave text: what they gave is not the file's text.
        *unreadable = true;
        return QString();
    }
    if (text || range->textBefore || range->next >= 0)
        return QString();
    const QString ocr = getTxtText(substituteFile(path, ocrPath));
    *unreadable = damaged && ocr.isEmpty();
    return ocr;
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
