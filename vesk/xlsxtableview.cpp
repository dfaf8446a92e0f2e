#include "xlsxtableview.h"

#include "fileprint.h"
#include "filereplacement.h"
#include "xlsxcelldelegate.h"

#include "xlsx/xlsxworksheet.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QVector>
#include <QtDebug>

#include <limits>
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
    return saveas(&sheetModel, path);
}

QString XlsxTableView::saveas(XlsxTableModel* model, const QString& path)
{
    if (!model->xlsxDocument())
        return QStringLiteral("保存失败");
    FileReplacement replacement;
    QString cause;
    QString why;
    if (replacement.begin(path, &cause)) {
        why = model->xlsxSaveTo(replacement.device());
        if (why.isEmpty() && replacement.place(&cause)) {
            model->xlsxSavedAs(path);
            return QString();
        }
        // The file's own reason when it took no more.
        if (replacement.writeError() != 0) {
            why.clear();
            cause = BuFolder::errorText(replacement.writeError());
        }
        replacement.drop();
    }
    qWarning().noquote() << "xlsx save failed:" << path << (why.isEmpty() ? cause : why);
    // The library's own words say why, on a line of their own; a file that
    // could not be written says its reason.
    return (why.isEmpty() ? QStringLiteral("保存失败\n原因：无法写入文件：%1（%2）").arg(path, cause)
                          : QStringLiteral("保存失败\n原因：%1").arg(why))
           + replacement.aftermath();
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
    return qMax(0, int(sheetModel.xlsxRowHeight(sheetRow) * screenDpi * 0.3527 / 25.4));
}

// A column no wider than nothing (a width of 0.625 or less in the sheet, or a
// negative one) takes no room, as a hidden column.
int XlsxTableView::screenColumnWidth(int sheetColumn) const
{
    return qMax(0, int(sheetModel.xlsxColumnWidth(sheetColumn) * screenDpi / 10));
}

int XlsxTableView::paperRowHeight(int sheetRow, int dpiY) const
{
    return qMax(0, qRound(sheetModel.xlsxRowHeight(sheetRow) * dpiY * 0.3527 / 25.4));
}

int XlsxTableView::paperColumnWidth(int sheetColumn, int dpiX) const
{
    return qMax(0, qRound(sheetModel.xlsxColumnWidth(sheetColumn) / 11 * dpiX));
}

void XlsxTableView::show()
{
    setTextElideMode(Qt::ElideRight);
    cellDelegate->setModel(&sheetModel);
    // Rows and columns without a size of their own take the sheet's default,
    // given to the headers before they make their sections; only those the
    // sheet gives a size or a hidden flag are set one by one, so a stray cell
    // far down or far right costs nothing. Sizes are set with updates off:
    // each resized section would otherwise make the header place every
    // section again.
    const QXlsx::Worksheet* sheet = sheetModel.xlsxDocument() ? sheetModel.xlsxDocument()->currentWorksheet() : nullptr;
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setMinimumSectionSize(0);
        header->setCascadingSectionResizes(true);
    }
    if (sheet) {
        verticalHeader()->setDefaultSectionSize(qMax(0, int(sheet->defaultRowHeight() * screenDpi * 0.3527 / 25.4)));
        horizontalHeader()->setDefaultSectionSize(qMax(0, int((sheet->defaultColumnWidth() - 0.625) * screenDpi / 10)));
    }
    if (QTableView::model() != &sheetModel)
        setModel(&sheetModel);
    merge();
    const int rows = sheetModel.rowCount();
    const int columns = sheetModel.columnCount();
    if (!sheet) {
        setUpdatesEnabled(updates);
        return;
    }
    sheet->forEachRowLayout([this, rows](int row, double, bool hidden) {
        if (row > rows)
            return;
        setRowHeight(row - 1, screenRowHeight(row));
        setRowHidden(row - 1, hidden);
    });
    sheet->forEachColumnLayout([this, columns](int first, int last, double, bool hidden) {
        for (int column = first; column <= qMin(last, columns); ++column) {
            const int width = screenColumnWidth(column);
            setColumnWidth(column - 1, width);
            setColumnHidden(column - 1, hidden || width == 0);
        }
    });
    setUpdatesEnabled(updates);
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

bool XlsxTableView::print(QPrinter* printer, QSize pageSize, const std::function<bool(int, int)>& goOn, QString* told)
{
    printer->setFullPage(true);
    return FilePrint::print(
        printer,
        [&](QPrinter* paper) {
            paper->setFullPage(true);
            QPainter painter;
            if (!painter.begin(paper))
                return FilePrint::Outcome::Failed;
            const int pages = pageCount(pageSize);
            const int dpiX = paper->logicalDpiX();
            const int dpiY = paper->logicalDpiY();
            for (int page = 0; page < pages; ++page) {
                if (goOn && !goOn(page, pages))
                    return FilePrint::Outcome::Cancelled;
                if (page > 0 && !paper->newPage())
                    return FilePrint::Outcome::Failed;
                printPage(&painter, pageSize, page, dpiX, dpiY);
            }
            return painter.end() ? FilePrint::Outcome::Whole : FilePrint::Outcome::Failed;
        },
        told);
}

int XlsxTableView::pageCount(QSize pageSize) const
{
    if (pageSize.height() < 1)
        return 0;
    // Pages run to the last row that shows something in the printed columns:
    // a stray cell far down or far right of the template adds no empty pages.
    const int rows = qMin(sheetModel.rowCount(), sheetModel.xlsxLastPrintedRow(pageSize.width()));
    return rows < 1 ? 0 : (rows - 1) / pageSize.height() + 1;
}

void XlsxTableView::printPage(QPainter* painter, QSize pageSize, int page, int dpiX, int dpiY)
{
    cellDelegate->setModel(&sheetModel);
    const QMarginsF margins = sheetModel.xlsxMargins();
    printOnePage(painter, margins.left(), margins.top(), page * pageSize.height(), 0, pageSize.height(),
                 pageSize.width(), dpiX, dpiY);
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

    // A row that starts below what the painter shows paints nothing: the
    // preview, drawing the part of a page in view, stops there.
    const qreal bottom
        = painter->hasClipping() ? painter->clipBoundingRect().bottom() : std::numeric_limits<qreal>::max();
    std::set<std::pair<int, int>> covered;
    const int lastColumn = firstColumn + columnCount;
    for (int k = 0; k < rowCount && y <= bottom; ++k) {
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
