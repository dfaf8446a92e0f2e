/*
 * Panel with one tab per archive category level; each tab holds a table over a sort proxy over a
 * grid model over the level's records, and has its own page control in the shared status row. init
 * builds the tabs but loads only the one shown; the rest load the first time they become current,
 * tracked by each tab's loaded flag. loadTab reads one page from the store, filtered by the
 * owner's second-directory name and code, the tab's link conditions and its user filters. A
 * selection change enables toolbar buttons; in the split layout it also narrows the next panel to
 * the selected record and shows that record's attachments. switchMenuType shows one of two toolbar
 * sets, chosen by the user data's current menu.
 */
#include "dazlanddaly_contentpanel.h"
#include "ui_dazlanddaly_contentpanel.h"

#include "fileviewpanel.h"
#include "pagecontrol.h"
#include "recordorderadjuster.h"
#include "userdataforui.h"
#include "vesksortfilterproxymodel.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Box categories label the box buttons differently and offer the in-box action.
const QString boxTemplateId = QStringLiteral("00000001-0001-0000-0000-000000000000");
// Levels of this template load unpaged, cannot be sorted at level 2, and hide several buttons.
const QString personnelTemplateId = QStringLiteral("00000001-0005-0000-0000-000000000000");
const int pagedSize = 5000;
// Large enough for a page to hold a whole level, so pageSize < totalCount stays false and the page
// control is hidden.
const int unpagedSize = 10000000;
// Rows measured when the columns are sized to their contents.
const int measuredRows = 50;

// Shows the wait cursor on a widget for the life of the object.
class WaitCursor
{
public:
    // The cursor in place at construction comes back in the destructor, on every return path of
    // the caller.
    explicit WaitCursor(QWidget* widget)
        : widget(widget)
        , previous(widget->cursor())
    {
        widget->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { widget->setCursor(previous); }

private:
    QWidget* widget;
    QCursor previous;
};

} // namespace

DazlAndDalyContentPanel::DazlAndDalyContentPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DazlAndDalyContentPanel)
{
    ui->setupUi(this);
    // Both paging buttons start checked; a tab switch sets them again from that tab's page size.
    ui->pageControl_toolButton->setChecked(true);
    ui->pageControl_toolButton_2->setChecked(true);
    // The two-line label of the paging buttons is taller than the other
    // buttons: they take the height their label needs.
    for (QToolButton* paging : {ui->pageControl_toolButton, ui->pageControl_toolButton_2})
        paging->setFixedHeight(qMax(paging->minimumHeight(), paging->sizeHint().height()));
    // The toolbar rows are wider than a small screen leaves beside the tree:
    // they scroll sideways at their own height.
    ui->toolbar_scrollArea->installEventFilter(this);
    // Sized once with the buttons the form starts with; the menu rules size it again.
    fitToolbar();
}

// Height is the rows' height, plus the scroll bar's only when the rows' minimum width exceeds the
// area. Example: rows needing 900 pixels in a 700-pixel area add the bar's height.
void DazlAndDalyContentPanel::fitToolbar()
{
    // The rows' buttons were just shown or hidden: measure them afresh.
    ui->LY_horizontalLayout->invalidate();
    ui->ZL_horizontalLayout->invalidate();
    ui->verticalLayout_2->invalidate();
    QScrollArea* area = ui->toolbar_scrollArea;
    const bool scrolls = ui->verticalLayout_2->minimumSize().width() > area->width();
    const int height
        = ui->verticalLayout_2->sizeHint().height() + (scrolls ? area->horizontalScrollBar()->sizeHint().height() : 0);
    // Set only when it differs, so the resize this causes ends in a call that changes nothing.
    if (area->minimumHeight() != height || area->maximumHeight() != height)
        area->setFixedHeight(height);
}

bool DazlAndDalyContentPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A resize can bring the scroll bar in or out, which changes the height needed.
    if (watched == ui->toolbar_scrollArea && event->type() == QEvent::Resize)
        fitToolbar();
    return QWidget::eventFilter(watched, event);
}

DazlAndDalyContentPanel::~DazlAndDalyContentPanel()
{
    UserDataForUI::attach(this, nullptr);
    // Pages are removed from the end, so the tab widget's indexes keep matching those of tabs.
    while (!tabs.isEmpty()) {
        ui->tabWidget->removeTab(tabs.size() - 1);
        delete tabs.takeLast();
    }
    delete ui;
}

