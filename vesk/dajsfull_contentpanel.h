#ifndef DAJSFULL_CONTENTPANEL_H
#define DAJSFULL_CONTENTPANEL_H

#include <QWidget>

#include "dajsfull_contentmodel.h"

QT_BEGIN_NAMESPACE
class Ui_DajsFullContentPanel;
class QTableView;
QT_END_NAMESPACE

class BuVeskArchiveCategoryLevelData;
class VeskArchiveLevelRecordData;

// The right-hand area of the full-text search page: the search text, the hits
// and their total.
class DajsFullContentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DajsFullContentPanel(QWidget* parent = nullptr);
    ~DajsFullContentPanel() override;

    QString init();
    void switchMenuType();

    // The level of the hit's category that holds the record, with the record read
    // from the database; "" or the error of the hit's own level when no level
    // holds it (the record was deleted after it was indexed).
    static QString findRecord(void* session, const DajsFullContentRecord& hit, BuVeskArchiveCategoryLevelData** level,
                              VeskArchiveLevelRecordData& record);

    // Connected to the result table when it is made (the table is not part of the
    // form, so it is no slot connected by name).
    void on_tableView_doubleClicked(const QModelIndex& index);

    Ui_DajsFullContentPanel* ui = nullptr;
    DajsFullContentModel model;
    QTableView* tableView = nullptr;

public slots:
    void on_key_lineEdit_textChanged(const QString& text);
    void on_search_toolButton_clicked();
};

#endif // DAJSFULL_CONTENTPANEL_H
