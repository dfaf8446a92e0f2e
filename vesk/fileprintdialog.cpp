#include "fileprintdialog.h"

#include "desktophooks.h"
#include "fileprint.h"

#include <QLineEdit>

FilePrintDialog::FilePrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintDialog(printer, parent)
{
}

void FilePrintDialog::accept()
{
    // The output file's field of the dialog, given only while printing to a file.
    const auto* field = findChild<QLineEdit*>(QStringLiteral("filename"));
    if (field && field->isEnabled() && !field->text().isEmpty()) {
        const QString why = FilePrint::unfitTarget(field->text());
        if (!why.isEmpty()) {
            DesktopHooks::message(this, QMessageBox::Warning, QStringLiteral("提示"),
                                  QStringLiteral("不能打印到此文件：\n%1\n原因：%2\n请选择其他文件名。")
                                      .arg(field->text(), why));
            return;
        }
    }
    QPrintDialog::accept();
}
