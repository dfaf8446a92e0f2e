/*
 * Builds a tree of items mirroring the configuration's units, categories and second-level nodes
 * under one root item, and serves it to Qt views with each item as its index's internal pointer.
 * setBuVeskArchivesData() swaps the unit list and rebuilds all items inside one model reset; the
 * items keep raw pointers into that configuration. Check state lives on the items. setData() sets
 * one item, pushes the state down to every descendant, then recomputes each ancestor from its
 * children, emitting dataChanged for each item it touches. getCheckedItem() later collects every
 * item that is not unchecked.
 */
#include "veskcategorytreeviewmodel.h"

#include "tesselresources.h"

#include <QIcon>
#include <QQueue>
#include <QVector>

namespace {

// The unit that holds the standard templates; it is not shown.
const QString kTemplateUnitId = QStringLiteral("00000000-0000-0000-0000-000000000000");

} // namespace

VeskCategoryTreeViewModel::VeskCategoryTreeViewModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    initTesselResources();
}

VeskCategoryTreeViewModel::~VeskCategoryTreeViewModel()
{
    // root is null until the first setBuVeskArchivesData(), and deleting null does nothing.
    delete root;
}

VeskCategoryTreeViewModelItem* VeskCategoryTreeViewModel::itemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer()) : nullptr;
}

int VeskCategoryTreeViewModel::rowOf(const VeskCategoryTreeViewModelItem* item)
{
    if (!item->parent)
        return 0;
    // Linear search in the parent's child list. The const_cast is needed only because indexOf
    // takes the list's non-const element type.
    return item->parent->children.indexOf(const_cast<VeskCategoryTreeViewModelItem*>(item));
}

QModelIndex VeskCategoryTreeViewModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // The invisible parent has one row and one column, and hasIndex already limited the request to
    // those, so the only top-level index is the root at row 0.
    if (!parent.isValid())
        return createIndex(0, 0, root);
    VeskCategoryTreeViewModelItem* parentItem = itemOf(parent);
    if (!parentItem || row >= parentItem->children.size())
        return QModelIndex();
    return createIndex(row, column, parentItem->children.at(row));
}

QModelIndex VeskCategoryTreeViewModel::parent(const QModelIndex& index) const
{
    VeskCategoryTreeViewModelItem* item = itemOf(index);
    // The root has the invisible parent. Items directly under the root get an index to the root at
    // row 0.
    if (!item || item == root || !item->parent)
        return QModelIndex();
    VeskCategoryTreeViewModelItem* parentItem = item->parent;
    const int row = rowOf(parentItem);
    // A -1 from rowOf, meaning the parent is missing from its own parent's list, becomes row 0 so
    // the index stays well-formed.
    return createIndex(row < 0 ? 0 : row, 0, parentItem);
}

int VeskCategoryTreeViewModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root ? 1 : 0;
    if (parent.column() > 0)
        return 0;
    VeskCategoryTreeViewModelItem* item = itemOf(parent);
    return item ? item->children.size() : 0;
}

int VeskCategoryTreeViewModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool VeskCategoryTreeViewModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root != nullptr;
    VeskCategoryTreeViewModelItem* item = itemOf(parent);
    if (!item || parent.column() > 0)
        return false;
    // With showJGWT off, categories report no children, so views draw them as leaves. rowCount()
    // still counts their second-level nodes.
    if (item->type == VeskCategoryTreeViewModelItem::Category && !showJGWT)
        return false;
    return !item->children.isEmpty();
}

QVariant VeskCategoryTreeViewModel::data(const QModelIndex& index, int role) const
{
    const VeskCategoryTreeViewModelItem* item = itemOf(index);
    if (!item)
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
        if (item->type == VeskCategoryTreeViewModelItem::Root)
            return QStringLiteral("我的档案");
        // Every non-root item's data pointer has the configuration type that matches item->type,
        // as paired in init(). The static_casts below depend on that pairing.
        if (!item->data)
            return QVariant();
        switch (item->type) {
        case VeskCategoryTreeViewModelItem::Company:
            return static_cast<const BuVeskCompanyData*>(item->data)->company.name;
        case VeskCategoryTreeViewModelItem::Category:
            return static_cast<const BuVeskArchiveCategoryData*>(item->data)->category.name;
        case VeskCategoryTreeViewModelItem::SecondDir:
            return static_cast<const BuVeskArchiveCategorySecondDirData*>(item->data)->combox.name;
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        switch (item->type) {
        case VeskCategoryTreeViewModelItem::Root:
            return QIcon(QStringLiteral(":icon/MyArchives.png"));
        case VeskCategoryTreeViewModelItem::Company:
            return QIcon(QStringLiteral(":icon/MyCompany.png"));
        case VeskCategoryTreeViewModelItem::Category:
            return QIcon(QStringLiteral(":icon/ArchiveCategory.png"));
        case VeskCategoryTreeViewModelItem::SecondDir:
            return QIcon(QStringLiteral(":icon/ArchiveSubFolder.png"));
        default:
            return QVariant();
        }
    case Qt::CheckStateRole:
        // Check boxes are offered only when checkable. The state itself is kept on every item
        // either way.
        return checkable ? QVariant(item->checkState) : QVariant();
    default:
        return QVariant();
    }
}

bool VeskCategoryTreeViewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    VeskCategoryTreeViewModelItem* item = itemOf(index);
    if (!item)
        return false;

    // Only "checked" checks; "partly checked" from outside unchecks.
    item->checkState = value.toInt() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    // Order matters here. Descendants take the new state first, so the upward pass sees up-to-date
    // children when it recounts each ancestor.
    emit dataChanged(index, index, QVector<int>{role});
    setCheckedAllSubItem(item, role);
    setCheckedAllParentItem(item->parent, role);
    return true;
}

