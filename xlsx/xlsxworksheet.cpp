/*
 * Holds one sheet's cells as rows in an ordered map, each row a vector of compact slots sorted by
 * column. A slot keeps the column, type, flags, style index and either a number or an index that,
 * by its flags, is a place in the sheet's text pool, a shared-string index of the workbook, or a
 * packed date code. Formulas and runs live in side tables keyed by row and column, marked on the
 * slot by HasExtras and HasRuns. Every write goes through slotForWrite (bounds, text compaction,
 * finding or inserting the slot, style, dimension), then through the setSlot helpers that keep the
 * flags consistent; reads build a Cell from a slot each time one is asked for.
 */
#include "xlsxworksheet.h"

#include "xlsxcellformula.h"
#include "xlsxworkbook.h"
#include "xlsxxmlwriter.h"

#include <QDateTime>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <algorithm>
#include <cmath>

// The sheet model and its API; loading, the byte scanner of the sheet data and
// saving live in xlsxworksheetload.cpp, xlsxworksheetscan.cpp and xlsxworksheetsave.cpp.

namespace QXlsx {

Worksheet::Worksheet(const QString& name, Workbook* workbook)
    : m_name(name)
    , m_book(workbook)
{ }

Worksheet::~Worksheet() = default;

// Binary search holds because slotForWrite always inserts at the lower bound, keeping each row's
// cells sorted by column. The pointer is into the row's vector, so a later insertion in that row
// can move it.
const Worksheet::Slot* Worksheet::slotAt(int row, int column) const
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end())
        return nullptr;
    const auto& cells = it->second.cells;
    const auto pos = std::lower_bound(cells.begin(), cells.end(), column,
                                      [](const Slot& s, int c) { return int(s.column) < c; });
    return pos != cells.end() && pos->column == column ? &*pos : nullptr;
}

// The value follows the flags: without HasValue it stays a null QVariant while the type is kept; a
// boolean is any nonzero number; text comes from the packed date code, else the workbook's shared
// table (empty text without a workbook), else the sheet's own pool.
Cell Worksheet::cellOf(int row, const Slot& slot) const
{
    const Cell::CellType type = Cell::CellType(slot.type);
    QVariant value;
    if (slot.flags & HasValue) {
        switch (type) {
        case Cell::BooleanType:
            value = slot.number != 0;
            break;
        case Cell::NumberType:
            value = slot.number;
            break;
        default:
            if (slot.flags & PackedDate)
                value = Cell::isoDateText(quint64(slot.index));
            else if (slot.flags & SharedText)
                value = m_book ? m_book->sharedString(int(slot.index)) : QString();
            else
                value = m_texts.text(TextPool::Place(slot.index));
            break;
        }
    }
    Cell cell(value, type, this, int(slot.style));
    // The shared index travels with the cell so that setCell in the same workbook can point at the
    // table entry again instead of copying the text.
    if (slot.flags & SharedText)
        cell.setSharedStringIndex(int(slot.index));
    if (slot.flags & HasExtras) {
        const auto found = m_extras.find(key(row, slot.column));
        if (found != m_extras.end())
            cell.setFormula(found->second.formula);
    }
    if (slot.flags & HasRuns) {
        const auto found = m_runsOf.find(key(row, slot.column));
        if (found != m_runsOf.end())
            cell.setRichString(m_runs.runs(found->second, value.toString()));
    }
    return cell;
}

std::optional<Cell> Worksheet::cellAt(int row, int column) const
{
    const Slot* slot = slotAt(row, column);
    if (!slot)
        return std::nullopt;
    return cellOf(row, *slot);
}

QVariant Worksheet::read(int row, int column) const
{
    const auto cell = cellAt(row, column);
    if (!cell)
        return QVariant();
    // A formula cell reads as its formula text behind '=', for example =SUM(A1:A3), not as its
    // cached result.
    if (cell->hasFormula())
        return QString(QLatin1Char('=') + cell->formula().formulaText());
    return cell->readValue();
}

QVariant Worksheet::readValue(int row, int column) const
{
    const auto cell = cellAt(row, column);
    return cell ? cell->value() : QVariant();
}

