#include "dajs_contentpanel.h"
#include "ui_dajs_contentpanel.h"

#include "dajs_widget.h"
#include "desktophooks.h"
#include "searchpagesupport.h"
#include "searchprogress.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchiveleveldata.h"

#include <QTableView>

DajsContentPanel::DajsContentPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DajsContentPanel)
{
    ui->setupUi(this);
}

DajsContentPanel::~DajsContentPanel()
{
    UserDataForUI::attach(this, nullptr);
    delete tableView;
    delete ui;
}

QString DajsContentPanel::init()
{
    VESK_USERDATA(this);
    tableView = SearchPageSupport::createResultTable(this, ui->grid_horizontalLayout, &model);
    SearchPageSupport::applyColumnWidths(tableView, model.columnWidths);
    connect(tableView, &QTableView::doubleClicked, this, &DajsContentPanel::on_tableView_doubleClicked);
    return QString();
}

void DajsContentPanel::switchMenuType() { }

QStringList DajsContentPanel::splitKeywords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void DajsContentPanel::on_key_lineEdit_textChanged(const QString& text)
{
    ui->search_toolButton->setEnabled(!text.trimmed().isEmpty());
}

void DajsContentPanel::on_search_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QStringList keywords = splitKeywords(ui->key_lineEdit->text());
    if (keywords.isEmpty()) {
        SearchPageSupport::showInputError(this, QStringLiteral("请输入关键字"));
        return;
    }
    DAJS_Widget* page = nullptr;
    for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<DAJS_Widget*>(w);
    const QList<BuVeskArchiveCategoryData*> categories
        = page ? page->getCheckedItem() : SearchPageSupport::checkedCategories(userdata);
    if (categories.isEmpty()) {
        SearchPageSupport::showInputError(this, QStringLiteral("请选择查询的档案"));
        return;
    }

    const QCursor cursor = this->cursor();
    setCursor(Qt::WaitCursor);
    SearchProgress progress(this);
    const QStringList failures
        = model.search(userdata, categories, keywords, [&progress](int level, int levels, const QString& title) {
              return progress.step(level, levels, title);
          });
    progress.finish();
    ui->totalrecordslabel->setText(QStringLiteral("共%1条").arg(model.rowCount()));
    SearchPageSupport::applyColumnWidths(tableView, model.columnWidths);
    setCursor(cursor);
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
        if (record.fileNumber <= 0)
            return;
        QStringList files;
        BuArchiveCategoryLevel levelOp(userdata->business->session(), levelData->categoryLevel);
        const QString error = levelOp.loadAttachment(record.sysId, files);
        if (!error.isEmpty()) {
            SearchPageSupport::showError(this, error);
            return;
        }
        QString categoryId = levelData->categoryLevel->category->category.sysId;
        DesktopHooks::showFiles(nullptr, userdata->business->getUseLoginId(),
                                userdata->business->getAttachmentPath(categoryId), files);
        return;
    }
    DesktopHooks::showRecord(this, userdata, levelData, row);
}
