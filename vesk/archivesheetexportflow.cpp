/*
 * run asks for the file, adds the suffix, remembers its folder for the next dialog, and only then
 * fetches the current tab's records. It writes them under a window-modal progress dialog whose
 * cancel button stops the writing, then saves and reports the count or the failure. A cancelled
 * export saves nothing and shows no message.
 */
#include "archivesheetexportflow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

#include "archivesheetexport.h"
#include "datamodel/veskarchiveleveldata.h"
#include "desktophooks.h"
#include "mainwindow.h"

namespace {
// Milliseconds between two passes of the event loop while records are written.
const int progressInterval = 15;
} // namespace

ArchiveSheetExportFlow::Page ArchiveSheetExportFlow::collectionPage()
{
    Page page;
    page.caption = QStringLiteral("导出文件（xlsx)");
    page.progressTitle = QStringLiteral("导出");
    page.countPrefix = QStringLiteral("导出记录：");
    page.failureText = QStringLiteral("导出失败");
    page.percent = true;
    page.visibleOnly = true;
    return page;
}

ArchiveSheetExportFlow::Page ArchiveSheetExportFlow::arrangementPage()
{
    Page page;
    page.caption = QStringLiteral("导出档案目录文件（xlsx)");
    page.progressTitle = QStringLiteral("导出档案目录");
    page.countPrefix = QStringLiteral("导出档案目录：");
    page.failureText = QStringLiteral("导出档案目录失败");
    page.savingLabel = true;
    return page;
}

void ArchiveSheetExportFlow::run(QWidget* panel, const Page& page,
                                 const std::function<VeskArchiveLevelData*()>& currentData)
{
    // No file name ends the export before any records are read.
    QString path = DesktopHooks::saveFileName(nullptr, page.caption, MainWindow::m_currentQFileDialogDir,
                                              QStringLiteral("*.xlsx"));
    if (path.isNull())
        return;
    path = ArchiveSheetExport::withSuffix(path);
    // The folder is remembered even when no tab turns out to be there.
    MainWindow::m_currentQFileDialogDir = QFileInfo(path).path();
    const VeskArchiveLevelData* data = currentData();
    if (!data)
        return;

    const int count = data->records.size();
    // Counted by record, the maximum is count + 1, so the last record never fills the bar: 50
    // records give a maximum of 51 and a last value of 49.
    QProgressDialog progress(QString(), QStringLiteral("取消"), 0, page.percent ? 100 : count + 1);
    progress.setWindowTitle(page.progressTitle);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();

    // The event loop runs on the first and the last record and otherwise every
    // few milliseconds: enough for the bar to repaint and the cancel button to
    // answer, without slowing a large export down by a pass per record.
    QElapsedTimer gate;
    gate.start();
    auto onRecord = [&](int k) {
        // k == count - 1 makes the final position always show before saving.
        if (k == 0 || k == count - 1 || gate.elapsed() >= progressInterval) {
            // For 50 records, record 49 gives 98 percent; the 64-bit product cannot overflow for a
            // large k.
            progress.setValue(page.percent ? int(qint64(k) * 100 / count) : k);
            QApplication::processEvents();
            gate.restart();
        }
        return !progress.wasCanceled();
    };

    ArchiveSheetExport sheet;
    const QList<int> columns = page.visibleOnly ? ArchiveSheetExport::visibleColumns(data->categoryLevel)
                                                : ArchiveSheetExport::allColumns(data->categoryLevel);
    // write fails only when cancel was pressed.
    if (!sheet.write(*data, columns, onRecord)) {
        progress.done(0);
        return;
    }
    bool saved = false;
    // One pass of the event loop paints the label before save blocks; otherwise the dialog closes
    // before saving.
    if (page.savingLabel) {
        progress.setLabelText(QStringLiteral("正在保存..."));
        QApplication::processEvents();
        saved = sheet.save(path);
        progress.done(0);
    } else {
        progress.done(0);
        saved = sheet.save(path);
    }
    // The count reported is every loaded record of the tab.
    if (saved)
        QMessageBox::information(panel, QStringLiteral("提示"),
                                 page.countPrefix + QString::number(count) + QStringLiteral("条"));
    else
        QMessageBox::information(panel, QStringLiteral("错误"), page.failureText);
}
