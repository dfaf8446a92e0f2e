#ifndef REPORTSELECTDIALOG_H
#define REPORTSELECTDIALOG_H

#include "datamodel/busysarchivereportdata.h"

#include <QDialog>
#include <QList>

QT_BEGIN_NAMESPACE
class Ui_ReportSelectDialog;
QT_END_NAMESPACE

// The choice of a print report of a level and of the records to print. A
// report whose name begins with "_" belongs to the collection page (zone
// 1000000000), every other one to the arrangement and utilisation page
// (zone 0).
class ReportSelectDialog : public QDialog
{
    Q_OBJECT

public:
    ReportSelectDialog(int zone, QWidget* parent = nullptr);
    ~ReportSelectDialog() override;

    // Offers the zone's reports of the list and sets the scope buttons;
    // hasSelection tells whether at least one row is selected.
    void init(QList<BuSysArchiveReportData> reports, bool hasSelection);

    // The chosen report's position in the list given to init; -1 for none.
    int reportIndex = -1;
    // 1: the selected rows, 2: all loaded records.
    int printScope = 1;

private slots:
    void on_selected_radioButton_clicked();
    void on_all_radioButton_clicked();
    void on_Ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    Ui_ReportSelectDialog* ui;
    int zone;
};

#endif // REPORTSELECTDIALOG_H
