/*
 * Runs the collection pool of the chosen category's last level. init builds one tab around a
 * private copy of that level, loads its records and connects the table view; refresh reloads the
 * shown tab, and the toolbar handlers act on the tab given by currentTab. Delete and archive
 * change the database through BuArchiveCategoryLevel on the user data's session first. Only then
 * do they change the in-memory record list, between the grid model's beginUpdate and endUpdate. A
 * model reset calls recordsReset, which keeps the total, the selection label and the button states
 * in step with the records.
 */
#include "dasj_contentpanel.h"
#include "ui_dasj_contentpanel.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTableView>

#include "archiveinputmodifyshowdialog.h"
#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "dasj_movetoarchivedialog.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "desktophooks.h"
#include "inputfilterdialog.h"
#include "userdataforui.h"

namespace {
// Rows measured when columns are sized to their contents: never the whole pool.
const int sizingRows = 200;
// Milliseconds between two repaints of a batch's progress.
const int progressInterval = 15;

// True for the ten role columns that init hides and makes optional on the private copy.
bool isHiddenRole(const BuSysArchiveColumnData& column)
{
    return column.isQZH() || column.isND() || column.isBGQX() || column.isDH() || column.isJH() || column.isHH()
           || column.isAJH() || column.isMLH() || column.isJLYH() || column.isJLSXH();
}
} // namespace

DasjContentPanel::DasjContentPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DasjContentPanel)
{
    ui->setupUi(this);
}

DasjContentPanel::~DasjContentPanel()
{
    // With the user data detached first, recordsReset returns early for any reset raised while the
    // tabs are deleted below.
    UserDataForUI::attach(this, nullptr);
    // Each tab's destructor frees its page, grid model, record data and level copy.
    qDeleteAll(tabs);
    tabs.clear();
    delete ui;
}

void DasjContentPanel::switchMenuType() { }

DasjContentPanelTabData* DasjContentPanel::currentTab() const
{
    // currentIndex is -1 when there is no tab, and an index outside the list also gives null, so
    // every caller checks the result.
    const int index = ui->tabWidget->currentIndex();
    if (index < 0 || index >= tabs.size())
        return nullptr;
    return tabs.at(index);
}

void DasjContentPanel::resizeColumns(DasjContentPanelTabData* tab)
{
    if (tab && tab->tableView)
        tab->tableView->resizeColumnsToContents();
}

void DasjContentPanel::showTotal(DasjContentPanelTabData* tab)
{
    // The tab must not be null; every caller passes a tab it has checked or just built.
    ui->totalrecordslabel->setText(QStringLiteral("共") + QString::number(tab->levelData->records.size())
                                   + QStringLiteral("条"));
}

void DasjContentPanel::recordsReset(DasjContentPanelTabData* tab)
{
    // Only the shown tab drives the labels and buttons, and a panel whose user data was detached
    // ignores resets.
    if (tab != currentTab() || !UserDataForUI::of(this))
        return;
    showTotal(tab);
    // An empty change makes the handler read the view's current selection again and recompute the
    // buttons and the label from it.
    on_tableView_selectionChanged(QItemSelection(), QItemSelection());
}

void DasjContentPanel::load(DasjContentPanelTabData* tab)
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    QStringList names;
    QStringList codes;
    // A chosen second-level node narrows the load by its name and code; with none, empty lists are
    // passed.
    if (!userdata->jgwtName.isEmpty()) {
        names << userdata->jgwtName;
        codes << userdata->jgwtCode;
    }
    if (!userdata->business)
        return;
    // The load runs against the private copy, the same level the tab's record data and grid model
    // are built on.
    BuArchiveCategoryLevel business(userdata->business->session(), tab->levelCopy);
    const QString error
        = business.loadArchives(tab->levelData->records, names, codes, tab->filters, collectionZoneMarker, 0, nullptr);
    if (!error.isEmpty())
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
}

