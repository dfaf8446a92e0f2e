#ifndef PDFDOCUMENT_H
#define PDFDOCUMENT_H

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class QPdfDocument;

// A PDF file opened for reading, shared by the file viewers and the full-text
// indexing: page count, page pictures and page texts.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Opens the file with an empty password; closes any document open before.
    // True when the document is valid.
    bool load(const QString& path);
    void close();
    bool isValid() const;
    int pageCount() const;
    // The page size in points; empty for a page that does not exist.
    QSizeF pageSize(int page) const;
    // The page drawn at scale times its size in points, on a white ground. A
    // page so large that the picture would exceed maxRenderPixels is drawn
    // smaller, keeping its proportions. Null for a page that does not exist
    // or cannot be drawn.
    QImage render(int page, qreal scale) const;
    // The page drawn at the given size in pixels, on a white ground, under the
    // same limit of pixels.
    QImage render(int page, const QSize& size) const;
    // The text of the page, its lines joined by "\r\n"; empty for a page that
    // does not exist.
    QString pageText(int page) const;

    static const qint64 maxRenderPixels = 64 * 1024 * 1024;
    // A file of more pages than this is not read or drawn: walking them alone
    // takes the library seconds and a gigabyte, and no document of an
    // archive has this many.
    static const int maxPages = 100000;

private:
    // The page drawn at pixels, reduced to maxRenderPixels.
    QImage renderWithin(int page, QSizeF pixels) const;

    std::unique_ptr<QPdfDocument> m_document;
    bool m_valid = false;
};

#endif // PDFDOCUMENT_H