CellRange Worksheet::dimension() const
{
    // m_maxRow stays below 1 until touch records a first cell, since rows start at 1.
    if (m_maxRow < 1)
        return CellRange();
    return CellRange(m_minRow, m_minColumn, m_maxRow, m_maxColumn);
}

// visit returns false to stop. backwards reverses only the order of rows; the cells within a row
// still come in ascending column order. Each cell is built by cellOf for the visit.
void Worksheet::forEachCell(const std::function<bool(int, int, const Cell&)>& visit, bool backwards) const
{
    auto visitRow = [this, &visit](const std::pair<const int, RowInfo>& entry) {
        for (const Slot& slot : entry.second.cells)
            if (!visit(entry.first, slot.column, cellOf(entry.first, slot)))
                return false;
        return true;
    };
    if (backwards) {
        for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
            if (!visitRow(*it))
                return;
    } else {
        for (const auto& entry : m_rows)
            if (!visitRow(entry))
                return;
    }
}

void Worksheet::forEachFormulaCell(const std::function<bool(int, int, const Cell&)>& visit) const
{
    // With no formula entries no slot can carry HasExtras, so the walk is skipped.
    if (m_extras.empty())
        return;
    for (const auto& entry : m_rows)
        for (const Slot& slot : entry.second.cells)
            if ((slot.flags & HasExtras) && !visit(entry.first, slot.column, cellOf(entry.first, slot)))
                return;
}

void Worksheet::forEachRowLayout(const std::function<void(int, double, bool)>& visit) const
{
    // A negative height means the row uses the default height, so only rows with a height of their
    // own or hidden rows are reported.
    for (const auto& entry : m_rows)
        if (entry.second.height >= 0 || entry.second.hidden)
            visit(entry.first, entry.second.height, entry.second.hidden);
}

void Worksheet::forEachColumnLayout(const std::function<void(int, int, double, bool)>& visit) const
{
    for (const ColumnInfo& info : m_columns)
        if (info.width >= 0 || info.hidden)
            visit(info.first, info.last, info.width, info.hidden);
}

void Worksheet::touch(int row, int column)
{
    // The first cell sets all four bounds; later ones only widen them.
    if (m_maxRow < 1) {
        m_minRow = m_maxRow = row;
        m_minColumn = m_maxColumn = column;
        return;
    }
    m_minRow = qMin(m_minRow, row);
    m_maxRow = qMax(m_maxRow, row);
    m_minColumn = qMin(m_minColumn, column);
    m_maxColumn = qMax(m_maxColumn, column);
}

Worksheet::Slot* Worksheet::slotForWrite(int row, int column, const Format& format)
{
    // Positions outside 1..MaxRowCount and 1..MaxColumnCount get no slot, and every write returns
    // false for them.
    if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
        return nullptr;
    // Compaction rewrites slot indexes but never moves slots, and it runs before the slot pointer
    // below is taken.
    compactTexts();
    // operator[] makes an empty row entry when the row is new, even for a write that then only
    // sets a format.
    RowInfo& info = m_rows[row];
    auto& cells = info.cells;
    auto pos = std::lower_bound(cells.begin(), cells.end(), column,
                                [](const Slot& s, int c) { return int(s.column) < c; });
    Slot* slot = nullptr;
    bool made = false;
    if (pos != cells.end() && pos->column == column) {
        slot = &*pos;
    } else {
        Slot fresh;
        fresh.column = quint16(column);
        // Inserting at the lower bound keeps the row sorted by column for slotAt's search.
        slot = &*cells.insert(pos, fresh);
        made = true;
    }
    // A valid format becomes a style index, appended to the workbook's styles when new and clamped
    // to 0 if negative. Otherwise a new cell, or an existing one with style 0 and no value or
    // formula, takes the row's style when above 0, else the column's; a new cell in a row of style
    // 5 gets 5, while an existing styled cell keeps its own.
    if (format.isValid() && m_book && m_book->hasStyles) {
        slot->style = quint32(qMax(0, m_book->styles.indexOf(format)));
    } else if (made || (slot->style == 0 && !(slot->flags & (HasValue | HasExtras)))) {
        // A new cell takes the row's or the column's own format.
        if (info.style > 0)
            slot->style = quint32(info.style);
        else if (const ColumnInfo* ci = columnInfo(column))
            slot->style = quint32(qMax(0, ci->style));
    }
    touch(row, column);
    m_modified = true;
    // The pointer stays valid only until the next insertion into the same row.
    return slot;
}

