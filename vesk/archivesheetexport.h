#ifndef ARCHIVESHEETEXPORT_H
#define ARCHIVESHEETEXPORT_H

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace QXlsx {
class Document;
}

class BuVeskArchiveCategoryLevelData;
class VeskArchiveLevelData;

// Writes the loaded records of a level into a new one-sheet workbook: row 1 the
// names of the chosen columns, then one row per record in load order. Every
// cell, header and value alike, is a text cell, so a value such as "=1+1",
// "http://..." or "0012" comes back exactly as it was and never as a formula,
// a link or a number. Saving replaces a file of the same name only once the
// whole workbook has been written.
class ArchiveSheetExport
{
public:
    // Called after record k (from 0) has been written; false stops the writing.
    using Progress = std::function<bool(int record)>;

    ArchiveSheetExport();
    ~ArchiveSheetExport();
    ArchiveSheetExport(const ArchiveSheetExport&) = delete;
    ArchiveSheetExport& operator=(const ArchiveSheetExport&) = delete;

    // Positions in the level's column list: the visible columns, or all of them.
    static QList<int> visibleColumns(const BuVeskArchiveCategoryLevelData* level);
    static QList<int> allColumns(const BuVeskArchiveCategoryLevelData* level);
    // The chosen file name with ".xlsx" appended unless it ends so in any case.
    static QString withSuffix(const QString& name);

    // Writes the header and the records of data into a fresh workbook; false
    // when progress asked to stop.
    bool write(const VeskArchiveLevelData& data, const QList<int>& columns, const Progress& progress = Progress());
    // Saves through a temporary file beside path that is renamed over it only
    // after a complete write; a failure leaves an existing file untouched.
    bool save(const QString& path);
    // Why the last save failed.
    QString errorString() const;

private:
    std::unique_ptr<QXlsx::Document> m_document;
};

#endif // ARCHIVESHEETEXPORT_H
