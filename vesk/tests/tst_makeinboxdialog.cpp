// The boxing dialog on a copy of the box standard category: the query, the three
// tables, every operation with its edge cases, failures that leave every record
// as it was, and the arrangement page's button that opens the dialog.
// Each test works on a year of its own, so the tests share one database.

#include "categorycopies.h"
#include "indexagreement.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "vesk/commtableviewmodel.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_contentpaneltabdata.h"
#include "vesk/dasj_movetoarchivedialog.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/makeinboxdialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

using namespace ShellTestKit;

namespace {

// What the last input box was asked.
struct IntAsked
{
    QString title;
    QString label;
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    // Counts every call of the hook since init reset the struct, so a test can tell that no input
    // box was asked at all.
    int calls = 0;
};

// Finds the tool button by object name anywhere below the dialog; callers use the result without a
// null check, so every name passed in must exist in the dialog.
QToolButton* tool(QWidget* dialog, const char* name)
{
    return dialog->findChild<QToolButton*>(QLatin1String(name));
}

QTableView* view(QWidget* dialog, const char* name)
{
    return dialog->findChild<QTableView*>(QLatin1String(name));
}

QLineEdit* edit(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

// The texts of one column of a table (the box number is column 0).
QStringList columnTexts(QTableView* table, int column = 0)
{
    // Reads the display text of each row through the view's model, so the list follows the model's
    // row order; a column of -1 gives invalid indexes and therefore empty strings.
    QStringList out;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        out.append(table->model()->index(r, column).data().toString());
    return out;
}

// Compares the horizontal header texts exactly and returns the first match, or -1 when no header
// carries the name.
int columnNamed(QTableView* table, const QString& name)
{
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        if (table->model()->headerData(c, Qt::Horizontal).toString() == name)
            return c;
    }
    return -1;
}

QStringList titles(QTableView* table)
{
    // Finds the title column by its header, so the result stays right however the dialog orders
    // its columns; without such a header it yields one empty string per row.
    return columnTexts(table, columnNamed(table, QStringLiteral("题名")));
}

// For one test, the file level's archive number ends with "-" and the box
// number; the level's own parts come back when the object goes.
class ArchiveNumberWithBox
{
public:
    // Both new parts start as copies of the last existing part, so they keep its other settings.
    // The first becomes the literal "-" and the second points to the file level's 盒号 column by id,
    // so parts [A, B] become [A, B, "-", box].
    explicit ArchiveNumberWithBox(BuVeskArchiveCategoryLevelData* files)
        : level(files)
        , standard(files->combines)
    {
        BuSysArchiveCombineData dash = standard.last();
        dash.isColumnId = false;
        dash.conditionString = QStringLiteral("-");
        BuSysArchiveCombineData boxPart = standard.last();
        boxPart.isColumnId = true;
        boxPart.conditionString = CategoryLookup::columnId(files, QStringLiteral("盒号"));
        files->combines << dash << boxPart;
    }
    // The saved list is put back when the object goes out of scope, so the level is restored even
    // when a QVERIFY or QCOMPARE leaves the test early.
    ~ArchiveNumberWithBox() { level->combines = standard; }
    // Copies are refused so that only one object restores the level.
    ArchiveNumberWithBox(const ArchiveNumberWithBox&) = delete;
    ArchiveNumberWithBox& operator=(const ArchiveNumberWithBox&) = delete;

private:
    // Not owned; the level must outlive this object.
    BuVeskArchiveCategoryLevelData* level;
    // The combine parts as they were before the two parts were appended.
    QList<BuSysArchiveCombineData> standard;
};

// Builds one range per row over all columns, then replaces the whole selection in one step; an
// empty list clears the selection, which is how the tests drop a choice of files.
void selectRows(QTableView* table, const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(table->model()->index(row, 0), table->model()->index(row, table->model()->columnCount() - 1));
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

} // namespace

// Qt Test runs each private slot as a test function: initTestCase runs once first, init and
// cleanup run around every function, and each _data slot feeds its namesake one row at a time.
class TestMakeInBoxDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initRefusesUnsuitableCategories_data();
    void initRefusesUnsuitableCategories();
    void queryButtonAndFields();
    void queryListsFilesAndBoxes();
    void newBoxProposalAndDuplicates_data();
    void newBoxProposalAndDuplicates();
    void newBoxRefusedByTheBusinessLayer();
    void editBoxLimits();
    void removeTwoBoxes();
    void moveInOrderAndButtons();
    void moveOut();
    void quickBoxingFields_data();
    void quickBoxingFields();
    void quickBoxingIntoExistingBox();
    void failureInTheMiddleChangesNothing_data();
    void failureInTheMiddleChangesNothing();
    void boxingKeepsIndexDocumentsInStep_data();
    void boxingKeepsIndexDocumentsInStep();
    void tablesShowTheStoredRecords_data();
    void tablesShowTheStoredRecords();
    void boxesFilesArchivedWithoutBox();
    void panelButtonOpensTheDialog();
    void fitsTheScreen_data();
    void fitsTheScreen();

private:
    BuVeskArchiveCategoryData* category(const QString& id) const;
    // Levels are counted from 1: level 1 is the box level and level 2 the file level, as addBoxes
    // and addFiles use them.
    BuVeskArchiveCategoryLevelData* level(int number) const;
    // zone is passed on unchanged; addFiles uses 1000000000 for records that are still in the
    // collection pool.
    bool importRows(int levelNumber, const QStringList& columnNames, const QList<QStringList>& rows, int zone = 0);
    bool addBoxes(const QString& year, const QStringList& numbers);
    bool addFiles(const QString& year, const QList<QPair<QString, QString>>& titleAndBox, int zone = 0);
    // "title=box" of the year's file records, or the box numbers of its boxes, sorted.
    QStringList stored(int levelNumber, const QString& year);
    QStringList storedFiles(const QString& year);
    QStringList storedBoxes(const QString& year);
    // Builds the dialog, fills the query fields for the year and clicks ok; returns null when init
    // refuses the category.
    std::unique_ptr<MakeInBoxDialog> queried(const QString& year);
    // The level's records of the year, in load order.
    QList<VeskArchiveLevelRecordData> recordsOf(BuVeskArchiveCategoryLevelData* lv, const QString& year);
    // One boxing operation on the first box (clicked before) and the first n
    // rows of a file table: "edit" renumbers the box to 8, "remove" removes it,
    // "moveIn" and "moveOut" move the rows, "quick" boxes them into box 5.
    void runOperation(MakeInBoxDialog* dialog, const QString& operation, int n);
    // Selects one row of the box table and runs the dialog's click handler for it.
    void clickBox(MakeInBoxDialog* dialog, int row);
    // Returns the SQLite result code of the statement, which callers compare with SQLITE_OK.
    int sqliteExec(const QString& sql);
    // Every column of every row of a level's record table: record id -> column -> value.
    QMap<QString, QMap<QString, QString>> tableRows(int levelNumber);
    // role is a column predicate such as isHH; returns the lower-cased physical name of the first
    // column it holds for, or an empty string when none does.
    QString physicalOf(int levelNumber, bool (BuSysArchiveColumnData::*role)() const);

    // One started window and database for the whole run; each test keeps to its own year so that
    // their records do not meet.
    WindowFixture fx;
    QString boxCategory;
    QString volumeCategory;
    // Filled by the input hook that init installs.
    IntAsked asked;
    // The number the hook returns as if typed; tests set it before the click that asks.
    int answer = 0;
    // What the hook reports through ok; false stands for a cancelled input.
    bool accept = true;
};

BuVeskArchiveCategoryData* TestMakeInBoxDialog::category(const QString& id) const
{
    return CategoryLookup::categoryById(fx.window->context()->business->archiveData, id);
}

BuVeskArchiveCategoryLevelData* TestMakeInBoxDialog::level(int number) const
{
    // Uses at() on the level list, so a number above the category's level count is out of range.
    return category(boxCategory)->levels.at(number - 1);
}

bool TestMakeInBoxDialog::importRows(int levelNumber, const QStringList& columnNames, const QList<QStringList>& rows,
                                     int zone)
{
    return RecordSeeding::importRows(fx.window->context()->business, level(levelNumber), columnNames, rows, zone);
}

bool TestMakeInBoxDialog::addBoxes(const QString& year, const QStringList& numbers)
{
    // Every box gets the same fonds, retention period and organisation as the query that queried()
    // runs, so the imported boxes fall inside that query.
    QList<QStringList> rows;
    for (const QString& number : numbers)
        rows.append({QStringLiteral("Z001"), year, QStringLiteral("永久"), QStringLiteral("办公室"), number});
    // The column names are matched by name, so their order here only has to agree with the order
    // of the values in each row.
    return importRows(1,
                      {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                       QStringLiteral("机构(问题)"), QStringLiteral("盒号")},
                      rows);
}

