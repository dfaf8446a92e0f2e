/*
 * Drives the dialog that edits one archive category. The constructor sets up validators,
 * stretching tables and hand-wired signals, and init() fills the level list. Each change of level
 * or tab then rebuilds only the tab in view through init_tab. Edits mark their level in
 * levelChanged through setChanged, which also enables Save and Apply. save() sends the flagged
 * levels to BuSysArchivesCategory from last to first and clears the flags, and isRefresh() tells
 * the caller whether anything was saved or is still unsaved.
 */
#include "xtsz_categorydialog.h"
#include "ui_xtsz_categorydialog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "desktophooks.h"
#include "userdataforui.h"

Xtsz_CategoryDialog::Xtsz_CategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::Xtsz_CategoryDialog)
    , category(category)
    , context(context)
{
    ui->setupUi(this);
    // The number fields of the reports tab share one validator.
    QRegularExpressionValidator* numbers
        = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(-?\\d+)(\\.\\d+)?$")), this);
    // The pattern takes an optional minus, digits and an optional fraction: "-12.5" and "7" pass,
    // while ".5" and "12." do not.
    ui->tab9_row_lineEdit->setValidator(numbers);
    ui->tab9_column_lineEdit->setValidator(numbers);
    ui->tab9_repeat_lineEdit->setValidator(numbers);
    ui->tab9_save_toolButton->hide();
    // Tables of names fill their width.
    for (QTableWidget* table :
         {ui->tab3_curlevellink_tableWidget, ui->tab3_nextlevellink_tableWidget, ui->tab7_comboboxSrc_tableWidget,
          ui->tab7_comboboxname_tableWidget, ui->tab7_comboboxcontent_tableWidget, ui->tab9_report_tableWidget,
          ui->tab9_ItemSrc_tableWidget, ui->tab10_orderConditionSrc_tableWidget, ui->tab10_orderCondition_tableWidget})
        table->horizontalHeader()->setStretchLastSection(true);
    // The item table of the reports tab and the per-row selectors are wired by hand.
    connect(ui->tab9_Item_tableWidget, &QTableWidget::cellChanged, this,
            &Xtsz_CategoryDialog::on_tab9_report_item_tableWidget_cellChanged);
    // The content table always shows the entries of the current option list.
    connect(ui->tab7_comboboxname_tableWidget, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                // Only a move to another row refreshes the content table; moving between columns
                // of the same row does not.
                if (row != previousRow)
                    showComboxContent();
            });
    // On a small screen the dialog keeps inside the available area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // A side shrinks only when it exceeds the screen's available size less 16 by 48 pixels: on
        // 1920 by 1040 the room is 1904 by 992, so a 1000 by 1200 dialog becomes 1000 by 992.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        if (width() > room.width() || height() > room.height())
            resize(qMin(width(), room.width()), qMin(height(), room.height()));
    }
}

Xtsz_CategoryDialog::~Xtsz_CategoryDialog()
{
    delete ui;
}

void Xtsz_CategoryDialog::init()
{
    // Without a category the list stays empty and no tab is built.
    if (!category)
        return;
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
        ui->listWidget->addItem(level->levelTemplate.name);
        // One flag per level, in list order, so a list row indexes both levelChanged and
        // category->levels.
        levelChanged.append(false);
    }
    init_combox();
    // Selecting row 0 fires currentRowChanged, which builds the tab in view for that level.
    if (ui->listWidget->count() > 0)
        ui->listWidget->setCurrentRow(0);
}

void Xtsz_CategoryDialog::init_tab(int index)
{
    // Tab index 0 to 9 maps to init_tab1 to init_tab10; any other index does nothing.
    switch (index) {
    case 0:
        init_tab1();
        break;
    case 1:
        init_tab2();
        break;
    case 2:
        init_tab3();
        break;
    case 3:
        init_tab4();
        break;
    case 4:
        init_tab5();
        break;
    case 5:
        init_tab6();
        break;
    case 6:
        init_tab7();
        break;
    case 7:
        init_tab8();
        break;
    case 8:
        init_tab9();
        break;
    case 9:
        init_tab10();
        break;
    default:
        break;
    }
}

void Xtsz_CategoryDialog::enableSaving()
{
    ui->save_pushButton->setEnabled(true);
    ui->apply_pushButton->setEnabled(true);
}

void Xtsz_CategoryDialog::setChanged(int levelIndex)
{
    // An out-of-range index, such as -1 when no level is selected, is ignored and does not enable
    // saving.
    if (levelIndex < 0 || levelIndex >= levelChanged.size())
        return;
    levelChanged[levelIndex] = true;
    enableSaving();
}

