/*
 * Compares two cells of one column for sorting. It first picks the values: the icon presence for
 * attachment column 0, the display text otherwise. It then compares them as integers, floats or
 * strings according to the column's type.
 */
#include "vesksortfilterproxymodel.h"

VeskSortFilterProxyModel::VeskSortFilterProxyModel(bool attachment, QList<int> columnTypes, QObject* parent)
    : QSortFilterProxyModel(parent)
    , columnTypes(columnTypes)
    , attachment(attachment)
{ }

bool VeskSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = left.column();
    const QAbstractItemModel* source = sourceModel();
    QVariant leftValue;
    QVariant rightValue;
    // Column 0 then compares 1 for an icon and 0 without one. Under text ordering, "0" < "1" puts
    // records without an attachment first.
    if (attachment && column == 0) {
        leftValue = source->data(left, Qt::DecorationRole).isValid() ? 1 : 0;
        rightValue = source->data(right, Qt::DecorationRole).isValid() ? 1 : 0;
    } else {
        leftValue = source->data(left, Qt::DisplayRole);
        rightValue = source->data(right, Qt::DisplayRole);
    }
    // Columns beyond columnTypes count as text.
    const int type = column >= 0 && column < columnTypes.size() ? columnTypes.at(column) : 0;
    if (type == 1) {
        bool leftOk = false;
        bool rightOk = false;
        const int l = leftValue.toInt(&leftOk);
        const int r = rightValue.toInt(&rightOk);
        if (leftOk && rightOk)
            return l < r;
    } else if (type == 2) {
        bool leftOk = false;
        bool rightOk = false;
        const float l = leftValue.toFloat(&leftOk);
        const float r = rightValue.toFloat(&rightOk);
        if (leftOk && rightOk)
            return l - r < 0;
    }
    // This is also the fallback when a numeric conversion fails. With type 1, "9" sorts before
    // "10"; as text, "10" comes first.
    return leftValue.toString() < rightValue.toString();
}
