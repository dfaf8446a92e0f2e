/*
 * Drives the catalogue search panel. A click splits the keyword line, asks the panel base for the
 * categories, and runs the model's search with a SearchProgress answering its progress calls.
 * Afterwards it lists the levels that failed. A double click opens attachments from column 1 or
 * shows the record from any other column.
 */
#include "dajs_contentpanel.h"
#include "ui_dajs_contentpanel.h"

#include "desktophooks.h"
#include "searchpagesupport.h"
#include "searchprogress.h"
#include "userdataforui.h"

#include "datamodel/veskarchiveleveldata.h"

DajsContentPanel::DajsContentPanel(QWidget* parent)
    : SearchContentPanel(&model, parent)
    , ui(new Ui_DajsContentPanel)
{
    ui->setupUi(this);
    setForm(ui->search_toolButton, ui->totalrecordslabel, ui->grid_horizontalLayout);
}

DajsContentPanel::~DajsContentPanel()
{
    delete ui;
}

QStringList DajsContentPanel::splitKeywords(const QString& text)
{
    // Splits only on the plain space character, so tabs and other spaces stay inside keywords.
    // Runs of spaces give no empty keywords.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void DajsContentPanel::on_search_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QStringList keywords = splitKeywords(ui->key_lineEdit->text());
    const QList<BuVeskArchiveCategoryData*> categories = categoriesToSearch(keywords.isEmpty());
    if (categories.isEmpty())
        return;

    QStringList failures;
    // The function tells runSearch whether the search ran to the end, which here means it was not
    // cancelled. failures is filled inside and read after runSearch returns.
    runSearch([&]() {
        SearchProgress progress(this);
        failures
            = model.search(userdata, categories, keywords, [&progress](int level, int levels, const QString& title) {
                  return progress.step(level, levels, title);
              });
        // Called after search returns, whether it finished or was stopped.
        progress.finish();
        return !model.wasCancelled();
    });
    if (!failures.isEmpty())
        SearchPageSupport::showError(this, QStringLiteral("以下档案未能检索：\n") + failures.join(QLatin1Char('\n')));
}

void DajsContentPanel::on_tableView_doubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    int row = -1;
    VeskArchiveLevelData* levelData = model.getleveldata(index.row(), row, nullptr);
    if (!levelData)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    const VeskArchiveLevelRecordData record = levelData->records.at(row);
    if (index.column() == 1) {
        // A click in column 1 opens attachments only for a positive count; otherwise it does
        // nothing.
        if (record.fileNumber > 0)
            showAttachments(levelData->categoryLevel, record.sysId);
        return;
    }
    // row is the row within the level, not the table row.
    DesktopHooks::showRecord(this, userdata, levelData, row);
}
