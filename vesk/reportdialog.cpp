/*
 * Fills an xlsx template with a report and shows, prints or saves it. init checks the template
 * file, opens the sheet and, for type-2 reports, has initArchives lay pages one below another.
 * Each page copies the template block, writes its once items, then writes one repeated row per
 * record of the deepest level. load fetches the child records of the current parent record, and
 * cascade drops parents whose children are used up. For the personnel catalogue, regroupPersonnel
 * puts child records under header rows, and itemValue numbers them and splits their dates.
 * Printing goes through PrintPreviewDialog, which paints pages when they are shown.
 */
#include "reportdialog.h"
#include "ui_reportdialog.h"

#include "business/buarchivecategorylevel.h"
#include "business/bupath.h"
#include "business/business.h"

#include "desktophooks.h"
#include "mainwindow.h"
#include "modalprogress.h"
#include "pagepreviewwidget.h"
#include "printpreviewdialog.h"
#include "userdataforui.h"
#include "xlsxtableview.h"

#include "xlsx/xlsxcellreference.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTime>

#include <algorithm>
#include <memory>

#include <malloc.h>

namespace {
// The personnel rules apply only when the category's template id and the report name both match.
const QString personnelTemplateId = QStringLiteral("00000001-0005-0000-0000-000000000000");
const QString personnelReportName = QStringLiteral("干部人事档案目录");
const QString headerCopyTemplateId = QStringLiteral("00000001-0005-0001-1004-000000000000");
const QString jqwtTemplateId = QStringLiteral("00000001-0005-0001-0004-000000000000");
const QString rqTemplateId = QStringLiteral("00000001-0005-0001-0025-000000000000");
const QString ztmTemplateId = QStringLiteral("00000001-0005-0001-0020-000000000000");

// The last page row at which an item of that print type is written, for
// repeated items in the first repeated row; 0 when there is none.
qint64 lastItemRow(const QList<BuSysArchiveReportItemData>& items, QLatin1String printType)
{
    // Item rows that are not numbers count as 0.
    qint64 last = 0;
    for (const BuSysArchiveReportItemData& item : items) {
        if (item.printType == printType)
            last = qMax(last, qint64(item.row.toInt()));
    }
    return last;
}
} // namespace

// Static so it can be changed; the progress dialog appears only after printing has taken this
// long.
int ReportDialog::printProgressAfterMs = 500;

// zone becomes 0 for any value below 1000000000 and 1000000000 otherwise; load() passes it on as
// the zone filter.
ReportDialog::ReportDialog(UserDataForUI* context, int zone, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ReportDialog)
    , context(context)
    , zone(zone < 1000000000 ? 0 : 1000000000)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowState(Qt::WindowMaximized);
}

ReportDialog::~ReportDialog()
{
    // sheetView is made without a parent; deleting it first also takes it off the dialog's
    // children, so it is not deleted twice.
    delete sheetView;
    delete ui;
}

QString ReportDialog::init(QList<VeskArchiveLevelRecordData>& records, BuVeskArchiveCategoryLevelData* level,
                           BuSysArchiveReportData& report)
{
    // Made once; a later init reopens the file in the same view.
    if (!sheetView)
        sheetView = new XlsxTableView(nullptr);
    // The report is copied, so its items and page sizes stay valid for printing.
    this->report = report;

    // The template is named by its file name alone, inside the templates folder.
    const QString name = report.xlsFile;
    // Rejects empty names and names with path separators or "..", so the path stays inside the
    // templates folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")))
        return QStringLiteral("报表模板文件名不正确-") + name;
    const QString path = BuPath::join(MainWindow::m_sysDataPath + QStringLiteral("xlsx/"), name);
    // An empty joined path is treated like a missing file.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QStringLiteral("文件不存在-") + name;

    // A zero page height would never advance startRow, and a zero repeat would write no rows.
    if (report.type == 2 && (report.pageRow < 1 || report.pageCol < 1 || report.repeatRow < 1))
        return QStringLiteral("报表[%1]的每页行数、每页列数和重复行数都必须大于0").arg(report.name);

    QString result = sheetView->open(path);
    sheetFullNotice.clear();
    // Only type-2 reports are filled with records; other types show the template as opened, and
    // page numbering restarts with each init.
    if (result.isEmpty() && report.type == 2) {
        pageNumber = 1;
        result = initArchives(records, level);
    }
    return result;
}

