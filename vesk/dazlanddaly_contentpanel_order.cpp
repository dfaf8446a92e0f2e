/*
 * Starts reordering the current tab's selected records, handing RecordOrderAdjuster the tab's
 * table, model, level data and selected rows with a category-level operation on the session.
 */
#include "dazlanddaly_contentpanel.h"

#include "recordorderadjuster.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

void DazlAndDalyContentPanel::on_adjustOrder_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    // Without a tab holding level data, or without a business, nothing happens.
    if (!tab || !tab->levelData)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!userdata->business)
        return;
    BuArchiveCategoryLevel op(userdata->business->session(), tab->levelData->categoryLevel);
    RecordOrderAdjuster::run(this, tab->tableView, tab->gridModel, tab->levelData, tab->selectedRows(), op, 0, true);
}
