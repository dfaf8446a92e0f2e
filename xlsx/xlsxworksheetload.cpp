/*
 * Loads a sheet part into the Worksheet's compact form. readSheetPart reads the part and calls a
 * Loader's handlers in document order: the root and sheet format, the column runs, then for each
 * row rowStart, its cells and rowEnd, followed by the merges and page attributes. The Loader
 * stores each item in the sheet's rows, slots, text pool, formula extras and merge list, and
 * charges its memory and work to a LoadBudget before keeping it. Shared formulas are recorded when
 * the cell that carries their text arrives; cells that refer to a formula before that cell are
 * queued until finish(). On any failure restart() empties the sheet and returns everything this
 * load charged, so a budget shared by several sheets keeps only the other sheets' charges.
 */
#include "xlsxworksheet.h"

#include "xlsxcellformula.h"
#include "xlsxformulascanner.h"
#include "xlsxparttext.h"
#include "xlsxsheetparser.h"
#include "xlsxworkbook.h"
#include "xlsxxmlwriter.h"

#include <QHash>

#include <algorithm>
#include <memory>

// Loading a sheet part: what the readers of the part tell is kept in the
// sheet as compactly as it can be, each thing counted before it is kept.

namespace QXlsx {

namespace {

// A shared formula as its first cell gives it.
struct SharedMaster
{
    // Without a leading "=".
    QString text;
    // The master cell's place: a sharing cell's offsets are measured from it.
    int row;
    int column;
    // Its references and the length of the rest of its text, found when
    // a cell first shares it: how long a moved copy is, told without
    // making it.
    struct Reference
    {
        // A reference as FormulaScanner reports it, narrowed to fit the sheet's bounds; the two
        // flags tell whether the row and the column are absolute.
        qint32 row;
        qint16 column;
        quint8 rowAbsolute;
        quint8 columnAbsolute;
    };
    // Null until a cell first shares the master, so a master that nobody shares never gets
    // scanned.
    std::shared_ptr<const QVector<Reference>> references;
    // Characters of the text outside its references.
    qint64 rest = 0;

    // Each reference is replaced by an empty string, so the length that is left is exactly the
    // text around the references, while the references themselves are recorded in order.
    void findReferences()
    {
        auto found = std::make_shared<QVector<Reference>>();
        rest = FormulaScanner::replaceReferences(text, [&found](const FormulaScanner::Reference& r) {
                   found->append(
                       Reference{qint32(r.row), qint16(r.column), quint8(r.rowAbsolute), quint8(r.columnAbsolute)});
                   return QString();
               }).size();
        references = std::move(found);
    }

    // The length of the text FormulaScanner::shareShift gives for a cell
    // rowOffset rows and columnOffset columns away.
    qint64 sharedLength(int rowOffset, int columnOffset) const
    {
        // Works out each moved reference's spelling length instead of building it. Example:
        // relative B2 moved 9 rows and 25 columns lands on row 11, column 27, "AA11", which adds 2
        // letters and 2 digits; a "$" adds 1 for each absolute part.
        qint64 length = rest;
        for (const Reference& r : *references) {
            const qint64 row = r.rowAbsolute ? r.row : qint64(r.row) + rowOffset;
            const qint64 column = r.columnAbsolute ? r.column : qint64(r.column) + columnOffset;
            if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount) {
                length += 5; // "#REF!"
                continue;
            }
            // One letter covers columns 1 to 26 and two letters go up to 702 (26 + 26 × 26);
            // beyond that three letters are needed.
            length += r.rowAbsolute + r.columnAbsolute + (column <= 26 ? 1 : column <= 702 ? 2 : 3);
            length += row < 10        ? 1
                      : row < 100     ? 2
                      : row < 1000    ? 3
                      : row < 10000   ? 4
                      : row < 100000  ? 5
                      : row < 1000000 ? 6
                                      : 7;
        }
        return length;
    }
};

// XmlWriter's parser takes a string reference; an absent attribute passes as an empty string.
bool parseBool(const QString& text)
{
    return XmlWriter::parseBool(QStringRef(&text));
}

QString attribute(const ElementAttributes& attributes, const char* name)
{
    for (const auto& a : attributes)
        if (a.first == QLatin1String(name))
            return a.second;
    return QString();
}

// Tells an absent attribute apart from one that is present but empty.
bool hasAttribute(const ElementAttributes& attributes, const char* name)
{
    for (const auto& a : attributes)
        if (a.first == QLatin1String(name))
            return true;
    return false;
}

} // namespace

