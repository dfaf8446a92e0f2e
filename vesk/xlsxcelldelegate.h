#ifndef XLSXCELLDELEGATE_H
#define XLSXCELLDELEGATE_H

#include <QItemDelegate>

class XlsxTableModel;

// Paints one cell of a worksheet as the sheet formats it: fill, font,
// alignment, colour, wrapped text and borders. The same painting serves the
// screen and the printed page.
class XlsxCellDelegate : public QItemDelegate
{
public:
    explicit XlsxCellDelegate(QObject* parent = nullptr);

    void setModel(XlsxTableModel* model);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Paints the cell of index into rect; nothing without a model.
    void paint(QPainter* painter, const QModelIndex& index, const QRect& rect) const;

private:
    XlsxTableModel* sheetModel = nullptr;
};

#endif // XLSXCELLDELEGATE_H
