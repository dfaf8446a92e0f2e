#ifndef USERMANAGERMENTDIALOG_H
#define USERMANAGERMENTDIALOG_H

#include <QDialog>
#include <QList>

#include "commtableviewmodel.h"
#include "datamodel/busysuserdata.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_UserManagermentDialog;
QT_END_NAMESPACE

// The list of user accounts (all but the built-in administrator) with add, change,
// remove and privileges. Works for the administrator session only: the store
// refuses the others.
class UserManagermentDialog : public QDialog
{
    Q_OBJECT

public:
    UserManagermentDialog(UserDataForUI* context, QWidget* parent = nullptr);
    ~UserManagermentDialog() override;

    void init();

    // The text the password column shows for every user.
    static QString passwordMask();

private slots:
    void on_add_toolButton_clicked();
    void on_edit_toolButton_clicked();
    void on_remove_toolButton_clicked();
    void on_privilege_toolButton_clicked();

private:
    int currentRow() const;
    static QStringList rowOf(const BuSysUserData& user);

    Ui_UserManagermentDialog* ui;
    UserDataForUI* context;
    CommTableViewModel model;
    QList<BuSysUserData> users;
};

#endif // USERMANAGERMENTDIALOG_H
