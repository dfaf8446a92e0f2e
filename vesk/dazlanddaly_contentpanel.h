#ifndef DAZLANDDALY_CONTENTPANEL_H
#define DAZLANDDALY_CONTENTPANEL_H

#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "dazlanddaly_contentpaneltabdata.h"

#include "business/progresscallback.h"

QT_BEGIN_NAMESPACE
class Ui_DazlAndDalyContentPanel;
QT_END_NAMESPACE

class BuArchiveCategoryLevel;
class FileViewPanel;
class FullSearchText;
struct UserDataForUI;

// The record panel of the arrangement and utilisation page: the arranged records
// of the current category's levels, one level per tab, a page at a time, with
// the two toolbar rows of the modules, the link to a lower-level panel and the
// attachment preview it feeds.
class DazlAndDalyContentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DazlAndDalyContentPanel(QWidget* parent = nullptr);
    ~DazlAndDalyContentPanel() override;

    // Builds the tabs of the current category: level -1 all levels, 0 or 1 that level only.
    QString init(int level);
    // Shows the toolbar row of the current module, shaped for the current tab.
    void switchMenuType();
    // Reloads the tabs (only the current one when currentOnly) at page (from 1).
    // The level's total is counted afresh unless countTotal is false, which only
    // a page turn passes: the level and its filter are those of the last count.
    QString refresh(bool currentOnly, int page, bool countTotal = true);
    void setNextContentpanel(DazlAndDalyContentPanel* panel);
    void setLinkValues(int index, QStringList columnIds, QStringList values);
    void viewInBox(QStringList columnIds, QStringList values);
    void clearFilter();
    void clearContent(int index);
    void clearfileViewPanel();
    // The progress callback of the batch operations; context is a QProgressDialog*.
    static bool commonProgress(int value, void* context);

    // The bundle of the current tab, or null when the panel has no tab.
    DazlAndDalyContentPanelTabData* currentTab() const;

    // Full-text indexing of one record: extracts the text of its files (names
    // relative to folder) and writes its document; true when it was written.
    // On return the two lists are as they came in.
    bool doFullSearchIndex(FullSearchText& index, QStringList& fields, QStringList& values, QString& folder,
                           QStringList& files);
    static QString getPdfText(QString& path);
    static QString getTxtText(QString& path);
    static QString getOfdText(QString& path);
    // Text worker processes that read the files during full-text indexing; 0:
    // one per core, at most four.
    static int indexWorkers;

    FileViewPanel* fileViewPanel = nullptr; // not owned
    Ui_DazlAndDalyContentPanel* ui = nullptr;
    QList<DazlAndDalyContentPanelTabData*> tabs;
    DazlAndDalyContentPanel* nextContentpanel = nullptr; // not owned

public slots:
    void tabWidget_currentChanged(int index);
    void tableView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void tableView_selectionChanged();
    void onPageChanged(int currentPage);
    void onHeaderSectionClicked(int logicalIndex);
    void on_refresh_toolButton_clicked();
    void on_refresh_toolButton_2_clicked();
    void on_viewInBox_toolButton_clicked();
    void on_viewInBox_toolButton_2_clicked();
    void on_cancelfilter_toolButton_clicked();
    void on_pageControl_toolButton_clicked();
    void on_pageControl_toolButton_2_clicked();
    void on_add_toolButton_clicked();
    void on_insert_toolButton_clicked();
    void on_edit_toolButton_clicked();
    void on_show_toolButton_clicked();
    void showArchive(int row);
    void on_filter_toolButton_clicked();
    void on_print_toolButton_clicked();
    void on_delete_toolButton_clicked();
    void on_batchdelete_toolButton_clicked();
    void tableView_doubleClicked(const QModelIndex& index);
    void on_extractfrombox_toolButton_clicked();
    void on_attachFiles_toolButton_clicked();
    void on_unAttachFiles_toolButton_clicked();
    void on_uploadFiles_toolButton_clicked();
    void on_batchdownload_toolButton_clicked();
    void on_makeZiZhengNie_toolButton_clicked();
    void on_makeFillZero_toolButton_clicked();
    void on_makeCombine_toolButton_clicked();
    void on_makeDH_toolButton_clicked();
    void on_makefullsearchIndex_toolButton_clicked();
    void on_importWPS_toolButton_clicked();
    void on_exportWPS_toolButton_clicked();
    void on_adjustOrder_toolButton_clicked();
    void on_makeInBox_toolButton_clicked();

private:
    void pageControl_enable(bool paged);
    // Loads page (from 1) of a tab; a failed load is shown in an error box. The
    // tab's total is counted too, unless countTotal is false and the tab was loaded
    // before: then the total of the last count stands.
    void loadTab(DazlAndDalyContentPanelTabData* tab, int page, UserDataForUI* userdata, bool countTotal = true);
    void showPageControl(DazlAndDalyContentPanelTabData* tab, bool withButtons);
    void resizeColumns(DazlAndDalyContentPanelTabData* tab);
    void setTotalLabel();
    // The link values of a record of the tab: the child columns and the record's values.
    void linkValues(DazlAndDalyContentPanelTabData* tab, int row, QStringList& columnIds, QStringList& values) const;
    void viewInBoxClicked(bool checked);
    void reloadCurrentUnderWaitCursor();
    bool isSplit(UserDataForUI* userdata) const;
    void applyArrangementRules(DazlAndDalyContentPanelTabData* tab, bool lastTab, bool firstTab,
                               UserDataForUI* userdata);
    void applyUtilisationRules(DazlAndDalyContentPanelTabData* tab, bool lastTab, UserDataForUI* userdata);

    // One renumbering pass over the ids under its own progress dialog; cancelled
    // tells whether the user stopped it.
    QString runRenumbering(const QString& title, const QStringList& ids,
                           QString (BuArchiveCategoryLevel::*operation)(QStringList, ProgressCallback, void*),
                           bool* cancelled);
    void renumber(const QString& question, const QString& title,
                  QString (BuArchiveCategoryLevel::*operation)(QStringList, ProgressCallback, void*),
                  const QString& result);
    // The folder of the tab's category (BuPath::categoryFolder); "" after
    // telling the user why it is refused.
    QString categoryFolder(DazlAndDalyContentPanelTabData* tab, UserDataForUI* userdata) const;
    // Clears the marks of rows whose index documents went with their files.
    void forgetIndexed(DazlAndDalyContentPanelTabData* tab, const QList<int>& rows);
    // Changes the tab's loaded records in place (between its model's reset
    // bracket); the records selected before stay selected.
    void changeRecords(DazlAndDalyContentPanelTabData* tab, const std::function<void()>& change);
    // After a reset of a tab's records (which drops the view's selection
    // silently) the label and the buttons follow the selection left.
    void recordsReset(DazlAndDalyContentPanelTabData* tab);
    // False, after telling the user, when an operation has no record to work on.
    static bool anyRecord(const QList<int>& rows);

    // Runs the record entry form on the current tab.
    void openEntryForm(const QString& title, const QString& mode, int row);

    // Keeps the toolbar's scroll area at the height of the shown row, plus the
    // scroll bar when the row is wider than the panel; after every change of
    // the rows' buttons and every resize.
    void fitToolbar();
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool tabSignalConnected = false;
    bool keepingSelection = false;
};

#endif // DAZLANDDALY_CONTENTPANEL_H
