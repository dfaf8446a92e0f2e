#include "xlsxworksheet.h"

#include "xlsxcellformula.h"
#include "xlsxformulascanner.h"
#include "xlsxworkbook.h"
#include "xlsxxmlwriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace QXlsx {

namespace {

// Parses "B12" without allocating; false when it is no cell position.
bool parseCellPosition(const QStringRef& text, int& row, int& column)
{
    const int n = text.size();
    int i = 0;
    column = 0;
    while (i < n && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z') && i < 3)
        column = column * 26 + (text.at(i++).unicode() - 'A' + 1);
    if (i == 0 || i == n)
        return false;
    qint64 value = 0;
    for (int j = i; j < n; ++j) {
        const ushort u = text.at(j).unicode();
        if (u < '0' || u > '9' || j - i >= 8)
            return false;
        value = value * 10 + (u - '0');
    }
    row = int(value);
    return row >= 1 && row <= MaxRowCount && column >= 1 && column <= MaxColumnCount;
}

// Order of the top-level elements of a worksheet part.
const char* const elementOrder[] = {"sheetPr",
                                    "dimension",
                                    "sheetViews",
                                    "sheetFormatPr",
                                    "cols",
                                    "sheetData",
                                    "sheetCalcPr",
                                    "sheetProtection",
                                    "protectedRanges",
                                    "scenarios",
                                    "autoFilter",
                                    "sortState",
                                    "dataConsolidate",
                                    "customSheetViews",
                                    "mergeCells",
                                    "phoneticPr",
                                    "conditionalFormatting",
                                    "dataValidations",
                                    "hyperlinks",
                                    "printOptions",
                                    "pageMargins",
                                    "pageSetup",
                                    "headerFooter",
                                    "rowBreaks",
                                    "colBreaks",
                                    "customProperties",
                                    "cellWatches",
                                    "ignoredErrors",
                                    "smartTags",
                                    "drawing",
                                    "legacyDrawing",
                                    "legacyDrawingHF",
                                    "drawingHF",
                                    "picture",
                                    "oleObjects",
                                    "controls",
                                    "webPublishItems",
                                    "tableParts",
                                    "extLst"};

int orderOf(const QString& name)
{
    for (int i = 0; i < int(sizeof(elementOrder) / sizeof(elementOrder[0])); ++i)
        if (name == QLatin1String(elementOrder[i]))
            return i;
    return -1;
}

void appendColumnName(QByteArray& out, int column)
{
    char buffer[4];
    int n = 0;
    while (column > 0) {
        buffer[n++] = char('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out.append(buffer[--n]);
}

QString sheetError(const QString& what, const QXmlStreamReader& reader)
{
    return QStringLiteral("工作表数据错误（第%1行）：%2").arg(reader.lineNumber()).arg(what);
}

} // namespace

Worksheet::Worksheet(const QString& name, Workbook* workbook)
    : m_name(name)
    , m_book(workbook)
{ }

Worksheet::~Worksheet()
{
    for (auto& row : m_rows)
        for (auto& entry : row.second.cells)
            delete entry.second;
}

Cell* Worksheet::cellAt(int row, int column) const
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end())
        return nullptr;
    const auto& cells = it->second.cells;
    const auto pos = std::lower_bound(cells.begin(), cells.end(), column,
                                      [](const std::pair<int, Cell*>& e, int c) { return e.first < c; });
    return pos != cells.end() && pos->first == column ? pos->second : nullptr;
}

QVariant Worksheet::read(int row, int column) const
{
    const Cell* cell = cellAt(row, column);
    if (!cell)
        return QVariant();
    if (cell->hasFormula())
        return QString(QLatin1Char('=') + cell->formula().formulaText());
    return cell->readValue();
}

QVariant Worksheet::readValue(int row, int column) const
{
    const Cell* cell = cellAt(row, column);
    return cell ? cell->value() : QVariant();
}

CellRange Worksheet::dimension() const
{
    if (m_maxRow < 1)
        return CellRange();
    return CellRange(m_minRow, m_minColumn, m_maxRow, m_maxColumn);
}

void Worksheet::touch(int row, int column)
{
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

Cell* Worksheet::cellForWrite(int row, int column, const Format& format)
{
    if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
        return nullptr;
    RowInfo& info = m_rows[row];
    auto& cells = info.cells;
    Cell* cell = nullptr;
    if (cells.empty() || cells.back().first < column) {
        cell = new Cell(QVariant(), Cell::NumberType, this, 0);
        cells.emplace_back(column, cell);
    } else {
        auto pos = std::lower_bound(cells.begin(), cells.end(), column,
                                    [](const std::pair<int, Cell*>& e, int c) { return e.first < c; });
        if (pos != cells.end() && pos->first == column) {
            cell = pos->second;
        } else {
            cell = new Cell(QVariant(), Cell::NumberType, this, 0);
            cells.insert(pos, std::make_pair(column, cell));
        }
    }
    if (format.isValid() && m_book && m_book->hasStyles) {
        cell->setStyleNumber(m_book->styles.indexOf(format));
    } else if (cell->styleNumber() == 0 && cell->value().isNull() && !cell->hasFormula()) {
        // A new cell takes the row's or the column's own format.
        if (info.style > 0)
            cell->setStyleNumber(info.style);
        else if (const ColumnInfo* ci = columnInfo(column))
            cell->setStyleNumber(qMax(0, ci->style));
    }
    touch(row, column);
    m_modified = true;
    return cell;
}

bool Worksheet::write(int row, int column, const QVariant& value, const Format& format)
{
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
        return writeNumeric(row, column, value.toDouble(), format);
    case QMetaType::QDate:
        return writeDate(row, column, value.toDate(), format);
    case QMetaType::QDateTime:
        return writeDateTime(row, column, value.toDateTime(), format);
    case QMetaType::QTime: {
        Format f
            = format.isValid() ? format : formatOfStyle(cellAt(row, column) ? cellAt(row, column)->styleNumber() : 0);
        if (!f.isDateTimeFormat())
            f.setNumberFormatIndex(21);
        return writeNumeric(row, column, QTime(0, 0).msecsTo(value.toTime()) / 86400000.0, f);
    }
    default:
        return writeString(row, column, value.toString(), format);
    }
}

bool Worksheet::write(const CellReference& ref, const QVariant& value, const Format& format)
{
    return ref.isValid() && write(ref.row(), ref.column(), value, format);
}

bool Worksheet::writeString(int row, int column, const QString& value, const Format& format)
{
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(value, Cell::SharedStringType);
    cell->setFormula(CellFormula());
    return true;
}

bool Worksheet::writeString(int row, int column, const RichString& value, const Format& format)
{
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(value.toPlainText(), Cell::SharedStringType);
    cell->setRichString(value);
    cell->setFormula(CellFormula());
    return true;
}

bool Worksheet::writeNumeric(int row, int column, double value, const Format& format)
{
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(value, Cell::NumberType);
    cell->setFormula(CellFormula());
    return true;
}

bool Worksheet::writeBool(int row, int column, bool value, const Format& format)
{
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(value, Cell::BooleanType);
    cell->setFormula(CellFormula());
    return true;
}

bool Worksheet::writeBlank(int row, int column, const Format& format)
{
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(QVariant(), Cell::NumberType);
    cell->setFormula(CellFormula());
    return true;
}

bool Worksheet::writeDate(int row, int column, const QDate& value, const Format& format)
{
    return writeDateTime(row, column, QDateTime(value, QTime(0, 0)), format);
}

bool Worksheet::writeDateTime(int row, int column, const QDateTime& value, const Format& format)
{
    if (!value.isValid())
        return writeBlank(row, column, format);
    const QDate base = isDate1904() ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    double serial = base.daysTo(value.date());
    if (!isDate1904() && serial >= 60)
        serial += 1;
    serial += QTime(0, 0).msecsTo(value.time()) / 86400000.0;
    const Cell* old = cellAt(row, column);
    Format f = format.isValid() ? format : formatOfStyle(old ? old->styleNumber() : 0);
    if (!f.isDateTimeFormat())
        f.setNumberFormatIndex(value.time() == QTime(0, 0) ? 14 : 22);
    return writeNumeric(row, column, serial, f);
}

bool Worksheet::writeFormula(int row, int column, const CellFormula& formula, const Format& format, double result)
{
    if (!formula.isValid())
        return false;
    Cell* cell = cellForWrite(row, column, format);
    if (!cell)
        return false;
    cell->setValue(result, Cell::NumberType);
    cell->setFormula(formula);
    return true;
}

bool Worksheet::setCellFormat(int row, int column, const Format& format)
{
    if (!format.isValid())
        return false;
    return cellForWrite(row, column, format) != nullptr;
}

double Worksheet::rowHeight(int row) const
{
    const auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.height >= 0 ? it->second.height : m_defaultRowHeight;
}

bool Worksheet::setRowHeight(int firstRow, int lastRow, double height)
{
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
            if (c.first > last && next <= last) {
                gap(next, last);
                next = last + 1;
            }
            out.append(c);
            continue;
        }
        if (c.first < first) {
            ColumnInfo head = c;
            head.last = first - 1;
            out.append(head);
            c.first = first;
        }
        if (c.first > next)
            gap(next, c.first - 1);
        ColumnInfo tail;
        bool hasTail = false;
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
    if (next <= last)
        gap(next, last);
    m_columns = out;
    m_modified = true;
    return true;
}

