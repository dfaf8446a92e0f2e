// Prints, in one offscreen run, each figure beside the bare business-layer call
// of the same work:
//  - the collection page of a category whose pool holds 100,000 records, from
//    the tree click to the filled view (goal: under 2 s), against loadArchives;
//  - the entry form of a 60-column level opened on a record (goal: under 150 ms),
//    against loadArchive and loadAttachment of that record;
//  - a new record saved with 10 attached files, less the file copies (goal: under
//    100 ms beyond them), against saveArchives with the same 10 names;
//  - the batch delete of 10,000 selected records with its progress dialog (goal:
//    under 3 s), against remove of 10,000 other ids.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTextStream>

#include "collectiontestkit.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_widget.h"
#include "vesk/desktophooks.h"

using namespace CollectionTestKit;

namespace {

// The pool imports poolSize + deleteCount rows: the page selects the first deleteCount rows, and
// the bare remove takes the deleteCount rows after poolSize.
const int poolSize = 100000;
const int deleteCount = 10000;
// The wide level's column count, reached by cloning an existing column.
const int formColumns = 60;
const int fileCount = 10;

// One decimal: 1234.56 prints as "1234.6 ms".
QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

// Gives "-" when base is zero or negative, so no division by zero happens; 300 over 150 gives
// "2.00x".
QString ratio(double value, double base)
{
    return base > 0 ? QString::number(value / base, 'f', 2) + QStringLiteral("x") : QStringLiteral("-");
}

// Drops QtDebugMsg and passes every other message through to stderr.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is fixed when QApplication is constructed, so this must come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The build-time directory is used only when the variable is unset, so a value in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("VESK_PROGRAM_DIR"))
        qputenv("VESK_PROGRAM_DIR", VESK_BENCH_PROGRAM_DIR);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    QTextStream out(stdout);

    Fixture fx;
    if (!fx.start())
        return 1;
    BuVeskArchiveCategoryLevelData* level = fx.level();
    QElapsedTimer timer;

    // The pool: 100,000 records, then 10,000 more for the bare delete.
    {
        QList<QStringList> rows;
        // 110,000 rows with distinct titles; the responsible-person column cycles through 50
        // values (i % 50).
        for (int i = 0; i < poolSize + deleteCount; ++i)
            rows.append({QStringLiteral("2024"), QStringLiteral("永久"), QStringLiteral("办公室"),
                         QStringLiteral("关于第%1号文件的请示").arg(i), QStringLiteral("责任者%1").arg(i % 50)});
        BuArchiveCategoryLevel store(fx.business->session(), level);
        const QString error = store.import({nd, bgqx, jgwt, title, zrz}, rows, nullptr, nullptr, 1000000000);
        // import returns an empty string on success; any message stops the run with status 1.
        if (!error.isEmpty()) {
            out << "import failed: " << error << '\n';
            return 1;
        }
    }
    out << "Collection page, pool of " << poolSize + deleteCount << " records\n";

    // Bare load of the pool through the level copy the page uses; the first
    // load warms the database cache for both measurements.
    double bareLoad = 0;
    {
        BuVeskArchiveCategoryLevelData copy(*level);
        BuArchiveCategoryLevel store(fx.business->session(), &copy);
        // Each pass starts with an empty list, and bareLoad keeps only the second, warmed pass.
        for (int pass = 0; pass < 2; ++pass) {
            QList<VeskArchiveLevelRecordData> records;
            timer.start();
            store.loadArchives(records, QStringList(), QStringList(), QList<VeskArchiveLevelFilterData>(), 1000000000,
                               0, nullptr);
            // Nanoseconds divided by 1e6 give fractional milliseconds.
            bareLoad = timer.nsecsElapsed() / 1e6;
        }
    }
    DASJ_Widget page;
    UserDataForUI::attach(&page, &fx.context);
    page.init();
    page.resize(1366, 768);
    page.show();
    // The scoped pointer deletes the tree item when main returns.
    QScopedPointer<VeskCategoryTreeViewModelItem> category(categoryItem(level->category));
    timer.start();
    page.treeViewSelectedChanged(category.data());
    // Processing events here means queued work started by the click is counted in pageLoad.
    QApplication::processEvents();
    const double pageLoad = timer.nsecsElapsed() / 1e6;
    DasjContentPanel* panel = page.panel();
    DasjContentPanelTabData* tab = panel ? panel->currentTab() : nullptr;
    // There is no figure without a panel tab, so the run ends with status 1.
    if (!tab)
        return 1;
    out << "  page from the tree click to the filled view: " << ms(pageLoad) << " (bare load " << ms(bareLoad) << ", "
        << ratio(pageLoad, bareLoad) << "; goal under 2000 ms; " << tab->levelData->records.size() << " rows)\n";

