/*
 * Times moving a run of selected records down through the arrangement page, and compares it with
 * the business layer's own calls for the same work. runMoveMeasure logs in as admin through the
 * window fixture, copies one standard category and imports the rows into its last level. It then
 * opens the page with every record on one page, selects the run and clicks the order button, with
 * the row number answered through the integer hook. Afterwards it checks the page's loaded list
 * against the store, times the one-step move with its renumbering calls, and samples single-record
 * moves to project their cost.
 */
#include "movemeasure.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTextStream>
#include <QToolButton>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "categorycopies.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"

namespace {

QString ms(qint64 value)
{
    return QString::number(value) + QStringLiteral(" ms");
}

QString ratio(double page, double bare)
{
    // A bare time of 0 ms gives "-" instead of dividing by zero; page 1500 and bare 600 give
    // "2.50".
    return bare > 0 ? QString::number(page / bare, 'f', 2) : QStringLiteral("-");
}

int option(const QStringList& args, const QString& name, int fallback)
{
    const int at = args.indexOf(name);
    // The value after the name is used, and anything below 1 becomes 1, a non-number included,
    // since toInt gives 0 for it. The fallback applies when the name is absent or comes last.
    return at >= 0 && at + 1 < args.size() ? qMax(1, args.at(at + 1).toInt()) : fallback;
}

QStringList idsOf(const QList<VeskArchiveLevelRecordData>& records, int from, int count)
{
    QStringList ids;
    // from + count must not pass the end of records, as at() is not bounds-checked here.
    for (int i = from; i < from + count; ++i)
        ids.append(records.at(i).sysId);
    return ids;
}

} // namespace

