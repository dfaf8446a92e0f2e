/*
 * Adds or changes one user account through BuSysUser. It saves on OK and stays open after a
 * duplicate name or a service error. Only after a successful save does it copy the saved fields
 * into user and accept.
 */
#include "usereditdialog.h"
#include "ui_usereditdialog.h"

#include <QMessageBox>

#include "business/business.h"
#include "business/busysuser.h"

UserEditDialog::UserEditDialog(Business* business, QList<QString> loginNames, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UserEditDialog)
    , business(business)
    , loginNames(loginNames)
{
    ui->setupUi(this);
}

UserEditDialog::~UserEditDialog()
{
    delete ui;
}

void UserEditDialog::setUser(BuSysUserData& record)
{
    userId = record.sysId;
    ui->loginname_lineEdit->setText(record.loginName);
    ui->loginname_lineEdit->setEnabled(false);
    ui->username_lineEdit->setText(record.name);
    ui->usertel_lineEdit->setText(record.telphone);
    ui->password_lineEdit->clear();
}

void UserEditDialog::on_ok_pushButton_clicked()
{
    BuSysUserData record;
    record.loginName = ui->loginname_lineEdit->text();
    record.pwd = ui->password_lineEdit->text();
    record.name = ui->username_lineEdit->text();
    record.telphone = ui->usertel_lineEdit->text();

    BuSysUser service(business ? business->session() : nullptr);
    QString error;
    // The mode comes from userId, which only setUser fills. A dialog that never got setUser adds a
    // new account.
    if (!userId.isEmpty()) {
        record.sysId = userId;
        error = service.update(userId, record);
    } else {
        // The duplicate check runs only when adding. Edit mode passes an empty list and disables
        // the login field, so the name cannot change there.
        if (loginNames.contains(record.loginName)) {
            QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("登录名称存在"));
            return;
        }
        error = service.add(record);
    }
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    userId = record.sysId;
    // user is rebuilt from the five fields the dialog handles. Any other field of the record a
    // caller reads afterwards has its default value.
    user = BuSysUserData();
    user.sysId = record.sysId;
    user.loginName = record.loginName;
    user.pwd = record.pwd;
    user.name = record.name;
    user.telphone = record.telphone;
    accept();
}

void UserEditDialog::on_cancel_pushButton_clicked()
{
    reject();
}
