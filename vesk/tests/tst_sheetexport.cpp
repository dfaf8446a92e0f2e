// Spreadsheet export on both record panels: the file name, the columns and
// records written, text cells only, cancel and failed saves that leave an
// existing file as it was, progress, and a round trip through the import.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "collectiontestkit.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "xlsx/xlsxdocument.h"

using namespace CollectionTestKit;

namespace {

// The cells of the first sheet, row by row, as text.
QList<QStringList> readSheet(const QString& path)
{
    // Reads the used range with 1-based row and column indexes, so every row has the same width
    // and empty cells come back as empty strings. A 3-row, 5-column range gives 3 lists of 5. A
    // file that fails to load gives an empty list.
    QList<QStringList> rows;
    QXlsx::Document document(path);
    if (!document.load())
        return rows;
    const QXlsx::CellRange used = document.dimension();
    for (int r = 1; r <= used.lastRow(); ++r) {
        QStringList row;
        for (int c = 1; c <= used.lastColumn(); ++c)
            row.append(document.read(r, c).toString());
        rows.append(row);
    }
    return rows;
}

// Follows every progress dialog shown: its range and each value of its bar.
class ProgressWatch : public QObject
{
public:
    // The filter is application-wide, so it sees only the dialogs shown while the watcher is
    // alive.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

    // On a progress dialog's Show, the dialog is tagged with a child named "watched". Without
    // that, a second Show of the same dialog would connect the bar again and record every value
    // twice. The maximum and title are taken at show time. Returning false lets every event go on
    // to its target.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* dialog = qobject_cast<QProgressDialog*>(object);
        if (dialog && event->type() == QEvent::Show && !dialog->findChild<QObject*>(QStringLiteral("watched"))) {
            (new QObject(dialog))->setObjectName(QStringLiteral("watched"));
            maximum = dialog->maximum();
            title = dialog->windowTitle();
            if (auto* bar = dialog->findChild<QProgressBar*>())
                connect(bar, &QProgressBar::valueChanged, this, [this](int value) { values.append(value); });
        }
        return false;
    }

    QList<int> values;
    // -1 means no progress dialog has been shown.
    int maximum = -1;
    QString title;
};

} // namespace

class TestSheetExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileName_data();
    void fileName();
    void collectionWritesVisibleColumns();
    void arrangementWritesFilteredPage();
    void cancelAtFirstRecord_data();
    void cancelAtFirstRecord();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void valuesStayTextInOpenpyxl();
    void exportThenImport();
    void progress_data();
    void progress();

private:
    // Opens the collection or the arrangement page on the standard category.
    QWidget* openPanel(bool collection);
    // Adds records with these titles and bz (remark) values to a zone.
    void addRecords(const QStringList& titles, bool collection, const QStringList& remarks = QStringList());
    // Presses the export button of the open panel with the save dialog answering
    // name; returns the boxes seen.
    QStringList exportAs(const QString& name, bool cancel = false);
    // Gives the collection page's current level data when that page is open, otherwise the
    // arrangement page's.
    VeskArchiveLevelData* loaded() const;
    QStringList columnNames(const QList<int>& positions) const;

    QScopedPointer<Fixture> fx;
    QScopedPointer<DASJ_Widget> collectionPage;
    QScopedPointer<DAZLandLY_Widget> arrangementPage;
    QScopedPointer<VeskCategoryTreeViewModelItem> item;
    QScopedPointer<QTemporaryDir> out;
};