void VeskCategoryTreeViewModel::setCheckedAllSubItem(VeskCategoryTreeViewModelItem* item, int role)
{
    if (!item)
        return;
    // Depth first, every descendant copies its parent's state and emits its own dataChanged.
    // setData() only passes checked or unchecked, so descendants never receive the partial state.
    for (int row = 0; row < item->children.size(); ++row) {
        VeskCategoryTreeViewModelItem* child = item->children.at(row);
        child->checkState = item->checkState;
        const QModelIndex childIndex = createIndex(row, 0, child);
        emit dataChanged(childIndex, childIndex, QVector<int>{role});
        setCheckedAllSubItem(child, role);
    }
}

void VeskCategoryTreeViewModel::setCheckedAllParentItem(VeskCategoryTreeViewModelItem* item, int role)
{
    // Walks from the changed item's parent up to the root. Example: a category with three nodes,
    // two checked and one unchecked, becomes partly checked. Its unit then counts that category as
    // neither checked nor unchecked, so the unit becomes partly checked too.
    for (; item; item = item->parent) {
        int checked = 0;
        int unchecked = 0;
        for (const VeskCategoryTreeViewModelItem* child : qAsConst(item->children)) {
            if (child->checkState == Qt::Checked)
                ++checked;
            else if (child->checkState == Qt::Unchecked)
                ++unchecked;
        }
        const int total = item->children.size();
        if (checked == total)
            item->checkState = Qt::Checked;
        else if (unchecked == total)
            item->checkState = Qt::Unchecked;
        else
            item->checkState = Qt::PartiallyChecked;

        const int row = rowOf(item);
        // An item missing from its parent's list is still recounted but gets no change signal.
        if (row < 0)
            continue;
        const QModelIndex itemIndex = createIndex(row, 0, item);
        emit dataChanged(itemIndex, itemIndex, QVector<int>{role});
    }
}

QVariant VeskCategoryTreeViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("档案列表");
    return QVariant();
}

bool VeskCategoryTreeViewModel::setHeaderData(int, Qt::Orientation, const QVariant&, int)
{
    // The header text is fixed; nothing is stored, so nothing is reported as changed.
    return false;
}

// The tree is built from the configuration only: rows and columns cannot be inserted or
// removed through the model.
bool VeskCategoryTreeViewModel::insertRows(int, int, const QModelIndex&)
{
    return false;
}

bool VeskCategoryTreeViewModel::insertColumns(int, int, const QModelIndex&)
{
    return false;
}

bool VeskCategoryTreeViewModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}

bool VeskCategoryTreeViewModel::removeColumns(int, int, const QModelIndex&)
{
    return false;
}

// Every item is built up front by init(), so there is nothing to fetch lazily.
void VeskCategoryTreeViewModel::fetchMore(const QModelIndex&) { }

bool VeskCategoryTreeViewModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

Qt::ItemFlags VeskCategoryTreeViewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (checkable)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void VeskCategoryTreeViewModel::setBuVeskArchivesData(BuVeskArchiveData* data)
{
    beginResetModel();
    // The model keeps a pointer into data, so data must outlive it or be replaced. Null data
    // leaves only the root item, and the tree shows a single node.
    companies = data ? &data->companies : nullptr;
    init();
    endResetModel();
}

void VeskCategoryTreeViewModel::init()
{
    // Old items are deleted here, so indexes and getCheckedItem() pointers taken earlier become
    // invalid. This is why it runs inside the reset of setBuVeskArchivesData().
    delete root;
    // The root's data is the unit list itself. The const_cast only restores the pointer type the
    // item constructor takes.
    root = new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Root, nullptr,
                                             const_cast<QList<BuVeskCompanyData*>*>(companies));
    if (!companies)
        return;
    for (BuVeskCompanyData* unit : *companies) {
        // Null units and the template unit are skipped with their whole subtrees.
        if (!unit || unit->company.sysId == kTemplateUnitId)
            continue;
        auto* unitItem = new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Company, root, unit);
        root->children.append(unitItem);
        // Items are created anew, so check marks set before a rebuild do not carry over.
        for (BuVeskArchiveCategoryData* category : qAsConst(unit->categories)) {
            auto* categoryItem
                = new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Category, unitItem, category);
            unitItem->children.append(categoryItem);
            for (BuVeskArchiveCategorySecondDirData* dir : qAsConst(category->secondDirs)) {
                categoryItem->children.append(
                    new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::SecondDir, categoryItem, dir));
            }
        }
    }
}

void VeskCategoryTreeViewModel::setCheckable(bool checkable)
{
    // No signal is sent here, so views see the change on the next reset, for example from
    // refresh().
    this->checkable = checkable;
}

void VeskCategoryTreeViewModel::setShowJGWT(bool showJGWT)
{
    // Like setCheckable(), this takes effect for views only after the next reset.
    this->showJGWT = showJGWT;
}

void VeskCategoryTreeViewModel::refresh()
{
    beginResetModel();
    endResetModel();
}

QList<VeskCategoryTreeViewModelItem*> VeskCategoryTreeViewModel::getCheckedItem() const
{
    QList<VeskCategoryTreeViewModelItem*> checked;
    if (!root)
        return checked;
    QQueue<VeskCategoryTreeViewModelItem*> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        VeskCategoryTreeViewModelItem* item = queue.dequeue();
        // Partly checked items are included along with checked ones, and the root counts too. A
        // fully checked tree therefore returns every item: the root first, then units, categories
        // and second-level nodes, level by level.
        if (item->checkState != Qt::Unchecked)
            checked.append(item);
        for (VeskCategoryTreeViewModelItem* child : qAsConst(item->children))
            queue.enqueue(child);
    }
    return checked;
}