// Keeps what the readers of a sheet part tell in the sheet.
class Worksheet::Loader : public SheetEvents
{
public:
    // Keeps references only: the sheet and the budget must outlive the loader.
    Loader(Worksheet& sheet, LoadBudget& budget)
        : m_sheet(sheet)
        , m_budget(budget)
    { }
    ~Loader() override = default;

    // Undoes this load alone: the bytes, cells and shared formula text it charged go back to the
    // budget before its counters reset. m_row is cleared because the rows it pointed into are
    // gone.
    void restart() override
    {
        m_sheet.clearLoaded();
        m_budget.giveBack(m_held);
        m_budget.cells -= m_cells;
        m_budget.sharedFormulaText -= m_formulaText;
        m_held = m_cells = m_formulaText = 0;
        m_masters.clear();
        m_pending.clear();
        m_row = nullptr;
    }
    void root(const QString& prefix) override { m_sheet.m_prefix = prefix; }
    // A height outside (0, 409.5] falls back to 15; this check also runs when the attribute is
    // absent. baseColWidth adds 0.43 (8 gives 8.43) but does not mark the width as explicit. A
    // width that fails to parse reads as 0 and falls back to 8.43.
    void sheetFormat(const ElementAttributes& a) override
    {
        Worksheet& s = m_sheet;
        if (hasAttribute(a, "defaultRowHeight"))
            s.m_defaultRowHeight = attribute(a, "defaultRowHeight").toDouble();
        if (!(s.m_defaultRowHeight > 0 && s.m_defaultRowHeight <= 409.5))
            s.m_defaultRowHeight = 15;
        if (hasAttribute(a, "defaultColWidth")) {
            s.m_defaultColumnWidth = attribute(a, "defaultColWidth").toDouble();
            s.m_hasDefaultColumnWidth = true;
        } else if (hasAttribute(a, "baseColWidth")) {
            s.m_defaultColumnWidth = attribute(a, "baseColWidth").toDouble() + 0.43;
        }
        if (!(s.m_defaultColumnWidth > 0 && s.m_defaultColumnWidth <= 255))
            s.m_defaultColumnWidth = 8.43;
    }
    // A missing min gives 1 and a missing max gives 0, which makes an empty run that is dropped. A
    // run is kept only when it starts after the last kept run: with 1–3 kept, a run of 2–5 is
    // dropped.
    void column(const ElementAttributes& a) override
    {
        ColumnInfo info;
        info.first = qMax(1, attribute(a, "min").toInt());
        info.last = qMin(MaxColumnCount, attribute(a, "max").toInt());
        if (hasAttribute(a, "width"))
            info.width = qBound(0.0, attribute(a, "width").toDouble(), 255.0);
        info.hidden = parseBool(attribute(a, "hidden"));
        if (hasAttribute(a, "style"))
            info.style = attribute(a, "style").toInt();
        info.bestFit = parseBool(attribute(a, "bestFit"));
        info.outlineLevel = attribute(a, "outlineLevel").toInt();
        info.collapsed = parseBool(attribute(a, "collapsed"));
        QVector<ColumnInfo>& columns = m_sheet.m_columns;
        // At most one per column: their number is bounded by the columns of a sheet.
        if (info.first <= info.last && (columns.isEmpty() || columns.last().last < info.first))
            columns.append(info);
    }
    // The last column covered by the kept runs, or 0 when none is kept.
    int columnsKept() const override { return m_sheet.m_columns.isEmpty() ? 0 : m_sheet.m_columns.last().last; }
    // A row number that repeats reuses its RowInfo and is charged only once. A height outside [0,
    // 409.5] is ignored and the row keeps -1. The style counts only with customFormat, and
    // outlineLevel is clamped to 0–7.
    bool rowStart(int row, const RowAttributes& a, QString* what) override
    {
        auto found = m_sheet.m_rows.find(row);
        if (found == m_sheet.m_rows.end()) {
            if (!hold(LoadBudget::nodeCost(sizeof(int) + sizeof(RowInfo)), what))
                return false;
            found = m_sheet.m_rows.emplace(row, RowInfo()).first;
        }
        RowInfo& info = found->second;
        if (!a.ht.isEmpty()) {
            const double ht = a.ht.toDouble();
            if (ht >= 0 && ht <= 409.5)
                info.height = ht;
        }
        info.hidden = parseBool(a.hidden);
        if (parseBool(a.customFormat))
            info.style = a.s.toInt();
        info.outlineLevel = qint16(qBound(0, a.outlineLevel.toInt(), 7));
        info.collapsed = parseBool(a.collapsed);
        m_row = &info;
        // The capacity already charged for this row's cells; cell() charges only the growth beyond
        // it.
        m_capacity = qint64(info.cells.capacity());
        return true;
    }
    bool cell(int row, CellData& d, QString* what) override;
    // Returns the slack of the row's vector. shrink_to_fit is only a request, so the refund is
    // based on the capacity after the call: capacity 8 shrunk to 5 frees 3 × 16 = 48 bytes.
    bool rowEnd(int row, QString* what) override
    {
        Q_UNUSED(row);
        Q_UNUSED(what);
        if (m_row && m_row->cells.capacity() > m_row->cells.size()) {
            m_row->cells.shrink_to_fit();
            m_held -= (m_capacity - qint64(m_row->cells.capacity())) * qint64(sizeof(Slot));
            m_budget.giveBack((m_capacity - qint64(m_row->cells.capacity())) * qint64(sizeof(Slot)));
        }
        m_row = nullptr;
        return true;
    }
    // Counts the work of each merge. Memory is charged only when the vector is full, for at least
    // 8 ranges or its current capacity, ahead of the growth that append may cause. Overlaps are
    // not checked here.
    bool merge(const CellRange& range, QString* what) override
    {
        if (!m_budget.read(LoadBudget::MergeWork)) {
            *what = m_budget.overMemory();
            return false;
        }
        QVector<CellRange>& merges = m_sheet.m_merges;
        if (merges.size() == merges.capacity()
            && !hold(qint64(sizeof(CellRange)) * qMax(8, merges.capacity()), what))
            return false;
        merges.append(range);
        return true;
    }
    // Each element replaces the whole attribute list that was kept for it before.
    void pageAttributes(bool margins, const ElementAttributes& attributes) override
    {
        Attributes& target = margins ? m_sheet.m_pageMargins : m_sheet.m_pageSetup;
        target = attributes;
    }
    // Without a workbook an empty list is returned.
    const QVector<QColor>& themeColors() const override
    {
        static const QVector<QColor> none;
        return m_sheet.m_book ? m_sheet.m_book->themeColors : none;
    }

