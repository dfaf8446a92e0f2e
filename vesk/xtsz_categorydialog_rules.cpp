// The numbering, zero-filling, combination, file-name and default-sort tabs of
// the category configuration dialog.

#include "ui_xtsz_categorydialog.h"
#include "xtsz_categorydialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPair>

namespace {

// Builds a free-text part. The empty id under Qt::UserRole is what itemId and partsOf use to tell
// text apart from a column. The flags leave out ItemIsEditable.
QListWidgetItem* textItem(const QString& text)
{
    QListWidgetItem* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QString());
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString itemId(const QListWidgetItem* item)
{
    // Gives the id stored under Qt::UserRole; a null item or a text part yields an empty string.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Moves the current item of from to the end of to and makes it current there;
// null when from has no current row.
QListWidgetItem* moveCurrent(QListWidget* from, QListWidget* to)
{
    // currentRow is -1 when no row is current, which also covers an empty list.
    const int row = from->currentRow();
    if (row < 0)
        return nullptr;
    // takeItem detaches the item without deleting it, so the same object moves over and the target
    // list takes ownership.
    QListWidgetItem* item = from->takeItem(row);
    to->addItem(item);
    to->setCurrentItem(item);
    return item;
}

// Drops the current item of list; false when it has none.
bool removeCurrent(QListWidget* list)
{
    const int row = list->currentRow();
    if (row < 0)
        return false;
    // takeItem returns ownership to the caller, so the item has to be deleted here.
    delete list->takeItem(row);
    return true;
}

// Appends a text part and makes it current; false for an empty text.
bool appendText(QListWidget* list, const QString& text)
{
    // Rejecting empty text means no blank part is ever stored.
    if (text.isEmpty())
        return false;
    QListWidgetItem* item = textItem(text);
    list->addItem(item);
    list->setCurrentItem(item);
    return true;
}

// The parts shown in list, in order: a column's id (true) or a text (false).
QList<QPair<QString, bool>> partsOf(const QListWidget* list)
{
    QList<QPair<QString, bool>> parts;
    for (int i = 0; i < list->count(); ++i) {
        const QString id = itemId(list->item(i));
        // For example, a list holding column item "c1" and then text "-" gives [("c1", true),
        // ("-", false)].
        parts.append(id.isEmpty() ? qMakePair(list->item(i)->text(), false) : qMakePair(id, true));
    }
    return parts;
}

// Appends a copy of from's current item to to and makes it current there.
bool copyCurrent(QListWidget* from, QListWidget* to)
{
    // The source keeps its item, so the same column can appear more than once in a combination or
    // file name.
    QListWidgetItem* item = from->currentItem();
    if (!item)
        return false;
    QListWidgetItem* copy = item->clone();
    to->addItem(copy);
    to->setCurrentItem(copy);
    return true;
}

// A part (column or text) of a combined column or a file name, as a list item;
// null when it names a column the level no longer has.
QListWidgetItem* partItem(const BuVeskArchiveCategoryLevelData* level, const QString& part, bool isColumn)
{
    // A text part needs no lookup. A column part is matched by sysId against the level's current
    // columns and rebuilt from that column's data.
    if (!isColumn)
        return textItem(part);
    for (const BuSysArchiveColumnData& column : level->columns) {
        if (column.sysId == part)
            return Xtsz_CategoryDialog::columnListItem(column);
    }
    return nullptr;
}

QComboBox* directionBox(int sortType)
{
    QComboBox* box = new QComboBox;
    box->addItems({QStringLiteral("升序"), QStringLiteral("降序")});
    // Only sortType 1 selects descending (降序); any other value shows ascending (升序). The box has
    // no parent until setCellWidget takes it.
    box->setCurrentIndex(sortType == 1 ? 1 : 0);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------
// 自增

void Xtsz_CategoryDialog::init_tab4()
{
    // Nothing is built while no level is current, so a later call can still build the tab; once
    // tabBuilt[3] is set, calls return at once.
    if (tabBuilt[3] || !currentLevel)
        return;
    tabBuilt[3] = true;
    ui->tab4_incSrc_listWidget->clear();
    ui->tab4_inc_listWidget->clear();
    ui->tab4_incConditionSrc_listWidget->clear();
    ui->tab4_incCondition_listWidget->clear();
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        QStringList conditions;
        // Each column goes to exactly one side; only the result of getInc decides which, and the
        // conditions it fills are not used here.
        if (currentLevel->getInc(column.sysId, conditions))
            ui->tab4_inc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
        else
            ui->tab4_incSrc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
    }
}

void Xtsz_CategoryDialog::tab4_save()
{
    // Saves the column that is current in the numbering list.
    QListWidgetItem* current = ui->tab4_inc_listWidget->currentItem();
    if (!current || !currentLevel)
        return;
    const QString id = itemId(current);
    // Its old entries are cleared first. One entry per condition column is then appended in list
    // order, so with no conditions nothing is appended.
    currentLevel->clearInc(id);
    QListWidget* conditions = ui->tab4_incCondition_listWidget;
    for (int i = 0; i < conditions->count(); ++i) {
        BuSysArchiveIncreasementData entry;
        entry.archiveId = category->category.sysId;
        entry.level = currentLevel->levelTemplate.level;
        entry.columnId = id;
        entry.conditionColumnId = itemId(conditions->item(i));
        currentLevel->increasements.append(entry);
    }
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab4_inc_listWidget_currentRowChanged(int currentRow)
{
    // Clearing both lists first means a row of -1 leaves them empty.
    ui->tab4_incConditionSrc_listWidget->clear();
    ui->tab4_incCondition_listWidget->clear();
    if (currentRow < 0 || !currentLevel)
        return;
    const QString id = itemId(ui->tab4_inc_listWidget->item(currentRow));
    QStringList conditions;
    currentLevel->getInc(id, conditions);
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        // A column is never offered as its own condition.
        if (column.sysId == id)
            continue;
        if (conditions.contains(column.sysId))
            ui->tab4_incCondition_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
        else
            ui->tab4_incConditionSrc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
    }
}

void Xtsz_CategoryDialog::on_tab4_incIn_pushButton_clicked()
{
    // moveCurrent makes the moved column current in the numbering list, and that is the item
    // tab4_save keys on.
    if (moveCurrent(ui->tab4_incSrc_listWidget, ui->tab4_inc_listWidget))
        tab4_save();
}

void Xtsz_CategoryDialog::on_tab4_incOut_pushButton_clicked()
{
    if (!currentLevel)
        return;
    // Once moved out, the column is no longer current in the numbering list, so tab4_save cannot
    // reach it. Its entries are cleared here directly.
    if (QListWidgetItem* item = moveCurrent(ui->tab4_inc_listWidget, ui->tab4_incSrc_listWidget)) {
        currentLevel->clearInc(itemId(item));
        setChanged(currentLevelIndex());
    }
}

void Xtsz_CategoryDialog::on_tab4_incConditionIn_pushButton_clicked()
{
    // Each condition move rewrites the full condition set of the current numbered column.
    if (moveCurrent(ui->tab4_incConditionSrc_listWidget, ui->tab4_incCondition_listWidget))
        tab4_save();
}

void Xtsz_CategoryDialog::on_tab4_incConditionOut_pushButton_clicked()
{
    if (moveCurrent(ui->tab4_incCondition_listWidget, ui->tab4_incConditionSrc_listWidget))
        tab4_save();
}

// ---------------------------------------------------------------------------
// 补零

void Xtsz_CategoryDialog::init_tab5()
{
    if (tabBuilt[4] || !currentLevel)
        return;
    tabBuilt[4] = true;
    QTableWidget* table = ui->tab5_zero_tableWidget;
    // The handler is detached while filling so that setItem calls write no entries.
    // UniqueConnection keeps it from being connected twice when the tab is reconnected.
    disconnect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab5_zero_tableWidget_cellChanged(int, int)));
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(2);
    for (int c = 0; c < 2; ++c) {
        QTableWidgetItem* header = new QTableWidgetItem(c == 0 ? QStringLiteral("列名") : QStringLiteral("补零长度"));
        header->setFlags(Qt::NoItemFlags);
        table->setHorizontalHeaderItem(c, header);
    }
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        // Only columns whose dataType is "int" get a zero-fill row.
        if (column.dataType != QLatin1String("int"))
            continue;
        const int row = table->rowCount();
        table->insertRow(row);
        QTableWidgetItem* name = new QTableWidgetItem(column.name);
        name->setData(Qt::UserRole, column.sysId);
        // The name cell cannot be selected or edited; it carries the column sysId that the
        // cellChanged handler reads.
        name->setFlags(Qt::NoItemFlags);
        table->setItem(row, 0, name);
        QString width;
        // The first matching entry supplies the width; a column with no entry shows an empty cell.
        for (const BuSysArchiveFillZeroData& entry : qAsConst(currentLevel->fillZeros)) {
            if (entry.columnId == column.sysId) {
                width = QString::number(entry.length);
                break;
            }
        }
        QTableWidgetItem* length = new QTableWidgetItem(width);
        length->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
        table->setItem(row, 1, length);
    }
    connect(table, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab5_zero_tableWidget_cellChanged(int, int)),
            Qt::UniqueConnection);
}

