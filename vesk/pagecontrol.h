#ifndef PAGECONTROL_H
#define PAGECONTROL_H

#include <QList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

// The page bar under a record list: the record count, page buttons with ellipses,
// previous and next, and a box to jump to a page. It holds no data: the owner
// sets count, page size and page with initPage and hears pageChanged.
class PageControl : public QWidget
{
    Q_OBJECT

public:
    explicit PageControl(QWidget* parent = nullptr);
    ~PageControl() override;

    void initPage(int total, int page, int pageSize);
    void setTotal(int total);
    void setCurrentPage(int page);
    void setCurrentPageEmitSignal(int page);
    void updatePageBtn();

    int currentPage() const { return current; }
    int pageCount() const { return count; }
    int pageSize() const { return size; }

    // Number of pages for a record count; a page size below 1 puts every
    // record on one page.
    static int pagesFor(int total, int pageSize);
    // Width of a page button showing the number.
    static int buttonWidth(int page);

signals:
    void pageChanged(int currentPage);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* initPushButton(const QString& text);
    void initPageBtnControl();
    void initJumpControl();
    void setHighlight(QPushButton* button, bool current);
    void setArrowActive(QPushButton* button, bool active);
    void showLastButton();
    void clampToLastPage(int page);

    QHBoxLayout* mainLayout = nullptr;
    QLabel* totalLabel = nullptr;
    QHBoxLayout* pageLayout = nullptr;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* firstButton = nullptr;
    QPushButton* lastButton = nullptr;
    QPushButton* leftEllipsis = nullptr;
    QPushButton* rightEllipsis = nullptr;
    bool leftEllipsisShown = false;
    bool rightEllipsisShown = false;
    QList<QPushButton*> middleButtons;
    QHBoxLayout* jumpLayout = nullptr;
    QLabel* jumpLabel = nullptr;
    QLineEdit* jumpEdit = nullptr;
    QLabel* pageLabel = nullptr;
    int current = 1;
    int size = 10;
    int count = 0;
};

#endif // PAGECONTROL_H
