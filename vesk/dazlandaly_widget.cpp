/*
 * Page that puts the category tree beside one or two record panels and rebuilds them as the tree's
 * selection changes. A tree click reaches treeViewSelectedChanged, which either reloads the panels
 * already shown (same category) or deletes the splitter holding them and builds new panels. Split
 * categories get a first panel showing only level 0, a second showing only level 1, and a file
 * preview; the first panel is told about the second. The user data attached to the page is shared
 * with every panel: currentCategory, jgwtName and jgwtCode are set before a panel is built,
 * because the panel reads them in init and when loading.
 */
#include "dazlandaly_widget.h"
#include "ui_dazlandaly_widget.h"

#include "dazlanddaly_contentpanel.h"
#include "fileviewpanel.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include "business/business.h"

#include <QSplitter>

namespace {

// Categories of this template always take the split layout, whatever the template's own splitWin
// flag says.
const QString personnelTemplateId = QStringLiteral("00000001-0005-0000-0000-000000000000");

} // namespace

DAZLandLY_Widget::DAZLandLY_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DAZLandLY_Widget)
{
    ui->setupUi(this);
    // Puts the tree and the right-hand area side by side in the page's outer layout.
    SearchPageSupport::splitTreeAndArea(this, ui->m_archiveCategroy_treeView, ui->right_widget,
                                        ui->big_horizontalLayout);
}

DAZLandLY_Widget::~DAZLandLY_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete ui;
}

QString DAZLandLY_Widget::init()
{
    // Without a business object the tree gets no model; both paths return an empty string.
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!userdata->business)
        return QString();
    VeskCategoryTreeViewModel* model = userdata->business->getCategoryTreeViewModel();
    // The flags are set on the model before the view takes it.
    model->setShowJGWT(true);
    model->setCheckable(false);
    ui->m_archiveCategroy_treeView->setModel(model);
    // Depth 1 opens the top two levels of the tree.
    ui->m_archiveCategroy_treeView->expandToDepth(1);
    return QString();
}

// A level of -1 builds one tab per category level; 0 or 1 builds only that level's tab. The user
// data must be attached before init, which reads currentCategory through it. switchMenuType comes
// after init because it needs a current tab.
DazlAndDalyContentPanel* DAZLandLY_Widget::newPanel(int level)
{
    auto* panel = new DazlAndDalyContentPanel(this);
    UserDataForUI::attach(panel, UserDataForUI::of(this));
    panel->init(level);
    panel->switchMenuType();
    return panel;
}

void DAZLandLY_Widget::treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item)
{
    if (!item)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    // A category node clears any second-directory filter that an earlier node set.
    if (item->type == VeskCategoryTreeViewModelItem::Category) {
        auto* category = static_cast<BuVeskArchiveCategoryData*>(item->data);
        userdata->jgwtName.clear();
        userdata->jgwtCode.clear();
        // Clicking the category already shown keeps its panels: filters are dropped and page 1 is
        // reloaded with a fresh count.
        if (contentPanel && category == userdata->currentCategory) {
            reloadInPlace();
            return;
        }
        userdata->currentCategory = category;
        const QString templateId = category->category.templateId;
        const bool split = templateId == personnelTemplateId
                           || (userdata->business && userdata->business->archiveData.getTemplate(templateId).splitWin);
        // Example: a split category with three levels gets a panel with only level 0 and a panel
        // with only level 1; otherwise one panel gets tabs for all three levels.
        DazlAndDalyContentPanel* first = newPanel(split ? 0 : -1);
        DazlAndDalyContentPanel* second = nullptr;
        if (split) {
            second = newPanel(1);
            // Selecting a single row in the first panel then loads that row's children into the
            // second.
            first->setNextContentpanel(second);
        }
        rebuildLayout(first, second);
        return;
    }
    // A second-directory node sits under its category; its name and code become the filter that
    // each load passes to the store.
    if (item->type == VeskCategoryTreeViewModelItem::SecondDir) {
        auto* node = static_cast<BuVeskArchiveCategorySecondDirData*>(item->data);
        auto* category = item->parent ? static_cast<BuVeskArchiveCategoryData*>(item->parent->data) : nullptr;
        if (!node || !category)
            return;
        userdata->jgwtName = node->combox.name;
        userdata->jgwtCode = node->combox.code;
        if (contentPanel && category == userdata->currentCategory) {
            reloadInPlace();
            return;
        }
        userdata->currentCategory = category;
        // A second-directory node always gets the single-panel layout, even for a split category.
        rebuildLayout(newPanel(-1), nullptr);
        return;
    }
    // Any other node type, or a second-directory node with no data or parent, removes the panels.
    removeLayout();
}

