/*
 * Builds a maximized print preview window around a PagePreviewWidget bound to the caller's
 * printer. The toolbar zooms by a factor of 1.1 each step and prints only after the print dialog
 * is accepted.
 */
#include "printpreviewdialog.h"
#include "ui_printpreviewdialog.h"

#include "desktophooks.h"
#include "pagepreviewwidget.h"

#include <QPrinter>

PrintPreviewDialog::PrintPreviewDialog(QPrinter* printer, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_PrintPreviewDialog)
    , printer(printer)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowState(Qt::WindowMaximized);
    // The widget is made here rather than by the form, with this dialog as its Qt parent, so the
    // destructor only has to delete ui.
    previewWidget = new PagePreviewWidget(printer, this);
    previewWidget->setObjectName(QStringLiteral("previewWidget"));
    ui->printpreviewwidget_horizontalLayout->addWidget(previewWidget);
}

PrintPreviewDialog::~PrintPreviewDialog()
{
    delete ui;
}

void PrintPreviewDialog::on_zoomin_toolButton_clicked()
{
    previewWidget->zoomIn(1.1);
}

void PrintPreviewDialog::on_zoomout_toolButton_clicked()
{
    previewWidget->zoomOut(1.1);
}

void PrintPreviewDialog::on_print_toolButton_clicked()
{
    // The widget prints only when DesktopHooks::printDialog returns true.
    if (DesktopHooks::printDialog(printer, nullptr))
        previewWidget->print();
}
