// The batch operations of the level record panel: extracting the parent
// catalogue, attaching, detaching, uploading and downloading files, batch
// renumbering and full-text indexing.
#include "dazlanddaly_contentpanel.h"
#include "ui_dazlanddaly_contentpanel.h"

#include "archiveinputmodifyshowdialog.h"
#include "desktophooks.h"
#include "filetransfer.h"
#include "fulltextextractionpool.h"
#include "heldfilechanges.h"
#include "indexedcatalogue.h"
#include "indexrunwriter.h"
#include "inputfilterdialog.h"
#include "mainwindow.h"
#include "modalprogress.h"
#include "reportdialog.h"
#include "reportselectdialog.h"
#include "userdataforui.h"
#include "vesksortfilterproxymodel.h"

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/bupath.h"
#include "business/business.h"
#include "business/butransaction.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "journal/filelogger.h"
#include "textfind/fullsearchtext.h"
#include "vesk/core/besidewindow.h"
#include "vesk/core/fulltextextractor.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QQueue>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The shared modal progress dialog, shown at once.
std::unique_ptr<QProgressDialog> progressDialog(const QString& title, const QString& label, int maximum)
{
    auto dialog = modalProgress(title, label, maximum);
    dialog->show();
    return dialog;
}

void information(const QString& title, const QString& text)
{
    QMessageBox::information(nullptr, title, text, QMessageBox::Ok);
}

void critical(const QString& text)
{
    QMessageBox::critical(nullptr, QStringLiteral("错误"), text, QMessageBox::Ok);
}

// The files an upload or an attach left, for its closing box: a line of the
// first few names and how many there are in all; "" for none.
QString namedFiles(const QString& lead, const QStringList& names)
{
    const int shown = 10;
    if (names.isEmpty())
        return QString();
    QString text = QLatin1Char('\n') + lead + QStringList(names.mid(0, shown)).join(QStringLiteral("、"));
    if (names.size() > shown)
        text += QStringLiteral("等%1件").arg(names.size());
    return text;
}

// What a change's work returns when the user cancelled it: everything of it
// is rolled back, and nothing is told.
QString cancelledWork()
{
    return QStringLiteral("cancelled");
}

// Runs a batch of the business layer under its progress dialog as one change
// with the removal of the index documents of the records gone() names once the
// batch is done: nothing of a refused or cancelled batch is stored. "" or the
// error; *cancelled tells a cancel, which is no error.
QString batchDroppingDocuments(UserDataForUI* userdata, const BuVeskArchiveCategoryLevelData* level,
                               QProgressDialog* dialog, const QString& failText, const std::function<QString()>& batch,
                               const std::function<QStringList()>& gone, bool* cancelled)
{
    IndexedCatalogue::Change change(MainWindow::m_appPath, userdata->dataPath, userdata->business->session());
    *cancelled = false;
    const QString error = change.run(failText, [&]() {
        const QString failed = batch();
        if (!failed.isEmpty())
            return failed;
        *cancelled = dialog->wasCanceled();
        if (*cancelled)
            return cancelledWork();
        change.remove(level, gone());
        return QString();
    });
    return *cancelled ? QString() : error;
}

const QStringList& roleFields = IndexedCatalogue::fields();

QList<int> rolePositions(const BuVeskArchiveCategoryLevelData* level)
{
    return IndexedCatalogue::positions(level);
}

} // namespace

QString DazlAndDalyContentPanel::categoryFolder(DazlAndDalyContentPanelTabData* tab, UserDataForUI* userdata) const
{
    QString refusal;
    const QString folder = BuPath::categoryFolder(userdata->dataPath + QStringLiteral("files/"),
                                                  tab->levelData->categoryLevel->category->category.name, &refusal);
    if (folder.isEmpty())
        critical(refusal);
    return folder;
}

// ---------------------------------------------------------------------------
// Deleting records and opening their files

void DazlAndDalyContentPanel::on_delete_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || !DesktopHooks::ask(QStringLiteral("提示"), QStringLiteral("是否删除？")))
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    const QList<int> rows = tab->selectedRows();
    if (rows.isEmpty())
        return;
    const int row = rows.first();
    const VeskArchiveLevelRecordData record = tab->levelData->records.at(row);
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    // The record's index document goes with it, whatever its loaded mark says.
    IndexedCatalogue::Change change(MainWindow::m_appPath, userdata->dataPath, userdata->business->session());
    change.remove(tab->levelData->categoryLevel, {record.sysId});
    const QString error = change.run(QStringLiteral("删除失败"), [&]() { return levelOp.remove(record.sysId); });
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    tab->gridModel->beginUpdate();
    if (row < tab->levelData->records.size())
        tab->levelData->records.removeAt(row);
    tab->gridModel->endUpdate();
    resizeColumns(tab);
    tab->tableView->selectRow(row);
    setTotalLabel();
}

void DazlAndDalyContentPanel::on_batchdelete_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (tab && !anyRecord(tab->selectedRows()))
        return;
    if (!tab || !DesktopHooks::ask(QStringLiteral("提示"), QStringLiteral("是否批量删除？")))
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    const QList<int> rows = tab->selectedRows();
    QStringList ids;
    for (int row : rows)
        ids.append(tab->levelData->records.at(row).sysId);
    auto dialog = progressDialog(QStringLiteral("批量删除档案"), QStringLiteral("准备中..."), ids.size());
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    // The records' index documents go with them, whatever their loaded marks say.
    bool cancelled = false;
    const QString error = batchDroppingDocuments(
        userdata, tab->levelData->categoryLevel, dialog.get(), QStringLiteral("删除失败"),
        [&]() { return levelOp.remove(ids, commonProgress, dialog.get()); },
        [&]() {
            dialog->setLabelText(QStringLiteral("删除全文索引..."));
            return ids;
        },
        &cancelled);
    dialog->done(0);
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    tab->gridModel->beginUpdate();
    for (int i = rows.size() - 1; i >= 0; --i) {
        if (rows.at(i) < tab->levelData->records.size())
            tab->levelData->records.removeAt(rows.at(i));
    }
    tab->gridModel->endUpdate();
    resizeColumns(tab);
    setTotalLabel();
    information(QStringLiteral("成功"), QStringLiteral("删除记录[%1]条").arg(ids.size()));
}

