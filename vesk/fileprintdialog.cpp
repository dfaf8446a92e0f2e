#include "fileprintdialog.h"

#include "desktophooks.h"
#include "fileprint.h"

#include <QDialogButtonBox>
#include <QLineEdit>

FilePrintDialog::FilePrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintDialog(printer, parent)
{
    // The print button leads to the dialog's checks of its fields, which open
    // the output file; the output file is looked at before them.
    auto* buttons = findChild<QDialogButtonBox*>();
    if (buttons && disconnect(buttons, SIGNAL(accepted()), this, SLOT(_q_checkFields()))) {
        ownChecks = true;
        connect(buttons, &QDialogButtonBox::accepted, this, &FilePrintDialog::checkOutputFile);
    }
}

QString FilePrintDialog::refusal() const
{
    // The output file's field, given only while printing to a file.
    const auto* field = findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!field || !field->isEnabled() || field->text().isEmpty())
        return QString();
    const QString why = FilePrint::unfitTarget(field->text());
    return why.isEmpty() ? QString()
                         : QStringLiteral("不能打印到此文件：\n%1\n原因：%2\n请选择其他文件名。").arg(field->text(), why);
}

void FilePrintDialog::checkOutputFile()
{
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        DesktopHooks::message(this, QMessageBox::Warning, QStringLiteral("提示"), refused);
        return;
    }
    if (!ownChecks || !QMetaObject::invokeMethod(this, "_q_checkFields"))
        accept();
}

void FilePrintDialog::accept()
{
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        DesktopHooks::message(this, QMessageBox::Warning, QStringLiteral("提示"), refused);
        return;
    }
    QPrintDialog::accept();
}