    // Gives the shared formulas waiting for their first cell; false, with
    // what and the row, when they pass the sheet's bound.
    bool finish(QString* what, int* row)
    {
        // Pending entries whose si never got a master are skipped, so those cells keep no formula.
        for (const Pending& p : qAsConst(m_pending)) {
            // A shared formula whose first cell came later, or never: expand or drop it.
            if (m_masters.contains(p.si) && !share(p.si, p.row, p.column, what)) {
                *row = p.row;
                return false;
            }
        }
        return true;
    }

private:
    // A cell that named shared formula si before the master's cell arrived.
    struct Pending
    {
        int row;
        int column;
        int si;
    };
    // m_held grows before take() is tried, so restart() returns every amount that was requested.
    bool hold(qint64 bytes, QString* what)
    {
        m_held += bytes;
        if (m_budget.take(bytes))
            return true;
        *what = m_budget.overMemory();
        return false;
    }
    // Gives the cell at (row, column) the formula of the shared formula si
    // moved there; false, with what saying why, once the formulas that
    // shared formulas give pass their bound. Nothing is built for the
    // formula but the cell's own: its text is the master's until read.
    bool share(int si, int row, int column, QString* what)
    {
        // Callers make sure si has a master, so operator[] never adds one here.
        SharedMaster& master = m_masters[si];
        if (!master.references)
            master.findReferences();
        const int rowOffset = row - master.row;
        const int columnOffset = column - master.column;
        // The length is counted both in the budget and in this loader's own total, so restart()
        // can take it back out.
        const qint64 length = master.sharedLength(rowOffset, columnOffset);
        m_budget.sharedFormulaText += length;
        m_formulaText += length;
        if (m_budget.sharedFormulaText > m_budget.maxSharedFormulaText) {
            *what = QStringLiteral("共享公式展开的文字过多（超过%1个字符）").arg(m_budget.maxSharedFormulaText);
            return false;
        }
        // A cell that was later overwritten by one without this formula has no part in the shared
        // formula any more; its length stays charged.
        const Slot* slot = m_sheet.slotAt(row, column);
        if (!slot)
            return true;
        // The text is the master's, shared.
        return setFormula(row, const_cast<Slot&>(*slot), CellFormula::shared(master.text, rowOffset, columnOffset), 0,
                          what);
    }
    // textLength: the characters the formula holds of its own.
    bool setFormula(int row, Slot& slot, const CellFormula& formula, qint64 textLength, QString* what)
    {
        // The map's node, the formula's text and range.
        if (!hold(LoadBudget::nodeCost(sizeof(quint64) + sizeof(Extras)) + LoadBudget::textCost(textLength), what))
            return false;
        m_sheet.setFormulaOf(row, slot, formula);
        return true;
    }
    // The pool prices the text itself; see TextPool::costOf.
    bool holdText(const QString& text, QString* what) { return hold(m_sheet.m_texts.costOf(text), what); }