DazlAndDalyContentPanelTabData* DazlAndDalyContentPanel::currentTab() const
{
    const int index = ui->tabWidget->currentIndex();
    // An index of -1 with no tabs, or one the tabs list lacks, gives null.
    return index >= 0 && index < tabs.size() ? tabs.at(index) : nullptr;
}

// Same rule the owning page uses to choose the split layout; false without a category or a
// business object.
bool DazlAndDalyContentPanel::isSplit(UserDataForUI* userdata) const
{
    if (!userdata->currentCategory || !userdata->business)
        return false;
    const QString templateId = userdata->currentCategory->category.templateId;
    return templateId == personnelTemplateId || userdata->business->archiveData.getTemplate(templateId).splitWin;
}

// Page numbers start at 1, and the offset is (page - 1) * pageSize: page 3 at 5000 rows starts at
// record 10000. The second-directory filter is passed as one-entry name and code lists, or as
// empty lists.
void DazlAndDalyContentPanel::loadTab(DazlAndDalyContentPanelTabData* tab, int page, UserDataForUI* userdata,
                                      bool countTotal)
{
    QStringList names;
    QStringList codes;
    if (!userdata->jgwtName.isEmpty()) {
        names.append(userdata->jgwtName);
        codes.append(userdata->jgwtCode);
    }
    const QList<VeskArchiveLevelFilterData> conditions = tab->linkFilters + tab->filters;
    // Counting a large level costs as much as loading a page: a page turn keeps the
    // total of the last count, and with it the store reads a page of the second
    // half from the end of the level.
    const bool count = countTotal || !tab->loaded;
    // A page turn keeps the last total; a counting load starts at 0 and lets the store fill it.
    int total = count ? 0 : tab->totalCount;
    QString error;
    // Clearing and loading both happen between the grid model's beginUpdate and endUpdate.
    if (tab->gridModel)
        tab->gridModel->beginUpdate();
    tab->levelData->records.clear();
    if (userdata->business) {
        BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
        error = levelOp.loadArchives(tab->levelData->records, names, codes, conditions, (page - 1) * tab->pageSize,
                                     tab->pageSize, count ? &total : nullptr, count ? -1 : tab->totalCount);
    }
    if (tab->gridModel)
        tab->gridModel->endUpdate();
    // The total is stored and the tab marked loaded even when the store reports an error.
    tab->totalCount = total;
    tab->loaded = true;
    if (tab->pageControl) {
        tab->pageControl->initPage(total, page, tab->pageSize);
        // The tab's page control shows only when the level holds more records than one page.
        tab->pageControl->setVisible(tab->pageSize < tab->totalCount);
    }
    resizeColumns(tab);
    if (!error.isEmpty())
        QMessageBox::critical(this, QStringLiteral("错误"), error, QMessageBox::Ok);
}

void DazlAndDalyContentPanel::resizeColumns(DazlAndDalyContentPanelTabData* tab)
{
    // Measures only the first measuredRows rows, as set up in init.
    if (tab->tableView)
        tab->tableView->resizeColumnsToContents();
}

void DazlAndDalyContentPanel::setTotalLabel()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    // Counts the records on the current page, not the level's total.
    const int count = tab ? tab->levelData->getRecordsCount() : 0;
    ui->totalrecordslabel->setText(QStringLiteral("本页共%1条").arg(count));
}

void DazlAndDalyContentPanel::showPageControl(DazlAndDalyContentPanelTabData* tab, bool withButtons)
{
    const bool paged = tab->pageSize < tab->totalCount;
    tab->pageControl->setVisible(paged);
    // The toolbar paging buttons change the rows' width, so the toolbar is fitted again.
    if (withButtons) {
        ui->pageControl_toolButton->setVisible(paged);
        ui->pageControl_toolButton_2->setVisible(paged);
        fitToolbar();
    }
}