    // Batch delete: the first 10,000 rows selected, the question answered.
    double bareDelete = 0;
    {
        QStringList ids;
        // Records at positions 100,000 to 109,999 of the loaded list, so the bare remove never
        // touches the rows the page deletes; this needs all 110,000 records loaded.
        for (int i = poolSize; i < poolSize + deleteCount; ++i)
            ids.append(tab->levelData->records.at(i).sysId);
        // Built on the tab's own level copy, so the same level object the page uses is removed
        // from.
        BuArchiveCategoryLevel store(fx.business->session(), tab->levelCopy);
        timer.start();
        // Runs before the page delete, so the rows it removes are gone when the page's delete
        // runs.
        store.remove(ids, nullptr, nullptr);
        bareDelete = timer.nsecsElapsed() / 1e6;
    }
    // Selects rows 0 to 9,999 across every column of the grid.
    QItemSelection selection(tab->gridModel->index(0, 0),
                             tab->gridModel->index(deleteCount - 1, tab->gridModel->columnCount() - 1));
    tab->tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    double pageDelete = 0;
    {
        // Scoped so that it lives only through the timed delete below.
        BoxAnswerer yes(QMessageBox::Yes);
        timer.start();
        panel->on_batchdelete_toolButton_clicked();
        pageDelete = timer.nsecsElapsed() / 1e6;
    }
    // The remaining row count shows what both deletes took out of the view's records.
    out << "  batch delete of " << deleteCount << " selected records: " << ms(pageDelete) << " (bare remove "
        << ms(bareDelete) << ", " << ratio(pageDelete, bareDelete) << "; goal under 3000 ms; "
        << tab->levelData->records.size() << " rows left)\n";

