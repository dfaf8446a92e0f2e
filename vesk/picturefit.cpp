/*
 * Loads pictures and fits them into an area with one scale factor. load reads only the size from
 * the file's header first, refuses pictures above MaxPixels, and has QImageReader decode at the
 * fitted size when that shrinks the picture. fittedSize computes the factor. Both overloads of
 * fitted scale by it, or return the input as it is when no size results.
 */
#include "picturefit.h"

#include <QFile>
#include <QImageReader>
#include <QtGlobal>

QImage PictureFit::load(const QString& path, const QSize& bound, QSize* refusedSize)
{
    // The size is reset first, so callers see an invalid size unless the picture is refused.
    if (refusedSize)
        *refusedSize = QSize();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file);
    const QSize size = reader.size();
    // When the reader cannot tell the size, the check is skipped, and fittedSize then gives an
    // invalid target, so the picture is read at its own size.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels) {
        if (refusedSize)
            *refusedSize = size;
        return QImage();
    }
    const QSize target = fittedSize(size, bound);
    // Decoding happens at a smaller size only. For example, 4000×3000 in an 800×800 bound gives a
    // factor of 0.2 and a target of 800×600.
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
    // Truncation: 1000×333 into 500×500 gives a factor of 0.5 and a size of 500×166.
    return QSize(int(picture.width() * s), int(picture.height() * s));
}

QPixmap PictureFit::fitted(const QPixmap& picture, const QSize& area)
{
    const QSize size = fittedSize(picture.size(), area);
    // An empty size also results when truncation reaches zero, as with 1×10000 into 100×100, which
    // gives 0×100.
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