bool Worksheet::setColumnWidth(int firstColumn, int lastColumn, double width)
{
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
    if (!range.isValid() || (range.rowCount() == 1 && range.columnCount() == 1))
        return false;
    for (const CellRange& existing : qAsConst(m_merges)) {
        if (existing == range)
            return true;
        if (existing.intersects(range))
            return false;
    }
    if (format.isValid()) {
        for (int r = range.firstRow(); r <= range.lastRow(); ++r)
            for (int c = range.firstColumn(); c <= range.lastColumn(); ++c) {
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
    const bool removed = m_merges.removeOne(range);
    m_modified = m_modified || removed;
    return removed;
}

bool Worksheet::mergedCell(int row, int column, CellRange& range) const
{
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
    m_pageMargins.clear();
    const QPair<const char*, double> values[]
        = {{"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}, {"header", header}, {"footer", footer}};
    for (const auto& v : values)
        m_pageMargins.append({QString::fromLatin1(v.first), QString::fromLatin1(XmlWriter::numberText(v.second))});
    m_modified = m_pageModified = true;
}

void Worksheet::setPageSetupAttribute(const QString& name, const QString& value)
{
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
        return ok && std::isfinite(v) ? v : 0.0;
    };
    return QMarginsF(value("left"), value("top"), value("right"), value("bottom"));
}

void Worksheet::setPageSetup(QPrinter* printer) const
{
    if (!printer)
        return;
    const QString paper = pageSetupAttribute(QStringLiteral("paperSize"));
    int code = 9;
    if (!paper.isEmpty()) {
        bool ok = false;
        code = paper.toInt(&ok, 10);
        if (!ok)
            code = 0;
    }
    printer->setPageSize(QPageSize(code == 8 ? QPageSize::A3 : code == 11 ? QPageSize::A5 : QPageSize::A4));
    if (pageSetupAttribute(QStringLiteral("orientation")) == QLatin1String("landscape"))
        printer->setPageOrientation(QPageLayout::Landscape);
}

CellRangeCopy Worksheet::copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    CellRangeCopy copy(firstRow, firstColumn, lastRow, lastColumn);
    for (int r = firstRow; r <= lastRow; ++r) {
        copy.rowHeights.append(rowHeight(r));
        QMap<int, Cell*>& row = copy.cells[r - firstRow];
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const Cell* cell = cellAt(r, c);
            row.insert(c - firstColumn, cell ? new Cell(*cell) : nullptr);
            // A merged range is kept with the block that holds its top-left
            // corner, whether or not that corner holds a cell.
            CellRange merge;
            if (mergedCell(r, c, merge))
                copy.merges.append(merge);
        }
    }
    for (int c = firstColumn; c <= lastColumn; ++c)
        copy.columnWidths.append(columnWidth(c));
    return copy;
}

bool Worksheet::setCell(int row, int column, const Cell* cell)
{
    if (!cell || row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
        return false;
    Cell* target = cellForWrite(row, column, Format());
    const Worksheet* source = cell->worksheet();
    *target = *cell;
    target->setWorksheet(this);
    if (source && source->workbook() != m_book) {
        // A cell of another workbook: its style and shared-string indexes mean
        // nothing here; carry the format itself over.
        target->setSharedStringIndex(-1);
        target->setStyleNumber(
            m_book && m_book->hasStyles ? m_book->styles.indexOf(source->formatOfStyle(cell->styleNumber())) : 0);
    }
    return true;
}

bool Worksheet::writeRange(int row, int column, CellRangeCopy& copy)
{
    if (copy.isEmpty())
        return true;
    const int rowOffset = row - copy.firstRow;
    const int columnOffset = column - copy.firstColumn;
    for (auto r = copy.cells.constBegin(); r != copy.cells.constEnd(); ++r)
        for (auto c = r.value().constBegin(); c != r.value().constEnd(); ++c)
            if (c.value())
                setCell(row + r.key(), column + c.key(), c.value());
    for (int i = 0; i < copy.rowHeights.size(); ++i)
        setRowHeight(row + i, row + i, copy.rowHeights.at(i));
    for (int j = 0; j < copy.columnWidths.size(); ++j)
        setColumnWidth(column + j, column + j, copy.columnWidths.at(j));
    for (const CellRange& merge : qAsConst(copy.merges))
        mergeCells(CellRange(merge.firstRow() + rowOffset, merge.firstColumn() + columnOffset,
                             merge.lastRow() + rowOffset, merge.lastColumn() + columnOffset));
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
            writeFormula(row + r.key(), column + c.key(), CellFormula(moved, reference, formula.formulaType()),
                         Format(), 0);
        }
    }
    return true;
}

