/*
 * Creates or edits one unit in a modal dialog. The constructor gives the table a two-column model,
 * headed name and code, for the unit's organisations. init copies a tree unit's id, name, code and
 * organisation rows into the form. The add and remove buttons change the rows between beginUpdate
 * and endUpdate. Saving sends the unit and its named organisations to the business layer in one
 * add call.
 */
#include "xtsz_unitdialog.h"
#include "ui_xtsz_unitdialog.h"

#include "business/business.h"
#include "business/busyscompany.h"
#include "desktophooks.h"

XTSZ_UnitDialog::XTSZ_UnitDialog(UserDataForUI* context, QWidget* parent)
    : QDialog(parent)
    , form(new Ui_XTSZ_UnitDialog)
    , context(context)
{
    form->setupUi(this);
    for (const char* header : {"名称", "代码"}) {
        BuSysArchiveColumnData column;
        column.name = QString::fromUtf8(header);
        organisationModel.columns.append(column);
    }
    form->tableView->setModel(&organisationModel);
    form->tabWidget->setCurrentIndex(0);
}

XTSZ_UnitDialog::~XTSZ_UnitDialog()
{
    delete form;
}

void XTSZ_UnitDialog::init(BuVeskCompanyData* unit)
{
    // A null unit leaves the dialog empty, as for a new unit, with no id.
    if (!unit)
        return;
    // Kept so that saving passes the same id back; it stays empty for a new unit.
    unitId = unit->company.sysId;
    form->name_lineEdit->setText(unit->company.name);
    form->code_lineEdit->setText(unit->company.code);
    organisationModel.beginUpdate();
    organisationModel.rows.clear();
    for (const BuSysComboxData& entry : qAsConst(unit->company.comboxes))
        organisationModel.rows.append({entry.sysId, entry.name, entry.code});
    organisationModel.endUpdate();
}

void XTSZ_UnitDialog::on_name_lineEdit_textChanged(const QString& text)
{
    form->save_pushButton->setEnabled(!text.isEmpty());
}

void XTSZ_UnitDialog::on_add_pushButton_clicked()
{
    organisationModel.beginUpdate();
    organisationModel.rows.append({QString(), QString(), QString()});
    organisationModel.endUpdate();
}

void XTSZ_UnitDialog::on_remove_pushButton_clicked()
{
    const QModelIndex current = form->tableView->currentIndex();
    // Nothing is removed without a current cell, or when the index lies past the rows.
    if (!current.isValid() || current.row() >= organisationModel.rows.size())
        return;
    organisationModel.beginUpdate();
    organisationModel.rows.removeAt(current.row());
    organisationModel.endUpdate();
}

void XTSZ_UnitDialog::on_save_pushButton_clicked()
{
    if (form->name_lineEdit->text().isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), QStringLiteral("单位名称未填写"));
        return;
    }
    QStringList names;
    QStringList codes;
    // Rows without a name are dropped with their code, and the ids at index 0 are not sent. For
    // example, rows {id, "财务", "01"} and {"", "", "02"} give names ["财务"] and codes ["01"].
    for (const QStringList& row : qAsConst(organisationModel.rows)) {
        const QString name = row.value(1);
        if (name.isEmpty())
            continue;
        names << name;
        codes << row.value(2);
    }
    BuSysCompanyData unit(unitId, form->name_lineEdit->text(), form->code_lineEdit->text());
    // Without a context or business layer this message stands as the error. add returns "" on
    // success, so the dialog closes as accepted only then.
    QString error = QStringLiteral("没有登录信息，无法保存");
    if (context && context->business) {
        BuSysCompany units(context->business->session());
        error = units.add(unit, names, codes);
    }
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    done(QDialog::Accepted);
}

void XTSZ_UnitDialog::on_cancel_pushButton_clicked()
{
    done(QDialog::Rejected);
}
