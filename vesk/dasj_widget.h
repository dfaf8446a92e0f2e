#ifndef DASJ_WIDGET_H
#define DASJ_WIDGET_H

#include <QWidget>

QT_BEGIN_NAMESPACE
class Ui_DASJ_Widget;
class QModelIndex;
class QTreeView;
QT_END_NAMESPACE

class DasjContentPanel;
class VeskCategoryTreeViewModelItem;

// The module page "档案收集": the shared category tree on the left and the
// collection panel of the chosen category on the right.
class DASJ_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit DASJ_Widget(QWidget* parent = nullptr);
    ~DASJ_Widget() override;

    QString init();
    void switchMenuType();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

    QTreeView* treeView() const;
    DasjContentPanel* panel() const { return contentPanel; }

public slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);

private:
    void removePanel();

    Ui_DASJ_Widget* ui;
    DasjContentPanel* contentPanel = nullptr;
};

#endif // DASJ_WIDGET_H