bool TestMakeInBoxDialog::addFiles(const QString& year, const QList<QPair<QString, QString>>& titleAndBox, int zone)
{
    // An empty box number leaves the file without a box, so it shows in the table of files without
    // a box; a number such as "1" puts it into that box as stored, without zero-filling.
    QList<QStringList> rows;
    for (const auto& file : titleAndBox)
        rows.append(
            {QStringLiteral("Z001"), year, QStringLiteral("永久"), QStringLiteral("办公室"), file.first, file.second});
    return importRows(2,
                      {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                       QStringLiteral("机构(问题)"), QStringLiteral("题名"), QStringLiteral("盒号")},
                      rows, zone);
}

// Finds the title, box-number and year columns by their roles, not by position. The box level has
// no title column, so its entries are bare box numbers, while file entries read like "乙=1".
QStringList TestMakeInBoxDialog::stored(int levelNumber, const QString& year)
{
    BuVeskArchiveCategoryLevelData* lv = level(levelNumber);
    int title = -1;
    int box = -1;
    QString yearColumn;
    const QList<BuSysArchiveColumnData> columns = lv->getColumns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).isZTM())
            title = i;
        if (columns.at(i).isHH())
            box = i;
        if (columns.at(i).isND())
            yearColumn = columns.at(i).sysId;
    }
    QList<VeskArchiveLevelRecordData> records;
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), lv);
    // Only the year filter applies, so every record of that year comes back, whatever its box.
    op.loadArchives(records, {VeskArchiveLevelFilterData(yearColumn, QStringLiteral("="), year)}, {}, 0, 0, nullptr);
    QStringList out;
    for (const VeskArchiveLevelRecordData& record : qAsConst(records))
        out.append(title < 0 ? record.values.value(box)
                             : record.values.value(title) + QLatin1Char('=') + record.values.value(box));
    // Sorted as strings so that comparisons do not depend on load order; for example "一=1", "三=2",
    // "二=1" is the sorted order that editBoxLimits expects.
    out.sort();
    return out;
}

QStringList TestMakeInBoxDialog::storedFiles(const QString& year)
{
    return stored(2, year);
}

QStringList TestMakeInBoxDialog::storedBoxes(const QString& year)
{
    return stored(1, year);
}

std::unique_ptr<MakeInBoxDialog> TestMakeInBoxDialog::queried(const QString& year)
{
    // No parent; the unique_ptr alone owns the dialog, which is never shown here, so everything
    // works on hidden widgets.
    std::unique_ptr<MakeInBoxDialog> dialog(new MakeInBoxDialog(nullptr));
    // init returns an error text, and an empty text means the category was accepted.
    const QString error = dialog->init(fx.window->context(), category(boxCategory));
    if (!error.isEmpty()) {
        qWarning() << error;
        return nullptr;
    }
    // The year, the retention period and the organisation chosen here match the values that
    // addBoxes and addFiles write.
    edit(dialog.get(), "nd_lineEdit")->setText(year);
    auto* period = dialog->findChild<QComboBox*>(QStringLiteral("bgqx_comboBox"));
    period->setCurrentIndex(period->findText(QStringLiteral("永久")));
    auto* node = dialog->findChild<QComboBox*>(QStringLiteral("jgwt_comboBox"));
    // The organisation list is set only when it is shown, as a category need not use it.
    if (!node->isHidden())
        node->setCurrentIndex(node->findText(QStringLiteral("办公室")));
    // Clicking ok runs the query that fills the box table and the table of files without a box.
    dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    return dialog;
}

// Unlike stored(), finds the year column through its name 年度 and returns whole records in load
// order, unsorted.
QList<VeskArchiveLevelRecordData> TestMakeInBoxDialog::recordsOf(BuVeskArchiveCategoryLevelData* lv,
                                                                 const QString& year)
{
    QList<VeskArchiveLevelRecordData> records;
    BuArchiveCategoryLevel op(fx.window->context()->business->session(), lv);
    op.loadArchives(
        records,
        {VeskArchiveLevelFilterData(CategoryLookup::columnId(lv, QStringLiteral("年度")), QStringLiteral("="), year)},
        {}, 0, 0, nullptr);
    return records;
}

// Row numbers 0..n-1 are used for both file tables; the quick branch instead types rows 1..n,
// because its row fields count from 1.
void TestMakeInBoxDialog::runOperation(MakeInBoxDialog* dialog, const QString& operation, int n)
{
    QList<int> rows;
    for (int r = 0; r < n; ++r)
        rows.append(r);
    if (operation == "edit") {
        // The hook returns answer, so it must be set before the click that asks for the new
        // number.
        answer = 8;
        tool(dialog, "editBox_toolButton")->click();
    } else if (operation == "remove") {
        tool(dialog, "remove_toolButton")->click();
    } else if (operation == "moveIn") {
        selectRows(view(dialog, "hehaoEmpty_tableView"), rows);
        tool(dialog, "moveInBox_toolButton")->click();
    } else if (operation == "moveOut") {
        selectRows(view(dialog, "hehaoInBox_tableView"), rows);
        tool(dialog, "moveOutBox_toolButton")->click();
    } else {
        // Any operation name other than the four above falls through to quick boxing.
        edit(dialog, "startRow_lineEdit")->setText(QStringLiteral("1"));
        edit(dialog, "endRow_lineEdit")->setText(QString::number(n));
        edit(dialog, "makebox_lineEdit")->setText(QStringLiteral("5"));
        tool(dialog, "makbox_toolButton")->click();
    }
}

// Selecting a row does not by itself call the clicked handler, so the slot is called directly with
// the row's first cell; this is what fills the table of the box's files.
void TestMakeInBoxDialog::clickBox(MakeInBoxDialog* dialog, int row)
{
    QTableView* boxes = view(dialog, "heHao_tableView");
    selectRows(boxes, {row});
    dialog->on_heHao_tableView_clicked(boxes->model()->index(row, 0));
}

int TestMakeInBoxDialog::sqliteExec(const QString& sql)
{
    return RecordSeeding::sqliteExec(fx.dataDir, sql);
}

QMap<QString, QMap<QString, QString>> TestMakeInBoxDialog::tableRows(int levelNumber)
{
    QMap<QString, QMap<QString, QString>> rows;
    // Record tables are named after the category's table name plus "_" and the level number, the
    // same naming that the triggers in failureInTheMiddleChangesNothing use.
    const QString table = category(boxCategory)->category.tableName + QLatin1Char('_') + QString::number(levelNumber);
    sqlite3* db = nullptr;
    // Opens the database file under the fixture's data folder directly, without going through the
    // business layer.
    if (sqlite3_open(QFile::encodeName(fx.dataDir + QStringLiteral("db/adb.db")).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // Ordered by sys_order, but the rows end up in a map keyed by record id, so only the keys
        // fix their order.
        const QByteArray sql = QStringLiteral("select * from [%1] order by [sys_order]").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QMap<QString, QString> row;
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    // Column names are lower-cased so that they compare with physicalOf's names; a
                    // NULL value becomes an empty string.
                    row.insert(QString::fromUtf8(sqlite3_column_name(statement, c)).toLower(),
                               text ? QString::fromUtf8(text) : QString());
                }
                rows.insert(row.value(QStringLiteral("sys_id")), row);
            }
        }
        // sqlite3_finalize accepts a null statement, so it runs even when prepare failed.
        sqlite3_finalize(statement);
    }
    // sqlite3_open can hand back a handle even when it fails, so close runs either way.
    sqlite3_close(db);
    return rows;
}

QString TestMakeInBoxDialog::physicalOf(int levelNumber, bool (BuSysArchiveColumnData::*role)() const)
{
    // Goes through the level's columns in their stored order and stops at the first one that has
    // the role.
    for (const BuSysArchiveColumnData& column : qAsConst(level(levelNumber)->columns)) {
        if ((column.*role)())
            return column.realColumnName.toLower();
    }
    return QString();
}

void TestMakeInBoxDialog::initTestCase()
{
    // The import writes a debug line per row.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(fx.start());
    QVERIFY(fx.loginAs(QStringLiteral("admin"), adminPassword()));
    // The two copies come back in the order they were asked for, so the first is the document
    // category with boxes and the second the volume category.
    const QStringList copies = CategoryCopies::copyStandardCategories(
        fx.window->context()->business, {QStringLiteral("文书档案"), QStringLiteral("案卷档案")});
    QCOMPARE(copies.size(), 2);
    boxCategory = copies.at(0);
    volumeCategory = copies.at(1);
}

