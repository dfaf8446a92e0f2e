#ifndef XTSZ_WIDGET_H
#define XTSZ_WIDGET_H

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include "datamodel/veskcategorytreeviewmodelitem.h"

QT_BEGIN_NAMESPACE
class Ui_XTSZ_Widget;
QT_END_NAMESPACE
class XtszContentPanel;

// The system settings page ("xtsz|"): the shared category tree (root, units and
// their categories) on the left and the action panel on the right, in a splitter.
class XTSZ_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit XTSZ_Widget(QWidget* parent = nullptr);
    ~XTSZ_Widget() override;

    // Creates the panel and shows the tree; needs the "UserDataForUI" property.
    QString init();
    void switchMenuType();
    // The page reload: the business layer's configuration tree and the tree model
    // are rebuilt from the database; every node taken from the old tree is
    // forgotten (the panel's clicked node, the context's current category).
    void refesh();
    void treeViewSelectedChanged(VeskCategoryTreeViewModelItem* item);

private slots:
    void on_m_archiveCategroy_treeView_clicked(const QModelIndex& index);
    void on_m_archiveCategroy_treeView_doubleClicked(const QModelIndex& index);

private:
    Ui_XTSZ_Widget* ui;
    XtszContentPanel* contentPanel = nullptr; // child widget
};

#endif // XTSZ_WIDGET_H