// A level of -1 makes a tab for every category level; a level of 0 or more makes only that index's
// tab, and none if the category has no such level. Returns an empty string in all cases.
QString DazlAndDalyContentPanel::init(int level)
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!userdata->currentCategory)
        return QString();
    const QList<BuVeskArchiveCategoryLevelData*> levels = userdata->currentCategory->levels;
    const int n = levels.size();
    for (int i = 0; i < n; ++i) {
        if (level >= 0 && i != level)
            continue;
        auto* tab = new DazlAndDalyContentPanelTabData;
        BuVeskArchiveCategoryLevelData* node = levels.at(i);
        tab->levelData = new VeskArchiveLevelData(node);
        // Personnel levels load unpaged; every other level loads 5000 rows a page.
        tab->pageSize = node->levelTemplate.sysId == personnelTemplateId ? unpagedSize : pagedSize;

        tab->pageWidget = new QWidget(ui->tabWidget);
        auto* layout = new QVBoxLayout(tab->pageWidget);
        layout->setContentsMargins(0, 0, 0, 0);
        tab->tableView = new QTableView(tab->pageWidget);
        layout->addWidget(tab->tableView);
        tab->gridModel = new VeskArchiveGirdViewModel(tab->levelData, nullptr);
        tab->proxyModel
            = new VeskSortFilterProxyModel(tab->gridModel->isAttachment(), tab->gridModel->columnsIsNumber(), nullptr);
        tab->proxyModel->setSourceModel(tab->gridModel);
        QTableView* view = tab->tableView;
        view->setModel(tab->proxyModel);
        view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setStyleSheet(QStringLiteral("selection-background-color: rgb(85, 170, 255);"));
        // A page holds up to 5,000 rows (all records when unpaged): the columns are
        // sized from the first rows only, and rows keep one height.
        view->horizontalHeader()->setResizeContentsPrecision(measuredRows);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

        // All tabs' page controls share one status row; only the current tab's is left visible.
        tab->pageControl = new PageControl(this);
        ui->horizontalLayout_bottom_status->addWidget(tab->pageControl);
        ui->tabWidget->addTab(tab->pageWidget, node->levelTemplate.name);

        // qOverload picks the two-argument slot, which forwards to the one without arguments.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                qOverload<const QItemSelection&, const QItemSelection&>(
                    &DazlAndDalyContentPanel::tableView_selectionChanged));
        connect(view, &QTableView::doubleClicked, this, &DazlAndDalyContentPanel::tableView_doubleClicked);
        connect(tab->pageControl, &PageControl::pageChanged, this, &DazlAndDalyContentPanel::onPageChanged);
        connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
                &DazlAndDalyContentPanel::onHeaderSectionClicked);
        // Connected after the view's own selection model, which empties itself first.
        connect(tab->proxyModel, &QAbstractItemModel::modelReset, this, [this, tab]() { recordsReset(tab); });
        tabs.append(tab);

        // Only the tab shown first is loaded: with level -1 that is the last level's tab, which
        // becomes current below. Example: three levels with -1 load only tab 2. A level-1 tab
        // stays unloaded until the previous panel passes it link values.
        if (level == 0 || (level == -1 && i == n - 1))
            loadTab(tab, 1, userdata);
        ui->totalrecordslabel->setText(QStringLiteral("本页共%1条").arg(tab->levelData->getRecordsCount()));
        tab->pageControl->initPage(tab->totalCount, 1, tab->pageSize);
        showPageControl(tab, true);
    }
    // Connected only once, so a second init does not handle each tab switch twice.
    if (!tabSignalConnected) {
        connect(ui->tabWidget, &QTabWidget::currentChanged, this, &DazlAndDalyContentPanel::tabWidget_currentChanged);
        tabSignalConnected = true;
    }
    if (!tabs.isEmpty()) {
        // The blocker keeps tabWidget_currentChanged from running here, which would load a still
        // unloaded tab without its link values.
        const QSignalBlocker blocker(ui->tabWidget);
        ui->tabWidget->setCurrentIndex(tabs.size() - 1);
        for (int i = 0; i < tabs.size() - 1; ++i)
            tabs.at(i)->pageControl->setVisible(false);
    }
    // Sets the buttons and labels for a tab with nothing selected.
    tableView_selectionChanged();
    return QString();
}

// Loads page 1 the first time a tab becomes current, then applies the menu rules for that tab and
// leaves only its page control shown.
void DazlAndDalyContentPanel::tabWidget_currentChanged(int index)
{
    UserDataForUI* userdata = UserDataForUI::of(this);
    if (index < 0 || index >= tabs.size() || !userdata)
        return;
    DazlAndDalyContentPanelTabData* tab = tabs.at(index);
    if (!tab->loaded) {
        WaitCursor wait(this);
        loadTab(tab, 1, userdata);
    }
    switchMenuType();
    for (DazlAndDalyContentPanelTabData* other : qAsConst(tabs))
        other->pageControl->setVisible(false);
    tab->pageControl->setVisible(tab->pageSize < tab->totalCount);
    // A checked paging button means the tab loads in pages.
    ui->pageControl_toolButton->setChecked(tab->pageSize == pagedSize);
    ui->pageControl_toolButton_2->setChecked(tab->pageSize == pagedSize);
    setTotalLabel();
    // The buttons act on this tab's selection: the label and they show it.
    tableView_selectionChanged();
}

