#include "xlsxtableview.h"

#include "xlsxcelldelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QVector>
#include <QtDebug>

#include <set>
#include <utility>

XlsxTableView::XlsxTableView(QWidget* parent)
    : QTableView(parent)
    , cellDelegate(new XlsxCellDelegate(this))
    , screenDpi(logicalDpiX())
{
    setShowGrid(false);
    setItemDelegate(cellDelegate);
}

XlsxTableView::~XlsxTableView()
{
    // The view lets go of its model before the model, a member, is destroyed.
    setModel(nullptr);
}

QString XlsxTableView::open(const QString& path)
{
    return sheetModel.xlsxOpen(path);
}

QString XlsxTableView::saveas(const QString& path)
{
    return sheetModel.xlsxSaveas(path);
}

XlsxTableModel* XlsxTableView::model()
{
    return &sheetModel;
}

void XlsxTableView::setPageSetup(QPrinter* printer)
{
    sheetModel.xlsxSetPageSetup(printer);
}

int XlsxTableView::screenRowHeight(int sheetRow) const
{
    return int(sheetModel.xlsxRowHeight(sheetRow) * screenDpi * 0.3527 / 25.4);
}

int XlsxTableView::screenColumnWidth(int sheetColumn) const
{
    return int(sheetModel.xlsxColumnWidth(sheetColumn) * screenDpi / 10);
}

int XlsxTableView::paperRowHeight(int sheetRow, int dpiY) const
{
    return qRound(sheetModel.xlsxRowHeight(sheetRow) * dpiY * 0.3527 / 25.4);
}

int XlsxTableView::paperColumnWidth(int sheetColumn, int dpiX) const
{
    return qRound(sheetModel.xlsxColumnWidth(sheetColumn) / 11 * dpiX);
}

void XlsxTableView::show()
{
    setTextElideMode(Qt::ElideRight);
    cellDelegate->setModel(&sheetModel);
    if (QTableView::model() != &sheetModel)
        setModel(&sheetModel);
    merge();
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setMinimumSectionSize(0);
        header->setDefaultSectionSize(0);
        header->setCascadingSectionResizes(true);
    }
    const int rows = sheetModel.rowCount();
    for (int i = 0; i < rows; ++i) {
        setRowHeight(i, screenRowHeight(i + 1));
        setRowHidden(i, sheetModel.xlsxIsRowHidden(i + 1));
    }
    const int columns = sheetModel.columnCount();
    for (int j = 0; j < columns; ++j) {
        setColumnWidth(j, screenColumnWidth(j + 1));
        setColumnHidden(j, sheetModel.xlsxIsColumnHidden(j + 1));
    }
}

void XlsxTableView::merge()
{
    const QList<QXlsx::CellRange> ranges = sheetModel.xlsxMergedCell();
    for (QXlsx::CellRange range : ranges)
        merge(range);
}

void XlsxTableView::merge(QXlsx::CellRange& range)
{
    setSpan(range.firstRow() - 1, range.firstColumn() - 1, range.lastRow() - range.firstRow() + 1,
            range.lastColumn() - range.firstColumn() + 1);
}

int XlsxTableView::sizeHintForRow(int row) const
{
    const int pixels = screenRowHeight(row + 1);
    qDebug().noquote() << QStringLiteral("sizeHintForRow %1 %2").arg(row).arg(pixels);
    return pixels;
}

int XlsxTableView::sizeHintForColumn(int column) const
{
    return screenColumnWidth(column + 1);
}

bool XlsxTableView::isIndexHidden(const QModelIndex& index) const
{
    if (!index.isValid() || sheetModel.xlsxIsRowHidden(index.row() + 1))
        return true;
    return QTableView::isIndexHidden(index);
}

void XlsxTableView::print(QPrinter* printer, QSize pageSize)
{
    cellDelegate->setModel(&sheetModel);
    printer->setFullPage(true);
    QPainter painter(printer);
    const QMarginsF margins = sheetModel.xlsxMargins();
    const int rows = sheetModel.rowCount();
    const int dpiX = printer->logicalDpiX();
    const int dpiY = printer->logicalDpiY();
    if (rows == 0 || pageSize.height() < 1)
        return;
    for (int first = 0; first < rows; first += pageSize.height()) {
        if (first > 0)
            printer->newPage();
        printOnePage(&painter, margins.left(), margins.top(), first, 0, pageSize.height(), pageSize.width(), dpiX,
                     dpiY);
    }
}

void XlsxTableView::printOnePage(QPainter* painter, double left, double top, int firstRow, int firstColumn,
                                 int rowCount, int columnCount, int dpiX, int dpiY)
{
    if (dpiX == 0)
        dpiX = window()->logicalDpiX();
    if (dpiY == 0)
        dpiY = window()->logicalDpiY();
    const int x0 = int(left * dpiX);
    int y = int(top * dpiY);

    QVector<int> heights(qMax(0, rowCount));
    for (int k = 0; k < rowCount; ++k) {
        const int sheetRow = firstRow + k + 1;
        heights[k] = sheetModel.xlsxIsRowHidden(sheetRow) ? 0 : paperRowHeight(sheetRow, dpiY);
    }
    QVector<int> widths(qMax(0, columnCount));
    for (int m = 0; m < columnCount; ++m) {
        const int sheetColumn = firstColumn + m + 1;
        widths[m] = sheetModel.xlsxIsColumnHidden(sheetColumn) ? 0 : paperColumnWidth(sheetColumn, dpiX);
    }

    std::set<std::pair<int, int>> covered;
    const int lastColumn = firstColumn + columnCount;
    for (int k = 0; k < rowCount; ++k) {
        const int r = firstRow + k;
        int x = x0;
        int c = firstColumn;
        while (c < lastColumn) {
            const int h = qMax(1, columnSpan(r, c));
            int w = 0;
            for (int m = c; m < c + h && m < lastColumn; ++m)
                w += widths.at(m - firstColumn);
            if (covered.find(std::make_pair(k, c)) == covered.end()) {
                const int v = qMax(1, rowSpan(r, c));
                int height = 0;
                for (int i = k; i < k + v && i < rowCount; ++i)
                    height += heights.at(i);
                for (int i = k + 1; i < k + v; ++i)
                    covered.insert(std::make_pair(i, c));
                const QModelIndex index = sheetModel.index(r, c);
                if (index.isValid())
                    cellDelegate->paint(painter, index, QRect(x, y, w, height));
            }
            x = int(x + w);
            c += h;
        }
        y += heights.at(k);
    }
}
