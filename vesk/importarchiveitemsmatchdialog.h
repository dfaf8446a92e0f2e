#ifndef IMPORTARCHIVEITEMSMATCHDIALOG_H
#define IMPORTARCHIVEITEMSMATCHDIALOG_H

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

#include "datamodel/busysarchivecolumndata.h"

QT_BEGIN_NAMESPACE
class Ui_ImportArchiveItemsMatchDialog;
class QTableWidgetItem;
QT_END_NAMESPACE

// The dialog "导入匹配": which spreadsheet column feeds which archive column.
// The headers not matched yet are listed on the left, the archive columns with
// their matched header on the right; equal names are matched at the start.
class ImportArchiveItemsMatchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportArchiveItemsMatchDialog(QWidget* parent = nullptr);
    ~ImportArchiveItemsMatchDialog() override;

    void init(QList<BuSysArchiveColumnData> columns, QStringList headers);
    // One entry per candidate column: its spreadsheet column (from 1) or -1.
    QList<int> matchExcelColumnIndexes();
    // Runs the dialog modally through DesktopHooks::exec; the dialog's result code.
    int run();

    QList<int> excelColumnIndexes;
    QList<BuSysArchiveColumnData> columns;

public slots:
    void on_add_pushButton_clicked();
    void on_remove_pushButton_clicked();
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    static QTableWidgetItem* emptyMatchItem();
    void appendHeader(QTableWidgetItem* item);

    Ui_ImportArchiveItemsMatchDialog* ui;
};

#endif // IMPORTARCHIVEITEMSMATCHDIALOG_H