// With currentOnly only the current tab is touched; otherwise each other tab is emptied and marked
// unloaded, so it reloads when shown. Returns an empty string, also without user data.
QString DazlAndDalyContentPanel::refresh(bool currentOnly, int page, bool countTotal)
{
    UserDataForUI* userdata = UserDataForUI::of(this);
    if (!userdata)
        return QString();
    DazlAndDalyContentPanelTabData* current = currentTab();
    for (DazlAndDalyContentPanelTabData* tab : qAsConst(tabs)) {
        if (currentOnly && tab != current)
            continue;
        tab->gridModel->beginUpdate();
        tab->levelData->records.clear();
        tab->gridModel->endUpdate();
        if (tab == current) {
            // The page is clamped against the total known before reloading. Example: 12001 records
            // at 5000 give 3 pages, so a request for page 5 loads page 3; a total of 0 counts as
            // one page.
            const int pages = tab->totalCount > 0 ? (tab->totalCount + tab->pageSize - 1) / tab->pageSize : 1;
            loadTab(tab, qBound(1, page, pages), userdata, countTotal);
        } else {
            tab->loaded = false;
        }
        resizeColumns(tab);
        ui->selectedrecordslabel->setText(QStringLiteral("已选择0条"));
    }
    setTotalLabel();
    tableView_selectionChanged();
    return QString();
}

void DazlAndDalyContentPanel::setNextContentpanel(DazlAndDalyContentPanel* panel)
{
    nextContentpanel = panel;
}

// Pairs columns with values as an "=" condition each, up to the shorter list. User filters are
// dropped and the tab marked unloaded; nothing loads here, so callers refresh or switch to the
// tab.
void DazlAndDalyContentPanel::setLinkValues(int index, QStringList columnIds, QStringList values)
{
    if (index < 0 || index >= tabs.size())
        return;
    DazlAndDalyContentPanelTabData* tab = tabs.at(index);
    tab->linkFilters.clear();
    for (int k = 0; k < columnIds.size() && k < values.size(); ++k)
        tab->linkFilters.append(VeskArchiveLevelFilterData(columnIds.at(k), QStringLiteral("="), values.at(k)));
    tab->filters.clear();
    tab->loaded = false;
}

// Narrows the next tab and switches to it; the switch loads it because setLinkValues marked it
// unloaded. With no current tab (next is 0) or on the last tab nothing happens.
void DazlAndDalyContentPanel::viewInBox(QStringList columnIds, QStringList values)
{
    const int next = ui->tabWidget->currentIndex() + 1;
    if (next <= 0 || next >= tabs.size())
        return;
    setLinkValues(next, columnIds, values);
    ui->tabWidget->setCurrentIndex(next);
}

// Does not mark tabs unloaded; the refresh that follows reloads them.
void DazlAndDalyContentPanel::clearFilter()
{
    for (DazlAndDalyContentPanelTabData* tab : qAsConst(tabs)) {
        tab->filters.clear();
        tab->linkFilters.clear();
    }
}

// Empties the tab's rows but keeps its loaded flag and total.
void DazlAndDalyContentPanel::clearContent(int index)
{
    if (index < 0 || index >= tabs.size())
        return;
    DazlAndDalyContentPanelTabData* tab = tabs.at(index);
    tab->gridModel->beginUpdate();
    tab->levelData->records.clear();
    tab->gridModel->endUpdate();
}

void DazlAndDalyContentPanel::clearfileViewPanel()
{
    if (fileViewPanel)
        fileViewPanel->clean();
}

// Progress callback: returning false asks the caller to stop. With no dialog only events run and
// the result is true.
bool DazlAndDalyContentPanel::commonProgress(int value, void* context)
{
    auto* dialog = static_cast<QProgressDialog*>(context);
    // Events run on a dialog's first step, its last, and otherwise at most
    // every few milliseconds: a batch of 100,000 records is not slowed by the
    // event loop, while the bar still moves and a cancel is seen within one pass.
    static QElapsedTimer lastPass;
    // One timer serves every call and every dialog. Example: a call 4 ms after the last pass at
    // value 500 of 1000 is not due and only reports a cancel already seen.
    const bool due
        = value <= 1 || !lastPass.isValid() || lastPass.elapsed() >= 10 || (dialog && value >= dialog->maximum());
    if (!due)
        return !(dialog && dialog->wasCanceled());
    lastPass.start();
    QCoreApplication::processEvents();
    if (!dialog)
        return true;
    // The value is set and events run before the cancel check, so a click on the dialog's cancel
    // button is seen in this pass.
    dialog->setValue(value);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (dialog->wasCanceled())
        return false;
    QCoreApplication::processEvents();
    return true;
}

