#ifndef XLSXTABLEMODEL_H
#define XLSXTABLEMODEL_H

#include "xlsx/xlsxcellrange.h"
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QVariant>

class QIODevice;
class QPrinter;

// Column letters of a 1-based column number: 1 A, 27 AA, 16384 XFD; empty below 1.
QString col_to_name(int n);

// One worksheet of a workbook as a table model: model row r and column c show
// sheet row r + 1 and column c + 1. It owns the workbook and works on its first
// sheet; the xlsx operations take 1-based sheet rows and columns.
class XlsxTableModel : public QAbstractTableModel
{
public:
    enum Role {
        BorderRole = Qt::UserRole + 1, // QRect: left, top, right, bottom border styles
        WrapRole = Qt::UserRole + 2    // bool: the cell wraps its text
    };

    explicit XlsxTableModel(QObject* parent = nullptr);
    ~XlsxTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Empty on success, else the message to show.
    QString xlsxOpen(const QString& path);
    // Writes the workbook into device (open for writing and seekable) from
    // where it stands: empty when it was written whole, else the library's
    // words why not. Where the bytes go is the caller's: the report view's
    // save puts them in place of the chosen file (XlsxTableView::saveas) and
    // then names that file the model's (xlsxSavedAs).
    QString xlsxSaveTo(QIODevice* device);
    void xlsxSavedAs(const QString& path) { fileName = path; }
    QXlsx::CellRangeCopy xlsxCopy(int firstRow, int firstColumn, int lastRow, int lastColumn) const;
    bool xlsxWrite(int row, int column, QXlsx::CellRangeCopy& copy);
    // Writes a value into a cell; texts always stay texts.
    void xlsxSetValue(int row, int column, const QVariant& value);
    void xlsxSetValue(const QString& cell, const QVariant& value);
    void xlsxSetPageSetup(QPrinter* printer) const;
    // Left, top, right and bottom page margins in inches.
    QMarginsF xlsxMargins() const;
    double xlsxRowHeight(int row) const;
    double xlsxColumnWidth(int column) const;
    bool xlsxIsRowHidden(int row) const;
    bool xlsxIsColumnHidden(int column) const;
    QList<QXlsx::CellRange> xlsxMergedCell() const;
    // The last sheet row that shows something on paper in columns 1 to
    // lastColumn (a text, a fill or a border); 0 when none does. Cells far
    // outside the printed columns, or blank and unformatted, do not count.
    int xlsxLastPrintedRow(int lastColumn) const;

    QString xlsxFileName() const { return fileName; }
    QXlsx::Document* xlsxDocument() const { return document; }

private:
    QXlsx::Worksheet* sheet() const;
    // What a cell shows: a formula's display text, made once and kept until
    // the model is reset, an ISO date's text, or the stored value.
    QVariant shownValue(int row, int column, const QXlsx::Cell* cell) const;
    // Pasted formulas carry the result 0 and filled pages the template's old
    // result: before saving, every formula that joins texts gets the text the
    // model shows as its stored result, so other spreadsheet programs show it too.
    void refreshFormulaResults();

    QString fileName;
    QXlsx::Document* document = nullptr;
    // The display texts of formula cells made so far, by sheet row and column.
    mutable QHash<quint64, QVariant> shownTexts;
};

#endif