void Worksheet::setSlotText(Slot& slot, const QString& text, Cell::CellType type)
{
    // The old text's bytes are only counted as dropped and stay in the pool until compactTexts
    // rebuilds it. The new flags keep formula and runs but clear SharedText and PackedDate, since
    // index now names a pool place.
    dropText(slot);
    slot.index = qint64(m_texts.add(text));
    slot.type = quint8(type);
    slot.flags = quint8((slot.flags & (HasExtras | HasRuns)) | HasValue | OwnText);
}

void Worksheet::dropText(Slot& slot)
{
    // Only pool texts count: shared indexes and packed dates take no pool bytes.
    if (!(slot.flags & OwnText))
        return;
    m_dropped += m_texts.bytesOf(TextPool::Place(slot.index));
    slot.flags &= quint8(~OwnText);
}

void Worksheet::compactTexts()
{
    // A few writes over the same cells are left as they are.
    constexpr qint64 LeftAlone = 1 << 20;
    // Compacts only once at least 1 MiB was dropped and that is at least half of what the pool
    // holds: 1.6 MiB dropped of 3 MiB held compacts; 1.5 MiB of 4 MiB does not.
    if (m_dropped < LeftAlone || 2 * m_dropped < m_texts.heldBytes())
        return;
    // Copies only the texts still named by OwnText slots into a fresh pool, gives each its new
    // place and swaps, so the dropped bytes go with the old pool.
    TextPool kept;
    for (auto& entry : m_rows)
        for (Slot& slot : entry.second.cells)
            if (slot.flags & OwnText)
                slot.index = qint64(kept.add(m_texts.text(TextPool::Place(slot.index))));
    m_texts.swap(kept);
    m_dropped = 0;
}

bool Worksheet::setSlotDate(Slot& slot, const QString& text)
{
    quint64 code = 0;
    // A text that does not pack leaves the slot untouched, so setSlotValue can store it as text
    // instead.
    if (!Cell::packIsoDate(text, &code))
        return false;
    dropText(slot);
    slot.type = quint8(Cell::DateType);
    slot.flags = quint8((slot.flags & (HasExtras | HasRuns)) | HasValue | PackedDate);
    slot.index = qint64(code);
    return true;
}

void Worksheet::setSlotValue(Slot& slot, const QVariant& value, Cell::CellType type)
{
    // An empty value clears HasValue and the text flags but keeps formula and runs, and sets the
    // type.
    if (!value.isValid() || value.isNull()) {
        dropText(slot);
        slot.flags &= HasExtras | HasRuns;
        slot.type = quint8(type);
        slot.number = 0;
        return;
    }
    if (type == Cell::NumberType || type == Cell::BooleanType) {
        dropText(slot);
        slot.flags = quint8((slot.flags & (HasExtras | HasRuns)) | HasValue);
        slot.type = quint8(type);
        // A boolean is stored as 1 or 0 in the same number field that numbers use.
        slot.number = type == Cell::BooleanType ? (value.toBool() ? 1 : 0) : value.toDouble();
        return;
    }
    // A date that packs takes no pool bytes; any other date text is kept as plain text.
    if (type == Cell::DateType && setSlotDate(slot, value.toString()))
        return;
    setSlotText(slot, value.toString(), type);
}

void Worksheet::setFormulaOf(int row, Slot& slot, const CellFormula& formula)
{
    // An invalid formula removes the cell's formula entry, if any, along with its flag.
    if (formula.isValid()) {
        m_extras[key(row, slot.column)].formula = formula;
        slot.flags |= HasExtras;
    } else if (slot.flags & HasExtras) {
        m_extras.erase(key(row, slot.column));
        slot.flags &= quint8(~HasExtras);
    }
}

