#ifndef IMPORTSHEETREADER_H
#define IMPORTSHEETREADER_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace QXlsx {
class SheetReader;
} // namespace QXlsx

// Reads the records of a spreadsheet import from the active sheet of a
// workbook, without any widget: row 1 holds the column names, every later row
// one record, up to the first row whose chosen cells are all empty. The
// sheet's rows stream by cell by cell and only the chosen columns' texts are
// kept; no workbook is built.
//
// A cell becomes text by one rule on every page: a date-formatted number, or
// a date the file wrote as an ISO text, its ISO 8601 date (date and time when
// it has a time of day, the time alone for a pure time), a formula its cached result, a number its shortest decimal text
// ("12", "3.5"), a boolean "true" or "false", anything else its text. With
// trimTexts set, headers and values lose leading and trailing white space.
class ImportSheetReader
{
public:
    // What the rows read may hold: a catalogue of the format's 1,048,576
    // rows of 20 columns of short texts, numbers and dates holds under half
    // of it (see the import benchmark).
    static constexpr qint64 MaxRowBytes = qint64(1536) * 1024 * 1024;

    explicit ImportSheetReader(bool trimTexts = false);
    ~ImportSheetReader();
    ImportSheetReader(const ImportSheetReader&) = delete;
    ImportSheetReader& operator=(const ImportSheetReader&) = delete;

    // Opens the workbook and reads its header row; false when it cannot be
    // read (errorString() says why) or holds no sheet.
    bool open(const QString& path);
    // Why the last open() could not read the workbook, or readRows() refused
    // its rows, in words for the user; "" when it was read.
    QString errorString() const { return m_error; }
    // Row 1 from column 1 rightwards, ending before the first empty text;
    // empty when no workbook is open.
    QStringList headers() const;
    // Reads rows 2, 3, ... of the given 1-based columns into rows, as the
    // sheet streams by. After a row, and no more often than every
    // intervalMs, progress is called with the number of rows read; its false
    // stops the reading, leaves rows empty and makes the result false. So
    // does a row whose text passes the import's bounds, or whose texts would
    // take the rows past MaxRowBytes, at once, with errorString() saying
    // which, and a workbook changed since open() (to be chosen again).
    // Without columns nothing is read.
    bool readRows(const QList<int>& columns, const std::function<bool(int)>& progress);
    // Lets go of the workbook; the rows stay.
    void release();

    // The text of a cell's value, as SheetReader gives it.
    static QString valueText(const QVariant& value);
    static QString numberText(double value);

    QList<QStringList> rows;
    int intervalMs = 10;

private:
    std::unique_ptr<QXlsx::SheetReader> m_sheet;
    QString m_path;
    QStringList m_headers;
    QString m_error;
    bool m_trim = false;
};

#endif // IMPORTSHEETREADER_H
