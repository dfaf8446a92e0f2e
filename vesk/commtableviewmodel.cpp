/*
 * Holds a table of strings for Qt views: the owner fills columns and rows directly between
 * beginUpdate and endUpdate, which reset the model so every view reads it anew. Element 0 of each
 * row is a key that no column shows; column c reads and writes element c + 1, and cells change
 * only through setData.
 */
#include "commtableviewmodel.h"

CommTableViewModel::CommTableViewModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

CommTableViewModel::~CommTableViewModel() = default;

void CommTableViewModel::beginUpdate()
{
    beginResetModel();
}

void CommTableViewModel::endUpdate()
{
    endResetModel();
}

int CommTableViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int CommTableViewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.size();
}

// A row may be shorter than the header: one of 3 elements holds columns 0 and 1 only, so data and
// setData never reach past its end, and cells beyond it show nothing and refuse edits.
bool CommTableViewModel::holdsCell(const QModelIndex& index) const
{
    return index.isValid() && index.column() < columns.size() && index.row() < rows.size()
           && index.column() < rows.at(index.row()).size() - 1;
}

QVariant CommTableViewModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !holdsCell(index))
        return QVariant();
    return QVariant(rows.at(index.row()).at(index.column() + 1));
}

bool CommTableViewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !holdsCell(index))
        return false;
    rows[index.row()][index.column() + 1] = value.toString();
    // Every view of the table shows the edit, not only the one that made it.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QVariant CommTableViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < columns.size())
            return columns.at(section).name;
        return QVariant();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CommTableViewModel::flags(const QModelIndex& index) const
{
    // The root of the table is no cell: nothing may select or edit it.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}
