#ifndef IMPORTTEXTBOUND_H
#define IMPORTTEXTBOUND_H

#include <QString>
#include <QStringList>

// The text a spreadsheet import may bring, checked row by row before anything
// is stored: no cell longer than the spreadsheet programs themselves allow in
// a cell, and all cells together within one bound. A text that many rows name
// (one shared string of a workbook) counts once for every row that names it,
// as each row stores it again.
class ImportTextBound
{
public:
    static constexpr int MaxCellLength = 32767;
    static constexpr qint64 MaxTotalLength = qint64(256) * 1024 * 1024;

    // Counts the cells of the row at position (0-based) of the import's row
    // list; the message that refuses the import when a cell or the total
    // passes its bound, else "". Rows are reported as their position plus 2,
    // the sheet row they come from; a cell as the sheet column it was read
    // from, when sheetColumns (1-based, one per cell) gives it, else as its
    // place in the row plus 1.
    QString add(int position, const QStringList& row, const QList<int>& sheetColumns = QList<int>());

private:
    qint64 m_total = 0;
};

#endif // IMPORTTEXTBOUND_H