void TestSheetExport::initTestCase()
{
    // The import writes a debug line per row.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// Every test function gets a new fixture and an empty temporary directory.
void TestSheetExport::init()
{
    fx.reset(new Fixture);
    QVERIFY(fx->start());
    out.reset(new QTemporaryDir);
    QVERIFY(out->isValid());
}

// The save hook is cleared first so its captured name cannot answer a later test. The pages go
// before the tree item and the fixture context they were attached to.
void TestSheetExport::cleanup()
{
    DesktopHooks::saveFileNameHook = nullptr;
    collectionPage.reset();
    arrangementPage.reset();
    item.reset();
    out.reset();
    fx.reset();
}

// currentMenu is set before the page is built. The page is attached, initialised, switched to its
// menu, sized and handed the category item, in that order. The generic lambda serves both page
// types.
QWidget* TestSheetExport::openPanel(bool collection)
{
    item.reset(categoryItem(fx->level()->category));
    fx->context.currentMenu = collection ? QStringLiteral("dasj|") : QStringLiteral("dazl|");
    auto show = [this](auto* page) {
        UserDataForUI::attach(page, &fx->context);
        page->init();
        page->switchMenuType();
        page->resize(1366, 768);
        page->treeViewSelectedChanged(item.data());
    };
    if (collection) {
        collectionPage.reset(new DASJ_Widget);
        show(collectionPage.data());
        return collectionPage->panel();
    }
    arrangementPage.reset(new DAZLandLY_Widget);
    show(arrangementPage.data());
    return arrangementPage->contentPanel;
}

// Each row gets nd 2024, bgqx 永久, the title and a remark. remarks.value(i) gives an empty string
// past the end, so remarks may be shorter than titles or absent. The last import argument differs
// between the collection and arrangement zones.
void TestSheetExport::addRecords(const QStringList& titles, bool collection, const QStringList& remarks)
{
    QList<QStringList> rows;
    for (int i = 0; i < titles.size(); ++i)
        rows.append({QStringLiteral("2024"), QStringLiteral("永久"), titles.at(i), remarks.value(i)});
    BuArchiveCategoryLevel store(fx->business->session(), fx->level());
    QCOMPARE(store.import({nd, bgqx, title, bz}, rows, nullptr, nullptr, collection ? 1000000000 : 0), QString());
}

// The hook returns name only for the "*.xlsx" filter and a null string for any other filter; a
// null name acts as a cancelled dialog. Message boxes are answered with Ok and collected as
// "title|text", and cancel makes the progress dialog be cancelled. The export slot is called
// directly on whichever page is open.
QStringList TestSheetExport::exportAs(const QString& name, bool cancel)
{
    DesktopHooks::saveFileNameHook = [name](QWidget*, const QString&, const QString&, const QString& filter) {
        return filter == QStringLiteral("*.xlsx") ? name : QString();
    };
    BoxAnswerer answer(QMessageBox::Ok);
    answer.cancelProgress = cancel;
    if (collectionPage)
        collectionPage->panel()->on_exportWPS_toolButton_clicked();
    else
        arrangementPage->contentPanel->on_exportWPS_toolButton_clicked();
    return answer.seen;
}

VeskArchiveLevelData* TestSheetExport::loaded() const
{
    return collectionPage ? collectionPage->panel()->currentTab()->levelData
                          : arrangementPage->contentPanel->currentTab()->levelData;
}

// Maps column positions of the loaded level to their names.
QStringList TestSheetExport::columnNames(const QList<int>& positions) const
{
    QStringList names;
    for (int position : positions)
        names.append(loaded()->categoryLevel->columns.at(position).name);
    return names;
}

void TestSheetExport::fileName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // ".xlsx" is added unless the name already ends in it in any case: "a.xls" becomes
    // "a.xls.xlsx", while "X.XLSX" is kept as typed.
    QTest::newRow("no suffix") << "目录"
                               << "目录.xlsx";
    QTest::newRow("capitals kept") << "X.XLSX"
                                   << "X.XLSX";
    QTest::newRow("other suffix") << "a.xls"
                                  << "a.xls.xlsx";
    QTest::newRow("dialog cancelled") << QString() << QString();
}

// The remembered dialog folder starts at "/" so a move to the chosen folder can be seen. The fresh
// sub folder holds nothing but what the export writes. A cancelled dialog shows no box, writes no
// file and leaves the remembered folder as it was.
void TestSheetExport::fileName()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    addRecords({QStringLiteral("甲")}, true);
    openPanel(true);
    MainWindow::m_currentQFileDialogDir = QStringLiteral("/");
    const QString folder = out->path() + QStringLiteral("/sub");
    QVERIFY(QDir().mkpath(folder));
    const QStringList seen = exportAs(typed.isNull() ? QString() : folder + QLatin1Char('/') + typed);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    if (written.isNull()) {
        QCOMPARE(seen, QStringList());
        QCOMPARE(files, QStringList());
        QCOMPARE(MainWindow::m_currentQFileDialogDir, QStringLiteral("/"));
        return;
    }
    QCOMPARE(files, QStringList{written});
    QCOMPARE(seen, QStringList{QStringLiteral("提示|导出记录：1条")});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, folder);
}

