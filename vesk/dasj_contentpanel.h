#ifndef DASJ_CONTENTPANEL_H
#define DASJ_CONTENTPANEL_H

#include <QList>
#include <QString>
#include <QWidget>

#include "dasj_contentpaneltabdata.h"
#include "datamodel/busyscomboxdata.h"

QT_BEGIN_NAMESPACE
class Ui_DasjContentPanel;
class QItemSelection;
class QModelIndex;
QT_END_NAMESPACE

// The record panel of the collection page: the collection pool of the chosen
// category's last level, shown through a private copy of the level without
// links, zero filling, combining, attachment names and numbering-role columns,
// with the toolbar of the collection operations.
class DasjContentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DasjContentPanel(QWidget* parent = nullptr);
    ~DasjContentPanel() override;

    QString init();
    QString refresh();
    void switchMenuType();
    static bool commonProgress(int value, void* context);

    // The tab now shown, or null.
    DasjContentPanelTabData* currentTab() const;

    QList<DasjContentPanelTabData*> tabs;
    QString qzhColumnId;
    QString ndColumnId;
    QString bgqxColumnId;
    QString dhColumnId;
    QList<BuSysComboxData> bgqxOptions;
    int collectionZoneMarker = 1000000000;

    // Connected by init to the tab's view.
    void on_tableView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void on_tableView_doubleClicked(const QModelIndex& index);
    void showArchive(int row);

public slots:
    void on_tabWidget_currentChanged(int index);
    void on_add_toolButton_clicked();
    void on_insert_toolButton_clicked();
    void on_edit_toolButton_clicked();
    void on_show_toolButton_clicked();
    void on_delete_toolButton_clicked();
    void on_batchdelete_toolButton_clicked();
    void on_refresh_toolButton_clicked();
    void on_filter_toolButton_clicked();
    void on_cancelfilter_toolButton_clicked();
    void on_enterArchives_toolButton_clicked();
    void on_importWPS_toolButton_clicked();
    void on_exportWPS_toolButton_clicked();
    void on_adjustOrder_toolButton_clicked();

private:
    // Loads the tab's records with its filters and the chosen second-level node;
    // a failed load is shown.
    void load(DasjContentPanelTabData* tab);
    void openForm(const QString& title, const QString& mode, int row);
    void resizeColumns(DasjContentPanelTabData* tab);
    void showTotal(DasjContentPanelTabData* tab);
    // After every reset of the tab's records (which drops the view's selection
    // silently) the total, the selection label and the buttons follow them.
    void recordsReset(DasjContentPanelTabData* tab);
    bool ask(const QString& text);

    Ui_DasjContentPanel* ui;
};

#endif // DASJ_CONTENTPANEL_H
