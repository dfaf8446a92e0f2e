#ifndef ARRANGEMENTPAGEKIT_H
#define ARRANGEMENTPAGEKIT_H

// The arrangement and utilisation page's tests: a logged-in main window with
// copies of the three standard categories, the box category filled with three
// boxes and 10,001 files (more than two pages); the page shown and a category
// chosen on it, rows selected, volumes and indexed groups of records made, and
// readers of the toolbar, the log and the index.

#include "categorycopies.h"
#include "indexagreement.h"
#include "recordseeding.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "journal/filelogger.h"
#include "textfind/fullsearchtext.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/fulltextextractionpool.h"
#include "vesk/mainwindow.h"
#include "vesk/vesksortfilterproxymodel.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QScopedPointer>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace ArrangementPageKit {

using namespace ShellTestKit;

inline QToolButton* button(QWidget* panel, const char* name)
{
    return panel->findChild<QToolButton*>(QLatin1String(name));
}

inline QTabWidget* tabWidget(QWidget* panel)
{
    return panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

inline QString labelText(QWidget* panel, const char* name)
{
    return panel->findChild<QLabel*>(QLatin1String(name))->text();
}

// A record's value of a column of its level.
inline QString valueOf(const BuVeskArchiveCategoryLevelData* level, const VeskArchiveLevelRecordData& record,
                       const QString& name)
{
    for (int i = 0; i < level->columns.size(); ++i) {
        if (level->columns.at(i).name == name)
            return record.values.value(i);
    }
    return QString();
}

// This month's operation log as written so far.
inline QString logText()
{
    QFile file(QDir(FileLogger::logDirectory())
                   .filePath(QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The records of a category whose documents' text holds the word.
inline QStringList textHits(const QString& dataDir, const QString& categoryId, const QString& word)
{
    FullSearchText index(MainWindow::m_appPath, dataDir);
    QStringList aids;
    for (const QStringList& hit : index.search(word, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"), {categoryId},
                                               false, nullptr, 0, 0, nullptr))
        aids.append(hit.value(0));
    return aids;
}

// The base of each of the page's test programs: their initTestCase and cleanup,
// the window and the categories, and the helpers of the tests.
class PageFixture : public QObject
{
    Q_OBJECT

private slots:
    // Logs in as the administrator, copies the standard categories and fills
    // the box category.
    void initTestCase();
    // Shows another page after each test, so that the next one opens the page
    // afresh.
    void cleanup();

public:
    // Three records of a year of their own in the box category's file level,
    // numbered, with a text file each and indexed, shown alone on the
    // arrangement page; the tab, or null on failure.
    DazlAndDalyContentPanelTabData* indexedGroup(const QString& year, DazlAndDalyContentPanel** panel);
    // Where the index and the store disagree in the box category.
    QStringList indexFaults() const;
    BuVeskArchiveCategoryData* category(const QString& id) const;
    BuVeskArchiveCategoryLevelData* level(const QString& categoryId, int number) const;
    bool importRows(const QString& categoryId, int levelNumber, const QStringList& columnNames,
                    const QList<QStringList>& rows);
    DAZLandLY_Widget* showPage(const QString& module);
    void choose(DAZLandLY_Widget* page, const QString& categoryId);
    void selectRows(DazlAndDalyContentPanelTabData* tab, const QList<int>& viewRows);
    // The volume category's volume tab on the arrangement page, with at least
    // three volumes "卷一" .. "卷三".
    DazlAndDalyContentPanel* openVolumes();
    QStringList titles(DazlAndDalyContentPanelTabData* tab, const QString& column) const;

    WindowFixture fx;
    QScopedPointer<FileLogger> logger;
    bool volumesImported = false;

    QString boxCategory;
    QString volumeCategory;
    QString personnelCategory;
};

inline BuVeskArchiveCategoryData* PageFixture::category(const QString& id) const
{
    return CategoryLookup::categoryById(fx.window->context()->business->archiveData, id);
}

inline BuVeskArchiveCategoryLevelData* PageFixture::level(const QString& categoryId, int number) const
{
    return CategoryLookup::level(fx.window->context()->business->archiveData, categoryId, number);
}

inline bool PageFixture::importRows(const QString& categoryId, int levelNumber, const QStringList& columnNames,
                                    const QList<QStringList>& rows)
{
    return RecordSeeding::importRows(fx.window->context()->business, level(categoryId, levelNumber), columnNames, rows);
}

inline DAZLandLY_Widget* PageFixture::showPage(const QString& module)
{
    fx.window->menuAction(module);
    QCoreApplication::processEvents(); // a widget added to a shown layout shows itself later
    return qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
}

inline void PageFixture::choose(DAZLandLY_Widget* page, const QString& categoryId)
{
    const QModelIndex index
        = CategoryCopies::treeIndex(fx.window->context()->business->getCategoryTreeViewModel(), categoryId);
    if (!index.isValid())
        QFAIL("category not in the tree");
    page->on_m_archiveCategroy_treeView_clicked(index);
    QCoreApplication::processEvents();
}

inline void PageFixture::selectRows(DazlAndDalyContentPanelTabData* tab, const QList<int>& viewRows)
{
    QItemSelection selection;
    for (int row : viewRows)
        selection.select(tab->proxyModel->index(row, 0),
                         tab->proxyModel->index(row, tab->proxyModel->columnCount() - 1));
    tab->tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

inline void PageFixture::initTestCase()
{
    // The import writes a debug line per row.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(fx.start());
    QVERIFY(fx.loginAs(QStringLiteral("admin"), adminPassword()));
    logger.reset(new FileLogger(fx.dataDir + QStringLiteral("log/")));
    fx.window->show();
    FullTextExtractionPool::settings().program = programDir() + QStringLiteral("vesk-textworker");
    const QStringList copies = CategoryCopies::copyStandardCategories(
        fx.window->context()->business,
        {QStringLiteral("文书档案"), QStringLiteral("案卷档案"), QStringLiteral("人事档案")});
    QCOMPARE(copies.size(), 3);
    boxCategory = copies.at(0);
    volumeCategory = copies.at(1);
    personnelCategory = copies.at(2);

    const QStringList boxColumns{QStringLiteral("年度"), QStringLiteral("保管期限"), QStringLiteral("盒号")};
    QVERIFY(importRows(boxCategory, 1, boxColumns,
                       {{"2023", "永久", "0001"}, {"2023", "永久", "0002"}, {"2024", "永久", "0003"}}));
    // 2 x 5000 + 1 items: two in box 0001, one in box 0002.
    QList<QStringList> items;
    for (int i = 0; i < 10001; ++i) {
        const QString box = i < 2 ? QStringLiteral("0001") : i == 2 ? QStringLiteral("0002") : QString();
        items.append({QStringLiteral("2023"), QStringLiteral("永久"),
                      QStringLiteral("文件%1").arg(i, 5, 10, QLatin1Char('0')), box});
    }
    QVERIFY(importRows(
        boxCategory, 2,
        {QStringLiteral("年度"), QStringLiteral("保管期限"), QStringLiteral("题名"), QStringLiteral("盒号")}, items));
}

inline void PageFixture::cleanup()
{
    fx.window->menuAction(QStringLiteral("logg|"));
}

inline DazlAndDalyContentPanel* PageFixture::openVolumes()
{
    if (!volumesImported) {
        // Numbered as the entry form numbers, so that the files it adds to a
        // volume link to it.
        const QString qzh = level(volumeCategory, 1)->getQZH();
        QList<QStringList> volumes;
        for (int i = 1; i <= 3; ++i) {
            volumes.append({qzh, QStringLiteral("2023"), QStringLiteral("永久"), QStringLiteral("00%1").arg(i),
                            QStringLiteral("卷") + QStringLiteral("一二三").at(i - 1)});
        }
        volumesImported = importRows(volumeCategory, 1,
                                     {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                                      QStringLiteral("案卷号"), QStringLiteral("案卷题名")},
                                     volumes);
        if (!volumesImported)
            return nullptr;
    }
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, volumeCategory);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    tabWidget(panel)->setCurrentIndex(0);
    return panel;
}

inline QStringList PageFixture::titles(DazlAndDalyContentPanelTabData* tab, const QString& column) const
{
    QStringList values;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records))
        values.append(valueOf(tab->levelData->categoryLevel, record, column));
    return values;
}

inline DazlAndDalyContentPanelTabData* PageFixture::indexedGroup(const QString& year, DazlAndDalyContentPanel** panel)
{
    Business* business = fx.window->context()->business;
    BuVeskArchiveCategoryLevelData* files = level(boxCategory, 2);
    QList<QStringList> rows;
    for (int i = 0; i < 3; ++i)
        rows.append({files->getQZH(), year, QStringLiteral("永久"), QStringLiteral("办公室"),
                     QStringLiteral("%1年的文件%2").arg(year).arg(i)});
    if (!importRows(boxCategory, 2,
                    {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                     QStringLiteral("机构(问题)"), QStringLiteral("题名")},
                    rows))
        return nullptr;
    const VeskArchiveLevelFilterData ofTheYear(CategoryLookup::columnId(files, QStringLiteral("年度")),
                                               QStringLiteral("="), year);
    BuArchiveCategoryLevel op(business->session(), files);
    QList<VeskArchiveLevelRecordData> records;
    op.loadArchives(records, {ofTheYear}, {}, 0, 0, nullptr);
    QStringList ids;
    for (const VeskArchiveLevelRecordData& r : qAsConst(records))
        ids.append(r.sysId);
    if (ids.size() != 3 || !op.renumber(ids).isEmpty())
        return nullptr;
    // A text file each, stored under the name the business layer gives it.
    const QString folder = fx.dataDir + QStringLiteral("files/") + files->category->category.name + QLatin1Char('/');
    records.clear();
    for (int i = 0; i < ids.size(); ++i) {
        VeskArchiveLevelRecordData record;
        const QString source = fx.tmp.path() + QStringLiteral("/路径%1-%2.txt").arg(year).arg(i);
        QStringList names{source};
        if (!writeFile(source, QStringLiteral("%1年第%2件的全文").arg(year).arg(i).toUtf8())
            || !op.loadArchive(ids.at(i), record).isEmpty()
            || !op.updateArchive(record, {}, {}, true, names, false).isEmpty() || names.size() != 1
            || !QDir().mkpath(QFileInfo(folder + names.first()).path()) || !QFile::copy(source, folder + names.first())
            || !op.loadArchive(ids.at(i), record).isEmpty())
            return nullptr;
        records.append(record);
    }
    if (!IndexAgreement::indexRecords(business, files, fx.dataDir, records, year + QStringLiteral("年的全文")))
        return nullptr;
    DAZLandLY_Widget* page = showPage(QStringLiteral("dazl|"));
    choose(page, boxCategory);
    *panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = (*panel)->currentTab();
    tab->filters = {ofTheYear};
    (*panel)->refresh(true, 1);
    return tab->levelData->getRecordsCount() == 3 ? tab : nullptr;
}

inline QStringList PageFixture::indexFaults() const
{
    return IndexAgreement::faults(fx.window->context()->business, {level(boxCategory, 1), level(boxCategory, 2)},
                                  fx.dataDir, boxCategory);
}

} // namespace ArrangementPageKit

#endif // ARRANGEMENTPAGEKIT_H
