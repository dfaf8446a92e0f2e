// The shell's small widgets and models: the page bar, the string table model,
// the typed sort proxy, and the log viewer page.

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextCodec>
#include <QtTest>

#include "shelltestkit.h"
#include "vesk/commtableviewmodel.h"
#include "vesk/logg_widget.h"
#include "vesk/mainwindow.h"
#include "vesk/pagecontrol.h"
#include "vesk/userdataforui.h"
#include "vesk/vesksortfilterproxymodel.h"

using namespace ShellTestKit;

namespace {

// The page bar as the user sees it: the visible buttons' texts, "<" and ">" left out.
QString shownPages(const PageControl& bar)
{
    // Collects the texts of the visible direct-child buttons in the bar's child-list order, with
    // "..." ellipses kept in, so each expected string in the data rows also checks where each
    // ellipsis falls.
    QStringList shown;
    const QList<QPushButton*> buttons = bar.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QPushButton* button : buttons) {
        if (button->isHidden() || button->text() == QLatin1String("<") || button->text() == QLatin1String(">"))
            continue;
        shown << button->text();
    }
    return shown.join(QLatin1Char(' '));
}

// Only visible buttons with matching text count toward nth, because the `nth-- == 0` test runs
// only after text and visibility match. For example, with nth 1 the first visible "..." brings nth
// to 0 and is skipped, and the second is returned. Callers dereference the result without checking
// it.
QPushButton* buttonWithText(const PageControl& bar, const QString& text, int nth = 0)
{
    const QList<QPushButton*> buttons = bar.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (QPushButton* button : buttons) {
        if (button->text() == text && !button->isHidden() && nth-- == 0)
            return button;
    }
    return nullptr;
}

// A left-button press and release fires the button's clicked signal, which is how the bar's page
// requests are triggered here.
void release(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

// Each `_data` slot feeds rows to the slot of the same name. Other helpers used here, such as
// writeFile, come from ShellTestKit.
class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void pageButtons_data();
    void pageButtons();
    void emptyAndShortBars();
    void pageSizeZeroOrLess();
    void jumpBox_data();
    void jumpBox();
    void arrowsAndEllipses();
    void buttonWidths();
    void setTotal();
    void tableModel();
    void sortProxy_data();
    void sortProxy();
    void attachmentColumnSorts();
    void logViewer_data();
    void logViewer();

private:
    // Builds a two-column source model whose columns hold the same text, owned by the given
    // parent.
    QStandardItemModel* sourceOf(const QStringList& values, QObject* parent);
};

void TestShellWidgets::pageButtons_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("shown");
    // The rows trace the layout rule: first and last page always shown, a block of five at either
    // end, otherwise the current page with one neighbour on each side between ellipses. Seven
    // pages or fewer show every page, as in "7/4".
    QTest::newRow("20/1") << 20 << 1 << "1 2 3 4 5 ... 20";
    QTest::newRow("20/4") << 20 << 4 << "1 2 3 4 5 ... 20";
    QTest::newRow("20/5") << 20 << 5 << "1 ... 4 5 6 ... 20";
    QTest::newRow("20/6") << 20 << 6 << "1 ... 5 6 7 ... 20";
    QTest::newRow("20/11") << 20 << 11 << "1 ... 10 11 12 ... 20";
    QTest::newRow("20/16") << 20 << 16 << "1 ... 15 16 17 ... 20";
    QTest::newRow("20/17") << 20 << 17 << "1 ... 16 17 18 19 20";
    QTest::newRow("20/20") << 20 << 20 << "1 ... 16 17 18 19 20";
    QTest::newRow("8/4") << 8 << 4 << "1 2 3 4 5 ... 8";
    QTest::newRow("8/5") << 8 << 5 << "1 ... 4 5 6 7 8";
    QTest::newRow("7/4") << 7 << 4 << "1 2 3 4 5 6 7";
    QTest::newRow("2/1") << 2 << 1 << "1 2";
    QTest::newRow("1/1") << 1 << 1 << "1";
}

