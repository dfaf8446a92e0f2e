#include "picturefit.h"

#include "vesk/core/pdfdocument.h"

#include <QFile>
#include <QImageReader>
#include <QtGlobal>

QImage PictureFit::load(const QString& path, const QSize& bound, QSize* refusedSize)
{
    if (refusedSize)
        *refusedSize = QSize();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels) {
        if (refusedSize)
            *refusedSize = size;
        return QImage();
    }
    const QSize target = fittedSize(size, bound);
    if (target.isValid() && target.width() < size.width() && target.height() <= size.height())
        reader.setScaledSize(target);
    return reader.read();
}

QString PictureFit::sizeText(const QSize& size)
{
    return QStringLiteral("%1×%2像素").arg(size.width()).arg(size.height());
}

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
    // The page is drawn at the scale it is shown at when that is below three
    // times its size: the same picture, without drawing nine times the pixels
    // first and reducing them afterwards.
    double scale = 3.0;
    const QSizeF points = document->pageSize(page);
    if (points.width() > 0 && points.height() > 0 && area.width() > 0 && area.height() > 0)
        scale = qMin(scale, qMin(area.width() / points.width(), area.height() / points.height()) * 1.01);
    const QImage image = document->render(page, scale);
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(fitted(image, area));
}
