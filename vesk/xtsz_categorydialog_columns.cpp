// The columns, views and links tabs of the category configuration dialog.

#include "ui_xtsz_categorydialog.h"
#include "xtsz_categorydialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QUuid>

namespace {

// Tooltip for the vertical header of rows whose column has no realColumnName yet; it is kept as
// UTF-8 bytes and turned into a QString with QString::fromUtf8 in tab1_appendRow.
const char* const newColumnTip = "新字段：保存时分配存储列，并清空该列中已删除字段留下的值";

} // namespace

// ---------------------------------------------------------------------------
// 字段

void Xtsz_CategoryDialog::init_tab1()
{
    // Once tabBuilt[0] is set, later calls return at once, so revisiting the tab keeps any edits
    // in the table; with no currentLevel there is nothing to list.
    if (tabBuilt[0] || !currentLevel)
        return;
    tabBuilt[0] = true;
    QTableWidget* table = ui->tab1_tableWidget;
    // The slot is disconnected while rows are filled, because each setItem in tab1_appendRow emits
    // cellChanged, and the handler would write every displayed value back into
    // currentLevel->columns and mark the level changed.
    disconnect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab1_tableWidget_cellChanged(int, int)));
    // clear() also removes the header labels, which is why they are set again just below.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("最大长度"),
                                      QStringLiteral("必填"), QStringLiteral("允许修改")});
    table->setColumnWidth(0, 160);
    table->setColumnWidth(1, 150);
    // Table row i shows currentLevel->columns[i]; every handler below uses the table row as the
    // model index, so adding and removing must keep both in the same order.
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns))
        tab1_appendRow(column);
    // Qt::UniqueConnection stops a second connect from calling the slot twice per edit.
    connect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab1_tableWidget_cellChanged(int, int)),
            Qt::UniqueConnection);
}

// Appends one row at the end: editable name (column 0), template combo box (1), maximum size (2),
// required and editable check boxes (3, 4). Callers must have cellChanged disconnected, because
// setItem emits it.
void Xtsz_CategoryDialog::tab1_appendRow(const BuSysArchiveColumnData& column)
{
    QTableWidget* table = ui->tab1_tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    QTableWidgetItem* name = new QTableWidgetItem(column.name);
    name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    table->setItem(row, 0, name);

    QComboBox* type = new QComboBox;
    // current becomes the index of the first template whose sysId equals the column's
    // columnTemplateId; for templates [A, B, C] and a column using B it is 1. It stays -1 when
    // nothing matches, which leaves the combo box with no selection.
    int current = -1;
    for (int i = 0; i < category->columnTemplates.size(); ++i) {
        const BuSysArchiveColumnTemplateData& columnType = category->columnTemplates.at(i);
        type->addItem(columnType.name);
        if (current < 0 && columnType.sysId == column.columnTemplateId)
            current = i;
    }
    // The index is set before the connect below, so building the row does not run
    // tab1_comboBox_currentIndexChanged.
    type->setCurrentIndex(current);
    table->setCellWidget(row, 1, type);
    connect(type, SIGNAL(currentIndexChanged(int)), this, SLOT(tab1_comboBox_currentIndexChanged(int)));

    QTableWidgetItem* size = new QTableWidgetItem(QString::number(column.maxSize));
    size->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    table->setItem(row, 2, size);

    QCheckBox* required = new QCheckBox;
    // Check states are set before their connects, for the same reason as the combo box.
    required->setChecked(column.isNotNull);
    table->setCellWidget(row, 3, required);
    connect(required, SIGNAL(stateChanged(int)), this, SLOT(tab1_checkbox_stateChanged(int)));
    QCheckBox* editable = new QCheckBox;
    editable->setChecked(column.isEdit);
    table->setCellWidget(row, 4, editable);
    connect(editable, SIGNAL(stateChanged(int)), this, SLOT(tab1_checkbox_stateChanged(int)));

    // A column without its physical column yet is new: the save gives it one.
    QTableWidgetItem* header
        = new QTableWidgetItem(column.realColumnName.isEmpty() ? QStringLiteral("新") : QString::number(row + 1));
    // Rows that already have a physical column show their 1-based position in the header; the
    // third row shows 3.
    if (column.realColumnName.isEmpty())
        header->setToolTip(QString::fromUtf8(newColumnTip));
    table->setVerticalHeaderItem(row, header);
}

void Xtsz_CategoryDialog::tab1_save() { }

