/*
 * Runs one spreadsheet import for a record panel. It picks an .xlsx file, reads its header row
 * through ImportSheetReader, and lets the user match sheet columns to archive columns. The matched
 * columns are then read under a cancellable progress dialog, and the rows go to
 * BuArchiveCategoryLevel::import before the panel reloads. The Page decides whether texts are
 * trimmed and whether one progress dialog spans every step or separate ones serve reading and
 * importing. Reader and import errors appear as critical message boxes; cancelling during the
 * import ends without a message.
 */
#include "spreadsheetimport.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QWidget>

#include <memory>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "desktophooks.h"
#include "importarchiveitemsmatchdialog.h"
#include "importsheetreader.h"
#include "mainwindow.h"
#include "modalprogress.h"

namespace {

// The single event pass lets the new label paint before the blocking step that follows.
void showStep(QProgressDialog* dialog, const QString& label)
{
    dialog->setLabelText(label);
    dialog->show();
    QApplication::processEvents();
}

} // namespace

SpreadsheetImport::SpreadsheetImport(const Page& page)
    : m_page(page)
{ }

QString SpreadsheetImport::chooseFile() const
{
    const QString file = DesktopHooks::openFileName(nullptr, m_page.fileCaption, MainWindow::m_currentQFileDialogDir,
                                                    QStringLiteral("*.xlsx"));
    // A cancelled dialog gives a null text, so only a chosen file moves the shared start folder.
    if (!file.isNull())
        MainWindow::m_currentQFileDialogDir = QFileInfo(file).path();
    return file;
}

QString SpreadsheetImport::importRows(Business* business, BuVeskArchiveCategoryLevelData* level,
                                      const QStringList& columnIds, const QList<QStringList>& rows,
                                      ProgressCallback progress, QProgressDialog* dialog, int zoneMarker)
{
    // The store lives only for this call, wrapping the business session and the target level.
    BuArchiveCategoryLevel store(business->session(), level);
    return store.import(columnIds, rows, progress, dialog, zoneMarker);
}

void SpreadsheetImport::run(const QString& file, QWidget* panel, Business* business,
                            BuVeskArchiveCategoryLevelData* level,
                            const QList<BuSysArchiveColumnData>& candidates) const
{
    std::unique_ptr<QProgressDialog> dialog;
    // In single-dialog mode the dialog exists from the start but stays hidden until the first step
    // shows it.
    if (m_page.singleDialog) {
        dialog = modalProgress(m_page.dialogTitle, QStringLiteral("读取文件数据"), 100);
        dialog->hide();
    }

    ImportSheetReader reader(m_page.trimTexts);
    QStringList headers;
    if (dialog) {
        // The panel's own cursor is saved and restored after the workbook opens, even when opening
        // fails.
        const QCursor saved = panel->cursor();
        panel->setCursor(Qt::WaitCursor);
        showStep(dialog.get(), QStringLiteral("正在打开数据文件....."));
        if (reader.open(file))
            headers = reader.headers();
        dialog->hide();
        panel->setCursor(saved);
        QApplication::processEvents();
        qDebug() << "import headers:" << headers;
    } else if (reader.open(file)) {
        headers = reader.headers();
    }
    // An empty header list means either the open failed or the sheet has no header row; the
    // reader's error text tells the two apart.
    if (headers.isEmpty()) {
        if (dialog)
            dialog->done(0);
        // A workbook that could not be read says why; one without a header has no data.
        const QString reason = reader.errorString();
        QMessageBox::critical(nullptr, QStringLiteral("错误"), reason.isEmpty() ? m_page.noDataText : reason);
        return;
    }

    ImportArchiveItemsMatchDialog matching;
    matching.init(candidates, headers);
    // Rejecting the matching dialog, or getting a result whose length differs from the matcher's
    // columns, ends the import without a message.
    if (matching.run() != QDialog::Accepted)
        return;
    const QList<int> matched = matching.matchExcelColumnIndexes();
    if (matched.size() != matching.columns.size())
        return;
    QStringList columnIds;
    QList<int> sheetColumns;
    for (int i = 0; i < matched.size(); ++i) {
        // Only sheet indexes above zero are kept, so matched [3, 0, 5] gives two column ids and
        // sheet columns [3, 5].
        if (matched.at(i) > 0) {
            columnIds.append(matching.columns.at(i).sysId);
            sheetColumns.append(matched.at(i));
        }
    }

    // Reading: the events run every few milliseconds so that the dialog paints
    // and its cancel works, without slowing a large sheet down.
    std::unique_ptr<QProgressDialog> reading;
    // The single dialog is reused for reading; otherwise a separate reading dialog is made and
    // shown at once.
    QProgressDialog* readDialog = dialog.get();
    if (!readDialog) {
        reading = modalProgress(m_page.dialogTitle, QStringLiteral("读取文件数据"), 100);
        readDialog = reading.get();
        readDialog->show();
        QApplication::processEvents();
    } else {
        showStep(readDialog, QStringLiteral("正在读取数据文件....."));
        qDebug() << "read xlsx begin";
    }
    const bool cycle = m_page.singleDialog;
    // The callback's false return stops the reading on cancel. In single-dialog mode the bar
    // cycles with rows % 100, so row 250 shows 50.
    const bool complete = reader.readRows(sheetColumns, [readDialog, cycle](int rows) {
        if (cycle)
            readDialog->setValue(rows % 100);
        QApplication::processEvents();
        return !readDialog->wasCanceled();
    });
    if (dialog) {
        qDebug() << "read xlsx end:" << reader.rows.size() + 1;
        // 99 of 100 marks reading as done while post-processing runs under the same dialog.
        dialog->setValue(99);
        dialog->setLabelText(QStringLiteral("数据后期处理...."));
        QApplication::processEvents();
    }
    reader.release();
    if (reading)
        reading->done(0);
    if (!complete) {
        if (dialog)
            dialog->done(0);
        // Cancelled, or refused for text past the import's bounds.
        if (!reader.errorString().isEmpty())
            QMessageBox::critical(nullptr, QStringLiteral("错误"), reader.errorString());
        return;
    }

    // Clearing the reader's list after the copy leaves this list as the only holder of the rows
    // during the import.
    const QList<QStringList> rows = reader.rows;
    reader.rows.clear();
    if (!dialog)
        dialog = modalProgress(m_page.dialogTitle, m_page.importLabel, rows.size() + 1);
    // The maximum is the row count plus one in both modes, whether the dialog is reused or new.
    dialog->setMaximum(rows.size() + 1);
    dialog->setValue(0);
    showStep(dialog.get(), m_page.importLabel);
    if (m_page.singleDialog)
        qDebug() << "begin import";
    const QString error
        = importRows(business, level, columnIds, rows, m_page.progress, dialog.get(), m_page.zoneMarker);
    const bool cancelled = dialog->wasCanceled();
    // In single-dialog mode the reload runs while the dialog is still open with its own label;
    // otherwise it waits until the dialog closes and no error occurred.
    const bool reloadFirst = m_page.singleDialog && !cancelled && error.isEmpty();
    if (reloadFirst) {
        dialog->setLabelText(QStringLiteral("正在重新加载档案数据..."));
        QApplication::processEvents();
        if (m_page.reload)
            m_page.reload();
    }
    dialog->done(0);
    if (cancelled)
        return;
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"), error);
        return;
    }
    if (!reloadFirst && m_page.reload)
        m_page.reload();
    // The success message is the page's prefix, the number of rows read and "条".
    QMessageBox::information(nullptr, QStringLiteral("提示"),
                             m_page.countPrefix + QString::number(rows.size()) + QStringLiteral("条"));
}
