/*
 * Runs one reorder from a record panel. It asks for a 1-based target row and builds a
 * RecordOrderMove. It moves the records and, when the arrangement page asks for it and groups were
 * found, renumbers them through an IndexedCatalogue::Change. It then reselects the moved records
 * and shows the move and renumbering errors together in one message box.
 */
#include "recordorderadjuster.h"

#include "desktophooks.h"
#include "indexedcatalogue.h"
#include "mainwindow.h"
#include "recordordermove.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"

#include <QAbstractProxyModel>
#include <QItemSelection>
#include <QMessageBox>
#include <QTableView>

#include <algorithm>

void RecordOrderAdjuster::run(QWidget* panel, QTableView* view, VeskArchiveGirdViewModel* model,
                              VeskArchiveLevelData* data, const QList<int>& rows, BuArchiveCategoryLevel& op,
                              int zoneMarker, bool renumber)
{
    // Nothing is done without a view that has a selection model, without loaded data, or without a
    // selection.
    if (!view || !view->selectionModel() || !data || rows.isEmpty())
        return;
    bool ok = false;
    // The dialog offers the first selected row in 1-based form and accepts only 1 to the record
    // count; for example, a selection starting at row 4 is offered as 5.
    const int entered = DesktopHooks::getInt(nullptr, QStringLiteral("调整顺序"), QStringLiteral("输入移动到的行号:"),
                                             rows.first() + 1, 1, data->getRecordsCount(), 1, &ok);
    if (!ok)
        return;
    // Converts back to a 0-based row: entering 1 targets row 0.
    RecordOrderMove order(rows, entered - 1);
    if (order.changesNothing())
        return;
    // Groups must be collected before the move, because they read the condition values of the
    // selected rows at their old positions.
    if (renumber && !data->categoryLevel->increasements.isEmpty())
        order.collectGroups(*data, data->categoryLevel->increasements);

    QString error = order.move(op, *data, model, zoneMarker);
    // Renumbering runs only when some record really moved and some group exists; an error on
    // another record does not stop renumbering of those that did move.
    if (renumber && order.anyMoved() && order.hasGroups()) {
        const QCursor before = panel->cursor();
        panel->setCursor(Qt::WaitCursor);
        UserDataForUI* userdata = UserDataForUI::of(panel);
        // The data path falls back to Business::m_dataPath when the panel carries no
        // UserDataForUI.
        IndexedCatalogue::Change change(MainWindow::m_appPath, userdata ? userdata->dataPath : Business::m_dataPath,
                                        op.sessionHandle);
        const QString renumbered = order.renumber(op, *data, model, change);
        panel->setCursor(before);
        // A renumbering failure follows the move errors, on its own line, so both are reported.
        if (!renumbered.isEmpty())
            error += (error.isEmpty() ? QString() : QStringLiteral("\n"))
                     + QStringLiteral("顺序已调整，但未重新编号：") + renumbered;
    }
    // Reselection happens even after errors; movedRows finds the records by sysId wherever they
    // ended up.
    selectRows(view, model, order.movedRows(*data));
    if (!error.isEmpty())
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
}

void RecordOrderAdjuster::selectRows(QTableView* view, VeskArchiveGirdViewModel* model, const QList<int>& rows)
{
    // Clears the current index and the old selection first, so only the given rows stay selected.
    view->selectionModel()->clearCurrentIndex();
    view->clearSelection();
    if (rows.isEmpty())
        return;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
    QList<int> viewRows;
    for (int row : rows)
        viewRows.append(proxy ? proxy->mapFromSource(model->index(row, 0)).row() : row);
    std::sort(viewRows.begin(), viewRows.end());
    // Runs of rows become one range each, so that a large selection is made at once.
    QItemSelection selection;
    QAbstractItemModel* shown = view->model();
    const int lastColumn = shown->columnCount() - 1;
    // Sorted view rows such as 3,4,5,9 become the ranges 3–5 and 9–9, each spanning every column.
    for (int i = 0; i < viewRows.size();) {
        int j = i;
        while (j + 1 < viewRows.size() && viewRows.at(j + 1) == viewRows.at(j) + 1)
            ++j;
        selection.select(shown->index(viewRows.at(i), 0), shown->index(viewRows.at(j), lastColumn));
        i = j + 1;
    }
    view->selectionModel()->select(selection, QItemSelectionModel::Select);
}