void Xtsz_CategoryDialog::on_tab1_add_toolButton_clicked()
{
    // currentLevelIndex() must be valid as well, because setChanged is called with it at the end.
    if (currentLevelIndex() < 0 || !currentLevel)
        return;
    BuSysArchiveColumnData column;
    // A fresh uppercase UUID without braces is the column's sysId; the views and links tabs find
    // columns by this id.
    column.sysId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    column.level = currentLevel->levelTemplate.level;
    column.archiveId = category->category.sysId;
    // With maxSize 0 and no template, the first template chosen in the combo box fills both the
    // name and the size (see fillName and fillSize).
    column.maxSize = 0;
    column.name.clear();
    column.columnTemplateId.clear();
    // The column goes into the model before its row goes into the table, so both grow by one at
    // the same index.
    currentLevel->columns.append(column);
    QTableWidget* table = ui->tab1_tableWidget;
    // The table is disconnected again because tab1_appendRow emits cellChanged for each item it
    // sets.
    disconnect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab1_tableWidget_cellChanged(int, int)));
    tab1_appendRow(column);
    connect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab1_tableWidget_cellChanged(int, int)),
            Qt::UniqueConnection);
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab1_remove_toolButton_clicked()
{
    QTableWidget* table = ui->tab1_tableWidget;
    const int row = table->currentRow();
    // The row is checked against the model size so that removeAt gets a valid index; with no
    // current row nothing happens.
    if (currentLevelIndex() < 0 || !currentLevel || row < 0 || row >= currentLevel->columns.size())
        return;
    table->removeRow(row);
    currentLevel->columns.removeAt(row);
    setChanged(currentLevelIndex());
}

// Only columns 0 and 2 hold items; the combo box and check boxes in columns 1, 3 and 4 report
// through their own slots.
void Xtsz_CategoryDialog::on_tab1_tableWidget_cellChanged(int row, int column)
{
    QTableWidgetItem* item = ui->tab1_tableWidget->item(row, column);
    if (currentLevelIndex() < 0 || !currentLevel || row < 0 || row >= currentLevel->columns.size() || !item)
        return;
    if (column == 0) {
        currentLevel->columns[row].name = item->text();
        setChanged(currentLevelIndex());
    } else if (column == 2) {
        bool ok = false;
        // The text is parsed as base 10; "12a" or an empty cell fails, and the cell is reset to
        // the stored maxSize.
        const int size = item->text().toInt(&ok, 10);
        if (ok) {
            currentLevel->columns[row].maxSize = size;
            setChanged(currentLevelIndex());
        } else {
            // The restored text is a valid number, so the cellChanged it emits stores the same
            // value again instead of looping.
            item->setText(QString::number(currentLevel->columns.at(row).maxSize));
        }
    }
}

