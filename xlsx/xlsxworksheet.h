#ifndef XLSXWORKSHEET_H
#define XLSXWORKSHEET_H

#include "xlsxcell.h"
#include "xlsxcellrange.h"
#include "xlsxcellrangecopy.h"
#include "xlsxformat.h"
#include "xlsxloadbudget.h"
#include "xlsxruntable.h"
#include "xlsxtextpool.h"

#include <QByteArray>
#include <QList>
#include <QMarginsF>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPrinter;

namespace QXlsx {

class PartText;
class Workbook;

// One worksheet: cells, row and column sizes, hidden flags, merged ranges and
// the page attributes. Rows and columns count from 1.
class Worksheet
{
public:
    Worksheet(const QString& name, Workbook* workbook);
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    QString sheetName() const { return m_name; }

    // Cells. A cell is given as a copy of what the sheet holds (the sheet
    // keeps its cells compactly, a text once): none where there is no cell.
    std::optional<Cell> cellAt(int row, int column) const;
    std::optional<Cell> cellAt(const CellReference& ref) const { return cellAt(ref.row(), ref.column()); }
    // A formula cell as "=" and its text, a date-formatted number as a date.
    QVariant read(int row, int column) const;
    QVariant read(const CellReference& ref) const { return read(ref.row(), ref.column()); }
    // The stored value: a formula's cached result, a date's serial number.
    QVariant readValue(int row, int column) const;
    // The used range: from the first to the last row and column holding a cell.
    CellRange dimension() const;
    // Calls visit(row, column, cell) for every cell the sheet holds, row by row
    // from the first (or, backwards, from the last) and left to right within a
    // row; stops when visit returns false. The work grows with the cells held,
    // not with the used range.
    void forEachCell(const std::function<bool(int row, int column, const Cell& cell)>& visit,
                     bool backwards = false) const;
    // The same for the cells with a formula only.
    void forEachFormulaCell(const std::function<bool(int row, int column, const Cell& cell)>& visit) const;
    // Calls visit(row, height, hidden) for every row with its own height (-1
    // when it has none) or hidden flag, in ascending order.
    void forEachRowLayout(const std::function<void(int row, double height, bool hidden)>& visit) const;
    // Calls visit(first, last, width, hidden) for every run of columns with its
    // own width (-1 when it has none) or hidden flag, in ascending order.
    void forEachColumnLayout(const std::function<void(int first, int last, double width, bool hidden)>& visit) const;

    // Writing. An empty format keeps the format the cell already had. Texts are
    // always written as text: a text starting with "=" is not a formula and no
    // text becomes a link; formulas are written with writeFormula only.
    bool write(int row, int column, const QVariant& value, const Format& format = Format());
    bool write(const CellReference& ref, const QVariant& value, const Format& format = Format());
    bool writeString(int row, int column, const QString& value, const Format& format = Format());
    bool writeString(int row, int column, const RichString& value, const Format& format = Format());
    bool writeNumeric(int row, int column, double value, const Format& format = Format());
    bool writeBool(int row, int column, bool value, const Format& format = Format());
    bool writeBlank(int row, int column, const Format& format = Format());
    bool writeDateTime(int row, int column, const QDateTime& value, const Format& format = Format());
    bool writeDate(int row, int column, const QDate& value, const Format& format = Format());
    bool writeFormula(int row, int column, const CellFormula& formula, const Format& format = Format(),
                      double result = 0);
    bool setCellFormat(int row, int column, const Format& format);
    // Sets the stored result of the formula cell at (row, column), keeping
    // its formula; false where there is none.
    bool setFormulaResult(int row, int column, const QString& text);

