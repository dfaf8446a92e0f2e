// The option lists tab of the category configuration dialog: the category's
// lists with their entries, and the bindings of the level's columns to them.

#include "ui_xtsz_categorydialog.h"
#include "xtsz_categorydialog.h"

#include <QHeaderView>
#include <QSignalBlocker>

#include "desktophooks.h"

namespace {

// Gives an empty string for a cell that has no item.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// A row of the names table: the name shown, and under Qt::UserRole the name its
// entries are kept under.
QTableWidgetItem* listNameItem(const QString& name)
{
    QTableWidgetItem* item = new QTableWidgetItem(name);
    item->setData(Qt::UserRole, name);
    return item;
}

} // namespace

// Lists each distinct comboxId once, in first-seen order; entries with ids A, A, B give the rows A
// and B.
void Xtsz_CategoryDialog::init_combox()
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    QTableWidget* content = ui->tab7_comboboxcontent_tableWidget;
    content->setColumnCount(2);
    content->horizontalHeader()->hide();
    // Disconnected because each setItem emits cellChanged, which would run renameCombox for every
    // row being filled.
    disconnect(names, SIGNAL(cellChanged(int, int)), this,
               SLOT(on_tab7_comboboxname_tableWidget_cellChanged(int, int)));
    names->setRowCount(0);
    names->setColumnCount(1);
    names->horizontalHeader()->hide();
    names->horizontalHeader()->setStretchLastSection(true);
    QStringList seen;
    for (const BuSysComboxData& entry : qAsConst(category->comboxes)) {
        if (seen.contains(entry.comboxId))
            continue;
        seen.append(entry.comboxId);
        const int row = names->rowCount();
        names->insertRow(row);
        names->setItem(row, 0, listNameItem(entry.comboxId));
    }
    connect(names, SIGNAL(cellChanged(int, int)), this, SLOT(on_tab7_comboboxname_tableWidget_cellChanged(int, int)),
            Qt::UniqueConnection);
}

void Xtsz_CategoryDialog::init_tab7()
{
    if (tabBuilt[6] || !currentLevel)
        return;
    tabBuilt[6] = true;
    QTableWidget* columns = ui->tab7_comboboxSrc_tableWidget;
    columns->clear();
    columns->setRowCount(0);
    columns->setColumnCount(2);
    columns->horizontalHeader()->hide();
    // Rows match currentLevel->columns by index. Column 0 holds the name with the sysId under
    // Qt::UserRole and is read-only; column 1 holds the bound list name.
    columns->setRowCount(currentLevel->columns.size());
    for (int r = 0; r < currentLevel->columns.size(); ++r) {
        const BuSysArchiveColumnData& column = currentLevel->columns.at(r);
        QTableWidgetItem* name = new QTableWidgetItem(column.name);
        name->setData(Qt::UserRole, column.sysId);
        name->setFlags(Qt::ItemIsEnabled);
        columns->setItem(r, 0, name);
        QList<BuSysComboxData> entries;
        // The list name comes from the first entry getCombox returns. It is empty when getCombox
        // returns false or returns no entries.
        QTableWidgetItem* list = new QTableWidgetItem(
            currentLevel->getCombox(column.sysId, entries) && !entries.isEmpty() ? entries.first().comboxId
                                                                                 : QString());
        list->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        columns->setItem(r, 1, list);
    }
}

void Xtsz_CategoryDialog::showComboxContent()
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    QTableWidget* content = ui->tab7_comboboxcontent_tableWidget;
    // Disconnected so that filling the table does not run combox_save.
    disconnect(content, SIGNAL(cellChanged(int, int)), this,
               SLOT(on_tab7_comboboxcontent_tableWidget_cellChanged(int, int)));
    content->setRowCount(0);
    const int row = names->currentRow();
    // Records which names row the content table now shows; combox_save writes only while this
    // still equals the current row.
    shownComboxRow = row;
    // The list is found by the cell text, not by Qt::UserRole. A new, unnamed list shows no
    // entries.
    const QString name = row >= 0 ? cellText(names, row, 0) : QString();
    if (!name.isEmpty()) {
        content->setColumnCount(2);
        for (const BuSysComboxData& entry : qAsConst(category->comboxes)) {
            if (entry.comboxId != name)
                continue;
            const int at = content->rowCount();
            content->insertRow(at);
            content->setItem(at, 0, new QTableWidgetItem(entry.name));
            content->setItem(at, 1, new QTableWidgetItem(entry.code));
        }
    }
    connect(content, SIGNAL(cellChanged(int, int)), this,
            SLOT(on_tab7_comboboxcontent_tableWidget_cellChanged(int, int)), Qt::UniqueConnection);
}

void Xtsz_CategoryDialog::on_tab7_comboboxname_tableWidget_itemClicked(QTableWidgetItem* item)
{
    // The clicked item is not used; the names table's current row decides what is shown.
    Q_UNUSED(item);
    showComboxContent();
}

void Xtsz_CategoryDialog::on_tab7_comboboxname_tableWidget_cellChanged(int row, int column)
{
    if (column == 0)
        renameCombox(row);
}

