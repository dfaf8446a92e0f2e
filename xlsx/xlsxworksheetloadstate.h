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
    // Each cell of a shared formula gets a copy of its first cell's formula,
    // moved along: a few bytes of a part naming one long formula in every
    // cell could otherwise make gigabytes of text. Far more than the shared
    // formulas of any sheet a person makes.
    static constexpr qint64 MaxSharedFormulaText = 64 * 1024 * 1024;
    qint64 sharedFormulaText = 0;

    // Gives cell the formula of master moved to (row, column); false, with
    // what saying why, once the sheet's shared formulas pass their bound.
    bool share(const SharedMaster& master, int row, int column, Cell* cell, QString* what)
    {
        sharedFormulaText += master.text.size();
        if (sharedFormulaText > MaxSharedFormulaText) {
            *what = QStringLiteral("共享公式展开的文字过多（超过%1个字符）").arg(MaxSharedFormulaText);
            return false;
        }
        cell->setFormula(CellFormula(FormulaScanner::shareShift(master.text, row - master.row, column - master.column)));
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
