#ifndef SEARCHPAGE_H
#define SEARCHPAGE_H

#include <QList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QBoxLayout;
class QTreeView;
QT_END_NAMESPACE

class BuVeskArchiveCategoryData;
class SearchContentPanel;
class VeskCategoryTreeViewModelItem;

// What the catalogue search and the full-text search modules share: the shared
// category tree with check boxes beside the module's search panel. The derived
// page names the parts of its form after setupUi.
class SearchPage : public QWidget
{
    Q_OBJECT

public:
    ~SearchPage() override;

    QString init();
    void switchMenuType();
    QList<BuVeskArchiveCategoryData*> getCheckedItem();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

public slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);

protected:
    explicit SearchPage(QWidget* parent);

    // The page's panel (owned by the page), its tree, the right-hand area with
    // its row the panel goes into, and the page's row; the tree and the area are
    // split at once.
    void setForm(SearchContentPanel* panel, QTreeView* tree, QWidget* rightArea, QBoxLayout* rightRow,
                 QBoxLayout* pageRow);

private:
    SearchContentPanel* panel = nullptr;
    QTreeView* tree = nullptr;
    QBoxLayout* rightRow = nullptr;
};

#endif // SEARCHPAGE_H