void Xtsz_CategoryDialog::tab1_comboBox_currentIndexChanged(int index)
{
    // The combo box that changed names its own row, whichever cell is current.
    QTableWidget* table = ui->tab1_tableWidget;
    const int row = rowOfCellWidget(table, 1, sender());
    // index is -1 when the combo box has no selection, and that case is ignored.
    if (currentLevelIndex() < 0 || !currentLevel || row < 0 || row >= currentLevel->columns.size() || index < 0
        || index >= category->columnTemplates.size())
        return;
    const BuSysArchiveColumnTemplateData type = category->columnTemplates.at(index);
    BuSysArchiveColumnData column = currentLevel->columns.at(row);
    // The template the column used before; an empty sysId in the result is read as "no earlier
    // template".
    const BuSysArchiveColumnTemplateData previous = category->getColumnTemplate(column.columnTemplateId);
    column.columnTemplateId = type.sysId;
    column.dataType = type.type;
    const bool fillName = column.name.isEmpty();
    if (fillName)
        column.name = type.name;
    // The size follows the new template only if the user never changed it. Example: the old
    // template size is 50 and maxSize is 50, the new template size is 200, so maxSize becomes 200.
    // A typed 80 would stay 80. A maxSize of 0 always takes the template size.
    const bool fillSize = previous.sysId.isEmpty() || column.maxSize == previous.size || column.maxSize == 0;
    if (fillSize)
        column.maxSize = type.size;
    // The edited copy replaces the model entry in one assignment.
    currentLevel->columns[row] = column;
    // cellChanged is still connected here, so these setText calls run
    // on_tab1_tableWidget_cellChanged, which stores the same values once more.
    if (fillName && table->item(row, 0))
        table->item(row, 0)->setText(column.name);
    if (fillSize && table->item(row, 2))
        table->item(row, 2)->setText(QString::number(column.maxSize));
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::tab1_checkbox_stateChanged(int state)
{
    QTableWidget* table = ui->tab1_tableWidget;
    // One slot serves both check box columns. The sender is looked for in column 3 first, and a
    // negative result sends the search to column 4.
    int row = rowOfCellWidget(table, 3, sender());
    int column = 3;
    if (row < 0) {
        row = rowOfCellWidget(table, 4, sender());
        column = 4;
    }
    if (currentLevelIndex() < 0 || !currentLevel || row < 0 || row >= currentLevel->columns.size())
        return;
    if (column == 3)
        currentLevel->columns[row].isNotNull = state == Qt::Checked;
    else
        currentLevel->columns[row].isEdit = state == Qt::Checked;
    setChanged(currentLevelIndex());
}

// ---------------------------------------------------------------------------
// 视图

void Xtsz_CategoryDialog::init_tab2()
{
    // Built once per level, like the fields tab.
    if (tabBuilt[1] || !currentLevel)
        return;
    tabBuilt[1] = true;
    // Index 0 is the show view, 1 the table (input) view and 2 the search view. Each chosen list
    // fills its selected list in the order the getter returns.
    const QList<QList<BuSysArchiveColumnData>> chosen
        = {currentLevel->getShowColumns(), currentLevel->getTableColumns(), currentLevel->getSearchColumns()};
    QListWidget* available[] = {ui->tab2_show_listWidget, ui->tab2_input_listWidget, ui->tab2_search_listWidget};
    QListWidget* selected[]
        = {ui->tab2_show_selected_listWidget, ui->tab2_input_selected_listWidget, ui->tab2_search_selected_listWidget};
    for (int view = 0; view < 3; ++view) {
        available[view]->clear();
        selected[view]->clear();
        QStringList ids;
        // The ids of chosen columns are collected so that each available list only offers the
        // columns not yet chosen for that view.
        for (const BuSysArchiveColumnData& column : chosen.at(view)) {
            // tab2_save expects each item's Qt::UserRole to hold the column sysId.
            selected[view]->addItem(columnListItem(column));
            ids.append(column.sysId);
        }
        for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
            if (!ids.contains(column.sysId))
                available[view]->addItem(columnListItem(column));
        }
    }
}