void TestShellWidgets::pageButtons()
{
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(QString, shown);
    // With pages*10 rows and a page size of 10, the page count equals `pages`. The spy proves
    // initPage itself never emits pageChanged.
    PageControl bar;
    QSignalSpy spy(&bar, &PageControl::pageChanged);
    bar.initPage(pages * 10, page, 10);
    QCOMPARE(shownPages(bar), shown);
    QCOMPARE(bar.currentPage(), page);
    QCOMPARE(bar.findChild<QLabel*>()->text(), QStringLiteral("共%1条").arg(pages * 10));
    // Exactly the current page's button is highlighted.
    int highlighted = 0;
    // All descendants are searched, not just direct children, so a second highlighted button
    // anywhere in the bar would fail the count.
    for (const QPushButton* button : bar.findChildren<QPushButton*>()) {
        if (!button->isHidden() && button->property("currentPage").toString() == QLatin1String("true")) {
            ++highlighted;
            QCOMPARE(button->text(), QString::number(page));
        }
    }
    QCOMPARE(highlighted, 1);
    QCOMPARE(spy.count(), 0);
}

void TestShellWidgets::emptyAndShortBars()
{
    PageControl bar;
    // A total of zero gives zero pages, yet the current page stays 1 and a lone "1" button is
    // shown. Both arrows report not checkable, which these tests read as the arrow being inactive.
    bar.initPage(0, 1, 5000);
    QCOMPARE(bar.findChild<QLabel*>()->text(), QStringLiteral("共0条"));
    QCOMPARE(bar.pageCount(), 0);
    QCOMPARE(bar.currentPage(), 1);
    QCOMPARE(shownPages(bar), QStringLiteral("1"));
    QVERIFY(!buttonWithText(bar, QStringLiteral("<"))->isCheckable());
    QVERIFY(!buttonWithText(bar, QStringLiteral(">"))->isCheckable());

    // 25 rows at 10 per page round up to 3 pages. On the last page only "<" stays active.
    bar.initPage(25, 3, 10);
    QCOMPARE(shownPages(bar), QStringLiteral("1 2 3"));
    QCOMPARE(bar.currentPage(), 3);
    QVERIFY(buttonWithText(bar, QStringLiteral("<"))->isCheckable());
    QVERIFY(!buttonWithText(bar, QStringLiteral(">"))->isCheckable());
    QCOMPARE(buttonWithText(bar, QStringLiteral("3"))->property("currentPage").toString(), QStringLiteral("true"));

    // 10000 divides evenly by 5000, so no partial extra page is added.
    bar.initPage(10000, 1, 5000);
    QCOMPARE(bar.pageCount(), 2);
}

void TestShellWidgets::pageSizeZeroOrLess()
{
    PageControl bar;
    // The same bar is reused across sizes. Any size of zero or less turns a nonzero total into one
    // page and pulls the current page to 1, setTotal keeps it at one page, and a zero total still
    // yields zero pages.
    for (int size : {0, -1, -5000}) {
        bar.initPage(120, 2, size);
        QCOMPARE(bar.pageCount(), 1);
        QCOMPARE(bar.currentPage(), 1);
        bar.setTotal(500);
        QCOMPARE(bar.pageCount(), 1);
        bar.initPage(0, 1, size);
        QCOMPARE(bar.pageCount(), 0);
    }
}

void TestShellWidgets::jumpBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("current");
    // The box passes a page past the end through as the request (999), while the bar's own current
    // page clamps to the last page, 3. An empty box requests 0 and leaves the current page at 1.
    QTest::newRow("beyond the last page") << "999" << int(Qt::Key_Return) << 999 << 3;
    QTest::newRow("enter key") << "2" << int(Qt::Key_Enter) << 2 << 2;
    QTest::newRow("empty box") << "" << int(Qt::Key_Return) << 0 << 1;
}

void TestShellWidgets::jumpBox()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, requested);
    QFETCH(int, current);
    PageControl bar;
    // 30 rows make 3 pages. The spy starts after initPage, so only the key press is counted.
    bar.initPage(30, 1, 10);
    QSignalSpy spy(&bar, &PageControl::pageChanged);
    QLineEdit* box = bar.findChild<QLineEdit*>();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), typed);
    QTest::keyClick(box, Qt::Key(key));
    // Return and Enter each produce exactly one request.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), requested);
    QCOMPARE(bar.currentPage(), current);
}