    // The entry form of a 60-column level, opened on a record.
    fx.context.currentMenu = QStringLiteral("dazl|");
    // A copy of the level that can be widened without changing the level the rest of the run uses.
    BuVeskArchiveCategoryLevelData wide(*level);
    wide.attachments = level->attachments;
    const int given = wide.columns.size();
    // Starts from the level's own count and pads up to 60. Each new column clones column 6, so the
    // level needs at least seven columns. For i = 20 the clone gets id bench-column-20, name 列20,
    // store column C21, maxSize 30 and orders 120; maxSize stays between 10 and 39.
    for (int i = given; i < formColumns; ++i) {
        BuSysArchiveColumnData column = wide.columns.at(6);
        column.sysId = QStringLiteral("bench-column-%1").arg(i);
        column.name = QStringLiteral("列%1").arg(i);
        column.maxSize = 10 + i % 30;
        column.realColumnName = QStringLiteral("C%1").arg(i + 1);
        column.tableOrder = 100 + i;
        column.showOrder = 100 + i;
        wide.columns.append(column);
    }
    // The record the form is opened on; its id is used for both the bare loads and the form.
    const QString recordId = fx.add({qzh, nd, bgqx, jgwt, jh, title},
                                    {QStringLiteral("0001"), QStringLiteral("2024"), QStringLiteral("Y"),
                                     QStringLiteral("BGS"), QStringLiteral("0"), QStringLiteral("表单")},
                                    false);
    VeskArchiveLevelData wideData(&wide);
    {
        VeskArchiveLevelRecordData record;
        BuArchiveCategoryLevel store(fx.business->session(), level);
        // Loaded outside any timing and through the standard level, then padded with "值" so the
        // record has one value per wide column.
        store.loadArchive(recordId, record);
        while (record.values.size() < wide.columns.size())
            record.values.append(QStringLiteral("值"));
        wideData.records.append(record);
    }
    double bareOpen = 0;
    {
        BuArchiveCategoryLevel store(fx.business->session(), level);
        VeskArchiveLevelRecordData record;
        QStringList names;
        // The bare figure is the two loads the form needs for one record: its values and its
        // attachment names.
        timer.start();
        store.loadArchive(recordId, record);
        store.loadAttachment(recordId, names);
        bareOpen = timer.nsecsElapsed() / 1e6;
    }
    VeskArchiveGirdViewModel wideModel(&wideData);
    QTableView wideView;
    wideView.setModel(&wideModel);
    QList<VeskArchiveLevelFilterData> none;
    double formOpen = 0;
    {
        // The timer starts before the dialog is constructed, so construction, init, show and the
        // queued events are all counted.
        timer.start();
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx.context, &wideData, 0, &wideModel, &wideView, none);
        form.show();
        QApplication::processEvents();
        formOpen = timer.nsecsElapsed() / 1e6;
        // The editor count reports how many of the 60 columns the form built.
        out << "  entry form of " << form.fieldEditors().size() << " columns opened on a record: " << ms(formOpen)
            << " (bare loadArchive and loadAttachment " << ms(bareOpen) << ", " << ratio(formOpen, bareOpen)
            << "; goal under 150 ms)\n";
    }

    // A new record with 10 files of 256 KB on the standard level.
    const QString sourceDir = fx.tmp.path() + QStringLiteral("/bench-in/");
    QStringList sources;
    // Ten 256 KB files, each filled with its own letter from 'a' to 'j'.
    for (int i = 0; i < fileCount; ++i) {
        sources.append(sourceDir + QStringLiteral("file%1.pdf").arg(i));
        ShellTestKit::writeFile(sources.last(), QByteArray(256 * 1024, char('a' + i)));
    }
    // Plain copies of the same ten files, timed on their own and subtracted from the form's save.
    double copies = 0;
    {
        const QString copyDir = fx.tmp.path() + QStringLiteral("/bench-copy/");
        QDir().mkpath(copyDir);
        timer.start();
        for (int i = 0; i < fileCount; ++i)
            QFile::copy(sources.at(i), copyDir + QString::number(i));
        copies = timer.nsecsElapsed() / 1e6;
    }
    double bareSave = 0;
    {
        BuArchiveCategoryLevel store(fx.business->session(), level);
        VeskArchiveLevelRecordData record;
        QStringList files = sources;
        timer.start();
        // The same required fields as the form uses and the same ten file names, but year 2023,
        // timed around saveArchives alone.
        store.saveArchives({qzh, nd, bgqx, jgwt, jh, title},
                           {QStringLiteral("0001"), QStringLiteral("2023"), QStringLiteral("Y"), QStringLiteral("BGS"),
                            QStringLiteral("0"), QStringLiteral("基准")},
                           record, files, 0);
        bareSave = timer.nsecsElapsed() / 1e6;
    }
    double formSave = 0;
    {
        VeskArchiveLevelData data(level);
        VeskArchiveGirdViewModel model(&data);
        QTableView view;
        view.setModel(&model);
        // The file button gets the ten sources from this hook in place of a dialog.
        DesktopHooks::openFileNamesHook
            = [&sources](QWidget*, const QString&, const QString&, const QString&) { return sources; };
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx.context, &data, -1, &model, &view, none);
        form.fieldEditor(nd)->setValue(QStringLiteral("2025"));
        form.fieldEditor(bgqx)->setValue(QStringLiteral("永久"));
        form.fieldEditor(jgwt)->setValue(QStringLiteral("办公室"));
        form.fieldEditor(title)->setValue(QStringLiteral("带文件"));
        // Files are added before the timer starts, so only save() is measured.
        form.on_files_add_pushButton_clicked();
        timer.start();
        const QString error = form.save();
        formSave = timer.nsecsElapsed() / 1e6;
        // A failed save is printed, and the figures below are still written.
        if (!error.isEmpty())
            out << "  save failed: " << error << '\n';
    }
    // The ratio compares the save less the copies against the bare saveArchives.
    out << "  new record with " << fileCount << " files of 256 KB: " << ms(formSave) << ", beyond the copies "
        << ms(formSave - copies) << " (copies " << ms(copies) << "; bare saveArchives " << ms(bareSave) << ", "
        << ratio(formSave - copies, bareSave) << "; goal under 100 ms beyond the copies)\n";
    return 0;
}
