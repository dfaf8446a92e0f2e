/*
 * Base class for the two search pages. setForm stores the panel, tree and right-hand row, and puts
 * the tree and the area in a splitter at once. init binds the checkable category tree, attaches
 * the page's user data to the panel, initialises the panel and only then adds it to the right-hand
 * row. The destructor deletes the panel.
 */
#include "searchpage.h"

#include "searchcontentpanel.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include <QBoxLayout>
#include <QTreeView>

SearchPage::SearchPage(QWidget* parent)
    : QWidget(parent)
{ }

SearchPage::~SearchPage()
{
    UserDataForUI::attach(this, nullptr);
    delete panel;
}

void SearchPage::setForm(SearchContentPanel* panel, QTreeView* tree, QWidget* rightArea, QBoxLayout* rightRow,
                         QBoxLayout* pageRow)
{
    this->panel = panel;
    this->tree = tree;
    this->rightRow = rightRow;
    SearchPageSupport::splitTreeAndArea(this, tree, rightArea, pageRow);
}

QString SearchPage::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    SearchPageSupport::bindCheckableTree(userdata, tree);
    // The panel gets the page's own user data, so the panel's category check reads this page's
    // tree.
    UserDataForUI::attach(panel, userdata);
    panel->init();
    panel->switchMenuType();
    rightRow->addWidget(panel);
    return QString();
}

void SearchPage::switchMenuType()
{
    panel->switchMenuType();
}

QList<BuVeskArchiveCategoryData*> SearchPage::getCheckedItem()
{
    return SearchPageSupport::checkedCategories(VESK_USERDATA(this));
}

void SearchPage::treeViewSelectedChanged(VeskCategoryTreeViewModelItem*) { }

void SearchPage::on_m_archiveCategroy_treeView_clicked(const QModelIndex&) { }

void SearchPage::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex&) { }