void Worksheet::setRunsOf(int row, Slot& slot, const RichString& rich, qint64* cost)
{
    // With cost given, it grows by what the run table took plus LoadBudget's cost of a 16-byte
    // node. A plain string removes the cell's runs entry and flag.
    if (rich.isRichString()) {
        qint64 taken = 0;
        m_runsOf[key(row, slot.column)] = m_runs.add(rich, &taken);
        if (cost)
            *cost += taken + LoadBudget::nodeCost(16);
        slot.flags |= HasRuns;
    } else if (slot.flags & HasRuns) {
        m_runsOf.erase(key(row, slot.column));
        slot.flags &= quint8(~HasRuns);
    }
}

void Worksheet::dropExtras(int row, Slot& slot)
{
    // Both side entries go with their flags, so no entry outlives its flag.
    if (slot.flags & HasExtras)
        m_extras.erase(key(row, slot.column));
    if (slot.flags & HasRuns)
        m_runsOf.erase(key(row, slot.column));
    slot.flags &= quint8(~(HasExtras | HasRuns));
}

bool Worksheet::write(int row, int column, const QVariant& value, const Format& format)
{
    // Invalid and null values write a blank cell that still takes the format.
    if (!value.isValid() || value.isNull())
        return writeBlank(row, column, format);
    switch (int(value.type())) {
    case QMetaType::Bool:
        return writeBool(row, column, value.toBool(), format);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
        // Every integer and floating-point kind is stored as a double.
        return writeNumeric(row, column, value.toDouble(), format);
    case QMetaType::QDate:
        return writeDate(row, column, value.toDate(), format);
    case QMetaType::QDateTime:
        return writeDateTime(row, column, value.toDateTime(), format);
    case QMetaType::QTime: {
        const Slot* old = slotAt(row, column);
        // Without a format the cell's current style is kept, switched to built-in number format 21
        // only when it is not a date-time format already.
        Format f = format.isValid() ? format : formatOfStyle(old ? int(old->style) : 0);
        if (!f.isDateTimeFormat())
            f.setNumberFormatIndex(21);
        // The time becomes a fraction of a day: 06:00 is 21600000 ms of 86400000, giving 0.25.
        return writeNumeric(row, column, QTime(0, 0).msecsTo(value.toTime()) / 86400000.0, f);
    }
    default:
        // Every other type is written as its toString text.
        return writeString(row, column, value.toString(), format);
    }
}

bool Worksheet::write(const CellReference& ref, const QVariant& value, const Format& format)
{
    return ref.isValid() && write(ref.row(), ref.column(), value, format);
}

bool Worksheet::writeString(int row, int column, const QString& value, const Format& format)
{
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    // The text is the sheet's own pool text although typed SharedStringType; any formula or runs
    // the cell had are removed.
    setSlotText(*slot, value, Cell::SharedStringType);
    dropExtras(row, *slot);
    return true;
}

bool Worksheet::writeString(int row, int column, const RichString& value, const Format& format)
{
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    // The plain text goes to the pool and the runs to the run table, and any formula is removed.
    setSlotText(*slot, value.toPlainText(), Cell::SharedStringType);
    setFormulaOf(row, *slot, CellFormula());
    setRunsOf(row, *slot, value);
    return true;
}

bool Worksheet::writeNumeric(int row, int column, double value, const Format& format)
{
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    setSlotValue(*slot, value, Cell::NumberType);
    dropExtras(row, *slot);
    return true;
}

bool Worksheet::writeBool(int row, int column, bool value, const Format& format)
{
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    setSlotValue(*slot, value, Cell::BooleanType);
    dropExtras(row, *slot);
    return true;
}

bool Worksheet::writeBlank(int row, int column, const Format& format)
{
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    // A blank keeps the slot and its style but no value.
    setSlotValue(*slot, QVariant(), Cell::NumberType);
    dropExtras(row, *slot);
    return true;
}

bool Worksheet::writeDate(int row, int column, const QDate& value, const Format& format)
{
    // A date alone is written as that date at midnight.
    return writeDateTime(row, column, QDateTime(value, QTime(0, 0)), format);
}

