#ifndef XLSXSHEETPARSER_H
#define XLSXSHEETPARSER_H

// Reading the parts of a workbook that can be large (a sheet, the shared
// strings) as their text streams by; included by the loading sources only.

#include "xlsxcellrange.h"
#include "xlsxcellreference.h"
#include "xlsxloadbudget.h"
#include "xlsxrichstring.h"

#include <QColor>
#include <QPair>
#include <QString>
#include <QStringRef>
#include <QVector>

#include <functional>

namespace QXlsx {

class PartText;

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

// The attributes of an element, by qualified name, as the file gives them.
using ElementAttributes = QVector<QPair<QString, QString>>;

// The attributes of a row as the file gives them.
struct RowAttributes
{
    QString ht, hidden, customFormat, s, outlineLevel, collapsed;
};

// One cell as the file gives it, read by either reader.
struct CellData
{
    enum Type { Number, Shared, Inline, Str, Bool, Error, Date };
    int column = 0;
    int style = 0;
    Type type = Number;
    // The text of <v>; for a number or shared index read straight from the
    // bytes, number (and hasNumber) instead.
    QString v;
    bool hasV = false;
    double number = 0;
    bool hasNumber = false;
    QString fText;
    QString fType;
    QString fRef;
    int si = -1;
    bool hasF = false;
    QString inlineText;
    RichString rich;
    bool hasRuns = false;

    // Back to a cell of no content at column.
    void reset(int at)
    {
        column = at;
        style = 0;
        type = Number;
        if (!v.isNull())
            v.clear();
        hasV = hasNumber = hasF = hasRuns = false;
        number = 0;
        si = -1;
        if (hasText) {
            fText.clear();
            fType.clear();
            fRef.clear();
            inlineText.clear();
            rich = RichString();
        }
        hasText = false;
    }
    // Whether fText, fType, fRef, inlineText or rich may hold anything.
    bool hasText = true;

    // The index in a table of count shared strings that a shared cell names;
    // false when it names none.
    bool sharedIndex(int count, int* index) const
    {
        bool ok = hasNumber;
        *index = ok ? int(number) : v.toInt(&ok);
        return ok && *index >= 0 && *index < count;
    }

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

// What reading a sheet part tells, element by element, in the order of the
// part. A false return refuses the part with *what, or, with *what empty,
// stops the reading where it is (the reader has all it wants).
class SheetEvents
{
public:
    virtual ~SheetEvents();
    // What was told so far is void: the part is read again from its start.
    virtual void restart() = 0;
    // The prefix of the document element's name.
    virtual void root(const QString& prefix) { Q_UNUSED(prefix); }
    virtual void sheetFormat(const ElementAttributes& attributes) { Q_UNUSED(attributes); }
    virtual void column(const ElementAttributes& attributes) { Q_UNUSED(attributes); }
    // The last column of the entries of <cols> kept so far: an entry that
    // starts at or before it is not told (entries are kept one for each
    // column, in order). Those who keep none keep every column.
    virtual int columnsKept() const { return MaxColumnCount; }
    virtual bool rowStart(int row, const RowAttributes& attributes, QString* what) = 0;
    virtual bool cell(int row, CellData& cell, QString* what) = 0;
    virtual bool rowEnd(int row, QString* what) = 0;
    virtual bool merge(const CellRange& range, QString* what)
    {
        Q_UNUSED(range);
        Q_UNUSED(what);
        return true;
    }
    // pageMargins (margins) or pageSetup.
    virtual void pageAttributes(bool margins, const ElementAttributes& attributes)
    {
        Q_UNUSED(margins);
        Q_UNUSED(attributes);
    }
    // Whether formulas and runs of inline strings are wanted: without, they
    // are not built (a cell's text and cached result still are).
    virtual bool wantsFormulas() const { return true; }
    // The theme colours the runs of inline strings use.
    virtual const QVector<QColor>& themeColors() const;
};

// Reads a sheet part from text into events. Its common forms are read
// straight from the bytes; at the first form the byte scanner does not read
// (see ByteScanner), or with how Reader::XmlReader, the part is read from its
// start by the XML reader (events.restart() first; then text must be the
// part given anew, by again). Bounds of the budget (work, a cell's text,
// cells) are checked as the part is read. False with *error (and, for a
// refusal of the XML itself, *refusal) when the part is refused; false with
// *error empty when events stopped the reading.
enum class PartReading { Any, ByteScanner, XmlReader };
bool readSheetPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, SheetEvents& events,
                   LoadBudget& budget, PartReading how, QString* error, QString* refusal);

// A shared string as it is read: its text, and its runs when there are any
// (only built when runs are wanted).
class StringEvents
{
public:
    virtual ~StringEvents();
    virtual void restart() = 0;
    // false refuses the part with *what.
    virtual bool string(const QString& text, const RichString* runs, bool hasRuns, QString* what) = 0;
    virtual bool wantsRuns() const { return false; }
    virtual const QVector<QColor>& themeColors() const;
};

// Reads the shared-string part from text, as readSheetPart reads a sheet.
bool readStringsPart(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, StringEvents& events,
                     LoadBudget& budget, PartReading how, QString* error, QString* refusal);

// A finding in a sheet's data, with the sheet row (and column, 0 when not
// known) where the reading stopped; headed as a sheet too large when the
// load of this thread (LoadBudget::Scope) has passed a bound of its size.
QString sheetError(const QString& what, int row, int column = 0);

} // namespace QXlsx

#endif
