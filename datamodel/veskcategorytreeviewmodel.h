#ifndef VESKCATEGORYTREEVIEWMODEL_H
#define VESKCATEGORYTREEVIEWMODEL_H

#include <QAbstractItemModel>
#include <QList>

#include "buarchivedata.h"
#include "veskcategorytreeviewmodelitem.h"

// Item model of the catalogue tree: the root "我的档案", the units (without the all-zero
// unit of the standard templates), their categories and the categories' second-level
// nodes, with optional tri-state check boxes. The internal pointer of every valid index
// is its VeskCategoryTreeViewModelItem. The items point into the configuration tree, so
// the model must be given the root again whenever that tree is rebuilt.
class VeskCategoryTreeViewModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit VeskCategoryTreeViewModel(QObject* parent = nullptr);
    ~VeskCategoryTreeViewModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool insertRows(int first, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int first, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int first, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int first, int count, const QModelIndex& parent = QModelIndex()) override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows the units of this configuration tree; rebuilds every item inside one model reset.
    void setBuVeskArchivesData(BuVeskArchiveData* data);
    // Rebuilds every item from the unit list last given (called inside the reset above).
    void init();
    void setCheckedAllSubItem(VeskCategoryTreeViewModelItem* item, int role);
    void setCheckedAllParentItem(VeskCategoryTreeViewModelItem* item, int role);
    void setCheckable(bool checkable);
    void setShowJGWT(bool showJGWT);
    // A model reset that keeps the items and their check states.
    void refresh();
    // Checked and partly checked items, breadth first from the root; owned by the model.
    QList<VeskCategoryTreeViewModelItem*> getCheckedItem() const;

    const QList<BuVeskCompanyData*>* companies = nullptr; // not owned
    VeskCategoryTreeViewModelItem* root = nullptr;        // owned
    bool checkable = false;
    bool showJGWT = true;

private:
    static VeskCategoryTreeViewModelItem* itemOf(const QModelIndex& index);
    // Position of an item among its parent's children: 0 for the root, -1 when not found.
    static int rowOf(const VeskCategoryTreeViewModelItem* item);
};

#endif // VESKCATEGORYTREEVIEWMODEL_H