Format Worksheet::formatOfStyle(int styleIndex) const
{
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

// ---------------------------------------------------------------- loading

bool Worksheet::load(const QByteArray& xml, QString* error)
{
    // Common files: the sheet data is read straight from the bytes and the
    // rest, with the sheet data cut out, by the XML reader.
    const int open = xml.indexOf("<sheetData");
    if (open >= 0 && open + 10 < xml.size() && (xml.at(open + 10) == '>' || xml.at(open + 10) == ' ')) {
        const int openEnd = xml.indexOf('>', open) + 1;
        const int close = xml.indexOf("</sheetData>", openEnd);
        if (openEnd > 0 && xml.at(openEnd - 2) != '/' && close > openEnd
            && readSheetDataFast(xml.constData() + openEnd, xml.constData() + close)) {
            const QByteArray rest = xml.left(openEnd) + xml.mid(close);
            if (loadParts(rest, xml, openEnd, close - openEnd, error))
                return true;
        }
        clearLoaded();
    }
    return loadParts(xml, xml, -1, 0, error);
}

bool Worksheet::loadParts(const QByteArray& xml, const QByteArray& original, int cutAt, int cutLength, QString* error)
{
    // Read through a device so the text is decoded piece by piece, not whole.
    QBuffer device;
    device.setData(xml);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    struct Span
    {
        QString name;
        qint64 begin;
        qint64 end;
    };
    QVector<Span> spans;
    qint64 last = 0;
    qint64 rootOpenEnd = -1;
    qint64 rootCloseBegin = -1;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            if (!rootSeen) {
                rootSeen = true;
                if (name != QLatin1String("worksheet")) {
                    *error = QStringLiteral("工作表部件的根元素不是 worksheet");
                    return false;
                }
                m_prefix = reader.prefix().toString();
                rootOpenEnd = reader.characterOffset();
                last = rootOpenEnd;
                continue;
            }
            Span span{name, last, 0};
            const QXmlStreamAttributes a = reader.attributes();
            if (name == QLatin1String("sheetFormatPr")) {
                if (a.hasAttribute(QLatin1String("defaultRowHeight")))
                    m_defaultRowHeight = a.value(QLatin1String("defaultRowHeight")).toDouble();
                if (!(m_defaultRowHeight > 0 && m_defaultRowHeight <= 409.5))
                    m_defaultRowHeight = 15;
                if (a.hasAttribute(QLatin1String("defaultColWidth"))) {
                    m_defaultColumnWidth = a.value(QLatin1String("defaultColWidth")).toDouble();
                    m_hasDefaultColumnWidth = true;
                } else if (a.hasAttribute(QLatin1String("baseColWidth"))) {
                    m_defaultColumnWidth = a.value(QLatin1String("baseColWidth")).toDouble() + 0.43;
                }
                if (!(m_defaultColumnWidth > 0 && m_defaultColumnWidth <= 255))
                    m_defaultColumnWidth = 8.43;
                reader.skipCurrentElement();
            } else if (name == QLatin1String("sheetData")) {
                if (!readSheetData(reader, error))
                    return false;
            } else if (name == QLatin1String("cols")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() == QLatin1String("col")) {
                        const QXmlStreamAttributes ca = reader.attributes();
                        ColumnInfo info;
                        info.first = qMax(1, ca.value(QLatin1String("min")).toInt());
                        info.last = qMin(MaxColumnCount, ca.value(QLatin1String("max")).toInt());
                        if (ca.hasAttribute(QLatin1String("width")))
                            info.width = qBound(0.0, ca.value(QLatin1String("width")).toDouble(), 255.0);
                        info.hidden = XmlWriter::parseBool(ca.value(QLatin1String("hidden")));
                        if (ca.hasAttribute(QLatin1String("style")))
                            info.style = ca.value(QLatin1String("style")).toInt();
                        info.bestFit = XmlWriter::parseBool(ca.value(QLatin1String("bestFit")));
                        info.outlineLevel = ca.value(QLatin1String("outlineLevel")).toInt();
                        info.collapsed = XmlWriter::parseBool(ca.value(QLatin1String("collapsed")));
                        if (info.first <= info.last && (m_columns.isEmpty() || m_columns.last().last < info.first))
                            m_columns.append(info);
                    }
                    reader.skipCurrentElement();
                }
            } else if (name == QLatin1String("mergeCells")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() == QLatin1String("mergeCell")) {
                        const CellRange range(reader.attributes().value(QLatin1String("ref")).toString());
                        if (!range.isValid()) {
                            *error = sheetError(QStringLiteral("合并区域无效"), reader);
                            return false;
                        }
                        m_merges.append(range);
                    }
                    reader.skipCurrentElement();
                }
            } else if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
                Attributes& target = name == QLatin1String("pageMargins") ? m_pageMargins : m_pageSetup;
                for (const QXmlStreamAttribute& attr : a)
                    target.append({attr.qualifiedName().toString(), attr.value().toString()});
                reader.skipCurrentElement();
            } else {
                reader.skipCurrentElement();
            }
            span.end = reader.characterOffset();
            spans.append(span);
            last = span.end;
        } else if (reader.isEndElement()) {
            rootCloseBegin = last;
            last = reader.characterOffset();
        } else {
            last = reader.characterOffset();
        }
    }
    if (reader.hasError()) {
        *error = QStringLiteral("工作表部件格式错误（第%1行）：%2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    if (!rootSeen) {
        *error = QStringLiteral("工作表部件为空");
        return false;
    }
    // Character offsets to byte offsets of the UTF-8 text.
    QVector<qint64> wanted;
    wanted << rootOpenEnd << rootCloseBegin;
    for (const Span& s : qAsConst(spans))
        wanted << s.begin << s.end;
    QVector<qint64> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    QHash<qint64, int> byteOf;
    const char* data = xml.constData();
    const int size = xml.size();
    int bytePos = (size >= 3 && uchar(data[0]) == 0xEF && uchar(data[1]) == 0xBB && uchar(data[2]) == 0xBF) ? 3 : 0;
    qint64 charPos = 0;
    for (qint64 target : qAsConst(sorted)) {
        while (charPos < target && bytePos < size) {
            const uchar b = uchar(data[bytePos]);
            const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            bytePos += len;
            charPos += len == 4 ? 2 : 1;
        }
        byteOf.insert(target, bytePos);
    }
    // Offsets behind a cut-out sheet data count in the whole part.
    for (auto it = byteOf.begin(); it != byteOf.end(); ++it)
        if (cutAt >= 0 && it.value() > cutAt)
            it.value() += cutLength;
    data = original.constData();
    const int originalSize = original.size();
    m_rootOpenEnd = byteOf.value(rootOpenEnd, -1);
    m_rootCloseBegin = byteOf.value(rootCloseBegin, -1);
    bool layoutOk = rootCloseBegin > rootOpenEnd && m_rootOpenEnd > 0 && m_rootOpenEnd <= originalSize
                    && data[m_rootOpenEnd - 1] == '>' && m_rootCloseBegin < originalSize
                    && data[m_rootCloseBegin] == '<' && !(m_rootOpenEnd >= 2 && data[m_rootOpenEnd - 2] == '/');
    for (const Span& s : qAsConst(spans)) {
        Segment seg{s.name, byteOf.value(s.begin), byteOf.value(s.end)};
        // The span may start with white space between elements.
        while (seg.begin < seg.end && seg.begin < originalSize && data[seg.begin] != '<')
            ++seg.begin;
        if (seg.begin >= seg.end || seg.end > originalSize || data[seg.end - 1] != '>')
            layoutOk = false;
        m_segments.append(seg);
    }
    if (!layoutOk) {
        m_segments.clear();
        m_rootOpenEnd = m_rootCloseBegin = -1;
    }
    m_modified = false;
    return true;
}

