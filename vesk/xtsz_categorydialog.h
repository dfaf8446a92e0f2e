#ifndef XTSZ_CATEGORYDIALOG_H
#define XTSZ_CATEGORYDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include "datamodel/buarchivedata.h"

QT_BEGIN_NAMESPACE
class QListWidget;
class QListWidgetItem;
class QTableWidget;
class QTableWidgetItem;
class QComboBox;
namespace Ui {
class Xtsz_CategoryDialog;
}
QT_END_NAMESPACE

struct UserDataForUI;

// The modal dialog in which the administrator configures one archive category
// level by level: columns, views, links, automatic numbering, zero filling,
// combined columns, option lists, attachment file names, reports and default
// sort. Every edit is written at once into the category node of the live
// configuration tree; saving sends the changed levels to the store. Unsaved
// edits are thrown away by the caller's reload, which isRefresh() asks for.
class Xtsz_CategoryDialog : public QDialog
{
    Q_OBJECT

public:
    Xtsz_CategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context, QWidget* parent = nullptr);
    ~Xtsz_CategoryDialog() override;

    void init();
    void init_combox();
    void init_tab(int index);
    void setChanged(int levelIndex);
    bool isChanged() const;
    bool isRefresh() const;
    QString save();

    // A column shown in a list or table: its caption, its id under Qt::UserRole,
    // selectable and enabled, not editable.
    static QListWidgetItem* columnListItem(const BuSysArchiveColumnData& column);
    static QTableWidgetItem* columnTableItem(const BuSysArchiveColumnData& column);

public slots:
    void on_listWidget_currentRowChanged(int currentRow);
    void on_tabWidget_currentChanged(int index);
    void on_save_pushButton_clicked();
    void on_cancel_pushButton_clicked();
    void on_apply_pushButton_clicked();
    void on_Xtsz_CategoryDialog_finished(int result);

    // 字段
    void init_tab1();
    void tab1_save();
    void on_tab1_add_toolButton_clicked();
    void on_tab1_remove_toolButton_clicked();
    void on_tab1_tableWidget_cellChanged(int row, int column);
    void tab1_comboBox_currentIndexChanged(int index);
    void tab1_checkbox_stateChanged(int state);

    // 视图
    void init_tab2();
    void tab2_save(int view);
    void on_tab2_show_listWidget_currentRowChanged(int row);
    void on_tab2_show_selected_listWidget_currentRowChanged(int row);
    void on_tab2_input_listWidget_currentRowChanged(int row);
    void on_tab2_input_selected_listWidget_currentRowChanged(int row);
    void on_tab2_search_listWidget_currentRowChanged(int row);
    void on_tab2_search_selected_listWidget_currentRowChanged(int row);
    void on_tab2_showin_pushButton_clicked();
    void on_tab2_showout_pushButton_clicked();
    void on_tab2_showup_pushButton_clicked();
    void on_tab2_showdown_pushButton_clicked();
    void on_tab2_inputinpushButton_clicked();
    void on_tab2_inputout_pushButton_clicked();
    void on_tab2_inputup_pushButton_clicked();
    void on_tab2_inputdown_pushButton_clicked();
    void on_tab2_searchin_pushButton_clicked();
    void on_tab2_searchout_pushButton_clicked();
    void on_tab2_searchup_pushButton_clicked();
    void on_tab2_searchdown_pushButton_clicked();

    // 关联
    void init_tab3();
    void tab3_save();
    void on_tab3_movein_pushButton_clicked();
    void on_tab3_moveout_pushButton_clicked();

    // 自增
    void init_tab4();
    void tab4_save();
    void on_tab4_inc_listWidget_currentRowChanged(int currentRow);
    void on_tab4_incIn_pushButton_clicked();
    void on_tab4_incOut_pushButton_clicked();
    void on_tab4_incConditionIn_pushButton_clicked();
    void on_tab4_incConditionOut_pushButton_clicked();

    // 补零
    void init_tab5();
    void tab5_save();
    void on_tab5_zero_tableWidget_cellChanged(int row, int column);

    // 组合
    void init_tab6();
    void tab6_save();
    void on_tab6_combine_listWidget_currentRowChanged(int currentRow);
    void on_tab6_combineIn_pushButton_clicked();
    void on_tab6_combinOut_pushButton_clicked();
    void on_tab6_combinConditionIn_pushButton_clicked();
    void on_tab6_combinConditionOut_pushButton_clicked();
    void on_tab6_combinestrringin_pushButton_clicked();

    // 选择
    void init_tab7();
    void tab7_save();
    void combox_save();
    void on_tab7_newcombox_pushButton_clicked();
    void on_tab7_removecombox_pushButton_clicked();
    void on_tab7_comboboxname_tableWidget_itemClicked(QTableWidgetItem* item);
    void on_tab7_comboboxname_tableWidget_cellChanged(int row, int column);
    void on_tab7_newcontent_pushButton_clicked();
    void on_tab7_removecontent_pushButton_clicked();
    void on_tab7_comboboxcontent_tableWidget_cellChanged(int row, int column);
    void on_tab7_comboxin_pushButton_clicked();
    void on_tab7_comboxout_pushButton_clicked();

    // 电子文件
    void init_tab8();
    void tab8_save();
    void on_tab8_fileinConditionIn_pushButton_clicked();
    void on_tab8_fileConditionOut_pushButton_clicked();
    void on_tab8_filestrringin_pushButton_clicked();

    // 报表
    void init_tab9();
    void tab9_init_report_items(BuSysArchiveReportData& report);
    void tab9_save();
    void on_tab9_report_tableWidget_itemClicked(QTableWidgetItem* item);
    void on_tab9_edit_toolButton_clicked();
    void on_tab9_save_toolButton_clicked();
    void on_tab9_add_toolButton_clicked();
    void on_tab9_remove_toolButton_clicked();
    void on_tab9_movein_toolButton_clicked();
    void on_tab9_moveout_toolButton_clicked();
    void on_tab9_selectedxlsx_pushButton_clicked();
    void tab9_item_comboBox_currentIndexChanged(int index);

    // 排序
    void init_tab10();
    void tab10_save();
    void on_tab10_orderinConditionIn_pushButton_clicked();
    void on_tab10_orderConditionOut_pushButton_clicked();
    void tab10_order_comboBox_currentIndexChanged(int index);