    // Rows and columns.
    double rowHeight(int row) const;
    bool setRowHeight(int firstRow, int lastRow, double height);
    bool isRowHidden(int row) const;
    bool setRowHidden(int firstRow, int lastRow, bool hidden);
    double columnWidth(int column) const;
    bool setColumnWidth(int firstColumn, int lastColumn, double width);
    bool isColumnHidden(int column) const;
    bool setColumnHidden(int firstColumn, int lastColumn, bool hidden);
    double defaultRowHeight() const { return m_defaultRowHeight; }
    double defaultColumnWidth() const { return m_defaultColumnWidth; }
    void setDefaultRowHeight(double height);
    void setDefaultColumnWidth(double width);

    // Merged ranges, in the sheet's order. A range that overlaps another is
    // refused; a valid format is written over every cell of the range.
    const QVector<CellRange>& mergedCells() const { return m_merges; }
    bool mergeCells(const CellRange& range, const Format& format = Format());
    bool unmergeCells(const CellRange& range);
    // The merged range whose top-left cell is (row, column).
    bool mergedCell(int row, int column, CellRange& range) const;

    // Page attributes as the file gives them ("left", "top", ... of pageMargins;
    // "paperSize", "orientation", ... of pageSetup); empty when absent.
    QString pageMarginAttribute(const QString& name) const;
    QString pageSetupAttribute(const QString& name) const;
    void setPageMargins(double left, double right, double top, double bottom, double header = 0.3, double footer = 0.3);
    void setPageSetupAttribute(const QString& name, const QString& value);
    // Left, top, right and bottom margins in inches; missing ones count as 0.
    QMarginsF margins() const;
    // Paper size (8 A3, 11 A5, other A4) and landscape orientation onto a printer.
    void setPageSetup(QPrinter* printer) const;

    // Blocks: snapshot and paste with formula references moved along.
    CellRangeCopy copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const;
    bool writeRange(int row, int column, CellRangeCopy& copy);
    // Puts a full copy of cell at (row, column); false outside the sheet.
    bool setCell(int row, int column, const Cell* cell);
    bool setCell(int row, int column, const std::optional<Cell>& cell)
    {
        return cell && setCell(row, column, &*cell);
    }

    // Used by the workbook: formats and dates of style indexes.
    Format formatOfStyle(int styleIndex) const;
    bool isDateStyle(int styleIndex) const;
    bool isDate1904() const;
    Workbook* workbook() const { return m_book; }

    // Loading and saving the sheet part. Its common forms are read straight
    // from the bytes, and by the XML reader when the byte scanner meets a form
    // it does not read (Any); ByteScanner and XmlReader use that reader
    // alone, ByteScanner failing where it would hand over. A part whose XML
    // may not be read at all (see XmlReader) gives false with the reason in
    // *error and, when asked for, in *refusal.
    enum class SheetDataReader { Any, ByteScanner, XmlReader };
    // What the sheets of one workbook may build together while they load.
    using LoadBudget = QXlsx::LoadBudget;
    // Without a budget the sheet has one of its own.
    bool load(const QByteArray& xml, QString* error, SheetDataReader reader = SheetDataReader::Any,
              QString* refusal = nullptr, LoadBudget* budget = nullptr);
    // Loads the part from its text as it streams by (text is the part from
    // its start; again gives it anew, should the XML reader have to read it).
    bool load(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, QString* error,
              QString* refusal, LoadBudget& budget);
    bool isModified() const { return m_modified; }
    // The sheet part: original is the part as loaded (empty for a new sheet).
    QByteArray save(const QByteArray& original) const;
    // The same, handed to sink piece by piece; sink empties the buffer it
    // gets. original is the loaded part's text (null for a new sheet), read
    // as it streams by: its elements not written anew are kept as they
    // stand. False when original could not be read, with *error (when
    // given) saying why.
    using Sink = std::function<void(QByteArray&)>;
    bool save(PartText* original, const Sink& sink, QString* error = nullptr) const;

private:
    // A cell as the sheet holds it: 16 bytes, its value a number, an ISO
    // date's text packed (PackedDate, see Cell::packIsoDate), the index of
    // its text in the workbook's shared strings or the place of its own text
    // in m_texts; a formula in m_extras, runs of its own in m_runs.
    struct Slot
    {
        quint16 column = 0;
        quint8 type = Cell::NumberType;
        quint8 flags = 0;
        quint32 style = 0;
        union {
            double number;
            qint64 index;
        };
        Slot()
            : number(0)
        { }
    };
    enum SlotFlag : quint8 { HasValue = 1, HasExtras = 2, SharedText = 4, OwnText = 8, HasRuns = 16, PackedDate = 32 };
    struct Extras
    {
        CellFormula formula;
    };
    struct RowInfo
    {
        double height = -1;
        bool hidden = false;
        bool collapsed = false;
        qint16 outlineLevel = 0;
        int style = -1;
        std::vector<Slot> cells;
    };
    struct ColumnInfo
    {
        int first = 0;
        int last = 0;
        double width = -1;
        bool hidden = false;
        int style = -1;
        bool bestFit = false;
        int outlineLevel = 0;
        bool collapsed = false;
    };
    using Attributes = QVector<QPair<QString, QString>>;
    class Loader;
    friend class Loader;
    // how: a PartReading.
    bool loadPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, QString* error,
                  QString* refusal, LoadBudget& budget, int how);

