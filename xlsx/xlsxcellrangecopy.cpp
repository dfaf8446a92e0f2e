/*
 * Frees the cell copies a CellRangeCopy owns and hands them over on a move. It also finds out
 * whether the rich-text runs of copied cells from another workbook can still be read. A move
 * leaves the source with no cells and bounds of -1, so the source's destructor deletes nothing it
 * has given away.
 */
#include "xlsxcellrangecopy.h"

#include "xlsxworkbook.h"
#include "xlsxworksheet.h"

#include <QSet>

namespace QXlsx {

CellRangeCopy::CellRangeCopy() = default;

QString CellRangeCopy::runsError(const Workbook* into) const
{
    // Each foreign workbook is asked once, through the first rich-text cell found from it. Later
    // cells from that workbook only read the error it holds.
    QSet<const Workbook*> asked;
    for (auto r = cells.constBegin(); r != cells.constEnd(); ++r) {
        for (const Cell* cell : r.value()) {
            // A null entry stands for a position that had no cell in the source sheet.
            const Worksheet* sheet = cell ? cell->worksheet() : nullptr;
            const Workbook* book = sheet ? sheet->workbook() : nullptr;
            // Cells from the target workbook, and cells without rich text, need no check.
            if (!book || book == into || !cell->isRichString())
                continue;
            if (!asked.contains(book)) {
                asked.insert(book);
                // Only the asking matters here; the returned text is unused, and the workbook's
                // runsError() is read next.
                cell->richString();
            }
            // The first error found ends the search.
            if (!book->runsError().isEmpty())
                return book->runsError();
        }
    }
    return QString();
}

CellRangeCopy::CellRangeCopy(int firstRow, int firstColumn, int lastRow, int lastColumn)
    : firstRow(firstRow)
    , firstColumn(firstColumn)
    , lastRow(lastRow)
    , lastColumn(lastColumn)
{ }

CellRangeCopy::CellRangeCopy(CellRangeCopy&& other) noexcept
    : firstRow(other.firstRow)
    , firstColumn(other.firstColumn)
    , lastRow(other.lastRow)
    , lastColumn(other.lastColumn)
    , cells(std::move(other.cells))
    , merges(std::move(other.merges))
    , rowHeights(std::move(other.rowHeights))
    , columnWidths(std::move(other.columnWidths))
{
    // This makes certain the source holds no cell pointers, so its destructor cannot delete cells
    // now owned here.
    other.cells.clear();
    other.firstRow = other.firstColumn = other.lastRow = other.lastColumn = -1;
}

CellRangeCopy& CellRangeCopy::operator=(CellRangeCopy&& other) noexcept
{
    if (this != &other) {
        // The cells owned here are deleted before the other's are taken, or they would leak.
        clear();
        firstRow = other.firstRow;
        firstColumn = other.firstColumn;
        lastRow = other.lastRow;
        lastColumn = other.lastColumn;
        cells = std::move(other.cells);
        merges = std::move(other.merges);
        rowHeights = std::move(other.rowHeights);
        columnWidths = std::move(other.columnWidths);
        other.cells.clear();
        other.firstRow = other.firstColumn = other.lastRow = other.lastColumn = -1;
    }
    return *this;
}

CellRangeCopy::~CellRangeCopy()
{
    clear();
}

void CellRangeCopy::clear()
{
    // Each Cell pointer of a row is deleted; deleting a null entry does nothing.
    for (auto& row : cells)
        qDeleteAll(row);
    cells.clear();
}

} // namespace QXlsx
