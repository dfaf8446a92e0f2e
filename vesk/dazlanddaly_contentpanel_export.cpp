/*
 * Starts the arrangement page's sheet export, giving the flow the current tab's level data, or
 * null with no tab.
 */
#include "dazlanddaly_contentpanel.h"

#include "archivesheetexportflow.h"

void DazlAndDalyContentPanel::on_exportWPS_toolButton_clicked()
{
    ArchiveSheetExportFlow::run(this, ArchiveSheetExportFlow::arrangementPage(), [this]() -> VeskArchiveLevelData* {
        DazlAndDalyContentPanelTabData* tab = currentTab();
        return tab ? tab->levelData : nullptr;
    });
}