void DazlAndDalyContentPanel::openEntryForm(const QString& title, const QString& mode, int row)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    ArchiveInputModifyShowDialog form(this);
    form.setWindowTitle(title);
    // The link filters, not the user filters: a child tab's link columns come prefilled.
    QList<VeskArchiveLevelFilterData> linkFilters = tab->linkFilters;
    const QString error
        = form.init(mode, UserDataForUI::of(this), tab->levelData, row, tab->gridModel, tab->tableView, linkFilters);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    // The form brings the index documents of the records its save changed up to date.
    DesktopHooks::exec(&form);
    if (form.saved) {
        resizeColumns(tab);
        setTotalLabel();
    }
}

void DazlAndDalyContentPanel::on_add_toolButton_clicked()
{
    openEntryForm(QStringLiteral("新建档案"), QStringLiteral("add"), -1);
}

void DazlAndDalyContentPanel::on_insert_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    openEntryForm(QStringLiteral("插入档案"), QStringLiteral("insert"), rows.isEmpty() ? 0 : rows.first());
}

void DazlAndDalyContentPanel::on_edit_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || tab->selectedRows().isEmpty())
        return;
    openEntryForm(QStringLiteral("编辑档案"), QStringLiteral("add"), tab->selectedRows().first());
}

void DazlAndDalyContentPanel::on_show_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || tab->selectedRows().isEmpty())
        return;
    showArchive(tab->selectedRows().first());
}

void DazlAndDalyContentPanel::showArchive(int row)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    VESK_USERDATA(this);
    if (!tab || row < 0 || row >= tab->levelData->getRecordsCount())
        return;
    openEntryForm(QStringLiteral("查看档案"), QStringLiteral("show"), row);
}

void DazlAndDalyContentPanel::on_filter_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    InputFilterDialog dialog;
    dialog.init(tab->levelData->categoryLevel, tab->levelData->categoryLevel->getSearchColumns(), &tab->filters);
    if (DesktopHooks::exec(&dialog) != QDialog::Accepted)
        return;
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    refresh(true, 1);
    setCursor(previous);
    ui->cancelfilter_toolButton->setEnabled(!tab->filters.isEmpty());
    ui->cancelfilter_toolButton->setChecked(!tab->filters.isEmpty());
}

void DazlAndDalyContentPanel::on_print_toolButton_clicked()
{
    UserDataForUI* userdata = UserDataForUI::of(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!userdata || !tab)
        return;
    BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    const QList<int> rows = tab->selectedRows();
    ReportSelectDialog select(0);
    select.init(level->reports, !rows.isEmpty());
    DesktopHooks::exec(&select);
    // The chosen report's position in the level's whole report list.
    if (select.reportIndex < 0 || select.reportIndex >= level->reports.size())
        return;
    BuSysArchiveReportData report = level->reports.at(select.reportIndex);
    QList<VeskArchiveLevelRecordData> records;
    if (select.printScope == 1) {
        for (int row : rows)
            records.append(tab->levelData->records.at(row));
    } else {
        records = tab->levelData->records;
    }
    ReportDialog dialog(userdata, 0);
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    const QString error = dialog.init(records, level, report);
    setCursor(previous);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    dialog.show();
}

void DazlAndDalyContentPanel::tableView_doubleClicked(const QModelIndex& index)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab || !index.isValid())
        return;
    const QModelIndex source = tab->proxyModel->mapToSource(index);
    const int row = source.row();
    if (row < 0 || row >= tab->levelData->getRecordsCount())
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (source.column() != 0) {
        showArchive(row);
        return;
    }
    const VeskArchiveLevelRecordData& record = tab->levelData->records.at(row);
    if (record.fileNumber <= 0)
        return;
    QStringList files;
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    const QString error = levelOp.loadAttachment(record.sysId, files);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    const QString folder = categoryFolder(tab, userdata);
    if (!folder.isEmpty())
        DesktopHooks::showFiles(nullptr, userdata->business->getUseLoginId(), folder, files);
}

// ---------------------------------------------------------------------------
// Extracting the parent catalogue

void DazlAndDalyContentPanel::on_extractfrombox_toolButton_clicked()
{
    UserDataForUI* userdata = UserDataForUI::of(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!userdata || !tab || !userdata->business)
        return;
    BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    BuVeskArchiveCategoryLevelData* child = level->childLevel;
    if (level->links.isEmpty() || !child)
        return;
    auto position = [](const BuVeskArchiveCategoryLevelData* node, const QString& id) {
        for (int i = 0; i < node->columns.size(); ++i) {
            if (node->columns.at(i).sysId == id)
                return i;
        }
        return -1;
    };
    QList<int> childPositions;
    QList<int> parentPositions;
    QStringList parentColumns;
    for (const BuSysArchiveLinkData& link : level->links) {
        const int c = position(child, link.nextColumnId);
        const int p = position(level, link.columnId);
        if (c < 0 || p < 0)
            continue;
        childPositions.append(c);
        parentPositions.append(p);
        parentColumns.append(link.columnId);
    }
    QList<VeskArchiveLevelRecordData> created;
    // Without a pair of linked columns there is nothing to compare.
    if (!childPositions.isEmpty()) {
        QStringList names;
        QStringList codes;
        if (!userdata->jgwtName.isEmpty()) {
            names.append(userdata->jgwtName);
            codes.append(userdata->jgwtCode);
        }
        void* session = userdata->business->session();
        QList<VeskArchiveLevelRecordData> children;
        BuArchiveCategoryLevel childOp(session, child);
        childOp.loadArchives(children, names, codes, {}, 0, 0, nullptr);
        auto key = [](const VeskArchiveLevelRecordData& record, const QList<int>& positions) {
            QStringList values;
            for (int p : positions)
                values.append(record.values.value(p));
            return values;
        };
        // Of records with equal linked values the last one stays.
        QList<QStringList> wanted;
        QSet<QStringList> seen;
        for (int i = children.size() - 1; i >= 0; --i) {
            const QStringList values = key(children.at(i), childPositions);
            if (!seen.contains(values)) {
                seen.insert(values);
                wanted.prepend(values);
            }
        }
        if (!wanted.isEmpty()) {
            QList<VeskArchiveLevelRecordData> parents;
            BuArchiveCategoryLevel parentOp(session, level);
            parentOp.loadArchives(parents, names, codes, {}, 0, 0, nullptr);
            QSet<QStringList> existing;
            for (const VeskArchiveLevelRecordData& record : qAsConst(parents))
                existing.insert(key(record, parentPositions));
            for (const QStringList& values : qAsConst(wanted)) {
                if (existing.contains(values))
                    continue;
                VeskArchiveLevelRecordData record;
                QStringList files;
                if (parentOp.saveArchives(parentColumns, values, record, files, 0).isEmpty())
                    created.append(record);
            }
        }
    }
    if (!created.isEmpty()) {
        tab->gridModel->beginUpdate();
        tab->levelData->records.append(created);
        tab->gridModel->endUpdate();
    }
    resizeColumns(tab);
    setTotalLabel();
    information(QStringLiteral("提示"), QStringLiteral("提取档案目录：%1条").arg(created.size()));
}

