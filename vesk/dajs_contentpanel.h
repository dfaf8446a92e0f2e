#ifndef DAJS_CONTENTPANEL_H
#define DAJS_CONTENTPANEL_H

#include "dajs_contentmodel.h"
#include "searchcontentpanel.h"

QT_BEGIN_NAMESPACE
class Ui_DajsContentPanel;
QT_END_NAMESPACE

// The right-hand area of the catalogue search page: the keyword row, the result
// table and its total.
class DajsContentPanel : public SearchContentPanel
{
    Q_OBJECT

public:
    explicit DajsContentPanel(QWidget* parent = nullptr);
    ~DajsContentPanel() override;

    // The keywords of a keyword line: the parts between plain spaces.
    static QStringList splitKeywords(const QString& text);

    void on_tableView_doubleClicked(const QModelIndex& index) override;

    Ui_DajsContentPanel* ui = nullptr;
    DajsContentModel model;

public slots:
    void on_search_toolButton_clicked();
};

#endif // DAJS_CONTENTPANEL_H
