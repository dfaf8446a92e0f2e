/*
 * The workbook is built in memory with QXlsx and kept until the next write, which save and
 * errorString then act on. Column lists are positions into the level's columns, and write uses
 * them for the header names and to pick each record's values.
 */
#include "archivesheetexport.h"

#include "datamodel/veskarchiveleveldata.h"
#include "xlsx/xlsxdocument.h"

ArchiveSheetExport::ArchiveSheetExport()
    : m_document(new QXlsx::Document)
{ }

ArchiveSheetExport::~ArchiveSheetExport() = default;

QList<int> ArchiveSheetExport::visibleColumns(const BuVeskArchiveCategoryLevelData* level)
{
    QList<int> positions;
    for (int i = 0; i < level->columns.size(); ++i) {
        if (level->columns.at(i).visiable)
            positions.append(i);
    }
    return positions;
}

QList<int> ArchiveSheetExport::allColumns(const BuVeskArchiveCategoryLevelData* level)
{
    QList<int> positions;
    positions.reserve(level->columns.size());
    for (int i = 0; i < level->columns.size(); ++i)
        positions.append(i);
    return positions;
}

QString ArchiveSheetExport::withSuffix(const QString& name)
{
    const QString suffix = QStringLiteral(".xlsx");
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

bool ArchiveSheetExport::write(const VeskArchiveLevelData& data, const QList<int>& columns, const Progress& progress)
{
    // A fresh document, so a second write keeps no cells from the first.
    m_document.reset(new QXlsx::Document);
    QXlsx::Worksheet* sheet = m_document->currentWorksheet();
    const QList<BuSysArchiveColumnData>& levelColumns = data.categoryLevel->columns;
    for (int c = 0; c < columns.size(); ++c)
        sheet->writeString(1, c + 1, levelColumns.at(columns.at(c)).name);
    for (int k = 0; k < data.records.size(); ++k) {
        const QStringList& values = data.records.at(k).values;
        for (int c = 0; c < columns.size(); ++c)
            sheet->writeString(k + 2, c + 1, values.value(columns.at(c)));
        // Stopping leaves a half-written document, and run then saves nothing.
        if (progress && !progress(k))
            return false;
    }
    return true;
}

bool ArchiveSheetExport::save(const QString& path)
{
    return m_document->saveAs(path);
}

QString ArchiveSheetExport::errorString() const
{
    return m_document->errorString();
}