BuVeskArchiveCategoryLevelData* ReportDialog::chainLevel(BuVeskArchiveCategoryLevelData* level, int number)
{
    // Returns the first level in the child chain with that level number, or null.
    for (BuVeskArchiveCategoryLevelData* walk = level; walk; walk = walk->childLevel)
        if (walk->levelTemplate.level == number)
            return walk;
    return nullptr;
}

QString ReportDialog::initArchives(QList<VeskArchiveLevelRecordData>& records, BuVeskArchiveCategoryLevelData* level)
{
    // The levels taking part: the report's level and its chain of child levels
    // down to the deepest level that an item names. Items of levels off that
    // chain print nothing.
    QList<BuVeskArchiveCategoryLevelData*> chain;
    for (BuVeskArchiveCategoryLevelData* walk = level; walk; walk = walk->childLevel)
        chain.append(walk);
    // deepest is a chain index. For example, with chain levels 1,2,3 and items on levels 0 and 2,
    // deepest is 1, so level 3 is never loaded. Index 0 is skipped, and items with level 0 or
    // below add nothing.
    int deepest = 0;
    for (const BuSysArchiveReportItemData& item : qAsConst(report.items)) {
        if (item.level <= 0)
            continue;
        for (int i = 1; i < chain.size(); ++i)
            if (chain.at(i)->levelTemplate.level == item.level)
                deepest = qMax(deepest, i);
    }
    QList<int> levels;
    RecordLists recordLists;
    ColumnIds columnIds;
    for (int i = 0; i <= deepest; ++i) {
        BuVeskArchiveCategoryLevelData* walk = chain.at(i);
        const int number = walk->levelTemplate.level;
        // A repeated level number ends the chain, so no key of the maps is overwritten.
        if (levels.contains(number))
            break;
        levels.append(number);
        // The base list is the caller's records, consumed in place, so what is left afterwards is
        // what was not filled in; the child lists are made here and freed at the end.
        recordLists.insert(number, i == 0 ? &records : new QList<VeskArchiveLevelRecordData>);
        // Every column, hidden ones included: the order of a record's values.
        auto* ids = new QStringList;
        // A record's values follow getColumns order, which is why positions are looked up in these
        // lists.
        const QList<BuSysArchiveColumnData> columns = walk->getColumns();
        for (const BuSysArchiveColumnData& column : columns)
            ids->append(column.sysId);
        columnIds.insert(number, ids);
    }
    const int base = levels.first();
    const int last = levels.last();

    XlsxTableModel* model = sheetView->model();
    // The sheet ends at row 1,048,576: a page is begun only when its template,
    // its once items and its first repeated row lie on the sheet, and a
    // repeated row is written only when it does (initPageArchives). The records
    // that no longer fit stay in the list and are told, never consumed unwritten.
    const qint64 pageRows
        = qMax(qint64(report.pageRow), qMax(lastItemRow(report.items, QLatin1String("1")),
                                            lastItemRow(report.items, QLatin1String("2"))));
    // pageRows is the largest of the page height and the rows of once or repeated items. For
    // example, with pageRow 40 and items up to row 42, a page starting at 1,048,540 does not fit,
    // because 1048539+42 exceeds 1048576.
    auto pageFits = [pageRows](qint64 firstRow) { return firstRow - 1 + pageRows <= QXlsx::MaxRowCount; };
    const int total = records.size();
    // If even the first page does not fit, nothing is copied or written.
    sheetFull = !pageFits(1);
    QXlsx::CellRangeCopy pageTemplate;
    // The template block is copied before any value is written, so later pages start from the
    // blank template.
    if (!sheetFull)
        pageTemplate = model->xlsxCopy(1, 1, report.pageRow, report.pageCol);
    int startRow = 1;
    int sequenceNumber = 1;
    // company stays empty when the level has no category or company.
    BuSysCompanyData company;
    if (level->category && level->category->company)
        company = level->category->company->company;
    const bool personnel = level->category && level->category->category.templateId == personnelTemplateId
                           && report.name == personnelReportName;

    for (;;) {
        if (recordLists.value(base)->isEmpty() || sheetFull)
            break;
        // An empty deepest list, at the start or after a cascade, loads the children of the next
        // parent record; page and sequence numbers restart for each parent.
        if (recordLists.value(last)->isEmpty()) {
            load(level, levels, recordLists, columnIds);
            pageNumber = 1;
            sequenceNumber = 1;
            if (personnel)
                regroupPersonnel(level, levels, recordLists, columnIds);
        }
        initPageArchives(startRow, report.repeatRow, sequenceNumber, levels, recordLists, columnIds, report.items,
                         company);
        if (recordLists.value(base)->isEmpty() || sheetFull)
            break;
        // The next page must also fit; otherwise the loop stops, and the remaining records stay in
        // records.
        if (!pageFits(qint64(startRow) + report.pageRow)) {
            sheetFull = true;
            break;
        }
        ++pageNumber;
        startRow += report.pageRow;
        // The template is laid at the next page's start row before its values are written.
        model->xlsxWrite(startRow, 1, pageTemplate);
    }

    // The caller's base list is never deleted; only the lists and column lists made here are.
    for (int number : qAsConst(levels)) {
        if (number != base)
            delete recordLists.value(number);
        delete columnIds.value(number);
    }
    // The notice is given only if records remain. For example, 500 records with 120 left read as
    // 380 filled and 120 remaining; show() displays it.
    if (sheetFull && !records.isEmpty())
        sheetFullNotice = QStringLiteral("报表已到工作表的最后一行（第%1行）：已填入%2条记录，剩余%3条记录未填入，"
                                         "请分批打印剩余的记录")
                              .arg(QXlsx::MaxRowCount)
                              .arg(total - records.size())
                              .arg(records.size());
    // Reaching the end of the sheet is reported through sheetFullNotice, not as an error.
    return QString();
}

