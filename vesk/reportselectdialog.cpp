/*
 * Lets the user pick one report of the dialog's zone and a print scope. init fills the combo box
 * and sets the scope buttons, and it must run before the dialog is shown. OK leaves the chosen
 * report's position in reportIndex and closes with 1; cancel leaves -1 and closes with 0.
 */
#include "reportselectdialog.h"
#include "ui_reportselectdialog.h"

ReportSelectDialog::ReportSelectDialog(int zone, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ReportSelectDialog)
    , zone(zone < 1000000000 ? 0 : 1000000000)
{
    ui->setupUi(this);
    ui->selected_radioButton->setChecked(true);
    ui->all_radioButton->setChecked(false);
}

ReportSelectDialog::~ReportSelectDialog()
{
    delete ui;
}

void ReportSelectDialog::init(QList<BuSysArchiveReportData> reports, bool hasSelection)
{
    for (int i = 0; i < reports.size(); ++i) {
        const QString& name = reports.at(i).name;
        const bool collection = name.startsWith(QLatin1Char('_'));
        // A name starting with "_" is offered only in zone 1000000000, and any other name only in
        // zone 0.
        if (collection == (zone == 1000000000))
            ui->comboBox->addItem(name, i); // the entry keeps the report's position
    }
    // Without a selected row, the scope is forced to all (printScope 2) and the selected-rows
    // button is disabled.
    if (!hasSelection) {
        ui->all_radioButton->setChecked(true);
        on_all_radioButton_clicked();
        ui->selected_radioButton->setEnabled(false);
    }
}

void ReportSelectDialog::on_selected_radioButton_clicked()
{
    ui->selected_radioButton->setChecked(true);
    ui->all_radioButton->setChecked(false);
    printScope = 1;
}

void ReportSelectDialog::on_all_radioButton_clicked()
{
    ui->all_radioButton->setChecked(true);
    ui->selected_radioButton->setChecked(false);
    printScope = 2;
}

void ReportSelectDialog::on_Ok_pushButton_clicked()
{
    const int current = ui->comboBox->currentIndex();
    // Once reports are filtered out, the combo box index no longer matches the list position, so
    // the stored item data gives it: entry 0 may be report 3. An empty combo box gives -1.
    reportIndex = current < 0 ? -1 : ui->comboBox->itemData(current).toInt();
    done(1);
}

void ReportSelectDialog::on_cancel_pushButton_clicked()
{
    reportIndex = -1;
    done(0);
}