// ---------------------------------------------------------------------------
// Attaching, detaching, uploading and downloading files

void DazlAndDalyContentPanel::forgetIndexed(DazlAndDalyContentPanelTabData* tab, const QList<int>& rows)
{
    if (rows.isEmpty())
        return;
    changeRecords(tab, [&]() {
        for (int row : rows)
            tab->levelData->records[row].fullSearchIndex = false;
    });
}

void DazlAndDalyContentPanel::on_attachFiles_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    if (!anyRecord(rows))
        return;
    const QString folder = categoryFolder(tab, userdata);
    if (folder.isEmpty())
        return;
    QList<VeskArchiveLevelRecordData> records;
    for (int row : rows)
        records.append(tab->levelData->records.at(row));
    auto dialog = progressDialog(QStringLiteral("挂接电子文件"), QStringLiteral("准备中..."), records.size());
    QList<int> counts;
    int othersFiles = 0;
    int linkedFiles = 0;
    QStringList leftNames;
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    // A record whose files are replaced loses its flag and its index document
    // together.
    bool cancelled = false;
    const QString error = batchDroppingDocuments(
        userdata, tab->levelData->categoryLevel, dialog.get(), QStringLiteral("更新失败"),
        [&]() {
            return levelOp.attachment(folder, records, counts, commonProgress, dialog.get(), &othersFiles,
                                      &leftNames, &linkedFiles);
        },
        [&]() {
            QStringList replaced;
            for (int i = 0; i < records.size() && i < counts.size(); ++i) {
                if (counts.at(i) > 0)
                    replaced.append(records.at(i).sysId);
            }
            return replaced;
        },
        &cancelled);
    dialog->done(0);
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    int withFiles = 0;
    int files = 0;
    QList<int> replaced;
    changeRecords(tab, [&]() {
        for (int i = 0; i < rows.size() && i < counts.size(); ++i) {
            // A record that got no files keeps the rows it had, and their count.
            if (counts.at(i) > 0) {
                tab->levelData->records[rows.at(i)].fileNumber = counts.at(i);
                ++withFiles;
                replaced.append(rows.at(i));
            }
            files += counts.at(i);
        }
    });
    // The business layer cleared the index flag of every record whose files it replaced.
    forgetIndexed(tab, replaced);
    resizeColumns(tab);
    setTotalLabel();
    QString text = QStringLiteral("挂接目录[%1]条，共计电子文件[%2]件").arg(withFiles).arg(files);
    if (othersFiles > 0)
        text += QStringLiteral("，另有电子文件[%1]件属于其他档案，未挂接").arg(othersFiles);
    if (linkedFiles > 0)
        text += QStringLiteral("，另有电子文件[%1]件是链接或在链接的文件夹中，未挂接").arg(linkedFiles);
    if (leftNames.size() > othersFiles + linkedFiles)
        text += QStringLiteral("，另有电子文件[%1]件未挂接").arg(leftNames.size() - othersFiles - linkedFiles);
    text += namedFiles(QStringLiteral("未挂接的电子文件："), leftNames);
    information(QStringLiteral("成功"), text);
}

void DazlAndDalyContentPanel::on_unAttachFiles_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (tab && !anyRecord(tab->selectedRows()))
        return;
    if (!DesktopHooks::ask(QStringLiteral("提示"), QStringLiteral("是否解挂？")))
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    QStringList ids;
    for (int row : rows)
        ids.append(tab->levelData->records.at(row).sysId);
    auto dialog = progressDialog(QStringLiteral("解挂电子文件"), QString(), ids.size());
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    bool cancelled = false;
    const QString error = batchDroppingDocuments(
        userdata, tab->levelData->categoryLevel, dialog.get(), QStringLiteral("更新失败"),
        [&]() { return levelOp.unattachment(ids, commonProgress, dialog.get()); }, [&]() { return ids; }, &cancelled);
    dialog->done(0);
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    changeRecords(tab, [&]() {
        for (int row : rows)
            tab->levelData->records[row].fileNumber = 0;
    });
    forgetIndexed(tab, rows);
    resizeColumns(tab);
    setTotalLabel();
    information(QStringLiteral("成功"), QStringLiteral("解挂目录[%1]条").arg(rows.size()));
}