private:
    // The row of the table whose cell at column holds widget; -1 when none does.
    static int rowOfCellWidget(QTableWidget* table, int column, const QObject* widget);
    void tab1_appendRow(const BuSysArchiveColumnData& column);
    int currentLevelIndex() const;
    BuVeskArchiveCategoryLevelData* nextLevel() const;
    void enableSaving();
    void showComboxContent();
    void showShownComboxRow(int row);
    bool renameCombox(int row);
    void tab2_move(QListWidget* from, QListWidget* to, int view);
    void tab2_shift(QListWidget* list, int step, int view);
    bool tab9_readReport(BuSysArchiveReportData& report);
    QComboBox* tab9_printTypeBox(const QString& printType);

public:
    // Connected by hand to the cellChanged signal of the item table
    // (tab9_Item_tableWidget), whose name it does not carry: as a plain member
    // function it is left alone by the connection of slots by name.
    void on_tab9_report_item_tableWidget_cellChanged(int row, int column);

    Ui::Xtsz_CategoryDialog* ui = nullptr;
    BuVeskArchiveCategoryData* category = nullptr; // not owned, edited in place
    UserDataForUI* context = nullptr;              // not owned
    bool comboListsChanged = false;
    QList<bool> levelChanged;
    BuVeskArchiveCategoryLevelData* currentLevel = nullptr;
    bool tabBuilt[10] = {false, false, false, false, false, false, false, false, false, false};
    bool saved = false;
    int shownReport = -1;

private:
    int shownComboxRow = -1; // row of the option-list name table whose entries the content table shows
};

#endif // XTSZ_CATEGORYDIALOG_H