void TestShellWidgets::arrowsAndEllipses()
{
    PageControl bar;
    QSignalSpy spy(&bar, &PageControl::pageChanged);
    // 200 rows make 20 pages. On page 1, "<" emits nothing, and ">" both requests and moves to
    // page 2.
    bar.initPage(200, 1, 10);
    release(buttonWithText(bar, QStringLiteral("<")));
    QCOMPARE(spy.count(), 0);
    release(buttonWithText(bar, QStringLiteral(">")));
    QCOMPARE(spy.takeFirst().first().toInt(), 2);
    QCOMPARE(bar.currentPage(), 2);

    // setCurrentPage emits nothing, because the spy is empty after it and after ">" on the last
    // page.
    bar.setCurrentPage(20);
    release(buttonWithText(bar, QStringLiteral(">")));
    QCOMPARE(spy.count(), 0);

    // At page 11 the layout is "1 ... 10 11 12 ... 20". The left ellipsis requests 9 and the right
    // one 14. The page is reset to 11 between clicks so both are measured from the same layout.
    bar.setCurrentPage(11);
    release(buttonWithText(bar, QStringLiteral("..."), 0));
    QCOMPARE(spy.takeFirst().first().toInt(), 9);
    bar.setCurrentPage(11);
    release(buttonWithText(bar, QStringLiteral("..."), 1));
    QCOMPARE(spy.takeFirst().first().toInt(), 14);
    release(buttonWithText(bar, QStringLiteral("20")));
    QCOMPARE(spy.takeFirst().first().toInt(), 20);
    release(buttonWithText(bar, QStringLiteral("1")));
    QCOMPARE(spy.takeFirst().first().toInt(), 1);
    QCOMPARE(bar.currentPage(), 1);
    // The current page's own button asks for it again.
    release(buttonWithText(bar, QStringLiteral("1")));
    QCOMPARE(spy.takeFirst().first().toInt(), 1);
}

void TestShellWidgets::buttonWidths()
{
    // Widths stay 35 up to three digits and grow by 12 per extra digit: 1000 has four digits,
    // giving 47, and 12345 has five, giving 59.
    QCOMPARE(PageControl::buttonWidth(7), 35);
    QCOMPARE(PageControl::buttonWidth(99), 35);
    QCOMPARE(PageControl::buttonWidth(999), 35);
    QCOMPARE(PageControl::buttonWidth(1000), 47);
    QCOMPARE(PageControl::buttonWidth(12345), 59);
    PageControl bar;
    // A page size of 1 gives 12345 pages, so the last-page button carries the widest label, and
    // its actual width matches buttonWidth.
    bar.initPage(12345, 1, 1);
    QCOMPARE(buttonWithText(bar, QStringLiteral("12345"))->width(), 59);
}

void TestShellWidgets::setTotal()
{
    PageControl bar;
    QSignalSpy spy(&bar, &PageControl::pageChanged);
    // Shrinking from 100 to 50 rows leaves 5 pages and silently clamps page 10 to 5. Growing back
    // to 20 pages keeps page 5 and reactivates ">".
    bar.initPage(100, 10, 10);
    bar.setTotal(50);
    QCOMPARE(bar.pageCount(), 5);
    QCOMPARE(bar.currentPage(), 5);
    QCOMPARE(bar.findChild<QLabel*>()->text(), QStringLiteral("共50条"));
    QVERIFY(!buttonWithText(bar, QStringLiteral(">"))->isCheckable());
    bar.setTotal(200);
    QCOMPARE(bar.pageCount(), 20);
    QCOMPARE(bar.currentPage(), 5);
    QVERIFY(buttonWithText(bar, QStringLiteral(">"))->isCheckable());
    QCOMPARE(spy.count(), 0);
}

