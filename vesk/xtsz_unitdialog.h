#ifndef XTSZ_UNITDIALOG_H
#define XTSZ_UNITDIALOG_H

#include <QDialog>
#include <QString>

#include "commtableviewmodel.h"
#include "datamodel/buarchivedata.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_XTSZ_UnitDialog;
QT_END_NAMESPACE

// Creates or edits one unit: its name, its fonds number and its list of
// organisations (name and code), saved together in one call of the business
// layer, which writes the whole organisation list again.
class XTSZ_UnitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit XTSZ_UnitDialog(UserDataForUI* context, QWidget* parent = nullptr);
    ~XTSZ_UnitDialog() override;

    // Fills the dialog from a unit of the configuration tree.
    void init(BuVeskCompanyData* unit);

private slots:
    void on_name_lineEdit_textChanged(const QString& text);
    void on_add_pushButton_clicked();
    void on_remove_pushButton_clicked();
    void on_save_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    Ui_XTSZ_UnitDialog* form;
    CommTableViewModel organisationModel;
    UserDataForUI* context = nullptr; // not owned
    QString unitId;                   // empty for a new unit
};

#endif // XTSZ_UNITDIALOG_H
