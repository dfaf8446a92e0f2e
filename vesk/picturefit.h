#ifndef PICTUREFIT_H
#define PICTUREFIT_H

#include <QImage>
#include <QPixmap>
#include <QSize>

// Fitting a picture into the picture area of the file viewers: the factor
// min(area width / picture width, area height / picture height), the target
// size truncated, the aspect ratio kept, smooth scaling; small pictures are
// enlarged as well as large ones reduced.
class PdfDocument;

class PictureFit
{
public:
    // Page `page` of document drawn at up to three times its size in points and
    // fitted to area; null when there is no such page or it cannot be drawn.
    static QPixmap fittedPdfPage(const PdfDocument* document, int page, const QSize& area);
    static QSize fittedSize(const QSize& picture, const QSize& area);
    static QPixmap fitted(const QPixmap& picture, const QSize& area);
    static QImage fitted(const QImage& picture, const QSize& area);
};

#endif // PICTUREFIT_H
