/*
 * Lists the accounts returned by BuSysUser::refresh in a CommTableViewModel and lets the user add,
 * change, remove them and set their privileges. users and model.rows are kept parallel, so a view
 * row index is also an index into users. Each action changes both lists inside one
 * beginUpdate/endUpdate pair after the store call or sub-dialog succeeds.
 */
#include "usermanagermentdialog.h"
#include "ui_usermanagermentdialog.h"

#include <QHeaderView>
#include <QMessageBox>

#include "business/business.h"
#include "business/busysuser.h"
#include "journal/filelogger.h"
#include "usereditdialog.h"
#include "userprivilegedialog.h"

UserManagermentDialog::UserManagermentDialog(UserDataForUI* context, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UserManagermentDialog)
    , context(context)
{
    ui->setupUi(this);
    // Four headers, while rowOf builds five entries with the id first; the model decides how they
    // map to columns.
    for (const char* header : {"登录名", "密码", "姓名", "电话"}) {
        BuSysArchiveColumnData column;
        column.name = QString::fromUtf8(header);
        model.columns.append(column);
    }
    // Rows are filled before the model reaches the view, so the resize below measures real
    // contents.
    init();
    ui->tableView->setModel(&model);
    // Whole texts: the columns fit their contents (measuring a few rows) and the
    // telephone column takes the remaining width.
    QHeaderView* header = ui->tableView->horizontalHeader();
    // Up to 100 rows are measured per column, enough for whole texts without scanning a long list.
    header->setResizeContentsPrecision(100);
    header->setStretchLastSection(true);
    ui->tableView->resizeColumnsToContents();
}

UserManagermentDialog::~UserManagermentDialog()
{
    delete ui;
}

QString UserManagermentDialog::passwordMask()
{
    return QStringLiteral("******");
}

QStringList UserManagermentDialog::rowOf(const BuSysUserData& user)
{
    // The password column always shows the mask, never the stored password.
    return {user.sysId, user.loginName, passwordMask(), user.name, user.telphone};
}

void UserManagermentDialog::init()
{
    if (!context || !context->business)
        return;
    BuSysUser service(context->business->session());
    service.refresh();
    // A copy of the service's rows; it becomes the dialog's own list, which later actions edit in
    // place.
    users = service.rows;
    model.beginUpdate();
    for (const BuSysUserData& user : qAsConst(users))
        model.rows.append(rowOf(user));
    model.endUpdate();
}

int UserManagermentDialog::currentRow() const
{
    const QModelIndex index = ui->tableView->currentIndex();
    return index.isValid() ? index.row() : -1;
}

void UserManagermentDialog::on_add_toolButton_clicked()
{
    // Every current login name goes to the edit dialog so it can refuse a duplicate before calling
    // the store.
    QList<QString> names;
    for (const BuSysUserData& user : qAsConst(users))
        names.append(user.loginName);
    UserEditDialog dialog(context ? context->business : nullptr, names, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    model.beginUpdate();
    model.rows.append(rowOf(dialog.user));
    users.append(dialog.user);
    model.endUpdate();
}

void UserManagermentDialog::on_edit_toolButton_clicked()
{
    const int row = currentRow();
    if (row < 0 || row >= users.size())
        return;
    UserEditDialog dialog(context ? context->business : nullptr, QList<QString>(), nullptr);
    dialog.setUser(users[row]);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Only the edited fields are copied, so the entry keeps its sysId and privileges.
    BuSysUserData& entry = users[row];
    entry.loginName = dialog.user.loginName;
    entry.pwd = dialog.user.pwd;
    entry.name = dialog.user.name;
    entry.telphone = dialog.user.telphone;
    model.beginUpdate();
    if (row < model.rows.size())
        model.rows[row] = rowOf(entry);
    model.endUpdate();
}

void UserManagermentDialog::on_remove_toolButton_clicked()
{
    const int row = currentRow();
    if (row < 0 || row >= users.size() || !context || !context->business)
        return;
    if (QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("是否删除？"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    QString id = users.at(row).sysId;
    const QString loginName = users.at(row).loginName;
    BuSysUser service(context->business->session());
    const QString error = service.remove(id);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    // The log entry is written only after the store removed the account.
    FileLogger().write(QStringLiteral("admin"), QStringLiteral("removeUser"), loginName);
    model.beginUpdate();
    if (row < users.size())
        users.removeAt(row);
    if (row < model.rows.size())
        model.rows.removeAt(row);
    model.endUpdate();
}

void UserManagermentDialog::on_privilege_toolButton_clicked()
{
    const int row = currentRow();
    if (row < 0 || row >= users.size()) {
        QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("请选择用户"));
        return;
    }
    // The privilege dialog edits a copy. The list takes it only when exec returns 1, the code the
    // OK path ends with, so Cancel or a failed save leaves users unchanged.
    BuSysUserData copy = users.at(row);
    UserPrivilegeDialog dialog(&copy, context, nullptr);
    if (dialog.exec() == 1)
        users[row] = copy;
}
