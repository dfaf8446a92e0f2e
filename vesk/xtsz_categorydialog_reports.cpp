// The reports tab of the category configuration dialog: the level's print
// reports with their template, page geometry, type and cell items.

#include "ui_xtsz_categorydialog.h"
#include "xtsz_categorydialog.h"

#include <QBrush>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>

#include "desktophooks.h"
#include "mainwindow.h"
#include "xtszreportrules.h"

namespace {

// Pairs a displayed label with the key stored in report items. The keys start with ".=", which is
// how items are told apart from column ids.
struct GeneralField
{
    const char* shown;
    const char* key;
};

const GeneralField generalFields[] = {
    {"单位名称", ".=company"}, {"全宗号", ".=companyCode"}, {"序号", ".=sequencenumber"},
    {"页码", ".=pagenumber"},  {"日期", ".=date"},          {"时间", ".=time"},
};

// Reverse lookup from a key to its label. An unknown key gives an empty string, and callers then
// drop or ignore the item.
QString generalFieldName(const QString& key)
{
    for (const GeneralField& field : generalFields) {
        if (key == QLatin1String(field.key))
            return QString::fromUtf8(field.shown);
    }
    return QString();
}

// Group heading row: shown in red, with NoItemFlags so it cannot be selected, and with no key
// under Qt::UserRole.
QTableWidgetItem* groupRow(const QString& text)
{
    QTableWidgetItem* item = new QTableWidgetItem(text);
    item->setForeground(QBrush(Qt::red));
    item->setFlags(Qt::NoItemFlags);
    return item;
}

// Selectable row whose Qt::UserRole holds the key that an item added from it will store.
QTableWidgetItem* sourceRow(const QString& text, const QString& key)
{
    QTableWidgetItem* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, key);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

void appendRow(QTableWidget* table, QTableWidgetItem* item)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, item);
}

// A decimal integer field; false (value untouched) when the text is not one.
bool readNumber(const QString& text, int& value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (ok)
        value = number;
    return ok;
}

} // namespace

QComboBox* Xtsz_CategoryDialog::tab9_printTypeBox(const QString& printType)
{
    QComboBox* box = new QComboBox;
    box->addItems({QString(), QStringLiteral("单次"), QStringLiteral("循环")});
    // The combo box index equals the print type number: "1" gives 1, "2" gives 2, and anything
    // else gives the blank entry 0. The slot stores the index back as a string.
    box->setCurrentIndex(printType == QLatin1String("2") ? 2 : printType == QLatin1String("1") ? 1 : 0);
    // The index is set before the connect, so creating the box does not write a print type.
    connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(tab9_item_comboBox_currentIndexChanged(int)));
    return box;
}

