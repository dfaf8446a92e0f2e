#ifndef XLSXDOCUMENT_H
#define XLSXDOCUMENT_H

#include "xlsxcell.h"
#include "xlsxcellrange.h"
#include "xlsxcellrangecopy.h"
#include "xlsxformat.h"
#include "xlsxworksheet.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class QIODevice;

namespace QXlsx {

class PackageReader;
class Workbook;
class ZipWriter;

// An .xlsx workbook. Made on a path it loads the file (ask load() whether it
// did, errorString() why not); made without one it is a new workbook with a
// single sheet "Sheet1". Saving a loaded workbook rewrites only the sheets and
// styles that changed; every other part of the file is kept byte for byte.
class Document : public QObject
{
    Q_OBJECT
public:
    // What loading a workbook reads.
    struct LoadOptions
    {
        // Only the sheet the workbook marks active is read and listed; the
        // others stay in the file as they are (and are saved unchanged).
        bool activeSheetOnly = false;
        // What the sheets read may build together.
        Worksheet::LoadBudget budget;
    };

    explicit Document(QObject* parent = nullptr);
    explicit Document(const QString& path, QObject* parent = nullptr);
    Document(const QString& path, const LoadOptions& options, QObject* parent = nullptr);
    ~Document() override;

    // Whether the workbook was loaded (or made new).
    bool load() const { return m_loaded; }
    bool isLoadPackage() const { return m_loaded; }
    // Why loading or the last save failed, in words for the user.
    QString errorString() const { return m_error; }
    // What the loaded workbook holds, in bytes, as the load counted it (LoadBudget).
    qint64 heldBytes() const { return m_budget.bytes; }
    // The load's budget as the load left it: what else is built beside the
    // workbook is measured on from there.
    const Worksheet::LoadBudget& loadBudget() const { return m_budget; }
    QString path() const { return m_path; }

    QStringList sheetNames() const;
    bool selectSheet(const QString& name);
    bool selectSheet(int index);
    // The sheet operations act on the current sheet: after loading, the sheet
    // the workbook marks active.
    Worksheet* currentWorksheet() const;
    Worksheet* sheet(const QString& name) const;
    int currentSheetIndex() const { return m_current; }
    // Adds an empty sheet to a new workbook (not to a loaded one).
    bool addSheet(const QString& name);

    QVariant read(int row, int column) const;
    QVariant read(const CellReference& ref) const;
    QVariant readValue(int row, int column) const;
    std::optional<Cell> cellAt(int row, int column) const;
    bool write(int row, int column, const QVariant& value, const Format& format = Format());
    bool write(const CellReference& ref, const QVariant& value, const Format& format = Format());
    bool mergeCells(const CellRange& range, const Format& format = Format());
    bool setRowHeight(int firstRow, int lastRow, double height);
    bool setColumnWidth(int firstColumn, int lastColumn, double width);
    CellRange dimension() const;

    // Snapshot and paste on the current sheet; an empty snapshot and false without one.
    CellRangeCopy copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const;
    bool writeRange(int row, int column, CellRangeCopy& copy);

    bool save();
    bool saveAs(const QString& path);
    // The whole file written into device, open for writing and seekable, from
    // where it stands: for a caller that puts the file in place itself. The
    // workbook's path stays the one it was loaded from.
    bool saveTo(QIODevice* device);
    // The whole file as it would be saved; empty on failure.
    QByteArray saveToData();

private:
    struct SheetEntry;
    bool loadPackage(const LoadOptions& options);
    // Writes the package into device as it is made, a MB held at a time:
    // false with the reason told, unwritten when the device took no more.
    bool package(QIODevice* device, const QString& unwritten);
    bool packageNew(ZipWriter& writer);
    bool packageLoaded(ZipWriter& writer);
    bool fail(const QString& message);

    std::unique_ptr<Workbook> m_book;
    QList<SheetEntry*> m_sheets;
    // The loaded package's file, open while the document lives: saving
    // reads the parts it keeps from it.
    std::unique_ptr<PackageReader> m_zip;
    QString m_path;
    QString m_error;
    QString m_stylesPath;
    int m_current = -1;
    Worksheet::LoadBudget m_budget;
    bool m_loaded = false;
    bool m_isNew = false;
};

} // namespace QXlsx

#endif
