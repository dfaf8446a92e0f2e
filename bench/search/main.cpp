// Prints, in one run, for the two search pages of the program (offscreen):
//  - catalogue search over the last levels of three categories (default 300,000
//    arranged records in all; "bench_search 1000000" for the full size), for a
//    keyword with 1,000 hits and one with 100,000 hits: from the search button to
//    the filled table (goals: under 1.5 s and under 4 s), beside the bare
//    business-layer queries of the same search;
//  - full-text search over 20,000 indexed records, a rare word and a common
//    two-character word: from the button to the filled table (goal: under
//    100 ms each), beside the bare index query.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTextStream>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "categorycopies.h"
#include "datamodel/veskarchiveleveldata.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "textfind/fullsearchtext.h"
#include "vesk/dajs_contentmodel.h"
#include "vesk/dajs_contentpanel.h"
#include "vesk/dajs_widget.h"
#include "vesk/dajsfull_contentpanel.h"
#include "vesk/dajsfull_widget.h"
#include "vesk/mainwindow.h"

namespace {

const QStringList categoryIds
    = {QStringLiteral("00000002-0001-0000-0000-000000000000"), QStringLiteral("00000002-0002-0000-0000-000000000000"),
       QStringLiteral("00000002-0005-0000-0000-000000000000")};
// Keywords appended to record titles at fixed rates, so each search has a known number of hits;
// the rare word is also written into the full-text documents.
const QString rareWord = QStringLiteral("稀见专题");
const QString commonWord = QStringLiteral("常规事务");

// Installed as the message handler once the application exists. Debug messages are dropped and
// every other kind goes to stderr, which keeps the result lines on stdout readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

QString ms(qint64 value)
{
    return QString::number(value) + QStringLiteral(" ms");
}

// Divides page time by bare time and shows two decimals, so 1200 and 400 ms give "3.00". A bare
// time of 0 ms, possible for a fast query, prints "-" instead of dividing by zero.
QString ratio(qint64 page, qint64 bare)
{
    return bare > 0 ? QString::number(double(page) / double(bare), 'f', 2) : QStringLiteral("-");
}

// Fills the last level of a category with count records whose title holds the
// rare word every rareEvery records and the common word every commonEvery.
bool fill(Business* business, BuVeskArchiveCategoryLevelData* level, int count, int offset, int rareEvery,
          int commonEvery)
{
    // Three parallel lists hold one entry per imported column: its id, its kind and, for option
    // columns, the value to fill in. Only the title column and required columns are imported, and
    // other columns get no value from this import.
    QStringList columnIds;
    QList<int> kinds; // 0 title, 1 option, 2 plain
    QStringList options;
    for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
        QList<BuSysComboxData> items;
        // A column counts as an option column only when it has a non-empty list of choices, and
        // its first choice is then used for every row.
        const bool isOption = level->getCombox(column.sysId, items) && !items.isEmpty();
        if (column.isZTM()) {
            columnIds.append(column.sysId);
            kinds.append(0);
            options.append(QString());
        } else if (column.isNotNull) {
            columnIds.append(column.sysId);
            kinds.append(isOption ? 1 : 2);
            options.append(isOption ? items.first().name : QString());
        }
    }
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The numbering continues across categories through offset, so the rates apply to the
        // whole run. With 300,000 records, rareEvery is 300 and commonEvery is 3, which gives
        // 1,000 rare titles and 100,000 common ones.
        const int n = offset + i;
        QString title = QStringLiteral("第%1号文件").arg(n);
        if (n % rareEvery == 0)
            title += rareWord;
        if (n % commonEvery == 0)
            title += commonWord;
        QStringList row;
        for (int c = 0; c < columnIds.size(); ++c)
            row.append(kinds.at(c) == 0 ? title : kinds.at(c) == 1 ? options.at(c) : QStringLiteral("2023-%1").arg(n));
        rows.append(row);
    }
    BuArchiveCategoryLevel op(business->session(), level);
    // All rows go in through one import call. An error text is printed and makes the result false,
    // which ends main with 1.
    const QString error = op.import(columnIds, rows, nullptr, nullptr, 0);
    if (!error.isEmpty())
        QTextStream(stderr) << "import: " << error << '\n';
    return error.isEmpty();
}