// For each link of the level, reads the row's value in the link's column and pairs it with the
// column it must match on the next level. Appends to the lists, so callers pass them empty.
void DazlAndDalyContentPanel::linkValues(DazlAndDalyContentPanelTabData* tab, int row, QStringList& columnIds,
                                         QStringList& values) const
{
    const BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    for (const BuSysArchiveLinkData& link : level->links) {
        QString value;
        tab->levelData->getValue(row, link.columnId, value);
        columnIds.append(link.nextColumnId);
        values.append(value);
    }
}

void DazlAndDalyContentPanel::recordsReset(DazlAndDalyContentPanelTabData* tab)
{
    // Skipped while changeRecords runs, which selects rows again itself; other tabs' resets do not
    // touch the toolbar.
    if (!keepingSelection && tab == currentTab() && UserDataForUI::of(this))
        tableView_selectionChanged();
}

// Keeps the selection by record sysId across a change that may reload or reorder the rows.
// Example: with A and C selected and the new order C, B, A, rows 0 and 2 are selected again.
void DazlAndDalyContentPanel::changeRecords(DazlAndDalyContentPanelTabData* tab, const std::function<void()>& change)
{
    QSet<QString> selected;
    for (int row : tab->selectedRows())
        selected.insert(tab->levelData->records.at(row).sysId);
    keepingSelection = true;
    tab->gridModel->beginUpdate();
    change();
    tab->gridModel->endUpdate();
    keepingSelection = false;
    QList<int> rows;
    for (int row = 0; row < tab->levelData->records.size(); ++row) {
        if (selected.contains(tab->levelData->records.at(row).sysId))
            rows.append(row);
    }
    RecordOrderAdjuster::selectRows(tab->tableView, tab->gridModel, rows);
    // With no row left to select, runs the update that the suppressed reset would have run.
    if (rows.isEmpty())
        recordsReset(tab);
}

bool DazlAndDalyContentPanel::anyRecord(const QList<int>& rows)
{
    // Tells the user nothing is selected; the result lets callers return early.
    if (rows.isEmpty())
        QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("没有选择记录"), QMessageBox::Ok);
    return !rows.isEmpty();
}

void DazlAndDalyContentPanel::tableView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    tableView_selectionChanged();
}

void DazlAndDalyContentPanel::tableView_selectionChanged()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    const QList<int> rows = tab->selectedRows();
    const int n = rows.size();
    const bool split = isSplit(userdata);
    // Buttons that act on exactly one record.
    QToolButton* singleRow[] = {ui->insert_toolButton,    ui->edit_toolButton,        ui->delete_toolButton,
                                ui->viewInBox_toolButton, ui->viewInBox_toolButton_2, ui->show_toolButton};
    for (QToolButton* button : singleRow)
        button->setEnabled(n == 1);
    // On a tab that shows the children of one record the box buttons lead back
    // to the whole level, whatever is selected.
    if (!tab->linkFilters.isEmpty()) {
        ui->viewInBox_toolButton->setEnabled(true);
        ui->viewInBox_toolButton_2->setEnabled(true);
    }
    // A single selection in the split layout drives the next panel and the preview.
    if (n == 1) {
        const int row = rows.first();
        // The next panel's only tab is narrowed to the selected record's children and reloaded
        // from page 1 with a fresh count; its preview is cleared.
        if (split && nextContentpanel) {
            QStringList columnIds;
            QStringList values;
            linkValues(tab, row, columnIds, values);
            nextContentpanel->setLinkValues(0, columnIds, values);
            nextContentpanel->refresh(false, 1);
            nextContentpanel->clearfileViewPanel();
        }
        // Only the second panel of a split layout holds a preview; attachments are loaded only for
        // a record with files.
        if (split && fileViewPanel) {
            const VeskArchiveLevelRecordData& record = tab->levelData->records.at(row);
            QStringList files;
            QString error;
            if (record.fileNumber != 0) {
                BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
                error = levelOp.loadAttachment(record.sysId, files);
            }
            QString categoryId = userdata->currentCategory->category.sysId;
            // A refused folder (a link, a name that is none) shows nothing.
            QString dir = record.fileNumber == 0 || !error.isEmpty()
                              ? QString()
                              : userdata->business->getAttachmentPath(categoryId);
            // No files, a load error or an empty folder path hides the preview.
            if (dir.isEmpty()) {
                fileViewPanel->hide();
            } else {
                fileViewPanel->setFiles(dir, files);
                fileViewPanel->show();
                QCoreApplication::processEvents();
                fileViewPanel->showFile(0);
            }
        }
    } else if (split && nextContentpanel) {
        nextContentpanel->clearContent(0);
    }
    QToolButton* anyRow[]
        = {ui->attachFiles_toolButton, ui->unAttachFiles_toolButton,  ui->makefullsearchIndex_toolButton,
           ui->batchdelete_toolButton, ui->makeZiZhengNie_toolButton, ui->makeFillZero_toolButton,
           ui->makeCombine_toolButton, ui->makeDH_toolButton,         ui->batchdownload_toolButton};
    for (QToolButton* button : anyRow)
        button->setEnabled(n >= 1);
    // Enabled by a selection but never disabled here.
    if (n >= 1)
        ui->exportWPS_toolButton->setEnabled(true);
    // Enabled only for one contiguous block. Example: rows 4, 5 and 6 give 6 - 4 + 1 = 3 = n; rows
    // 4 and 6 give 3, not 2.
    ui->adjustOrder_toolButton->setEnabled(n >= 1 && rows.last() - rows.first() + 1 == n);
    ui->selectedrecordslabel->setText(QStringLiteral("已选择%1条").arg(n));
}

