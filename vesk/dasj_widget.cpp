/*
 * Hosts the collection page: the category tree beside a panel for the chosen category. init fills
 * the tree with the shared category model, showing second-level nodes and no check boxes. A click
 * on a tree item stores the chosen node's name and code in the user data. For the same category it
 * refreshes the existing panel; otherwise it builds, attaches and initialises a new
 * DasjContentPanel and swaps it in.
 */
#include "dasj_widget.h"
#include "ui_dasj_widget.h"

#include <QSplitter>

#include "business/business.h"
#include "dasj_contentpanel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "userdataforui.h"

DASJ_Widget::DASJ_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DASJ_Widget)
{
    ui->setupUi(this);
    QSplitter* splitter = new QSplitter(Qt::Horizontal, this);
    ui->big_horizontalLayout->removeWidget(ui->m_archiveCategroy_treeView);
    ui->big_horizontalLayout->removeWidget(ui->right_widget);
    splitter->addWidget(ui->m_archiveCategroy_treeView);
    splitter->addWidget(ui->right_widget);
    ui->big_horizontalLayout->addWidget(splitter);
    // The tree and the right side start at a ratio of 1 to 10.
    splitter->setSizes({1000, 10000});
}

DASJ_Widget::~DASJ_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete ui;
}

QTreeView* DASJ_Widget::treeView() const
{
    return ui->m_archiveCategroy_treeView;
}

QString DASJ_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    // Without a business object the tree stays empty.
    if (!userdata->business)
        return QString();
    VeskCategoryTreeViewModel* model = userdata->business->getCategoryTreeViewModel();
    model->setShowJGWT(true);
    model->setCheckable(false);
    ui->m_archiveCategroy_treeView->setModel(model);
    ui->m_archiveCategroy_treeView->expandToDepth(1);
    return QString();
}

void DASJ_Widget::switchMenuType()
{
    if (contentPanel)
        contentPanel->switchMenuType();
}

void DASJ_Widget::removePanel()
{
    if (!contentPanel)
        return;
    ui->right_horizontalLayout->removeWidget(contentPanel);
    delete contentPanel;
    contentPanel = nullptr;
}

void DASJ_Widget::treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item)
{
    if (!item)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    BuVeskArchiveCategoryData* category = nullptr;
    QString name;
    QString code;
    // Type 2 items carry a category; type 3 items carry a second-level node whose parent item
    // carries the category; any other item removes the panel.
    if (item->type == 2) {
        category = static_cast<BuVeskArchiveCategoryData*>(item->data);
    } else if (item->type == 3 && item->parent) {
        const BuVeskArchiveCategorySecondDirData* node = static_cast<BuVeskArchiveCategorySecondDirData*>(item->data);
        category = static_cast<BuVeskArchiveCategoryData*>(item->parent->data);
        if (node) {
            name = node->combox.name;
            code = node->combox.code;
        }
    } else {
        removePanel();
        return;
    }
    if (!category)
        return;
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    // Stored before refresh or init, because load reads them to narrow the records.
    userdata->jgwtName = name;
    userdata->jgwtCode = code;
    // For the same category the panel is kept and only reloaded for the new node.
    if (contentPanel && category == userdata->currentCategory) {
        contentPanel->switchMenuType();
        contentPanel->refresh();
        setCursor(previous);
        return;
    }
    userdata->currentCategory = category;
    DasjContentPanel* panel = new DasjContentPanel(this);
    // Attached before init, which reads the current category from the user data.
    UserDataForUI::attach(panel, userdata);
    panel->init();
    panel->switchMenuType();
    // The old panel is removed only after the new one is built.
    removePanel();
    ui->right_horizontalLayout->addWidget(panel);
    contentPanel = panel;
    setCursor(previous);
}

void DASJ_Widget::on_m_archiveCategroy_treeView_clicked(const QModelIndex& index)
{
    treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer()));
}

void DASJ_Widget::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index)
{
    // A double click acts as a click.
    on_m_archiveCategroy_treeView_clicked(index);
}
