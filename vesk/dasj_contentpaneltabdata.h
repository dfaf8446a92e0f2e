#ifndef DASJ_CONTENTPANELTABDATA_H
#define DASJ_CONTENTPANELTABDATA_H

#include <QList>

#include "datamodel/veskarchiveleveldata.h"

QT_BEGIN_NAMESPACE
class QTableView;
class QWidget;
QT_END_NAMESPACE

class VeskArchiveGirdViewModel;

// What one tab of the collection panel holds: its page and view, the grid model
// over the loaded records, the user's filters and the panel's private copy of
// the level next to the level itself.
struct DasjContentPanelTabData
{
    DasjContentPanelTabData();
    ~DasjContentPanelTabData();
    DasjContentPanelTabData(const DasjContentPanelTabData&) = delete;
    DasjContentPanelTabData& operator=(const DasjContentPanelTabData&) = delete;

    // Record rows selected in the view, ascending (mapped through a sort proxy
    // when the view has one); empty without a view.
    QList<int> selectedRows() const;

    QWidget* pageWidget = nullptr;                 // owned
    QTableView* tableView = nullptr;               // inside pageWidget
    VeskArchiveGirdViewModel* gridModel = nullptr; // owned
    bool loaded = false;
    VeskArchiveLevelData* levelData = nullptr; // owned
    QList<VeskArchiveLevelFilterData> filters;
    BuVeskArchiveCategoryLevelData* levelCopy = nullptr; // owned
    BuVeskArchiveCategoryLevelData* treeLevel = nullptr; // the level in the configuration tree, not owned
};

#endif // DASJ_CONTENTPANELTABDATA_H