bool ReportDialog::load(BuVeskArchiveCategoryLevelData* level, QList<int>& levels, RecordLists& recordLists,
                        ColumnIds columnIds)
{
    // With a single level there are no children to load.
    if (levels.size() < 2)
        return false;
    // Each pair of adjacent levels is tried in order. A child is loaded only if it is empty and
    // its parent has a record, so on the first pass level 2 is loaded for the first level-1 record
    // and then level 3 for the first level-2 record just loaded.
    for (int i = 1; i < levels.size(); ++i) {
        const int child = levels.at(i);
        const int parent = levels.at(i - 1);
        QList<VeskArchiveLevelRecordData>* childList = recordLists.value(child);
        QList<VeskArchiveLevelRecordData>* parentList = recordLists.value(parent);
        if (!childList || !parentList || !childList->isEmpty() || parentList->isEmpty())
            continue;
        BuVeskArchiveCategoryLevelData* parentLevel = chainLevel(level, parent);
        BuVeskArchiveCategoryLevelData* childLevel = chainLevel(level, child);
        if (!parentLevel || !childLevel)
            continue;
        const VeskArchiveLevelRecordData& record = parentList->first();
        const QStringList* parentIds = columnIds.value(parent);
        const QStringList* childIds = columnIds.value(child);
        QList<VeskArchiveLevelFilterData> filters;
        for (const BuSysArchiveLinkData& link : qAsConst(parentLevel->links)) {
            const int p = parentIds->indexOf(link.columnId);
            // Each parent link whose columns exist on both levels becomes an equality filter on
            // the child column, carrying the parent record's value; the filters are joined with
            // "and".
            if (p >= 0 && childIds->contains(link.nextColumnId)) {
                VeskArchiveLevelFilterData filter(link.nextColumnId, QStringLiteral("="), record.values.value(p));
                filter.logic = QStringLiteral("and");
                filters.append(filter);
            }
        }
        // A child left empty here makes initPageArchives cascade past its parent, so that parent
        // gets only its once items.
        if (filters.isEmpty() || !context || !context->business)
            continue;
        BuArchiveCategoryLevel loader(context->business->session(), childLevel);
        loader.loadArchives(*childList, QStringList(), QStringList(), filters, zone, 0, nullptr);
    }
    return true;
}