QString DasjContentPanel::init()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    // Without a category, or with a category that has no level, no tab is built and the message is
    // returned.
    if (!userdata->currentCategory || userdata->currentCategory->levels.isEmpty())
        return QStringLiteral("没有配置目录");
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    DasjContentPanelTabData* tab = new DasjContentPanelTabData;
    // Only the category's last level gets a tab.
    tab->treeLevel = userdata->currentCategory->levels.last();
    tab->levelCopy = new BuVeskArchiveCategoryLevelData(*tab->treeLevel);
    // Remembers the column ids that archiving writes; a role missing from the level leaves its id
    // empty, and archiving then stops with a message.
    for (BuSysArchiveColumnData& column : tab->levelCopy->columns) {
        if (column.isQZH()) {
            qzhColumnId = column.sysId;
        } else if (column.isND()) {
            ndColumnId = column.sysId;
        } else if (column.isBGQX()) {
            bgqxColumnId = column.sysId;
        } else if (column.isDH()) {
            dhColumnId = column.sysId;
            QList<BuSysArchiveCombineData> parts;
            // When getCombine reports parts for the archive-number column, its id is cleared, so
            // the archive dialog never asks for that number.
            if (tab->levelCopy->getCombine(column.sysId, parts))
                dhColumnId.clear();
        }
        // Hidden role columns are also made optional, so the level no longer requires values that
        // the grid does not show.
        if (isHiddenRole(column)) {
            column.isNotNull = false;
            column.visiable = false;
        }
    }
    bgqxOptions.clear();
    // Options are read only when a retention column exists; an empty list makes the archive dialog
    // show a text field instead of a combo.
    if (!bgqxColumnId.isEmpty())
        tab->levelCopy->getCombox(bgqxColumnId, bgqxOptions);
    // These are emptied on the copy only; the record data and grid model built next use the
    // stripped copy, not the tree's level.
    tab->levelCopy->links.clear();
    tab->levelCopy->fillZeros.clear();
    tab->levelCopy->combines.clear();
    tab->levelCopy->attachments.clear();

    // Records are loaded before the view exists, so the first resizeColumnsToContents below
    // measures real rows.
    tab->levelData = new VeskArchiveLevelData(tab->levelCopy);
    load(tab);

    tab->pageWidget = new QWidget(this);
    QHBoxLayout* layout = new QHBoxLayout(tab->pageWidget);
    tab->tableView = new QTableView(tab->pageWidget);
    layout->addWidget(tab->tableView);
    tab->gridModel = new VeskArchiveGirdViewModel(tab->levelData);
    QTableView* view = tab->tableView;
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setStyleSheet(QStringLiteral("selection-background-color: rgb(85, 170, 255);"));
    view->horizontalHeader()->setResizeContentsPrecision(sizingRows);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setModel(tab->gridModel);
    view->resizeColumnsToContents();
    // The tab is appended before addTab, because addTab on an empty tab widget makes it current
    // and currentTab indexes tabs by that index.
    tabs.append(tab);
    ui->tabWidget->addTab(tab->pageWidget, tab->levelCopy->levelTemplate.name);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DasjContentPanel::on_tableView_selectionChanged);
    connect(view, &QTableView::doubleClicked, this, &DasjContentPanel::on_tableView_doubleClicked);
    // Connected after the view's own selection model, which empties itself first.
    connect(tab->gridModel, &QAbstractItemModel::modelReset, this, [this, tab]() { recordsReset(tab); });
    // The model has not been reset during init, so the total is set here directly.
    showTotal(tab);
    tab->loaded = true;
    setCursor(previous);
    return QString();
}

QString DasjContentPanel::refresh()
{
    VESK_USERDATA(this);
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    // Only the shown tab is reloaded; every other tab is emptied and marked not loaded.
    DasjContentPanelTabData* current = currentTab();
    for (DasjContentPanelTabData* tab : qAsConst(tabs)) {
        if (tab == current) {
            // Clearing and loading sit between beginUpdate and endUpdate, so the view sees the
            // list only once it is complete.
            tab->gridModel->beginUpdate();
            tab->levelData->records.clear();
            load(tab);
            tab->gridModel->endUpdate();
            showTotal(tab);
            tab->loaded = true;
        } else {
            tab->levelData->records.clear();
            tab->loaded = false;
        }
        // Columns of every tab are resized, the emptied ones included.
        resizeColumns(tab);
    }
    setCursor(previous);
    return QString();
}

bool DasjContentPanel::commonProgress(int value, void* context)
{
    // Events are processed on the first item, the last one and otherwise every
    // few milliseconds: a batch of many quick items is not slowed by repaints.
    static QElapsedTimer last;
    QProgressDialog* progress = static_cast<QProgressDialog*>(context);
    // Example: with maximum 300, calls with value 1 and 300 always repaint, while values 2 to 299
    // repaint only when 15 ms have passed since the last repaint.
    const bool final = progress && value >= progress->maximum();
    if (value <= 1 || final || !last.isValid() || last.elapsed() >= progressInterval) {
        QApplication::processEvents();
        if (progress)
            progress->setValue(value);
        last.restart();
    }
    // Returns true to go on and false only once a given dialog was cancelled; with a null context
    // it always returns true.
    return !(progress && progress->wasCanceled());
}

void DasjContentPanel::on_tabWidget_currentChanged(int) { }