    Worksheet& m_sheet;
    LoadBudget& m_budget;
    // The row between rowStart and rowEnd; cell() relies on it being set.
    RowInfo* m_row = nullptr;
    qint64 m_capacity = 0;
    qint64 m_held = 0;
    qint64 m_cells = 0;
    qint64 m_formulaText = 0;
    QHash<int, SharedMaster> m_masters;
    QVector<Pending> m_pending;
};

// The cell is counted before anything else, even when it replaces an earlier cell at the same
// place.
bool Worksheet::Loader::cell(int row, CellData& d, QString* what)
{
    if (++m_budget.cells > m_budget.maxCells) {
        *what = QStringLiteral("单元格过多（超过%1个）").arg(m_budget.maxCells);
        return false;
    }
    // Building the cell is work of its own, and so is building its formula
    // (a shared one moved to its place), which only a sheet built counts.
    if (!m_budget.read(LoadBudget::CellWork + (d.hasF ? LoadBudget::FormulaWork : 0))) {
        *what = m_budget.overMemory();
        return false;
    }
    ++m_cells;
    Worksheet& s = m_sheet;
    // Cells come after rowStart, so m_row points into the current row.
    auto& cells = m_row->cells;
    // The slot, in column order; a later cell at the same place wins.
    auto pos = cells.end();
    // Cells normally arrive left to right and are appended; only a column at or before the last
    // one pays for the binary search.
    if (!cells.empty() && int(cells.back().column) >= d.column)
        pos = std::lower_bound(cells.begin(), cells.end(), d.column,
                               [](const Slot& slot, int c) { return int(slot.column) < c; });
    Slot* slot = nullptr;
    // Replacing a cell drops its formula, its pending shared entry and its text, so the slot
    // starts fresh and no old charge is left attached to it.
    if (pos != cells.end() && pos->column == d.column) {
        slot = &*pos;
        s.dropExtras(row, *slot);
        for (int i = m_pending.size() - 1; i >= 0; --i)
            if (m_pending.at(i).row == row && m_pending.at(i).column == d.column)
                m_pending.remove(i);
        s.dropText(*slot);
        *slot = Slot();
    } else {
        // Growth doubles the capacity, starting at 4, and only the new part is charged: going from
        // 4 to 8 slots charges 4 × 16 = 64 bytes. reserve invalidates pos, so it is rebuilt from
        // its index.
        if (cells.size() == cells.capacity()) {
            const qint64 grown = qMax<qint64>(4, qint64(cells.capacity()) * 2);
            if (!hold((grown - m_capacity) * qint64(sizeof(Slot)), what))
                return false;
            const auto at = pos - cells.begin();
            cells.reserve(size_t(grown));
            m_capacity = grown;
            pos = cells.begin() + at;
        }
        slot = &*cells.insert(pos, Slot());
    }
    slot->column = quint16(d.column);
    // A negative style index is stored as 0.
    slot->style = quint32(qMax(0, d.style));
    // Charges the text before the slot takes it; a refusal leaves the slot as a blank number.
    const auto text = [&](const QString& value, Cell::CellType type) {
        if (!holdText(value, what))
            return false;
        s.setSlotText(*slot, value, type);
        return true;
    };
    switch (d.type) {
    case CellData::Shared: {
        int index = 0;
        // Fails without a workbook, or when the index is outside its shared-string count.
        if (!s.m_book || !d.sharedIndex(s.m_book->sharedStringCount(), &index)) {
            *what = QStringLiteral("共享字符串索引无效");
            return false;
        }
        // Its runs, if any, stay in the table: the cell finds them by index.
        slot->type = Cell::SharedStringType;
        slot->flags = HasValue | SharedText;
        slot->index = index;
        break;
    }
    case CellData::Inline:
        if (!text(d.inlineText, Cell::InlineStringType))
            return false;
        break;
    case CellData::Str:
        if (!text(XmlWriter::unescaped(d.v), Cell::StringType))
            return false;
        break;
    case CellData::Bool:
        // A nonzero number reads as 1. As text, only "1" or "true" after trimming reads as true;
        // anything else is false.
        slot->type = Cell::BooleanType;
        if (d.hasNumber) {
            slot->number = d.number != 0 ? 1 : 0;
        } else {
            const QString v = d.v.trimmed();
            slot->number = v == QLatin1String("1") || v == QLatin1String("true") ? 1 : 0;
        }
        slot->flags = HasValue;
        break;
    case CellData::Error:
        // An error given as a number keeps that number's text.
        if (!text(d.hasNumber ? QString::number(d.number) : d.v, Cell::ErrorType))
            return false;
        break;
    case CellData::Date:
        // Kept as the file wrote it, to be written back so: packed in the
        // slot in the spellings writers give, other dates as their text; a
        // text that is no date is held as the text it is, no text as a
        // blank cell.
        if (!d.v.isEmpty() && !s.setSlotDate(*slot, d.v)
            && !text(d.v, Cell::isoDateTime(d.v).isValid() ? Cell::DateType : Cell::StringType))
            return false;
        break;
    case CellData::Number:
        slot->type = Cell::NumberType;
        if (d.hasNumber) {
            slot->number = d.number;
            slot->flags = HasValue;
        } else if (d.hasV && !d.v.isEmpty()) {
            int whole = 0;
            bool ok = parsePlainIndex(d.v.constData(), d.v.size(), whole);
            const double number = ok ? whole : d.v.toDouble(&ok);
            if (ok) {
                slot->number = number;
                slot->flags = HasValue;
            } else if (!text(d.v, Cell::StringType)) {
                return false;
            }
        }
        break;
    }
    const int column = d.column;
    // Runs matter only for inline text; setRunsOf measures their cost after storing them, and a
    // failed charge ends the load, whose restart() clears them.
    if (d.hasRuns && d.type == CellData::Inline) {
        qint64 cost = 0;
        s.setRunsOf(row, *slot, d.rich, &cost);
        if (!hold(cost, what))
            return false;
    }
    if (d.hasF) {
        // The cell carrying the text becomes the master: it is charged for a node and its text and
        // keeps a formula of its own. Later cells share it, and earlier cells wait in m_pending
        // until finish().
        if (d.fType == QLatin1String("shared") && d.si >= 0) {
            if (!d.fText.isEmpty()) {
                const CellFormula own(d.fText);
                m_masters.insert(d.si, SharedMaster{own.formulaText(), row, column, nullptr, 0});
                if (!hold(LoadBudget::nodeCost(64) + LoadBudget::textCost(d.fText.size()), what)
                    || !setFormula(row, *slot, own, 0, what))
                    return false;
            } else if (m_masters.contains(d.si)) {
                if (!share(d.si, row, column, what))
                    return false;
            } else {
                if (!hold(sizeof(Pending), what))
                    return false;
                m_pending.append(Pending{row, column, d.si});
            }
        } else if (d.fType == QLatin1String("array")) {
            // An array formula keeps its range from the ref attribute.
            if (!setFormula(row, *slot, CellFormula(d.fText, CellRange(d.fRef), CellFormula::ArrayType), d.fText.size(),
                            what))
                return false;
        } else if (d.fType != QLatin1String("dataTable")) {
            if (!setFormula(row, *slot, CellFormula(d.fText), d.fText.size(), what))
                return false;
        }
    }
    s.touch(row, column);
    return true;
}