void Xtsz_CategoryDialog::init_tab9()
{
    if (tabBuilt[8] || !currentLevel)
        return;
    tabBuilt[8] = true;
    ui->tab9_reportname_lineEdit->clear();
    ui->tab9_row_lineEdit->clear();
    ui->tab9_column_lineEdit->clear();
    ui->tab9_repeat_lineEdit->clear();
    ui->tab9_xlsx_lineEdit->clear();
    ui->tab9_reporttype_comboBox->clear();
    // The combo box index is stored directly as report.type: 0 is blank, 1 and 2 are the two
    // types.
    ui->tab9_reporttype_comboBox->addItems({QString(), QStringLiteral("空表"), QStringLiteral("数据")});
    ui->tab9_reporttype_comboBox->setCurrentIndex(0);

    QTableWidget* reports = ui->tab9_report_tableWidget;
    reports->clear();
    reports->setRowCount(0);
    reports->setColumnCount(1);
    reports->setHorizontalHeaderLabels({QStringLiteral("报表名称")});
    reports->verticalHeader()->hide();
    for (const BuSysArchiveReportData& report : qAsConst(currentLevel->reports))
        appendRow(reports, sourceRow(report.name, QString()));
    reports->resizeColumnsToContents();

    QTableWidget* sources = ui->tab9_ItemSrc_tableWidget;
    sources->clear();
    sources->setRowCount(0);
    sources->setColumnCount(1);
    sources->setHorizontalHeaderLabels({QStringLiteral("字段名称")});
    sources->verticalHeader()->hide();
    QTableWidget* items = ui->tab9_Item_tableWidget;
    {
        // Signals are blocked while the items table is cleared, so its cellChanged handler does
        // not run.
        const QSignalBlocker blocker(items);
        items->clear();
        items->setRowCount(0);
        items->setColumnCount(5);
        items->setHorizontalHeaderLabels({QStringLiteral("字段名称"), QStringLiteral("模块"), QStringLiteral("所在行"),
                                          QStringLiteral("所在列"), QStringLiteral("打印方式")});
        items->verticalHeader()->hide();
        items->resizeColumnsToContents();
    }

    appendRow(sources, groupRow(QStringLiteral("通用")));
    for (const GeneralField& field : generalFields)
        appendRow(sources, sourceRow(QString::fromUtf8(field.shown), QLatin1String(field.key)));
    // start is the position in category->levels of the level whose level number equals the current
    // level's.
    int start = -1;
    for (int i = 0; i < category->levels.size() && start < 0; ++i) {
        if (category->levels.at(i)->levelTemplate.level == currentLevel->levelTemplate.level)
            start = i;
    }
    // Columns are listed from that level onward, continuing to the next level only while the level
    // just listed has links. Example: levels L0, L1, L2 with current L1, where L1 has links and L2
    // has none, lists L1 and L2. If start stays -1, no level columns are listed.
    for (int i = qMax(start, 0); start >= 0 && i < category->levels.size(); ++i) {
        const BuVeskArchiveCategoryLevelData* level = category->levels.at(i);
        appendRow(sources, groupRow(level->levelTemplate.name));
        for (const BuSysArchiveColumnData& column : level->columns)
            appendRow(sources, sourceRow(column.name, column.sysId));
        if (level->links.isEmpty())
            break;
    }
    sources->resizeColumnsToContents();
    // No report is shown yet, so item edits and moves are refused until a report is clicked.
    shownReport = -1;
}

// Fills the items table from report and removes, from the report itself, each item whose key is
// not a general field and is not found in a level with the item's level number. This keeps table
// row i aligned with report.items[i].
void Xtsz_CategoryDialog::tab9_init_report_items(BuSysArchiveReportData& report)
{
    QTableWidget* table = ui->tab9_Item_tableWidget;
    disconnect(table, &QTableWidget::cellChanged, this,
               &Xtsz_CategoryDialog::on_tab9_report_item_tableWidget_cellChanged);
    table->setRowCount(0);
    // i advances only when an item is kept, because removeAt moves the next item into index i.
    for (int i = 0; i < report.items.size();) {
        const BuSysArchiveReportItemData item = report.items.at(i);
        QString name;
        QString module;
        if (item.value.startsWith(QLatin1String(".="))) {
            name = generalFieldName(item.value);
            module = QStringLiteral("通用");
        } else {
            for (const BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
                BuSysArchiveColumnData column;
                if (level->levelTemplate.level == item.level && level->getColumn(item.value, column)) {
                    name = column.name;
                    module = level->levelTemplate.name;
                    break;
                }
            }
        }
        if (name.isEmpty()) {
            // Nothing left to show it by: the item leaves its report.
            report.items.removeAt(i);
            continue;
        }
        const int row = table->rowCount();
        table->insertRow(row);
        QTableWidgetItem* nameCell = new QTableWidgetItem(name);
        nameCell->setFlags(Qt::NoItemFlags);
        table->setItem(row, 0, nameCell);
        QTableWidgetItem* moduleCell = new QTableWidgetItem(module);
        moduleCell->setFlags(Qt::NoItemFlags);
        table->setItem(row, 1, moduleCell);
        table->setItem(row, 2, new QTableWidgetItem(item.row));
        table->setItem(row, 3, new QTableWidgetItem(item.col));
        table->setCellWidget(row, 4, tab9_printTypeBox(item.printType));
        ++i;
    }
    table->resizeColumnsToContents();
    connect(table, &QTableWidget::cellChanged, this, &Xtsz_CategoryDialog::on_tab9_report_item_tableWidget_cellChanged,
            Qt::UniqueConnection);
}

