/*
 * Builds a pagination bar: a total label, then previous/first/ellipsis/five
 * middle/ellipsis/last/next buttons, then a "go to page" edit. State is the page size, the page
 * count and the current page. initPage sets all three, and setTotal only the count. Clicks on the
 * buttons and Return in the edit are caught in eventFilter, not through signals. Each request
 * passes through setCurrentPageEmitSignal, which emits pageChanged and then moves the highlight
 * and the window of middle buttons.
 */
#include "pagecontrol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {
// This property name matches the style sheet selector QPushButton[currentPage="true"], so setting
// it to "true" highlights a button.
const char kCurrentPage[] = "currentPage";
}

PageControl::PageControl(QWidget* parent)
    : QWidget(parent)
{
    const QString font = QStringLiteral("\"Microsoft YaHei\"");
    setStyleSheet(
        QStringLiteral("QPushButton{border:1px solid #eeeeee;background:#ffffff;border-radius:5px;font-family:") + font
        + QStringLiteral(";font-size:13px;}") + QStringLiteral("QPushButton:hover{background: #01048a;color:#ffffff}")
        + QStringLiteral("QPushButton[currentPage=\"true\"]{background: #01048a;color:#ffffff;border-radius:5px;}")
        + QStringLiteral("QLabel{font-family:") + font + QStringLiteral(";font-size:13px;}")
        + QStringLiteral("QLineEdit{border-radius:5px;border:1px solid #eeeeee;font-family:") + font
        + QStringLiteral(";font-size:13px;}"));
    mainLayout = new QHBoxLayout;
    mainLayout->setSpacing(8);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    totalLabel = new QLabel(this);
    mainLayout->addStretch(1);
    mainLayout->addWidget(totalLabel);
    initPageBtnControl();
    initJumpControl();
    mainLayout->addLayout(pageLayout);
    mainLayout->addLayout(jumpLayout);
    setLayout(mainLayout);
}

PageControl::~PageControl()
{
    // Buttons, labels, the box and the layouts are children of the widget and
    // its layout; they go with it.
}

QPushButton* PageControl::initPushButton(const QString& text)
{
    QPushButton* button = new QPushButton(text, this);
    button->setFixedSize(35, 35);
    // Clicks are read in eventFilter from mouse releases; no clicked() signal is connected.
    button->installEventFilter(this);
    return button;
}

void PageControl::initPageBtnControl()
{
    pageLayout = new QHBoxLayout;
    pageLayout->setSpacing(8);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    prevButton = initPushButton(QStringLiteral("<"));
    firstButton = initPushButton(QStringLiteral("1"));
    leftEllipsis = initPushButton(QStringLiteral("..."));
    for (int i = 0; i < 5; ++i) {
        QPushButton* button = initPushButton(QString());
        button->setCursor(Qt::PointingHandCursor);
        middleButtons.append(button);
    }
    rightEllipsis = initPushButton(QStringLiteral("..."));
    lastButton = initPushButton(QString());
    nextButton = initPushButton(QStringLiteral(">"));
    pageLayout->addWidget(prevButton);
    pageLayout->addWidget(firstButton);
    pageLayout->addWidget(leftEllipsis);
    for (QPushButton* button : qAsConst(middleButtons))
        pageLayout->addWidget(button);
    pageLayout->addWidget(rightEllipsis);
    pageLayout->addWidget(lastButton);
    pageLayout->addWidget(nextButton);
}

void PageControl::initJumpControl()
{
    jumpLayout = new QHBoxLayout;
    jumpLayout->setSpacing(5);
    jumpLayout->setContentsMargins(0, 0, 0, 0);
    jumpLabel = new QLabel(QStringLiteral(" 前往"), this);
    jumpLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    jumpLabel->setFixedHeight(35);
    jumpEdit = new QLineEdit(this);
    jumpEdit->setFixedSize(50, 35);
    jumpEdit->setAlignment(Qt::AlignCenter);
    // The edit accepts only 1 to 10000000; a value above the page count is pulled back to the last
    // page by setCurrentPage.
    jumpEdit->setValidator(new QIntValidator(1, 10000000, jumpEdit));
    jumpEdit->installEventFilter(this);
    pageLabel = new QLabel(QStringLiteral("页     "), this);
    pageLabel->setFixedHeight(35);
    jumpLayout->addWidget(jumpLabel);
    jumpLayout->addWidget(jumpEdit);
    jumpLayout->addWidget(pageLabel);
}

int PageControl::pagesFor(int total, int pageSize)
{
    // No records give 0 pages, and a page size below 1 gives one page.
    if (total <= 0)
        return 0;
    if (pageSize < 1)
        return 1;
    // This is a ceiling division done in 64 bits so total + pageSize - 1 cannot overflow int; e.g.
    // 25 records of 10 give (25+9)/10 = 3.
    return static_cast<int>((static_cast<qint64>(total) + pageSize - 1) / pageSize);
}

int PageControl::buttonWidth(int page)
{
    const int digits = QString::number(page).size();
    // Up to two digits keep the fixed 35 px; from three digits on it is 12 px per digit minus 1,
    // e.g. 1000 gives 47 px.
    return digits <= 2 ? 35 : 12 * digits - 1;
}

