/*
 * Shows a matching screen between spreadsheet headers and archive columns. The left table lists
 * headers not yet matched; each item keeps its 1-based sheet column in Qt::UserRole. Each right
 * row is a visible candidate column, whose cell 0 holds either its matched header item or a
 * placeholder with UserRole -1. Header items move between the tables through takeItem and setItem,
 * so each one sits in one table at a time. Callers call init(), then run(), then read
 * matchExcelColumnIndexes(), which the OK button fills in row order.
 */
#include "importarchiveitemsmatchdialog.h"

#include "desktophooks.h"
#include "ui_importarchiveitemsmatchdialog.h"

#include <QBrush>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>

ImportArchiveItemsMatchDialog::ImportArchiveItemsMatchDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ImportArchiveItemsMatchDialog)
{
    ui->setupUi(this);
    ui->excel_tableWidget->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->archive_tableWidget->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

ImportArchiveItemsMatchDialog::~ImportArchiveItemsMatchDialog()
{
    delete ui;
}

// The cell for an archive column with no header. Its UserRole of -1 marks it as unmatched, so the
// add and remove slots delete it instead of listing it on the left.
QTableWidgetItem* ImportArchiveItemsMatchDialog::emptyMatchItem()
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(Qt::UserRole, -1);
    return item;
}

void ImportArchiveItemsMatchDialog::appendHeader(QTableWidgetItem* item)
{
    // Appends at the bottom, so a header given back ends the list rather than returning to its
    // sheet position.
    const int row = ui->excel_tableWidget->rowCount();
    ui->excel_tableWidget->insertRow(row);
    ui->excel_tableWidget->setItem(row, 0, item);
}

// Only visible candidates become right rows, so the result has one entry per visible column, in
// candidate order.
void ImportArchiveItemsMatchDialog::init(QList<BuSysArchiveColumnData> candidates, QStringList headers)
{
    columns.clear();
    for (const BuSysArchiveColumnData& column : qAsConst(candidates)) {
        if (column.visiable)
            columns.append(column);
    }
    ui->excel_tableWidget->setRowCount(0);
    for (int i = 0; i < headers.size(); ++i) {
        auto* item = new QTableWidgetItem(headers.at(i));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Stores the 1-based column, so the first header keeps 1 and any UserRole of 0 or below
        // means "no match".
        item->setData(Qt::UserRole, i + 1);
        appendHeader(item);
    }
    ui->archive_tableWidget->setRowCount(columns.size());
    for (int row = 0; row < columns.size(); ++row) {
        const BuSysArchiveColumnData& column = columns.at(row);
        auto* name = new QTableWidgetItem(column.name);
        // Name cells cannot be selected, so the user picks a right row through its match cell in
        // column 0.
        name->setFlags(Qt::NoItemFlags);
        if (column.isNotNull)
            name->setForeground(QBrush(Qt::red));
        ui->archive_tableWidget->setItem(row, 1, name);
        ui->archive_tableWidget->setItem(row, 0, emptyMatchItem());
    }
    // Equal names match at once; a header serves one column only.
    for (int row = 0; row < columns.size(); ++row) {
        for (int left = 0; left < ui->excel_tableWidget->rowCount(); ++left) {
            // Names must be equal exactly, without trimming. The left count is read on each pass
            // because matched rows are removed. With headers "A", "B", "A" and a column "A", only
            // the first "A" is taken.
            if (ui->excel_tableWidget->item(left, 0)->text() == columns.at(row).name) {
                // The item is taken before removeRow so that removing the row does not destroy it.
                QTableWidgetItem* header = ui->excel_tableWidget->takeItem(left, 0);
                ui->excel_tableWidget->removeRow(left);
                ui->archive_tableWidget->setItem(row, 0, header);
                break;
            }
        }
    }
}

QList<int> ImportArchiveItemsMatchDialog::matchExcelColumnIndexes()
{
    // Empty until OK has been accepted, and emptied again by a refused OK or by Cancel.
    return excelColumnIndexes;
}

int ImportArchiveItemsMatchDialog::run()
{
    return DesktopHooks::exec(this);
}

void ImportArchiveItemsMatchDialog::on_add_pushButton_clicked()
{
    const int left = ui->excel_tableWidget->currentRow();
    const int right = ui->archive_tableWidget->currentRow();
    // Both tables need a current row, and the left row needs an item.
    if (left < 0 || right < 0 || !ui->excel_tableWidget->item(left, 0))
        return;
    QTableWidgetItem* header = ui->excel_tableWidget->takeItem(left, 0);
    ui->excel_tableWidget->removeRow(left);
    // A header the row held before goes back to the bottom of the list.
    QTableWidgetItem* previous = ui->archive_tableWidget->takeItem(right, 0);
    // A null item, or the -1 placeholder, is simply deleted; a real header (UserRole 1 or more) is
    // listed again on the left.
    if (previous && previous->data(Qt::UserRole).toInt() > 0)
        appendHeader(previous);
    else
        delete previous;
    ui->archive_tableWidget->setItem(right, 0, header);
}

void ImportArchiveItemsMatchDialog::on_remove_pushButton_clicked()
{
    const int right = ui->archive_tableWidget->currentRow();
    if (right < 0)
        return;
    QTableWidgetItem* previous = ui->archive_tableWidget->takeItem(right, 0);
    // The placeholder makes this row read as unmatched when OK is pressed.
    ui->archive_tableWidget->setItem(right, 0, emptyMatchItem());
    if (previous && previous->data(Qt::UserRole).toInt() > 0)
        appendHeader(previous);
    else
        delete previous;
}

void ImportArchiveItemsMatchDialog::on_ok_pushButton_clicked()
{
    excelColumnIndexes.clear();
    for (int row = 0; row < ui->archive_tableWidget->rowCount(); ++row) {
        QTableWidgetItem* match = ui->archive_tableWidget->item(row, 0);
        // A row with no item counts as unmatched (-1).
        const int column = match ? match->data(Qt::UserRole).toInt() : -1;
        // A required column without a match selects its cell, shows the error and leaves the
        // dialog open with an empty result.
        if (column <= 0 && row < columns.size() && columns.at(row).isNotNull) {
            ui->archive_tableWidget->setCurrentCell(row, 0);
            QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("必填项未配置"));
            excelColumnIndexes.clear();
            return;
        }
        // With matches 3, none, 1 the result is [3, -1, 1].
        excelColumnIndexes.append(column > 0 ? column : -1);
    }
    accept();
}

void ImportArchiveItemsMatchDialog::on_cancel_pushButton_clicked()
{
    // Cleared so that a cancelled dialog gives the caller an empty list.
    excelColumnIndexes.clear();
    reject();
}
