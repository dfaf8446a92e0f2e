#ifndef DAJSFULL_CONTENTPANEL_H
#define DAJSFULL_CONTENTPANEL_H

#include "dajsfull_contentmodel.h"
#include "searchcontentpanel.h"

QT_BEGIN_NAMESPACE
class Ui_DajsFullContentPanel;
QT_END_NAMESPACE

class BuVeskArchiveCategoryLevelData;
class VeskArchiveLevelRecordData;

// The right-hand area of the full-text search page: the search text, the hits
// and their total.
class DajsFullContentPanel : public SearchContentPanel
{
    Q_OBJECT

public:
    explicit DajsFullContentPanel(QWidget* parent = nullptr);
    ~DajsFullContentPanel() override;

    // The level of the hit's category that holds the record, with the record read
    // from the database; "" or the error of the hit's own level when no level
    // holds it (the record was deleted after it was indexed).
    static QString findRecord(void* session, const DajsFullContentRecord& hit, BuVeskArchiveCategoryLevelData** level,
                              VeskArchiveLevelRecordData& record);

    void on_tableView_doubleClicked(const QModelIndex& index) override;

    Ui_DajsFullContentPanel* ui = nullptr;
    DajsFullContentModel model;

public slots:
    void on_search_toolButton_clicked();
};

#endif // DAJSFULL_CONTENTPANEL_H