// The handlers write their edits straight into currentLevel->reports, so saving only marks the
// level changed.
void Xtsz_CategoryDialog::tab9_save()
{
    setChanged(currentLevelIndex());
}

void Xtsz_CategoryDialog::on_tab9_report_tableWidget_itemClicked(QTableWidgetItem* item)
{
    Q_UNUSED(item);
    const int row = ui->tab9_report_tableWidget->currentRow();
    if (row < 0 || !currentLevel || row >= currentLevel->reports.size())
        return;
    // Clicking a report leaves edit mode: the add button shows, the save button hides, and the
    // name field is cleared.
    ui->tab9_save_toolButton->hide();
    ui->tab9_add_toolButton->show();
    BuSysArchiveReportData& report = currentLevel->reports[row];
    ui->tab9_reportname_lineEdit->clear();
    ui->tab9_row_lineEdit->setText(QString::number(report.pageRow));
    ui->tab9_column_lineEdit->setText(QString::number(report.pageCol));
    ui->tab9_repeat_lineEdit->setText(QString::number(report.repeatRow));
    // A type outside 0..2 leaves the type combo box as it was.
    if (report.type >= 0 && report.type <= 2)
        ui->tab9_reporttype_comboBox->setCurrentIndex(report.type);
    ui->tab9_xlsx_lineEdit->setText(report.xlsFile);
    // shownReport is set before the items load, because item edits and moves use it as the report
    // index.
    shownReport = row;
    tab9_init_report_items(report);
}

void Xtsz_CategoryDialog::on_tab9_edit_toolButton_clicked()
{
    const int row = ui->tab9_report_tableWidget->currentRow();
    if (row < 0 || !currentLevel || row >= currentLevel->reports.size())
        return;
    const BuSysArchiveReportData& report = currentLevel->reports.at(row);
    ui->tab9_reportname_lineEdit->setText(report.name);
    ui->tab9_row_lineEdit->setText(QString::number(report.pageRow));
    ui->tab9_column_lineEdit->setText(QString::number(report.pageCol));
    ui->tab9_repeat_lineEdit->setText(QString::number(report.repeatRow));
    ui->tab9_xlsx_lineEdit->setText(report.xlsFile);
    ui->tab9_save_toolButton->show();
    ui->tab9_add_toolButton->hide();
}

// Reads the fields into report and checks it; false (with the message shown)
// when it may not be kept.
bool Xtsz_CategoryDialog::tab9_readReport(BuSysArchiveReportData& report)
{
    // A field that is not a whole number leaves its value as it was: the stored value when editing
    // a report, and the default of a new BuSysArchiveReportData when adding one.
    report.name = ui->tab9_reportname_lineEdit->text();
    readNumber(ui->tab9_row_lineEdit->text(), report.pageRow);
    readNumber(ui->tab9_column_lineEdit->text(), report.pageCol);
    readNumber(ui->tab9_repeat_lineEdit->text(), report.repeatRow);
    report.type = ui->tab9_reporttype_comboBox->currentIndex();
    report.xlsFile = ui->tab9_xlsx_lineEdit->text();
    // A non-empty string from checkReport is an error message, and the report is then not kept.
    const QString error = XtszReportRules::checkReport(report);
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
        return false;
    }
    return true;
}

