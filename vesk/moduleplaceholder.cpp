/*
 * Sets up the placeholder page from its form: a white-and-blue palette and the given title and
 * note. It hands out the tree view and right-hand layout, and binds the business layer's category
 * tree model to the tree.
 */
#include "moduleplaceholder.h"
#include "ui_moduleplaceholder.h"

#include "business/business.h"

ModulePlaceholder::ModulePlaceholder(const QString& title, const QString& note, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ModulePlaceholder)
{
    ui->setupUi(this);
    // Base is white for the tree; Window is the blue backdrop behind it.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, QColor(85, 170, 255));
    setPalette(pal);
    ui->title_label->setText(title);
    ui->note_label->setText(note);
}

ModulePlaceholder::~ModulePlaceholder()
{
    UserDataForUI::attach(this, nullptr);
    delete ui;
}

QTreeView* ModulePlaceholder::treeView() const
{
    return ui->m_archiveCategroy_treeView;
}

QLayout* ModulePlaceholder::rightLayout() const
{
    return ui->right_horizontalLayout;
}

QString ModulePlaceholder::title() const
{
    return ui->title_label->text();
}

void ModulePlaceholder::setTitle(const QString& title)
{
    ui->title_label->setText(title);
}

void ModulePlaceholder::bindTree(UserDataForUI* userdata, bool showSecondLevel, bool checkable)
{
    // Without a Business object there is no model, so the tree stays empty.
    if (!userdata->business)
        return;
    VeskCategoryTreeViewModel* model = userdata->business->getCategoryTreeViewModel();
    model->setShowJGWT(showSecondLevel);
    model->setCheckable(checkable);
    ui->m_archiveCategroy_treeView->setModel(model);
    // Only the top two levels of the category tree start expanded.
    ui->m_archiveCategroy_treeView->expandToDepth(1);
}
