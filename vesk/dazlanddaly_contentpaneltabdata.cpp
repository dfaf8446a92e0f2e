/*
 * Tears down a tab's owned objects and turns the table's selection into rows of the level data.
 */
#include "dazlanddaly_contentpaneltabdata.h"

#include "vesksortfilterproxymodel.h"

#include "datamodel/veskarchivegirdviewmodel.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QWidget>

#include <algorithm>

DazlAndDalyContentPanelTabData::~DazlAndDalyContentPanelTabData()
{
    // The table goes with its page; the models after it, the records last.
    delete pageWidget;
    delete proxyModel;
    delete gridModel;
    delete levelData;
}

QList<int> DazlAndDalyContentPanelTabData::selectedRows() const
{
    QList<int> rows;
    if (!tableView || !tableView->selectionModel() || !proxyModel)
        return rows;
    const QModelIndexList selected = tableView->selectionModel()->selectedRows(0);
    // Proxy rows are mapped to source rows, so sorting or filtering in the view never changes
    // which records come back.
    for (const QModelIndex& index : selected)
        rows.append(proxyModel->mapToSource(index).row());
    // Selection order follows the user's clicks; selecting rows 7 then 2 returns [2, 7].
    std::sort(rows.begin(), rows.end());
    return rows;
}
