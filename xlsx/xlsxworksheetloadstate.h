#ifndef XLSXWORKSHEETLOADSTATE_H
#define XLSXWORKSHEETLOADSTATE_H

// What the two readers of the sheet data (the XML reader and the byte scanner)
// share while they load a sheet part; included by the loading sources only.

#include "xlsxcell.h"
#include "xlsxcellformula.h"
#include "xlsxformulascanner.h"
#include "xlsxrichstring.h"
#include "xlsxworksheet.h"

#include <QHash>
#include <QString>
#include <QStringRef>
#include <QVector>

#include <memory>

namespace QXlsx {

// The code of character i of a text as bytes (Latin-1) or as UTF-16.
inline ushort codeAt(const char* text, int i)
{
    return uchar(text[i]);
}
inline ushort codeAt(const QChar* text, int i)
{
    return text[i].unicode();
}

// Parses "B12" without allocating; false when it is no cell position.
template <typename Char>
bool parseCellPosition(const Char* text, int n, int& row, int& column)
{
    int i = 0;
    column = 0;
    while (i < n && codeAt(text, i) >= 'A' && codeAt(text, i) <= 'Z' && i < 3)
        column = column * 26 + (codeAt(text, i++) - 'A' + 1);
    if (i == 0 || i == n)
        return false;
    qint64 value = 0;
    for (int j = i; j < n; ++j) {
        const ushort u = codeAt(text, j);
        if (u < '0' || u > '9' || j - i >= 8)
            return false;
        value = value * 10 + (u - '0');
    }
    row = int(value);
    return row >= 1 && row <= MaxRowCount && column >= 1 && column <= MaxColumnCount;
}

inline bool parseCellPosition(const QStringRef& text, int& row, int& column)
{
    return parseCellPosition(text.unicode(), text.size(), row, column);
}

// A whole number of one to nine decimal digits and nothing else (no sign,
// no white space), as the files write indexes and most numbers; false for
// anything else, which the callers read the general way.
template <typename Char>
bool parsePlainIndex(const Char* text, int n, int& value)
{
    if (n < 1 || n > 9)
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = codeAt(text, i);
        if (u < '0' || u > '9')
            return false;
        v = v * 10 + (u - '0');
    }
    value = v;
    return true;
}

// Whether the bytes from openEnd up to close are the whole content of a
// sheetData element directly inside the document element, whose start tag
// begins at open: the XML reader has read the rest of the part already.
bool isSheetDataContent(const QByteArray& xml, qint64 open, qint64 openEnd, qint64 close);

struct Worksheet::LoadState
{
    explicit LoadState(LoadBudget& b)
        : budget(b)
    { }

    struct SharedMaster
    {
        // Without a leading "=".
        QString text;
        int row;
        int column;
        // Its references and the length of the rest of its text, found when
        // a cell first shares it: how long a moved copy is, told without
        // making it.
        struct Reference
        {
            qint32 row;
            qint16 column;
            quint8 rowAbsolute;
            quint8 columnAbsolute;
        };
        std::shared_ptr<const QVector<Reference>> references;
        qint64 rest = 0;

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
            qint64 length = rest;
            for (const Reference& r : *references) {
                const qint64 row = r.rowAbsolute ? r.row : qint64(r.row) + rowOffset;
                const qint64 column = r.columnAbsolute ? r.column : qint64(r.column) + columnOffset;
                if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount) {
                    length += 5; // "#REF!"
                    continue;
                }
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
    struct Pending
    {
        Cell* cell;
        int row;
        int column;
        int si;
    };
    LoadBudget& budget;
    QHash<int, SharedMaster> masters;
    QVector<Pending> pending;
    int lastRow = 0;

    // Gives cell the formula of the shared formula si moved to (row,
    // column); false, with what saying why, once the formulas that shared
    // formulas give pass their bound. Nothing is built for the formula but
    // the cell: its text is the master's until someone reads it.
    bool share(int si, int row, int column, Cell* cell, QString* what)
    {
        SharedMaster& master = masters[si];
        if (!master.references)
            master.findReferences();
        const int rowOffset = row - master.row;
        const int columnOffset = column - master.column;
        budget.sharedFormulaText += master.sharedLength(rowOffset, columnOffset);
        if (budget.sharedFormulaText > budget.maxSharedFormulaText) {
            *what = QStringLiteral("共享公式展开的文字过多（超过%1个字符）").arg(budget.maxSharedFormulaText);
            return false;
        }
        cell->setFormula(CellFormula::shared(master.text, rowOffset, columnOffset));
        return true;
    }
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

    // t as bytes (QLatin1String) or as text (QStringRef).
    template <typename Text>
    static Type typeOf(const Text& t)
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

} // namespace QXlsx

#endif