// The second record has no remark, so its cell must come out empty. The sheet is a header plus two
// records.
void TestSheetExport::collectionWritesVisibleColumns()
{
    addRecords({QStringLiteral("甲"), QStringLiteral("乙")}, true, {QStringLiteral("备一"), QString()});
    openPanel(true);
    const QString path = out->filePath(QStringLiteral("pool.xlsx"));
    QCOMPARE(exportAs(path), QStringList{QStringLiteral("提示|导出记录：2条")});
    const QList<QStringList> sheet = readSheet(path);
    QList<int> visible;
    const QList<BuSysArchiveColumnData>& columns = loaded()->categoryLevel->columns;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).visiable)
            visible.append(i);
    }
    // Some columns must be hidden and some visible, or the column filter would go untested.
    QVERIFY(!visible.isEmpty() && visible.size() < columns.size());
    QCOMPARE(sheet.size(), 3);
    QCOMPARE(sheet.at(0), columnNames(visible));
    // The numbering columns hidden on this page stay out.
    BuSysArchiveColumnData hidden;
    for (const QString& id : {nd, dh, jh, qzh, bgqx}) {
        QVERIFY(fx->level()->getColumn(id, hidden));
        QVERIFY2(!sheet.at(0).contains(hidden.name), qPrintable(hidden.name));
    }
    // Row k+1 must hold record k's values at the visible positions, in column order.
    for (int k = 0; k < 2; ++k) {
        QStringList expected;
        for (int position : visible)
            expected.append(loaded()->records.at(k).values.at(position));
        QCOMPARE(sheet.at(k + 1), expected);
    }
    QVERIFY(sheet.at(1).contains(QStringLiteral("备一")));
}

void TestSheetExport::arrangementWritesFilteredPage()
{
    // Four titles contain 甲. With a page size of 2, the second page must hold 甲3 and 甲4, and the
    // pool record 甲池 must not appear.
    addRecords({"甲1", "乙1", "甲2", "甲3", "乙2", "甲4", "乙3"}, false);
    addRecords({"甲池"}, true); // the collection pool is not on this page
    QWidget* panel = openPanel(false);
    auto* arrangement = static_cast<DazlAndDalyContentPanel*>(panel);
    DazlAndDalyContentPanelTabData* tab = arrangement->currentTab();
    QCOMPARE(tab->levelData->categoryLevel, fx->level());
    tab->filters = {VeskArchiveLevelFilterData(title, QStringLiteral("like"), QStringLiteral("甲"))};
    tab->pageSize = 2;
    arrangement->refresh(true, 2);
    // Only the loaded page is counted, not all four matches.
    QCOMPARE(tab->levelData->getRecordsCount(), 2);
    // The selection plays no part.
    tab->tableView->selectRow(0);

    // Unlike the collection page, the header lists every column of the level, and each row equals
    // the record's values unchanged.
    const QString path = out->filePath(QStringLiteral("page.xlsx"));
    QCOMPARE(exportAs(path), QStringList{QStringLiteral("提示|导出档案目录：2条")});
    const QList<QStringList> sheet = readSheet(path);
    QCOMPARE(sheet.size(), 3);
    QStringList names;
    for (const BuSysArchiveColumnData& column : qAsConst(fx->level()->columns))
        names.append(column.name);
    QCOMPARE(sheet.at(0), names);
    QCOMPARE(sheet.at(1), tab->levelData->records.at(0).values);
    QCOMPARE(sheet.at(2), tab->levelData->records.at(1).values);
    const int titleAt = fx->level()->columnPosition(title);
    QCOMPARE(sheet.at(1).at(titleAt), QStringLiteral("甲3"));
    QCOMPARE(sheet.at(2).at(titleAt), QStringLiteral("甲4"));
    // An option-list column holds the option name as loaded.
    QCOMPARE(sheet.at(1).at(fx->level()->columnPosition(bgqx)), QStringLiteral("永久"));
}

