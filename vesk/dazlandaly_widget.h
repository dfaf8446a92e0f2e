#ifndef DAZLANDALY_WIDGET_H
#define DAZLANDALY_WIDGET_H

#include <QWidget>

QT_BEGIN_NAMESPACE
class Ui_DAZLandLY_Widget;
class QSplitter;
QT_END_NAMESPACE

class DazlAndDalyContentPanel;
class FileViewPanel;
class VeskCategoryTreeViewModelItem;

// The page shared by arrangement ("dazl|") and utilisation ("daly|"): the shared
// category tree and, beside it, the record panel of the chosen category, or for
// split-layout categories an upper-level and a lower-level panel with the
// attachment preview.
class DAZLandLY_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit DAZLandLY_Widget(QWidget* parent = nullptr);
    ~DAZLandLY_Widget() override;

    QString init();
    void switchMenuType();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

    Ui_DAZLandLY_Widget* ui = nullptr;
    DazlAndDalyContentPanel* contentPanel = nullptr;
    DazlAndDalyContentPanel* secondPanel = nullptr;
    FileViewPanel* fileViewPanel = nullptr;
    QSplitter* panelSplitter = nullptr;

public slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);

private:
    DazlAndDalyContentPanel* newPanel(int level);
    void reloadInPlace();
    void removeLayout();
    void rebuildLayout(DazlAndDalyContentPanel* first, DazlAndDalyContentPanel* second);
};

#endif // DAZLANDALY_WIDGET_H