void DazlAndDalyContentPanel::on_uploadFiles_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QString target = categoryFolder(tab, userdata);
    if (target.isEmpty())
        return;
    const QString chosen = DesktopHooks::existingDirectory(this, QStringLiteral("选择需要上传电子文件的文件夹："),
                                                           MainWindow::m_currentQFileDialogDir);
    if (chosen.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = chosen;
    const QString root = QDir(chosen).absolutePath();
    auto dialog = progressDialog(QStringLiteral("上传电子文件"), QString(), 100);
    dialog->setBackgroundRole(QPalette::Window);
    // The files of the folder, breadth first, and their names in the category's folder.
    QStringList sources;
    QStringList names;
    // Hidden files (a name or a folder beginning with "."), and entries that
    // are no regular files, are not uploaded, and are named among the files left.
    QStringList hidden;
    QQueue<QPair<QFileInfo, bool>> queue; // an entry, and whether it lies in a hidden folder
    queue.enqueue(qMakePair(QFileInfo(root), false));
    QSet<QString> walked; // each folder once, however links lead to it
    // A folder that cannot be opened or listed is no empty folder: nothing is uploaded.
    QString unlisted;
    while (!queue.isEmpty() && !dialog->wasCanceled() && unlisted.isEmpty()) {
        const QFileInfo entry = queue.head().first;
        const bool inHidden = queue.dequeue().second;
        if (entry.isDir()) {
            if (walked.contains(entry.canonicalFilePath()))
                continue;
            walked.insert(entry.canonicalFilePath());
            int error = 0;
            const BuFolder opened = BuPath::openFolder(entry.absoluteFilePath(), false, &error);
            QList<BuFolder::Entry> children = opened.isOpen() ? opened.entries(&error) : QList<BuFolder::Entry>();
            if (error != 0) {
                unlisted = QStringLiteral("拷贝电子文件失败!-") + entry.absoluteFilePath() + QStringLiteral("：")
                           + BuFolder::errorText(error) + QStringLiteral("\n没有拷贝任何电子文件");
                break;
            }
            std::sort(children.begin(), children.end(), [](const BuFolder::Entry& a, const BuFolder::Entry& b) {
                const int folded = QString::compare(a.name, b.name, Qt::CaseInsensitive);
                return folded != 0 ? folded < 0 : a.name < b.name;
            });
            for (const BuFolder::Entry& child : qAsConst(children)) {
                const QFileInfo info(entry.absoluteFilePath() + QLatin1Char('/') + child.name);
                queue.enqueue(qMakePair(info, inHidden || child.name.startsWith(QLatin1Char('.'))));
            }
            QCoreApplication::processEvents();
            continue;
        }
        const QString path = entry.absoluteFilePath();
        // What is no regular file (a FIFO, a socket, a link that leads
        // nowhere) is not read, and is named among the files left.
        if (!entry.isFile()) {
            hidden.append(path.mid(root.size() + 1));
            continue;
        }
        (inHidden ? hidden : names).append(path.mid(root.size() + 1));
        if (!inHidden)
            sources.append(path);
    }
    bool told = false;
    // A file belongs to the record whose row holds it, whatever its name says:
    // it is replaced only under its holder's name as it is now, and then its
    // holder's full-text document goes with the old bytes.
    HeldFileChanges::Upload upload(MainWindow::m_appPath, userdata->dataPath, userdata->business->session(),
                                   tab->levelData->categoryLevel->category, target);
    const QString unread
        = !unlisted.isEmpty() ? unlisted : dialog->wasCanceled() ? QString() : upload.read(sources, names);
    if (!unread.isEmpty()) {
        critical(unread);
        sources.clear();
        told = true;
    }
    int copied = 0;
    int left = 0;
    QStringList linkedNames; // files behind a folder that is a link
    QStringList leftNames;   // every file not copied, in the order met
    int value = 0;
    for (int i = 0; i < sources.size() && !dialog->wasCanceled(); ++i) {
        QCoreApplication::processEvents();
        value = value >= 100 ? 1 : value + 1;
        dialog->setValue(value);
        const QString& source = sources.at(i);
        dialog->setLabelText(source);
        QCoreApplication::processEvents();
        QString refused;
        const HeldFileChanges::Upload::Step step = upload.before(i, &refused);
        if (!refused.isEmpty()) {
            critical(QStringLiteral("拷贝电子文件失败!-") + source + QLatin1Char('\n') + refused);
            told = true;
            break;
        }
        if (step == HeldFileChanges::Upload::Linked) {
            linkedNames.append(names.at(i));
            continue;
        }
        if (step == HeldFileChanges::Upload::Leave || step == HeldFileChanges::Upload::Clash) {
            left += step == HeldFileChanges::Upload::Leave ? 1 : 0;
            leftNames.append(names.at(i));
            continue;
        }
        bool linked = false;
        QString cause;
        if (step == HeldFileChanges::Upload::Write && !upload.write(i, &cause, &linked)) {
            // A folder on its way became a link after it was checked: nothing
            // is written through it.
            if (linked) {
                linkedNames.append(names.at(i));
                continue;
            }
            critical(Business::withCause(QStringLiteral("拷贝电子文件失败!-") + source, cause));
            told = true;
            break;
        }
        if (step == HeldFileChanges::Upload::Write)
            upload.landed(i);
        ++copied;
    }
    // The records whose files got new bytes lose their documents once more
    // now that the bytes are there: an index run of another program may have
    // read the former bytes since they were forgotten.
    const QString unsettled = upload.settle();
    if (!unsettled.isEmpty() && !told)
        critical(unsettled);
    dialog->done(0);
    // The records whose files got new bytes show that they lost their documents.
    const QStringList forgottenIds = upload.forgotten();
    const QSet<QString> forgotten(forgottenIds.cbegin(), forgottenIds.cend());
    for (DazlAndDalyContentPanelTabData* shown : qAsConst(tabs)) {
        QList<int> rows;
        for (int row = 0; row < shown->levelData->records.size(); ++row) {
            if (forgotten.contains(shown->levelData->records.at(row).sysId))
                rows.append(row);
        }
        forgetIndexed(shown, rows);
    }
    QString text = QStringLiteral("共拷贝电子文件：%1件").arg(copied);
    if (left > 0)
        text += QStringLiteral("，另有%1件与其他档案的电子文件同名，未拷贝").arg(left);
    if (!linkedNames.isEmpty())
        text += QStringLiteral("，另有%1件所在的文件夹是链接，未拷贝").arg(linkedNames.size());
    leftNames.append(hidden);
    if (leftNames.size() > left)
        text += QStringLiteral("，另有%1件未拷贝").arg(leftNames.size() - left);
    leftNames.append(linkedNames);
    text += namedFiles(QStringLiteral("未拷贝的电子文件："), leftNames);
    information(QStringLiteral("提示"), text);
}