bool Worksheet::writeDateTime(int row, int column, const QDateTime& value, const Format& format)
{
    if (!value.isValid())
        return writeBlank(row, column, format);
    // In the 1900 system the base 1899-12-31 makes 1900-01-01 serial 1; in the 1904 system
    // 1904-01-01 is serial 0.
    const QDate base = isDate1904() ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    double serial = base.daysTo(value.date());
    // The 1900 system gives serial 60 to 29 February 1900, so later dates move up one: 1900-03-01
    // is 60 days after the base and becomes 61.
    if (!isDate1904() && serial >= 60)
        serial += 1;
    serial += QTime(0, 0).msecsTo(value.time()) / 86400000.0;
    const Slot* old = slotAt(row, column);
    Format f = format.isValid() ? format : formatOfStyle(old ? int(old->style) : 0);
    // Without a date-time format, midnight values take built-in format 14 and others 22.
    if (!f.isDateTimeFormat())
        f.setNumberFormatIndex(value.time() == QTime(0, 0) ? 14 : 22);
    return writeNumeric(row, column, serial, f);
}

bool Worksheet::writeFormula(int row, int column, const CellFormula& formula, const Format& format, double result)
{
    if (!formula.isValid())
        return false;
    Slot* slot = slotForWrite(row, column, format);
    if (!slot)
        return false;
    // The result is cached as a number and any runs are removed, as a formula cell has none.
    setSlotValue(*slot, result, Cell::NumberType);
    setFormulaOf(row, *slot, formula);
    setRunsOf(row, *slot, RichString());
    return true;
}

bool Worksheet::setCellFormat(int row, int column, const Format& format)
{
    // Setting a format creates a blank cell when none is there.
    if (!format.isValid())
        return false;
    return slotForWrite(row, column, format) != nullptr;
}

bool Worksheet::setFormulaResult(int row, int column, const QString& text)
{
    const Slot* found = slotAt(row, column);
    // Only an existing formula cell takes a text result.
    if (!found || !(found->flags & HasExtras))
        return false;
    // The slot belongs to this sheet and is reached through the const lookup; slotForWrite is not
    // used, so the dimension and text compaction are left alone.
    Slot& slot = const_cast<Slot&>(*found);
    setSlotText(slot, text, Cell::StringType);
    m_modified = true;
    return true;
}

double Worksheet::rowHeight(int row) const
{
    const auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.height >= 0 ? it->second.height : m_defaultRowHeight;
}

bool Worksheet::setRowHeight(int firstRow, int lastRow, double height)
{
    // !(height >= 0) also rejects NaN. Each row in the range gets a map entry of its own.
    if (firstRow < 1 || lastRow > MaxRowCount || firstRow > lastRow || !(height >= 0) || height > 409.5)
        return false;
    for (int r = firstRow; r <= lastRow; ++r)
        m_rows[r].height = height;
    m_modified = true;
    return true;
}

bool Worksheet::isRowHidden(int row) const
{
    const auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.hidden;
}

bool Worksheet::setRowHidden(int firstRow, int lastRow, bool hidden)
{
    if (firstRow < 1 || lastRow > MaxRowCount || firstRow > lastRow)
        return false;
    for (int r = firstRow; r <= lastRow; ++r)
        m_rows[r].hidden = hidden;
    m_modified = true;
    return true;
}

const Worksheet::ColumnInfo* Worksheet::columnInfo(int column) const
{
    // m_columns holds sorted, non-overlapping ranges: the first with last at or after column holds
    // it only if it also starts at or before column.
    const auto pos = std::lower_bound(m_columns.begin(), m_columns.end(), column,
                                      [](const ColumnInfo& c, int col) { return c.last < col; });
    return pos != m_columns.end() && pos->first <= column ? &*pos : nullptr;
}

double Worksheet::columnWidth(int column) const
{
    const ColumnInfo* info = columnInfo(column);
    return info && info->width >= 0 ? info->width : m_defaultColumnWidth;
}

bool Worksheet::isColumnHidden(int column) const
{
    const ColumnInfo* info = columnInfo(column);
    return info && info->hidden;
}

