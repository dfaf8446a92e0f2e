#ifndef DAJSFULL_WIDGET_H
#define DAJSFULL_WIDGET_H

#include <QList>
#include <QWidget>

class BuVeskArchiveCategoryData;
class DajsFullContentPanel;
class VeskCategoryTreeViewModelItem;

QT_BEGIN_NAMESPACE
class Ui_DAJSFULL_Widget;
QT_END_NAMESPACE

// The full-text search module "dajsfull|": the shared category tree with check boxes
// and the full-text search panel beside it.
class DAJSFULL_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit DAJSFULL_Widget(QWidget* parent = nullptr);
    ~DAJSFULL_Widget() override;

    QString init();
    void switchMenuType();
    QList<BuVeskArchiveCategoryData*> getCheckedItem();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

    Ui_DAJSFULL_Widget* ui = nullptr;
    DajsFullContentPanel* contentPanel = nullptr;

public slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);
};

#endif // DAJSFULL_WIDGET_H