void DazlAndDalyContentPanel::on_batchdownload_toolButton_clicked()
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (!tab)
        return;
    const QList<int> rows = tab->selectedRows();
    if (rows.isEmpty())
        return;
    const QString chosen = DesktopHooks::existingDirectory(this, QStringLiteral("选择电子文件保持文件夹："),
                                                           MainWindow::m_currentQFileDialogDir);
    if (chosen.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = chosen;
    const QString destinationBase = chosen + QLatin1Char('/');
    const QString sourceBase = categoryFolder(tab, userdata);
    if (sourceBase.isEmpty())
        return;
    auto dialog = progressDialog(QStringLiteral("下载电子文件"), QStringLiteral("下载计算中..."), 100);
    dialog->setBackgroundRole(QPalette::Window);
    BuArchiveCategoryLevel levelOp(userdata->business->session(), tab->levelData->categoryLevel);
    QStringList names;
    for (int row : rows) {
        QStringList files;
        if (levelOp.loadAttachment(tab->levelData->records.at(row).sysId, files).isEmpty())
            names.append(files);
        QCoreApplication::processEvents();
    }
    int count = 0;
    QStringList linkedNames; // behind a link of the category's folder: not read
    // Each file is opened from its folder, each folder from the one above it
    // and none through a link, from the category's folder on: what is read
    // is what lies there when it is opened.
    const BuFolder category = BuPath::openCategoryFolder(userdata->dataPath + QStringLiteral("files/"),
                                                         tab->levelData->categoryLevel->category->category.name);
    for (const QString& name : qAsConst(names)) {
        dialog->setLabelText(name);
        QCoreApplication::processEvents();
        const QString source = BuPath::join(sourceBase, name);
        const QString destination = BuPath::join(destinationBase, name);
        if (source.isEmpty()) {
            critical(QStringLiteral("档案目录不存在-") + name);
            break;
        }
        const int stored = category.readBelow(name);
        if (stored < 0 && errno == ELOOP) {
            linkedNames.append(name);
            continue;
        }
        if (stored < 0) {
            const int cause = errno;
            critical(cause == ENOENT ? QStringLiteral("档案目录不存在-") + name
                                     : QStringLiteral("下载档案失败-") + name + QStringLiteral("：")
                                           + BuFolder::errorText(cause));
            break;
        }
        QString destinationName;
        const bool copied = !destination.isEmpty()
                            && FileTransfer::copy(stored, BuPath::openFolderOf(destination, &destinationName, true),
                                                  destinationName, nullptr, FileTransfer::Existing::Keep);
        ::close(stored);
        if (!copied) {
            critical(QStringLiteral("下载档案失败-") + name);
            break;
        }
        ++count;
        dialog->setValue(count * 100 / names.size());
        if (dialog->wasCanceled())
            break;
    }
    dialog->done(0);
    QString text = QStringLiteral("共下载档案电子文件：%1件").arg(count);
    if (!linkedNames.isEmpty())
        text += QStringLiteral("，另有%1件是链接或在链接的文件夹中，未下载").arg(linkedNames.size())
                + namedFiles(QStringLiteral("未下载的电子文件："), linkedNames);
    information(QStringLiteral("提示"), text);
}

// ---------------------------------------------------------------------------
// Batch renumbering

QString DazlAndDalyContentPanel::runRenumbering(const QString& title, const QStringList& ids,
                                                QString (BuArchiveCategoryLevel::*operation)(QStringList,
                                                                                             ProgressCallback, void*),
                                                bool* cancelled)
{
    UserDataForUI* userdata = VESK_USERDATA(this);
    auto dialog = progressDialog(title, QString(), ids.size());
    BuArchiveCategoryLevel levelOp(userdata->business->session(), currentTab()->levelData->categoryLevel);
    const QString error = (levelOp.*operation)(ids, commonProgress, dialog.get());
    dialog->done(0);
    *cancelled = error.isEmpty() && dialog->wasCanceled();
    return error;
}

void DazlAndDalyContentPanel::renumber(const QString& question, const QString& title,
                                       QString (BuArchiveCategoryLevel::*operation)(QStringList, ProgressCallback,
                                                                                    void*),
                                       const QString& result)
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (tab && !anyRecord(tab->selectedRows()))
        return;
    if (!DesktopHooks::ask(QStringLiteral("提示"), question))
        return;
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    QStringList ids;
    for (int row : tab->selectedRows())
        ids.append(tab->levelData->records.at(row).sysId);
    // The passes and the catalogue values of the records' index documents are
    // stored together or not at all. A cancelled pass undoes everything, except
    // that a cancelled zero filling after the automatic numbers undoes only
    // itself.
    bool cancelled = false;
    bool secondCancelled = false;
    IndexedCatalogue::Change change(MainWindow::m_appPath, userdata->dataPath, userdata->business->session());
    // Only the columns the passes compute change: when none of them is a
    // catalogue value of the documents, the documents stay as they are.
    QStringList computed;
    if (operation == &BuArchiveCategoryLevel::redoInc) {
        for (const BuSysArchiveIncreasementData& rule : level->increasements)
            computed.append(rule.columnId);
    }
    if (operation == &BuArchiveCategoryLevel::redoInc || operation == &BuArchiveCategoryLevel::redoFillzero) {
        for (const BuSysArchiveFillZeroData& rule : level->fillZeros)
            computed.append(rule.columnId);
    }
    if (operation == &BuArchiveCategoryLevel::redoCombine) {
        for (const BuSysArchiveCombineData& part : level->combines) {
            if (part.columnId != level->getDHColumnid())
                computed.append(part.columnId);
        }
    }
    if (operation == &BuArchiveCategoryLevel::redoDangHao)
        computed.append(level->getDHColumnid());
    if (IndexedCatalogue::touchesDocuments(level, computed))
        change.rewrite(level, ids);
    const QString error = change.run(QStringLiteral("更新失败"), [&]() {
        QString failed = runRenumbering(title, ids, operation, &cancelled);
        if (!failed.isEmpty() || cancelled)
            return cancelled ? cancelledWork() : failed;
        if (operation != &BuArchiveCategoryLevel::redoInc || level->fillZeros.isEmpty())
            return QString();
        failed = BuTransaction::run(QStringLiteral("更新失败"), [&]() {
            const QString filled
                = runRenumbering(QStringLiteral("重新补零"), ids, &BuArchiveCategoryLevel::redoFillzero, &secondCancelled);
            return secondCancelled ? cancelledWork() : filled;
        });
        return secondCancelled ? QString() : failed;
    });
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    const QCursor previous = cursor();
    setCursor(Qt::WaitCursor);
    refresh(true, 1);
    setCursor(previous);
    if (!secondCancelled)
        information(QStringLiteral("成功"), result.arg(ids.size()));
}

