#ifndef XLSXTABLEVIEW_H
#define XLSXTABLEVIEW_H

#include "vesk/core/xlsxtablemodel.h"

#include <QSize>
#include <QTableView>

#include <functional>

class QPrinter;
class XlsxCellDelegate;

// One worksheet shown as it looks: row heights and column widths converted
// from the sheet's units to pixels, hidden rows and columns hidden, merged
// ranges as spans, every cell painted by XlsxCellDelegate. The same delegate
// paints the sheet page by page onto a printer.
//
// Conversions: a row of p points is truncate(p x dpi x 0.3527 / 25.4) pixels
// on screen and qRound(p x dpiY x 0.3527 / 25.4) on paper; a column of width w
// (the sheet width less 0.625) is truncate(w x dpi / 10) pixels on screen and
// qRound(w / 11 x dpiX) on paper.
class XlsxTableView : public QTableView
{
public:
    explicit XlsxTableView(QWidget* parent = nullptr);
    ~XlsxTableView() override;

    QString open(const QString& path);
    // Saves the sheet's workbook as path: "" when saved, else the message to
    // show, which says why. The file takes the workbook only once it is
    // whole, as a print to a file does (FileReplacement: a link keeps leading
    // where it led, but one another user planted in a folder all may write
    // with the sticky bit is refused; a file there keeps its owner, group,
    // mode and access ACL, and is written in place where they cannot be given
    // or its folder takes no new entry); a failed save leaves it as it was
    // and says so.
    QString saveas(const QString& path);
    static QString saveas(XlsxTableModel* model, const QString& path);
    XlsxTableModel* model();
    void setPageSetup(QPrinter* printer);
    // Lays the open sheet out: model, spans, row heights, column widths and
    // hidden rows and columns. It does not make the widget visible.
    void show();
    void merge();
    void merge(QXlsx::CellRange& range);
    // Prints the sheet page by page: pageSize.height() rows per page and the
    // first pageSize.width() columns; the printer is set to full-page mode so
    // that the sheet's own margins are the only ones. When given, goOn(page,
    // pages) is asked before each page (from 0) whether to go on: false stops
    // the printing there. True when every page was printed. A print to a file
    // goes through FilePrint: the file takes the print only when it is whole,
    // and otherwise *told (when given) says that nothing was printed to it.
    bool print(QPrinter* printer, QSize pageSize, const std::function<bool(int, int)>& goOn = nullptr,
               QString* told = nullptr);
    // The pages print() prints: pageSize.height() rows each, down to the last
    // row that shows something in the printed columns; 0 for none.
    int pageCount(QSize pageSize) const;
    // Paints page (from 0) of the print as print() does, at the resolutions
    // dpiX and dpiY, on a painter whose origin is the paper's corner.
    void printPage(QPainter* painter, QSize pageSize, int page, int dpiX, int dpiY);
    void printOnePage(QPainter* painter, double left, double top, int firstRow, int firstColumn, int rowCount,
                      int columnCount, int dpiX, int dpiY);

    int screenRowHeight(int sheetRow) const;
    int screenColumnWidth(int sheetColumn) const;
    int paperRowHeight(int sheetRow, int dpiY) const;
    int paperColumnWidth(int sheetColumn, int dpiX) const;

protected:
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    bool isIndexHidden(const QModelIndex& index) const override;

private:
    XlsxTableModel sheetModel;
    XlsxCellDelegate* cellDelegate;
    double screenDpi;
};

#endif // XLSXTABLEVIEW_H
