#ifndef SPREADSHEETIMPORT_H
#define SPREADSHEETIMPORT_H

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "business/progresscallback.h"
#include "datamodel/busysarchivecolumndata.h"

QT_BEGIN_NAMESPACE
class QProgressDialog;
class QWidget;
QT_END_NAMESPACE

class Business;
class BuVeskArchiveCategoryLevelData;

// The spreadsheet import of a record panel: the file dialog, the header
// matching, the reading of the sheet under a progress dialog with cancel, the
// business layer's import in one transaction and the messages. The two record
// pages differ only in the texts and choices of their Page.
class SpreadsheetImport
{
public:
    struct Page
    {
        QString fileCaption;
        QString noDataText;
        QString countPrefix;
        QString dialogTitle;
        QString importLabel;
        // Headers and values lose leading and trailing white space.
        bool trimTexts = false;
        // One progress dialog for the whole operation, shown while the workbook
        // opens; otherwise one while reading and one while importing.
        bool singleDialog = false;
        int zoneMarker = 0;
        ProgressCallback progress = nullptr;
        // Reloads the panel after a successful import.
        std::function<void()> reload;
    };

    explicit SpreadsheetImport(const Page& page);

    // Asks for the file, starting in the shared dialog folder, and keeps its
    // folder there; a null text when the user cancelled.
    QString chooseFile() const;
    // Imports the file into level; candidates are the archive columns offered
    // for matching. panel shows the wait cursor while the workbook opens.
    void run(const QString& file, QWidget* panel, Business* business, BuVeskArchiveCategoryLevelData* level,
             const QList<BuSysArchiveColumnData>& candidates) const;

    // The business layer's import of the rows read, with the page's progress
    // callback on dialog (the panels' callbacks run the event loop only every
    // few milliseconds themselves).
    static QString importRows(Business* business, BuVeskArchiveCategoryLevelData* level, const QStringList& columnIds,
                              const QList<QStringList>& rows, ProgressCallback progress, QProgressDialog* dialog,
                              int zoneMarker);

private:
    Page m_page;
};

#endif // SPREADSHEETIMPORT_H