void ReportDialog::regroupPersonnel(BuVeskArchiveCategoryLevelData* level, QList<int>& levels, RecordLists& recordLists,
                                    ColumnIds& columnIds)
{
    // The rule columns come from the child level if there is one, otherwise from the level itself.
    BuVeskArchiveCategoryLevelData* ruleLevel = level->childLevel ? level->childLevel : level;
    QString headerCopyId, jqwtId, rqId, ztmId;
    const QList<BuSysArchiveColumnData> columns = ruleLevel->getColumns();
    for (const BuSysArchiveColumnData& column : columns) {
        if (column.columnTemplateId == headerCopyTemplateId)
            headerCopyId = column.sysId;
        else if (column.columnTemplateId == jqwtTemplateId)
            jqwtId = column.sysId;
        else if (column.columnTemplateId == rqTemplateId)
            rqId = column.sysId;
        else if (column.columnTemplateId == ztmTemplateId)
            ztmId = column.sysId;
    }
    const int last = levels.last();
    const QStringList& ids = *columnIds.value(last);
    // Positions are indexes into the deepest level's column list, which orders the record values;
    // an empty id gives -1.
    auto position = [&ids](const QString& id) { return id.isEmpty() ? -1 : ids.indexOf(id); };
    headerCopyPosition = position(headerCopyId);
    jqwtPosition = position(jqwtId);
    rqPosition = position(rqId);
    ztmPosition = position(ztmId);
    // personnelRules is set even when a column is missing; itemValue checks each position itself.
    personnelRules = true;
    // Without all three columns, the records keep their loaded order.
    if (jqwtPosition < 0 || rqPosition < 0 || ztmPosition < 0)
        return;

    QList<BuSysComboxData> options;
    ruleLevel->getCombox(jqwtId, options);
    QList<VeskArchiveLevelRecordData>* records = recordLists.value(last);
    QList<VeskArchiveLevelRecordData> regrouped;
    // For each combo option, a header row is followed by the records whose jqwt value equals the
    // option name; records that match no option are not in the regrouped list.
    for (const BuSysComboxData& option : qAsConst(options)) {
        VeskArchiveLevelRecordData header;
        for (int i = 0; i < ids.size(); ++i)
            header.values.append(QString());
        header.values[ztmPosition] = option.name;
        // For example, an option named "01 Some Name" gives ztm "Some Name" and jqwt "01" (and the
        // header copy, if present); a one-word name stays whole in ztm.
        const QStringList parts = option.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2) {
            header.values[ztmPosition] = option.name.mid(parts.first().length() + 1);
            header.values[jqwtPosition] = parts.first();
            if (headerCopyPosition >= 0)
                header.values[headerCopyPosition] = parts.first();
        }
        regrouped.append(header);
        int counter = 1;
        for (auto it = records->begin(); it != records->end();) {
            VeskArchiveLevelRecordData copy = *it;
            // Short records are padded so that every position exists.
            while (copy.values.size() < ids.size())
                copy.values.append(QString());
            // Dates shorter than 8 characters are filled with zeros to 8, for example "2001" →
            // "20010000".
            if (copy.values.at(rqPosition).size() < 8)
                copy.values[rqPosition] = (copy.values.at(rqPosition) + QStringLiteral("00000000")).left(8);
            if (copy.values.at(jqwtPosition) == option.name) {
                // jqwt is replaced by a counter 1, 2, … within each option.
                copy.values[jqwtPosition] = QString::number(counter++);
                regrouped.append(copy);
                // Erasing keeps a record from matching a later option, and the scan continues from
                // the iterator returned.
                it = records->erase(it);
            } else {
                ++it;
            }
        }
    }
    *records = regrouped;
}

void ReportDialog::cascade(QList<int>& levels, RecordLists& recordLists)
{
    // Works bottom up. An empty child list removes its parent's current record; if that empties
    // the parent, the next step removes the grandparent's record, for example across levels 3→2→1.
    for (int j = levels.size() - 1; j >= 1; --j) {
        QList<VeskArchiveLevelRecordData>* list = recordLists.value(levels.at(j));
        QList<VeskArchiveLevelRecordData>* parent = recordLists.value(levels.at(j - 1));
        if (list->isEmpty() && !parent->isEmpty())
            parent->removeFirst();
    }
}