struct Worksheet::LoadState
{
    struct SharedMaster
    {
        QString text;
        int row;
        int column;
    };
    struct Pending
    {
        Cell* cell;
        int row;
        int column;
        int si;
    };
    QHash<int, SharedMaster> masters;
    QVector<Pending> pending;
    int lastRow = 0;
    // A sheet of tiny empty cells could otherwise ask for more memory than
    // any machine has; far more cells than a catalogue of records needs.
    static constexpr qint64 MaxCells = 20000000;
    qint64 cellCount = 0;
};

struct Worksheet::CellData
{
    enum Type { Number, Shared, Inline, Str, Bool, Error, Date };
    int column = 0;
    int style = 0;
    Type type = Number;
    QString v;
    bool hasV = false;
    QString fText;
    QString fType;
    QString fRef;
    int si = -1;
    bool hasF = false;
    QString inlineText;
    RichString rich;
    bool hasRuns = false;

    static Type typeOf(const QStringRef& t)
    {
        if (t.isEmpty() || t == QLatin1String("n"))
            return Number;
        if (t == QLatin1String("s"))
            return Shared;
        if (t == QLatin1String("inlineStr"))
            return Inline;
        if (t == QLatin1String("str"))
            return Str;
        if (t == QLatin1String("b"))
            return Bool;
        if (t == QLatin1String("e"))
            return Error;
        if (t == QLatin1String("d"))
            return Date;
        return Number;
    }
};

Worksheet::RowInfo* Worksheet::startRow(LoadState& state, const RowAttributes& a, int& row, QString* what)
{
    row = state.lastRow + 1;
    if (!a.r.isEmpty()) {
        bool ok = false;
        const qint64 r = a.r.toLongLong(&ok);
        if (!ok || r < 1 || r > MaxRowCount) {
            *what = QStringLiteral("行号超出范围");
            return nullptr;
        }
        row = int(r);
    }
    if (row > MaxRowCount) {
        *what = QStringLiteral("行号超出范围");
        return nullptr;
    }
    state.lastRow = row;
    RowInfo& info = m_rows[row];
    if (!a.ht.isEmpty()) {
        const double ht = a.ht.toDouble();
        if (ht >= 0 && ht <= 409.5)
            info.height = ht;
    }
    info.hidden = XmlWriter::parseBool(QStringRef(&a.hidden));
    if (XmlWriter::parseBool(QStringRef(&a.customFormat)))
        info.style = a.s.toInt();
    info.outlineLevel = a.outlineLevel.toInt();
    info.collapsed = XmlWriter::parseBool(QStringRef(&a.collapsed));
    return &info;
}

bool Worksheet::storeCell(LoadState& state, int row, RowInfo& info, CellData& d, QString* what)
{
    if (d.column < 1 || d.column > MaxColumnCount) {
        *what = QStringLiteral("列号超出范围");
        return false;
    }
    if (++state.cellCount > LoadState::MaxCells) {
        *what = QStringLiteral("单元格过多（超过%1个）").arg(LoadState::MaxCells);
        return false;
    }
    auto cell = std::make_unique<Cell>(QVariant(), Cell::NumberType, this, qMax(0, d.style));
    switch (d.type) {
    case CellData::Shared: {
        bool ok = false;
        const int index = d.v.toInt(&ok);
        if (!ok || !m_book || index < 0 || index >= m_book->sharedStrings.size()) {
            *what = QStringLiteral("共享字符串索引无效");
            return false;
        }
        cell->setValue(m_book->sharedStrings.at(index), Cell::SharedStringType);
        const auto richIt = m_book->richSharedStrings.constFind(index);
        if (richIt != m_book->richSharedStrings.constEnd())
            cell->setRichString(richIt.value());
        cell->setSharedStringIndex(index);
        break;
    }
    case CellData::Inline:
        cell->setValue(d.inlineText, Cell::InlineStringType);
        if (d.hasRuns)
            cell->setRichString(d.rich);
        break;
    case CellData::Str:
        cell->setValue(XmlWriter::unescaped(d.v), Cell::StringType);
        break;
    case CellData::Bool:
        cell->setValue(d.v.trimmed() == QLatin1String("1") || d.v.trimmed() == QLatin1String("true"),
                       Cell::BooleanType);
        break;
    case CellData::Error:
        cell->setValue(d.v, Cell::ErrorType);
        break;
    case CellData::Date:
        cell->setValue(d.v, Cell::StringType);
        break;
    case CellData::Number:
        if (d.hasV && !d.v.isEmpty()) {
            bool ok = false;
            const double number = d.v.toDouble(&ok);
            if (ok)
                cell->setValue(number, Cell::NumberType);
            else
                cell->setValue(d.v, Cell::StringType);
        }
        break;
    }
    const int column = d.column;
    if (d.hasF) {
        if (d.fType == QLatin1String("shared") && d.si >= 0) {
            if (!d.fText.isEmpty()) {
                state.masters.insert(d.si, LoadState::SharedMaster{d.fText, row, column});
                cell->setFormula(CellFormula(d.fText));
            } else if (state.masters.contains(d.si)) {
                const LoadState::SharedMaster m = state.masters.value(d.si);
                cell->setFormula(CellFormula(FormulaScanner::shareShift(m.text, row - m.row, column - m.column)));
            } else {
                state.pending.append(LoadState::Pending{cell.get(), row, column, d.si});
            }
        } else if (d.fType == QLatin1String("array")) {
            cell->setFormula(CellFormula(d.fText, CellRange(d.fRef), CellFormula::ArrayType));
        } else if (d.fType != QLatin1String("dataTable")) {
            cell->setFormula(CellFormula(d.fText));
        }
    }
    auto& cells = info.cells;
    if (cells.empty() || cells.back().first < column) {
        cells.emplace_back(column, cell.release());
    } else {
        auto pos = std::lower_bound(cells.begin(), cells.end(), column,
                                    [](const std::pair<int, Cell*>& e, int c) { return e.first < c; });
        if (pos != cells.end() && pos->first == column) {
            // A later cell at the same place wins; a shared formula waiting
            // for its first cell must not keep the one replaced.
            for (int i = state.pending.size() - 1; i >= 0; --i)
                if (state.pending.at(i).cell == pos->second)
                    state.pending.remove(i);
            delete pos->second;
            pos->second = cell.release();
        } else {
            cells.insert(pos, std::make_pair(column, cell.release()));
        }
    }
    touch(row, column);
    return true;
}

