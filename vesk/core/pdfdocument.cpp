/*
 * Wraps a QPdfDocument so that each query first checks that a document is loaded and the page
 * exists. load sets m_valid only on no error and a Ready status, and pageCount gives 0 otherwise.
 * The other methods bound pages against pageCount, so none of them reaches a closed document.
 * Pictures go through renderWithin, which caps the pixel count and lays the page on white.
 */
#include "pdfdocument.h"

#include <QPainter>
#include <QtMath>

#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfSelection>

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument() = default;

bool PdfDocument::load(const QString& path)
{
    close();
    m_document.reset(new QPdfDocument);
    m_document->setPassword(QString());
    // Both must hold: a load without error whose status is not Ready still counts as invalid.
    m_valid = m_document->load(path) == QPdfDocument::NoError && m_document->status() == QPdfDocument::Ready;
    if (!m_valid)
        close();
    return m_valid;
}

void PdfDocument::close()
{
    m_document.reset();
    m_valid = false;
}

bool PdfDocument::isValid() const
{
    return m_valid;
}

int PdfDocument::pageCount() const
{
    return m_valid ? m_document->pageCount() : 0;
}

QSizeF PdfDocument::pageSize(int page) const
{
    if (page < 0 || page >= pageCount())
        return QSizeF();
    return m_document->pageSize(page);
}

QImage PdfDocument::render(int page, qreal scale) const
{
    const QSizeF points = pageSize(page);
    // !(scale > 0) also turns away a NaN scale.
    if (points.isEmpty() || !(scale > 0))
        return QImage();
    return renderWithin(page, points * scale);
}

QImage PdfDocument::render(int page, const QSize& size) const
{
    if (pageSize(page).isEmpty() || size.isEmpty())
        return QImage();
    return renderWithin(page, QSizeF(size));
}

QImage PdfDocument::renderWithin(int page, QSizeF pixels) const
{
    const qreal area = pixels.width() * pixels.height();
    if (area > qreal(maxRenderPixels))
        pixels *= qSqrt(qreal(maxRenderPixels) / area);
    // Truncation could bring a thin side to 0, so each side keeps at least one pixel.
    const QSize size(qMax(1, int(pixels.width())), qMax(1, int(pixels.height())));
    const QImage drawn = m_document->render(page, size);
    if (drawn.isNull())
        return QImage();
    // Pages come with a transparent ground.
    QImage image(drawn.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, drawn);
    painter.end();
    return image;
}

QString PdfDocument::pageText(int page) const
{
    if (page < 0 || page >= pageCount())
        return QString();
    return m_document->getAllText(page).text();
}
