#include "dajs_widget.h"
#include "ui_dajs_widget.h"

#include "dajs_contentpanel.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

DAJS_Widget::DAJS_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DAJS_Widget)
{
    ui->setupUi(this);
    contentPanel = new DajsContentPanel(this);
    SearchPageSupport::splitTreeAndArea(this, ui->m_archiveCategroy_treeView, ui->right_widget,
                                        ui->big_horizontalLayout);
}

DAJS_Widget::~DAJS_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete contentPanel;
    delete ui;
}

QString DAJS_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    SearchPageSupport::bindCheckableTree(userdata, ui->m_archiveCategroy_treeView);
    UserDataForUI::attach(contentPanel, userdata);
    contentPanel->init();
    contentPanel->switchMenuType();
    ui->right_horizontalLayout->addWidget(contentPanel);
    return QString();
}

void DAJS_Widget::switchMenuType()
{
    contentPanel->switchMenuType();
}

QList<BuVeskArchiveCategoryData*> DAJS_Widget::getCheckedItem()
{
    return SearchPageSupport::checkedCategories(VESK_USERDATA(this));
}

void DAJS_Widget::treeViewSelectedChanged(VeskCategoryTreeViewModelItem*) { }

void DAJS_Widget::on_m_archiveCategroy_treeView_clicked(const QModelIndex&) { }

void DAJS_Widget::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex&) { }