void Xtsz_CategoryDialog::on_tab9_save_toolButton_clicked()
{
    QTableWidget* reports = ui->tab9_report_tableWidget;
    const int row = reports->currentRow();
    if (row < 0 || !currentLevel || row >= currentLevel->reports.size())
        return;
    // The report is edited as a copy and written back only after the check passes, so a refused
    // edit leaves the model as it was.
    BuSysArchiveReportData report = currentLevel->reports.at(row);
    if (!tab9_readReport(report))
        return;
    if (reports->item(row, 0))
        reports->item(row, 0)->setText(report.name);
    currentLevel->reports[row] = report;
    ui->tab9_reportname_lineEdit->clear();
    ui->tab9_save_toolButton->hide();
    ui->tab9_add_toolButton->show();
    tab9_save();
}

void Xtsz_CategoryDialog::on_tab9_add_toolButton_clicked()
{
    if (!currentLevel)
        return;
    BuSysArchiveReportData report;
    report.archiveId = category->category.sysId;
    report.level = currentLevel->levelTemplate.level;
    if (!tab9_readReport(report))
        return;
    currentLevel->reports.append(report);
    // The report and its row are both appended at the end, so their indices stay aligned.
    appendRow(ui->tab9_report_tableWidget, sourceRow(report.name, QString()));
    ui->tab9_reportname_lineEdit->clear();
    ui->tab9_save_toolButton->hide();
    ui->tab9_add_toolButton->show();
    tab9_save();
}

void Xtsz_CategoryDialog::on_tab9_remove_toolButton_clicked()
{
    QTableWidget* reports = ui->tab9_report_tableWidget;
    const int row = reports->currentRow();
    if (row < 0 || !currentLevel || row >= currentLevel->reports.size())
        return;
    // The report and its row go at the same index. The items table is emptied and shownReport
    // reset, because later reports move up by one.
    currentLevel->reports.removeAt(row);
    reports->removeRow(row);
    {
        const QSignalBlocker blocker(ui->tab9_Item_tableWidget);
        ui->tab9_Item_tableWidget->setRowCount(0);
    }
    shownReport = -1;
    tab9_save();
}

void Xtsz_CategoryDialog::on_tab9_selectedxlsx_pushButton_clicked()
{
    // The folder is m_sysDataPath joined to "xlsx" with no separator added here.
    const QString folder = MainWindow::m_sysDataPath + QStringLiteral("xlsx");
    const QString chosen
        = DesktopHooks::openFileName(nullptr, QStringLiteral("选择打印模板(*.xlsx)"), folder, QStringLiteral("*.xlsx"));
    if (chosen.isEmpty())
        return;
    // The dialog starts in the template folder and leaves the remembered folder of
    // the other file dialogs alone.
    QString fileName;
    // checkTemplate fills fileName, which is shown in the template field; a non-empty result is an
    // error message.
    const QString error = XtszReportRules::checkTemplate(chosen, folder, fileName);
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    ui->tab9_xlsx_lineEdit->setText(fileName);
}

