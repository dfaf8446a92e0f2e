/*
 * Creates a new archive category. The user types a name, picks a top-level template and chooses
 * whether to copy from a category already built in a unit, copy from a category of the standard
 * unit, or start empty. init fills both combo boxes from the archive tree. Changing the template
 * or the copy mode rebuilds the tree of candidate source categories. Each input change ends in
 * updateui, which decides whether OK is enabled. save passes the template's other levels and the
 * chosen source id to BuSysArchivesCategory::add, and any message it returns is shown as an error.
 */
#include "xtsz_newcategorydialog.h"
#include "ui_xtsz_newcategorydialog.h"

#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "desktophooks.h"

namespace {

// These values follow the order in which init adds the copytemplate_comboBox entries: built,
// standard, empty.
enum CopyMode { FromBuilt = 0, FromStandard = 1, Empty = 2 };

} // namespace

Xtsz_NewCategoryDialog::Xtsz_NewCategoryDialog(QString unitId, UserDataForUI* context, QWidget* parent)
    : QDialog(parent)
    , form(new Ui_Xtsz_NewCategoryDialog)
    , context(context)
    , unitId(unitId)
{
    form->setupUi(this);
}

Xtsz_NewCategoryDialog::~Xtsz_NewCategoryDialog()
{
    delete form;
}

QString Xtsz_NewCategoryDialog::standardUnitId()
{
    // updatetree compares each unit's sysId with this id to split standard units from built ones.
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

void Xtsz_NewCategoryDialog::init(BuVeskArchiveData* tree)
{
    archiveData = tree;
    if (!tree)
        return;
    for (const BuSysArchiveTemplateData& row : qAsConst(tree->templates)) {
        // Only level-0 rows are offered here; save gathers the other rows that share the same
        // sysId.
        if (row.level == 0)
            form->template_comboBox->addItem(row.name, row.sysId);
    }
    form->copytemplate_comboBox->addItem(QStringLiteral("已建档案模板"));
    form->copytemplate_comboBox->addItem(QStringLiteral("标准模板"));
    form->copytemplate_comboBox->addItem(QStringLiteral("空模板"));
}

void Xtsz_NewCategoryDialog::on_name_lineEdit_textChanged(const QString& text)
{
    categoryName = text;
    updateui();
}

void Xtsz_NewCategoryDialog::on_template_comboBox_currentIndexChanged(int index)
{
    // Index -1 means the combo is empty, which gives an empty id and keeps OK disabled.
    selectedTemplateId = index < 0 ? QString() : form->template_comboBox->itemData(index).toString();
    updatetree();
    updateui();
}

void Xtsz_NewCategoryDialog::on_copytemplate_comboBox_currentIndexChanged(int index)
{
    // The mode is read from the combo itself by updatetree and updateui.
    Q_UNUSED(index)
    updatetree();
    updateui();
}

void Xtsz_NewCategoryDialog::on_treeWidget_itemSelectionChanged()
{
    QTreeWidgetItem* current = form->treeWidget->currentItem();
    // Only category rows carry an id, so this stays empty unless a category is current.
    sourceCategoryId = current ? current->data(0, Qt::UserRole).toString() : QString();
    updateui();
}

void Xtsz_NewCategoryDialog::updatetree()
{
    QTreeWidget* tree = form->treeWidget;
    {
        // Signals are blocked while clearing so that itemSelectionChanged cannot run mid-clear;
        // the source id is reset by hand just after.
        const QSignalBlocker quiet(tree);
        tree->clear();
    }
    sourceCategoryId.clear();
    const int mode = form->copytemplate_comboBox->currentIndex();
    // In empty mode, or before init supplies data, the tree stays empty.
    if (!archiveData || (mode != FromBuilt && mode != FromStandard))
        return;
    for (BuVeskCompanyData* unit : qAsConst(archiveData->companies)) {
        const bool standard = unit->company.sysId == standardUnitId();
        // Standard mode lists only the standard unit; built mode lists every other unit.
        if (standard != (mode == FromStandard))
            continue;
        auto* unitItem = new QTreeWidgetItem(tree, QStringList{unit->company.name});
        unitItem->setFlags(Qt::ItemIsEnabled);
        for (BuVeskArchiveCategoryData* category : qAsConst(unit->categories)) {
            if (category->category.templateId != selectedTemplateId)
                continue;
            auto* item = new QTreeWidgetItem(unitItem, QStringList{category->category.name});
            item->setData(0, Qt::UserRole, category->category.sysId);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
    }
    tree->expandAll();
}

void Xtsz_NewCategoryDialog::updateui()
{
    const bool empty = form->copytemplate_comboBox->currentIndex() == Empty;
    // For example, with a name and a template set, OK is enabled in empty mode, but in the other
    // modes it waits until a category is picked.
    form->ok_pushButton->setEnabled(!categoryName.isEmpty() && !selectedTemplateId.isEmpty()
                                    && (empty || !sourceCategoryId.isEmpty()));
}

QString Xtsz_NewCategoryDialog::save()
{
    // A non-empty result means failure; the caller shows it and keeps the dialog open.
    if (!context || !context->business || !archiveData)
        return QStringLiteral("没有登录信息，无法保存");
    BuSysArchiveCategoryData category;
    category.name = categoryName;
    category.templateId = selectedTemplateId;
    QList<BuSysArchiveTemplateData> levels;
    for (const BuSysArchiveTemplateData& row : qAsConst(archiveData->templates)) {
        if (row.sysId == selectedTemplateId && row.level != 0)
            levels.append(row);
    }
    BuSysArchivesCategory categories(context->business->session(), unitId);
    // In empty mode sourceCategoryId is empty, because updatetree cleared it and listed nothing to
    // pick.
    return categories.add(category, levels, sourceCategoryId);
}

void Xtsz_NewCategoryDialog::on_ok_pushButton_clicked()
{
    const QString error = save();
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    done(QDialog::Accepted);
}

void Xtsz_NewCategoryDialog::on_cancel_pushButton_clicked()
{
    done(QDialog::Rejected);
}
