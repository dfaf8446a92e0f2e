/*
 * Paints one spreadsheet cell from its model's roles: fill, font, pen, alignment, wrapping, text
 * and borders. The public paint adds the selection highlight and saves the painter around the
 * role-based paint, which changes font and pen without restoring them. Wrapped text is split into
 * lines beforehand and drawn by drawLines. setModel must be called first; without a model only the
 * highlight is drawn.
 */
#include "xlsxcelldelegate.h"

#include "vesk/core/xlsxtablemodel.h"

#include "vesk/core/paperfonts.h"

#include "autoreturnprocessingtext.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

// Draws wrapped lines into rect as one text would be drawn with flags. When
// the lines reach far beyond the cell, only those that reach into it are laid
// out: Qt clips the text to the cell anyway, and a text of thousands of lines
// would otherwise be laid out in full for every cell it fills.
void drawLines(QPainter* painter, const QRect& rect, int flags, const QStringList& lines)
{
    const QFontMetricsF metrics(painter->font(), painter->device());
    const qreal spacing = metrics.lineSpacing();
    const qreal leading = metrics.leading();
    const int count = lines.size();
    // Height of all lines: the leading after the last line is not part of the block.
    const qreal block = count * spacing - leading;
    // Short texts, or ones that exceed the cell by at most two lines, are drawn whole with the
    // caller's flags.
    if (count < 3 || spacing <= 0 || block <= rect.height() + 2 * spacing) {
        painter->drawText(rect, flags, lines.join(QLatin1Char('\n')));
        return;
    }
    // top is the block's offset from the rect's top under the requested vertical alignment; it is
    // negative when the block sticks out above.
    qreal top = 0;
    if (flags & Qt::AlignBottom)
        top = rect.height() - block;
    else if (flags & Qt::AlignVCenter)
        top = (rect.height() - block) / 2;
    // One extra line on each side covers partly visible lines. Example: spacing 15, 100 lines,
    // height 60, bottom-aligned gives top -1440, first 95 and last 99 (101 clamped).
    const int first = qBound(0, int(std::floor(-top / spacing)) - 1, count - 1);
    const int last = qBound(first, int(std::ceil((rect.height() - top) / spacing)) + 1, count - 1);
    const QRectF part(rect.left(), rect.top() + top + first * spacing, rect.width(),
                      (last - first + 1) * spacing - leading);
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    // The part rect is already placed, so alignment becomes top. Qt's own clipping is turned off
    // because part extends past the cell; the clip rect set above limits drawing instead.
    painter->drawText(part, (flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::TextDontClip,
                      lines.mid(first, last - first + 1).join(QLatin1Char('\n')));
    painter->restore();
}

} // namespace

XlsxCellDelegate::XlsxCellDelegate(QObject* parent)
    : QItemDelegate(parent)
{ }

void XlsxCellDelegate::setModel(XlsxTableModel* model)
{
    sheetModel = model;
}

void XlsxCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // One pixel wider and taller, so the fill and borders reach the neighbouring grid line.
    const QRect rect = option.rect.adjusted(0, 0, 1, 1);
    painter->save();
    if (option.state & QStyle::State_Selected) {
        // The highlight uses the palette group matching the view's state: disabled, inactive
        // window or normal.
        const QPalette::ColorGroup group
            = option.state & QStyle::State_Enabled
                  ? (option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive)
                  : QPalette::Disabled;
        painter->fillRect(rect, option.palette.brush(group, QPalette::Highlight));
    }
    // The outer save/restore undoes the font, pen and clip changes the inner paint leaves behind.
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
        painter->setFont(PaperFonts::forPaper(font.value<QFont>()));
    // A missing alignment role gives 0, which Qt draws left and top aligned.
    int flags = model->data(index, Qt::TextAlignmentRole).toInt();
    const QVariant foreground = model->data(index, Qt::ForegroundRole);
    if (foreground.isValid())
        painter->setPen(foreground.value<QBrush>().color());
    if (model->data(index, XlsxTableModel::WrapRole).toBool())
        flags |= Qt::TextWordWrap;

    const QVariant display = model->data(index, Qt::DisplayRole);
    // A cell without width or height (a hidden row or column) shows no text.
    if (display.isValid() && rect.width() > 0 && rect.height() > 0) {
        const QString text = display.toString();
        QRect textRect = rect;
        // The 2-pixel margin applies only to cells larger than 10 pixels each way, so tiny cells
        // keep their whole area for text.
        if (rect.width() > 10 && rect.height() > 10)
            textRect = rect.adjusted(2, 2, -2, -2);
        if (flags & Qt::TextWordWrap) {
            // The lines are already broken to textRect's width, so Qt's wrapping is turned off to
            // keep it from breaking them again.
            flags &= ~Qt::TextWordWrap;
            drawLines(painter, textRect, flags,
                      AutoReturnProcessingLines(painter->fontMetrics(), text, textRect.width()));
        } else {
            painter->drawText(textRect, flags, text);
        }
    }

    const QVariant borders = model->data(index, XlsxTableModel::BorderRole);
    if (borders.isValid()) {
        // The rect's x, y, width and height serve as left, top, right and bottom flags; a nonzero
        // value draws that edge.
        const QRect styles = borders.toRect();
        painter->setPen(QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int left = rect.left();
        const int top = rect.top();
        const int right = rect.right();
        const int bottom = rect.bottom();
        // Left and bottom edges sit one pixel outside the cell, on the grid line the enlarged rect
        // covers.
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