bool Xtsz_CategoryDialog::isChanged() const
{
    return comboListsChanged || levelChanged.contains(true);
}

bool Xtsz_CategoryDialog::isRefresh() const
{
    return saved || isChanged();
}

int Xtsz_CategoryDialog::currentLevelIndex() const
{
    return ui->listWidget->currentRow();
}

BuVeskArchiveCategoryLevelData* Xtsz_CategoryDialog::nextLevel() const
{
    const int row = currentLevelIndex();
    // nullptr when there is no category, no selection, or the selected level is the last.
    if (!category || row < 0 || row + 1 >= category->levels.size())
        return nullptr;
    return category->levels.at(row + 1);
}

QString Xtsz_CategoryDialog::save()
{
    // category must not be null here; a category without a company saves with an empty unit id.
    const QString unitId = category->company ? category->company->company.sysId : QString();
    BuSysArchivesCategory service(context->business->session(), unitId);
    bool withOptions = comboListsChanged;
    // Runs from the last level to the first, so withOptions, set only on the first pass, sends the
    // option lists with the last level. With three levels, only level 0 flagged and option lists
    // changed, level 2 is saved with the lists, level 1 is skipped and level 0 is saved alone. An
    // error returns at once, leaving every flag as it was.
    for (int i = category->levels.size() - 1; i >= 0; --i) {
        if (i < levelChanged.size() && (levelChanged.at(i) || withOptions)) {
            const QString error = service.save(category->levels.at(i), withOptions);
            if (!error.isEmpty())
                return error;
        }
        // The option lists go with the last level only.
        withOptions = false;
    }
    // Flags are cleared only once every save has succeeded.
    comboListsChanged = false;
    for (int i = 0; i < levelChanged.size(); ++i)
        levelChanged[i] = false;
    ui->save_pushButton->setEnabled(false);
    ui->apply_pushButton->setEnabled(false);
    saved = true;
    return QString();
}

void Xtsz_CategoryDialog::on_listWidget_currentRowChanged(int currentRow)
{
    if (currentRow < 0 || !category || currentRow >= category->levels.size())
        return;
    // The links tab needs a next level, so it is enabled only for rows before the last.
    ui->tabWidget->setTabEnabled(2, currentRow < ui->listWidget->count() - 1);
    // Every tab is marked unbuilt so that each rebuilds from the newly selected level.
    for (bool& built : tabBuilt)
        built = false;
    currentLevel = category->levels.at(currentRow);
    init_tab(ui->tabWidget->currentIndex());
}

void Xtsz_CategoryDialog::on_tabWidget_currentChanged(int index)
{
    init_tab(index);
}

void Xtsz_CategoryDialog::on_save_pushButton_clicked()
{
    if (!isChanged()) {
        done(0);
        return;
    }
    const QString error = save();
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    done(1);
}

void Xtsz_CategoryDialog::on_cancel_pushButton_clicked()
{
    // Only level flags prompt here; changed option lists alone close with 0.
    if (!levelChanged.contains(true)) {
        done(0);
        return;
    }
    if (DesktopHooks::ask(QStringLiteral("提示"), QStringLiteral("是否保存？"), QMessageBox::Information,
                          QMessageBox::NoButton)) {
        on_save_pushButton_clicked();
        return;
    }
    // Declining closes with 1 although nothing was saved; isRefresh() stays true because the level
    // flags remain set.
    done(1);
}

void Xtsz_CategoryDialog::on_apply_pushButton_clicked()
{
    // The dialog stays open; on failure the message is shown and the flags stay set.
    if (!isChanged())
        return;
    const QString error = save();
    if (!error.isEmpty())
        DesktopHooks::critical(nullptr, QStringLiteral("错误"), error);
}

void Xtsz_CategoryDialog::on_Xtsz_CategoryDialog_finished(int result)
{
    Q_UNUSED(result);
}

int Xtsz_CategoryDialog::rowOfCellWidget(QTableWidget* table, int column, const QObject* widget)
{
    if (!widget)
        return -1;
    // The first row whose cell widget matches wins.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->cellWidget(row, column) == widget)
            return row;
    }
    return -1;
}

QListWidgetItem* Xtsz_CategoryDialog::columnListItem(const BuSysArchiveColumnData& column)
{
    QListWidgetItem* item = new QListWidgetItem(column.name);
    item->setData(Qt::UserRole, column.sysId);
    // Without Qt::ItemIsEditable the caption cannot be edited in place.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem* Xtsz_CategoryDialog::columnTableItem(const BuSysArchiveColumnData& column)
{
    QTableWidgetItem* item = new QTableWidgetItem(column.name);
    item->setData(Qt::UserRole, column.sysId);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}
