#ifndef USEREDITDIALOG_H
#define USEREDITDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "datamodel/busysuserdata.h"

QT_BEGIN_NAMESPACE
class Ui_UserEditDialog;
QT_END_NAMESPACE

class Business;

// Adds one user account (add mode) or changes one (edit mode, after setUser). It
// saves itself and stays open on an error; after an accepted exec, user holds the
// saved record.
class UserEditDialog : public QDialog
{
    Q_OBJECT

public:
    UserEditDialog(Business* business, QList<QString> loginNames, QWidget* parent = nullptr);
    ~UserEditDialog() override;

    void setUser(BuSysUserData& user);

    BuSysUserData user;

private slots:
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    Ui_UserEditDialog* ui;
    QString userId;
    Business* business;
    QList<QString> loginNames;
};

#endif // USEREDITDIALOG_H