void Worksheet::finishSheetData(LoadState& state)
{
    for (auto& entry : m_rows)
        entry.second.cells.shrink_to_fit();
    for (const LoadState::Pending& p : qAsConst(state.pending)) {
        // A shared formula whose first cell came later, or never: expand or drop it.
        if (state.masters.contains(p.si)) {
            const LoadState::SharedMaster m = state.masters.value(p.si);
            p.cell->setFormula(CellFormula(FormulaScanner::shareShift(m.text, p.row - m.row, p.column - m.column)));
        }
    }
}

bool Worksheet::readSheetData(QXmlStreamReader& reader, QString* error)
{
    LoadState state;
    const QVector<QColor> noTheme;
    const QVector<QColor>& theme = m_book ? m_book->themeColors : noTheme;
    QString what;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("row")) {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = reader.attributes();
        RowAttributes ra;
        ra.r = a.value(QLatin1String("r")).toString();
        ra.ht = a.value(QLatin1String("ht")).toString();
        ra.hidden = a.value(QLatin1String("hidden")).toString();
        ra.customFormat = a.value(QLatin1String("customFormat")).toString();
        ra.s = a.value(QLatin1String("s")).toString();
        ra.outlineLevel = a.value(QLatin1String("outlineLevel")).toString();
        ra.collapsed = a.value(QLatin1String("collapsed")).toString();
        int row = 0;
        RowInfo* info = startRow(state, ra, row, &what);
        if (!info) {
            *error = sheetError(what, reader);
            return false;
        }
        int lastColumn = 0;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("c")) {
                reader.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes ca = reader.attributes();
            CellData d;
            d.column = lastColumn + 1;
            const QStringRef cellRef = ca.value(QLatin1String("r"));
            if (!cellRef.isEmpty()) {
                int refRow = 0;
                if (!parseCellPosition(cellRef, refRow, d.column) || refRow != row) {
                    *error = sheetError(QStringLiteral("单元格位置无效：%1").arg(cellRef), reader);
                    return false;
                }
            }
            lastColumn = d.column;
            d.style = ca.value(QLatin1String("s")).toInt();
            d.type = CellData::typeOf(ca.value(QLatin1String("t")));
            while (reader.readNextStartElement()) {
                const QStringRef name = reader.name();
                if (name == QLatin1String("v")) {
                    d.v = reader.readElementText();
                    d.hasV = true;
                } else if (name == QLatin1String("f")) {
                    const QXmlStreamAttributes fa = reader.attributes();
                    d.fType = fa.value(QLatin1String("t")).toString();
                    d.fRef = fa.value(QLatin1String("ref")).toString();
                    if (fa.hasAttribute(QLatin1String("si")))
                        d.si = fa.value(QLatin1String("si")).toInt();
                    d.fText = reader.readElementText();
                    d.hasF = true;
                } else if (name == QLatin1String("is")) {
                    // Plain texts are read directly; runs only when there are any.
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("t")) {
                            d.inlineText += XmlWriter::unescaped(reader.readElementText());
                        } else if (reader.name() == QLatin1String("r")) {
                            d.hasRuns = true;
                            const RichString run = RichString::readRun(reader, theme);
                            d.inlineText += run.toPlainText();
                            d.rich.append(run);
                        } else {
                            reader.skipCurrentElement();
                        }
                    }
                } else {
                    reader.skipCurrentElement();
                }
            }
            if (reader.hasError())
                break;
            if (!storeCell(state, row, *info, d, &what)) {
                *error = sheetError(what, reader);
                return false;
            }
        }
    }
    finishSheetData(state);
    if (reader.hasError()) {
        *error = QStringLiteral("工作表部件格式错误（第%1行）：%2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    return true;
}

namespace {

// Reads the sheet data of common files straight from the bytes. Anything it
// does not expect (prefixes, rich runs, processing instructions, unusual
// entities or white space) makes it give up, and the XML reader takes over.
class FastSheetScanner
{
public:
    FastSheetScanner(const char* begin, const char* end)
        : p(begin)
        , e(end)
    { }

    struct Attribute
    {
        const char* name;
        int nameLength;
        const char* value;
        int valueLength;
    };

    bool atEnd()
    {
        skipSpaceAndComments();
        return p >= e;
    }

    // At "<name": reads the start tag; selfClosing tells whether it was "<name/>".
    bool startTag(const char* name, QVarLengthArray<Attribute, 8>& attributes, bool& selfClosing)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        if (e - p < n + 2 || p[0] != '<' || memcmp(p + 1, name, size_t(n)) != 0)
            return false;
        const char after = p[n + 1];
        if (after != '>' && after != '/' && !isSpace(after))
            return false;
        p += n + 1;
        attributes.clear();
        for (;;) {
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e)
                return false;
            if (*p == '>') {
                ++p;
                selfClosing = false;
                return true;
            }
            if (*p == '/') {
                if (p + 1 >= e || p[1] != '>')
                    return false;
                p += 2;
                selfClosing = true;
                return true;
            }
            const char* nameStart = p;
            while (p < e && *p != '=' && !isSpace(*p) && *p != '>' && *p != '/')
                ++p;
            const char* nameEnd = p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || *p != '=' || nameEnd == nameStart)
                return false;
            ++p;
            while (p < e && isSpace(*p))
                ++p;
            if (p >= e || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char* valueStart = p;
            while (p < e && *p != quote) {
                if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r')
                    return false;
                ++p;
            }
            if (p >= e)
                return false;
            attributes.append(Attribute{nameStart, int(nameEnd - nameStart), valueStart, int(p - valueStart)});
            ++p;
        }
    }

    bool peekStart(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        return e - p >= n + 2 && p[0] == '<' && memcmp(p + 1, name, size_t(n)) == 0
               && (p[n + 1] == '>' || p[n + 1] == '/' || isSpace(p[n + 1]));
    }

    bool endTag(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        if (e - p < n + 3 || p[0] != '<' || p[1] != '/' || memcmp(p + 2, name, size_t(n)) != 0)
            return false;
        p += n + 2;
        while (p < e && isSpace(*p))
            ++p;
        if (p >= e || *p != '>')
            return false;
        ++p;
        return true;
    }

    bool peekEnd(const char* name)
    {
        skipSpaceAndComments();
        const int n = int(qstrlen(name));
        return e - p >= n + 3 && p[0] == '<' && p[1] == '/' && memcmp(p + 2, name, size_t(n)) == 0;
    }

    // The text up to the next "<", with its entities decoded.
    bool text(QString& out)
    {
        const char* start = p;
        bool entities = false;
        while (p < e && *p != '<') {
            if (*p == '&')
                entities = true;
            else if (*p == '\r' || (*p == ']' && e - p >= 3 && p[1] == ']' && p[2] == '>'))
                return false;
            ++p;
        }
        if (p >= e)
            return false;
        return decode(start, p, entities, out);
    }

    static bool decode(const char* b, const char* end, bool entities, QString& out)
    {
        if (!entities) {
            out = QString::fromUtf8(b, int(end - b));
            return true;
        }
        QByteArray bytes;
        bytes.reserve(int(end - b));
        while (b < end) {
            if (*b != '&') {
                bytes.append(*b++);
                continue;
            }
            const char* semi = static_cast<const char*>(memchr(b, ';', size_t(end - b)));
            if (!semi)
                return false;
            const QByteArray name(b + 1, int(semi - b - 1));
            if (name == "amp")
                bytes.append('&');
            else if (name == "lt")
                bytes.append('<');
            else if (name == "gt")
                bytes.append('>');
            else if (name == "quot")
                bytes.append('"');
            else if (name == "apos")
                bytes.append('\'');
            else if (name.startsWith('#')) {
                bool ok = false;
                const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code < 0x20 && code != 9 && code != 10 && code != 13)
                    || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
                    return false;
                const char32_t c32 = char32_t(code);
                bytes.append(QString::fromUcs4(&c32, 1).toUtf8());
            } else {
                return false;
            }
            b = semi + 1;
        }
        out = QString::fromUtf8(bytes);
        return true;
    }

    static bool is(const Attribute& a, const char* name)
    {
        const int n = int(qstrlen(name));
        return a.nameLength == n && memcmp(a.name, name, size_t(n)) == 0;
    }

    static bool value(const Attribute& a, QString& out)
    {
        const char* end = a.value + a.valueLength;
        return decode(a.value, end, memchr(a.value, '&', size_t(a.valueLength)) != nullptr, out);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpaceAndComments()
    {
        for (;;) {
            while (p < e && isSpace(*p))
                ++p;
            if (e - p >= 4 && memcmp(p, "<!--", 4) == 0) {
                const char* close = p + 4;
                while (close + 3 <= e && memcmp(close, "-->", 3) != 0)
                    ++close;
                if (close + 3 > e) {
                    p = e;
                    return;
                }
                p = close + 3;
                continue;
            }
            return;
        }
    }

    const char* p;
    const char* e;
};

} // namespace