void Xtsz_CategoryDialog::tab5_save()
{
    // fillZeros is already updated by the cellChanged handler, so saving only marks the level as
    // changed.
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab5_zero_tableWidget_cellChanged(int row, int column)
{
    QTableWidget* table = ui->tab5_zero_tableWidget;
    QTableWidgetItem* cell = table->item(row, column);
    QTableWidgetItem* name = table->item(row, 0);
    // Edits to the name column are ignored.
    if (column != 1 || !cell || !name || !currentLevel)
        return;
    const QString text = cell->text();
    // An empty cell leaves the stored entries as they are.
    if (text.isEmpty())
        return;
    bool ok = false;
    // Text that is not a number counts as 0. For example, "abc" gives 0, the cell is cleared, and
    // any existing entry for the column is removed.
    int length = text.toInt(&ok, 10);
    if (!ok)
        length = 0;
    if (length == 0)
        cell->setText(QString()); // comes back here and stops at the empty text
    const QString id = name->data(Qt::UserRole).toString();
    int found = -1;
    // The loop stops at the first entry for this column.
    for (int i = 0; i < currentLevel->fillZeros.size() && found < 0; ++i) {
        if (currentLevel->fillZeros.at(i).columnId == id)
            found = i;
    }
    // If an entry exists and the length is nonzero, it is updated; if it exists and the length is
    // 0, it is removed; if none exists and the length is positive, one is appended. For example,
    // typing "5" on a fresh row appends an entry of length 5.
    if (found >= 0 && length != 0) {
        currentLevel->fillZeros[found].length = length;
    } else if (found >= 0) {
        currentLevel->fillZeros.removeAt(found);
    } else if (length > 0) {
        BuSysArchiveFillZeroData entry;
        entry.archiveId = category->category.sysId;
        entry.level = currentLevel->levelTemplate.level;
        entry.columnId = id;
        entry.length = length;
        currentLevel->fillZeros.append(entry);
    }
    tab5_save();
}

// ---------------------------------------------------------------------------
// 组合

void Xtsz_CategoryDialog::init_tab6()
{
    if (tabBuilt[5] || !currentLevel)
        return;
    tabBuilt[5] = true;
    ui->tab6_combineSrc_listWidget->clear();
    ui->tab6_combine_listWidget->clear();
    ui->tab6_combineConditionSrc_listWidget->clear();
    ui->tab6_combineCondition_listWidget->clear();
    ui->tab6_combineCondition_lineEdit->setText(QString());
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        QList<BuSysArchiveCombineData> parts;
        // A column counts as combined when getCombine reports parts for it.
        if (currentLevel->getCombine(column.sysId, parts))
            ui->tab6_combine_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
        else
            ui->tab6_combineSrc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
    }
}