void PageControl::setHighlight(QPushButton* button, bool current)
{
    button->setProperty(kCurrentPage, current ? QStringLiteral("true") : QStringLiteral("false"));
    // A property selector in a style sheet is only re-evaluated on polish, so the button is
    // unpolished and polished again.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

void PageControl::setArrowActive(QPushButton* button, bool active)
{
    // The checkable flag marks an active arrow; eventFilter ignores prev/next unless it is set.
    button->setCheckable(active);
    button->setCursor(active ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
}

void PageControl::showLastButton()
{
    // With 0 or 1 pages the first button already covers page 1, so the last button is hidden.
    if (count < 2) {
        lastButton->hide();
        return;
    }
    lastButton->setText(QString::number(count));
    lastButton->setFixedWidth(buttonWidth(count));
    lastButton->show();
}

void PageControl::initPage(int total, int page, int pageSize)
{
    size = pageSize;
    // With total 0, count is 0 and setCurrentPage still ends with current 1.
    count = pagesFor(total, pageSize);
    totalLabel->setText(QStringLiteral("共%1条").arg(total));
    showLastButton();
    setCurrentPage(page);
}

void PageControl::setTotal(int total)
{
    totalLabel->setText(QStringLiteral("共%1条").arg(total));
    const int pages = pagesFor(total, size);
    // An unchanged page count leaves the buttons as they are; only the label text changes.
    if (pages == count)
        return;
    count = pages;
    clampToLastPage(current);
    showLastButton();
    updatePageBtn();
}

void PageControl::clampToLastPage(int page)
{
    // Below the last page "next" is active; from the last page on the current
    // page is the last one.
    const bool beforeLast = page < count;
    if (!beforeLast)
        current = count;
    // For example, with count 10 and page 12, current becomes 10, the last button is highlighted
    // and next is inactive.
    setHighlight(lastButton, !beforeLast);
    setArrowActive(nextButton, beforeLast);
}

void PageControl::setCurrentPage(int page)
{
    current = page;
    // Clamping comes first so a too-large page becomes the last one; the check below then raises 0
    // or negative pages to 1.
    clampToLastPage(page);
    if (page < 2) {
        current = 1;
        setHighlight(firstButton, true);
        setArrowActive(prevButton, false);
    } else {
        setHighlight(firstButton, false);
        setArrowActive(prevButton, true);
    }
    updatePageBtn();
}

void PageControl::setCurrentPageEmitSignal(int page)
{
    // The signal carries the page as requested, before clamping, and is emitted while current
    // still holds the old page.
    emit pageChanged(page);
    setCurrentPage(page);
}

void PageControl::updatePageBtn()
{
    const int n = count;
    const int p = current;
    // r is the number of pages after the current one. With 20 pages: page 3 shows 2..5 and a right
    // ellipsis; page 10 shows both ellipses and 9..11; page 18 shows a left ellipsis and 16..19.
    const int r = n - p;
    int start = 2;
    int inUse = 5;
    if (n <= 7) {
        leftEllipsisShown = false;
        rightEllipsisShown = false;
    } else if (p <= r) {
        rightEllipsisShown = true;
        if (p <= 4) {
            leftEllipsisShown = false;
            inUse = 4;
        } else {
            leftEllipsisShown = true;
            start = p - 1;
            inUse = 3;
        }
    } else if (r >= 4) {
        leftEllipsisShown = true;
        rightEllipsisShown = true;
        start = p - 1;
        inUse = 3;
    } else {
        leftEllipsisShown = true;
        rightEllipsisShown = false;
        start = n - 4;
        inUse = 4;
    }
    leftEllipsis->setVisible(leftEllipsisShown);
    rightEllipsis->setVisible(rightEllipsisShown);
    for (int i = 0; i < middleButtons.size(); ++i) {
        QPushButton* button = middleButtons.at(i);
        const int number = start + i;
        // Page numbers from n up are never given to middle buttons, since the last button shows
        // page n; with 7 pages the middle shows 2..6.
        if (i < inUse && number < n) {
            button->setText(QString::number(number));
            button->show();
            button->setFixedWidth(buttonWidth(number));
            setHighlight(button, number == p);
        } else {
            button->hide();
        }
    }
}

bool PageControl::eventFilter(QObject* watched, QEvent* event)
{
    // The release is passed on to the base filter afterwards, so buttons still get their normal
    // release handling.
    if (event->type() == QEvent::MouseButtonRelease) {
        int request = -1;
        bool asked = true;
        if (watched == prevButton && prevButton->isCheckable())
            request = current - 1;
        else if (watched == nextButton && nextButton->isCheckable())
            request = current + 1;
        else if (watched == leftEllipsis)
            request = middleButtons.at(1)->text().toInt() - 2;
        else if (watched == rightEllipsis)
            request = middleButtons.at(2)->text().toInt() + 2;
        else if (watched == firstButton)
            request = 1;
        else if (watched == lastButton)
            request = count;
        else
            asked = false;
        // A middle button requests the page number in its text.
        for (int i = 0; !asked && i < middleButtons.size(); ++i) {
            if (middleButtons.at(i) == watched) {
                request = middleButtons.at(i)->text().toInt();
                asked = true;
            }
        }
        if (asked)
            setCurrentPageEmitSignal(request);
        return QWidget::eventFilter(watched, event);
    }
    // Return or Enter jumps to the typed page and is consumed; empty text reads as 0, which
    // setCurrentPage turns into page 1.
    if (event->type() == QEvent::KeyRelease && watched == jumpEdit) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            setCurrentPageEmitSignal(jumpEdit->text().toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
