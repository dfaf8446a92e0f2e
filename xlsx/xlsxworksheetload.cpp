#include "xlsxworksheet.h"

#include "xlsxbytescanner.h"
#include "xlsxcellformula.h"
#include "xlsxpartlayout.h"
#include "xlsxworkbook.h"
#include "xlsxworksheetloadstate.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

#include <QHash>

#include <algorithm>
#include <memory>

// Loading a sheet part: the parts around the sheet data and the sheet data
// itself through the XML reader, and the steps both sheet data readers share.

namespace QXlsx {

QString Worksheet::sheetError(const QString& what, int row, int column)
{
    const QString place = column > 0 ? QStringLiteral("（第%1行第%2列）").arg(row).arg(column)
                          : row > 0  ? QStringLiteral("（第%1行）").arg(row)
                                     : QString();
    return QStringLiteral("工作表数据错误") + place + QStringLiteral("：") + what;
}

namespace {

QString partError(const XmlReader& reader)
{
    return QStringLiteral("工作表部件格式错误（第%1行）：%2")
        .arg(QString::number(reader.lineNumber()), reader.errorString());
}

} // namespace

bool isSheetDataContent(const QByteArray& xml, qint64 open, qint64 openEnd, qint64 close)
{
    bool found = false;
    PartLayout layout;
    layout.scan(
        xml,
        [&](QLatin1String name, qint64 begin, qint64 end) {
            found = found || (name == QLatin1String("sheetData") && begin == open && end == close + 12);
        },
        openEnd, close);
    return found;
}

bool Worksheet::load(const QByteArray& xml, QString* error, SheetDataReader reader, QString* refusal,
                     LoadBudget* budget)
{
    QString refused;
    if (!refusal)
        refusal = &refused;
    refusal->clear();
    LoadBudget own;
    if (!budget)
        budget = &own;
    const LoadBudget::Scope measured(budget);
    // What a reading handed over to the other reader counted is not spent.
    const LoadBudget before = *budget;
    // Common files: the part with its sheet data cut out is read by the XML
    // reader, which checks it; when that reader finds the cut to be the whole
    // content of the sheet's one sheetData element, of a UTF-8 part, the
    // sheet data itself is read straight from the bytes by a scanner that
    // knows no entities of its own and nests no deeper than a cell's text.
    if (reader != SheetDataReader::XmlReader) {
        const int open = xml.indexOf("<sheetData");
        if (open >= 0 && open + 10 < xml.size() && (xml.at(open + 10) == '>' || xml.at(open + 10) == ' ')) {
            const int openEnd = xml.indexOf('>', open) + 1;
            const int close = xml.indexOf("</sheetData>", openEnd);
            if (openEnd > 0 && xml.at(openEnd - 2) != '/' && close > openEnd) {
                bool utf8 = false;
                if (loadParts(xml, openEnd, close, error, refusal, &utf8, *budget)) {
                    const bool cutIsSheetData = utf8 && isSheetDataContent(xml, open, openEnd, close);
                    QString refused;
                    if (utf8 && cutIsSheetData
                        && readSheetDataFast(xml.constData() + openEnd, xml.constData() + close, *budget, &refused))
                        return true;
                    if (!refused.isEmpty()) {
                        // Refused for what it builds: so it would be by the XML reader.
                        clearLoaded();
                        *error = refused;
                        return false;
                    }
                } else if (!refusal->isEmpty()) {
                    // Refused for what lies around the sheet data: so is the whole part.
                    return false;
                }
                clearLoaded();
                *budget = before;
            }
        }
        if (reader == SheetDataReader::ByteScanner) {
            *error = QStringLiteral("工作表数据不是字节读取所处理的常见形式");
            return false;
        }
    }
    error->clear();
    return loadParts(xml, -1, -1, error, refusal, nullptr, *budget);
}

bool Worksheet::loadParts(const QByteArray& xml, qint64 cutBegin, qint64 cutEnd, QString* error, QString* refusal,
                          bool* utf8, LoadBudget& budget)
{
    // Read piece by piece, without the sheet data when it is cut out and
    // without white space between elements past its first bytes.
    XmlReader reader(xml, XmlPartDevice::Range{cutBegin, cutEnd});
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (utf8 && reader.tokenType() == QXmlStreamReader::StartDocument)
            *utf8 = ByteScanner::readsEncoding(reader.documentEncoding());
        if (!reader.isStartElement())
            continue;
        // Elements of other names, however many, are passed over as they come.
        const QStringRef name = reader.name();
        if (!rootSeen) {
            rootSeen = true;
            if (name != QLatin1String("worksheet")) {
                *error = QStringLiteral("工作表部件的根元素不是 worksheet");
                return false;
            }
            m_prefix = reader.prefix().toString();
            continue;
        }
        if (name == QLatin1String("sheetFormatPr")) {
            const QXmlStreamAttributes a = reader.attributes();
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
            if (!readSheetData(reader, error, budget)) {
                *refusal = reader.refusal();
                if (!refusal->isEmpty())
                    *error = *refusal;
                return false;
            }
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
                        *error = sheetError(
                            QStringLiteral("合并区域无效：%1").arg(reader.attributes().value(QLatin1String("ref"))),
                            0);
                        return false;
                    }
                    if (!budget.take(LoadBudget::MergeCost)) {
                        *error = sheetError(budget.overMemory(), 0);
                        return false;
                    }
                    m_merges.append(range);
                }
                reader.skipCurrentElement();
            }
        } else if (name == QLatin1String("pageMargins") || name == QLatin1String("pageSetup")) {
            Attributes& target = name == QLatin1String("pageMargins") ? m_pageMargins : m_pageSetup;
            const QXmlStreamAttributes a = reader.attributes();
            for (const QXmlStreamAttribute& attr : a)
                target.append({attr.qualifiedName().toString(), attr.value().toString()});
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (reader.hasError()) {
        *refusal = reader.refusal();
        *error = refusal->isEmpty() ? partError(reader) : *refusal;
        return false;
    }
    if (!rootSeen) {
        *error = QStringLiteral("工作表部件为空");
        return false;
    }
    m_modified = false;
    return true;
}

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
    auto found = m_rows.find(row);
    if (found == m_rows.end()) {
        if (!state.budget.take(LoadBudget::RowCost)) {
            *what = state.budget.overMemory();
            return nullptr;
        }
        found = m_rows.emplace(row, RowInfo()).first;
    }
    RowInfo& info = found->second;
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
    if (++state.budget.cells > state.budget.maxCells) {
        *what = QStringLiteral("单元格过多（超过%1个）").arg(state.budget.maxCells);
        return false;
    }
    // What the cell will hold, counted before it is made.
    LoadBudget& budget = state.budget;
    if (d.v.size() > budget.maxCellText || d.fText.size() > budget.maxCellText
        || d.inlineText.size() > budget.maxCellText) {
        *what = budget.overCellText();
        return false;
    }
    qint64 cost = LoadBudget::CellCost;
    if (d.type == CellData::Inline)
        cost += LoadBudget::textCost(d.inlineText.size()) + d.rich.fragmentCount() * LoadBudget::RunCost;
    else if (d.type != CellData::Shared && d.type != CellData::Bool && (d.type != CellData::Number || d.v.size() > 24))
        cost += LoadBudget::textCost(d.v.size());
    if (d.hasF)
        cost += LoadBudget::FormulaCost + LoadBudget::textCost(d.fText.size() + d.fRef.size());
    if (!budget.take(cost)) {
        *what = budget.overMemory();
        return false;
    }
    auto cell = std::make_unique<Cell>(QVariant(), Cell::NumberType, this, qMax(0, d.style));
    switch (d.type) {
    case CellData::Shared: {
        int index = 0;
        bool ok = parsePlainIndex(d.v.constData(), d.v.size(), index);
        if (!ok)
            index = d.v.toInt(&ok);
        if (!ok || !m_book || index < 0 || index >= m_book->sharedStrings.size()) {
            *what = QStringLiteral("共享字符串索引无效");
            return false;
        }
        // Its runs, if any, stay in the table: the cell finds them by index.
        cell->setValue(m_book->sharedStrings.at(index), Cell::SharedStringType);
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
            int whole = 0;
            bool ok = parsePlainIndex(d.v.constData(), d.v.size(), whole);
            const double number = ok ? whole : d.v.toDouble(&ok);
            if (ok)
                cell->setValue(number, Cell::NumberType);
            else
                cell->setValue(d.v, Cell::StringType);
        }
        break;
    }
    const int column = d.column;
    // Rows taken as they are read keep no formulas: a shared formula's
    // cells could not wait for its first one.
    if (d.hasF && !m_rowRead) {
        if (d.fType == QLatin1String("shared") && d.si >= 0) {
            if (!d.fText.isEmpty()) {
                const CellFormula own(d.fText);
                state.masters.insert(d.si, LoadState::SharedMaster{own.formulaText(), row, column, nullptr, 0});
                cell->setFormula(own);
            } else if (state.masters.contains(d.si)) {
                if (!state.share(d.si, row, column, cell.get(), what))
                    return false;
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

bool Worksheet::finishSheetData(LoadState& state, QString* what, int* row)
{
    for (auto& entry : m_rows)
        entry.second.cells.shrink_to_fit();
    for (const LoadState::Pending& p : qAsConst(state.pending)) {
        // A shared formula whose first cell came later, or never: expand or drop it.
        if (state.masters.contains(p.si) && !state.share(p.si, p.row, p.column, p.cell, what)) {
            *row = p.row;
            return false;
        }
    }
    return true;
}

bool Worksheet::readSheetData(XmlReader& reader, QString* error, LoadBudget& budget)
{
    LoadState state(budget);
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
            // The row, or when its own number is unusable, the row after the last one read.
            *error = sheetError(what, row);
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
                    *error = sheetError(QStringLiteral("单元格位置无效：%1").arg(cellRef), row);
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
                        bool tooLong = false;
                        if (reader.name() == QLatin1String("t")) {
                            d.inlineText += XmlWriter::unescaped(reader.readElementText());
                        } else if (reader.name() == QLatin1String("r")) {
                            d.hasRuns = true;
                            const RichString run = RichString::readRun(
                                reader, theme, budget.maxCellText - d.inlineText.size(), &tooLong);
                            d.inlineText += run.toPlainText();
                            d.rich.append(run);
                        } else {
                            reader.skipCurrentElement();
                        }
                        // Its pieces count toward the bound of a cell's text as they are read.
                        if (tooLong || d.inlineText.size() > budget.maxCellText) {
                            *error = sheetError(budget.overCellText(), row, d.column);
                            return false;
                        }
                    }
                } else {
                    reader.skipCurrentElement();
                }
            }
            if (reader.hasError())
                break;
            if (!storeCell(state, row, *info, d, &what)) {
                const bool columnValid = d.column >= 1 && d.column <= MaxColumnCount;
                *error = sheetError(what, row, columnValid ? d.column : 0);
                return false;
            }
        }
        if (!reader.hasError() && !rowRead(state, row, &what)) {
            *error = sheetError(what, row);
            return false;
        }
    }
    if (reader.hasError()) {
        // The sheet row being read, when there is one.
        *error = state.lastRow > 0 ? QStringLiteral("工作表数据格式错误（第%1行）：%2")
                                         .arg(QString::number(state.lastRow), reader.errorString())
                                   : partError(reader);
        return false;
    }
    int failedRow = 0;
    if (!finishSheetData(state, &what, &failedRow)) {
        *error = sheetError(what, failedRow);
        return false;
    }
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
    m_minRow = m_minColumn = m_maxRow = m_maxColumn = 0;
    m_defaultRowHeight = 15;
    m_defaultColumnWidth = 8.43;
    m_hasDefaultColumnWidth = false;
}

} // namespace QXlsx
