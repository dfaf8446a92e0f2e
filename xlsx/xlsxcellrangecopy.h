#ifndef XLSXCELLRANGECOPY_H
#define XLSXCELLRANGECOPY_H

#include "xlsxcell.h"
#include "xlsxcellrange.h"

#include <QList>
#include <QMap>

namespace QXlsx {

class Workbook;

// A snapshot of a block of one sheet: cell copies (owned), the merged ranges
// that start in it, row heights and column widths. Pasting does not consume it.
class CellRangeCopy
{
public:
    CellRangeCopy();
    CellRangeCopy(int firstRow, int firstColumn, int lastRow, int lastColumn);
    CellRangeCopy(CellRangeCopy&& other) noexcept;
    CellRangeCopy& operator=(CellRangeCopy&& other) noexcept;
    CellRangeCopy(const CellRangeCopy&) = delete;
    CellRangeCopy& operator=(const CellRangeCopy&) = delete;
    ~CellRangeCopy();

    int rowCount() const { return lastRow - firstRow + 1; }
    int columnCount() const { return lastColumn - firstColumn + 1; }
    bool isEmpty() const { return firstRow < 0 || lastRow < firstRow || lastColumn < firstColumn; }
    // Why the runs of its cells from a workbook other than into cannot be
    // read from that workbook's file (it changed since it was loaded); ""
    // when they can. The first such cell of each workbook is asked for its
    // runs to find out.
    QString runsError(const Workbook* into) const;

    int firstRow = -1;
    int firstColumn = -1;
    int lastRow = -1;
    int lastColumn = -1;
    // Row offset -> column offset -> copy of the sheet's cell, or null where there was none.
    QMap<int, QMap<int, Cell*>> cells;
    // Merged ranges whose top-left cell was copied, in the source sheet's coordinates.
    QList<CellRange> merges;
    QList<double> rowHeights;
    QList<double> columnWidths;

private:
    void clear();
};

} // namespace QXlsx

#endif
