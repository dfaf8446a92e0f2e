/*
 * Imports a spreadsheet into the current tab's level. The page carries the captions, the zone
 * marker, the shared progress callback and a reload that refreshes the panel. The file is chosen
 * before the tab is checked, and only the visible columns of the private copy are offered as
 * targets, so the hidden role columns are not offered.
 */
#include "dasj_contentpanel.h"

#include "business/business.h"
#include "spreadsheetimport.h"
#include "userdataforui.h"

void DasjContentPanel::on_importWPS_toolButton_clicked()
{
    SpreadsheetImport::Page page;
    page.fileCaption = QStringLiteral("导入文件（xlsx)");
    page.noDataText = QStringLiteral("导入文件中没有数据");
    page.countPrefix = QStringLiteral("导入记录：");
    page.dialogTitle = QStringLiteral("导入");
    page.importLabel = QStringLiteral("导入数据");
    page.zoneMarker = collectionZoneMarker;
    page.progress = &DasjContentPanel::commonProgress;
    page.reload = [this]() { refresh(); };
    const SpreadsheetImport import(page);
    const QString file = import.chooseFile();
    if (file.isNull())
        return;
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    QList<BuSysArchiveColumnData> candidates;
    for (const BuSysArchiveColumnData& column : tab->levelCopy->getColumns()) {
        if (column.visiable)
            candidates.append(column);
    }
    import.run(file, this, userdata->business, tab->levelCopy, candidates);
}