void TestShellWidgets::tableModel()
{
    CommTableViewModel model;
    // The tester checks the model's consistency after each change signal and reports breaches as
    // QtTest failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    // The public columns and rows lists are edited directly, so beginUpdate and endUpdate must
    // bracket the edits for views and the tester to see them.
    model.beginUpdate();
    for (const char* name : {"名称", "编号"}) {
        BuSysArchiveColumnData column;
        column.name = QString::fromUtf8(name);
        model.columns.append(column);
    }
    // Each row's first cell is a key that no column displays: the test expects view column 0 to
    // read rows[r][1].
    model.rows.append({QStringLiteral("k1"), QStringLiteral("甲"), QStringLiteral("1")});
    // Because this row is one cell short, cell (1,1) maps past the row's end, so it reads as
    // invalid and refuses edits.
    model.rows.append({QStringLiteral("k2"), QStringLiteral("乙")}); // one cell short
    model.endUpdate();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    // A valid parent has no rows, which makes the model a flat table.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("甲"));
    QCOMPARE(model.index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("1"));
    QVERIFY(!model.index(1, 1).data().isValid());
    QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("x")));
    // Only the default EditRole is written. A DisplayRole write is refused and leaves the value
    // unchanged.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::DisplayRole));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("甲"));
    // The spy starts after the refused edits, so it counts only what follows.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("丙")));
    QCOMPARE(model.rows.at(0).at(1), QStringLiteral("丙"));
    // Other views of the table learn of the edit; refused edits say nothing.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(0, 0));
    QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("x")));
    QCOMPARE(changed.count(), 1);
    // Horizontal headers give the column name only for DisplayRole and only inside the column
    // range. Vertical headers are 1-based row numbers.
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("编号"));
    QVERIFY(!model.headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
    // The short row's missing cell still reports itself editable, even though setData refuses it.
    QCOMPARE(model.flags(model.index(1, 1)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    // The root is no cell.
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    // Refilled between beginUpdate and endUpdate, under the tester's watch.
    model.beginUpdate();
    model.rows.clear();
    model.columns.removeLast();
    model.endUpdate();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 1);
}

QStandardItemModel* TestShellWidgets::sourceOf(const QStringList& values, QObject* parent)
{
    // Two identical columns let a row sort column 1, which lies beyond a one-entry type list,
    // against the same values.
    auto* source = new QStandardItemModel(values.size(), 2, parent);
    for (int row = 0; row < values.size(); ++row) {
        source->setItem(row, 0, new QStandardItem(values.at(row)));
        source->setItem(row, 1, new QStandardItem(values.at(row)));
    }
    return source;
}

void TestShellWidgets::sortProxy_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("sorted");
    // Going by these rows, type 1 sorts as integers with an empty value first, and type 2 as
    // floats, where equal values ("2.5" and "2.50") keep their source order in both directions.
    // Type 0 compares text by case, so "B" precedes "a", and a column without a type entry falls
    // back to text, giving "10 100 9".
    QTest::newRow("integers, empty first") << 1 << 0 << QStringList{"10", "", "9"} << QStringList{"", "9", "10"};
    QTest::newRow("floats equal keep order")
        << 2 << 0 << QStringList{"2.5", "2.50", "1"} << QStringList{"1", "2.5", "2.50"};
    QTest::newRow("floats equal keep order 2") << 2 << 0 << QStringList{"2.50", "2.5"} << QStringList{"2.50", "2.5"};
    QTest::newRow("text is case-sensitive") << 0 << 0 << QStringList{"a", "B", "b"} << QStringList{"B", "a", "b"};
    QTest::newRow("beyond the types: text") << 1 << 1 << QStringList{"10", "9", "100"} << QStringList{"10", "100", "9"};
}

void TestShellWidgets::sortProxy()
{
    QFETCH(int, type);
    QFETCH(int, column);
    QFETCH(QStringList, values);
    QFETCH(QStringList, sorted);
    QObject owner;
    // The type list holds one entry, so only column 0 gets the fetched type.
    VeskSortFilterProxyModel proxy(false, {type}, &owner);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The proxy and tester are destroyed before `owner`, which then deletes the source.
    QStandardItemModel* source = sourceOf(values, &owner);
    proxy.setSourceModel(source);
    proxy.sort(column, Qt::AscendingOrder);
    QStringList result;
    for (int row = 0; row < proxy.rowCount(); ++row)
        result << proxy.index(row, column).data().toString();
    QCOMPARE(result, sorted);
    // A row added to the source takes its sorted place; a changed value moves.
    source->appendRow({new QStandardItem(values.first()), new QStandardItem(values.first())});
    QCOMPARE(proxy.rowCount(), values.size() + 1);
    source->item(values.size(), column)->setText(QStringLiteral("~"));
    QCOMPARE(proxy.index(values.size(), column).data().toString(), QStringLiteral("~"));
    proxy.sort(column, Qt::DescendingOrder);
    QCOMPARE(proxy.index(0, column).data().toString(), QStringLiteral("~"));
}