int runMoveMeasure(const QStringList& args)
{
    QTextStream out(stdout);
    const int total = option(args, QStringLiteral("--move-total"), 100000);
    // The cap leaves at least four year groups, so the run and the group below it both lie inside
    // the zone.
    const int count = qMin(option(args, QStringLiteral("--move-count"), 5000), total / 4);
    // Records come in year groups of count records; the run is one whole group,
    // moved down over the next group.
    const int first = (total / count / 2) * count - count;
    // The target is the last row of the following group. With the defaults, first is
    // (100000/5000/2)*5000 - 5000 = 45000 and target is 54999, so rows 45001..50000 move to row
    // 55000.
    const int target = first + 2 * count - 1;

    ShellTestKit::WindowFixture fx;
    if (!fx.start() || !fx.loginAs(QStringLiteral("admin"), ShellTestKit::adminPassword())) {
        out << "move: login failed\n";
        return 1;
    }
    Business* business = fx.window->context()->business;
    const QStringList copies = CategoryCopies::copyStandardCategories(business, {QStringLiteral("文书档案")});
    // Exactly one copy is expected; anything else ends the measure as failed.
    if (copies.size() != 1)
        return 1;
    BuVeskArchiveCategoryData* category = CategoryLookup::categoryById(business->archiveData, copies.first());
    BuVeskArchiveCategoryLevelData* level = category->levels.last();
    {
        QList<QStringList> rows;
        rows.reserve(total);
        // Rows i..i+count-1 share the year 2000 + i/count, which is what makes the year groups.
        for (int i = 0; i < total; ++i)
            rows.append({QStringLiteral("Z001"), QString::number(2000 + i / count), QStringLiteral("永久"),
                         QStringLiteral("文件%1").arg(i)});
        BuArchiveCategoryLevel op(business->session(), level);
        const QString error = op.import({CategoryLookup::columnId(level, QStringLiteral("全宗号")),
                                         CategoryLookup::columnId(level, QStringLiteral("年度")),
                                         CategoryLookup::columnId(level, QStringLiteral("保管期限")),
                                         CategoryLookup::columnId(level, QStringLiteral("题名"))},
                                        rows, nullptr, nullptr, 0);
        if (!error.isEmpty()) {
            out << "move: import failed: " << error << '\n';
            return 1;
        }
    }
    out << "Record order, " << count << " selected records of a " << total << "-record zone, rows " << first + 1 << ".."
        << first + count << " moved to row " << target + 1 << " with renumbering\n";

    // The page: everything on one page, the run selected, the row typed in.
    fx.window->menuAction(QStringLiteral("dazl|"));
    auto* page = qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
    page->resize(1600, 1000);
    VeskCategoryTreeViewModel* tree = business->getCategoryTreeViewModel();
    const QModelIndex index = CategoryCopies::treeIndex(tree, category->category.sysId);
    if (index.isValid())
        page->on_m_archiveCategroy_treeView_clicked(index);
    DazlAndDalyContentPanel* panel = page->contentPanel;
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // With a page as large as the zone, table rows line up with record indices, so first and
    // target address records directly.
    tab->pageSize = total;
    panel->refresh(true, 1);
    QAbstractItemModel* shown = tab->tableView->model();
    tab->tableView->selectionModel()->select(
        QItemSelection(shown->index(first, 0), shown->index(first + count - 1, shown->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    // The prompt is answered with the one-based row target + 1 and reported as accepted, so no
    // dialog blocks the click.
    DesktopHooks::getIntHook = [target](QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) {
        *ok = true;
        return target + 1;
    };
    // Any message box seen during the click makes the measure fail at the end.
    ShellTestKit::MessageBoxCatcher boxes;
    QElapsedTimer timer;
    timer.start();
    panel->findChild<QToolButton*>(QStringLiteral("adjustOrder_toolButton"))->click();
    const qint64 onPage = timer.elapsed();
    // The hook is cleared so that later prompts behave normally.
    DesktopHooks::getIntHook = nullptr;

    // The loaded list against the store.
    BuArchiveCategoryLevel op(business->session(), level);
    QList<VeskArchiveLevelRecordData> stored;
    op.loadArchives(stored, {}, {}, {}, 0, 0, nullptr);
    QHash<QString, int> orders;
    for (const VeskArchiveLevelRecordData& record : qAsConst(stored))
        orders.insert(record.sysId, record.userOrder);
    int mismatches = 0;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records))
        mismatches += orders.value(record.sysId, -1) != record.userOrder ? 1 : 0;
    const int selected = tab->selectedRows().size();
    out << "  through the page: " << ms(onPage) << " (loaded list matches the store: "
        << (mismatches == 0 ? QStringLiteral("yes") : QStringLiteral("NO, %1 differ").arg(mismatches))
        << "; selected afterwards: " << selected << "; messages: " << boxes.seen.size() << ")\n";

    // The business layer's own calls: the run moved back up over the same rows
    // in one step, with the same renumbering calls.
    QList<VeskArchiveLevelRecordData> list = tab->levelData->records;
    // After the page's move the run occupies rows target - count + 1..target, which are rows
    // 50000..54999 with the defaults.
    const QStringList run = idsOf(list, target - count + 1, count);
    QStringList renumbered = run;
    renumbered += idsOf(list, first, count); // an upper bound of the page's renumbering
    timer.restart();
    // Only the error from the move is kept, and it marks the line FAILED.
    QString error = op.moveBlock(run, list.at(first).sysId, false, 0);
    const qint64 bareMove = timer.elapsed();
    op.redoInc(renumbered, nullptr, nullptr);
    // The elapsed time still includes the move, so the move's share is subtracted.
    const qint64 bareInc = timer.elapsed() - bareMove;
    op.redoFillzero(renumbered, nullptr, nullptr);
    op.redoCombine(renumbered, nullptr, nullptr);
    op.redoDangHao(renumbered, nullptr, nullptr);
    const qint64 bare = timer.elapsed();
    out << "  business layer, one-step move and renumbering calls: " << ms(bare) << " (move " << ms(bareMove)
        << ", redoInc " << ms(bareInc) << ", the other three " << ms(bare - bareMove - bareInc) << ")"
        << (error.isEmpty() ? "" : " FAILED") << ", ratio page/business " << ratio(onPage, bare) << '\n';

    // The single-record moves a click would otherwise make, sampled.
    stored.clear();
    // The store is reloaded so the sampled moves see the order the one-step move left.
    op.loadArchives(stored, {}, {}, {}, 0, 0, nullptr);
    const int sample = qMin(count, 100);
    timer.restart();
    for (int i = 0; i < sample; ++i)
        error = op.move(stored.at(first).sysId, stored.at(target).sysId, 0);
    const double perMove = double(timer.elapsed()) / sample;
    // One sampled move is scaled to the whole run; for example, 4 ms × 5000 gives 20 s.
    const double single = perMove * count;
    out << "  business layer, single-record moves: " << QString::number(perMove, 'f', 2) << " ms each, "
        << QString::number(single / 1000.0, 'f', 1) << " s for " << count << " (from " << sample
        << "), ratio page/single moves " << ratio(onPage, single) << '\n';
    out << "  goal: under 2000 ms through the page: " << (onPage < 2000 ? "met" : "NOT met") << '\n';
    // Success requires a matching list and no message box; the timing goal is only printed.
    return mismatches == 0 && boxes.seen.isEmpty() ? 0 : 1;
}
