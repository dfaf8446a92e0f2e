#ifndef DAJS_CONTENTPANEL_H
#define DAJS_CONTENTPANEL_H

#include <QWidget>

#include "dajs_contentmodel.h"

QT_BEGIN_NAMESPACE
class Ui_DajsContentPanel;
class QTableView;
QT_END_NAMESPACE

// The right-hand area of the catalogue search page: the keyword row, the result
// table and its total.
class DajsContentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DajsContentPanel(QWidget* parent = nullptr);
    ~DajsContentPanel() override;

    QString init();
    void switchMenuType();

    // The keywords of a keyword line: the parts between plain spaces.
    static QStringList splitKeywords(const QString& text);

    // Connected to the result table when it is made (the table is not part of the
    // form, so it is no slot connected by name).
    void on_tableView_doubleClicked(const QModelIndex& index);

    Ui_DajsContentPanel* ui = nullptr;
    DajsContentModel model;
    QTableView* tableView = nullptr;

public slots:
    void on_key_lineEdit_textChanged(const QString& text);
    void on_search_toolButton_clicked();
};

#endif // DAJS_CONTENTPANEL_H