void Xtsz_CategoryDialog::on_tab9_movein_toolButton_clicked()
{
    QTableWidget* sources = ui->tab9_ItemSrc_tableWidget;
    const int sourceRow = sources->currentRow();
    if (sourceRow < 0 || !sources->item(sourceRow, 0) || !currentLevel)
        return;
    // Items are added to the report last clicked (shownReport), not to the current row of the
    // reports table.
    if (shownReport < 0 || shownReport >= currentLevel->reports.size()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), QStringLiteral("未选择报表"));
        return;
    }
    const QString key = sources->item(sourceRow, 0)->data(Qt::UserRole).toString();
    BuSysArchiveReportItemData item;
    item.value = key;
    // New items use print type "2", which shows as combo box index 2.
    item.printType = QStringLiteral("2");
    QString name;
    QString module;
    if (key.startsWith(QLatin1String(".="))) {
        name = generalFieldName(key);
        module = QStringLiteral("通用");
        // General fields are stored with level 0.
        item.level = 0;
    } else {
        for (const BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
            BuSysArchiveColumnData column;
            // The first level whose getColumn finds the key is used, whatever its level number.
            if (level->getColumn(key, column)) {
                name = column.name;
                module = level->levelTemplate.name;
                item.level = level->levelTemplate.level;
                break;
            }
        }
    }
    // Heading rows carry no key, so an empty key matches nothing and the click adds no item.
    if (name.isEmpty())
        return;
    QTableWidget* table = ui->tab9_Item_tableWidget;
    {
        // Signals are blocked so that filling the new row does not run the cell handler before the
        // item exists in the report.
        const QSignalBlocker blocker(table);
        const int row = table->rowCount();
        table->insertRow(row);
        QTableWidgetItem* nameCell = new QTableWidgetItem(name);
        nameCell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, 0, nameCell);
        QTableWidgetItem* moduleCell = new QTableWidgetItem(module);
        moduleCell->setFlags(Qt::NoItemFlags);
        table->setItem(row, 1, moduleCell);
        table->setItem(row, 2, new QTableWidgetItem);
        table->setItem(row, 3, new QTableWidgetItem);
        table->setCellWidget(row, 4, tab9_printTypeBox(item.printType));
    }
    // The item is appended after its row, so table row n and items[n] refer to the same item.
    currentLevel->reports[shownReport].items.append(item);
    tab9_save();
}

void Xtsz_CategoryDialog::on_tab9_moveout_toolButton_clicked()
{
    QTableWidget* table = ui->tab9_Item_tableWidget;
    const int row = table->currentRow();
    if (row < 0 || !currentLevel || shownReport < 0 || shownReport >= currentLevel->reports.size())
        return;
    {
        const QSignalBlocker blocker(table);
        table->removeRow(row);
    }
    QList<BuSysArchiveReportItemData>& items = currentLevel->reports[shownReport].items;
    // The model item is removed only when the row index exists in items.
    if (row < items.size())
        items.removeAt(row);
    tab9_save();
}

void Xtsz_CategoryDialog::on_tab9_report_item_tableWidget_cellChanged(int row, int column)
{
    if (!currentLevel || shownReport < 0 || shownReport >= currentLevel->reports.size())
        return;
    BuSysArchiveReportData& report = currentLevel->reports[shownReport];
    QTableWidget* table = ui->tab9_Item_tableWidget;
    QTableWidgetItem* cell = table->item(row, column);
    // Only the row and column cells (2 and 3) are checked and stored; edits anywhere else just
    // mark the level changed.
    if (cell && row >= 0 && row < report.items.size() && (column == 2 || column == 3)) {
        BuSysArchiveReportItemData& item = report.items[row];
        // Text is trimmed, and an empty cell is accepted and clears the value without any check.
        const QString text = cell->text().trimmed();
        QString error;
        if (!text.isEmpty())
            error = column == 2 ? XtszReportRules::checkItemRow(text, report.pageRow)
                                : XtszReportRules::checkItemColumn(text);
        if (!error.isEmpty()) {
            // The cell goes back to the item's value; nothing changes.
            {
                // Signals are blocked so that restoring the old text does not run this handler
                // again.
                const QSignalBlocker blocker(table);
                cell->setText(column == 2 ? item.row : item.col);
            }
            DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
            return;
        }
        if (column == 2)
            item.row = text;
        else
            item.col = text;
    }
    tab9_save();
}

void Xtsz_CategoryDialog::tab9_item_comboBox_currentIndexChanged(int index)
{
    // The selector that changed names its own row, whichever row is selected.
    const int row = rowOfCellWidget(ui->tab9_Item_tableWidget, 4, sender());
    // index -1 (no selection) is ignored.
    if (index < 0 || row < 0 || !currentLevel || shownReport < 0 || shownReport >= currentLevel->reports.size())
        return;
    QList<BuSysArchiveReportItemData>& items = currentLevel->reports[shownReport].items;
    if (row >= items.size())
        return;
    // The index is stored as its number in text: index 1 becomes "1".
    items[row].printType = QString::number(index);
    tab9_save();
}