QString ReportDialog::itemValue(const BuSysArchiveReportItemData& item, bool repeated, int sequenceNumber,
                                RecordLists& recordLists, ColumnIds& columnIds, BuSysCompanyData& company)
{
    // The level whose records the personnel rules read: 2, else 1.
    const int personnelLevel = columnIds.contains(2) ? 2 : (columnIds.contains(1) ? 1 : 0);
    // The personnel rules apply only to repeated items.
    const bool personnel = repeated && personnelRules && personnelLevel > 0;
    QList<VeskArchiveLevelRecordData>* personnelList = personnel ? recordLists.value(personnelLevel) : nullptr;

    if (item.level == 0) {
        // Recognised placeholders are replaced; any other level-0 value is written literally.
        if (item.value == QLatin1String(".=pagenumber"))
            return QString::number(pageNumber);
        if (item.value == QLatin1String(".=sequencenumber")) {
            // Under the personnel rules, the sequence shown is the record's jqwt value: a counter,
            // or the code on a header row.
            if (personnel && jqwtPosition >= 0) {
                if (!personnelList || personnelList->isEmpty())
                    return QString();
                return personnelList->first().values.value(jqwtPosition);
            }
            return QString::number(sequenceNumber);
        }
        if (item.value == QLatin1String(".=companyCode"))
            return company.code;
        if (item.value == QLatin1String(".=company"))
            return company.name;
        if (item.value == QLatin1String(".=date"))
            return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        if (item.value == QLatin1String(".=time"))
            return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
        return item.value;
    }

    const QStringList* ids = columnIds.value(item.level);
    QList<VeskArchiveLevelRecordData>* list = recordLists.value(item.level);
    // A missing level or an exhausted list gives "", and empty values are not written.
    if (!ids || !list || list->isEmpty())
        return QString();
    // item.value names a column id; value() returns "" past the end of a short record.
    const int p = ids->indexOf(item.value);
    if (p < 0)
        return QString();
    if (personnel && item.level == 2 && p == rqPosition && rqPosition >= 0) {
        // The date in pieces: year, then month and day without leading zero;
        // the rest stays in the record for the next item of the row.
        if (!personnelList || personnelList->isEmpty())
            return QString();
        // The stored date is used up piece by piece. For example, "20010305" gives "2001" and
        // leaves "0305"; the next call gives "3" and leaves "05"; the next gives "5".
        QString& date = (*personnelList)[0].values[rqPosition];
        QString piece;
        if (date.size() >= 5) {
            piece = date.left(4);
            date = date.mid(4);
        } else {
            piece = date.left(2);
            if (piece.startsWith(QLatin1Char('0')))
                piece.remove(0, 1);
            date = date.mid(2);
        }
        return piece;
    }
    // The first record of each level is the current one.
    return list->first().values.value(p);
}

QString ReportDialog::initPageArchives(int startRow, int repeat, int& sequenceNumber, QList<int>& levels,
                                       RecordLists& recordLists, ColumnIds& columnIds,
                                       QList<BuSysArchiveReportItemData>& items, BuSysCompanyData& company)
{
    XlsxTableModel* model = sheetView->model();
    // Once items sit at page-relative rows; for example, with startRow 41, item row 3 lands on
    // sheet row 43.
    for (const BuSysArchiveReportItemData& item : qAsConst(items)) {
        if (item.printType != QLatin1String("1"))
            continue;
        const QString value = itemValue(item, false, sequenceNumber, recordLists, columnIds, company);
        // An empty value leaves the template's cell as it is.
        if (!value.isEmpty())
            model->xlsxSetValue(item.col + QString::number(startRow - 1 + item.row.toInt()), QVariant(value));
    }
    QList<VeskArchiveLevelRecordData>* deepest = recordLists.value(levels.last());
    // With no deepest records, the cascade lets the outer loop move on to the next parent.
    if (deepest->isEmpty()) {
        cascade(levels, recordLists);
        return QString();
    }
    const qint64 repeatedRow = lastItemRow(items, QLatin1String("2"));
    for (int k = 0; k < repeat; ++k) {
        // Checked before each repeated row. The current record is not consumed, so it counts among
        // those remaining.
        if (repeatedRow > 0 && qint64(startRow) - 1 + repeatedRow + k > QXlsx::MaxRowCount) {
            sheetFull = true;
            return QString();
        }
        for (const BuSysArchiveReportItemData& item : qAsConst(items)) {
            if (item.printType != QLatin1String("2"))
                continue;
            const QString value = itemValue(item, true, sequenceNumber, recordLists, columnIds, company);
            if (!value.isEmpty())
                model->xlsxSetValue(item.col + QString::number(startRow - 1 + item.row.toInt() + k), QVariant(value));
        }
        // The sequence runs on across pages and is reset only when new children are loaded.
        ++sequenceNumber;
        deepest->removeFirst();
        // The page ends early, so the next parent starts on a new page.
        if (deepest->isEmpty()) {
            cascade(levels, recordLists);
            return QString();
        }
    }
    return QString();
}

