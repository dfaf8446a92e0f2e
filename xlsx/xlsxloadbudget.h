#ifndef XLSXLOADBUDGET_H
#define XLSXLOADBUDGET_H

#include <QString>
#include <QtGlobal>

namespace QXlsx {

// What loading one workbook may build and hold at once, counted before it is
// built: the package and the part being read, the shared strings, the styles,
// every sheet's rows, cells and their texts, each at what it costs in memory.
// A workbook is bounded by what it makes, never by what its parts declare,
// and the sheets of a document share one budget.
struct LoadBudget
{
    // A sheet of tiny empty cells could otherwise ask for more memory than
    // any machine has; far more cells than a catalogue of records needs.
    qint64 maxCells = 20000000;
    // The characters of the formulas that shared formulas give their
    // cells, each counted as the text it amounts to with its references
    // moved: a few bytes naming one long formula in every cell could
    // otherwise make gigabytes of text for whoever reads the formulas.
    // Far more than the shared formulas of any workbook a person makes.
    qint64 maxSharedFormulaText = 64 * 1024 * 1024;
    // The memory all that is built may take together: nearly one and a half
    // times what a sheet of 100,000 records of 20 columns of texts takes,
    // and with the program itself within 500 MB, which an office machine can
    // give.
    qint64 maxBytes = qint64(384) * 1024 * 1024;
    // The characters of one text a cell holds (a shared string, its inline
    // string, its value, its formula): over a hundred times what spreadsheet
    // programs allow in a cell, so that the import can name a cell past its
    // own bound and long formulas still load.
    qint64 maxCellText = 4 * 1024 * 1024;
    // The entries of one list of the style part (number formats, fonts,
    // fills, borders, cell formats): spreadsheet programs allow about 64,000.
    int maxStyleEntries = 65536;

    qint64 cells = 0;
    qint64 sharedFormulaText = 0;
    qint64 bytes = 0;

    // What things cost as they are held, in bytes (measured on 64-bit Linux):
    // a cell with its place in its row, a row, a text's own allocation
    // beside its characters, the part of a formula a cell holds, a merged
    // range, a shared string's place in the table, a run of rich text, an
    // entry of the style part.
    static constexpr qint64 CellCost = 80;
    static constexpr qint64 RowCost = 96;
    static constexpr qint64 TextCost = 48;
    static constexpr qint64 FormulaCost = 96;
    static constexpr qint64 MergeCost = 48;
    static constexpr qint64 StringCost = 56;
    static constexpr qint64 RunCost = 160;
    static constexpr qint64 StyleCost = 256;

    static qint64 textCost(qint64 characters) { return TextCost + 2 * characters; }

    // Takes n bytes; false once what was taken passes the bound.
    bool take(qint64 n)
    {
        bytes += n;
        return bytes <= maxBytes;
    }
    // Gives back what a part held while it was read.
    void giveBack(qint64 n) { bytes -= n; }
    // What is left to take.
    qint64 left() const { return qMax<qint64>(0, maxBytes - bytes); }

    // Why loading stops at the memory bound, in words for the user.
    QString overMemory() const
    {
        return QStringLiteral("读取所建的内容超过内存上限（%1 MB）").arg(maxBytes / (1024 * 1024));
    }
    QString overCellText() const { return QStringLiteral("单元格文字过长（超过%1个字符）").arg(maxCellText); }
};

} // namespace QXlsx

#endif
