#include "dajsfull_contentpanel.h"
#include "ui_dajsfull_contentpanel.h"

#include "dajsfull_widget.h"
#include "desktophooks.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchiveleveldata.h"

#include <QTableView>

DajsFullContentPanel::DajsFullContentPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DajsFullContentPanel)
{
    ui->setupUi(this);
}

DajsFullContentPanel::~DajsFullContentPanel()
{
    UserDataForUI::attach(this, nullptr);
    delete tableView;
    delete ui;
}

QString DajsFullContentPanel::init()
{
    VESK_USERDATA(this);
    tableView = SearchPageSupport::createResultTable(this, ui->grid_horizontalLayout, &model);
    SearchPageSupport::applyColumnWidths(tableView, model.columnWidths);
    connect(tableView, &QTableView::doubleClicked, this, &DajsFullContentPanel::on_tableView_doubleClicked);
    return QString();
}

void DajsFullContentPanel::switchMenuType() { }

void DajsFullContentPanel::on_key_lineEdit_textChanged(const QString& text)
{
    ui->search_toolButton->setEnabled(!text.trimmed().isEmpty());
}

void DajsFullContentPanel::on_search_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QString text = ui->key_lineEdit->text();
    if (text.isEmpty()) {
        SearchPageSupport::showInputError(this, QStringLiteral("请输入关键字"));
        return;
    }
    DAJSFULL_Widget* page = nullptr;
    for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<DAJSFULL_Widget*>(w);
    const QList<BuVeskArchiveCategoryData*> categories
        = page ? page->getCheckedItem() : SearchPageSupport::checkedCategories(userdata);
    if (categories.isEmpty()) {
        SearchPageSupport::showInputError(this, QStringLiteral("请选择查询的档案"));
        return;
    }
    const QCursor cursor = this->cursor();
    setCursor(Qt::WaitCursor);
    model.search(userdata, categories, text);
    ui->totalrecordslabel->setText(QStringLiteral("共%1条").arg(model.rowCount()));
    SearchPageSupport::applyColumnWidths(tableView, model.columnWidths);
    setCursor(cursor);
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
    QList<BuVeskArchiveCategoryLevelData*> order{hit.categoryLevel};
    for (int i = levels.size() - 1; i >= 0; --i) {
        if (levels.at(i) != hit.categoryLevel)
            order.append(levels.at(i));
    }
    for (BuVeskArchiveCategoryLevelData* candidate : qAsConst(order)) {
        VeskArchiveLevelRecordData found;
        BuArchiveCategoryLevel levelOp(session, candidate);
        const QString error = levelOp.loadArchive(hit.recordId, found);
        if (error.isEmpty()) {
            *level = candidate;
            record = found;
            return QString();
        }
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
    if (index.column() == 1) {
        QStringList files;
        BuArchiveCategoryLevel levelOp(session, level);
        const QString filesError = levelOp.loadAttachment(hit.recordId, files);
        if (!filesError.isEmpty()) {
            SearchPageSupport::showError(this, filesError);
            return;
        }
        QString categoryId = level->category->category.sysId;
        DesktopHooks::showFiles(nullptr, userdata->business->getUseLoginId(),
                                userdata->business->getAttachmentPath(categoryId), files);
        return;
    }
    if (!error.isEmpty()) {
        SearchPageSupport::showError(this, error);
        return;
    }
    VeskArchiveLevelData levelData(level);
    levelData.records.append(record);
    DesktopHooks::showRecord(this, userdata, &levelData, 0);
}
