#ifndef XLSXSHEETREADER_H
#define XLSXSHEETREADER_H

#include "xlsxloadbudget.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

namespace QXlsx {

// Reads the rows of a workbook's active sheet as its part streams by, cell
// by cell, without building the workbook: what a reader of records needs.
// Opening reads what the cells' values need (the workbook and its
// relationships, the styles for the date formats, the shared strings, each
// text held once); the package is read from its file as it is needed, never
// held. The rows can then be read as often as wanted, each time from the
// first; a sheet of any number of rows costs its reader no more memory than
// one row.
class SheetReader
{
public:
    // A cell's value as a reader sees it: a date-formatted number as a date,
    // date and time, or time; another number as a double; a boolean as a
    // bool; an error or a text as its text; a formula's cached result.
    struct CellValue
    {
        int column = 0;
        QVariant value;
        // Whether the value is a text of the workbook's shared strings (held once).
        bool shared = false;
    };
    // What is told of the rows as they are read.
    class Rows
    {
    public:
        virtual ~Rows();
        // Row row's cells (those that hold a value), left to right. False
        // stops the reading; with *refusal set, the sheet is refused with it.
        virtual bool row(int row, const QVector<CellValue>& cells, QString* refusal) = 0;
        // The rows told so far are void: they are told again from the first
        // (the sheet is read again by the reader of every form of XML).
        virtual void restart() = 0;
    };

    explicit SheetReader(const LoadBudget& budget = LoadBudget());
    ~SheetReader();
    SheetReader(const SheetReader&) = delete;
    SheetReader& operator=(const SheetReader&) = delete;

    // Opens the workbook at path; false, with errorString() saying why, when
    // it cannot be read or has no sheet.
    bool open(const QString& path);
    // Reads the active sheet's rows into rows; false, with errorString(),
    // when the sheet is refused, or with errorString() empty when rows
    // stopped the reading. The file is read as it was opened: it is checked
    // before and after the reading, and one changed since is refused
    // (fileChanged()). Wherever the reading stopped, the rest of the sheet's
    // part is inflated to its end before the rows count as read, so that a
    // sheet whose size or CRC-32 is wrong is refused as damaged.
    bool readRows(Rows& rows);
    QString errorString() const { return m_error; }
    // Whether the last readRows() was refused for the file changed since it was opened.
    bool fileChanged() const { return m_changed; }
    QString sheetName() const;
    // What opening holds (the shared strings, the styles) and the work done, as counted.
    const LoadBudget& budget() const { return m_budget; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    LoadBudget m_budget;
    QString m_error;
    bool m_changed = false;
};

} // namespace QXlsx

#endif
