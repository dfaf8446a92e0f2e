#include "picturefit.h"

#include "vesk/core/pdfdocument.h"

#include <QtGlobal>

QSize PictureFit::fittedSize(const QSize& picture, const QSize& area)
{
    if (picture.width() <= 0 || picture.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return QSize();
    const double s = qMin(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    return QSize(int(picture.width() * s), int(picture.height() * s));
}

QPixmap PictureFit::fitted(const QPixmap& picture, const QSize& area)
{
    const QSize size = fittedSize(picture.size(), area);
    if (size.isEmpty())
        return picture; // no area yet: the picture as it is
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage PictureFit::fitted(const QImage& picture, const QSize& area)
{
    const QSize size = fittedSize(picture.size(), area);
    if (size.isEmpty())
        return picture;
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap PictureFit::fittedPdfPage(const PdfDocument* document, int page, const QSize& area)
{
    if (page < 0 || !document || page >= document->pageCount())
        return QPixmap();
    const QImage image = document->render(page, 3.0);
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(fitted(image, area));
}