void TestSheetExport::cancelAtFirstRecord_data()
{
    QTest::addColumn<bool>("collection");
    QTest::addColumn<bool>("existing");
    QTest::newRow("collection, new file") << true << false;
    QTest::newRow("collection, existing file") << true << true;
    QTest::newRow("arrangement, existing file") << false << true;
}

// A cancel at the first record shows no box, keeps an existing file byte for byte and leaves no
// other file behind in the folder.
void TestSheetExport::cancelAtFirstRecord()
{
    QFETCH(bool, collection);
    QFETCH(bool, existing);
    addRecords({"甲", "乙", "丙"}, collection);
    openPanel(collection);
    const QString path = out->filePath(QStringLiteral("kept.xlsx"));
    const QByteArray old("an earlier export");
    if (existing)
        QVERIFY(ShellTestKit::writeFile(path, old));
    QCOMPARE(exportAs(path, true), QStringList());
    QCOMPARE(QFileInfo::exists(path), existing);
    if (existing)
        QCOMPARE(ShellTestKit::readFile(path), old);
    QCOMPARE(QDir(out->path()).entryList(QDir::Files), existing ? QStringList{"kept.xlsx"} : QStringList());
}

void TestSheetExport::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<bool>("collection");
    QTest::addColumn<QString>("box");
    QTest::newRow("collection") << true << "错误|导出失败";
    QTest::newRow("arrangement") << false << "错误|导出档案目录失败";
}

void TestSheetExport::failedSaveKeepsOldFile()
{
    QFETCH(bool, collection);
    QFETCH(QString, box);
    addRecords({"甲", "乙"}, collection);
    openPanel(collection);
    const QString folder = out->path() + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/old.xlsx");
    const QByteArray old("an earlier export");
    QVERIFY(ShellTestKit::writeFile(path, old));
    // When the folder cannot be made read-only, it is made writable again before skipping.
    if (!ShellTestKit::makeReadOnly(folder, true)) {
        ShellTestKit::makeReadOnly(folder, false);
        QSKIP("this file system lets the folder be written to");
    }
    const QStringList seen = exportAs(path);
    // Write access is restored before any comparison so the temporary directory can still be
    // removed if a comparison fails.
    QVERIFY(ShellTestKit::makeReadOnly(folder, false));
    QCOMPARE(seen, QStringList{box});
    QCOMPARE(ShellTestKit::readFile(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"old.xlsx"});
}

void TestSheetExport::valuesStayTextInOpenpyxl()
{
    // These are values a spreadsheet might take as a formula, link, number, boolean or date. Each
    // is used as both a title and a remark, giving 7 records and 8 rows.
    const QStringList values{"=1+1", "http://example.com/a", "123", "0012", "TRUE", "2024-01-05", "@SUM(A1)"};
    addRecords(values, true, values);
    openPanel(true);
    const QString path = out->filePath(QStringLiteral("text.xlsx"));
    QCOMPARE(exportAs(path), QStringList{QStringLiteral("提示|导出记录：7条")});
    const QList<QStringList> sheet = readSheet(path);
    QCOMPARE(sheet.size(), values.size() + 1);

    // Every filled cell as openpyxl reads it: type, value and link.
    const char* script = "import json, sys, openpyxl\n"
                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                         "print(json.dumps([[c.data_type, c.value, c.hyperlink is not None]\n"
                         "    for row in ws.iter_rows() for c in row if c.value not in (None, '')]))\n";
    QProcess python;
    // This needs python3 with openpyxl at that path; a non-zero exit fails the test. The run waits
    // up to 60 seconds.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray cells = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QStringList expected;
    // The expected list follows the same row-major order as the script and skips empty cells as it
    // does. Every cell must then be of type "s", hold the same text and carry no hyperlink.
    for (const QStringList& row : sheet) {
        for (const QString& value : row) {
            if (!value.isEmpty())
                expected.append(value);
        }
    }
    QCOMPARE(cells.size(), expected.size());
    for (int i = 0; i < cells.size(); ++i) {
        const QJsonArray cell = cells.at(i).toArray();
        QCOMPARE(cell.at(0).toString(), QStringLiteral("s"));
        QCOMPARE(cell.at(1).toString(), expected.at(i));
        QCOMPARE(cell.at(2).toBool(), false);
    }
    // This confirms the formula-like text was among the cells compared.
    QVERIFY(expected.contains(QStringLiteral("=1+1")));
}

