#ifndef VESKCATEGORYTREEVIEWMODELITEM_H
#define VESKCATEGORYTREEVIEWMODELITEM_H

#include <QList>

// One item of the category tree model. It points at the configuration-tree node it shows
// and owns its child items (never the configuration nodes).
class VeskCategoryTreeViewModelItem
{
public:
    enum Type { Root = 0, Company = 1, Category = 2, SecondDir = 3 };

    // Does not add the item to the parent's children.
    VeskCategoryTreeViewModelItem(int type, VeskCategoryTreeViewModelItem* parent, void* data);
    ~VeskCategoryTreeViewModelItem();
    VeskCategoryTreeViewModelItem(const VeskCategoryTreeViewModelItem&) = delete;
    VeskCategoryTreeViewModelItem& operator=(const VeskCategoryTreeViewModelItem&) = delete;

    int type = Root;
    // BuVeskCompanyData* (unit), BuVeskArchiveCategoryData* (category) or
    // BuVeskArchiveCategorySecondDirData* (second-level node); not read for the root.
    void* data = nullptr;
    int checkState = 0; // Qt::CheckState values: 0 unchecked, 1 partly checked, 2 checked
    VeskCategoryTreeViewModelItem* parent = nullptr;
    QList<VeskCategoryTreeViewModelItem*> children; // owned
};

#endif // VESKCATEGORYTREEVIEWMODELITEM_H