// Returns true when the edited name is accepted. Qt::UserRole keeps the last accepted name and the
// text holds the edit, so comparing the two shows what changed.
bool Xtsz_CategoryDialog::renameCombox(int row)
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    QTableWidgetItem* item = names->item(row, 0);
    if (!item)
        return false;
    const QString oldName = item->data(Qt::UserRole).toString();
    const QString newName = item->text();
    // This check also ends the run that the setData below starts: the item change emits
    // cellChanged again, and by then text and Qt::UserRole are equal.
    if (newName == oldName)
        return false;
    QString refusal;
    // The new name is compared with the text of every other row. Empty names are never counted as
    // duplicates.
    for (int r = 0; r < names->rowCount() && refusal.isEmpty(); ++r) {
        if (r != row && !newName.isEmpty() && cellText(names, r, 0) == newName)
            refusal = QStringLiteral("选择项目[") + newName + QStringLiteral("]已存在");
    }
    // An empty name is refused only when the list had a name before. Clearing "A" is refused and
    // the text goes back to "A", while a new list may stay unnamed.
    if (refusal.isEmpty() && newName.isEmpty() && !oldName.isEmpty())
        refusal = QStringLiteral("选择项目名称不能为空");
    if (!refusal.isEmpty()) {
        {
            // Signals are blocked so that restoring the text does not run renameCombox again.
            const QSignalBlocker blocker(names);
            item->setText(oldName);
        }
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), refusal);
        return false;
    }
    item->setData(Qt::UserRole, newName);
    // A list that had no name yet has no entries or bindings stored under a name, so nothing else
    // needs renaming.
    if (oldName.isEmpty())
        return true; // a new list: nothing is kept under a name yet
    // The entries and every level's bindings follow the list to its new name.
    for (BuSysComboxData& entry : category->comboxes) {
        if (entry.comboxId == oldName)
            entry.comboxId = newName;
    }
    comboListsChanged = true;
    enableSaving();
    // Each level with at least one binding to the old name gets the new name and is marked changed
    // through setChanged with its own index.
    for (int i = 0; i < category->levels.size(); ++i) {
        bool bound = false;
        for (BuSysArchiveComboxData& binding : category->levels.at(i)->archiveComboxes) {
            if (binding.comboxId == oldName) {
                binding.comboxId = newName;
                bound = true;
            }
        }
        if (bound)
            setChanged(i);
    }
    // Column 1 of the columns table shows list names as text, so matching cells are renamed there
    // as well.
    QTableWidget* columns = ui->tab7_comboboxSrc_tableWidget;
    for (int r = 0; r < columns->rowCount(); ++r) {
        if (columns->item(r, 1) && columns->item(r, 1)->text() == oldName)
            columns->item(r, 1)->setText(newName);
    }
    return true;
}

void Xtsz_CategoryDialog::on_tab7_newcombox_pushButton_clicked()
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    const int row = names->rowCount();
    {
        // Signals are blocked so that the empty new row does not run renameCombox. The row then
        // becomes current, and the content table is emptied because the name is empty.
        const QSignalBlocker blocker(names);
        names->insertRow(row);
        names->setItem(row, 0, listNameItem(QString()));
    }
    names->setCurrentCell(row, 0);
    showComboxContent();
}

void Xtsz_CategoryDialog::on_tab7_removecombox_pushButton_clicked()
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    const int row = names->currentRow();
    if (row < 0)
        return;
    // The content table is emptied before the row goes, so it never shows the entries of a removed
    // list.
    ui->tab7_comboboxcontent_tableWidget->setRowCount(0);
    const QString name = cellText(names, row, 0);
    names->removeRow(row); // the content table follows the list that becomes current
    bool stored = false;
    // The loop runs backwards so that removeAt does not skip the entry that moves into the freed
    // index.
    for (int i = category->comboxes.size() - 1; i >= 0; --i) {
        if (category->comboxes.at(i).comboxId == name) {
            // stored becomes true only if a removed entry has a sysId. Entries that combox_save
            // creates leave sysId unset, so removing only those does not call enableSaving here.
            stored = stored || !category->comboxes.at(i).sysId.isEmpty();
            category->comboxes.removeAt(i);
        }
    }
    if (stored && !comboListsChanged) {
        comboListsChanged = true;
        enableSaving();
    }
}