bool Worksheet::load(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, QString* error,
                     QString* refusal, LoadBudget& budget)
{
    // The Any reader: the byte scanner, handing over to the XML reader when it has to.
    return loadPart(text, again, error, refusal, budget, int(PartReading::Any));
}

bool Worksheet::loadPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, QString* error,
                         QString* refusal, LoadBudget& budget, int how)
{
    // Clears first, so a reload never mixes old cells with new ones.
    clearLoaded();
    Loader loader(*this, budget);
    QString refused;
    if (!readSheetPart(text, again, loader, budget, PartReading(how), error, &refused)) {
        if (refusal)
            *refusal = refused;
        // A reader may stop without giving a reason; a default text keeps *error from staying
        // empty.
        if (error->isEmpty())
            *error = QStringLiteral("工作表读取中止");
        loader.restart();
        return false;
    }
    QString what;
    int row = 0;
    // finish runs only after the whole part has been read, because a pending cell's master may
    // come later in the part.
    if (!loader.finish(&what, &row)) {
        *error = sheetError(what, row);
        loader.restart();
        return false;
    }
    // The text pool is squeezed after loading, and the bytes it frees go back to the budget.
    budget.giveBack(m_texts.squeeze());
    m_merges.squeeze();
    m_modified = false;
    return true;
}

