/*
 * Supplies the header texts, preset widths and read-only flags of a nine-column table model; only
 * the column count is answered here, so rowCount and data are left to subclasses.
 */
#include "searchresultmodel.h"

#include <QSize>

SearchResultModel::SearchResultModel(QObject* parent)
    : QAbstractTableModel(parent)
    , headers({QStringLiteral("档案名称"), QStringLiteral("附件"), QStringLiteral("档号"), QStringLiteral("年度"),
               QStringLiteral("保管期限"), QStringLiteral("机构(问题)"), QStringLiteral("正题名"),
               QStringLiteral("责任者"), QStringLiteral("日期")})
    , columnWidths({150, 30, 180, 90, 80, 90, 700, 180, 180})
{ }

int SearchResultModel::columnCount(const QModelIndex& parent) const
{
    // Children of a valid index have no columns, which keeps the model a flat table.
    return parent.isValid() ? 0 : headers.size();
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= headers.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return headers.at(section);
    // The size hint is the column's preset width with a fixed height of 20.
    if (role == Qt::SizeHintRole)
        return cellSize(section);
    return QVariant();
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant SearchResultModel::cellSize(int column) const
{
    // QList::value gives 0 for a column beyond the width list, so such a hint has zero width
    // rather than reading out of range.
    return QSize(columnWidths.value(column), 20);
}
