/*
 * Exports the current tab's records through the shared sheet export flow; the lambda gives null
 * when no tab is shown.
 */
#include "dasj_contentpanel.h"

#include "archivesheetexportflow.h"

void DasjContentPanel::on_exportWPS_toolButton_clicked()
{
    ArchiveSheetExportFlow::run(this, ArchiveSheetExportFlow::collectionPage(), [this]() -> VeskArchiveLevelData* {
        DasjContentPanelTabData* tab = currentTab();
        return tab ? tab->levelData : nullptr;
    });
}