void DasjContentPanel::on_tableView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    VESK_USERDATA(this);
    const QList<int> rows = tab->selectedRows();
    const int n = rows.size();
    // Insert, edit, delete and show act on one record, so they are enabled only for exactly one
    // selected row.
    for (QToolButton* button : {ui->insert_toolButton, ui->edit_toolButton, ui->delete_toolButton, ui->show_toolButton})
        button->setEnabled(n == 1);
    if (n == 0) {
        ui->batchdelete_toolButton->setEnabled(false);
        ui->adjustOrder_toolButton->setEnabled(false);
        ui->enterArchives_toolButton->setEnabled(false);
    } else {
        if (n > 1)
            ui->batchdelete_toolButton->setEnabled(true);
        ui->exportWPS_toolButton->setEnabled(true);
        // rows is ascending, so a contiguous block passes: rows 3, 4, 5 give 5 - 3 + 1 = 3 = n,
        // while rows 3 and 5 give 3 ≠ 2.
        const bool block = rows.last() - rows.first() + 1 == n;
        ui->adjustOrder_toolButton->setEnabled(block);
        if (block)
            ui->enterArchives_toolButton->setEnabled(true);
    }
    ui->selectedrecordslabel->setText(QStringLiteral("已选择") + QString::number(n) + QStringLiteral("条"));
}

// ---------------------------------------------------------------------------
// Record operations

void DasjContentPanel::openForm(const QString& title, const QString& mode, int row)
{
    // Opens the record form modally for the current tab with its record data, grid model and view
    // and an empty filter list; only a saved form resizes the columns.
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form(this);
    form.setWindowTitle(title);
    form.init(mode, UserDataForUI::of(this), tab->levelData, row, tab->gridModel, tab->tableView, none);
    DesktopHooks::exec(&form);
    if (form.saved)
        resizeColumns(tab);
}

void DasjContentPanel::on_add_toolButton_clicked()
{
    openForm(QStringLiteral("新建"), QStringLiteral("add"), -1);
}

void DasjContentPanel::on_insert_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    // Inserts at the first selected row, or at row 0 when none is selected.
    openForm(QStringLiteral("插入"), QStringLiteral("insert"), rows.isEmpty() ? 0 : rows.first());
}

void DasjContentPanel::on_edit_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    // A first selected row past the loaded list does nothing.
    if (rows.isEmpty() || rows.first() >= tab->levelData->records.size())
        return;
    openForm(QStringLiteral("编辑"), QStringLiteral("add"), rows.first());
}

void DasjContentPanel::on_show_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    if (!rows.isEmpty())
        showArchive(rows.first());
}

void DasjContentPanel::on_tableView_doubleClicked(const QModelIndex& index)
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab || !index.isValid())
        return;
    const QAbstractProxyModel* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
    // The index belongs to the view's model, so it is mapped through a proxy to the record row, as
    // selectedRows does.
    showArchive(proxy ? proxy->mapToSource(index).row() : index.row());
}

void DasjContentPanel::showArchive(int row)
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab || row < 0 || row >= tab->levelData->records.size())
        return;
    VESK_USERDATA(this);
    openForm(QStringLiteral("查看"), QStringLiteral("show"), row);
}

bool DasjContentPanel::ask(const QString& text)
{
    return QMessageBox::information(nullptr, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void DasjContentPanel::on_delete_toolButton_clicked()
{
    // The question comes before the tab is checked; only the first selected row is deleted.
    if (!ask(QStringLiteral("是否删除？")))
        return;
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    if (rows.isEmpty())
        return;
    const int row = rows.first();
    if (row >= tab->levelData->records.size())
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    BuArchiveCategoryLevel business(userdata->business->session(), tab->levelCopy);
    // The database record goes first; the list and the view change only when remove returned no
    // error.
    const QString error = business.remove(tab->levelData->records.at(row).sysId);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    tab->gridModel->beginUpdate();
    tab->levelData->records.removeAt(row);
    tab->gridModel->endUpdate();
    resizeColumns(tab);
    showTotal(tab);
}

void DasjContentPanel::on_batchdelete_toolButton_clicked()
{
    if (currentTab() && currentTab()->selectedRows().isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("没有选择记录"));
        return;
    }
    if (!ask(QStringLiteral("是否批量删除？")))
        return;
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    QList<int> rows = tab->selectedRows();
    QStringList ids;
    QList<int> inside;
    // ids and inside stay parallel, each id with its row; rows past the loaded list are left out
    // of both.
    for (int row : qAsConst(rows)) {
        if (row < tab->levelData->records.size()) {
            ids.append(tab->levelData->records.at(row).sysId);
            inside.append(row);
        }
    }
    UserDataForUI* userdata = VESK_USERDATA(this);
    QProgressDialog progress(QStringLiteral("批量删除"), QStringLiteral("取消"), 0, ids.size());
    // Without auto reset or auto close, wasCanceled still holds after the last step and is read
    // before done closes the dialog.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    BuArchiveCategoryLevel business(userdata->business->session(), tab->levelCopy);
    const QString error = business.remove(ids, &DasjContentPanel::commonProgress, &progress);
    const bool cancelled = progress.wasCanceled();
    progress.done(0);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    if (cancelled || ids.isEmpty())
        return;
    tab->gridModel->beginUpdate();
    // Rows go from the highest index down so the lower indices stay valid: rows 1 and 3 lose 3
    // first, then 1.
    for (int i = inside.size() - 1; i >= 0; --i)
        tab->levelData->records.removeAt(inside.at(i));
    tab->gridModel->endUpdate();
    resizeColumns(tab);
    showTotal(tab);
}

void DasjContentPanel::on_refresh_toolButton_clicked()
{
    refresh();
}

void DasjContentPanel::on_filter_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    InputFilterDialog dialog;
    dialog.init(tab->levelCopy, tab->levelCopy->getSearchColumns(), &tab->filters);
    if (DesktopHooks::exec(&dialog) != 1)
        return;
    refresh();
    ui->cancelfilter_toolButton->setEnabled(!tab->filters.isEmpty());
}

