#ifndef USERPRIVILEGEDIALOG_H
#define USERPRIVILEGEDIALOG_H

#include <QDialog>
#include <QStringList>

#include "datamodel/busysuserdata.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_UserPrivilegeDialog;
QT_END_NAMESPACE

// What one user may open and see: five module boxes and one box per archive
// category of every unit. Saves everything in one call and updates the caller's
// copy of the user record.
class UserPrivilegeDialog : public QDialog
{
    Q_OBJECT

public:
    UserPrivilegeDialog(BuSysUserData* user, UserDataForUI* context, QWidget* parent = nullptr);
    ~UserPrivilegeDialog() override;

    void init();

    // For tests: the keys checked now and the chosen module codes.
    QStringList checkedKeys() const { return selectedKeys; }
    QString menuCodes() const { return menus; }

public slots:
    void checkboxStateChanged(int state);
    void menus_privilege_changed(bool checked, QString code);

private slots:
    void on_checkBox_DASJ_toggled(bool checked);
    void on_checkBox_DAZL_toggled(bool checked);
    void on_checkBox_DALY_toggled(bool checked);
    void on_checkBox_DAJS_toggled(bool checked);
    void on_checkBox_DAJSFULL_toggled(bool checked);
    void on_pushButton_OK_clicked();
    void on_pushButton_Cancel_clicked();

private:
    Ui_UserPrivilegeDialog* ui;
    BuSysUserData* user;
    UserDataForUI* context;
    QStringList selectedKeys;
    QString menus;
};

#endif // USERPRIVILEGEDIALOG_H
