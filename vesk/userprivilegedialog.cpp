/*
 * Shows one checkbox per archive category of each unit plus five module boxes, and saves the
 * choice for one user. selectedKeys holds the "companyId|categoryId" keys of the checked category
 * boxes and menus the concatenated module codes. The boxes keep both up to date while the dialog
 * is open. OK sends both lists in one setPrivilege call and, on success, rewrites the caller's
 * record from them.
 */
#include "userprivilegedialog.h"
#include "ui_userprivilegedialog.h"

#include <QCheckBox>
#include <QDebug>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalBlocker>

#include "business/business.h"
#include "business/busysuser.h"
#include "journal/filelogger.h"

namespace {
const char kTemplateUnit[] = "00000000-0000-0000-0000-000000000000";
}

UserPrivilegeDialog::UserPrivilegeDialog(BuSysUserData* user, UserDataForUI* context, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UserPrivilegeDialog)
    , user(user)
    , context(context)
{
    ui->setupUi(this);
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + (user ? user->loginName : QString()));
    init();
}

UserPrivilegeDialog::~UserPrivilegeDialog()
{
    delete ui;
}

void UserPrivilegeDialog::init()
{
    if (!user)
        return;
    if (context && context->business) {
        const QList<BuVeskCompanyData*>& companies = context->business->archiveData.companies;
        for (const BuVeskCompanyData* company : companies) {
            // The unit whose id equals kTemplateUnit gets no boxes.
            if (company->company.sysId == QLatin1String(kTemplateUnit))
                continue;
            for (const BuVeskArchiveCategoryData* category : company->categories) {
                // The "|" separator is split apart again on OK to recover the two ids.
                const QString key = company->company.sysId + QLatin1Char('|') + category->category.sysId;
                QListWidgetItem* item = new QListWidgetItem(ui->listWidget);
                // The key rides on the item so checkboxStateChanged can tell boxes apart without
                // their texts.
                item->setData(Qt::UserRole, key);
                item->setSizeHint(QSize(0, 20));
                QCheckBox* box = new QCheckBox(company->company.name + QStringLiteral(" - ") + category->category.name);
                ui->listWidget->setItemWidget(item, box);
                // A box starts checked when the user already has a privilege for that unit and
                // category, and its key is seeded into selectedKeys.
                for (const BuSysUserPrivilegeData& privilege : qAsConst(user->privileges)) {
                    if (privilege.companyId == company->company.sysId
                        && privilege.archiveId == category->category.sysId) {
                        box->setChecked(true);
                        selectedKeys.append(key);
                        break;
                    }
                }
                // Connected after the initial check, so seeding does not run checkboxStateChanged
                // once per box.
                connect(box, &QCheckBox::stateChanged, this, &UserPrivilegeDialog::checkboxStateChanged);
            }
        }
    }
    // Each code ends with "|". That keeps "dajs|" from matching inside "dajsfull|" in the contains
    // checks below.
    menus = user->menus;
    // The module boxes follow every change of their state (a click, the keyboard,
    // an accessibility action); the initial checks leave the menus as they are.
    const QSignalBlocker blockDasj(ui->checkBox_DASJ);
    const QSignalBlocker blockDazl(ui->checkBox_DAZL);
    const QSignalBlocker blockDaly(ui->checkBox_DALY);
    const QSignalBlocker blockDajs(ui->checkBox_DAJS);
    const QSignalBlocker blockDajsfull(ui->checkBox_DAJSFULL);
    ui->checkBox_DASJ->setChecked(menus.contains(QLatin1String("dasj|")));
    ui->checkBox_DAZL->setChecked(menus.contains(QLatin1String("dazl|")));
    ui->checkBox_DALY->setChecked(menus.contains(QLatin1String("daly|")));
    ui->checkBox_DAJS->setChecked(menus.contains(QLatin1String("dajs|")));
    ui->checkBox_DAJSFULL->setChecked(menus.contains(QLatin1String("dajsfull|")));
}

void UserPrivilegeDialog::checkboxStateChanged(int)
{
    // Any box change rescans every item: checked keys missing from the list are appended, and
    // unchecked keys are removed.
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        QListWidgetItem* item = ui->listWidget->item(i);
        const QString key = item->data(Qt::UserRole).toString();
        const QCheckBox* box = qobject_cast<QCheckBox*>(ui->listWidget->itemWidget(item));
        if (!box)
            continue;
        if (selectedKeys.contains(key)) {
            if (!box->isChecked())
                selectedKeys.removeOne(key);
        } else if (box->isChecked()) {
            selectedKeys.append(key);
        }
    }
    qDebug() << "UserPrivilegeDialog: checked categories" << selectedKeys;
}

void UserPrivilegeDialog::menus_privilege_changed(bool checked, QString code)
{
    // QString::remove drops every occurrence of the code, so a duplicate appended twice is cleared
    // by one uncheck.
    if (checked)
        menus.append(code);
    else
        menus.remove(code);
}

void UserPrivilegeDialog::on_checkBox_DASJ_toggled(bool checked)
{
    menus_privilege_changed(checked, QStringLiteral("dasj|"));
}

void UserPrivilegeDialog::on_checkBox_DAZL_toggled(bool checked)
{
    menus_privilege_changed(checked, QStringLiteral("dazl|"));
}

void UserPrivilegeDialog::on_checkBox_DALY_toggled(bool checked)
{
    menus_privilege_changed(checked, QStringLiteral("daly|"));
}

void UserPrivilegeDialog::on_checkBox_DAJS_toggled(bool checked)
{
    menus_privilege_changed(checked, QStringLiteral("dajs|"));
}

void UserPrivilegeDialog::on_checkBox_DAJSFULL_toggled(bool checked)
{
    menus_privilege_changed(checked, QStringLiteral("dajsfull|"));
}

void UserPrivilegeDialog::on_pushButton_OK_clicked()
{
    if (!user)
        return;
    QStringList companyIds;
    QStringList categoryIds;
    for (const QString& key : qAsConst(selectedKeys)) {
        const QStringList parts = key.split(QLatin1Char('|'));
        // value returns an empty string when a part is missing, so a malformed key gives empty ids
        // rather than a crash.
        companyIds.append(parts.value(0));
        categoryIds.append(parts.value(1));
    }
    // The last pair carries the module codes under the company id "menu_privileges", after all
    // category pairs.
    companyIds.append(QStringLiteral("menu_privileges"));
    categoryIds.append(menus);

    QString userId = user->sysId;
    BuSysUser service(context && context->business ? context->business->session() : nullptr);
    const QString error = service.setPrivilege(userId, companyIds, categoryIds);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    user->privileges.clear();
    // i + 1 < size skips that last pair: with two keys the lists hold three entries, and only i =
    // 0 and 1 become data privileges.
    for (int i = 0; i + 1 < companyIds.size(); ++i) {
        BuSysUserPrivilegeData privilege;
        privilege.type = QStringLiteral("data");
        privilege.userId = user->sysId;
        privilege.companyId = companyIds.at(i);
        privilege.archiveId = categoryIds.at(i);
        user->privileges.append(privilege);
    }
    user->menus = menus;
    FileLogger().write(QStringLiteral("admin"), QStringLiteral("updateUserPrivilege"), user->loginName);
    // Result 1 is what UserManagermentDialog tests before taking the edited copy.
    done(1);
}

void UserPrivilegeDialog::on_pushButton_Cancel_clicked()
{
    reject();
}
