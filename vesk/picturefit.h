#ifndef PICTUREFIT_H
#define PICTUREFIT_H

#include <QImage>
#include <QPixmap>
#include <QSize>

// Fitting a picture into the picture area of the file viewers: the factor
// min(area width / picture width, area height / picture height), the target
// size truncated, the aspect ratio kept, smooth scaling; small pictures are
// enlarged as well as large ones reduced.
class PictureFit
{
public:
    // Pictures of more pixels than this are refused: their decoded pixels
    // alone would take a gigabyte, and a header of a few bytes can claim
    // 65,500 x 65,500 of them.
    static constexpr qint64 MaxPixels = qint64(16384) * 16384;

    // Reads the picture at path (by its content, whatever its name), decoded
    // at most at the size that fits bound (at its own size when bound is empty
    // or the picture is smaller). Its size is read first: a picture of more
    // than MaxPixels is not decoded, and refusedSize, when given, receives the
    // size it claims (else an invalid size). Null when refused or unreadable.
    static QImage load(const QString& path, const QSize& bound, QSize* refusedSize = nullptr);
    // "宽×高像素" of a refused picture, for the messages naming it.
    static QString sizeText(const QSize& size);
    static QSize fittedSize(const QSize& picture, const QSize& area);
    static QPixmap fitted(const QPixmap& picture, const QSize& area);
    static QImage fitted(const QImage& picture, const QSize& area);
};

#endif // PICTUREFIT_H
