#ifndef DAZLANDDALY_CONTENTPANELTABDATA_H
#define DAZLANDDALY_CONTENTPANELTABDATA_H

#include <QList>

#include "datamodel/veskarchiveleveldata.h"

class PageControl;
class QTableView;
class QWidget;
class VeskArchiveGirdViewModel;
class VeskSortFilterProxyModel;

// What the level record panel keeps for one tab: the table with its models, the
// level's records of the page shown, the filters and the paging state.
class DazlAndDalyContentPanelTabData
{
public:
    DazlAndDalyContentPanelTabData() = default;
    ~DazlAndDalyContentPanelTabData();
    DazlAndDalyContentPanelTabData(const DazlAndDalyContentPanelTabData&) = delete;
    DazlAndDalyContentPanelTabData& operator=(const DazlAndDalyContentPanelTabData&) = delete;

    // The selected rows of the table as rows of the level data, ascending.
    QList<int> selectedRows() const;

    QWidget* pageWidget = nullptr; // owned: the tab page with the table
    QTableView* tableView = nullptr;
    PageControl* pageControl = nullptr;             // belongs to the panel's form
    VeskArchiveGirdViewModel* gridModel = nullptr;  // owned
    VeskSortFilterProxyModel* proxyModel = nullptr; // owned
    bool loaded = false;
    VeskArchiveLevelData* levelData = nullptr; // owned
    QList<VeskArchiveLevelFilterData> filters;
    QList<VeskArchiveLevelFilterData> linkFilters;
    int totalCount = 0;
    int pageSize = 5000;
    int sortColumn = -1;
    int sortState = 0; // 0 load order, 1 ascending, 2 descending
};

#endif // DAZLANDDALY_CONTENTPANELTABDATA_H
