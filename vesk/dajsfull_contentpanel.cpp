/*
 * Drives the full-text search panel. A click runs the model's search inside runSearch. A double
 * click turns an index hit back into a stored record with findRecord, trying the category's levels
 * in turn, before opening attachments or showing the record. The record is shown through a
 * one-record VeskArchiveLevelData as its row 0.
 */
#include "dajsfull_contentpanel.h"
#include "ui_dajsfull_contentpanel.h"

#include "desktophooks.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchiveleveldata.h"

DajsFullContentPanel::DajsFullContentPanel(QWidget* parent)
    : SearchContentPanel(&model, parent)
    , ui(new Ui_DajsFullContentPanel)
{
    ui->setupUi(this);
    setForm(ui->search_toolButton, ui->totalrecordslabel, ui->grid_horizontalLayout);
}

DajsFullContentPanel::~DajsFullContentPanel()
{
    delete ui;
}

void DajsFullContentPanel::on_search_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QString text = ui->key_lineEdit->text();
    const QList<BuVeskArchiveCategoryData*> categories = categoriesToSearch(text.isEmpty());
    if (categories.isEmpty())
        return;
    runSearch([&]() {
        model.search(userdata, categories, text);
        // Always reported as complete: this search takes no progress function and cannot be
        // stopped.
        return true;
    });
}

QString DajsFullContentPanel::findRecord(void* session, const DajsFullContentRecord& hit,
                                         BuVeskArchiveCategoryLevelData** level, VeskArchiveLevelRecordData& record)
{
    *level = hit.categoryLevel;
    if (!hit.categoryLevel || !hit.categoryLevel->category)
        return QStringLiteral("没有记录");
    // The index document names the record and its category, not its level: the
    // category's last level is asked first, then the levels above it.
    QString firstError;
    const QList<BuVeskArchiveCategoryLevelData*>& levels = hit.categoryLevel->category->levels;
    // The hit's level comes first, then the category's other levels from last to first. Levels
    // [L0, L1, L2] with hit level L2 give the order L2, L1, L0.
    QList<BuVeskArchiveCategoryLevelData*> order{hit.categoryLevel};
    for (int i = levels.size() - 1; i >= 0; --i) {
        if (levels.at(i) != hit.categoryLevel)
            order.append(levels.at(i));
    }
    for (BuVeskArchiveCategoryLevelData* candidate : qAsConst(order)) {
        VeskArchiveLevelRecordData found;
        BuArchiveCategoryLevel levelOp(session, candidate);
        const QString error = levelOp.loadArchive(hit.recordId, found);
        // The first level that loads the id wins, and its level is handed back with the record.
        if (error.isEmpty()) {
            *level = candidate;
            record = found;
            return QString();
        }
        // If no level loads the record, the first level's error is returned.
        if (firstError.isEmpty())
            firstError = error;
    }
    return firstError;
}

void DajsFullContentPanel::on_tableView_doubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const DajsFullContentRecord hit = model.getRecord(index.row());
    if (!hit.categoryLevel)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    void* session = userdata->business->session();
    BuVeskArchiveCategoryLevelData* level = nullptr;
    VeskArchiveLevelRecordData record;
    const QString error = findRecord(session, hit, &level, record);
    // Attachments open even when the lookup failed, using the hit's level and the index's record
    // id.
    if (index.column() == 1) {
        showAttachments(level, hit.recordId);
        return;
    }
    if (!error.isEmpty()) {
        SearchPageSupport::showError(this, error);
        return;
    }
    // Lives on the stack only for the showRecord call; the record is its row 0.
    VeskArchiveLevelData levelData(level);
    levelData.records.append(record);
    DesktopHooks::showRecord(this, userdata, &levelData, 0);
}