    static quint64 key(int row, int column) { return (quint64(quint32(row)) << 16) | quint32(column); }
    const Slot* slotAt(int row, int column) const;
    Cell cellOf(int row, const Slot& slot) const;
    // The slot of (row, column) to write, made when there is none.
    Slot* slotForWrite(int row, int column, const Format& format);
    // Sets the value of a slot; text is held by the sheet.
    void setSlotValue(Slot& slot, const QVariant& value, Cell::CellType type);
    void setSlotText(Slot& slot, const QString& text, Cell::CellType type);
    // The slot's own text, if any, is no longer held by it.
    void dropText(Slot& slot);
    // The own texts held again without those no cell holds, once they take
    // as much as those held (done before a write, never while loading).
    void compactTexts();
    // Sets a date's ISO text packed; false (the slot unchanged) for a text
    // that is not held so.
    bool setSlotDate(Slot& slot, const QString& text);
    // The cell's formula, none when it is not valid.
    void setFormulaOf(int row, Slot& slot, const CellFormula& formula);
    // The cell's own runs, none when rich has none; cost (when given) grows by what they take.
    void setRunsOf(int row, Slot& slot, const RichString& rich, qint64* cost = nullptr);
    void dropExtras(int row, Slot& slot);
    void touch(int row, int column);
    const ColumnInfo* columnInfo(int column) const;
    template <typename Apply>
    bool applyToColumns(int first, int last, Apply apply);
    void clearLoaded();
    void generate(QByteArray& out, const QString& name, const QByteArray& prefix, const Sink& flush) const;
    void writeSheetData(QByteArray& out, const QByteArray& p, const Sink& flush) const;

    QString m_name;
    Workbook* m_book;
    std::map<int, RowInfo> m_rows;
    // The texts of cells that are not shared strings, packed; a cell that
    // takes another text leaves its old one to the next compactTexts(), the
    // bytes it takes counted in m_dropped.
    TextPool m_texts;
    qint64 m_dropped = 0;
    std::unordered_map<quint64, Extras> m_extras;
    // The runs of cells whose own text has them, by cell.
    RunTable m_runs;
    std::unordered_map<quint64, qint32> m_runsOf;
    QVector<ColumnInfo> m_columns;
    QVector<CellRange> m_merges;
    double m_defaultRowHeight = 15;
    double m_defaultColumnWidth = 8.43;
    bool m_hasDefaultColumnWidth = false;
    Attributes m_pageMargins;
    Attributes m_pageSetup;
    int m_minRow = 0, m_minColumn = 0, m_maxRow = 0, m_maxColumn = 0;
    bool m_modified = false;
    bool m_pageModified = false;
    bool m_formatModified = false;
    // The prefix of the loaded part's document element.
    QString m_prefix;
};

} // namespace QXlsx

#endif
