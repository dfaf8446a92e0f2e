/*
 * Builds the settings page and passes tree clicks to the action panel. The constructor puts the
 * category tree and the right widget into a splitter. init needs the context attached to the
 * widget: it adds the panel, hands it the context and shows the business layer's shared tree
 * model. A click passes the item behind the index to the panel. refesh clears the panel's item
 * before the configuration and the model are reloaded.
 */
#include "xtsz_widget.h"
#include "ui_xtsz_widget.h"

#include <QHBoxLayout>
#include <QSplitter>

#include "business/business.h"
#include "userdataforui.h"
#include "xtszcontentpanel.h"

XTSZ_Widget::XTSZ_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_XTSZ_Widget)
{
    ui->setupUi(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, QColor(85, 170, 255));
    setPalette(pal);

    auto* right = new QHBoxLayout(ui->right_widget);
    right->setObjectName(QStringLiteral("right_horizontalLayout"));
    right->setContentsMargins(0, 0, 0, 0);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(ui->m_archiveCategroy_treeView);
    splitter->addWidget(ui->right_widget);
    splitter->setChildrenCollapsible(false);
    ui->big_horizontalLayout->addWidget(splitter);
    // The sizes give the tree about one eleventh of the width at first (1000 of 11000).
    splitter->setSizes({1000, 10000});
}

XTSZ_Widget::~XTSZ_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete ui;
}

QString XTSZ_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    contentPanel = new XtszContentPanel(this);
    ui->right_widget->layout()->addWidget(contentPanel);
    contentPanel->setUserData(userdata);
    if (userdata->business) {
        VeskCategoryTreeViewModel* model = userdata->business->getCategoryTreeViewModel();
        model->setShowJGWT(false);
        // The page shows the tree without check boxes.
        model->setCheckable(false);
        ui->m_archiveCategroy_treeView->setModel(model);
        ui->m_archiveCategroy_treeView->expandToDepth(1);
    }
    return QString();
}

void XTSZ_Widget::switchMenuType() { }

void XTSZ_Widget::refesh()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    // The panel holds a pointer into the tree that the reload rebuilds, so the pointer is cleared
    // first.
    if (contentPanel)
        contentPanel->forgetItem();
    if (!userdata->business)
        return;
    userdata->reloadConfiguration();
    userdata->business->getCategoryTreeViewModel()->refresh();
    ui->m_archiveCategroy_treeView->expandToDepth(1);
}

void XTSZ_Widget::treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item)
{
    if (!item)
        return;
    VESK_USERDATA(this);
    if (contentPanel)
        contentPanel->setData(item);
}

void XTSZ_Widget::on_m_archiveCategroy_treeView_clicked(const QModelIndex& index)
{
    // The item behind an index; an invalid index gives null, which treeViewSelectedChanged
    // ignores.
    treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer()));
}

void XTSZ_Widget::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index)
{
    treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer()));
}