// A page turn reloads only the current tab and keeps its last total instead of counting again.
void DazlAndDalyContentPanel::onPageChanged(int currentPage)
{
    qDebug() << "onPageChanged:" << currentPage;
    WaitCursor wait(this);
    refresh(true, currentPage, false);
}

// Sorting happens in the proxy, so it orders only the rows of the loaded page.
void DazlAndDalyContentPanel::onHeaderSectionClicked(int logicalIndex)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!UserDataForUI::of(this) || !tab)
        return;
    const BuSysArchiveTemplateData& level = tab->levelData->categoryLevel->levelTemplate;
    if (level.sysId == personnelTemplateId && level.level == 2)
        return;
    // A new column starts ascending; each further click on the same column goes ascending,
    // descending, then unsorted (state 0) and round again.
    if (logicalIndex != tab->sortColumn) {
        tab->sortColumn = logicalIndex;
        tab->sortState = 1;
    } else {
        tab->sortState = (tab->sortState + 1) % 3;
    }
    QHeaderView* header = tab->tableView->horizontalHeader();
    if (tab->sortState == 1) {
        tab->proxyModel->sort(logicalIndex, Qt::AscendingOrder);
        header->setSortIndicator(logicalIndex, Qt::AscendingOrder);
        header->setSortIndicatorShown(true);
    } else if (tab->sortState == 2) {
        tab->proxyModel->sort(logicalIndex, Qt::DescendingOrder);
        header->setSortIndicator(logicalIndex, Qt::DescendingOrder);
        header->setSortIndicatorShown(true);
    } else {
        // A column of -1 returns the proxy to the source order.
        tab->proxyModel->sort(-1);
        header->setSortIndicatorShown(false);
    }
}

void DazlAndDalyContentPanel::on_refresh_toolButton_clicked()
{
    WaitCursor wait(this);
    refresh(false, 1);
}

void DazlAndDalyContentPanel::on_refresh_toolButton_2_clicked()
{
    on_refresh_toolButton_clicked();
}

void DazlAndDalyContentPanel::reloadCurrentUnderWaitCursor()
{
    WaitCursor wait(this);
    // Reloads page 1 of the current tab only.
    refresh(true, 1);
}

// Checked narrows the next tab to the children of the first selected row; unchecked drops the
// current tab's link conditions and reloads the whole level. The button acted on depends on the
// current menu.
void DazlAndDalyContentPanel::viewInBoxClicked(bool checked)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    QToolButton* button = UserDataForUI::of(this) && UserDataForUI::of(this)->currentMenu == QLatin1String("daly|")
                              ? ui->viewInBox_toolButton_2
                              : ui->viewInBox_toolButton;
    const bool hasLinks = !tab->levelData->categoryLevel->links.isEmpty();
    if (checked) {
        const QList<int> rows = tab->selectedRows();
        if (rows.isEmpty() || !hasLinks)
            return;
        QStringList columnIds;
        QStringList values;
        linkValues(tab, rows.first(), columnIds, values);
        viewInBox(columnIds, values);
        return;
    }
    tab->linkFilters.clear();
    const bool lastTab = tab == tabs.last();
    // The button goes away where it could not be used again: on a level with no links, or in
    // utilisation on the last tab.
    if (!hasLinks || (button == ui->viewInBox_toolButton_2 && lastTab))
        button->hide();
    button->setChecked(false);
    reloadCurrentUnderWaitCursor();
}

