#ifndef XTSZ_NEWCATEGORYDIALOG_H
#define XTSZ_NEWCATEGORYDIALOG_H

#include <QDialog>
#include <QString>

#include "datamodel/buarchivedata.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_Xtsz_NewCategoryDialog;
QT_END_NAMESPACE

// Creates a new archive category for one unit from a template: empty, or as a
// copy of the whole configuration of an existing category of the same template
// (a category of a unit of the tree, or a standard category of the all-zero unit).
class Xtsz_NewCategoryDialog : public QDialog
{
    Q_OBJECT

public:
    Xtsz_NewCategoryDialog(QString unitId, UserDataForUI* context, QWidget* parent = nullptr);
    ~Xtsz_NewCategoryDialog() override;

    // Fills the template and copy-mode lists from the configuration tree.
    void init(BuVeskArchiveData* tree);
    // Creates the category; "" on success, else the error text.
    QString save();

    // The id of the unit that holds the standard categories.
    static QString standardUnitId();

private slots:
    void on_name_lineEdit_textChanged(const QString& text);
    void on_template_comboBox_currentIndexChanged(int index);
    void on_copytemplate_comboBox_currentIndexChanged(int index);
    void on_treeWidget_itemSelectionChanged();
    void on_ok_pushButton_clicked();
    void on_cancel_pushButton_clicked();

private:
    // Rebuilds the list of copy sources for the chosen template and copy mode.
    void updatetree();
    // "确 定" is enabled when a name and a template are given and, unless the
    // category starts empty, a source is chosen.
    void updateui();

    Ui_Xtsz_NewCategoryDialog* form;
    UserDataForUI* context = nullptr; // not owned
    QString unitId;
    BuVeskArchiveData* archiveData = nullptr; // not owned
    QString categoryName;
    QString sourceCategoryId;
    QString selectedTemplateId;
};

#endif // XTSZ_NEWCATEGORYDIALOG_H
