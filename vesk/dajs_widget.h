#ifndef DAJS_WIDGET_H
#define DAJS_WIDGET_H

#include <QList>
#include <QWidget>

class BuVeskArchiveCategoryData;
class DajsContentPanel;
class VeskCategoryTreeViewModelItem;

QT_BEGIN_NAMESPACE
class Ui_DAJS_Widget;
QT_END_NAMESPACE

// The catalogue search module "dajs|": the shared category tree with check boxes
// and the search panel beside it.
class DAJS_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit DAJS_Widget(QWidget* parent = nullptr);
    ~DAJS_Widget() override;

    QString init();
    void switchMenuType();
    QList<BuVeskArchiveCategoryData*> getCheckedItem();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

    Ui_DAJS_Widget* ui = nullptr;
    DajsContentPanel* contentPanel = nullptr;

public slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);
};

#endif // DAJS_WIDGET_H
