#ifndef SEARCHCONTENTPANEL_H
#define SEARCHCONTENTPANEL_H

#include <QList>
#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QBoxLayout;
class QLabel;
class QTableView;
QT_END_NAMESPACE

class BuVeskArchiveCategoryData;
class BuVeskArchiveCategoryLevelData;
class SearchResultModel;

// What the right-hand areas of the catalogue search and the full-text search
// share: the keyword row's button, the input checks before a search, the result
// table with its total and the attachment viewer of a result row. The derived
// panel names the parts of its form after setupUi.
class SearchContentPanel : public QWidget
{
    Q_OBJECT

public:
    ~SearchContentPanel() override;

    // Makes the result table in the form's result row.
    QString init();
    void switchMenuType();

    // Connected to the result table when it is made (the table is not part of the
    // form, so it is no slot connected by name).
    virtual void on_tableView_doubleClicked(const QModelIndex& index) = 0;

    QTableView* tableView = nullptr;

public slots:
    void on_key_lineEdit_textChanged(const QString& text);

protected:
    // model is the derived panel's result model; only its address is kept here.
    SearchContentPanel(SearchResultModel* model, QWidget* parent);

    // The search button, the total label and the row the result table goes into.
    void setForm(QAbstractButton* searchButton, QLabel* totalLabel, QBoxLayout* resultRow);

    // The ticked categories to search; empty after the box that tells the user
    // what is missing: the keywords (when noKeywords) or a ticked category.
    QList<BuVeskArchiveCategoryData*> categoriesToSearch(bool noKeywords);

    // Runs search under the wait cursor, then shows the total and fits the columns.
    // search answers whether it ran to its end; the total of a search stopped
    // before its end says that the list is not complete.
    void runSearch(const std::function<bool()>& search);

    // Reads the electronic files of record recordId of level and shows them in
    // the attachment viewer; an error box when they cannot be read.
    void showAttachments(BuVeskArchiveCategoryLevelData* level, const QString& recordId);

private:
    SearchResultModel* resultModel = nullptr;
    QAbstractButton* searchButton = nullptr;
    QLabel* totalLabel = nullptr;
    QBoxLayout* resultRow = nullptr;
};

#endif // SEARCHCONTENTPANEL_H