void DazlAndDalyContentPanel::on_viewInBox_toolButton_clicked()
{
    viewInBoxClicked(ui->viewInBox_toolButton->isChecked());
}

void DazlAndDalyContentPanel::on_viewInBox_toolButton_2_clicked()
{
    viewInBoxClicked(ui->viewInBox_toolButton_2->isChecked());
}

// Only the user filters go; conditions from a box link stay.
void DazlAndDalyContentPanel::on_cancelfilter_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || tab->filters.isEmpty())
        return;
    tab->filters.clear();
    ui->cancelfilter_toolButton->setEnabled(false);
    ui->cancelfilter_toolButton->setChecked(false);
    reloadCurrentUnderWaitCursor();
}

void DazlAndDalyContentPanel::pageControl_enable(bool paged)
{
    VESK_USERDATA(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    // Marked unloaded so that the reload counts the total anew for the new page size.
    tab->loaded = false;
    tab->pageSize = paged ? pagedSize : unpagedSize;
    reloadCurrentUnderWaitCursor();
}

void DazlAndDalyContentPanel::on_pageControl_toolButton_clicked()
{
    pageControl_enable(ui->pageControl_toolButton->isChecked());
}

void DazlAndDalyContentPanel::on_pageControl_toolButton_2_clicked()
{
    pageControl_enable(ui->pageControl_toolButton_2->isChecked());
}

void DazlAndDalyContentPanel::switchMenuType()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    UserDataForUI* userdata = UserDataForUI::of(this);
    if (!tab || !userdata)
        return;
    const int index = ui->tabWidget->currentIndex();
    const bool lastTab = index == tabs.size() - 1;
    // Any menu other than "daly|" gets the arrangement rules.
    if (userdata->currentMenu == QLatin1String("daly|"))
        applyUtilisationRules(tab, lastTab, userdata);
    else
        applyArrangementRules(tab, lastTab, index == 0, userdata);
    // The set of shown buttons changes the rows' width, so the toolbar is fitted again.
    fitToolbar();
}

// Hides the utilisation widgets, shows the arrangement ones, then shows or hides tools by what the
// level defines (attachments, fill-zero and increment columns, combines) and by the category's
// template.
void DazlAndDalyContentPanel::applyArrangementRules(DazlAndDalyContentPanelTabData* tab, bool lastTab, bool firstTab,
                                                    UserDataForUI* userdata)
{
    const BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    const QString templateId = userdata->currentCategory ? userdata->currentCategory->category.templateId : QString();
    QWidget* utilisation[] = {ui->refresh_toolButton_2,
                              ui->show_toolButton,
                              ui->viewInBox_toolButton_2,
                              ui->filter_toolButton,
                              ui->cancelfilter_toolButton,
                              ui->exportWPS_toolButton,
                              ui->batchdownload_toolButton,
                              ui->print_toolButton,
                              ui->pageControl_toolButton_2,
                              ui->LY_line1,
                              ui->LY_line2};
    for (QWidget* w : utilisation)
        w->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->add_toolButton, ui->insert_toolButton, ui->edit_toolButton,
                                                      ui->delete_toolButton})
        w->show();
    // Shown only when the level exceeds one page; otherwise it keeps the visibility
    // showPageControl gave it.
    if (tab->totalCount > tab->pageSize)
        ui->pageControl_toolButton->show();
    ui->viewInBox_toolButton->setVisible(!lastTab);
    ui->extractfrombox_toolButton->setVisible(!lastTab);
    if (!lastTab)
        ui->extractfrombox_toolButton->setEnabled(!level->links.isEmpty());
    // A tab narrowed to one record's children keeps its box button shown and checked, even on the
    // last tab, so the user can return to the whole level.
    if (!tab->linkFilters.isEmpty()) {
        ui->viewInBox_toolButton->setChecked(true);
        ui->viewInBox_toolButton->show();
    } else {
        ui->viewInBox_toolButton->setChecked(false);
    }
    ui->viewInBox_toolButton->setText(templateId == boxTemplateId ? QStringLiteral("盒内文件")
                                                                  : QStringLiteral("卷内文件"));
    ui->refresh_toolButton->show();
    ui->batchdelete_toolButton->show();
    const bool files = !level->attachments.isEmpty();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->uploadFiles_toolButton, ui->attachFiles_toolButton,
                                                      ui->unAttachFiles_toolButton, ui->makefullsearchIndex_toolButton})
        w->setVisible(files);
    ui->makeFillZero_toolButton->setVisible(!level->fillZeros.isEmpty());
    ui->makeZiZhengNie_toolButton->setVisible(!level->increasements.isEmpty());
    const QString dh = level->getDHColumnid();
    bool combinesDH = false;
    bool combinesOther = false;
    // A combine on the level's DH column enables the DH button, any other combine enables the
    // combine button; both need a DH column. Example: combines on the DH column and one other
    // column show both.
    for (const BuSysArchiveCombineData& part : level->combines) {
        if (part.columnId == dh)
            combinesDH = true;
        else
            combinesOther = true;
    }
    ui->makeDH_toolButton->setVisible(!dh.isEmpty() && combinesDH);
    ui->makeCombine_toolButton->setVisible(!dh.isEmpty() && combinesOther);
    ui->makeInBox_toolButton->setVisible(templateId == boxTemplateId && !firstTab);
    ui->makeInFolder_toolButton->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->adjustOrder_toolButton, ui->importWPS_toolButton,
                                                      ui->ZL_line1, ui->ZL_line2})
        w->show();
    // Runs after the shows above, so these buttons stay hidden for personnel categories.
    if (templateId == personnelTemplateId) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{ui->refresh_toolButton, ui->delete_toolButton, ui->uploadFiles_toolButton,
                                             ui->adjustOrder_toolButton, ui->viewInBox_toolButton})
            w->hide();
    }
}