bool Worksheet::readSheetDataFast(const char* begin, const char* end)
{
    FastSheetScanner scan(begin, end);
    LoadState state;
    QVarLengthArray<FastSheetScanner::Attribute, 8> attrs;
    QString what;
    QString value;
    while (!scan.atEnd()) {
        bool selfClosing = false;
        if (!scan.startTag("row", attrs, selfClosing))
            return false;
        RowAttributes ra;
        for (const auto& a : attrs) {
            QString* target = FastSheetScanner::is(a, "r")              ? &ra.r
                              : FastSheetScanner::is(a, "ht")           ? &ra.ht
                              : FastSheetScanner::is(a, "hidden")       ? &ra.hidden
                              : FastSheetScanner::is(a, "customFormat") ? &ra.customFormat
                              : FastSheetScanner::is(a, "s")            ? &ra.s
                              : FastSheetScanner::is(a, "outlineLevel") ? &ra.outlineLevel
                              : FastSheetScanner::is(a, "collapsed")    ? &ra.collapsed
                                                                        : nullptr;
            if (target && !FastSheetScanner::value(a, *target))
                return false;
        }
        int row = 0;
        RowInfo* info = startRow(state, ra, row, &what);
        if (!info)
            return false;
        if (selfClosing)
            continue;
        int lastColumn = 0;
        while (!scan.peekEnd("row")) {
            bool cellClosed = false;
            if (!scan.startTag("c", attrs, cellClosed))
                return false;
            CellData d;
            d.column = lastColumn + 1;
            for (const auto& a : attrs) {
                if (FastSheetScanner::is(a, "r")) {
                    int refRow = 0;
                    const QString ref = QString::fromLatin1(a.value, a.valueLength);
                    if (!parseCellPosition(QStringRef(&ref), refRow, d.column) || refRow != row)
                        return false;
                } else if (FastSheetScanner::is(a, "s")) {
                    d.style = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                } else if (FastSheetScanner::is(a, "t")) {
                    const QString t = QString::fromLatin1(a.value, a.valueLength);
                    d.type = CellData::typeOf(QStringRef(&t));
                }
            }
            lastColumn = d.column;
            while (!cellClosed && !scan.peekEnd("c")) {
                bool closed = false;
                if (scan.peekStart("v")) {
                    if (!scan.startTag("v", attrs, closed))
                        return false;
                    d.hasV = true;
                    if (!closed && (!scan.text(d.v) || !scan.endTag("v")))
                        return false;
                } else if (scan.peekStart("f")) {
                    if (!scan.startTag("f", attrs, closed))
                        return false;
                    for (const auto& a : attrs) {
                        if (FastSheetScanner::is(a, "t")) {
                            if (!FastSheetScanner::value(a, d.fType))
                                return false;
                        } else if (FastSheetScanner::is(a, "ref")) {
                            if (!FastSheetScanner::value(a, d.fRef))
                                return false;
                        } else if (FastSheetScanner::is(a, "si")) {
                            d.si = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                        }
                    }
                    d.hasF = true;
                    if (!closed && (!scan.text(d.fText) || !scan.endTag("f")))
                        return false;
                } else if (scan.peekStart("is")) {
                    if (!scan.startTag("is", attrs, closed))
                        return false;
                    while (!closed && !scan.peekEnd("is")) {
                        bool textClosed = false;
                        if (!scan.startTag("t", attrs, textClosed))
                            return false;
                        if (!textClosed) {
                            if (!scan.text(value) || !scan.endTag("t"))
                                return false;
                            d.inlineText += XmlWriter::unescaped(value);
                        }
                    }
                    if (!closed && !scan.endTag("is"))
                        return false;
                } else {
                    return false;
                }
            }
            if (!cellClosed && !scan.endTag("c"))
                return false;
            if (!storeCell(state, row, *info, d, &what))
                return false;
        }
        if (!scan.endTag("row"))
            return false;
    }
    finishSheetData(state);
    return true;
}