void Xtsz_CategoryDialog::tab6_save()
{
    QListWidgetItem* current = ui->tab6_combine_listWidget->currentItem();
    if (!current || !currentLevel)
        return;
    const QString id = itemId(current);
    // The parts of the current combined column are rebuilt from the condition list in display
    // order. Each part keeps either a column id or a literal text, flagged by isColumnId.
    currentLevel->clearCombine(id);
    for (const QPair<QString, bool>& shown : partsOf(ui->tab6_combineCondition_listWidget)) {
        BuSysArchiveCombineData part;
        part.archiveId = category->category.sysId;
        part.level = currentLevel->levelTemplate.level;
        part.columnId = id;
        part.conditionString = shown.first;
        part.isColumnId = shown.second;
        currentLevel->combines.append(part);
    }
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab6_combine_listWidget_currentRowChanged(int currentRow)
{
    ui->tab6_combineConditionSrc_listWidget->clear();
    ui->tab6_combineCondition_listWidget->clear();
    if (currentRow < 0 || !currentLevel)
        return;
    const QString id = itemId(ui->tab6_combine_listWidget->item(currentRow));
    QList<BuSysArchiveCombineData> parts;
    currentLevel->getCombine(id, parts);
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        // Every other column stays available, because a column may be used several times in one
        // combination.
        if (column.sysId != id)
            ui->tab6_combineConditionSrc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
    }
    for (const BuSysArchiveCombineData& part : qAsConst(parts)) {
        // A stored part whose column the level no longer has is left out of the list. It stays in
        // combines until the next tab6_save rewrites them.
        if (QListWidgetItem* item = partItem(currentLevel, part.conditionString, part.isColumnId))
            ui->tab6_combineCondition_listWidget->addItem(item);
    }
}

