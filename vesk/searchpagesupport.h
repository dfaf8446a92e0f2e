#ifndef SEARCHPAGESUPPORT_H
#define SEARCHPAGESUPPORT_H

#include <QList>
#include <QString>
#include <QStringList>

class BuVeskArchiveCategoryData;
class BuVeskArchiveCategoryLevelData;
class QAbstractItemModel;
class QBoxLayout;
class QTableView;
class QTreeView;
class QWidget;
struct UserDataForUI;

// What the catalogue search and the full-text search pages share: the frame of
// the page (category tree with check boxes beside the result area), the ticked
// categories, the result table and the input checks of the keyword row.
namespace SearchPageSupport {

// Moves the tree and the right-hand area into a horizontal splitter, which is
// added to the page's row layout with the sizes 1000 and 10000.
void splitTreeAndArea(QWidget* page, QTreeView* tree, QWidget* rightArea, QBoxLayout* row);

// Shows the shared category tree with check boxes and without second-level
// nodes, opened to the categories.
void bindCheckableTree(UserDataForUI* userdata, QTreeView* tree);

// The categories ticked (or partly ticked) in the shared tree, breadth first.
QList<BuVeskArchiveCategoryData*> checkedCategories(UserDataForUI* userdata);

// Creates the result table of a panel inside the given layout: whole-row extended
// selection, word wrap, scrolling per item; the columns take the given widths
// without measuring any cell.
QTableView* createResultTable(QWidget* panel, QBoxLayout* layout, QAbstractItemModel* model);
void applyColumnWidths(QTableView* view, const QList<int>& widths);

// "分类名-层级名" of a level.
QString levelTitle(const BuVeskArchiveCategoryLevelData* level);

// The message boxes of the keyword row.
void showInputError(QWidget* parent, const QString& text);
void showError(QWidget* parent, const QString& text);

} // namespace SearchPageSupport

#endif // SEARCHPAGESUPPORT_H