void TestMakeInBoxDialog::init()
{
    // Resets the record of the last input box and the accept flag before every test, so values
    // from one test never reach the next.
    asked = IntAsked();
    accept = true;
    // While the hook is set, the dialog's number input is answered here instead of by a real input
    // box: the arguments are stored in asked, ok gets accept and the return value is answer.
    DesktopHooks::getIntHook = [this](QWidget*, const QString& title, const QString& label, int value, int minimum,
                                      int maximum, int, bool* ok) {
        asked.title = title;
        asked.label = label;
        asked.value = value;
        asked.minimum = minimum;
        asked.maximum = maximum;
        ++asked.calls;
        *ok = accept;
        return answer;
    };
}

// Runs after every test, also a failed one, because all tests share one database.
void TestMakeInBoxDialog::cleanup()
{
    // Clears the hook so that it never runs after its test has finished.
    DesktopHooks::getIntHook = nullptr;
    // Only failureInTheMiddleChangesNothing creates this trigger, hence "if exists"; a trigger
    // left behind would make later writes fail.
    sqliteExec(QStringLiteral("drop trigger if exists [fail_one]"));
}

void TestMakeInBoxDialog::initRefusesUnsuitableCategories_data()
{
    QTest::addColumn<int>("levels");
    // Index of the copied level whose box-number columns are removed; -1 removes none.
    QTest::addColumn<int>("withoutBoxNumber");
    QTest::addColumn<QString>("message");
    QTest::newRow("one level") << 1 << -1 << "该门类没有盒与文件两层目录，不能组盒";
    QTest::newRow("box level without box number") << 2 << 0 << "盒目录未配置盒号";
    QTest::newRow("file level without box number") << 2 << 1 << "文件目录未配置盒号";
}

void TestMakeInBoxDialog::initRefusesUnsuitableCategories()
{
    QFETCH(int, levels);
    QFETCH(int, withoutBoxNumber);
    QFETCH(QString, message);
    // A category node of its own holding copies of the standard levels.
    BuVeskArchiveCategoryData* source = category(boxCategory);
    // A category built from the source's company and category data, so it differs from the real
    // one only in its levels.
    BuVeskArchiveCategoryData made(source->company, source->category);
    for (int i = 0; i < levels; ++i) {
        auto* copy = new BuVeskArchiveCategoryLevelData(*source->levels.at(i));
        if (i == withoutBoxNumber) {
            // Walks backwards, so removeAt never moves a column that has not been checked yet.
            for (int c = copy->columns.size() - 1; c >= 0; --c) {
                if (copy->columns.at(c).isHH())
                    copy->columns.removeAt(c);
            }
        }
        made.levels.append(copy);
    }
    MakeInBoxDialog dialog(nullptr);
    // The whole error text returned by init is compared, so each refusal has its own message.
    QCOMPARE(dialog.init(fx.window->context(), &made), message);
    MakeInBoxDialog none(nullptr);
    // A null category is refused as well; only a non-empty message is checked.
    QVERIFY(!none.init(fx.window->context(), nullptr).isEmpty());
}

void TestMakeInBoxDialog::queryButtonAndFields()
{
    MakeInBoxDialog dialog(nullptr);
    QCOMPARE(dialog.init(fx.window->context(), category(boxCategory)), QString());
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"));
    QLineEdit* year = edit(&dialog, "nd_lineEdit");
    // Before any query, all six tool buttons are disabled.
    for (const char* name : {"newBox_toolButton", "editBox_toolButton", "remove_toolButton", "moveInBox_toolButton",
                             "moveOutBox_toolButton", "makbox_toolButton"})
        QVERIFY2(!tool(&dialog, name)->isEnabled(), name);
    QVERIFY(!ok->isEnabled());
    // The retention period is a list in the standard category: always chosen.
    QVERIFY(!dialog.findChild<QComboBox*>(QStringLiteral("bgqx_comboBox"))->isHidden());
    // The line edit for the retention period is hidden while the combo box is shown.
    QVERIFY(edit(&dialog, "bgqx_lineEdit")->isHidden());
    year->setFocus();
    // The letters typed are dropped, so only "202" arrives; ok stays disabled at three digits and
    // enables at "2023".
    QTest::keyClicks(year, QStringLiteral("20a2x"));
    QCOMPARE(year->text(), QStringLiteral("202"));
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(year, QStringLiteral("39"));
    QCOMPARE(year->text(), QStringLiteral("2023"));
    QVERIFY(ok->isEnabled());
    auto* node = dialog.findChild<QComboBox*>(QStringLiteral("jgwt_comboBox"));
    // When the organisation list is shown, it already has a current choice without any input.
    if (!node->isHidden())
        QVERIFY(!node->currentText().isEmpty());
}

