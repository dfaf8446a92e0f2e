#ifndef MODULEPLACEHOLDER_H
#define MODULEPLACEHOLDER_H

#include <QWidget>

#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_ModulePlaceholder;
class QTreeView;
class QLayout;
QT_END_NAMESPACE

// The common frame of a module page that offers only its category tree yet: the
// shared tree on the left and, on the right, the module's name and a note on what
// the page will hold.
class ModulePlaceholder : public QWidget
{
    Q_OBJECT

public:
    ModulePlaceholder(const QString& title, const QString& note, QWidget* parent);
    ~ModulePlaceholder() override;

    QTreeView* treeView() const;
    QLayout* rightLayout() const;
    QString title() const;
    void setTitle(const QString& title);

protected:
    // Binds the shared category tree model of the context's Business to the tree.
    void bindTree(UserDataForUI* userdata, bool showSecondLevel, bool checkable);

private:
    Ui_ModulePlaceholder* ui;
};

#endif // MODULEPLACEHOLDER_H
