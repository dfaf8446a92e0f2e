/*
 * Opens the record-order adjuster on the current tab's selected rows, using a business object
 * bound to the private level copy and the collection zone marker.
 */
#include "dasj_contentpanel.h"

#include "recordorderadjuster.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

void DasjContentPanel::on_adjustOrder_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!userdata->business || !tab->levelCopy)
        return;
    BuArchiveCategoryLevel op(userdata->business->session(), tab->levelCopy);
    RecordOrderAdjuster::run(this, tab->tableView, tab->gridModel, tab->levelData, tab->selectedRows(), op,
                             collectionZoneMarker, false);
}
