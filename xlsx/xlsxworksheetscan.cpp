/*
 * Reads a worksheet's rows straight from the bytes of its sheetData, without an XML reader. A
 * ByteScanner walks each row and its cells. Row attributes go to startRow, and each cell's style,
 * type, value, formula and inline text, gathered in a CellData, go to storeCell. Each finished row
 * then goes to rowRead. All progress lives in the LoadState, so one state can be fed many byte
 * ranges in order before finishSheetData completes it; readSheetDataFast does both over a single
 * buffer.
 */
#include "xlsxworksheet.h"

#include "xlsxbytescanner.h"
#include "xlsxworksheetloadstate.h"
#include "xlsxxmlwriter.h"

namespace QXlsx {

// Scans the whole range with a fresh LoadState, then completes it. A false from scanRows may leave
// refused empty, since malformed bytes set no message.
bool Worksheet::readSheetDataFast(const char* begin, const char* end, LoadBudget& budget, QString* refused)
{
    LoadState state(budget);
    if (!scanRows(begin, end, state, refused))
        return false;
    QString what;
    int row = 0;
    if (!finishSheetData(state, &what, &row)) {
        *refused = sheetError(what, row);
        return false;
    }
    return true;
}

// There are two kinds of failure. A bare false means markup the scanner cannot follow. A false
// with *refused set means a bound or a callback turned the content down. Because progress is kept
// in state, a later call continues where an earlier one stopped.
bool Worksheet::scanRows(const char* begin, const char* end, LoadState& state, QString* refused)
{
    ByteScanner scan(begin, end);
    LoadBudget& budget = state.budget;
    // A text past the bound of a cell's text is refused before it is copied.
    int row = 0;
    int column = 0;
    // The column is named only when it lies in 1..MaxColumnCount; otherwise 0 reports the row
    // alone.
    const auto refuse = [&](const QString& why) {
        *refused = sheetError(why, row, column >= 1 && column <= MaxColumnCount ? column : 0);
        return false;
    };
    QVarLengthArray<ByteScanner::Attribute, 8> attrs;
    QString what;
    QString value;
    while (!scan.atEnd()) {
        bool selfClosing = false;
        if (!scan.startTag("row", attrs, selfClosing))
            return false;
        RowAttributes ra;
        for (const auto& a : attrs) {
            // Attributes outside this list are ignored, and each listed one fills its own
            // RowAttributes field.
            QString* target = ByteScanner::is(a, "r")              ? &ra.r
                              : ByteScanner::is(a, "ht")           ? &ra.ht
                              : ByteScanner::is(a, "hidden")       ? &ra.hidden
                              : ByteScanner::is(a, "customFormat") ? &ra.customFormat
                              : ByteScanner::is(a, "s")            ? &ra.s
                              : ByteScanner::is(a, "outlineLevel") ? &ra.outlineLevel
                              : ByteScanner::is(a, "collapsed")    ? &ra.collapsed
                                                                        : nullptr;
            if (target)
                ByteScanner::value(a, *target);
        }
        // Reset so that a refusal from startRow or an empty row names no cell's column.
        column = 0;
        RowInfo* info = startRow(state, ra, row, &what);
        if (!info)
            return refuse(what);
        // An empty <row/> is still a read row and passes through rowRead.
        if (selfClosing) {
            if (!rowRead(state, row, &what))
                return refuse(what);
            continue;
        }
        int lastColumn = 0;
        while (!scan.peekEnd("row")) {
            bool cellClosed = false;
            if (!scan.startTag("c", attrs, cellClosed))
                return false;
            CellData d;
            // A cell without r takes the column after the previous cell in the row: after column
            // 3, an r-less cell becomes column 4.
            d.column = lastColumn + 1;
            for (const auto& a : attrs) {
                if (ByteScanner::is(a, "r")) {
                    int refRow = 0;
                    // An r that names a different row than the enclosing one counts as malformed.
                    if (!parseCellPosition(a.value, a.valueLength, refRow, d.column) || refRow != row)
                        return false;
                } else if (ByteScanner::is(a, "s")) {
                    // When the plain index parse fails, toInt decides the style, and it gives 0
                    // for text that is no number.
                    if (!parsePlainIndex(a.value, a.valueLength, d.style))
                        d.style = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                } else if (ByteScanner::is(a, "t")) {
                    d.type = CellData::typeOf(QLatin1String(a.value, a.valueLength));
                }
            }
            lastColumn = d.column;
            column = d.column;
            // The children v, f and is may come in any order and may repeat; a later one
            // overwrites the fields an earlier one set.
            while (!cellClosed && !scan.peekEnd("c")) {
                bool closed = false;
                if (scan.peekStart("v")) {
                    if (!scan.startTag("v", attrs, closed))
                        return false;
                    d.hasV = true;
                    if (!closed && scan.textCharacters() > budget.maxCellText)
                        return refuse(budget.overCellText());
                    if (!closed && (!scan.text(d.v) || !scan.endTag("v")))
                        return false;
                } else if (scan.peekStart("f")) {
                    if (!scan.startTag("f", attrs, closed))
                        return false;
                    for (const auto& a : attrs) {
                        if (ByteScanner::is(a, "t"))
                            ByteScanner::value(a, d.fType);
                        else if (ByteScanner::is(a, "ref"))
                            ByteScanner::value(a, d.fRef);
                        else if (ByteScanner::is(a, "si"))
                            d.si = QByteArray::fromRawData(a.value, a.valueLength).toInt();
                    }
                    d.hasF = true;
                    if (!closed && scan.textCharacters() > budget.maxCellText)
                        return refuse(budget.overCellText());
                    if (!closed && (!scan.text(d.fText) || !scan.endTag("f")))
                        return false;
                } else if (scan.peekStart("is")) {
                    if (!scan.startTag("is", attrs, closed))
                        return false;
                    // Each <t> piece is unescaped and appended. The joined text is checked again
                    // because pieces that each fit the bound can still exceed it together.
                    while (!closed && !scan.peekEnd("is")) {
                        bool textClosed = false;
                        if (!scan.startTag("t", attrs, textClosed))
                            return false;
                        if (!textClosed) {
                            if (scan.textCharacters() > budget.maxCellText)
                                return refuse(budget.overCellText());
                            if (!scan.text(value) || !scan.endTag("t"))
                                return false;
                            d.inlineText += XmlWriter::unescaped(value);
                            if (d.inlineText.size() > budget.maxCellText)
                                return refuse(budget.overCellText());
                        }
                    }
                    if (!closed && !scan.endTag("is"))
                        return false;
                } else {
                    // Any other child of a cell ends the scan as malformed, with no message.
                    return false;
                }
            }
            if (!cellClosed && !scan.endTag("c"))
                return false;
            // The cell is stored only once its end tag has been read, so a cell cut off between
            // windows is never stored half-built.
            if (!storeCell(state, row, *info, d, &what))
                return refuse(what);
        }
        if (!scan.endTag("row"))
            return false;
        // Cleared before rowRead so that its refusal names the row without a cell column.
        column = 0;
        if (!rowRead(state, row, &what))
            return refuse(what);
    }
    return true;
}

} // namespace QXlsx
