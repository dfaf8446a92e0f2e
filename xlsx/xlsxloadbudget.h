#ifndef XLSXLOADBUDGET_H
#define XLSXLOADBUDGET_H

#include <QString>
#include <QtGlobal>

namespace QXlsx {

// What loading one workbook may build and hold at once. The memory a load
// builds is measured, not listed: the program's own memory is read every so
// often while the parts are read (every few thousand XML tokens, every few
// dozen KB of XML given to the reader, every MB of what the readers count),
// and its growth since the load began is the load's. So a structure that no
// count names (a layout record, a relationship, a long attribute) is caught
// as surely as cells and texts. Between two readings, what the readers build
// is counted before it is built, at what it costs in memory, so that no one
// thing passes the bound unseen; a single part, text or list is bounded on
// its own before it is made.
// The sheets of a document share one budget.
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
    // How much the program's memory may grow while one workbook loads. A
    // workbook of 100,000 records of 20 columns of distinct texts grows it by
    // about 300 MB, whoever wrote it (see the import benchmark); with the
    // program itself, a workbook refused here stays within 500 MB.
    qint64 maxBytes = qint64(400) * 1024 * 1024;
    // The characters of one text a cell holds (a shared string, its inline
    // string, its value, its formula), all its pieces together: over a
    // hundred times what spreadsheet programs allow in a cell, so that the
    // import can name a cell past its own bound and long formulas still load.
    qint64 maxCellText = 4 * 1024 * 1024;
    // The entries of one list of the style part (number formats, fonts,
    // fills, borders, cell formats): spreadsheet programs allow about 64,000.
    int maxStyleEntries = 65536;
    // How long one load may take: twice what a catalogue of 150,000 records
    // takes on an office machine, so that a workbook whose shape makes
    // reading slow without building much is refused all the same.
    qint64 maxMilliseconds = 20000;

    qint64 cells = 0;
    qint64 sharedFormulaText = 0;
    // What the load has grown the program by: as last measured, and what
    // was counted since.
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

    // Takes the program's memory now as where the load begins, held bytes
    // already being the load's (the package read before).
    void start(qint64 held = 0);
    // Counts n bytes about to be built; false once the load passes the bound.
    bool take(qint64 n)
    {
        bytes += n;
        m_counted += n;
        if (m_counted >= MeasureEveryBytes)
            measure();
        return within();
    }
    // One step of reading (a token, a row); false once the load passes the bound.
    bool step()
    {
        if (++m_steps >= MeasureEverySteps)
            measure();
        return within();
    }
    // Gives back what a part held while it was read.
    void giveBack(qint64 n) { bytes -= n; }
    // What is left to take, measured now.
    qint64 left()
    {
        measure();
        return qMax<qint64>(0, maxBytes - bytes);
    }
    bool within() const { return bytes <= maxBytes && !m_late; }
    // Reads the program's memory now; the load's growth becomes bytes.
    void measure();

    // The program's memory as the bound reads it: its resident bytes, or,
    // under the address sanitizer (whose shadow and quarantine would count
    // too), the bytes its heap holds.
    static qint64 programBytes();

    // Why loading stops at the bound of memory, or of time, in words for the user.
    QString overMemory() const
    {
        if (m_late)
            return QStringLiteral("读取用时超过上限（%1秒）").arg(maxMilliseconds / 1000);
        return QStringLiteral("读取所建的内容超过内存上限（%1 MB）").arg(maxBytes / (1024 * 1024));
    }
    // The time bound counts from now (a reading that goes on after a pause).
    void restartClock();
    QString overCellText() const { return QStringLiteral("单元格文字过长（超过%1个字符）").arg(maxCellText); }

    // The budget the XML readers of this thread step while it lives: a part
    // read within a load is measured however it is read.
    class Scope
    {
    public:
        explicit Scope(LoadBudget* budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        static LoadBudget* current();

    private:
        LoadBudget* m_previous;
    };

private:
    static constexpr qint64 MeasureEveryBytes = 1024 * 1024;
    static constexpr int MeasureEverySteps = 2048;
    qint64 m_base = -1;
    qint64 m_startedMs = -1;
    qint64 m_counted = 0;
    int m_steps = 0;
    bool m_late = false;
};

} // namespace QXlsx

#endif
