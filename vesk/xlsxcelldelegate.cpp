#include "xlsxcelldelegate.h"

#include "vesk/core/xlsxtablemodel.h"

#include "autoreturnprocessingtext.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

XlsxCellDelegate::XlsxCellDelegate(QObject* parent)
    : QItemDelegate(parent)
{ }

void XlsxCellDelegate::setModel(XlsxTableModel* model)
{
    sheetModel = model;
}

void XlsxCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect rect = option.rect.adjusted(0, 0, 1, 1);
    painter->save();
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group
            = option.state & QStyle::State_Enabled
                  ? (option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive)
                  : QPalette::Disabled;
        painter->fillRect(rect, option.palette.brush(group, QPalette::Highlight));
    }
    paint(painter, index, rect);
    painter->restore();
}

void XlsxCellDelegate::paint(QPainter* painter, const QModelIndex& index, const QRect& rect) const
{
    if (!sheetModel || !index.isValid())
        return;
    const QAbstractItemModel* model = index.model();
    const QVariant background = model->data(index, Qt::BackgroundRole);
    if (background.isValid())
        painter->fillRect(rect, background.value<QBrush>());
    const QVariant font = model->data(index, Qt::FontRole);
    if (font.isValid())
        painter->setFont(font.value<QFont>());
    int flags = model->data(index, Qt::TextAlignmentRole).toInt();
    const QVariant foreground = model->data(index, Qt::ForegroundRole);
    if (foreground.isValid())
        painter->setPen(foreground.value<QBrush>().color());
    if (model->data(index, XlsxTableModel::WrapRole).toBool())
        flags |= Qt::TextWordWrap;

    const QVariant display = model->data(index, Qt::DisplayRole);
    if (display.isValid()) {
        QString text = display.toString();
        QRect textRect = rect;
        if (rect.width() > 10 && rect.height() > 10)
            textRect = rect.adjusted(2, 2, -2, -2);
        if (flags & Qt::TextWordWrap) {
            flags &= ~Qt::TextWordWrap;
            text = AutoReturnProcessingText(painter->fontMetrics(), text, textRect.width());
        }
        painter->drawText(textRect, flags, text);
    }

    const QVariant borders = model->data(index, XlsxTableModel::BorderRole);
    if (borders.isValid()) {
        const QRect styles = borders.toRect();
        painter->setPen(QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int left = rect.left();
        const int top = rect.top();
        const int right = rect.right();
        const int bottom = rect.bottom();
        if (styles.x() != 0)
            painter->drawLine(left - 1, top, left - 1, bottom + 1);
        if (styles.y() != 0)
            painter->drawLine(left - 1, top, right, top);
        if (styles.width() != 0)
            painter->drawLine(right, top, right, bottom + 1);
        if (styles.height() != 0)
            painter->drawLine(left - 1, bottom + 1, right, bottom + 1);
    }
}
