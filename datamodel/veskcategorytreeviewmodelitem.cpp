/*
 * Tree items record their parent without joining its children list, and destroying an item deletes
 * its child items and, through them, the whole subtree.
 */
#include "veskcategorytreeviewmodelitem.h"

VeskCategoryTreeViewModelItem::VeskCategoryTreeViewModelItem(int type, VeskCategoryTreeViewModelItem* parent,
                                                             void* data)
    : type(type)
    , data(data)
    , parent(parent)
{ }

VeskCategoryTreeViewModelItem::~VeskCategoryTreeViewModelItem()
{
    while (!children.isEmpty())
        delete children.takeFirst();
}
