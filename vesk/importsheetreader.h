#ifndef IMPORTSHEETREADER_H
#define IMPORTSHEETREADER_H

#include "xlsx/xlsxloadbudget.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace QXlsx {
class Cell;
} // namespace QXlsx

// Reads the records of a spreadsheet import from the active sheet of a
// workbook, without any widget: row 1 holds the column names, every later row
// one record, up to the first row whose chosen cells are all empty.
//
// A cell becomes text by one rule on every page: a date-formatted number its
// ISO 8601 date (date and time when it has a time of day, the time alone for a
// pure time), a formula its cached result, a number its shortest decimal text
// ("12", "3.5"), a boolean "true" or "false", anything else its text. With
// trimTexts set, headers and values lose leading and trailing white space.
class ImportSheetReader
{
public:
    explicit ImportSheetReader(bool trimTexts = false);
    ~ImportSheetReader();
    ImportSheetReader(const ImportSheetReader&) = delete;
    ImportSheetReader& operator=(const ImportSheetReader&) = delete;

    // Loads the workbook; false when it cannot be read (errorString() says
    // why) or holds no sheet.
    bool open(const QString& path);
    // Why the last open() could not read the workbook, or readRows() refused
    // its rows, in words for the user; "" when it was read.
    QString errorString() const { return m_error; }
    // Row 1 from column 1 rightwards, ending before the first empty text;
    // empty when no workbook is open.
    QStringList headers() const;
    // Reads rows 2, 3, ... of the given 1-based columns into rows. After a
    // row, and no more often than every intervalMs, progress is called with the
    // number of rows read; its false stops the reading, leaves rows empty and
    // makes the result false. So does a row whose text passes the import's
    // bounds, or whose texts would take the rows with the workbook past the
    // memory a workbook's load may take, at once, with errorString() saying
    // which. Without columns nothing is read.
    bool readRows(const QList<int>& columns, const std::function<bool(int)>& progress);
    // Lets go of the workbook's texts; the rows stay.
    void release();

    static QString cellText(const QXlsx::Cell* cell);
    static QString numberText(double value);

    QList<QStringList> rows;
    int intervalMs = 10;

private:
    QString textAt(int row, int column) const;

    // The texts of a sheet row that are not empty, by column, left to right.
    using SheetRow = QVector<QPair<int, QString>>;
    // Row r of the sheet at r - 1.
    QVector<SheetRow> m_sheet;
    // The workbook's load as it ended: the rows are measured on from there.
    QXlsx::LoadBudget m_memory;
    QString m_error;
    bool m_trim = false;
    bool m_open = false;
};

#endif // IMPORTSHEETREADER_H