template <typename Apply>
bool Worksheet::applyToColumns(int first, int last, Apply apply)
{
    // Rebuilds the list so that first..last is covered exactly and apply runs on that part only:
    // with [2,5] width 10, setting [4,8] to width 20 gives [2,3] width 10, [4,5] width 20 and a
    // new [6,8] width 20. Adjacent ranges with equal settings are not joined.
    if (first < 1 || last > MaxColumnCount || first > last)
        return false;
    QVector<ColumnInfo> out;
    out.reserve(m_columns.size() + 3);
    int next = first;
    auto gap = [&](int from, int to) {
        ColumnInfo g;
        g.first = from;
        g.last = to;
        apply(g);
        out.append(g);
    };
    for (ColumnInfo c : qAsConst(m_columns)) {
        if (c.last < first || c.first > last) {
            // A range lying wholly after the target first fills whatever of the target is still
            // uncovered, keeping the list sorted.
            if (c.first > last && next <= last) {
                gap(next, last);
                next = last + 1;
            }
            out.append(c);
            continue;
        }
        // The part before first keeps its old settings.
        if (c.first < first) {
            ColumnInfo head = c;
            head.last = first - 1;
            out.append(head);
            c.first = first;
        }
        // Columns of the target between existing ranges become new ranges.
        if (c.first > next)
            gap(next, c.first - 1);
        ColumnInfo tail;
        bool hasTail = false;
        // The part after last keeps its old settings and follows the changed piece.
        if (c.last > last) {
            tail = c;
            tail.first = last + 1;
            c.last = last;
            hasTail = true;
        }
        apply(c);
        out.append(c);
        next = c.last + 1;
        if (hasTail)
            out.append(tail);
    }
    // What is left of the target after every existing range becomes one last new range.
    if (next <= last)
        gap(next, last);
    m_columns = out;
    m_modified = true;
    return true;
}

bool Worksheet::setColumnWidth(int firstColumn, int lastColumn, double width)
{
    // Widths outside 0..255, or NaN, are rejected without touching the list.
    if (!(width >= 0) || width > 255)
        return false;
    return applyToColumns(firstColumn, lastColumn, [width](ColumnInfo& c) { c.width = width; });
}

bool Worksheet::setColumnHidden(int firstColumn, int lastColumn, bool hidden)
{
    return applyToColumns(firstColumn, lastColumn, [hidden](ColumnInfo& c) { c.hidden = hidden; });
}

void Worksheet::setDefaultRowHeight(double height)
{
    // Out-of-range heights are ignored without any report.
    if (height > 0 && height <= 409.5) {
        m_defaultRowHeight = height;
        m_modified = m_formatModified = true;
    }
}

void Worksheet::setDefaultColumnWidth(double width)
{
    if (width > 0 && width <= 255) {
        m_defaultColumnWidth = width;
        m_hasDefaultColumnWidth = true;
        m_modified = m_formatModified = true;
    }
}

bool Worksheet::mergeCells(const CellRange& range, const Format& format)
{
    // An invalid range or a single cell is not a merge.
    if (!range.isValid() || (range.rowCount() == 1 && range.columnCount() == 1))
        return false;
    // The same range again counts as done without applying the format; any other overlap refuses
    // the merge.
    for (const CellRange& existing : qAsConst(m_merges)) {
        if (existing == range)
            return true;
        if (existing.intersects(range))
            return false;
    }
    if (format.isValid()) {
        for (int r = range.firstRow(); r <= range.lastRow(); ++r)
            for (int c = range.firstColumn(); c <= range.lastColumn(); ++c) {
                // The top-left cell keeps its value and takes the format; every other cell of the
                // range is made blank with it.
                if (r == range.firstRow() && c == range.firstColumn())
                    setCellFormat(r, c, format);
                else
                    writeBlank(r, c, format);
            }
    }
    m_merges.append(range);
    m_modified = true;
    return true;
}

bool Worksheet::unmergeCells(const CellRange& range)
{
    // Only an exactly equal range is removed; a range overlapping a merge removes nothing.
    const int at = m_merges.indexOf(range);
    const bool removed = at >= 0;
    if (removed)
        m_merges.remove(at);
    m_modified = m_modified || removed;
    return removed;
}

bool Worksheet::mergedCell(int row, int column, CellRange& range) const
{
    // Matches only a merge's top-left cell, not the other cells inside it.
    for (const CellRange& merge : m_merges) {
        if (merge.firstRow() == row && merge.firstColumn() == column) {
            range = merge;
            return true;
        }
    }
    return false;
}

QString Worksheet::pageMarginAttribute(const QString& name) const
{
    for (const auto& a : m_pageMargins)
        if (a.first == name)
            return a.second;
    return QString();
}