// Times the business-layer queries that the page is compared with. For each given level it ORs a
// "like" condition on the word over every searchable string column, loads the matching records and
// adds their count to hits. The time covers building the conditions as well as the loads.
qint64 bareCatalogue(Business* business, const QList<BuVeskArchiveCategoryLevelData*>& levels, const QString& word,
                     int* hits)
{
    QElapsedTimer timer;
    timer.start();
    *hits = 0;
    for (BuVeskArchiveCategoryLevelData* level : levels) {
        QList<VeskArchiveLevelFilterData> conditions;
        for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
            if (column.isSearch && column.dataType == QLatin1String("string")) {
                VeskArchiveLevelFilterData condition(column.sysId, QStringLiteral("like"), word);
                condition.logic = QStringLiteral("or");
                conditions.append(condition);
            }
        }
        QList<VeskArchiveLevelRecordData> records;
        BuArchiveCategoryLevel op(business->session(), level);
        op.loadArchives(records, conditions, {}, 0, 0, nullptr);
        *hits += records.size();
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    // This has to happen before QApplication is constructed, because the platform plugin is chosen
    // then. A platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    QTextStream out(stdout);
    // The run uses at least 3,000 records. An argument that is not a number reads as 0 and so also
    // gives 3,000.
    const int total = argc > 1 ? qMax(3000, QString::fromLocal8Bit(argv[1]).toInt()) : 300000;
    qputenv("VESK_PROGRAM_DIR", QFile::encodeName(QCoreApplication::applicationDirPath()));

    ShellTestKit::WindowFixture fx;
    // Everything below needs the main window logged in as the administrator.
    if (!fx.start() || !fx.loginAs(QStringLiteral("admin"), ShellTestKit::adminPassword())) {
        out << "login failed\n";
        return 1;
    }
    Business* business = fx.window->context()->business;
    // The run works on copies of three standard categories. Each copy is looked up again by its
    // returned id to get its in-memory category object.
    const QStringList categoryIds = CategoryCopies::copyStandardCategories(
        business, {QStringLiteral("文书档案"), QStringLiteral("案卷档案"), QStringLiteral("人事档案")});
    QList<BuVeskArchiveCategoryLevelData*> levels;
    QList<BuVeskArchiveCategoryData*> categories;
    for (const QString& id : categoryIds) {
        BuVeskArchiveCategoryData* category = CategoryLookup::categoryById(business->archiveData, id);
        if (!category) {
            out << "category missing\n";
            return 1;
        }
        categories.append(category);
        // Only the last level of each category receives records.
        levels.append(category->levels.last());
    }
    // Integer division can drop up to two records: 1,000,000 gives 333,333 per category and
    // 999,999 in all, which is why the printed count is perCategory * 3.
    const int perCategory = total / 3;
    // These rates give about 1,000 rare and 100,000 common titles in the whole run; with 1,000,000
    // records that is every 1,000th and every 10th. qMax keeps a rate from reaching 0 for small
    // totals.
    const int rareEvery = qMax(1, total / 1000);
    const int commonEvery = qMax(1, total / 100000);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < levels.size(); ++i) {
        // Offset i * perCategory keeps record numbers, and so titles, unique across the three
        // categories.
        if (!fill(business, levels.at(i), perCategory, i * perCategory, rareEvery, commonEvery))
            return 1;
    }
    out << "Catalogue search, " << perCategory * 3 << " arranged records in three categories (filled in "
        << ms(timer.elapsed()) << ")\n";

    // Opening the catalogue search page through its menu action makes it the context's module
    // widget, which is then cast to the page type.
    fx.window->menuAction(QStringLiteral("dajs|"));
    auto* page = qobject_cast<DAJS_Widget*>(fx.window->context()->moduleWidget);
    // A fixed size gives the table a viewport to paint the first result rows in.
    page->resize(1600, 1000);
    VeskCategoryTreeViewModel* tree = business->getCategoryTreeViewModel();
    for (BuVeskArchiveCategoryData* category : qAsConst(categories)) {
        // Breadth-first walk from the first top-level row of the category tree. It checks the node
        // whose data is this category, and it runs once per category.
        QList<QModelIndex> pending{tree->index(0, 0)};
        while (!pending.isEmpty()) {
            const QModelIndex index = pending.takeFirst();
            auto* item = static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer());
            if (item && item->type == VeskCategoryTreeViewModelItem::Category && item->data == category)
                tree->setData(index, Qt::Checked, Qt::CheckStateRole);
            for (int r = 0; r < tree->rowCount(index); ++r)
                pending.append(tree->index(r, 0, index));
        }
    }
    for (const QString& word : {rareWord, commonWord}) {
        int hits = 0;
        // The bare queries run over every level of each category, not only the filled last one,
        // matching the model search below, which is given whole categories.
        QList<BuVeskArchiveCategoryLevelData*> searched;
        for (BuVeskArchiveCategoryData* category : qAsConst(categories))
            searched.append(category->levels);
        const qint64 bare = bareCatalogue(business, searched, word, &hits);
        {
            // The model is searched on its own, in a scope that frees it before the page search.
            // This shows how much of the page time is the model's search.
            DajsContentModel model;
            QStringList keywords{word};
            timer.restart();
            model.search(fx.window->context(), categories, keywords);
            out << "  model alone " << ms(timer.elapsed()) << '\n';
        }
        // The keyword is typed into the page's search field, found by object name, and then the
        // search button's slot is called directly.
        page->contentPanel->findChild<QLineEdit*>(QStringLiteral("key_lineEdit"))->setText(word);
        timer.restart();
        page->contentPanel->on_search_toolButton_clicked();
        // repaint paints the table at once instead of queuing a paint event, so the measured time
        // includes drawing the filled table.
        page->contentPanel->tableView->viewport()->repaint();
        const qint64 shown = timer.elapsed();
        // The page's row count is printed beside the bare hit count so the two searches can be
        // checked against each other.
        out << "  " << page->contentPanel->model.rowCount() << " hits (bare " << hits << "): page " << ms(shown)
            << ", bare queries " << ms(bare) << ", ratio " << ratio(shown, bare) << '\n';
    }

    // Full-text: 20,000 documents of the first category.
    {
        // The index is written in its own scope, so the writer is closed before any search opens
        // the index. Of the 20,000 texts, every 2,000th holds the rare word (10 records) and every
        // 4th holds the two-character word (5,000 records), all under the first category's id.
        FullSearchText index(MainWindow::m_appPath, fx.dataDir);
        const QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID"), QStringLiteral("ZTM"),
                                 QStringLiteral("TEXT")};
        index.beginIndexWrite();
        for (int i = 0; i < 20000; ++i) {
            QString text = QStringLiteral("本年度工作总结与计划，第%1份材料，包括会议纪要和通知。").arg(i);
            if (i % 2000 == 0)
                text += rareWord;
            if (i % 4 == 0)
                text += QStringLiteral("档案");
            index.indexWrite(
                fields, {categoryIds.first(), QStringLiteral("doc-%1").arg(i), QStringLiteral("材料%1").arg(i), text});
        }
        index.endIndexWrite(true);
    }
    out << "Full-text search, 20000 indexed records\n";
    fx.window->menuAction(QStringLiteral("dajsfull|"));
    auto* full = qobject_cast<DAJSFULL_Widget*>(fx.window->context()->moduleWidget);
    full->resize(1600, 1000);
    // Each word is timed twice: first as a bare index query, then through the page.
    for (const QString& word : {rareWord, QStringLiteral("档案")}) {
        // The bare time runs from before the index is opened until after it is closed at the end
        // of the scope, so opening and closing count with the query.
        timer.restart();
        int hits = 0;
        {
            FullSearchText index(MainWindow::m_appPath, fx.dataDir);
            hits = index
                       .search(word,
                               {QStringLiteral("CATID"), QStringLiteral("AID"), QStringLiteral("DH"),
                                QStringLiteral("ND"), QStringLiteral("BGQX"), QStringLiteral("JQWT"),
                                QStringLiteral("ZTM"), QStringLiteral("ZRZ"), QStringLiteral("RQ")},
                               {}, QStringLiteral("TEXT"), categoryIds, false, nullptr, 0, 0, nullptr)
                       .size();
        }
        const qint64 bare = timer.elapsed();
        // These are the same steps as on the catalogue page: type the keyword, call the button
        // slot, then repaint at once.
        full->contentPanel->findChild<QLineEdit*>(QStringLiteral("key_lineEdit"))->setText(word);
        timer.restart();
        full->contentPanel->on_search_toolButton_clicked();
        full->contentPanel->tableView->viewport()->repaint();
        const qint64 shown = timer.elapsed();
        out << "  \"" << word << "\": " << full->contentPanel->model.rowCount() << " hits (bare " << hits << "): page "
            << ms(shown) << ", bare query " << ms(bare) << ", ratio " << ratio(shown, bare) << '\n';
    }
    return 0;
}
