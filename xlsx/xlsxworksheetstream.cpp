#include "xlsxworksheet.h"

#include "xlsxpartlayout.h"
#include "xlsxpartwindows.h"
#include "xlsxworksheetloadstate.h"

// Loading a sheet part as it is inflated: its rows window by window, the
// parts around them checked by the XML reader once the part has come whole.

namespace QXlsx {

struct Worksheet::StreamLoader::Private
{
    Private(Worksheet& s, LoadBudget& b)
        : sheet(s)
        , budget(b)
        , before(b)
        , state(b)
        , windows("<sheetData", "</sheetData>", "</row>", b)
    { }

    Worksheet& sheet;
    LoadBudget& budget;
    const LoadBudget before;
    LoadState state;
    PartWindows windows;
    QString refused;
    bool headChecked = false;
};

Worksheet::StreamLoader::StreamLoader(Worksheet& sheet, LoadBudget& budget)
    : d(new Private(sheet, budget))
{ }

Worksheet::StreamLoader::~StreamLoader() = default;

bool Worksheet::StreamLoader::feed(const char* data, qint64 size)
{
    const LoadBudget::Scope measured(&d->budget);
    return d->windows.feed(data, size, [this](const char* begin, const char* end) {
        // The rows are read straight from the bytes only in UTF-8.
        if (!d->headChecked) {
            d->headChecked = true;
            if (!isUtf8Part(d->windows.head))
                return false;
        }
        return d->sheet.scanRows(begin, end, d->state, &d->refused);
    });
}

bool Worksheet::StreamLoader::finish(QString* error, QString* refusal)
{
    const LoadBudget::Scope measured(&d->budget);
    Worksheet& sheet = d->sheet;
    error->clear();
    refusal->clear();
    const auto refuse = [&](const QString& why) {
        sheet.clearLoaded();
        *error = why;
        return false;
    };
    // Refused for what it builds: so it would be whichever reader read it.
    if (!d->refused.isEmpty())
        return refuse(d->refused);
    if (!d->budget.within())
        return refuse(sheetError(d->budget.overMemory(), d->state.lastRow));
    // The part around the rows, their element left empty, through the XML
    // reader: it checks all of it, and the rows were the whole content of
    // the sheet's one sheetData element.
    const auto whole = [&]() {
        sheet.clearLoaded();
        d->budget = d->before;
        return false;
    };
    if (!d->windows.complete() || !d->headChecked)
        return whole();
    const QByteArray& head = d->windows.head;
    // The copy is counted as it is made.
    if (!d->budget.take(head.size() + d->windows.tail.size()))
        return refuse(sheetError(d->budget.overMemory(), d->state.lastRow));
    QByteArray around = head + d->windows.tail;
    d->windows.tail.clear();
    d->windows.tail.squeeze();
    bool utf8 = false;
    if (!sheet.loadParts(around, -1, -1, error, refusal, &utf8, d->budget)) {
        if (!refusal->isEmpty())
            return refuse(*refusal);
        error->clear();
        return whole();
    }
    if (!utf8 || !isSheetDataContent(around, d->windows.openAt, head.size(), head.size()))
        return whole();
    QString what;
    int row = 0;
    if (!sheet.finishSheetData(d->state, &what, &row))
        return refuse(sheetError(what, row));
    return true;
}

bool Worksheet::rowRead(LoadState& state, int row, QString* what)
{
    if (!state.budget.step()) {
        *what = state.budget.overMemory();
        return false;
    }
    if (m_rowRead) {
        *what = m_rowRead(*this, row);
        return what->isEmpty();
    }
    return true;
}

void Worksheet::takeRow(int row, const std::function<void(int column, const Cell* cell)>& visit)
{
    const auto found = m_rows.find(row);
    if (found == m_rows.end())
        return;
    for (const auto& entry : found->second.cells) {
        visit(entry.first, entry.second);
        delete entry.second;
    }
    m_rows.erase(found);
}

} // namespace QXlsx
