#include "searchpagesupport.h"

#include "userdataforui.h"

#include "business/business.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>

namespace SearchPageSupport {

// Helpers for the two search pages: splitting the page, binding the checkable tree, collecting the
// ticked categories, building the result table, setting column widths, making level titles and
// showing message boxes. Each takes the widgets or user data it works on, and none keeps any
// state.
void splitTreeAndArea(QWidget* page, QTreeView* tree, QWidget* rightArea, QBoxLayout* row)
{
    auto* splitter = new QSplitter(Qt::Horizontal, page);
    splitter->addWidget(tree);
    splitter->addWidget(rightArea);
    row->addWidget(splitter);
    // QSplitter shares the width in proportion to these sizes, so the tree gets about one part in
    // eleven: about 100 of 1100 pixels.
    splitter->setSizes({1000, 10000});
}

void bindCheckableTree(UserDataForUI* userdata, QTreeView* tree)
{
    // Without a business object the tree keeps no model at all.
    if (!userdata->business)
        return;
    VeskCategoryTreeViewModel* model = userdata->business->getCategoryTreeViewModel();
    model->setShowJGWT(false);
    model->setCheckable(true);
    tree->setModel(model);
    // Depth 1 opens the top level and the level below it.
    tree->expandToDepth(1);
}

QList<BuVeskArchiveCategoryData*> checkedCategories(UserDataForUI* userdata)
{
    QList<BuVeskArchiveCategoryData*> categories;
    // Without a business object the result is an empty list.
    if (!userdata->business)
        return categories;
    const QList<VeskCategoryTreeViewModelItem*> items
        = userdata->business->getCategoryTreeViewModel()->getCheckedItem();
    for (VeskCategoryTreeViewModelItem* item : items) {
        // Only items of type Category that carry data are kept; other checked items are skipped.
        if (item->type == VeskCategoryTreeViewModelItem::Category && item->data)
            categories.append(static_cast<BuVeskArchiveCategoryData*>(item->data));
    }
    return categories;
}

QTableView* createResultTable(QWidget* panel, QBoxLayout* layout, QAbstractItemModel* model)
{
    auto* view = new QTableView(panel);
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setStyleSheet(QStringLiteral("selection-background-color: rgb(85, 170, 255);"));
    view->setWordWrap(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows keep the default height: a result of many thousands of rows is never measured.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Resizing the header to contents measures only 20 rows, so a large result is not scanned.
    view->horizontalHeader()->setResizeContentsPrecision(20);
    layout->addWidget(view);
    // The view is in the layout before the model is set; the caller then applies the column
    // widths.
    view->setModel(model);
    return view;
}

void applyColumnWidths(QTableView* view, const QList<int>& widths)
{
    // Widths go to columns 0 to n-1 in order; columns past the end of the list keep their width.
    for (int c = 0; c < widths.size(); ++c)
        view->setColumnWidth(c, widths.at(c));
}

QString levelTitle(const BuVeskArchiveCategoryLevelData* level)
{
    // A null level, or a level without a category, gives an empty title.
    if (!level || !level->category)
        return QString();
    return QStringLiteral("%1-%2").arg(level->category->category.name, level->levelTemplate.name);
}

void showInputError(QWidget* parent, const QString& text)
{
    // Input errors use the title "提示", and showError uses "错误"; both show only an OK button.
    QMessageBox::critical(parent, QStringLiteral("提示"), text, QMessageBox::Ok);
}

void showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("错误"), text, QMessageBox::Ok);
}

} // namespace SearchPageSupport