void DazlAndDalyContentPanel::on_makeZiZhengNie_toolButton_clicked()
{
    renumber(QStringLiteral("是否重排自增？"), QStringLiteral("重新自增"), &BuArchiveCategoryLevel::redoInc,
             QStringLiteral("重新计算自增目录[%1]条"));
}

void DazlAndDalyContentPanel::on_makeFillZero_toolButton_clicked()
{
    renumber(QStringLiteral("是否重新补零？"), QStringLiteral("重新补零"), &BuArchiveCategoryLevel::redoFillzero,
             QStringLiteral("重新补零目录[%1]条"));
}

void DazlAndDalyContentPanel::on_makeCombine_toolButton_clicked()
{
    renumber(QStringLiteral("是否重新组合？"), QStringLiteral("重新组合"), &BuArchiveCategoryLevel::redoCombine,
             QStringLiteral("重新组合目录[%1]条"));
}

void DazlAndDalyContentPanel::on_makeDH_toolButton_clicked()
{
    renumber(QStringLiteral("是否重新组合档号？"), QStringLiteral("重新组合档号"), &BuArchiveCategoryLevel::redoDangHao,
             QStringLiteral("重新生成档号[%1]条"));
}

// ---------------------------------------------------------------------------
// Full-text indexing

namespace {

// The text of one record's files as a text worker reads them: attached files
// are never opened in this process. A file that cannot be read gives nothing.
QString workerText(const QStringList& paths, const QStringList& ocrPaths,
                   const QVector<FullTextExtractor::FileIdentity>& identities = {},
                   const QVector<FullTextExtractor::FileIdentity>& ocrIdentities = {})
{
    FullTextExtractionPool pool(1);
    pool.submit(paths, ocrPaths, identities, ocrIdentities);
    QString text;
    while (pool.outstanding() > 0) {
        if (pool.takeNext(&text, 1000))
            return text;
    }
    return QString();
}

} // namespace

QString DazlAndDalyContentPanel::getPdfText(QString& path)
{
    return workerText({path}, {QString()});
}

QString DazlAndDalyContentPanel::getTxtText(QString& path)
{
    return FullTextExtractor::getTxtText(path);
}

QString DazlAndDalyContentPanel::getOfdText(QString& path)
{
    return workerText({path}, {QString()});
}

namespace {

// The files a record's text is read from: the full paths of its stored
// files and of their OCR text files under the category folder, and the
// identities they have as each is opened from the category's folder, every
// folder on the way from the one above it without following a link: the
// worker reads a file only while it is still that file. A stored name that
// would leave the folder is not read, nor one that is a link or lies in a
// folder that is one (those go to linked, when given, as does a file whose
// OCR text file is a link).
struct ExtractionFiles
{
    QStringList paths;
    QStringList ocrPaths;
    QVector<FullTextExtractor::FileIdentity> identities;
    QVector<FullTextExtractor::FileIdentity> ocrIdentities;
};

ExtractionFiles extractionFiles(const BuFolder& category, const QString& folder, const QStringList& files,
                                QStringList* linked = nullptr)
{
    ExtractionFiles out;
    // The identity of a file below the category's folder; none (not there)
    // when it is missing; false for a link on the way.
    auto identify = [&category](const QString& name, FullTextExtractor::FileIdentity* identity) {
        struct stat status;
        const int fd = category.readBelow(name, &status);
        if (fd < 0)
            return errno != ELOOP;
        *identity = FullTextExtractor::FileIdentity::of(status);
        ::close(fd);
        return true;
    };
    for (const QString& name : files) {
        const QString path = BuPath::join(folder, name);
        const QString ocrName = FullTextExtractor::ocrTextName(name);
        const QString ocrPath = BuPath::join(folder, ocrName);
        if (path.isEmpty() || ocrPath.isEmpty())
            continue;
        FullTextExtractor::FileIdentity identity;
        FullTextExtractor::FileIdentity ocrIdentity;
        if (!identify(name, &identity) || !identify(ocrName, &ocrIdentity)) {
            if (linked)
                linked->append(BuPath::cleanRelative(name));
            continue;
        }
        out.paths.append(path);
        out.ocrPaths.append(ocrPath);
        out.identities.append(identity);
        out.ocrIdentities.append(ocrIdentity);
    }
    return out;
}

// The category's folder (a path BuPath::categoryFolder gave) opened from the
// data directory's "files/" folder without following a link; not open when
// it is no longer there or has become a link.
BuFolder categoryOf(const QString& folder)
{
    const QFileInfo info(QDir::cleanPath(folder));
    return BuPath::openCategoryFolder(info.absolutePath(), info.fileName());
}

// Writes the record's document when its text is long enough; fields and
// values are as they came in on return.
bool writeDocument(FullSearchText& index, QStringList& fields, QStringList& values, const QString& text)
{
    if (!FullTextExtractor::isIndexable(text))
        return false;
    fields.append(QStringLiteral("TEXT"));
    values.append(text);
    const bool written = index.indexWrite(fields, values);
    fields.removeLast();
    values.removeLast();
    return written;
}

} // namespace

int DazlAndDalyContentPanel::indexWorkers = 0;