// Replaces every stored entry of the current list with the non-blank rows of the content table, in
// table order.
void Xtsz_CategoryDialog::combox_save()
{
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    QTableWidget* content = ui->tab7_comboboxcontent_tableWidget;
    const int row = names->currentRow();
    // The content table always belongs to the current list; anything else is not written.
    if (row < 0 || row != shownComboxRow)
        return;
    QTableWidgetItem* nameItem = names->item(row, 0);
    QString name = nameItem ? nameItem->text() : QString();
    if (name.isEmpty()) {
        // An unnamed list is named by its row number, or the next number no other list uses.
        QStringList taken;
        for (int r = 0; r < names->rowCount(); ++r)
            taken.append(cellText(names, r, 0));
        // Counting starts at row + 1 and moves up past names already in use. Example: the unnamed
        // list is row 2 and "3" is taken, so it becomes "4".
        for (int n = row + 1; name.isEmpty(); ++n) {
            if (!taken.contains(QString::number(n)))
                name = QString::number(n);
        }
        // The blocker lasts to the end of this block, so setting the text and the role does not
        // run renameCombox.
        const QSignalBlocker blocker(names);
        if (!nameItem) {
            nameItem = listNameItem(name);
            names->setItem(row, 0, nameItem);
        }
        nameItem->setText(name);
        nameItem->setData(Qt::UserRole, name);
    }
    // All old entries of the list are dropped first, so rows that were removed or edited in the
    // table leave no stale entries.
    for (int i = category->comboxes.size() - 1; i >= 0; --i) {
        if (category->comboxes.at(i).comboxId == name)
            category->comboxes.removeAt(i);
    }
    for (int r = 0; r < content->rowCount(); ++r) {
        QString entryName = cellText(content, r, 0);
        const QString code = cellText(content, r, 1);
        // Rows with neither name nor code are skipped, such as a row just added by the new-entry
        // button.
        if (entryName.isEmpty() && code.isEmpty())
            continue;
        // An entry without a name takes its code as its name: code "01" gives name "01", which is
        // also written into the cell with signals blocked.
        if (entryName.isEmpty()) {
            entryName = code;
            const QSignalBlocker blocker(content);
            if (content->item(r, 0))
                content->item(r, 0)->setText(code);
            else
                content->setItem(r, 0, new QTableWidgetItem(code));
        }
        BuSysComboxData entry;
        entry.archiveId = category->category.sysId;
        entry.comboxId = name;
        entry.name = entryName;
        entry.code = code;
        category->comboxes.append(entry);
    }
    // The list is flagged as changed; callers call enableSaving themselves.
    comboListsChanged = true;
}

void Xtsz_CategoryDialog::on_tab7_newcontent_pushButton_clicked()
{
    QTableWidget* content = ui->tab7_comboboxcontent_tableWidget;
    // The column count is set here in case the content table was never filled before.
    content->setColumnCount(2);
    const int row = content->rowCount();
    content->insertRow(row);
    content->setItem(row, 0, new QTableWidgetItem);
    content->setItem(row, 1, new QTableWidgetItem);
}

void Xtsz_CategoryDialog::on_tab7_removecontent_pushButton_clicked()
{
    QTableWidget* content = ui->tab7_comboboxcontent_tableWidget;
    const int row = content->currentRow();
    if (row < 0)
        return;
    content->removeRow(row);
    // Removing a row does not emit cellChanged, so the list is written again here.
    combox_save();
    enableSaving();
}

void Xtsz_CategoryDialog::on_tab7_comboboxcontent_tableWidget_cellChanged(int row, int column)
{
    Q_UNUSED(column);
    if (row < 0)
        return;
    // Any edit of a name or code writes the whole current list again.
    combox_save();
    enableSaving();
}

void Xtsz_CategoryDialog::on_tab7_comboxin_pushButton_clicked()
{
    QTableWidget* columns = ui->tab7_comboboxSrc_tableWidget;
    QTableWidget* names = ui->tab7_comboboxname_tableWidget;
    const int row = columns->currentRow();
    const int list = names->currentRow();
    if (row < 0 || list < 0)
        return;
    // The binding uses the list name as displayed. An unnamed list gives empty text, and tab7_save
    // skips such rows.
    QTableWidgetItem* item = new QTableWidgetItem(cellText(names, list, 0));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    columns->setItem(row, 1, item);
    tab7_save();
}

void Xtsz_CategoryDialog::on_tab7_comboxout_pushButton_clicked()
{
    QTableWidget* columns = ui->tab7_comboboxSrc_tableWidget;
    const int row = columns->currentRow();
    if (row < 0)
        return;
    // An empty item clears the row's binding; tab7_save then leaves that column out.
    QTableWidgetItem* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    columns->setItem(row, 1, item);
    tab7_save();
}

void Xtsz_CategoryDialog::tab7_save()
{
    if (!currentLevel)
        return;
    QTableWidget* columns = ui->tab7_comboboxSrc_tableWidget;
    // All bindings of the level are rebuilt: one per row that has a list name, with the column id
    // taken from column 0's Qt::UserRole.
    currentLevel->archiveComboxes.clear();
    for (int r = 0; r < columns->rowCount(); ++r) {
        const QString list = cellText(columns, r, 1);
        if (list.isEmpty() || !columns->item(r, 0))
            continue;
        BuSysArchiveComboxData binding;
        binding.archiveId = category->category.sysId;
        binding.level = currentLevel->levelTemplate.level;
        binding.columnId = columns->item(r, 0)->data(Qt::UserRole).toString();
        binding.comboxId = list;
        currentLevel->archiveComboxes.append(binding);
    }
    setChanged(currentLevelIndex());
}
