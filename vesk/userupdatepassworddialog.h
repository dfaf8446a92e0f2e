/*
 * Declares the dialog in which the logged-in user changes their own password. Its text-change
 * slots gate the OK button on all three fields, and its OK slot checks the confirmation before
 * passing old and new passwords to the Business it was given.
 */
#ifndef USERUPDATEPASSWORDDIALOG_H
#define USERUPDATEPASSWORDDIALOG_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_UserUpdatePasswordDialog;
QT_END_NAMESPACE

class Business;

// Changes the logged-in user's own password: old password, new password and its
// confirmation.
class UserUpdatePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    UserUpdatePasswordDialog(Business* business, QWidget* parent = nullptr);
    ~UserUpdatePasswordDialog() override;

private slots:
    void on_oldpwd_lineEdit_textChanged(const QString& text);
    void on_newpwd_lineEdit_textChanged(const QString& text);
    void on_comfirmnewpwd_lineEdit_textChanged(const QString& text);
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    void updateOk();

    Ui_UserUpdatePasswordDialog* ui;
    Business* business;
};

#endif // USERUPDATEPASSWORDDIALOG_H
