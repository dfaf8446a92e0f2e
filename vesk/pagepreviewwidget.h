#ifndef PAGEPREVIEWWIDGET_H
#define PAGEPREVIEWWIDGET_H

#include <QAbstractScrollArea>
#include <QPainter>

class QPrinter;

// The pages of a print one below the other on a grey ground, each drawn only
// while some of it is on screen and kept nowhere after: a print of thousands
// of pages opens at once and holds no more than the pages in view. The owner
// tells the number of pages (setPageCount) and draws a page when asked
// (pagePaintRequested, in the printer's pixels from the paper's corner);
// print() paints the whole print on the printer through paintRequested.
// Zoom 1 shows the paper at its size; until a zoom is chosen a whole page
// fits in the view.
class PagePreviewWidget : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // printer is not owned and must outlive the widget.
    explicit PagePreviewWidget(QPrinter* printer, QWidget* parent = nullptr);

    void setPageCount(int pages);
    int pageCount() const;
    // The first page whose lower edge lies in the view, from 1; 0 without pages.
    int currentPage() const;
    qreal zoomFactor() const;
    // Draws page (from 0) with painter as the view does: the painter's
    // coordinates are the printer's pixels from the corner of the paper.
    void paintPage(QPainter* painter, int page);

public slots:
    // Scrolls so that page (from 1) starts at the top of the view.
    void setCurrentPage(int page);
    void setZoomFactor(qreal factor);
    void zoomIn(qreal factor = 1.1);
    void zoomOut(qreal factor = 1.1);
    // Paints every page on the printer, through paintRequested.
    void print();
    // Draws the pages in view again.
    void updatePreview();

signals:
    void paintRequested(QPrinter* printer);
    void pagePaintRequested(QPainter* painter, int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Screen pixels per printer pixel at the present zoom.
    qreal scale() const;
    QSize pagePixels() const;
    qint64 pageStep() const;
    qint64 documentHeight() const;
    int documentWidth() const;
    qint64 top() const;
    void updateScrollBars();

    QPrinter* printer;
    int pages = 0;
    qreal zoom = 1.0;
    bool fitting = true;
    // Document pixels per unit of the vertical scroll bar: above one only when
    // the pages would pass the scroll bar's range.
    qint64 stride = 1;
};

#endif // PAGEPREVIEWWIDGET_H