// view is 1-based here (1 show, 2 table, 3 search), one more than the index used in init_tab2.
void Xtsz_CategoryDialog::tab2_save(int view)
{
    if (view < 1 || view > 3 || !currentLevel)
        return;
    QListWidget* lists[]
        = {ui->tab2_show_selected_listWidget, ui->tab2_input_selected_listWidget, ui->tab2_search_selected_listWidget};
    // The lambda picks the flag and order fields that belong to view, so one loop serves all three
    // views.
    auto set = [view](BuSysArchiveColumnData& column, bool on, int order) {
        if (view == 1) {
            column.isShow = on;
            column.showOrder = order;
        } else if (view == 2) {
            column.isTable = on;
            column.tableOrder = order;
        } else {
            column.isSearch = on;
            column.searchOrder = order;
        }
    };
    // Every column is first switched off with order 999, and then the listed columns get their
    // 1-based positions. Example: the selected list [B, A] gives B order 1 and A order 2, and all
    // other columns get false and 999.
    for (BuSysArchiveColumnData& column : currentLevel->columns)
        set(column, false, 999);
    QListWidget* list = lists[view - 1];
    for (int p = 0; p < list->count(); ++p) {
        const QString id = list->item(p)->data(Qt::UserRole).toString();
        for (BuSysArchiveColumnData& column : currentLevel->columns) {
            // Only the first column with a matching id is updated.
            if (column.sysId == id) {
                set(column, true, p + 1);
                break;
            }
        }
    }
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::tab2_move(QListWidget* from, QListWidget* to, int view)
{
    const int row = from->currentRow();
    if (row < 0)
        return;
    // takeItem detaches the item and addItem hands it to the other list, so it is moved rather
    // than copied and is appended at the end. Both directions save the view, because the selected
    // list changed either way.
    to->addItem(from->takeItem(row));
    tab2_save(view);
}

void Xtsz_CategoryDialog::tab2_shift(QListWidget* list, int step, int view)
{
    const int row = list->currentRow();
    // step is -1 for up and +1 for down. Moving the top row up gives target -1 and does nothing.
    const int target = row + step;
    if (row < 0 || target < 0 || target >= list->count())
        return;
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(target, item);
    // The moved row stays current, so repeated clicks keep moving the same item.
    list->setCurrentRow(target);
    tab2_save(view);
}

void Xtsz_CategoryDialog::on_tab2_show_listWidget_currentRowChanged(int row)
{
    // The "in" button needs a current row in the available list.
    ui->tab2_showin_pushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_show_selected_listWidget_currentRowChanged(int row)
{
    // Out, up and down act on the current row of the selected list, so all three need one.
    ui->tab2_showout_pushButton->setEnabled(row >= 0);
    ui->tab2_showup_pushButton->setEnabled(row >= 0);
    ui->tab2_showdown_pushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_input_listWidget_currentRowChanged(int row)
{
    ui->tab2_inputinpushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_input_selected_listWidget_currentRowChanged(int row)
{
    ui->tab2_inputout_pushButton->setEnabled(row >= 0);
    ui->tab2_inputup_pushButton->setEnabled(row >= 0);
    ui->tab2_inputdown_pushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_search_listWidget_currentRowChanged(int row)
{
    ui->tab2_searchin_pushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_search_selected_listWidget_currentRowChanged(int row)
{
    ui->tab2_searchout_pushButton->setEnabled(row >= 0);
    ui->tab2_searchup_pushButton->setEnabled(row >= 0);
    ui->tab2_searchdown_pushButton->setEnabled(row >= 0);
}

void Xtsz_CategoryDialog::on_tab2_showin_pushButton_clicked()
{
    // The last argument is the 1-based view passed on to tab2_save: 1 here, 2 for the input
    // buttons and 3 for the search buttons.
    tab2_move(ui->tab2_show_listWidget, ui->tab2_show_selected_listWidget, 1);
}

void Xtsz_CategoryDialog::on_tab2_showout_pushButton_clicked()
{
    tab2_move(ui->tab2_show_selected_listWidget, ui->tab2_show_listWidget, 1);
}

void Xtsz_CategoryDialog::on_tab2_showup_pushButton_clicked()
{
    tab2_shift(ui->tab2_show_selected_listWidget, -1, 1);
}

void Xtsz_CategoryDialog::on_tab2_showdown_pushButton_clicked()
{
    tab2_shift(ui->tab2_show_selected_listWidget, 1, 1);
}

void Xtsz_CategoryDialog::on_tab2_inputinpushButton_clicked()
{
    tab2_move(ui->tab2_input_listWidget, ui->tab2_input_selected_listWidget, 2);
}

void Xtsz_CategoryDialog::on_tab2_inputout_pushButton_clicked()
{
    tab2_move(ui->tab2_input_selected_listWidget, ui->tab2_input_listWidget, 2);
}

void Xtsz_CategoryDialog::on_tab2_inputup_pushButton_clicked()
{
    tab2_shift(ui->tab2_input_selected_listWidget, -1, 2);
}

void Xtsz_CategoryDialog::on_tab2_inputdown_pushButton_clicked()
{
    tab2_shift(ui->tab2_input_selected_listWidget, 1, 2);
}

void Xtsz_CategoryDialog::on_tab2_searchin_pushButton_clicked()
{
    tab2_move(ui->tab2_search_listWidget, ui->tab2_search_selected_listWidget, 3);
}

void Xtsz_CategoryDialog::on_tab2_searchout_pushButton_clicked()
{
    tab2_move(ui->tab2_search_selected_listWidget, ui->tab2_search_listWidget, 3);
}

void Xtsz_CategoryDialog::on_tab2_searchup_pushButton_clicked()
{
    tab2_shift(ui->tab2_search_selected_listWidget, -1, 3);
}

void Xtsz_CategoryDialog::on_tab2_searchdown_pushButton_clicked()
{
    tab2_shift(ui->tab2_search_selected_listWidget, 1, 3);
}

// ---------------------------------------------------------------------------
// 关联

void Xtsz_CategoryDialog::init_tab3()
{
    // Links join this level's columns to the next level's columns. Without a next level
    // tabBuilt[2] stays unset, so the tab is tried again on a later call.
    BuVeskArchiveCategoryLevelData* next = nextLevel();
    if (tabBuilt[2] || !currentLevel || !next)
        return;
    tabBuilt[2] = true;
    QTableWidget* left = ui->tab3_curlevellink_tableWidget;
    QTableWidget* right = ui->tab3_nextlevellink_tableWidget;
    left->clear();
    left->setRowCount(0);
    left->setColumnCount(1);
    left->setHorizontalHeaderLabels({currentLevel->levelTemplate.name});
    right->clear();
    right->setRowCount(0);
    right->setColumnCount(2);
    right->setHorizontalHeaderLabels({QStringLiteral("匹配列名"), next->levelTemplate.name});
    // The right table has one row per next-level column: column 1 is the target, and column 0 is
    // the current-level column linked to it or an empty placeholder.
    right->setRowCount(next->columns.size());
    for (int r = 0; r < next->columns.size(); ++r) {
        QTableWidgetItem* target = columnTableItem(next->columns.at(r));
        // NoItemFlags means the target cell can be neither selected nor edited; rows are picked
        // through column 0.
        target->setFlags(Qt::NoItemFlags);
        right->setItem(r, 1, target);
        QTableWidgetItem* empty = new QTableWidgetItem;
        // The placeholder is selectable so the user can choose the target row for
        // on_tab3_movein_pushButton_clicked.
        empty->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        right->setItem(r, 0, empty);
    }
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        int linkedRow = -1;
        // Only the first link whose columnId matches this column is used. Within it, the target
        // row is found by comparing the Qt::UserRole of each column 1 item with nextColumnId, and
        // the last matching row wins.
        for (const BuSysArchiveLinkData& link : qAsConst(currentLevel->links)) {
            if (link.columnId != column.sysId)
                continue;
            for (int r = 0; r < right->rowCount(); ++r) {
                if (right->item(r, 1)->data(Qt::UserRole).toString() == link.nextColumnId)
                    linkedRow = r;
            }
            break;
        }
        // A linked column is shown against its target on the right; an unlinked one goes to the
        // left list.
        if (linkedRow >= 0) {
            right->setItem(linkedRow, 0, columnTableItem(column));
        } else {
            const int row = left->rowCount();
            left->insertRow(row);
            left->setItem(row, 0, columnTableItem(column));
        }
    }
}

void Xtsz_CategoryDialog::tab3_save()
{
    if (!currentLevel)
        return;
    QTableWidget* right = ui->tab3_nextlevellink_tableWidget;
    // The links are rebuilt from the right table. Each row whose column 0 carries an id gives one
    // link from that column to the row's target. Placeholders have no id and are skipped.
    currentLevel->links.clear();
    for (int r = 0; r < right->rowCount(); ++r) {
        QTableWidgetItem* own = right->item(r, 0);
        QTableWidgetItem* next = right->item(r, 1);
        const QString id = own ? own->data(Qt::UserRole).toString() : QString();
        if (id.isEmpty() || !next)
            continue;
        BuSysArchiveLinkData link;
        link.archiveId = category->category.sysId;
        link.level = currentLevel->levelTemplate.level;
        link.columnId = id;
        link.nextColumnId = next->data(Qt::UserRole).toString();
        currentLevel->links.append(link);
    }
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab3_movein_pushButton_clicked()
{
    QTableWidget* left = ui->tab3_curlevellink_tableWidget;
    QTableWidget* right = ui->tab3_nextlevellink_tableWidget;
    const int from = left->currentRow();
    const int to = right->currentRow();
    if (from < 0 || to < 0)
        return;
    // takeItem detaches the item so that removeRow does not delete it. setItem then puts it into
    // column 0 of the chosen target row.
    QTableWidgetItem* item = left->takeItem(from, 0);
    left->removeRow(from);
    right->setItem(to, 0, item);
    tab3_save();
}

void Xtsz_CategoryDialog::on_tab3_moveout_pushButton_clicked()
{
    QTableWidget* left = ui->tab3_curlevellink_tableWidget;
    QTableWidget* right = ui->tab3_nextlevellink_tableWidget;
    const int row = right->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem* item = right->takeItem(row, 0);
    // A new placeholder takes the freed cell, so the row can still be chosen as a target.
    QTableWidgetItem* empty = new QTableWidgetItem;
    empty->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    right->setItem(row, 0, empty);
    // Taking out a placeholder moves nothing: it is deleted and the links are not saved again.
    if (!item || item->text().isEmpty()) {
        delete item;
        return;
    }
    const int at = left->rowCount();
    left->insertRow(at);
    left->setItem(at, 0, item);
    tab3_save();
}