void Xtsz_CategoryDialog::on_tab6_combineIn_pushButton_clicked()
{
    // moveCurrent makes the moved column current, so tab6_save stores its parts.
    if (moveCurrent(ui->tab6_combineSrc_listWidget, ui->tab6_combine_listWidget))
        tab6_save();
}

void Xtsz_CategoryDialog::on_tab6_combinOut_pushButton_clicked()
{
    if (!currentLevel)
        return;
    // After the move this column is no longer current in the combined list, so its parts are
    // cleared directly instead of through tab6_save.
    if (QListWidgetItem* item = moveCurrent(ui->tab6_combine_listWidget, ui->tab6_combineSrc_listWidget)) {
        currentLevel->clearCombine(itemId(item));
        setChanged(currentLevelIndex());
    }
}

void Xtsz_CategoryDialog::on_tab6_combinConditionIn_pushButton_clicked()
{
    // This copies rather than moves, so the source list keeps the column.
    if (copyCurrent(ui->tab6_combineConditionSrc_listWidget, ui->tab6_combineCondition_listWidget))
        tab6_save();
}

void Xtsz_CategoryDialog::on_tab6_combinConditionOut_pushButton_clicked()
{
    if (removeCurrent(ui->tab6_combineCondition_listWidget))
        tab6_save();
}

void Xtsz_CategoryDialog::on_tab6_combinestrringin_pushButton_clicked()
{
    // The line-edit text is appended as a literal part, and the line edit keeps its text.
    if (appendText(ui->tab6_combineCondition_listWidget, ui->tab6_combineCondition_lineEdit->text()))
        tab6_save();
}

// ---------------------------------------------------------------------------
// 电子文件

void Xtsz_CategoryDialog::init_tab8()
{
    if (tabBuilt[7] || !currentLevel)
        return;
    tabBuilt[7] = true;
    ui->tab8_fileConditionSrc_listWidget->clear();
    ui->tab8_fileCondition_listWidget->clear();
    ui->tab8_fileCondition_lineEdit->setText(QString());
    // Every column is offered, since file-name parts may repeat.
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns))
        ui->tab8_fileConditionSrc_listWidget->addItem(Xtsz_CategoryDialog::columnListItem(column));
    // i advances only when a part is kept, because removeAt shifts the later parts down.
    for (int i = 0; i < currentLevel->attachments.size();) {
        const BuSysArchiveAttachmentData& part = currentLevel->attachments.at(i);
        QListWidgetItem* item = partItem(currentLevel, part.conditionString, part.isColumnId);
        if (!item) {
            // The column is gone: the part goes with it.
            currentLevel->attachments.removeAt(i);
            continue;
        }
        ui->tab8_fileCondition_listWidget->addItem(item);
        ++i;
    }
}