void Worksheet::clearLoaded()
{
    for (auto& row : m_rows)
        for (auto& entry : row.second.cells)
            delete entry.second;
    m_rows.clear();
    m_columns.clear();
    m_merges.clear();
    m_pageMargins.clear();
    m_pageSetup.clear();
    m_segments.clear();
    m_minRow = m_minColumn = m_maxRow = m_maxColumn = 0;
    m_defaultRowHeight = 15;
    m_defaultColumnWidth = 8.43;
    m_hasDefaultColumnWidth = false;
    m_rootOpenEnd = m_rootCloseBegin = -1;
}

// ---------------------------------------------------------------- saving

void Worksheet::writeSheetData(QByteArray& out, const QByteArray& p, const Sink& flush) const
{
    constexpr int FlushSize = 1 << 22;
    out.reserve(out.size()
                + int(qMin<qint64>(qint64(m_rows.size()) * 64 * qMax(1, m_maxColumn), FlushSize + (1 << 20))));
    XmlWriter w(out);
    w.raw("<").raw(p).raw("sheetData>");
    QByteArray rowText;
    for (const auto& entry : m_rows) {
        const int row = entry.first;
        const RowInfo& info = entry.second;
        const bool hasAttributes
            = info.height >= 0 || info.hidden || info.style > 0 || info.outlineLevel > 0 || info.collapsed;
        if (info.cells.empty() && !hasAttributes)
            continue;
        rowText = QByteArray::number(row);
        w.raw("<").raw(p).raw("row r=\"").raw(rowText).raw("\"");
        if (info.height >= 0)
            w.attrNumber("ht", info.height).raw(" customHeight=\"1\"");
        if (info.hidden)
            w.raw(" hidden=\"1\"");
        if (info.style > 0)
            w.attr("s", info.style).raw(" customFormat=\"1\"");
        if (info.outlineLevel > 0)
            w.attr("outlineLevel", info.outlineLevel);
        if (info.collapsed)
            w.raw(" collapsed=\"1\"");
        if (info.cells.empty()) {
            w.raw("/>");
            continue;
        }
        w.raw(">");
        for (const auto& ce : info.cells) {
            const Cell* cell = ce.second;
            out.append('<').append(p).append("c r=\"");
            appendColumnName(out, ce.first);
            out.append(rowText).append('"');
            if (cell->styleNumber() > 0)
                w.attr("s", cell->styleNumber());
            const QVariant value = cell->value();
            const Cell::CellType type = cell->cellType();
            const bool isText = type == Cell::SharedStringType || type == Cell::InlineStringType;
            if (cell->hasFormula()) {
                const CellFormula f = cell->formula();
                const bool textResult = type == Cell::StringType || isText;
                if (textResult)
                    w.raw(" t=\"str\"");
                else if (type == Cell::BooleanType)
                    w.raw(" t=\"b\"");
                else if (type == Cell::ErrorType)
                    w.raw(" t=\"e\"");
                w.raw("><").raw(p).raw("f");
                if (f.formulaType() == CellFormula::ArrayType && f.reference().isValid())
                    w.raw(" t=\"array\"").attr("ref", f.reference().toString());
                w.raw(">").text(f.formulaText()).raw("</").raw(p).raw("f>");
                if (value.isValid() && !value.isNull()) {
                    w.raw("<").raw(p).raw("v>");
                    if (type == Cell::BooleanType)
                        w.raw(value.toBool() ? "1" : "0");
                    else if (textResult || type == Cell::ErrorType)
                        w.text(value.toString());
                    else
                        w.number(value.toDouble());
                    w.raw("</").raw(p).raw("v>");
                }
                w.raw("</").raw(p).raw("c>");
                continue;
            }
            if (!value.isValid() || value.isNull()) {
                w.raw("/>");
                continue;
            }
            switch (type) {
            case Cell::BooleanType:
                w.raw(" t=\"b\"><").raw(p).raw("v>").raw(value.toBool() ? "1" : "0").raw("</").raw(p).raw("v>");
                break;
            case Cell::ErrorType:
                w.raw(" t=\"e\"><").raw(p).raw("v>").text(value.toString()).raw("</").raw(p).raw("v>");
                break;
            case Cell::SharedStringType:
            case Cell::InlineStringType:
            case Cell::StringType:
            case Cell::CustomType: {
                const QString text = value.toString();
                const int si = cell->sharedStringIndex();
                if (si >= 0 && m_book && si < m_book->sharedStrings.size() && m_book->sharedStrings.at(si) == text) {
                    w.raw(" t=\"s\"><").raw(p).raw("v>").integer(si).raw("</").raw(p).raw("v>");
                    break;
                }
                w.raw(" t=\"inlineStr\"><").raw(p).raw("is>");
                const RichString rich = cell->isRichString() ? cell->richString() : RichString();
                if (rich.isRichString()) {
                    for (int i = 0; i < rich.fragmentCount(); ++i) {
                        w.raw("<").raw(p).raw("r>");
                        if (!rich.fragmentPropertiesXml(i).isEmpty()) {
                            w.raw(XmlWriter::withPrefix(rich.fragmentPropertiesXml(i).toUtf8(), p));
                        } else if (rich.fragmentFormat(i).isValid()) {
                            const Format f = rich.fragmentFormat(i);
                            QByteArray props;
                            XmlWriter pw(props);
                            pw.raw("<rPr>");
                            if (f.fontBold())
                                pw.raw("<b/>");
                            if (f.fontItalic())
                                pw.raw("<i/>");
                            if (f.fontSize() > 0)
                                pw.raw("<sz").attrNumber("val", f.fontSize()).raw("/>");
                            if (f.fontColor().isValid())
                                pw.raw("<color rgb=\"")
                                    .raw(f.fontColor().name(QColor::HexArgb).mid(1).toUpper().toLatin1())
                                    .raw("\"/>");
                            if (!f.fontName().isEmpty())
                                pw.raw("<rFont").attr("val", f.fontName()).raw("/>");
                            pw.raw("</rPr>");
                            w.raw(XmlWriter::withPrefix(props, p));
                        }
                        w.raw("<")
                            .raw(p)
                            .raw("t xml:space=\"preserve\">")
                            .text(rich.fragmentText(i))
                            .raw("</")
                            .raw(p)
                            .raw("t></")
                            .raw(p)
                            .raw("r>");
                    }
                } else {
                    w.raw("<").raw(p).raw("t");
                    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
                        w.raw(" xml:space=\"preserve\"");
                    w.raw(">").text(text).raw("</").raw(p).raw("t>");
                }
                w.raw("</").raw(p).raw("is>");
                break;
            }
            case Cell::NumberType:
            default:
                w.raw("><").raw(p).raw("v>").number(value.toDouble()).raw("</").raw(p).raw("v>");
                break;
            }
            w.raw("</").raw(p).raw("c>");
        }
        w.raw("</").raw(p).raw("row>");
        if (out.size() > FlushSize)
            flush(out);
    }
    w.raw("</").raw(p).raw("sheetData>");
}

