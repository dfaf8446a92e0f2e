#include "dajsfull_widget.h"
#include "ui_dajsfull_widget.h"

#include "dajsfull_contentpanel.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

DAJSFULL_Widget::DAJSFULL_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DAJSFULL_Widget)
{
    ui->setupUi(this);
    contentPanel = new DajsFullContentPanel(this);
    SearchPageSupport::splitTreeAndArea(this, ui->m_archiveCategroy_treeView, ui->right_widget,
                                        ui->big_horizontalLayout);
}

DAJSFULL_Widget::~DAJSFULL_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete contentPanel;
    delete ui;
}

QString DAJSFULL_Widget::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    SearchPageSupport::bindCheckableTree(userdata, ui->m_archiveCategroy_treeView);
    UserDataForUI::attach(contentPanel, userdata);
    contentPanel->init();
    contentPanel->switchMenuType();
    ui->right_horizontalLayout->addWidget(contentPanel);
    return QString();
}

void DAJSFULL_Widget::switchMenuType()
{
    contentPanel->switchMenuType();
}

QList<BuVeskArchiveCategoryData*> DAJSFULL_Widget::getCheckedItem()
{
    return SearchPageSupport::checkedCategories(VESK_USERDATA(this));
}

void DAJSFULL_Widget::treeViewSelectedChanged(VeskCategoryTreeViewModelItem*) { }

void DAJSFULL_Widget::on_m_archiveCategroy_treeView_clicked(const QModelIndex&) { }

void DAJSFULL_Widget::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex&) { }
