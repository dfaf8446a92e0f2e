#ifndef XLSXWORKSHEET_H
#define XLSXWORKSHEET_H

#include "xlsxcell.h"
#include "xlsxcellrange.h"
#include "xlsxcellrangecopy.h"
#include "xlsxformat.h"
#include "xlsxloadbudget.h"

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
#include <vector>

class QPrinter;

namespace QXlsx {

class XmlReader;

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

    // Cells.
    Cell* cellAt(int row, int column) const;
    Cell* cellAt(const CellReference& ref) const { return cellAt(ref.row(), ref.column()); }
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
    void forEachCell(const std::function<bool(int row, int column, Cell* cell)>& visit, bool backwards = false) const;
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
    QList<CellRange> mergedCells() const { return m_merges; }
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

    // Used by the workbook: formats and dates of style indexes.
    Format formatOfStyle(int styleIndex) const;
    bool isDateStyle(int styleIndex) const;
    bool isDate1904() const;
    Workbook* workbook() const { return m_book; }

    // Loading and saving the sheet part. The sheet data of common files is read
    // straight from the bytes, and by the XML reader when the byte scanner meets
    // a form it does not handle (Any); ByteScanner and XmlReader use that reader
    // alone, ByteScanner failing where it would hand over.
    // A part whose XML may not be read at all (see XmlReader) gives false
    // with the reason in *error and, when asked for, in *refusal.
    enum class SheetDataReader { Any, ByteScanner, XmlReader };
    // What the sheets of one workbook may build together while they load.
    using LoadBudget = QXlsx::LoadBudget;
    // Without a budget the sheet has one of its own.
    bool load(const QByteArray& xml, QString* error, SheetDataReader reader = SheetDataReader::Any,
              QString* refusal = nullptr, LoadBudget* budget = nullptr);
    // Loads the part as it is given piece by piece (ZipReader::stream): the
    // sheet data of common parts is read as it comes, never held whole.
    // feed() takes each piece (false: stop giving); finish() then says
    // whether the sheet was loaded, and when not, why it was refused
    // (*error), or, with *error empty, that the part is of a form read only
    // whole, by load(). The loader belongs to one load of one sheet.
    class StreamLoader
    {
    public:
        StreamLoader(Worksheet& sheet, LoadBudget& budget);
        ~StreamLoader();
        bool feed(const char* data, qint64 size);
        bool finish(QString* error, QString* refusal);

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };
    // Called with each row's number once its cells are read, when set before
    // the load: the row's cells are in the sheet, for takeRow(); a text
    // returned refuses the load with it. A sheet loaded so keeps no
    // formulas, only their results.
    using RowRead = std::function<QString(Worksheet& sheet, int row)>;
    void setRowRead(const RowRead& rowRead) { m_rowRead = rowRead; }
    // Calls visit(column, cell) for each cell of row, left to right, then
    // lets the row go.
    void takeRow(int row, const std::function<void(int column, const Cell* cell)>& visit);
    bool isModified() const { return m_modified; }
    // The sheet part: original is the part as loaded (empty for a new sheet).
    QByteArray save(const QByteArray& original) const;
    // The same, handed to sink piece by piece; sink empties the buffer it gets.
    using Sink = std::function<void(QByteArray&)>;
    void save(const QByteArray& original, const Sink& sink) const;

private:
    struct RowInfo
    {
        double height = -1;
        bool hidden = false;
        int style = -1;
        int outlineLevel = 0;
        bool collapsed = false;
        std::vector<std::pair<int, Cell*>> cells;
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

    Cell* cellForWrite(int row, int column, const Format& format);
    void touch(int row, int column);
    const ColumnInfo* columnInfo(int column) const;
    template <typename Apply>
    bool applyToColumns(int first, int last, Apply apply);
    struct LoadState;
    struct CellData;
    struct RowAttributes
    {
        QString r, ht, hidden, customFormat, s, outlineLevel, collapsed;
    };
    // Reads the part through the XML reader, without the bytes from cutBegin
    // up to cutEnd when cutBegin is not negative.
    bool loadParts(const QByteArray& xml, qint64 cutBegin, qint64 cutEnd, QString* error, QString* refusal, bool* utf8,
                   LoadBudget& budget);
    bool readSheetData(XmlReader& reader, QString* error, LoadBudget& budget);
    // Reads the sheet data straight from the bytes; false when it meets a form
    // it does not read, or, with *refused saying why, when the data is
    // refused whichever reader reads it.
    bool readSheetDataFast(const char* begin, const char* end, LoadBudget& budget, QString* refused);
    // The rows from begin up to end, whole rows only, as readSheetDataFast reads them.
    bool scanRows(const char* begin, const char* end, LoadState& state, QString* refused);
    // A row's cells are read: told to whoever asked; false with what when refused.
    bool rowRead(LoadState& state, int row, QString* what);
    // A finding in the sheet's data, with the sheet row (and column, 0 when
    // not known) where the reading stopped.
    static QString sheetError(const QString& what, int row, int column = 0);
    RowInfo* startRow(LoadState& state, const RowAttributes& attributes, int& row, QString* what);
    bool storeCell(LoadState& state, int row, RowInfo& info, CellData& cell, QString* what);
    // Gives the shared formulas waiting for their first cell; false, with
    // what and the row, when they pass the sheet's bound.
    bool finishSheetData(LoadState& state, QString* what, int* row);
    void clearLoaded();
    void generate(QByteArray& out, const QString& name, const QByteArray& prefix, const Sink& flush) const;
    void writeSheetData(QByteArray& out, const QByteArray& p, const Sink& flush) const;

    QString m_name;
    Workbook* m_book;
    std::map<int, RowInfo> m_rows;
    QVector<ColumnInfo> m_columns;
    QList<CellRange> m_merges;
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
    RowRead m_rowRead;
};

} // namespace QXlsx

#endif
