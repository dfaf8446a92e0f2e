/*
 * Lets the logged-in user change their own password. The three text slots keep OK enabled only
 * while every field has text. OK checks that the new password matches its confirmation before
 * passing the old and new passwords to Business::updateUserPassword.
 */
#include "userupdatepassworddialog.h"
#include "ui_userupdatepassworddialog.h"

#include <QMessageBox>

#include "business/business.h"

UserUpdatePasswordDialog::UserUpdatePasswordDialog(Business* business, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UserUpdatePasswordDialog)
    , business(business)
{
    ui->setupUi(this);
}

UserUpdatePasswordDialog::~UserUpdatePasswordDialog()
{
    delete ui;
}

void UserUpdatePasswordDialog::updateOk()
{
    // The button reflects only the fields' current texts. Whether OK starts enabled is set by the
    // form, not here.
    ui->ok_pushButton->setEnabled(!ui->oldpwd_lineEdit->text().isEmpty() && !ui->newpwd_lineEdit->text().isEmpty()
                                  && !ui->comfirmnewpwd_lineEdit->text().isEmpty());
}

void UserUpdatePasswordDialog::on_oldpwd_lineEdit_textChanged(const QString&)
{
    updateOk();
}

void UserUpdatePasswordDialog::on_newpwd_lineEdit_textChanged(const QString&)
{
    updateOk();
}

void UserUpdatePasswordDialog::on_comfirmnewpwd_lineEdit_textChanged(const QString&)
{
    updateOk();
}

void UserUpdatePasswordDialog::on_ok_pushButton_clicked()
{
    QString oldPassword = ui->oldpwd_lineEdit->text();
    QString newPassword = ui->newpwd_lineEdit->text();
    const QString confirmation = ui->comfirmnewpwd_lineEdit->text();
    // The mismatch is caught locally, so Business is never asked with unconfirmed input.
    if (newPassword != confirmation) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("新密码不一致"), QMessageBox::Ok);
        return;
    }
    // A null business counts as a failure and gets the same error box.
    if (business && business->updateUserPassword(oldPassword, newPassword)) {
        QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("修改密码成功"), QMessageBox::Ok);
        accept();
        return;
    }
    QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("修改密码失败"));
}

void UserUpdatePasswordDialog::on_cancel_pushButton_clicked()
{
    reject();
}