void Worksheet::generate(QByteArray& out, const QString& name, const QByteArray& p, const Sink& flush) const
{
    XmlWriter w(out);
    if (name == QLatin1String("dimension")) {
        const CellRange dim = dimension();
        w.raw("<").raw(p).raw("dimension").attr("ref", dim.isValid() ? dim.toString() : QStringLiteral("A1")).raw("/>");
    } else if (name == QLatin1String("sheetViews")) {
        w.raw("<")
            .raw(p)
            .raw("sheetViews><")
            .raw(p)
            .raw("sheetView workbookViewId=\"0\"/></")
            .raw(p)
            .raw("sheetViews>");
    } else if (name == QLatin1String("sheetFormatPr")) {
        w.raw("<").raw(p).raw("sheetFormatPr");
        if (m_hasDefaultColumnWidth)
            w.attrNumber("defaultColWidth", m_defaultColumnWidth);
        w.attrNumber("defaultRowHeight", m_defaultRowHeight).raw("/>");
    } else if (name == QLatin1String("cols")) {
        if (m_columns.isEmpty())
            return;
        w.raw("<").raw(p).raw("cols>");
        for (const ColumnInfo& c : m_columns) {
            w.raw("<")
                .raw(p)
                .raw("col")
                .attr("min", c.first)
                .attr("max", c.last)
                .attrNumber("width", c.width >= 0 ? c.width : m_defaultColumnWidth);
            if (c.style >= 0)
                w.attr("style", c.style);
            if (c.hidden)
                w.raw(" hidden=\"1\"");
            if (c.bestFit)
                w.raw(" bestFit=\"1\"");
            if (c.width >= 0)
                w.raw(" customWidth=\"1\"");
            if (c.outlineLevel > 0)
                w.attr("outlineLevel", c.outlineLevel);
            if (c.collapsed)
                w.raw(" collapsed=\"1\"");
            w.raw("/>");
        }
        w.raw("</").raw(p).raw("cols>");
    } else if (name == QLatin1String("sheetData")) {
        writeSheetData(out, p, flush);
    } else if (name == QLatin1String("mergeCells")) {
        if (m_merges.isEmpty())
            return;
        w.raw("<").raw(p).raw("mergeCells").attr("count", m_merges.size()).raw(">");
        for (const CellRange& range : m_merges)
            w.raw("<").raw(p).raw("mergeCell").attr("ref", range.toString()).raw("/>");
        w.raw("</").raw(p).raw("mergeCells>");
    } else if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
        const Attributes& attrs = name == QLatin1String("pageMargins") ? m_pageMargins : m_pageSetup;
        if (attrs.isEmpty())
            return;
        w.raw("<").raw(p).raw(name.toLatin1());
        for (const auto& a : attrs)
            w.attr(a.first.toUtf8().constData(), a.second);
        w.raw("/>");
    }
}

QByteArray Worksheet::save(const QByteArray& original) const
{
    QByteArray whole;
    save(original, [&whole](QByteArray& piece) {
        whole.append(piece);
        piece.clear();
    });
    return whole;
}

void Worksheet::save(const QByteArray& original, const Sink& sink) const
{
    const bool keepLayout = !original.isEmpty() && m_rootOpenEnd > 0 && m_rootCloseBegin >= m_rootOpenEnd
                            && m_rootCloseBegin <= original.size();
    if (!original.isEmpty() && keepLayout && !m_modified) {
        QByteArray same = original;
        sink(same);
        return;
    }
    QStringList generated = {QStringLiteral("dimension"), QStringLiteral("cols"), QStringLiteral("sheetData"),
                             QStringLiteral("mergeCells")};
    if (!keepLayout || m_pageModified)
        generated << QStringLiteral("pageMargins") << QStringLiteral("pageSetup");
    if (!keepLayout || m_formatModified)
        generated << QStringLiteral("sheetFormatPr");
    if (!keepLayout)
        generated << QStringLiteral("sheetViews");
    const QByteArray p = keepLayout && !m_prefix.isEmpty() ? m_prefix.toUtf8() + ":" : QByteArray();

    struct Piece
    {
        double order;
        int sequence;
        QByteArray text;
        QString generated;
    };
    QVector<Piece> pieces;
    int sequence = 0;
    if (keepLayout) {
        double previous = -1;
        for (const Segment& seg : m_segments) {
            const int order = orderOf(seg.name);
            if (generated.contains(seg.name))
                continue;
            const double key = order >= 0 ? order : previous + 0.5;
            previous = order >= 0 ? order : previous;
            pieces.append(Piece{key, sequence++, original.mid(seg.begin, seg.end - seg.begin), QString()});
        }
    }
    for (const QString& name : qAsConst(generated))
        pieces.append(Piece{double(orderOf(name)), sequence++, QByteArray(), name});
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
    QByteArray out;
    if (keepLayout) {
        out = original.left(m_rootOpenEnd);
    } else {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    }
    for (const Piece& piece : qAsConst(pieces)) {
        if (piece.generated.isEmpty())
            out.append(piece.text);
        else
            generate(out, piece.generated, p, sink);
    }
    if (keepLayout)
        out.append(original.mid(m_rootCloseBegin));
    else
        out.append("</worksheet>");
    sink(out);
}

} // namespace QXlsx
