/*
 * Lays the print's pages out as one tall column of equal steps (scaled page height plus Gap) and
 * maps the scroll bars onto it. updateScrollBars sets the zoom while fitting, then the scroll
 * ranges and stride. top() turns the scroll value back into document pixels, and currentPage,
 * setCurrentPage and paintEvent all start from it. paintEvent draws each exposed part of a page on
 * a white image at the printer's resolution through pagePaintRequested. setZoomFactor ends
 * fitting, so later resizes keep the chosen zoom.
 */
#include "pagepreviewwidget.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace {
// The grey around and between the pages, in screen pixels.
constexpr int Gap = 12;
// Both the fitted zoom and a chosen zoom are held within these bounds.
constexpr qreal MinimumZoom = 0.02;
constexpr qreal MaximumZoom = 50.0;
} // namespace

PagePreviewWidget::PagePreviewWidget(QPrinter* printer, QWidget* parent)
    : QAbstractScrollArea(parent)
    , printer(printer)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    updateScrollBars();
}

void PagePreviewWidget::setPageCount(int count)
{
    pages = qMax(0, count);
    updateScrollBars();
    viewport()->update();
}

int PagePreviewWidget::pageCount() const
{
    return pages;
}

qreal PagePreviewWidget::zoomFactor() const
{
    return zoom;
}

QSize PagePreviewWidget::pagePixels() const
{
    // If the paper rectangle is empty, A4's 8.27 by 11.69 inches are multiplied by the printer's
    // resolution.
    const QSize paper = printer->paperRect(QPrinter::DevicePixel).toRect().size();
    if (paper.width() > 0 && paper.height() > 0)
        return paper;
    // A printer that names no paper: A4 at its resolution.
    return QSize(qRound(8.27 * printer->logicalDpiX()), qRound(11.69 * printer->logicalDpiY()));
}

qreal PagePreviewWidget::scale() const
{
    // For example, zoom 1 on a 96 dpi screen with a 600 dpi printer gives 0.16 screen pixels per
    // printer pixel; qMax keeps a zero printer dpi from dividing by zero.
    return zoom * viewport()->logicalDpiX() / qMax(1, printer->logicalDpiX());
}

qint64 PagePreviewWidget::pageStep() const
{
    // The height is rounded up so a page never reaches the next one's gap. For example, 7016 ×
    // 0.16 = 1122.56 rounds to 1123, plus 12 gives a step of 1135.
    return qint64(std::ceil(pagePixels().height() * scale())) + Gap;
}

qint64 PagePreviewWidget::documentHeight() const
{
    // One Gap above the first page, then one step (a page and the gap below it) for each page.
    return Gap + pages * pageStep();
}

int PagePreviewWidget::documentWidth() const
{
    return int(std::ceil(pagePixels().width() * scale())) + 2 * Gap;
}

qint64 PagePreviewWidget::top() const
{
    // Scroll units times stride gives document pixels.
    return qint64(verticalScrollBar()->value()) * stride;
}

int PagePreviewWidget::currentPage() const
{
    if (pages < 1)
        return 0;
    const qint64 height = pageStep() - Gap;
    // This is the distance from the first page's lower edge to the view's top. With step 1135 and
    // height 1123, a top of 2000 gives below 865, so page index 1 and a return of 2. A top of 0
    // gives a negative value and a return of 1.
    const qint64 below = top() - Gap - height;
    const qint64 page = below < 0 ? 0 : below / pageStep() + 1;
    return int(qBound<qint64>(0, page, pages - 1)) + 1;
}

void PagePreviewWidget::setCurrentPage(int page)
{
    if (pages < 1)
        return;
    page = qBound(1, page, pages);
    // The target is half a gap above the page's top edge. It is rounded up to whole stride units
    // and clamped to the maximum, because the last pages cannot reach the top of the view.
    const qint64 at = Gap / 2 + (page - 1) * pageStep();
    verticalScrollBar()->setValue(int(qMin<qint64>((at + stride - 1) / stride, verticalScrollBar()->maximum())));
}

void PagePreviewWidget::updateScrollBars()
{
    if (fitting) {
        // This is the paper's size in screen pixels at zoom 1; the zoom is the smaller of the
        // width and height ratios, after a Gap on each side.
        const QSizeF paper = QSizeF(pagePixels()) * viewport()->logicalDpiX() / qMax(1, printer->logicalDpiX());
        const qreal across = (viewport()->width() - 2 * Gap) / qMax<qreal>(1, paper.width());
        const qreal down = (viewport()->height() - 2 * Gap) / qMax<qreal>(1, paper.height());
        zoom = qBound(MinimumZoom, qMin(across, down), MaximumZoom);
    }
    const qint64 height = qMax<qint64>(0, documentHeight() - viewport()->height());
    const qint64 limit = std::numeric_limits<int>::max() / 2;
    // Above half of INT_MAX, each scroll unit spans several pixels. For example, 3e9 pixels gives
    // stride 3 and a range of 1e9.
    stride = height > limit ? (height + limit - 1) / limit : 1;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, int(height / stride));
    vertical->setPageStep(qMax(1, int(viewport()->height() / stride)));
    vertical->setSingleStep(qMax(1, int(40 / stride)));
    QScrollBar* horizontal = horizontalScrollBar();
    // The width fits in an int, so the horizontal bar has no stride.
    horizontal->setRange(0, qMax(0, documentWidth() - viewport()->width()));
    horizontal->setPageStep(qMax(1, viewport()->width()));
    horizontal->setSingleStep(40);
}