void ReportDialog::show()
{
    // The sheet-full warning comes before the dialog opens.
    if (!sheetFullNotice.isEmpty())
        DesktopHooks::message(nullptr, QMessageBox::Warning, QStringLiteral("提示"), sheetFullNotice);
    if (sheetView) {
        sheetView->show();
        // Adding the view to the layout makes the dialog its parent.
        ui->horizontalLayout->addWidget(sheetView);
    }
    DesktopHooks::exec(this);
}

void ReportDialog::on_print_toolButton_clicked()
{
    if (!sheetView)
        return;
    {
        // The scope ends before malloc_trim, so the printer and the preview are gone by then.
        QPrinter printer(QPrinter::ScreenResolution);
        sheetView->setPageSetup(&printer);
        printer.setFullPage(true);
        // The page size is counted in cells: pageCol columns by pageRow rows.
        const QSize pageSize(report.pageCol, report.pageRow);
        PrintPreviewDialog preview(&printer, nullptr);
        // The preview draws a page when it comes into view, and nothing of it
        // is kept: a report of thousands of pages opens at once.
        preview.previewWidget->setPageCount(sheetView->pageCount(pageSize));
        // The lambda holds the printer by reference, which stays valid because the preview runs
        // modally inside this scope.
        connect(preview.previewWidget, &PagePreviewWidget::pagePaintRequested, this,
                [this, &printer, pageSize](QPainter* painter, int page) {
                    sheetView->printPage(painter, pageSize, page, printer.logicalDpiX(), printer.logicalDpiY());
                });
        connect(preview.previewWidget, &PagePreviewWidget::paintRequested, this,
                &ReportDialog::on_previewdlg_paintRequested);
        DesktopHooks::exec(&preview);
    }
    // What the preview and its printer took goes back to the system.
    malloc_trim(0);
}

void ReportDialog::on_previewdlg_paintRequested(QPrinter* printer)
{
    if (!sheetView)
        return;
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    clock.start();
    qint64 lastEvents = -1;
    // goOn returns false only after the progress dialog has been canceled.
    auto goOn = [&](int page, int pages) {
        // Events every few milliseconds, never per page.
        const qint64 now = clock.elapsed();
        // Within 20 ms of the last event pass, the callback returns at once without processing
        // events.
        if (lastEvents >= 0 && now - lastEvents < 20)
            return true;
        lastEvents = now;
        // With the default 500 ms, short print jobs never show a progress dialog.
        if (!progress && now >= printProgressAfterMs) {
            progress = modalProgress(QStringLiteral("打印"), QString(), pages);
            // Nothing else takes input while the printer is being painted:
            // not the preview's print button, not its close button.
            progress->setWindowModality(Qt::ApplicationModal);
            progress->show();
        }
        if (progress) {
            // Pages are shown 1-based; for example, page 0 of 12 reads as page 1 of 12.
            progress->setLabelText(QStringLiteral("正在打印第%1页，共%2页").arg(page + 1).arg(pages));
            progress->setValue(page);
            DesktopHooks::progressed(progress.get(), page, pages);
        }
        // Before the progress dialog exists, user input is held back so the preview's buttons
        // cannot be clicked mid-print; after that, all events are processed so its cancel button
        // works.
        QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        return !(progress && progress->wasCanceled());
    };
    QString told;
    sheetView->print(printer, QSize(report.pageCol, report.pageRow), goOn, &told);
    // The progress dialog closes before any warning is shown.
    progress.reset();
    if (!told.isEmpty())
        DesktopHooks::message(nullptr, QMessageBox::Warning, QStringLiteral("提示"), told);
}

void ReportDialog::on_save_toolButton_clicked()
{
    QString name = DesktopHooks::saveFileName(this, QStringLiteral("保存为(*.xlsx)"),
                                              MainWindow::m_currentQFileDialogDir, QStringLiteral("*.xlsx"));
    if (name.isEmpty() || !sheetView)
        return;
    // .xlsx is appended unless the name already ends with it in any letter case.
    if (!name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        name += QStringLiteral(".xlsx");
    // The folder is remembered for the next file dialog even if saving fails.
    MainWindow::m_currentQFileDialogDir = QFileInfo(name).path();
    const QString result = sheetView->saveas(name);
    if (!result.isEmpty())
        QMessageBox::critical(nullptr, QStringLiteral("错误"), result);
}