QString Worksheet::pageSetupAttribute(const QString& name) const
{
    for (const auto& a : m_pageSetup)
        if (a.first == name)
            return a.second;
    return QString();
}

void Worksheet::setPageMargins(double left, double right, double top, double bottom, double header, double footer)
{
    // All six margins are replaced at once, written as number text.
    m_pageMargins.clear();
    const QPair<const char*, double> values[]
        = {{"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}, {"header", header}, {"footer", footer}};
    for (const auto& v : values)
        m_pageMargins.append({QString::fromLatin1(v.first), QString::fromLatin1(XmlWriter::numberText(v.second))});
    m_modified = m_pageModified = true;
}

void Worksheet::setPageSetupAttribute(const QString& name, const QString& value)
{
    // An existing attribute keeps its position; a new one is appended.
    for (auto& a : m_pageSetup) {
        if (a.first == name) {
            a.second = value;
            m_modified = m_pageModified = true;
            return;
        }
    }
    m_pageSetup.append({name, value});
    m_modified = m_pageModified = true;
}

QMarginsF Worksheet::margins() const
{
    auto value = [this](const char* name) {
        bool ok = false;
        const double v = pageMarginAttribute(QString::fromLatin1(name)).toDouble(&ok);
        // A missing, unparsable or non-finite margin reads as 0.
        return ok && std::isfinite(v) ? v : 0.0;
    };
    // QMarginsF takes left, top, right, bottom, a different order from setPageMargins.
    return QMarginsF(value("left"), value("top"), value("right"), value("bottom"));
}

void Worksheet::setPageSetup(QPrinter* printer) const
{
    if (!printer)
        return;
    const QString paper = pageSetupAttribute(QStringLiteral("paperSize"));
    // Code 8 gives A3, 11 gives A5; any other code, an unparsable one (0) or none (9) gives A4.
    int code = 9;
    if (!paper.isEmpty()) {
        bool ok = false;
        code = paper.toInt(&ok, 10);
        if (!ok)
            code = 0;
    }
    printer->setPageSize(QPageSize(code == 8 ? QPageSize::A3 : code == 11 ? QPageSize::A5 : QPageSize::A4));
    // Only landscape is set; otherwise the printer's orientation is left as it was.
    if (pageSetupAttribute(QStringLiteral("orientation")) == QLatin1String("landscape"))
        printer->setPageOrientation(QPageLayout::Landscape);
}

CellRangeCopy Worksheet::copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    CellRangeCopy copy(firstRow, firstColumn, lastRow, lastColumn);
    for (int r = firstRow; r <= lastRow; ++r) {
        copy.rowHeights.append(rowHeight(r));
        // Rows and columns are keyed relative to the copy's first row and column.
        QMap<int, Cell*>& row = copy.cells[r - firstRow];
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const auto cell = cellAt(r, c);
            // Positions without a cell are kept as null entries.
            row.insert(c - firstColumn, cell ? new Cell(*cell) : nullptr);
            // A merged range is kept with the block that holds its top-left
            // corner, whether or not that corner holds a cell.
            CellRange merge;
            if (mergedCell(r, c, merge))
                copy.merges.append(merge);
        }
    }
    // Widths and heights are the effective ones, defaults included, so pasting gives each row and
    // column an explicit value.
    for (int c = firstColumn; c <= lastColumn; ++c)
        copy.columnWidths.append(columnWidth(c));
    return copy;
}