void TestSheetExport::exportThenImport()
{
    // The business import refuses an empty option value: every record names an
    // organisation of the option list.
    QList<BuSysComboxData> organisations;
    QVERIFY(fx->level()->getCombox(jgwt, organisations) && !organisations.isEmpty());
    const QString organisation = organisations.first().name;
    BuArchiveCategoryLevel pool(fx->business->session(), fx->level());
    QCOMPARE(pool.import({nd, bgqx, jgwt, title, bz},
                         {{"2024", "永久", organisation, "=1+1", "0012"},
                          {"2024", "永久", organisation, "http://example.com/a", "123"},
                          {"2024", "永久", organisation, "关于年度工作的报告", ""}},
                         nullptr, nullptr, 1000000000),
             QString());
    openPanel(true);
    const QString path = out->filePath(QStringLiteral("round.xlsx"));
    QCOMPARE(exportAs(path), QStringList{QStringLiteral("提示|导出记录：3条")});

    // The sheet read back and handed to the business import through the page's
    // level copy (its numbering columns are optional), matched by name.
    BuVeskArchiveCategoryLevelData* copy = collectionPage->panel()->currentTab()->levelCopy;
    const QList<QStringList> sheet = readSheet(path);
    QStringList columnIds;
    for (const QString& name : sheet.first()) {
        for (const BuSysArchiveColumnData& column : qAsConst(copy->columns)) {
            if (column.name == name)
                columnIds.append(column.sysId);
        }
    }
    // The count falls short when a header name matches no column of the level copy.
    QCOMPARE(columnIds.size(), sheet.first().size());
    BuArchiveCategoryLevel store(fx->business->session(), copy);
    QCOMPARE(store.import(columnIds, sheet.mid(1), nullptr, nullptr, 1000000000), QString());

    // The first three records are the originals and the next three the reimported ones. Each copy
    // must equal its original in every exported column, so "0012" keeps its zeros and "=1+1" stays
    // text.
    const QList<VeskArchiveLevelRecordData> records = fx->records(true);
    QCOMPARE(records.size(), 6);
    for (int k = 0; k < 3; ++k) {
        for (const QString& id : qAsConst(columnIds))
            QCOMPARE(fx->value(records.at(k + 3), id), fx->value(records.at(k), id));
    }
    QCOMPARE(fx->value(records.at(3), title), QStringLiteral("=1+1"));
    QCOMPARE(fx->value(records.at(3), bz), QStringLiteral("0012"));
    QCOMPARE(fx->value(records.at(3), jgwt), organisation);
}

void TestSheetExport::progress_data()
{
    QTest::addColumn<bool>("collection");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("last");
    // For 250 records, the collection shows a range of 100 ending at 99, and the arrangement a
    // range of 251 ending at 249.
    QTest::newRow("collection: percent") << true << "导出" << 100 << 99;
    QTest::newRow("arrangement: record") << false << "导出档案目录" << 251 << 249;
}

void TestSheetExport::progress()
{
    QFETCH(bool, collection);
    QFETCH(QString, title);
    QFETCH(int, maximum);
    QFETCH(int, last);
    QStringList titles;
    for (int i = 0; i < 250; ++i)
        titles.append(QStringLiteral("文件%1").arg(i));
    addRecords(titles, collection);
    openPanel(collection);
    // The watcher is created after the page has opened, so only dialogs shown during the export
    // are recorded.
    ProgressWatch watch;
    const QString path = out->filePath(QStringLiteral("progress.xlsx"));
    QCOMPARE(exportAs(path), QStringList{(collection ? QStringLiteral("提示|导出记录：250条")
                                                     : QStringLiteral("提示|导出档案目录：250条"))});
    QCOMPARE(watch.title, title);
    QCOMPARE(watch.maximum, maximum);
    QVERIFY(!watch.values.isEmpty());
    QCOMPARE(watch.values.first(), 0);
    QCOMPARE(watch.values.last(), last);
    // The values must strictly rise: no repeats and no steps back.
    for (int i = 1; i < watch.values.size(); ++i)
        QVERIFY(watch.values.at(i) > watch.values.at(i - 1));
}

QTEST_MAIN(TestSheetExport)
#include "tst_sheetexport.moc"
