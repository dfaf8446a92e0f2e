#ifndef PRINTPREVIEWDIALOG_H
#define PRINTPREVIEWDIALOG_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_PrintPreviewDialog;
class QPrintPreviewWidget;
class QPrinter;
QT_END_NAMESPACE

// The print preview of a report: Qt's preview widget on the given printer,
// with zoom buttons and a print button. The owner connects the preview's
// paintRequested signal to the painting of its pages.
class PrintPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // printer is not owned and must outlive the dialog.
    PrintPreviewDialog(QPrinter* printer, QWidget* parent = nullptr);
    ~PrintPreviewDialog() override;

    QPrintPreviewWidget* previewWidget;

private slots:
    void on_zoomin_toolButton_clicked();
    void on_zoomout_toolButton_clicked();
    void on_print_toolButton_clicked();

private:
    Ui_PrintPreviewDialog* ui;
    QPrinter* printer;
};

#endif // PRINTPREVIEWDIALOG_H