// Shows the utilisation widgets and hides every arrangement one. The box button shows only off the
// last tab on a level with links, or while the tab is narrowed to one record's children.
void DazlAndDalyContentPanel::applyUtilisationRules(DazlAndDalyContentPanelTabData* tab, bool lastTab,
                                                    UserDataForUI* userdata)
{
    const BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    const QString templateId = userdata->currentCategory ? userdata->currentCategory->category.templateId : QString();
    ui->refresh_toolButton_2->show();
    ui->show_toolButton->show();
    ui->refresh_toolButton->hide();
    ui->viewInBox_toolButton_2->setVisible(!lastTab && !level->links.isEmpty());
    if (!tab->linkFilters.isEmpty()) {
        ui->viewInBox_toolButton_2->setChecked(true);
        ui->viewInBox_toolButton_2->show();
    } else {
        ui->viewInBox_toolButton_2->setChecked(false);
    }
    ui->viewInBox_toolButton_2->setText(templateId == boxTemplateId ? QStringLiteral("盒内文件")
                                                                    : QStringLiteral("卷内文件"));
    ui->filter_toolButton->show();
    ui->cancelfilter_toolButton->show();
    // Cancel filter is enabled and checked exactly while the tab has user filters.
    ui->cancelfilter_toolButton->setEnabled(!tab->filters.isEmpty());
    ui->cancelfilter_toolButton->setChecked(!tab->filters.isEmpty());
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->exportWPS_toolButton, ui->batchdownload_toolButton, ui->print_toolButton})
        w->show();
    if (tab->totalCount > tab->pageSize)
        ui->pageControl_toolButton_2->show();
    ui->LY_line1->show();
    ui->LY_line2->show();
    QWidget* arrangement[] = {ui->add_toolButton,
                              ui->pageControl_toolButton,
                              ui->insert_toolButton,
                              ui->edit_toolButton,
                              ui->delete_toolButton,
                              ui->viewInBox_toolButton,
                              ui->extractfrombox_toolButton,
                              ui->uploadFiles_toolButton,
                              ui->attachFiles_toolButton,
                              ui->unAttachFiles_toolButton,
                              ui->makefullsearchIndex_toolButton,
                              ui->makeCombine_toolButton,
                              ui->batchdelete_toolButton,
                              ui->makeFillZero_toolButton,
                              ui->makeDH_toolButton,
                              ui->makeZiZhengNie_toolButton,
                              ui->makeInBox_toolButton,
                              ui->makeInFolder_toolButton,
                              ui->adjustOrder_toolButton,
                              ui->importWPS_toolButton,
                              ui->ZL_line1,
                              ui->ZL_line2};
    for (QWidget* w : arrangement)
        w->hide();
    // Runs after the shows above, so personnel categories lose refresh and the box button.
    if (templateId == personnelTemplateId) {
        ui->refresh_toolButton_2->hide();
        ui->viewInBox_toolButton_2->hide();
    }
}
