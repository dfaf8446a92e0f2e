#include "dazlanddaly_contentpanel.h"

#include "recordorderadjuster.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

#include <QHash>

void DazlAndDalyContentPanel::on_adjustOrder_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || !tab->levelData)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!userdata->business)
        return;
    BuArchiveCategoryLevel op(userdata->business->session(), tab->levelData->categoryLevel);
    // The renumbering after the move changes archive numbers: the index documents
    // of the indexed records whose catalogue values changed get the new ones.
    const QList<int> roles = indexRoles(tab->levelData->categoryLevel);
    QHash<QString, QStringList> before;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records)) {
        if (record.fullSearchIndex)
            before.insert(record.sysId, indexValues(roles, record));
    }
    RecordOrderAdjuster::run(this, tab->tableView, tab->gridModel, tab->levelData, tab->selectedRows(), op, 0, true);
    QList<VeskArchiveLevelRecordData> changed;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records)) {
        const auto it = before.constFind(record.sysId);
        if (it != before.constEnd() && it.value() != indexValues(roles, record))
            changed.append(record);
    }
    updateIndexedValues(changed);
}