// Without a budget a local one is used, and it lasts only for this call.
bool Worksheet::load(const QByteArray& xml, QString* error, SheetDataReader reader, QString* refusal,
                     LoadBudget* budget)
{
    LoadBudget own;
    if (!budget)
        budget = &own;
    QString refused;
    PartText text(xml, budget);
    // Captures xml by reference; this is only valid because loadPart uses the lambda before this
    // call returns.
    const auto again = [&xml, budget]() { return std::make_unique<PartText>(xml, budget); };
    const bool loaded = loadPart(text, again, error, &refused, *budget,
                                 int(reader == SheetDataReader::ByteScanner ? PartReading::ByteScanner
                                     : reader == SheetDataReader::XmlReader ? PartReading::XmlReader
                                                                            : PartReading::Any));
    if (refusal)
        *refusal = refused;
    return loaded;
}

// Resets only what loading fills; the name, the workbook, the prefix and the modified flags are
// kept. The defaults match the header's initial values.
void Worksheet::clearLoaded()
{
    m_rows.clear();
    m_texts.clear();
    m_dropped = 0;
    m_extras.clear();
    m_runs.clear();
    m_runsOf.clear();
    m_columns.clear();
    m_merges.clear();
    m_pageMargins.clear();
    m_pageSetup.clear();
    m_minRow = m_minColumn = m_maxRow = m_maxColumn = 0;
    m_defaultRowHeight = 15;
    m_defaultColumnWidth = 8.43;
    m_hasDefaultColumnWidth = false;
}

} // namespace QXlsx
