/*
 * Holds one collection tab and frees what it owns; selectedRows turns the view's row selection
 * into ascending record rows.
 */
#include "dasj_contentpaneltabdata.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <QWidget>

#include <algorithm>

#include "datamodel/veskarchivegirdviewmodel.h"

DasjContentPanelTabData::DasjContentPanelTabData() = default;

DasjContentPanelTabData::~DasjContentPanelTabData()
{
    // The page goes first and takes the table view inside it along, before the model that view
    // shows is deleted.
    delete pageWidget;
    delete gridModel;
    delete levelData;
    delete levelCopy;
}

QList<int> DasjContentPanelTabData::selectedRows() const
{
    QList<int> rows;
    if (!tableView || !tableView->selectionModel())
        return rows;
    const QAbstractProxyModel* proxy = qobject_cast<const QAbstractProxyModel*>(tableView->model());
    const QModelIndexList indexes = tableView->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : indexes) {
        const int row = proxy ? proxy->mapToSource(index).row() : index.row();
        // Rows that map to no source row are skipped.
        if (row >= 0)
            rows.append(row);
    }
    // The selection comes in click order; sorting lets callers treat the first and last rows as a
    // block's ends and remove rows by index.
    std::sort(rows.begin(), rows.end());
    return rows;
}