void TestShellWidgets::attachmentColumnSorts()
{
    QObject owner;
    QStandardItemModel* source = sourceOf({"a", "b", "c"}, &owner);
    // Rows 0 and 2 carry an icon in column 0, and row 1 ("b") has none.
    source->item(0, 0)->setData(QIcon(QPixmap(4, 4)), Qt::DecorationRole);
    source->item(2, 0)->setData(QIcon(QPixmap(4, 4)), Qt::DecorationRole);
    // With the first argument true, sorting column 0 puts the icon-less row first, as read from
    // column 1. sort(-1) returns to source order.
    VeskSortFilterProxyModel proxy(true, {0, 0}, &owner);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(source);
    proxy.sort(0, Qt::AscendingOrder);
    QCOMPARE(proxy.index(0, 1).data().toString(), QStringLiteral("b"));
    proxy.sort(-1);
    QCOMPARE(proxy.mapToSource(proxy.index(0, 0)).row(), 0);
}

void TestShellWidgets::logViewer_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain data directory") << "data";
    // A place marker in the path must not take the continuation's number.
    QTest::newRow("data directory holding %1") << "100%1";
}

void TestShellWidgets::logViewer()
{
    QFETCH(QString, folder);
    QTemporaryDir tmp;
    // The static data path is set per row with a trailing slash. monthFile places the month's log
    // under "log/" as yyyyMM.log.
    MainWindow::m_sysDataPath = tmp.path() + QLatin1Char('/') + folder + QLatin1Char('/');
    const QDate month(2024, 3, 1);
    const QString base = Logg_Widget::monthFile(MainWindow::m_sysDataPath, month);
    QCOMPARE(base, MainWindow::m_sysDataPath + QStringLiteral("log/202403.log"));
    // The base file holds a blank line, a tab and markup. ".1" ends in CRLF, and ".3" follows a
    // gap with no ".2". April gets only a ".1" and no base file.
    QVERIFY(writeFile(base, QStringLiteral("第一行\tadmin\n\n<b>粗</b>  两个空格\n").toUtf8()));
    QVERIFY(writeFile(base + QStringLiteral(".1"), QStringLiteral("续一\r\n").toUtf8()));
    QVERIFY(writeFile(base + QStringLiteral(".3"), QStringLiteral("续三\n").toUtf8()));
    QVERIFY(writeFile(Logg_Widget::monthFile(MainWindow::m_sysDataPath, QDate(2024, 4, 1)) + QStringLiteral(".1"),
                      "orphan\n"));

    // The log writer writes UTF-8, whatever the locale says.
    QTextCodec* locale = QTextCodec::codecForLocale();
    // A Latin-1 locale would garble the Chinese text if the page decoded by locale. The original
    // codec is restored at the end.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));

    UserDataForUI context;
    Logg_Widget page;
    // The context is attached before init. An empty string from init means it succeeded.
    UserDataForUI::attach(&page, &context);
    QCOMPARE(page.init(), QString());
    QDateEdit* date = page.findChild<QDateEdit*>(QStringLiteral("dateEdit"));
    QCOMPARE(date->date(), QDate::currentDate());
    date->setDate(QDate(2020, 5, 1));
    // The date edit starts at today, and earlier dates clamp up to its minimum.
    QCOMPARE(date->date(), QDate(2022, 1, 1)); // nothing before January 2022

    date->setDate(month);
    QPushButton* search = page.findChild<QPushButton*>(QStringLiteral("logg_search"));
    search->click();
    // The expected text shows the blank line dropped, tabs, markup and double spaces kept
    // literally, the CRLF stripped, and reading stopped at the missing ".2", so ".3" never
    // appears.
    const QString once = QStringLiteral("第一行\tadmin\n<b>粗</b>  两个空格\n续一");
    QCOMPARE(page.text(), once);
    // A second query replaces the lines instead of adding them again.
    search->click();
    QCOMPARE(page.text(), once);

    date->setDate(QDate(2024, 4, 1)); // only a continuation: nothing
    // A month with continuation files but no base file shows nothing.
    search->click();
    QCOMPARE(page.text(), QString());
    QTextCodec::setCodecForLocale(locale);
}

QTEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
