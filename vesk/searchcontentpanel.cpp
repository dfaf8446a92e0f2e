/*
 * Base class for the right-hand panels of the two searches. It keeps the derived panel's result
 * model, and setForm gives it the form's button, label and row. setForm must come before init,
 * which puts the table in resultRow, and before the keyword slot, which uses searchButton. init
 * must come before runSearch, which writes to tableView and totalLabel. The table's double-click
 * goes to the derived panel's pure virtual handler. showAttachments loads a row's files and hands
 * them to the desktop viewer.
 */
#include "searchcontentpanel.h"

#include "desktophooks.h"
#include "searchpagesupport.h"
#include "searchresultmodel.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QTableView>

// Only the model's address is stored here; every form pointer stays null until setForm.
SearchContentPanel::SearchContentPanel(SearchResultModel* model, QWidget* parent)
    : QWidget(parent)
    , resultModel(model)
{ }

SearchContentPanel::~SearchContentPanel()
{
    // attach is called with nullptr before the table that init made is deleted; tableView is still
    // null when init never ran, and deleting null does nothing.
    UserDataForUI::attach(this, nullptr);
    delete tableView;
}

void SearchContentPanel::setForm(QAbstractButton* searchButton, QLabel* totalLabel, QBoxLayout* resultRow)
{
    this->searchButton = searchButton;
    this->totalLabel = totalLabel;
    this->resultRow = resultRow;
}

// The widths come from the model's columnWidths list, applied once here and again after each
// search; the result is always an empty string.
QString SearchContentPanel::init()
{
    VESK_USERDATA(this);
    tableView = SearchPageSupport::createResultTable(this, resultRow, resultModel);
    SearchPageSupport::applyColumnWidths(tableView, resultModel->columnWidths);
    connect(tableView, &QTableView::doubleClicked, this, &SearchContentPanel::on_tableView_doubleClicked);
    return QString();
}

void SearchContentPanel::switchMenuType() { }

void SearchContentPanel::on_key_lineEdit_textChanged(const QString& text)
{
    // Trimming means text of spaces alone, such as "   ", leaves the search button disabled.
    searchButton->setEnabled(!text.trimmed().isEmpty());
}

QList<BuVeskArchiveCategoryData*> SearchContentPanel::categoriesToSearch(bool noKeywords)
{
    // The keyword check comes first, so at most one box is shown and the tree is not read.
    if (noKeywords) {
        SearchPageSupport::showInputError(this, QStringLiteral("请输入关键字"));
        return {};
    }
    // The page hands its own context to the panel, so the panel's context tells
    // the ticks of the page's tree.
    const QList<BuVeskArchiveCategoryData*> categories = SearchPageSupport::checkedCategories(VESK_USERDATA(this));
    // The box is shown but the empty list is still returned, so the caller knows not to search.
    if (categories.isEmpty())
        SearchPageSupport::showInputError(this, QStringLiteral("请选择查询的档案"));
    return categories;
}

void SearchContentPanel::runSearch(const std::function<bool()>& search)
{
    // The cursor in place before the search is saved and put back at the end, whether or not the
    // search ran to its end.
    const QCursor cursor = this->cursor();
    setCursor(Qt::WaitCursor);
    const bool complete = search();
    // The total is the model's row count after the search: 37 rows give "共37条", and a stopped
    // search appends the note that the result is incomplete.
    QString total = QStringLiteral("共%1条").arg(resultModel->rowCount());
    if (!complete)
        total += QStringLiteral("（检索已取消，结果不完整）");
    totalLabel->setText(total);
    SearchPageSupport::applyColumnWidths(tableView, resultModel->columnWidths);
    setCursor(cursor);
}

void SearchContentPanel::showAttachments(BuVeskArchiveCategoryLevelData* level, const QString& recordId)
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QStringList files;
    BuArchiveCategoryLevel levelOp(userdata->business->session(), level);
    const QString error = levelOp.loadAttachment(recordId, files);
    if (!error.isEmpty()) {
        SearchPageSupport::showError(this, error);
        return;
    }
    QString categoryId = level->category->category.sysId;
    QString refusal;
    // An empty folder means failure; refusal gives the reason when it was set, and a fixed text is
    // used otherwise.
    const QString folder = userdata->business->getAttachmentPath(categoryId, &refusal);
    if (folder.isEmpty()) {
        SearchPageSupport::showError(this, refusal.isEmpty() ? QStringLiteral("文件路径不存在!") : refusal);
        return;
    }
    DesktopHooks::showFiles(nullptr, userdata->business->getUseLoginId(), folder, files);
}