bool Worksheet::setCell(int row, int column, const Cell* cell)
{
    if (!cell || row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
        return false;
    Slot* slot = slotForWrite(row, column, Format());
    const Worksheet* source = cell->worksheet();
    // A cell without a worksheet counts as of this workbook.
    const bool sameBook = !source || source->workbook() == m_book;
    slot->style = quint32(cell->styleNumber());
    if (!sameBook) {
        // A cell of another workbook: its style and shared-string indexes mean
        // nothing here; carry the format and the runs themselves over.
        slot->style = quint32(m_book && m_book->hasStyles
                                  ? qMax(0, m_book->styles.indexOf(source->formatOfStyle(cell->styleNumber())))
                                  : 0);
    }
    const int shared = cell->sharedStringIndex();
    // The shared entry is reused only while the table's text still equals the cell's value, so a
    // cell whose value was changed after it was read is copied as text.
    if (sameBook && shared >= 0 && m_book && m_book->sharedStringIs(shared, cell->value().toString())) {
        dropText(*slot);
        slot->type = quint8(cell->cellType());
        slot->flags = quint8((slot->flags & (HasExtras | HasRuns)) | HasValue | SharedText);
        slot->index = shared;
        // Its runs stay in the table: the cell finds them by index.
        setFormulaOf(row, *slot, cell->formula());
        setRunsOf(row, *slot, RichString());
    } else {
        if (slot->flags & SharedText) {
            slot->flags &= quint8(~SharedText);
        }
        // Otherwise the value, formula and runs are copied into the slot, the text going to this
        // sheet's pool.
        setSlotValue(*slot, cell->value(), cell->cellType());
        setFormulaOf(row, *slot, cell->formula());
        setRunsOf(row, *slot, cell->isRichString() ? cell->richString() : RichString());
    }
    return true;
}

bool Worksheet::writeRange(int row, int column, CellRangeCopy& copy)
{
    if (copy.isEmpty())
        return true;
    // Cells of another workbook bring their runs, read from its file: one
    // found changed since it was loaded gives none, and nothing is pasted.
    if (!copy.runsError(m_book).isEmpty())
        return false;
    // Copy keys are relative, so these offsets move formulas and merges from the source position
    // to row and column.
    const int rowOffset = row - copy.firstRow;
    const int columnOffset = column - copy.firstColumn;
    for (auto r = copy.cells.constBegin(); r != copy.cells.constEnd(); ++r)
        for (auto c = r.value().constBegin(); c != r.value().constEnd(); ++c)
            if (c.value())
                setCell(row + r.key(), column + c.key(), c.value());
    // Heights and widths are applied one row or column at a time; invalid ones are refused by the
    // setters.
    for (int i = 0; i < copy.rowHeights.size(); ++i)
        setRowHeight(row + i, row + i, copy.rowHeights.at(i));
    for (int j = 0; j < copy.columnWidths.size(); ++j)
        setColumnWidth(column + j, column + j, copy.columnWidths.at(j));
    // Merges move by the offsets; one overlapping an existing merge is refused by mergeCells
    // without stopping the paste.
    for (const CellRange& merge : qAsConst(copy.merges))
        mergeCells(CellRange(merge.firstRow() + rowOffset, merge.firstColumn() + columnOffset,
                             merge.lastRow() + rowOffset, merge.lastColumn() + columnOffset));
    // A second pass after setCell rewrites each copied formula moved by the offsets: a formula
    // range B2:B4 moved from row 2 to row 5 becomes B5:B7, and formula_offset moves the text the
    // same way.
    for (auto r = copy.cells.constBegin(); r != copy.cells.constEnd(); ++r) {
        for (auto c = r.value().constBegin(); c != r.value().constEnd(); ++c) {
            const Cell* cell = c.value();
            if (!cell || !cell->hasFormula())
                continue;
            const CellFormula formula = cell->formula();
            const QString moved = formula_offset(formula.formulaText(), rowOffset, columnOffset);
            CellRange reference = formula.reference();
            if (reference.isValid())
                reference = CellRange(reference.firstRow() + rowOffset, reference.firstColumn() + columnOffset,
                                      reference.lastRow() + rowOffset, reference.lastColumn() + columnOffset);
            // The moved formula replaces the one setCell copied; its result is left at 0 and
            // Format() keeps the cell's style.
            writeFormula(row + r.key(), column + c.key(), CellFormula(moved, reference, formula.formulaType()),
                         Format(), 0);
        }
    }
    // Or found so while they were read.
    return copy.runsError(m_book).isEmpty();
}

Format Worksheet::formatOfStyle(int styleIndex) const
{
    // Without a workbook every style reads as a default Format.
    return m_book ? m_book->styles.format(styleIndex) : Format();
}

bool Worksheet::isDateStyle(int styleIndex) const
{
    return m_book && m_book->styles.isDate(styleIndex);
}

bool Worksheet::isDate1904() const
{
    return m_book && m_book->date1904;
}

} // namespace QXlsx