void DAZLandLY_Widget::reloadInPlace()
{
    // secondPanel is null outside the split layout and is skipped.
    for (DazlAndDalyContentPanel* panel : {contentPanel, secondPanel}) {
        if (!panel)
            continue;
        panel->clearFilter();
        panel->switchMenuType();
        panel->refresh(false, 1);
    }
}

void DAZLandLY_Widget::removeLayout()
{
    // The panels and the preview were added to the splitter, so deleting it deletes them too; the
    // pointers are reset so later calls never reach deleted widgets.
    if (!panelSplitter)
        return;
    ui->right_horizontalLayout->removeWidget(panelSplitter);
    delete panelSplitter;
    panelSplitter = nullptr;
    contentPanel = nullptr;
    secondPanel = nullptr;
    fileViewPanel = nullptr;
}

void DAZLandLY_Widget::rebuildLayout(DazlAndDalyContentPanel* first, DazlAndDalyContentPanel* second)
{
    removeLayout();
    UserDataForUI* userdata = VESK_USERDATA(this);
    panelSplitter = new QSplitter(Qt::Horizontal, ui->right_widget);
    panelSplitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: cyan }"));
    panelSplitter->addWidget(first);
    contentPanel = first;
    if (second) {
        panelSplitter->addWidget(second);
        // The preview exists only in the split layout and serves the second panel's single
        // selection.
        fileViewPanel = new FileViewPanel(userdata->business ? userdata->business->getUseLoginId() : QString(), this);
        panelSplitter->addWidget(fileViewPanel);
        secondPanel = second;
        second->fileViewPanel = fileViewPanel;
        // Under the "dazl|" menu the preview is hidden and the second panel gets no handle to it.
        if (userdata->currentMenu == QLatin1String("dazl|")) {
            fileViewPanel->hide();
            second->fileViewPanel = nullptr;
        }
        // The splitter shares space in proportion: the panels get a quarter each and the preview
        // half.
        panelSplitter->setSizes({15000, 15000, 30000});
    }
    ui->right_horizontalLayout->addWidget(panelSplitter);
}

void DAZLandLY_Widget::switchMenuType()
{
    if (contentPanel)
        contentPanel->switchMenuType();
    if (secondPanel)
        secondPanel->switchMenuType();
    // The preview is hidden on every menu switch and reconnected only outside "dazl|"; it shows
    // again at the next single selection in the second panel.
    if (!fileViewPanel)
        return;
    UserDataForUI* userdata = UserDataForUI::of(this);
    if (!userdata)
        return;
    fileViewPanel->hide();
    if (secondPanel)
        secondPanel->fileViewPanel = userdata->currentMenu != QLatin1String("dazl|") ? fileViewPanel : nullptr;
}

void DAZLandLY_Widget::on_m_archiveCategroy_treeView_clicked(const QModelIndex& index)
{
    // The cursor in place before the click comes back once the panels have been rebuilt.
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    // The model's items are carried as internal pointers of its indexes.
    treeViewSelectedChanged(static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer()));
    setCursor(previous);
}

void DAZLandLY_Widget::on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index)
{
    on_m_archiveCategroy_treeView_clicked(index);
}
