#ifndef PRINTPREVIEWDIALOG_H
#define PRINTPREVIEWDIALOG_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_PrintPreviewDialog;
class QPrinter;
QT_END_NAMESPACE

class PagePreviewWidget;

// The print preview of a report: the pages on the given printer, with zoom
// buttons and a print button. The owner tells the preview its number of
// pages and connects its pagePaintRequested signal to the painting of one
// page, its paintRequested signal to the printing of them all.
class PrintPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // printer is not owned and must outlive the dialog.
    PrintPreviewDialog(QPrinter* printer, QWidget* parent = nullptr);
    ~PrintPreviewDialog() override;

    PagePreviewWidget* previewWidget;

private slots:
    void on_zoomin_toolButton_clicked();
    void on_zoomout_toolButton_clicked();
    void on_print_toolButton_clicked();

private:
    Ui_PrintPreviewDialog* ui;
    QPrinter* printer;
};

#endif // PRINTPREVIEWDIALOG_H