bool DazlAndDalyContentPanel::doFullSearchIndex(FullSearchText& index, QStringList& fields, QStringList& values,
                                                QString& folder, QStringList& files)
{
    const ExtractionFiles read = extractionFiles(categoryOf(folder), folder, files);
    return writeDocument(index, fields, values,
                         workerText(read.paths, read.ocrPaths, read.identities, read.ocrIdentities));
}

void DazlAndDalyContentPanel::on_makefullsearchIndex_toolButton_clicked()
{
    DazlAndDalyContentPanelTabData* tab = currentTab();
    if (tab && !anyRecord(tab->selectedRows()))
        return;
    if (!DesktopHooks::ask(QStringLiteral("提示"), QStringLiteral("是否建立全文索引？")))
        return;
    if (!tab)
        return;
    UserDataForUI* userdata = VESK_USERDATA(this);
    const QList<int> rows = tab->selectedRows();
    BuVeskArchiveCategoryLevelData* level = tab->levelData->categoryLevel;
    // Settings another program changed (or a category it removed) refuse the
    // run before any file is read; its end checks them again with its writes.
    const QString stale = BuIndexFollow::checkSettings(level);
    if (!stale.isEmpty()) {
        critical(stale);
        return;
    }
    const QString folder = categoryFolder(tab, userdata);
    if (folder.isEmpty())
        return;
    const BuFolder category = categoryOf(folder);
    const QList<int> roles = rolePositions(level);
    // Attached files are read only by the worker program, never here: without
    // it the run changes nothing. Its start is shown, and a cancel ends it.
    auto dialog = progressDialog(QStringLiteral("建立全文索引"), QStringLiteral("正在启动全文索引程序……"), rows.size());
    bool cancelledStart = false;
    const QString noWorker
        = FullTextExtractionPool::checkWorker([&dialog]() { return dialog->wasCanceled(); }, &cancelledStart);
    if (cancelledStart || !noWorker.isEmpty()) {
        dialog->done(0);
        if (!noWorker.isEmpty())
            critical(noWorker);
        return;
    }
    dialog->setLabelText(QString());
    BuArchiveCategoryLevel levelOp(userdata->business->session(), level);
    const QString categoryId = level->category->category.sysId;
    const BuVeskArchiveData& tree = userdata->business->archiveData;

    // The run holds the index's write lock from here to its end: notes left
    // by earlier changes are completed first, and other programs' changes
    // meanwhile note their records for the completion at the end.
    // The store's and the index's commits run beside the window, which
    // paints meanwhile (each thread on its own connection to the store).
    FullSearchText index(MainWindow::m_appPath, userdata->dataPath);
    qint64 mark = 0;
    QString notBegun;
    runBesideWindow([&]() { notBegun = BuIndexFollow::beginRun(tree, index, mark); });
    if (!notBegun.isEmpty()) {
        index.releaseWriter();
        dialog->done(0);
        critical(Business::withCause(QStringLiteral("建立全文索引失败，索引未改变"), notBegun));
        return;
    }

    // The text worker processes read the files of the next records while this
    // thread loads the file lists from the database, and the writer thread
    // writes the documents into the run's one batch in record order. The old
    // documents stay until the committed batch replaces them (a written
    // document replaces the one with the same record id); records whose files
    // were read and now give no text lose theirs in the same batch. A record
    // with a file that could not be read at all (its worker crashed, hung or
    // ran out of memory, the file changed while it was read, or it cost a
    // fresh worker every few pages, with no OCR text to stand in), or whose
    // text passes its bound, keeps its document and its mark as they were,
    // and the result names the file; so does a record whose document could
    // not be stored. A cancel changes nothing.
    struct Queued
    {
        int row;
        QString firstFile;
        QStringList linked; // its files behind a link, not read
    };
    FullTextExtractionPool pool(indexWorkers);
    IndexRunWriter writer(index);
    // Records are taken in order: while one worker is replaced after its
    // number of files (a start of some tens of milliseconds), the others go
    // on with the records after, as many as they read meanwhile. Their texts
    // wait within the pool's bound, whatever their number.
    const int ahead = pool.workers() * 16;
    QList<Queued> queued;
    int next = 0;
    bool cancelled = false;
    QStringList unreadable;
    QStringList untried; // no worker could be started to read them
    QStringList tooLarge;
    QStringList linkedFiles;
    // The dialog shows the record being read, value k and its first file, as
    // the record begins: at once unless one was shown a moment ago (the last
    // record always), and in any case as soon as waiting for the record takes
    // a while. Showing lets the events of the modal dialog run, a cancel among
    // them.
    int done = 0;
    int shownRecord = 0;
    QElapsedTimer shown;
    auto showBegun = [&](bool waiting) {
        if (queued.isEmpty() || shownRecord == done + 1)
            return;
        if (!waiting && shown.isValid() && shown.elapsed() < 50 && done + 1 < rows.size())
            return;
        shownRecord = done + 1;
        dialog->setLabelText(queued.first().firstFile);
        dialog->setValue(shownRecord);
        shown.start();
    };
    while (done < rows.size() && !cancelled) {
        // The next records' file lists come from the store together.
        QStringList ids;
        for (int at = next; at < rows.size() && at - done < ahead; ++at)
            ids.append(tab->levelData->records.at(rows.at(at)).sysId);
        QList<QStringList> lists;
        if (!ids.isEmpty() && !levelOp.loadAttachments(ids, lists).isEmpty()) {
            // One at a time then: a record whose list cannot be read has none.
            lists.clear();
            for (const QString& id : qAsConst(ids)) {
                QStringList files;
                const QString error = levelOp.loadAttachment(id, files);
                if (!error.isEmpty()) {
                    qDebug() << error;
                    files.clear();
                }
                lists.append(files);
            }
        }
        for (int i = 0; i < ids.size(); ++i, ++next) {
            const QStringList files = lists.value(i);
            QStringList linked;
            const ExtractionFiles read = extractionFiles(category, folder, files, &linked);
            queued.append({rows.at(next), files.value(0), linked});
            pool.submit(read.paths, read.ocrPaths, read.identities, read.ocrIdentities);
        }
        showBegun(false);
        QString text;
        QStringList lostFiles;
        QStringList largeFiles;
        QStringList untriedFiles;
        if (!pool.takeNext(&text, 20, &lostFiles, &largeFiles, &untriedFiles)) {
            showBegun(true);
            QCoreApplication::processEvents();
            cancelled = dialog->wasCanceled();
            continue;
        }
        const Queued item = queued.takeFirst();
        ++done;
        if (dialog->wasCanceled()) {
            cancelled = true;
            break;
        }
        // A record with a file behind a link keeps its document as it was:
        // its text would lack that file's.
        if (!item.linked.isEmpty()) {
            linkedFiles.append(item.linked);
            continue;
        }
        if (!lostFiles.isEmpty() || !largeFiles.isEmpty() || !untriedFiles.isEmpty()) {
            for (const QString& path : qAsConst(lostFiles))
                unreadable.append(path.startsWith(folder) ? path.mid(folder.size()) : path);
            for (const QString& path : qAsConst(untriedFiles))
                untried.append(path.startsWith(folder) ? path.mid(folder.size()) : path);
            for (const QString& path : qAsConst(largeFiles))
                tooLarge.append(path.startsWith(folder) ? path.mid(folder.size()) : path);
            continue;
        }
        const VeskArchiveLevelRecordData& record = tab->levelData->records.at(item.row);
        // A record that gives no text now loses its document, whatever its
        // loaded mark says.
        if (!FullTextExtractor::isIndexable(text)) {
            writer.remove(record.sysId);
            continue;
        }
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        fields.append(roleFields);
        fields.append(QStringLiteral("TEXT"));
        QStringList values{categoryId, record.sysId};
        for (int p : roles)
            values.append(p >= 0 ? record.values.value(p) : QString());
        values.append(std::move(text));
        text = QString();
        // The writer's thread lets the text go once it is written.
        writer.write(record.sysId, fields, std::move(values));
        // Texts waiting for the writer are bounded: the window paints meanwhile.
        while (writer.full() && !cancelled) {
            writer.waitForRoom(20);
            QCoreApplication::processEvents();
            cancelled = dialog->wasCanceled();
        }
    }
    // Stopping the workers waits beside the window: after a cancel one may
    // be joining a record's texts.
    runBesideWindow([&]() { pool.cancel(); });
    cancelled = cancelled || dialog->wasCanceled();
    // The documents still waiting are written while the window paints.
    if (!cancelled && !writer.idle()) {
        dialog->setLabelText(QStringLiteral("写入全文索引..."));
        while (!writer.waitIdle(20) && !cancelled) {
            QCoreApplication::processEvents();
            cancelled = dialog->wasCanceled();
        }
    }
    if (cancelled) {
        // The writer may be in the middle of a long text.
        runBesideWindow([&]() {
            writer.finish(true);
            index.endIndexWrite(false);
        });
        dialog->done(0);
        return;
    }
    writer.finish();
    const QStringList written = writer.written();
    const QStringList dropped = writer.dropped();
    const QStringList refused = writer.failed();
    // The causes of the refused documents, each once.
    QStringList causes = writer.causes();
    causes.removeDuplicates();
    // The batch, the flags and the documents' catalogue values as the store
    // holds them now, in the order that a kill between any two of them leaves
    // notes that the next completion completes.
    QStringList flagged;
    QString error;
    runBesideWindow([&]() { error = BuIndexFollow::finishRun(tree, level, index, written, dropped, mark, flagged); });
    // Other programs may write the index while the result is read.
    index.releaseWriter();
    dialog->done(0);
    if (!error.isEmpty()) {
        critical(error);
        return;
    }
    const QSet<QString> flaggedIds(flagged.begin(), flagged.end());
    const QSet<QString> droppedIds(dropped.begin(), dropped.end());
    changeRecords(tab, [&]() {
        for (int row : rows) {
            VeskArchiveLevelRecordData& record = tab->levelData->records[row];
            if (flaggedIds.contains(record.sysId))
                record.fullSearchIndex = true;
            else if (droppedIds.contains(record.sysId))
                record.fullSearchIndex = false;
        }
    });
    const int changedMeanwhile = written.size() - flagged.size();
    if (written.isEmpty() && unreadable.isEmpty() && tooLarge.isEmpty() && refused.isEmpty()
        && linkedFiles.isEmpty() && untried.isEmpty()) {
        information(QStringLiteral("提示"), QStringLiteral("所选记录的电子文件中没有可建立全文索引的文本"));
        return;
    }
    QString result = QStringLiteral("建立全文索引:%1条").arg(flagged.size());
    // What kept its former document: a few files or causes by name.
    auto tell = [&](const QStringList& names, const QString& why) {
        if (names.isEmpty())
            return;
        const int named = 3;
        const QString told = why + names.mid(0, named).join(QStringLiteral("、"))
                             + (names.size() > named ? QStringLiteral("等") : QString());
        FileLogger().write(userdata->business->getUseLoginId(), QStringLiteral("makeFullSearchIndex"), told);
        result += QLatin1Char('\n') + told;
    };
    tell(untried, QStringLiteral("%1个文件未能读取：%2，其全文索引未改变：").arg(untried.size()).arg(pool.workerFailure()));
    tell(unreadable, QStringLiteral("%1个文件无法读取，其全文索引未改变：").arg(unreadable.size()));
    tell(tooLarge, QStringLiteral("%1个文件的文本过大，其全文索引未改变：").arg(tooLarge.size()));
    tell(linkedFiles,
         QStringLiteral("%1个文件是链接或在链接的文件夹中，未读取，其全文索引未改变：").arg(linkedFiles.size()));
    tell(causes, QStringLiteral("%1条记录的全文索引无法写入，其原有全文索引未改变：").arg(refused.size()));
    if (changedMeanwhile > 0)
        result += QLatin1Char('\n')
                  + QStringLiteral("%1条记录在建立索引时被其他程序修改，未建立全文索引").arg(changedMeanwhile);
    information(QStringLiteral("提示"), result);
}