void DasjContentPanel::on_cancelfilter_toolButton_clicked()
{
    DasjContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    tab->filters.clear();
    refresh();
    ui->cancelfilter_toolButton->setEnabled(false);
}

// ---------------------------------------------------------------------------
// Archiving

void DasjContentPanel::on_enterArchives_toolButton_clicked()
{
    // Archiving needs the fonds, year and retention columns that init found; each missing one
    // stops with its own message.
    if (qzhColumnId.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("档案库中未配置[全宗号]"));
        return;
    }
    if (ndColumnId.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("档案库中未配置[年度]"));
        return;
    }
    if (bgqxColumnId.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("档案库中未配置[保管期限]"));
        return;
    }
    // Unlike the other handlers, this one uses UserDataForUI::of and returns quietly when there is
    // no user data, business object or tab.
    UserDataForUI* userdata = UserDataForUI::of(this);
    DasjContentPanelTabData* tab = currentTab();
    if (!userdata || !userdata->business || !tab)
        return;
    QList<int> rows;
    for (int row : tab->selectedRows()) {
        if (row < tab->levelData->records.size())
            rows.append(row);
    }
    if (rows.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QStringLiteral("未选项要归档的记录"));
        return;
    }
    // The fonds number comes from the level; the dialog only shows it, and this value is the one
    // written.
    const QString qzh = tab->levelCopy->getQZH();
    // One typed archive number fits one record only: with several records it is
    // not asked and not written.
    const QString askDh = rows.size() == 1 ? dhColumnId : QString();
    DasjMoveToArchiveDialog dialog;
    dialog.init(qzh, askDh, bgqxOptions);
    if (DesktopHooks::exec(&dialog) != 1)
        return;
    QString nd;
    QString bgqx;
    QString dh;
    dialog.getConfigure(nd, bgqx, dh);

    QProgressDialog progress(QStringLiteral("归档"), QStringLiteral("取消"), 0, rows.size());
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setBackgroundRole(QPalette::Window);
    progress.setWindowTitle(QStringLiteral("归档"));
    progress.setWindowModality(Qt::WindowModal);

    // Column ids and values are parallel: fonds, year, retention, plus the archive number only for
    // a single record whose number column is plain.
    QStringList columnIds{qzhColumnId, ndColumnId, bgqxColumnId};
    QStringList values{qzh, nd, bgqx};
    if (!askDh.isEmpty()) {
        columnIds << askDh;
        values << dh;
    }
    // Updates go through the level in the tree, not through the stripped copy.
    BuArchiveCategoryLevel business(userdata->business->session(), tab->treeLevel);
    QStringList ids;
    // Ids are collected before any row is removed, so the shifting rows below cannot change which
    // records are updated.
    for (int row : qAsConst(rows))
        ids.append(tab->levelData->records.at(row).sysId);
    int count = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const QString error = business.updateArchive(ids.at(i), columnIds, values, nullptr, true);
        // On an error the loop stops; records already archived stay out of the list.
        if (!error.isEmpty()) {
            progress.done(0);
            QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
            return;
        }
        tab->gridModel->beginUpdate();
        // Each archived record leaves the list at once; rows is ascending and count rows before it
        // are already gone, so rows 2, 5, 7 are removed at 2, 4 and 5.
        tab->levelData->records.removeAt(rows.at(i) - count);
        tab->gridModel->endUpdate();
        QApplication::processEvents();
        ++count;
        // A cancel is seen only after the current record was written and removed, so that record
        // is counted too.
        if (progress.wasCanceled()) {
            progress.done(0);
            showTotal(tab);
            return;
        }
        progress.setValue(count);
    }
    progress.done(0);
    showTotal(tab);
    QMessageBox::information(nullptr, QStringLiteral("提示"),
                             QStringLiteral("成功归档[") + QString::number(count) + QStringLiteral("]件"));
}