void PagePreviewWidget::setZoomFactor(qreal factor)
{
    // The point in the middle of the view stays where it is on its page.
    const qreal middle = qreal(top() + viewport()->height() / 2) / qMax<qint64>(1, documentHeight());
    fitting = false;
    zoom = qBound(MinimumZoom, factor, MaximumZoom);
    updateScrollBars();
    const qint64 at = qint64(middle * documentHeight()) - viewport()->height() / 2;
    verticalScrollBar()->setValue(int(qBound<qint64>(0, at / stride, verticalScrollBar()->maximum())));
    viewport()->update();
}

void PagePreviewWidget::zoomIn(qreal factor)
{
    setZoomFactor(zoom * factor);
}

void PagePreviewWidget::zoomOut(qreal factor)
{
    setZoomFactor(zoom / factor);
}

void PagePreviewWidget::print()
{
    emit paintRequested(printer);
}

void PagePreviewWidget::updatePreview()
{
    viewport()->update();
}

void PagePreviewWidget::paintPage(QPainter* painter, int page)
{
    painter->save();
    // The save and restore keep whatever the receiver changes on the painter from reaching the
    // next page.
    emit pagePaintRequested(painter, page);
    painter->restore();
}

void PagePreviewWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PagePreviewWidget::scrollContentsBy(int dx, int dy)
{
    // Scroll deltas are in scroll units. Only when one unit is one pixel can the viewport be
    // shifted; otherwise it is repainted.
    if (stride == 1)
        viewport()->scroll(dx, dy);
    else
        viewport()->update();
}

void PagePreviewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().brush(QPalette::Dark));
    if (pages < 1)
        return;
    const qreal s = scale();
    const QSize paper = pagePixels();
    const QSize shown(int(std::ceil(paper.width() * s)), int(std::ceil(paper.height() * s)));
    const qint64 step = pageStep();
    // The page is centred when the document is narrower than the view; otherwise it follows the
    // horizontal scroll.
    const int x = documentWidth() <= viewport()->width() ? (viewport()->width() - shown.width()) / 2
                                                         : Gap - horizontalScrollBar()->value();
    const qint64 t = top();
    const qint64 above = t + exposed.top() - Gap;
    // This is the first page whose step reaches the exposed area's top.
    const int first = above <= 0 ? 0 : int(qMin<qint64>(above / step, pages - 1));
    const qreal ratio = devicePixelRatioF();
    // Fonts on a page are sized for the printer: the page is drawn on an
    // image of the printer's resolution, scaled to the screen.
    const int dotsX = qRound(printer->logicalDpiX() / 0.0254);
    const int dotsY = qRound(printer->logicalDpiY() / 0.0254);
    for (int page = first; page < pages; ++page) {
        const qint64 y = Gap + page * step - t;
        if (y > exposed.bottom())
            break;
        const QRect rect(x, int(y), shown.width(), shown.height());
        // A shadow offset by 3 pixels, clipped to the exposed area.
        painter.fillRect(rect.translated(3, 3) & exposed, QColor(0, 0, 0, 80));
        const QRect visible = rect & exposed;
        if (visible.isEmpty())
            continue;
        // The image is sized in device pixels, so high-DPI screens get full detail.
        QImage image(visible.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.setDotsPerMeterX(dotsX);
        image.setDotsPerMeterY(dotsY);
        image.fill(Qt::white);
        {
            QPainter onPage(&image);
            onPage.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                                  | QPainter::SmoothPixmapTransform);
            // After this translate and scale, the painter's origin is the paper's corner and its
            // units are printer pixels.
            onPage.translate(rect.left() - visible.left(), rect.top() - visible.top());
            onPage.scale(s, s);
            // Only the part of the page in view is drawn.
            const QRectF part(QPointF(visible.left() - rect.left(), visible.top() - rect.top()) / s,
                              QSizeF(visible.size()) / s);
            // The clip covers only the visible part of the page, so the receiver can skip drawing
            // the rest.
            onPage.setClipRect(part & QRectF(QPointF(0, 0), QSizeF(paper)));
            paintPage(&onPage, page);
        }
        painter.drawImage(visible.topLeft(), image);
    }
}
