#ifndef ARCHIVESHEETEXPORTFLOW_H
#define ARCHIVESHEETEXPORTFLOW_H

#include <QString>

#include <functional>

class QWidget;
class VeskArchiveLevelData;

// The export button of a record panel: asks for the target file, writes the
// loaded records of the panel's current tab under a progress dialog with
// cancel, saves and reports the count. The two record panels differ only in
// the Page they hand over.
class ArchiveSheetExportFlow
{
public:
    struct Page
    {
        QString caption;          // of the save dialog
        QString progressTitle;    // of the progress dialog
        QString countPrefix;      // of the result box, before the count and "条"
        QString failureText;      // of the box of a failed save
        bool percent = false;     // progress 0 to 100 in percent of the records, else 0 to n + 1 by record
        bool savingLabel = false; // "正在保存..." while saving, the dialog closed after; else closed before
        bool visibleOnly = false; // only the level's visible columns, else all of them
    };

    // The collection panel: visible columns, progress in percent.
    static Page collectionPage();
    // The arrangement and utilisation panel: every column, progress by record.
    static Page arrangementPage();

    // Runs the export; currentData gives the loaded records of the current tab,
    // or null when the panel has no tab.
    static void run(QWidget* panel, const Page& page, const std::function<VeskArchiveLevelData*()>& currentData);
};

#endif // ARCHIVESHEETEXPORTFLOW_H