void Xtsz_CategoryDialog::tab8_save()
{
    if (!currentLevel)
        return;
    // File-name parts belong to the level as a whole, so the entire list is replaced from the
    // widget in display order.
    currentLevel->attachments.clear();
    for (const QPair<QString, bool>& shown : partsOf(ui->tab8_fileCondition_listWidget)) {
        BuSysArchiveAttachmentData part;
        part.archiveId = category->category.sysId;
        part.level = currentLevel->levelTemplate.level;
        part.conditionString = shown.first;
        part.isColumnId = shown.second;
        currentLevel->attachments.append(part);
    }
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab8_fileinConditionIn_pushButton_clicked()
{
    if (copyCurrent(ui->tab8_fileConditionSrc_listWidget, ui->tab8_fileCondition_listWidget))
        tab8_save();
}

void Xtsz_CategoryDialog::on_tab8_fileConditionOut_pushButton_clicked()
{
    if (removeCurrent(ui->tab8_fileCondition_listWidget))
        tab8_save();
}

void Xtsz_CategoryDialog::on_tab8_filestrringin_pushButton_clicked()
{
    if (appendText(ui->tab8_fileCondition_listWidget, ui->tab8_fileCondition_lineEdit->text()))
        tab8_save();
}

// ---------------------------------------------------------------------------
// 排序

void Xtsz_CategoryDialog::init_tab10()
{
    if (tabBuilt[9] || !currentLevel)
        return;
    tabBuilt[9] = true;
    QTableWidget* source = ui->tab10_orderConditionSrc_tableWidget;
    QTableWidget* keys = ui->tab10_orderCondition_tableWidget;
    source->clear();
    source->setRowCount(0);
    source->setColumnCount(1);
    // Both tables hide their headers.
    source->horizontalHeader()->hide();
    keys->clear();
    keys->setRowCount(0);
    keys->setColumnCount(2);
    keys->horizontalHeader()->hide();
    for (const BuSysArchiveColumnData& column : qAsConst(currentLevel->columns)) {
        bool isKey = false;
        for (const BuSysArchiveOrderData& key : qAsConst(currentLevel->orders))
            isKey = isKey || key.columnId == column.sysId;
        if (isKey)
            continue;
        const int row = source->rowCount();
        source->insertRow(row);
        source->setItem(row, 0, columnTableItem(column));
    }
    // Keys are added in orders order, and orders with a missing column are dropped. This keeps row
    // i of the keys table matched to orders[i], which the remove and direction handlers rely on.
    for (int i = 0; i < currentLevel->orders.size();) {
        const BuSysArchiveOrderData key = currentLevel->orders.at(i);
        BuSysArchiveColumnData column;
        if (!currentLevel->getColumn(key.columnId, column)) {
            currentLevel->orders.removeAt(i);
            continue;
        }
        const int row = keys->rowCount();
        keys->insertRow(row);
        keys->setItem(row, 0, columnTableItem(column));
        QComboBox* box = directionBox(key.sortType);
        keys->setCellWidget(row, 1, box);
        connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(tab10_order_comboBox_currentIndexChanged(int)));
        ++i;
    }
    source->resizeColumnsToContents();
    keys->resizeColumnsToContents();
}

void Xtsz_CategoryDialog::tab10_save()
{
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab10_orderinConditionIn_pushButton_clicked()
{
    QTableWidget* source = ui->tab10_orderConditionSrc_tableWidget;
    QTableWidget* keys = ui->tab10_orderCondition_tableWidget;
    const int row = source->currentRow();
    if (row < 0 || !currentLevel)
        return;
    // The item is taken before removeRow so that removing the row does not delete it.
    QTableWidgetItem* item = source->takeItem(row, 0);
    source->removeRow(row);
    if (!item)
        return;
    // The new key goes to the end of both the table and orders, which keeps their rows aligned; it
    // starts ascending, with isNumber false.
    const int at = keys->rowCount();
    keys->insertRow(at);
    keys->setItem(at, 0, item);
    QComboBox* box = directionBox(0);
    keys->setCellWidget(at, 1, box);
    connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(tab10_order_comboBox_currentIndexChanged(int)));
    BuSysArchiveOrderData key;
    key.archiveId = category->category.sysId;
    key.level = currentLevel->levelTemplate.level;
    key.columnId = item->data(Qt::UserRole).toString();
    key.sortType = 0;
    key.isNumber = false;
    currentLevel->orders.append(key);
    tab10_save();
}

void Xtsz_CategoryDialog::on_tab10_orderConditionOut_pushButton_clicked()
{
    QTableWidget* source = ui->tab10_orderConditionSrc_tableWidget;
    QTableWidget* keys = ui->tab10_orderCondition_tableWidget;
    const int row = keys->currentRow();
    if (row < 0 || !currentLevel)
        return;
    // Removing the same index from the table and from orders keeps them aligned. The column then
    // goes back to the end of the source table.
    QTableWidgetItem* item = keys->takeItem(row, 0);
    keys->removeRow(row);
    if (row < currentLevel->orders.size())
        currentLevel->orders.removeAt(row);
    if (item) {
        const int at = source->rowCount();
        source->insertRow(at);
        source->setItem(at, 0, item);
    }
    tab10_save();
}

void Xtsz_CategoryDialog::tab10_order_comboBox_currentIndexChanged(int index)
{
    // The selector that changed names its own row, whichever row is selected.
    const int row = rowOfCellWidget(ui->tab10_orderCondition_tableWidget, 1, sender());
    if (index < 0 || row < 0 || !currentLevel || row >= currentLevel->orders.size())
        return;
    // The combo index is used as the sort type: index 0 is ascending and index 1 is descending,
    // matching directionBox.
    currentLevel->orders[row].sortType = index;
    tab10_save();
}