void TestMakeInBoxDialog::queryListsFilesAndBoxes()
{
    const QString year = QStringLiteral("2001");
    // Boxes 1 and 2; files 甲 and 丙 without a box, 乙 and 丁 in box 1, 戊 in box 2.
    QVERIFY(addBoxes(year, {"1", "2"}));
    QVERIFY(addFiles(year, {{"甲", ""}, {"乙", "1"}, {"丙", ""}, {"丁", "1"}, {"戊", "2"}}));
    // A record of the same year that is still in the collection pool; the dialog must not list it.
    QVERIFY(addFiles(year, {{"池中", ""}}, 1000000000)); // in the collection pool
    // The same kind of record under another year, which the 2001 query must not list either.
    QVERIFY(addFiles(QStringLiteral("2002"), {{"他年", ""}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* empty = view(dialog.get(), "hehaoEmpty_tableView");
    QTableView* boxes = view(dialog.get(), "heHao_tableView");
    QTableView* inBox = view(dialog.get(), "hehaoInBox_tableView");
    // Box number first, then archive number, title, responsible party, date.
    QStringList headers;
    for (int c = 0; c < empty->model()->columnCount(); ++c)
        headers.append(empty->model()->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, QStringList({"盒号", "档号", "题名", "责任者", "日期"}));
    // The box table shows only the box number.
    QCOMPARE(boxes->model()->columnCount(), 1);
    QCOMPARE(columnTexts(boxes), QStringList({"1", "2"}));
    // Only the files of the queried year outside the collection pool that have no box are listed.
    QCOMPARE(titles(empty), QStringList({"甲", "丙"}));
    QCOMPARE(inBox->model()->rowCount(), 0);
    QVERIFY(tool(dialog.get(), "newBox_toolButton")->isEnabled());

    // Clicking a box fills the table of its files and enables editing and removing.
    clickBox(dialog.get(), 0);
    QCOMPARE(titles(inBox), QStringList({"乙", "丁"}));
    QVERIFY(tool(dialog.get(), "editBox_toolButton")->isEnabled());
    QVERIFY(tool(dialog.get(), "remove_toolButton")->isEnabled());
    // The last query's values count, not the fields' current texts.
    edit(dialog.get(), "nd_lineEdit")->setText(QStringLiteral("2002"));
    // The year field now reads 2002, yet box 2 still shows its 2001 file 戊.
    clickBox(dialog.get(), 1);
    QCOMPARE(titles(inBox), QStringList({"戊"}));
    // A new query empties the box's files.
    dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    QCOMPARE(inBox->model()->rowCount(), 0);
    QCOMPARE(titles(empty), QStringList({"他年"}));
}

// proposal is the number the dialog is expected to offer: one above the highest numeric box, with
// non-numeric numbers ignored, so 3, 12 and x give 13, and no boxes give 1.
void TestMakeInBoxDialog::newBoxProposalAndDuplicates_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("proposal");
    QTest::newRow("3, 12 and x") << "2003" << QStringList({"3", "12", "x"}) << 13;
    QTest::newRow("no boxes") << "2004" << QStringList() << 1;
}

void TestMakeInBoxDialog::newBoxProposalAndDuplicates()
{
    QFETCH(QString, year);
    QFETCH(QStringList, boxes);
    QFETCH(int, proposal);
    if (!boxes.isEmpty())
        QVERIFY(addBoxes(year, boxes));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* boxView = view(dialog.get(), "heHao_tableView");
    // The hook answers with the proposal itself, so the box made is the proposed one.
    answer = proposal;
    MessageBoxCatcher catcher;
    tool(dialog.get(), "newBox_toolButton")->click();
    QCOMPARE(asked.title, QStringLiteral("新建盒号"));
    QCOMPARE(asked.label, QStringLiteral("输入新的盒号:"));
    QCOMPARE(asked.value, proposal);
    // A new box number may range from 1 to 99999.
    QCOMPARE(asked.minimum, 1);
    QCOMPARE(asked.maximum, 99999);
    QCOMPARE(catcher.seen, QStringList());
    // The box level zero-fills its box number to three digits.
    const QString made = QString::number(proposal).rightJustified(3, QLatin1Char('0'));
    QCOMPARE(columnTexts(boxView).last(), made);
    QCOMPARE(storedBoxes(year).count(made), 1);

    // The same number again, and a cancelled input: nothing written.
    const QStringList before = storedBoxes(year);
    // answer is still the same number, so this click asks for a box that already exists and only
    // the error appears.
    tool(dialog.get(), "newBox_toolButton")->click();
    // Waits for the message, since the test does not assume it appears within the click.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, QStringList({"错误|盒号已存在"}), ShellTestKit::eventWaitMs);
    // The cancelled input must write nothing and show no further message.
    accept = false;
    tool(dialog.get(), "newBox_toolButton")->click();
    QCOMPARE(storedBoxes(year), before);
    // The imported boxes plus the single box made by the first click.
    QCOMPARE(boxView->model()->rowCount(), boxes.size() + 1);
    // The same number under another year is another box.
    std::unique_ptr<MakeInBoxDialog> other = queried(QString::number(year.toInt() + 100));
    accept = true;
    answer = 1;
    tool(other.get(), "newBox_toolButton")->click();
    QCOMPARE(columnTexts(view(other.get(), "heHao_tableView")), QStringList({"001"}));
}

void TestMakeInBoxDialog::newBoxRefusedByTheBusinessLayer()
{
    // A box level without a retention-period column: the business layer refuses
    // the column it does not have, and nothing is made.
    BuVeskArchiveCategoryData* source = category(boxCategory);
    BuVeskArchiveCategoryData made(source->company, source->category);
    for (int i = 0; i < 2; ++i)
        made.levels.append(new BuVeskArchiveCategoryLevelData(*source->levels.at(i)));
    // Links the copied box level to the copied file level.
    made.levels.at(0)->childLevel = made.levels.at(1);
    QList<BuSysArchiveColumnData>& columns = made.levels.at(0)->columns;
    // Removes every retention-period column from the box level only, so init still finds the box
    // numbers it checks.
    for (int c = columns.size() - 1; c >= 0; --c) {
        if (columns.at(c).isBGQX())
            columns.removeAt(c);
    }
    MakeInBoxDialog dialog(nullptr);
    QCOMPARE(dialog.init(fx.window->context(), &made), QString());
    // Only the year is set before ok, unlike queried().
    edit(&dialog, "nd_lineEdit")->setText(QStringLiteral("2005"));
    dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    const QStringList before = storedBoxes(QStringLiteral("2005"));
    MessageBoxCatcher catcher;
    answer = 4;
    tool(&dialog, "newBox_toolButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, QStringList({"错误|存在未知列"}), ShellTestKit::eventWaitMs);
    QCOMPARE(storedBoxes(QStringLiteral("2005")), before);
    // The refused box does not appear in the table either.
    QCOMPARE(view(&dialog, "heHao_tableView")->model()->rowCount(), 0);
}

void TestMakeInBoxDialog::editBoxLimits()
{
    const QString year = QStringLiteral("2006");
    QVERIFY(addBoxes(year, {"1", "2"}));
    QVERIFY(addFiles(year, {{"一", "1"}, {"二", "1"}, {"三", "2"}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* boxes = view(dialog.get(), "heHao_tableView");
    QToolButton* editButton = tool(dialog.get(), "editBox_toolButton");
    MessageBoxCatcher catcher;

    // Two boxes selected: nothing is asked.
    selectRows(boxes, {0, 1});
    editButton->click();
    QCOMPARE(asked.calls, 0);
    // Its own number: nothing changes.
    clickBox(dialog.get(), 0);
    answer = 1;
    editButton->click();
    QCOMPARE(asked.title, QStringLiteral("编辑盒号"));
    QCOMPARE(asked.value, 1);
    // Editing allows at most 9999, while a new box allows 99999.
    QCOMPARE(asked.maximum, 9999);
    // Another box's number.
    answer = 2;
    editButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, QStringList({"错误|盒号已存在"}), ShellTestKit::eventWaitMs);
    // The refused edit changed neither the files nor the boxes, which still hold the numbers as
    // imported.
    QCOMPARE(storedFiles(year), QStringList({"一=1", "三=2", "二=1"}));
    QCOMPARE(storedBoxes(year), QStringList({"1", "2"}));

    answer = 9;
    editButton->click();
    // The successful edit adds no message, so only the earlier duplicate error was seen.
    QCOMPARE(catcher.seen.size(), 1);
    // The box level and the file level zero-fill the numbers they store.
    QCOMPARE(storedFiles(year), QStringList({"一=009", "三=2", "二=009"}));
    // Only the edited box and its files are rewritten and zero-filled; box 2 keeps the "2" it was
    // imported with.
    QCOMPARE(storedBoxes(year), QStringList({"009", "2"}));
    // The tables show the numbers as stored.
    QCOMPARE(columnTexts(boxes), QStringList({"009", "2"}));
    QCOMPARE(columnTexts(view(dialog.get(), "hehaoInBox_tableView")), QStringList({"009", "009"}));
}

void TestMakeInBoxDialog::removeTwoBoxes()
{
    const QString year = QStringLiteral("2007");
    QVERIFY(addBoxes(year, {"1", "2", "3"}));
    QVERIFY(addFiles(year, {{"散", ""}, {"一甲", "1"}, {"一乙", "1"}, {"三甲", "3"}, {"二甲", "2"}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* boxes = view(dialog.get(), "heHao_tableView");
    QTableView* empty = view(dialog.get(), "hehaoEmpty_tableView");
    // Box 2 is clicked, but removal works on the selection, which holds boxes 1 and 3.
    clickBox(dialog.get(), 1);
    selectRows(boxes, {0, 2});
    MessageBoxCatcher catcher;
    tool(dialog.get(), "remove_toolButton")->click();
    QCOMPARE(catcher.seen, QStringList());
    QCOMPARE(columnTexts(boxes), QStringList({"2"}));
    QCOMPARE(storedBoxes(year), QStringList({"2"}));
    // Box 3 (the higher row) is handled first; each row goes before the earlier ones.
    QCOMPARE(titles(empty), QStringList({"散", "一乙", "一甲", "三甲"}));
    // The files of the removed boxes have their box numbers emptied, not zero-filled.
    QCOMPARE(columnTexts(empty), QStringList({"", "", "", ""}));
    QCOMPARE(storedFiles(year), QStringList({"一乙=", "一甲=", "三甲=", "二甲=2", "散="}));
    // The table of the clicked box's files is emptied and remove is disabled again.
    QCOMPARE(view(dialog.get(), "hehaoInBox_tableView")->model()->rowCount(), 0);
    QVERIFY(!tool(dialog.get(), "remove_toolButton")->isEnabled());
}

void TestMakeInBoxDialog::moveInOrderAndButtons()
{
    const QString year = QStringLiteral("2008");
    QVERIFY(addBoxes(year, {"1", "2"}));
    // File a is already in box 1; r1 to r5 have no box.
    QVERIFY(addFiles(year, {{"a", "1"}, {"r1", ""}, {"r2", ""}, {"r3", ""}, {"r4", ""}, {"r5", ""}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* boxes = view(dialog.get(), "heHao_tableView");
    QTableView* empty = view(dialog.get(), "hehaoEmpty_tableView");
    QTableView* inBox = view(dialog.get(), "hehaoInBox_tableView");
    QToolButton* moveIn = tool(dialog.get(), "moveInBox_toolButton");

    // Whichever table is chosen first: one box and at least one file.
    selectRows(empty, {1, 4, 2});
    QVERIFY(!moveIn->isEnabled());
    // Two boxes are not enough either, even with files selected.
    selectRows(boxes, {0, 1});
    QVERIFY(!moveIn->isEnabled());
    clickBox(dialog.get(), 0);
    QVERIFY(moveIn->isEnabled());
    // Clearing the file selection disables the button again.
    selectRows(empty, {});
    QVERIFY(!moveIn->isEnabled());
    // The rows are selected out of order, yet they are moved in row order.
    selectRows(empty, {1, 4, 2});
    QVERIFY(moveIn->isEnabled());

    moveIn->click();
    // Rows 1, 2 and 4 (r2, r3 and r5) follow the file a that was already in the box.
    QCOMPARE(titles(inBox), QStringList({"a", "r2", "r3", "r5"}));
    // The moved files get the zero-filled "001", while a keeps the "1" it was imported with.
    QCOMPARE(columnTexts(inBox), QStringList({"1", "001", "001", "001"}));
    QCOMPARE(titles(empty), QStringList({"r1", "r4"}));
    QCOMPARE(storedFiles(year), QStringList({"a=1", "r1=", "r2=001", "r3=001", "r4=", "r5=001"}));
    // After the move both file selections are cleared, which disables moving in and moving out.
    QVERIFY(empty->selectionModel()->selectedRows().isEmpty());
    QVERIFY(inBox->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!moveIn->isEnabled());
    QVERIFY(!tool(dialog.get(), "moveOutBox_toolButton")->isEnabled());
}

void TestMakeInBoxDialog::moveOut()
{
    const QString year = QStringLiteral("2009");
    QVERIFY(addBoxes(year, {"1"}));
    QVERIFY(addFiles(year, {{"x", ""}, {"b1", "1"}, {"b2", "1"}, {"b3", "1"}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* inBox = view(dialog.get(), "hehaoInBox_tableView");
    QToolButton* moveOutButton = tool(dialog.get(), "moveOutBox_toolButton");
    clickBox(dialog.get(), 0);
    // A clicked box with no selected files does not enable moving out.
    QVERIFY(!moveOutButton->isEnabled());
    // Rows 2 and 0 are b3 and b1.
    selectRows(inBox, {2, 0});
    QVERIFY(moveOutButton->isEnabled());
    moveOutButton->click();
    QCOMPARE(titles(inBox), QStringList({"b2"}));
    // The moved files come after x in their order inside the box, b1 before b3.
    QCOMPARE(titles(view(dialog.get(), "hehaoEmpty_tableView")), QStringList({"x", "b1", "b3"}));
    QCOMPARE(columnTexts(view(dialog.get(), "hehaoEmpty_tableView")), QStringList({"", "", ""}));
    // An emptied box number stays empty: the file is without a box again.
    QCOMPARE(storedFiles(year), QStringList({"b1=", "b2=1", "b3=", "x="}));
    QVERIFY(!moveOutButton->isEnabled());
}

void TestMakeInBoxDialog::quickBoxingFields_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("shownStart");
    QTest::addColumn<QString>("shownEnd");
    QTest::addColumn<QStringList>("messages");
    // start, end and box are typed into the fields; shownStart and shownEnd are what the row
    // fields show after the click; messages are the expected message boxes; stored are the file
    // records afterwards.
    QTest::addColumn<QStringList>("stored");
    // Four files f1..f4 without a box.
    QTest::newRow("start 0") << "2010"
                             << "0"
                             << "2"
                             << "5"
                             << "1"
                             << "2" << QStringList() << QStringList({"f1=005", "f2=005", "f3=", "f4="});
    // An end past the four rows is lowered to 4.
    QTest::newRow("end past the rows") << "2011"
                                       << "3"
                                       << "50"
                                       << "5"
                                       << "3"
                                       << "4" << QStringList() << QStringList({"f1=", "f2=", "f3=005", "f4=005"});
    // An end below the start is refused, the end field is emptied and nothing is stored.
    QTest::newRow("end below start") << "2012"
                                     << "3"
                                     << "2"
                                     << "5"
                                     << "3"
                                     << "" << QStringList({"错误|输入不正确"})
                                     << QStringList({"f1=", "f2=", "f3=", "f4="});
    // The box field is read as a number, so "007" is box 7 and is stored zero-filled as "007".
    QTest::newRow("leading zeros") << "2013"
                                   << "2"
                                   << "2"
                                   << "007"
                                   << "2"
                                   << "2" << QStringList() << QStringList({"f1=", "f2=007", "f3=", "f4="});
    // Box 0 is refused and the row fields keep their values.
    QTest::newRow("box 0") << "2014"
                           << "1"
                           << "1"
                           << "0"
                           << "1"
                           << "1" << QStringList({"错误|输入不正确"}) << QStringList({"f1=", "f2=", "f3=", "f4="});
}

void TestMakeInBoxDialog::quickBoxingFields()
{
    QFETCH(QString, year);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, box);
    QFETCH(QString, shownStart);
    QFETCH(QString, shownEnd);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, stored);
    QVERIFY(addFiles(year, {{"f1", ""}, {"f2", ""}, {"f3", ""}, {"f4", ""}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QToolButton* make = tool(dialog.get(), "makbox_toolButton");
    edit(dialog.get(), "startRow_lineEdit")->setText(start);
    edit(dialog.get(), "endRow_lineEdit")->setText(end);
    // With only the row fields filled the button stays disabled; it enables once the box field has
    // text.
    QVERIFY(!make->isEnabled());
    edit(dialog.get(), "makebox_lineEdit")->setText(box);
    QVERIFY(make->isEnabled());
    MessageBoxCatcher catcher;
    make->click();
    QCOMPARE(edit(dialog.get(), "startRow_lineEdit")->text(), shownStart);
    QCOMPARE(edit(dialog.get(), "endRow_lineEdit")->text(), shownEnd);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, messages, ShellTestKit::eventWaitMs);
    QCOMPARE(storedFiles(year), stored);
    const bool moved = messages.isEmpty();
    // These years have no imported boxes, so a successful run makes exactly one box and a refused
    // one makes none.
    QCOMPARE(storedBoxes(year).size(), moved ? 1 : 0);
    if (moved) {
        // The box field is read as a number: "007" is box 7.
        const QString number = QString::number(box.toInt());
        QCOMPARE(columnTexts(view(dialog.get(), "heHao_tableView")),
                 QStringList({number.rightJustified(3, QLatin1Char('0'))}));
        const QStringList inBox = columnTexts(view(dialog.get(), "hehaoInBox_tableView"));
        // One row per file boxed, e.g. rows 1 to 2 give 2 - 1 + 1 = 2 files.
        QCOMPARE(inBox.size(), shownEnd.toInt() - shownStart.toInt() + 1);
        QCOMPARE(inBox.count(number.rightJustified(3, QLatin1Char('0'))), inBox.size());
    }
}

void TestMakeInBoxDialog::quickBoxingIntoExistingBox()
{
    const QString year = QStringLiteral("2015");
    // Box 6 is imported unfilled as "6"; quick boxing into it makes no second box and leaves its
    // stored number as it is.
    QVERIFY(addBoxes(year, {"6"}));
    QVERIFY(addFiles(year, {{"q1", ""}, {"q2", ""}, {"q3", ""}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    edit(dialog.get(), "startRow_lineEdit")->setText(QStringLiteral("2"));
    edit(dialog.get(), "endRow_lineEdit")->setText(QStringLiteral("3"));
    edit(dialog.get(), "makebox_lineEdit")->setText(QStringLiteral("6"));
    MessageBoxCatcher catcher;
    tool(dialog.get(), "makbox_toolButton")->click();
    QCOMPARE(catcher.seen, QStringList());
    QCOMPARE(storedBoxes(year), QStringList({"6"}));
    QCOMPARE(columnTexts(view(dialog.get(), "heHao_tableView")), QStringList({"6"}));
    // Rows 2 and 3 are q2 and q3, and the files do get the zero-filled "006".
    QCOMPARE(storedFiles(year), QStringList({"q1=", "q2=006", "q3=006"}));
    QCOMPARE(titles(view(dialog.get(), "hehaoInBox_tableView")), QStringList({"q2", "q3"}));
}

void TestMakeInBoxDialog::failureInTheMiddleChangesNothing_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("operation");
    // failBox true makes the write to the box level fail instead of the write of a file record.
    QTest::addColumn<bool>("failBox");
    QTest::newRow("修改") << "2020"
                          << "edit" << false;
    QTest::newRow("删除") << "2021"
                          << "remove" << false;
    QTest::newRow("移入") << "2022"
                          << "moveIn" << false;
    QTest::newRow("移出") << "2023"
                          << "moveOut" << false;
    QTest::newRow("快速组盒") << "2024"
                              << "quick" << false;
    QTest::newRow("快速组盒, box creation fails") << "2025"
                                                  << "quick" << true;
    QTest::newRow("删除, box removal fails") << "2026"
                                             << "remove" << true;
}

void TestMakeInBoxDialog::failureInTheMiddleChangesNothing()
{
    QFETCH(QString, year);
    QFETCH(QString, operation);
    QFETCH(bool, failBox);
    QVERIFY(addBoxes(year, {"1", "2"}));
    QVERIFY(addFiles(year, {{"o1", ""}, {"o2", ""}, {"o3", ""}, {"i1", "1"}, {"i2", "1"}, {"i3", "1"}}));
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* boxes = view(dialog.get(), "heHao_tableView");
    QTableView* empty = view(dialog.get(), "hehaoEmpty_tableView");
    QTableView* inBox = view(dialog.get(), "hehaoInBox_tableView");
    // Box 1 is clicked; it holds i1, i2 and i3.
    clickBox(dialog.get(), 0);

    // The middle file record of the operation (or the box) refuses every change.
    const QString tableName = category(boxCategory)->category.tableName;
    // Moving in and quick boxing change the files without a box, o1 to o3; the other operations
    // change box 1's files, i1 to i3.
    const bool outside = operation == "moveIn" || operation == "quick";
    // The trigger fires on the update of the middle record, o2 or i2, so that some writes of the
    // operation come before the failure and some after it.
    QString trigger = QStringLiteral("before update on [%1_2] when new.[%2]='%3'")
                          .arg(tableName, level(2)->getColumns().at(6).realColumnName, outside ? "o2" : "i2");
    // Quick boxing into the new box 5 has to insert a box record, so refusing every insert into
    // the box table makes it fail there.
    if (failBox && operation == "quick")
        trigger = QStringLiteral("before insert on [%1_1]").arg(tableName);
    else if (failBox)
        trigger = QStringLiteral("before update on [%1_1]").arg(tableName);
    // The trigger above picks column 6 of the file level, so the test first checks that it is the
    // title column.
    QCOMPARE(level(2)->getColumns().at(6).name, QStringLiteral("题名"));
    // raise(abort) makes the statement that fires the trigger fail with the message "injected".
    QCOMPARE(
        sqliteExec(
            QStringLiteral("create trigger [fail_one] %1 begin select raise(abort, 'injected'); end").arg(trigger)),
        SQLITE_OK);

    const QStringList filesBefore = storedFiles(year);
    const QStringList boxesBefore = storedBoxes(year);
    // The three tables as shown before, to be compared afterwards.
    const QList<QStringList> tablesBefore{columnTexts(boxes), titles(empty), titles(inBox)};
    MessageBoxCatcher catcher;
    if (operation == "edit") {
        answer = 8;
        tool(dialog.get(), "editBox_toolButton")->click();
    } else if (operation == "remove") {
        tool(dialog.get(), "remove_toolButton")->click();
    } else if (operation == "moveIn") {
        selectRows(empty, {0, 1, 2});
        tool(dialog.get(), "moveInBox_toolButton")->click();
    } else if (operation == "moveOut") {
        selectRows(inBox, {0, 1, 2});
        tool(dialog.get(), "moveOutBox_toolButton")->click();
    } else {
        edit(dialog.get(), "startRow_lineEdit")->setText(QStringLiteral("1"));
        edit(dialog.get(), "endRow_lineEdit")->setText(QStringLiteral("3"));
        edit(dialog.get(), "makebox_lineEdit")->setText(QStringLiteral("5"));
        tool(dialog.get(), "makbox_toolButton")->click();
    }
    // Exactly one message, and it must be an error.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), 1, ShellTestKit::eventWaitMs);
    QVERIFY(catcher.seen.first().startsWith(QStringLiteral("错误|")));
    QCOMPARE(storedFiles(year), filesBefore);
    QCOMPARE(storedBoxes(year), boxesBefore);
    // The tables shown are unchanged too, not only the stored records.
    QCOMPARE(QList<QStringList>({columnTexts(boxes), titles(empty), titles(inBox)}), tablesBefore);
}

// On a file level whose archive number combines the box number, each boxing
// operation writes the new archive numbers of the file records it changes
// into their index documents, and a removed box loses its document: every
// document of the category keeps a current, flagged record and its values.
void TestMakeInBoxDialog::boxingKeepsIndexDocumentsInStep_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("operation");
    // e.g. moving files in gives archive numbers ending "-001", moving them out leaves nothing
    // after the dash.
    QTest::addColumn<QString>("box"); // the box part of the changed files' archive numbers afterwards
    QTest::newRow("修改") << "2061" << "edit" << "008";
    QTest::newRow("删除") << "2062" << "remove" << "";
    QTest::newRow("移入") << "2063" << "moveIn" << "001";
    QTest::newRow("移出") << "2064" << "moveOut" << "";
    QTest::newRow("快速组盒") << "2065" << "quick" << "005";
}

void TestMakeInBoxDialog::boxingKeepsIndexDocumentsInStep()
{
    QFETCH(QString, year);
    QFETCH(QString, operation);
    QFETCH(QString, box);
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(2);
    // Lives until the end of the test; the file level's archive number carries the box number only
    // meanwhile.
    const ArchiveNumberWithBox withBox(files);

    QVERIFY(addBoxes(year, {"1", "2"}));
    QVERIFY(addFiles(year, {{"o1", ""}, {"o2", ""}, {"o3", ""}, {"i1", "1"}, {"i2", "1"}, {"i3", "1"}}));
    auto load = [&](BuVeskArchiveCategoryLevelData* lv) { return recordsOf(lv, year); };
    QStringList ids;
    for (const VeskArchiveLevelRecordData& r : load(files))
        ids.append(r.sysId);
    // Renumbering gives the imported files archive numbers built with the extra parts, before
    // anything is indexed.
    QCOMPARE(BuArchiveCategoryLevel(business->session(), files).renumber(ids), QString());
    // Both levels are indexed first, so that the agreement check below starts from a state without
    // faults.
    QVERIFY(IndexAgreement::indexRecords(business, files, fx.dataDir, load(files), QStringLiteral("盒内文件的全文")));
    QVERIFY(IndexAgreement::indexRecords(business, level(1), fx.dataDir, load(level(1)), QStringLiteral("盒的全文")));
    const QList<BuVeskArchiveCategoryLevelData*> levels{level(1), files};
    QStringList faults = IndexAgreement::faults(business, levels, fx.dataDir, boxCategory);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    // Maps each record id in upper case to its document's values; the first value is the archive
    // number, as the checks below read it.
    const QMap<QString, QStringList> before = IndexAgreement::documents(fx.dataDir, boxCategory);

    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    clickBox(dialog.get(), 0);
    MessageBoxCatcher catcher;
    // Editing, removing and moving out act on box 1's files; moving in and quick boxing act on the
    // files without a box.
    const bool boxFiles = operation == "edit" || operation == "remove" || operation == "moveOut";
    const QStringList changed = boxFiles ? QStringList{"i1", "i2", "i3"} : QStringList{"o1", "o2", "o3"};
    // Three rows: all of box 1's files, or all three files without a box.
    runOperation(dialog.get(), operation, 3);
    QVERIFY2(catcher.seen.isEmpty(), qPrintable(catcher.seen.join('/')));
    faults = IndexAgreement::faults(business, levels, fx.dataDir, boxCategory);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    const QMap<QString, QStringList> after = IndexAgreement::documents(fx.dataDir, boxCategory);
    for (const VeskArchiveLevelRecordData& r : load(files)) {
        const QString title = r.values.value(files->columnPosition(CategoryLookup::columnId(files, QStringLiteral("题名"))));
        // Document keys are record ids in upper case.
        const QString number = after.value(r.sysId.toUpper()).value(0);
        if (changed.contains(title)) {
            // The part after the last "-" is the new box part, e.g. "008" after an edit.
            QCOMPARE(number.section(QLatin1Char('-'), -1), box);
            QVERIFY(number != before.value(r.sysId.toUpper()).value(0));
        } else {
            // Files that the operation did not touch keep their archive number exactly.
            QCOMPARE(number, before.value(r.sysId.toUpper()).value(0));
        }
    }
    // A removed box keeps no document.
    QCOMPARE(after.size(), before.size() - (operation == "remove" ? 1 : 0));
}

void TestMakeInBoxDialog::tablesShowTheStoredRecords_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("operation");
    QTest::newRow("修改") << "2071"
                          << "edit";
    QTest::newRow("删除") << "2072"
                          << "remove";
    QTest::newRow("移入") << "2073"
                          << "moveIn";
    QTest::newRow("移出") << "2074"
                          << "moveOut";
    QTest::newRow("快速组盒") << "2075"
                              << "quick";
}

// After each boxing operation every row of the three tables shows its record
// as stored: the zero-filled box number, and the archive number that combines it.
void TestMakeInBoxDialog::tablesShowTheStoredRecords()
{
    QFETCH(QString, year);
    QFETCH(QString, operation);
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(2);
    const ArchiveNumberWithBox withBox(files);
    QVERIFY(addBoxes(year, {"1", "2"}));
    QVERIFY(addFiles(year, {{"o1", ""}, {"o2", ""}, {"i1", "1"}, {"i2", "1"}}));
    QStringList ids;
    for (const VeskArchiveLevelRecordData& r : recordsOf(files, year))
        ids.append(r.sysId);
    // Renumbering gives the imported files archive numbers that already end with their box
    // numbers.
    QCOMPARE(BuArchiveCategoryLevel(business->session(), files).renumber(ids), QString());

    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    clickBox(dialog.get(), 0);
    MessageBoxCatcher catcher;
    // Two rows per operation, so every table still has rows afterwards.
    runOperation(dialog.get(), operation, 2);
    QVERIFY2(catcher.seen.isEmpty(), qPrintable(catcher.seen.join('/')));

    int rows = 0;
    for (const char* name : {"hehaoEmpty_tableView", "hehaoInBox_tableView", "heHao_tableView"}) {
        QTableView* table = view(dialog.get(), name);
        // The tables are expected to use CommTableViewModel, whose rows keep the record id in
        // their first value.
        auto* model = static_cast<CommTableViewModel*>(table->model());
        // The box table shows the box level, the two file tables the file level.
        BuVeskArchiveCategoryLevelData* shown = QByteArray(name) == "heHao_tableView" ? level(1) : files;
        BuArchiveCategoryLevel op(business->session(), shown);
        for (int r = 0; r < model->rows.size(); ++r) {
            VeskArchiveLevelRecordData record;
            QCOMPARE(op.loadArchive(model->rows.at(r).value(0), record), QString());
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString header = model->headerData(c, Qt::Horizontal).toString();
                // Each column is found in the record by its header text, so this works for any
                // column layout.
                const QString stored
                    = record.values.value(shown->columnPosition(CategoryLookup::columnId(shown, header)));
                QCOMPARE(model->index(r, c).data().toString(), stored);
            }
            ++rows;
        }
    }
    // Makes sure the checks above really ran over rows, not over empty tables.
    QVERIFY(rows >= 4);
    // The archive numbers shown end with the box numbers shown.
    const int numberColumn = columnNamed(view(dialog.get(), "hehaoInBox_tableView"), QStringLiteral("档号"));
    // Greater than zero, since column 0 is the box number.
    QVERIFY(numberColumn > 0);
    for (const char* name : {"hehaoEmpty_tableView", "hehaoInBox_tableView"}) {
        QTableView* table = view(dialog.get(), name);
        const QStringList boxes = columnTexts(table, 0);
        const QStringList numbers = columnTexts(table, numberColumn);
        // For example an archive number ending "-001" in a row that shows box "001".
        for (int r = 0; r < boxes.size(); ++r)
            QVERIFY2(numbers.at(r).endsWith(QLatin1Char('-') + boxes.at(r)), qPrintable(numbers.at(r)));
    }
}

// The standard road: records collected without a box and archived on the
// collection page get the zero-filled box number "000"; the boxing dialog finds
// them, and after every operation every column of every record of both levels
// is what the operation alone explains.
void TestMakeInBoxDialog::boxesFilesArchivedWithoutBox()
{
    const QString year = QStringLiteral("2031");
    const QStringList names{"归一", "归二", "归三", "归四", "归五"};
    {
        // Collected as the entry form of the collection page saves them.
        BuArchiveCategoryLevel op(fx.window->context()->business->session(), level(2));
        const QStringList columns{CategoryLookup::columnId(level(2), QStringLiteral("机构(问题)")),
                                  CategoryLookup::columnId(level(2), QStringLiteral("题名"))};
        for (const QString& name : names) {
            VeskArchiveLevelRecordData record;
            QStringList noFiles;
            // Each record is saved with only the organisation and the title filled and with the
            // zone 1000000000, which puts it into the collection pool.
            QCOMPARE(op.saveArchives(columns, {QStringLiteral("办公室"), name}, record, noFiles, 1000000000),
                     QString());
        }
    }

    // Archive them through the collection page.
    fx.window->show();
    // Opens the collection page of the box category; its current tab lists the saved records.
    auto* collection = CategoryCopies::openPage<DASJ_Widget>(fx.window.data(), QStringLiteral("dasj|"), boxCategory);
    QVERIFY(collection);
    DasjContentPanel* panel = collection->panel();
    QVERIFY(panel && panel->currentTab());
    DasjContentPanelTabData* tab = panel->currentTab();
    const QString titleColumn = physicalOf(2, &BuSysArchiveColumnData::isZTM);
    const QString boxColumn = physicalOf(2, &BuSysArchiveColumnData::isHH);
    QItemSelection chosen;
    // Selects each row in which any value equals one of the five titles, so records of other tests
    // stay unselected.
    for (int r = 0; r < tab->levelData->records.size(); ++r) {
        const QStringList values = tab->levelData->records.at(r).values;
        if (std::any_of(values.begin(), values.end(), [&](const QString& v) { return names.contains(v); }))
            chosen.select(tab->gridModel->index(r, 0), tab->gridModel->index(r, 0));
    }
    tab->tableView->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Queued before the button click, so it runs while the archiving dialog waits for input: it
    // fills the year and confirms.
    later(0, [year]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<DasjMoveToArchiveDialog*>(widget)) {
                dialog->findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setText(year);
                dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
            }
        }
    });
    {
        MessageBoxCatcher catcher;
        panel->on_enterArchives_toolButton_clicked();
        // The success message counts the five records archived.
        QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, QStringList({"提示|成功归档[5]件"}), ShellTestKit::eventWaitMs);
    }
    fx.window->menuAction(QStringLiteral("logg|"));

    // Record id of each title; archiving zero-filled the empty box numbers.
    QMap<QString, QMap<QString, QString>> files = tableRows(2);
    QMap<QString, QString> idOf;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (names.contains(it.value().value(titleColumn)))
            idOf.insert(it.value().value(titleColumn), it.key());
    }
    QCOMPARE(idOf.size(), names.size());
    for (const QString& name : names) {
        QCOMPARE(files.value(idOf.value(name)).value(boxColumn), QStringLiteral("000"));
        // Archiving moved the records out of the collection pool, so their order value is below
        // the pool zone.
        QVERIFY(files.value(idOf.value(name)).value(QStringLiteral("sys_userorder")).toInt() < 1000000000);
    }
    QMap<QString, QMap<QString, QString>> boxes = tableRows(1);

    // After each step: the file rows are the previous ones with the given box
    // numbers; the box rows are the previous ones plus the new boxes (their
    // record-keeping columns apart), column by column.
    const QString boxNumberColumn = physicalOf(1, &BuSysArchiveColumnData::isHH);
    const QStringList boxColumns{physicalOf(1, &BuSysArchiveColumnData::isQZH),
                                 physicalOf(1, &BuSysArchiveColumnData::isND),
                                 physicalOf(1, &BuSysArchiveColumnData::isBGQX),
                                 physicalOf(1, &BuSysArchiveColumnData::isJQWT), boxNumberColumn};
    // Record-keeping columns are dropped before a new box row is compared.
    const QStringList keeping{"sys_order", "sys_id", "sys_userorder", "sys_userid", "sys_time"};
    // Applies the step's box numbers to the expected file rows in place, so each step builds on
    // the last one; the writer's stamp is copied from the actual rows, as it cannot be known
    // beforehand.
    auto expectStep = [&](const QMap<QString, QString>& boxOfTitle, const QStringList& newBoxes) -> bool {
        const QMap<QString, QMap<QString, QString>> filesNow = tableRows(2);
        for (auto it = boxOfTitle.constBegin(); it != boxOfTitle.constEnd(); ++it) {
            QMap<QString, QString>& row = files[idOf.value(it.key())];
            row[boxColumn] = it.value();
            // A written record carries the writer's stamp.
            for (const QString& stamp : {QStringLiteral("sys_time"), QStringLiteral("sys_userid")})
                row[stamp] = filesNow.value(idOf.value(it.key())).value(stamp);
        }
        // On a mismatch every differing column is logged before the step fails.
        if (filesNow != files) {
            for (auto it = filesNow.constBegin(); it != filesNow.constEnd(); ++it) {
                for (auto c = it.value().constBegin(); c != it.value().constEnd(); ++c) {
                    if (files.value(it.key()).value(c.key()) != c.value())
                        qWarning() << "file" << it.key() << c.key() << c.value() << "expected"
                                   << files.value(it.key()).value(c.key());
                }
            }
            return false;
        }
        QMap<QString, QMap<QString, QString>> boxesNow = tableRows(1);
        QStringList made;
        // Box rows already known must be unchanged; unknown rows are new boxes and are checked
        // column by column.
        for (auto it = boxesNow.begin(); it != boxesNow.end();) {
            if (boxes.contains(it.key())) {
                if (boxes.value(it.key()) != it.value()) {
                    qWarning() << "box row changed" << it.key();
                    return false;
                }
                ++it;
                continue;
            }
            QMap<QString, QString> row = it.value();
            for (const QString& column : keeping)
                row.remove(column);
            for (auto c = row.constBegin(); c != row.constEnd(); ++c) {
                const int part = boxColumns.indexOf(c.key());
                const QStringList wanted{QStringLiteral("Z001"), year, QStringLiteral("Y"), QStringLiteral("BGS")};
                // Columns outside the box parts must be empty when their name starts with "c" or
                // is sys_seconddir, and "0" otherwise.
                const QString expected
                    = part < 0   ? (c.key().startsWith(QLatin1String("c")) || c.key() == QLatin1String("sys_seconddir")
                                        ? QString()
                                        : QStringLiteral("0"))
                      : part < 4 ? wanted.at(part)
                                 : c.value();
                if (c.value() != expected) {
                    qWarning() << "new box column" << c.key() << c.value() << "expected" << expected;
                    return false;
                }
            }
            made.append(row.value(boxNumberColumn));
            // A checked new box joins the snapshot, so the next step treats it as existing.
            boxes.insert(it.key(), it.value());
            it = boxesNow.erase(it);
        }
        if (made != newBoxes)
            qWarning() << "new boxes" << made << "expected" << newBoxes;
        // The new boxes come out in the order of their record ids, because the map is sorted by
        // key.
        return made == newBoxes;
    };

    // 查询 lists the archived files as files without a box.
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    QTableView* empty = view(dialog.get(), "hehaoEmpty_tableView");
    QTableView* boxView = view(dialog.get(), "heHao_tableView");
    QTableView* inBox = view(dialog.get(), "hehaoInBox_tableView");
    QCOMPARE(titles(empty), names);
    // The archived files carry the box number "000" yet are listed among the files without a box.
    QCOMPARE(columnTexts(empty).join(QLatin1Char(',')), QStringLiteral("000,000,000,000,000"));
    QCOMPARE(boxView->model()->rowCount(), 0);

    // 新建
    answer = 1;
    tool(dialog.get(), "newBox_toolButton")->click();
    QCOMPARE(columnTexts(boxView), QStringList({"001"}));
    // Making a box changes no file and adds exactly the box "001".
    QVERIFY(expectStep({}, {"001"}));

    // 移入: 归一 and 归三 into box 001.
    clickBox(dialog.get(), 0);
    // Rows 0 and 2 are 归一 and 归三.
    selectRows(empty, {0, 2});
    tool(dialog.get(), "moveInBox_toolButton")->click();
    QCOMPARE(titles(inBox), QStringList({"归一", "归三"}));
    QCOMPARE(titles(empty), QStringList({"归二", "归四", "归五"}));
    QVERIFY(expectStep({{"归一", "001"}, {"归三", "001"}}, {}));

    // 移出: 归一 is without a box again.
    selectRows(inBox, {0});
    tool(dialog.get(), "moveOutBox_toolButton")->click();
    QCOMPARE(titles(inBox), QStringList({"归三"}));
    // Moving out empties 归一's box number; it does not go back to "000".
    QVERIFY(expectStep({{"归一", ""}}, {}));

    // A new 查询 lists the emptied and the zero-filled files alike.
    dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    // After the new query the emptied 归一 and the files still at "000" are listed together.
    QCOMPARE(titles(empty), QStringList({"归一", "归二", "归四", "归五"}));
    QCOMPARE(columnTexts(boxView), QStringList({"001"}));

    // 快速组盒: rows 2 to 3 into a new box 2.
    edit(dialog.get(), "startRow_lineEdit")->setText(QStringLiteral("2"));
    edit(dialog.get(), "endRow_lineEdit")->setText(QStringLiteral("3"));
    edit(dialog.get(), "makebox_lineEdit")->setText(QStringLiteral("2"));
    {
        MessageBoxCatcher catcher;
        tool(dialog.get(), "makbox_toolButton")->click();
        QCOMPARE(catcher.seen, QStringList());
    }
    // Quick boxing made box 002 and wrote "002" into both files.
    QVERIFY(expectStep({{"归二", "002"}, {"归四", "002"}}, {"002"}));

    dialog->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    QCOMPARE(titles(empty), QStringList({"归一", "归五"}));
    QCOMPARE(columnTexts(boxView), QStringList({"001", "002"}));
    clickBox(dialog.get(), 1);
    QCOMPARE(titles(inBox), QStringList({"归二", "归四"}));
    // Querying again and clicking a box changes no record.
    QVERIFY(expectStep({}, {}));
}

void TestMakeInBoxDialog::panelButtonOpensTheDialog()
{
    fx.window->show();
    // Opens the arrangement page, whose panel carries the button for the dialog.
    fx.window->menuAction(QStringLiteral("dazl|"));
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
    QVERIFY(page);
    VeskCategoryTreeViewModel* model = fx.window->context()->business->getCategoryTreeViewModel();
    // Returns false when the category is not in the tree, so the QVERIFY around it fails instead
    // of clicking an invalid index.
    auto choose = [&](const QString& id) {
        const QModelIndex index = CategoryCopies::treeIndex(model, id);
        if (!index.isValid())
            return false;
        page->on_m_archiveCategroy_treeView_clicked(index);
        QCoreApplication::processEvents();
        return true;
    };

    // A volume category has no box level: the message, and no dialog.
    QVERIFY(choose(volumeCategory));
    // The content panel is taken again after each choice of category.
    DazlAndDalyContentPanel* panel = page->contentPanel;
    QVERIFY(panel);
    panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    {
        MessageBoxCatcher catcher;
        // The volume category is refused with the message about the box level's missing box
        // number.
        panel->on_makeInBox_toolButton_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(catcher.seen, QStringList({"错误|盒目录未配置盒号"}), ShellTestKit::eventWaitMs);
    }

    // The box category: the dialog runs modally; closing it reloads the panel.
    QVERIFY(choose(boxCategory));
    panel = page->contentPanel;
    panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    QVERIFY(addFiles(QStringLiteral("2030"), {{"新到", ""}}));
    QString title;
    // The button blocks while the dialog runs, so this queued lambda records the title and rejects
    // the dialog.
    later(50, [&title]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<MakeInBoxDialog*>(widget)) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        }
    });
    panel->on_makeInBox_toolButton_clicked();
    QCOMPARE(title, QStringLiteral("组盒"));
    // After the dialog is closed the panel's cursor is back to the arrow.
    QCOMPARE(panel->cursor().shape(), Qt::ArrowCursor);
    fx.window->menuAction(QStringLiteral("logg|"));
}

void TestMakeInBoxDialog::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestMakeInBoxDialog::fitsTheScreen()
{
    QFETCH(QSize, screen);
    // A font with Chinese glyphs is set for the whole application, so the text widths measured
    // below are real.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    const QString year = QStringLiteral("2040");
    // Both data rows use the year 2040, so the records are added only the first time.
    if (storedBoxes(year).isEmpty()) {
        QVERIFY(addBoxes(year, {"1", "2", "3"}));
        QVERIFY(addFiles(year, {{"关于印发年度工作要点的通知", ""}, {"会议纪要", ""}, {"盒中文件", "1"}}));
    }
    std::unique_ptr<MakeInBoxDialog> dialog = queried(year);
    QVERIFY(dialog);
    clickBox(dialog.get(), 0);
    // Shows the dialog for layout without putting it on the screen.
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    // The dialog has the same fixed size on both screens.
    QCOMPARE(dialog->size(), QSize(1065, 736));
    // The dialog with a title bar inside the screen, nothing of it cut.
    QVERIFY(dialog->width() <= screen.width() && dialog->height() + 30 <= screen.height());
    QCOMPARE(cutWidgets(dialog.get()), QStringList());
    const QRect area = dialog->rect();
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // Only the dialog's direct children are checked against its area.
        if (widget->isVisibleTo(dialog.get()) && widget->parentWidget() == dialog.get())
            QVERIFY2(area.contains(QRect(widget->pos(), widget->size())), qPrintable(widget->objectName()));
    }
    // Every tool button's text must fit its width in the current font.
    for (QToolButton* button : dialog->findChildren<QToolButton*>())
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width(),
                 qPrintable(button->objectName()));
    // When the variable names a folder, the dialog is painted centred on a canvas of the screen's
    // size and saved there.
    const QString folder = qEnvironmentVariable("VESK_GRAB_DIR");
    if (!folder.isEmpty()) {
        QImage canvas(screen, QImage::Format_RGB32);
        canvas.fill(QColor(60, 90, 120));
        QPainter painter(&canvas);
        painter.drawPixmap((screen.width() - dialog->width()) / 2, (screen.height() - dialog->height()) / 2,
                           dialog->grab());
        painter.end();
        canvas.save(folder + QStringLiteral("/makeinbox-%1x%2.png").arg(screen.width()).arg(screen.height()));
    }
}

QTEST_MAIN(TestMakeInBoxDialog)
#include "tst_makeinboxdialog.moc"
