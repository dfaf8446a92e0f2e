/*
 * Imports a chosen xlsx catalogue into the current tab's level, with texts trimmed and a single
 * dialog, then reloads every tab from page 1.
 */
#include "dazlanddaly_contentpanel.h"

#include "business/business.h"
#include "spreadsheetimport.h"
#include "userdataforui.h"

void DazlAndDalyContentPanel::on_importWPS_toolButton_clicked()
{
    SpreadsheetImport::Page page;
    page.fileCaption = QStringLiteral("导入档案目录文件（xlsx)");
    page.noDataText = QStringLiteral("导入档案目录文件中没有数据");
    page.countPrefix = QStringLiteral("导入档案目录：");
    page.dialogTitle = QStringLiteral("导入档案目录");
    page.importLabel = QStringLiteral("正在导入档案.....");
    page.trimTexts = true;
    page.singleDialog = true;
    page.zoneMarker = 0;
    // The callback's context is a QProgressDialog, as commonProgress expects.
    page.progress = &DazlAndDalyContentPanel::commonProgress;
    page.reload = [this]() { refresh(false, 1); };
    const SpreadsheetImport import(page);
    const QString file = import.chooseFile();
    // A null name, no file chosen, ends the import before the tab is looked up.
    if (file.isNull())
        return;
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    import.run(file, this, userdata->business, level, level->getColumns());
}
