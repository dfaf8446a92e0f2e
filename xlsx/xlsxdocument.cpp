/*
 * Holds an .xlsx workbook as a Workbook plus a list of heap-allocated SheetEntry records, and
 * either builds a new one with default styles and one sheet or loads one through a PackageReader
 * kept open on the file. Loading reads the workbook parts, theme, styles and shared strings, then
 * every listed sheet, all counted against one LoadBudget. The cell methods forward to the sheet at
 * m_current and return empty or false when there is none. Saving picks packageNew, which writes
 * every part from scratch, or packageLoaded, which walks the original file's parts and rewrites
 * only edited sheets and styles. Failures store a message through fail(), which also returns
 * false.
 */
#include "xlsxdocument.h"

#include "xlsxpackage.h"
#include "xlsxparttext.h"
#include "xlsxworkbook.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"
#include "xlsxzipreader.h"
#include "xlsxzipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <limits>

namespace QXlsx {

// One sheet as the workbook lists it: its name, part path, relationship id and sheetId, with the
// Worksheet it owns. Entries are raw pointers in m_sheets, deleted in the destructor and after a
// failed load.
struct Document::SheetEntry
{
    QString name;
    QString path;
    QString relId;
    int sheetId = 0;
    std::unique_ptr<Worksheet> sheet;
};

Document::Document(QObject* parent)
    : QObject(parent)
    , m_book(new Workbook)
{
    // packageNew writes styles.save(), so a new workbook needs the default styles loaded before
    // anything is saved.
    m_book->styles.loadDefault();
    // m_isNew must be set before addSheet(), which refuses every name on a workbook that is not
    // new; it also routes saving to packageNew.
    m_isNew = true;
    m_loaded = true;
    addSheet(QStringLiteral("Sheet1"));
    m_current = 0;
}

Document::Document(const QString& path, QObject* parent)
    : Document(path, LoadOptions(), parent)
{ }

Document::Document(const QString& path, const LoadOptions& options, QObject* parent)
    : QObject(parent)
    , m_book(new Workbook)
    , m_path(path)
{
    std::unique_ptr<QFile> file(new QFile);
    // Each outcome other than Opened records a message and returns with m_loaded false and m_zip
    // null, so load() reports false and every save refuses.
    switch (openRegularFile(path, file.get())) {
    case FileOpening::Opened:
        break;
    case FileOpening::Missing:
        fail(QStringLiteral("文件不存在：%1").arg(path));
        return;
    case FileOpening::NotRegular:
        fail(QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：%1").arg(path));
        return;
    case FileOpening::Unopenable:
        fail(QStringLiteral("无法打开文件：%1").arg(path));
        return;
    }
    // The file stays open: its parts are read from it as they are needed,
    // never held, and saving reads those it keeps unchanged.
    m_zip.reset(new PackageReader(std::move(file)));
    m_loaded = loadPackage(options);
    // Entries made before the failing step are deleted and the reader dropped, so no partial
    // sheets stay; m_current of -1 makes currentWorksheet() null and every cell operation return
    // empty or false.
    if (!m_loaded) {
        qDeleteAll(m_sheets);
        m_sheets.clear();
        m_zip.reset();
        m_current = -1;
    }
}

Document::~Document()
{
    qDeleteAll(m_sheets);
}

// Lets callers write "return fail(...)". m_error is only overwritten, never cleared, so after a
// later success errorString() still returns the last failure.
bool Document::fail(const QString& message)
{
    m_error = message;
    return false;
}

// The order matters: the theme is read before the styles because styles.load takes
// m_book->themeColors, and the sheets come last, each given m_book after its styles and shared
// strings are in place. Any failure returns at once with the message set.
bool Document::loadPackage(const LoadOptions& options)
{
    const PackageReader& zip = *m_zip;
    if (!zip.isZip())
        return fail(QStringLiteral("不是有效的 xlsx 文件（无法作为 zip 压缩包读取）"));
    QString error;
    // Everything the load holds at once.
    LoadBudget budget = options.budget;
    const LoadBudget::Scope counted(&budget);

    WorkbookParts parts;
    if (!readWorkbookParts(zip, budget, parts, &error))
        return fail(error);
    m_book->date1904 = parts.date1904;
    for (const WorkbookParts::Sheet& sheet : qAsConst(parts.sheets)) {
        auto* entry = new SheetEntry;
        entry->name = sheet.name;
        entry->sheetId = sheet.sheetId;
        entry->relId = sheet.relId;
        entry->path = sheet.path;
        m_sheets.append(entry);
    }
    // activeTab is clamped to the listed sheets: with three sheets an activeTab of 5 gives 2 and a
    // negative one gives 0; no sheets gives -1.
    m_current = m_sheets.isEmpty() ? -1 : qBound(0, parts.activeTab, m_sheets.size() - 1);
    if (options.activeSheetOnly && m_current >= 0) {
        // takeAt removes the active entry before qDeleteAll, so only it survives. The dropped
        // sheets' parts are never in packageLoaded's edited set, so they are copied into a saved
        // file as they stand.
        SheetEntry* active = m_sheets.takeAt(m_current);
        qDeleteAll(m_sheets);
        m_sheets = {active};
        m_current = 0;
    }

    // A theme is optional: it is skipped when no path is given or the part is absent, but a
    // present part that fails to read aborts the load.
    if (!parts.themePath.isEmpty() && zip.contains(parts.themePath)
        && !readTheme(zip, parts.themePath, budget, m_book->themeColors, &error))
        return fail(error);
    if (!parts.stylesPath.isEmpty()) {
        std::unique_ptr<PartText> styles = zip.open(parts.stylesPath, &budget, &error);
        if (!styles)
            return fail(error);
        // A non-empty refusal is reported through partRefusal for the styles part; otherwise the
        // plain error is.
        QString refusal;
        if (!m_book->styles.load(*styles, m_book->themeColors, &error, &refusal, &budget))
            return fail(PackageReader::failure(parts.stylesPath, *styles,
                                               refusal.isEmpty() ? error : partRefusal(parts.stylesPath, refusal)));
        // Recorded only when styles came from the file; packageLoaded rewrites a styles part only
        // when this is set. Without one, default styles are used and hasStyles is cleared.
        m_stylesPath = parts.stylesPath;
    } else {
        m_book->styles.loadDefault();
        m_book->hasStyles = false;
    }
    if (!parts.sharedStringsPath.isEmpty()) {
        // Read as the part is inflated, the runs of its strings left to be
        // read again when first asked for.
        const QString path = parts.sharedStringsPath;
        std::unique_ptr<PartText> strings = zip.open(path, &budget, &error);
        if (!strings)
            return fail(error);
        if (!m_book->loadSharedStrings(*strings, zip.opener(path, &budget), path, &error, budget))
            return fail(PackageReader::failure(path, *strings, error));
        // This opener gets no budget, unlike the one given to loadSharedStrings.
        m_book->runsPart = zip.opener(path, nullptr);
        // Read again only from the file as it was loaded.
        const PackageReader package = zip;
        const QString loaded = m_path;
        // The lambda holds the reader, part path and file path by value. It returns an empty
        // string when the file is unchanged and the part undamaged, otherwise a message for the
        // user.
        m_book->runsFileCheck = [package, path, loaded]() {
            if (!package.unchanged())
                return QStringLiteral("文件在打开后已被改动，无法读取：%1").arg(loaded);
            if (package.damaged(path))
                return PackageReader::damagedPart(path);
            return QString();
        };
    }

    // The sheets hold one budget together. A sheet's data is read as its
    // part is inflated.
    for (SheetEntry* entry : qAsConst(m_sheets)) {
        // The Worksheet is made before its part is opened, so the entry owns it even when the open
        // fails and the failed load deletes it.
        entry->sheet.reset(new Worksheet(entry->name, m_book.get()));
        std::unique_ptr<PartText> text = zip.open(entry->path, &budget, &error);
        if (!text)
            return fail(QStringLiteral("工作表“%1”无法读取：%2").arg(quoted(entry->name), error));
        QString refusal;
        if (!entry->sheet->load(*text, zip.opener(entry->path, &budget), &error, &refusal, budget)) {
            // A failure that failure() reports from reading the part comes first; after it, a
            // refusal is reported through partRefusal, and only then the sheet's plain error.
            const QString failed = PackageReader::failure(entry->path, *text, QString());
            if (!failed.isEmpty())
                return fail(QStringLiteral("工作表“%1”无法读取：%2").arg(quoted(entry->name), failed));
            return fail(refusal.isEmpty() ? QStringLiteral("工作表“%1”：%2").arg(quoted(entry->name), error)
                                          : QStringLiteral("工作表“%1”无法读取：%2")
                                                .arg(quoted(entry->name), partRefusal(entry->path, refusal)));
        }
    }
    // m_budget keeps the budget as the load left it. runsBudget starts again from options.budget
    // and has the bytes counted by the load taken from it.
    m_budget = budget;
    // What the runs of the shared strings may take when read again.
    m_book->runsBudget = options.budget;
    m_book->runsBudget.take(budget.bytes);
    return true;
}

QStringList Document::sheetNames() const
{
    QStringList names;
    for (const SheetEntry* entry : m_sheets)
        names << entry->name;
    return names;
}

bool Document::selectSheet(const QString& name)
{
    // Names match exactly and case-sensitively, the first match winning, while addSheet compares
    // them case-insensitively.
    for (int i = 0; i < m_sheets.size(); ++i)
        if (m_sheets.at(i)->name == name)
            return selectSheet(i);
    return false;
}

bool Document::selectSheet(int index)
{
    // Out of range leaves m_current as it was.
    if (index < 0 || index >= m_sheets.size())
        return false;
    m_current = index;
    return true;
}

Worksheet* Document::currentWorksheet() const
{
    // Null when there are no sheets, including after a failed load.
    return m_current >= 0 && m_current < m_sheets.size() ? m_sheets.at(m_current)->sheet.get() : nullptr;
}

Worksheet* Document::sheet(const QString& name) const
{
    for (const SheetEntry* entry : m_sheets)
        if (entry->name == name)
            return entry->sheet.get();
    return nullptr;
}

bool Document::addSheet(const QString& name)
{
    // Accepted only on a new workbook, for a name of 1 to 31 characters not already used in any
    // letter case: after "Sheet1", "sheet1" is refused.
    if (!m_isNew || name.isEmpty() || name.size() > 31 || sheetNames().contains(name, Qt::CaseInsensitive))
        return false;
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    for (QChar ch : name)
        if (forbidden.contains(ch))
            return false;
    auto* entry = new SheetEntry;
    entry->name = name;
    // Numbers come from the count before appending: the third sheet gets sheetId 3, rId3 and
    // xl/worksheets/sheet3.xml. Sheets are never removed, so numbers stay unique, and packageNew
    // gives styles rId(n+1) after them.
    entry->sheetId = m_sheets.size() + 1;
    entry->relId = QStringLiteral("rId%1").arg(m_sheets.size() + 1);
    entry->path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(m_sheets.size() + 1);
    entry->sheet.reset(new Worksheet(name, m_book.get()));
    m_sheets.append(entry);
    if (m_current < 0)
        m_current = 0;
    return true;
}

QVariant Document::read(int row, int column) const
{
    // Every cell operation below acts on the current sheet and gives an empty value, nullopt or
    // false when there is none.
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->read(row, column) : QVariant();
}

QVariant Document::read(const CellReference& ref) const
{
    return read(ref.row(), ref.column());
}

QVariant Document::readValue(int row, int column) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->readValue(row, column) : QVariant();
}

std::optional<Cell> Document::cellAt(int row, int column) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->cellAt(row, column) : std::nullopt;
}

bool Document::write(int row, int column, const QVariant& value, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(row, column, value, format);
}

bool Document::write(const CellReference& ref, const QVariant& value, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(ref, value, format);
}

bool Document::mergeCells(const CellRange& range, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->mergeCells(range, format);
}

bool Document::setRowHeight(int firstRow, int lastRow, double height)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->setRowHeight(firstRow, lastRow, height);
}

bool Document::setColumnWidth(int firstColumn, int lastColumn, double width)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->setColumnWidth(firstColumn, lastColumn, width);
}

CellRange Document::dimension() const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->dimension() : CellRange();
}

CellRangeCopy Document::copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->copyRange(firstRow, firstColumn, lastRow, lastColumn) : CellRangeCopy();
}

bool Document::writeRange(int row, int column, CellRangeCopy& copy)
{
    Worksheet* sheet = currentWorksheet();
    if (!sheet)
        return false;
    if (sheet->writeRange(row, column, copy))
        return true;
    // The runs of a cell could not be read from its workbook's file.
    const QString why = copy.runsError(m_book.get());
    return fail(why.isEmpty() ? QStringLiteral("无法粘贴单元格") : why);
}

bool Document::save()
{
    // A new workbook has no path until saveAs succeeds, so save() returns false then without
    // setting a message.
    return !m_path.isEmpty() && saveAs(m_path);
}

bool Document::saveAs(const QString& path)
{
    if (!m_loaded)
        return fail(QStringLiteral("工作簿未加载，无法保存"));
    // In place of the file only once whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("无法写入文件：%1").arg(path));
    if (!package(&file, QStringLiteral("无法写入文件：%1").arg(path))) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return fail(QStringLiteral("无法写入文件：%1").arg(path));
    // Set only after commit succeeds, so later save() calls write to the new path.
    m_path = path;
    return true;
}

bool Document::saveTo(QIODevice* device)
{
    if (!m_loaded)
        return fail(QStringLiteral("工作簿未加载，无法保存"));
    // m_path is not changed here, whatever device is written.
    return package(device, QStringLiteral("无法写入文件内容"));
}

bool Document::package(QIODevice* device, const QString& unwritten)
{
    ZipWriter writer(device);
    // Both packaging routines set the message themselves when they fail.
    if (!(m_isNew ? packageNew(writer) : packageLoaded(writer)))
        return false;
    writer.close();
    // Gives true, or false with unwritten as the message when the device took no more.
    return !writer.hasError() || fail(unwritten);
}

QByteArray Document::saveToData()
{
    if (!m_loaded) {
        fail(QStringLiteral("工作簿未加载，无法保存"));
        return QByteArray();
    }
    // With no device the writer builds the package in memory and close() returns its bytes; empty
    // bytes mean failure.
    ZipWriter writer;
    if (!(m_isNew ? packageNew(writer) : packageLoaded(writer)))
        return QByteArray();
    const QByteArray bytes = writer.close();
    if (bytes.isEmpty())
        fail(QStringLiteral("无法生成文件内容"));
    return bytes;
}

bool Document::packageLoaded(ZipWriter& writer)
{
    // Walks every part of the loaded file in its order, so the saved package holds the same parts:
    // edited sheets are regenerated, edited styles rewritten, every other part copied raw.
    const PackageReader& zip = *m_zip;
    // The parts kept are read from the file as it was loaded: it is checked
    // before, and every part read or copied is checked against its CRC-32
    // as it passes.
    const QString changed = QStringLiteral("文件在打开后已被改动，无法保存：%1").arg(m_path);
    // Checked before any part is written.
    if (!zip.unchanged())
        return fail(changed);
    // A part that could not be read: the file changed meanwhile, or is damaged.
    const auto failed = [&](const QString& why) { return fail(zip.unchanged() ? why : changed); };
    // Keyed in lower case so part names match whatever their case: "XL/Worksheets/Sheet1.xml"
    // finds the entry for "xl/worksheets/sheet1.xml".
    QHash<QString, const Worksheet*> edited;
    for (const SheetEntry* entry : qAsConst(m_sheets))
        if (entry->sheet->isModified())
            edited.insert(entry->path.toLower(), entry->sheet.get());
    const bool stylesEdited = !m_stylesPath.isEmpty() && m_book->styles.isModified();

    QString error;
    for (const QString& name : zip.names()) {
        const Worksheet* sheet = edited.value(name.toLower());
        if (sheet) {
            // The sheet's part as loaded streams by, its kept elements copied.
            std::unique_ptr<PartText> original = zip.open(name, nullptr, &error);
            writer.beginFile(name);
            // Each piece is written and cleared at once, so the sheet's output is never gathered
            // whole.
            const Worksheet::Sink sink = [&writer](QByteArray& piece) {
                writer.write(piece);
                piece.clear();
            };
            QString why;
            const bool saved = original && sheet->save(original.get(), sink, &why);
            // The entry is closed even on failure, before returning.
            writer.endFile();
            // The part's read is finished after saving, so a sheet that saved but whose original
            // did not read through as Read still fails; Missing stands for a part that could not
            // be opened.
            const ZipReader::Result read = original ? PackageReader::finish(*original) : ZipReader::Missing;
            if (saved && read != ZipReader::Read)
                return failed(PackageReader::failure(name, *original, QString()));
            if (!saved)
                return failed(why.isEmpty() ? QStringLiteral("无法生成工作表部件：%1").arg(quoted(name))
                                            : QStringLiteral("无法生成工作表部件：%1（%2）").arg(quoted(name), why));
        } else if (stylesEdited && name.compare(m_stylesPath, Qt::CaseInsensitive) == 0) {
            QByteArray original;
            if (!zip.read(name, original, &error))
                return failed(error);
            // The whole original styles part is read into memory and the new one built from it.
            writer.addFile(name, m_book->styles.save(original));
        } else {
            // Every other part is stored again as it stands, unpacked never.
            ZipReader::RawEntry raw;
            bool begun = false;
            // The raw entry is begun on the first chunk because raw's method, CRC and size are
            // needed and are read from raw inside the callback; a part with no chunks is begun
            // after the copy. Returning false stops the copy once the writer errs.
            const bool copied = zip.copyRaw(name, &raw, [&](const char* data, qint64 size) {
                if (!begun)
                    writer.beginRaw(name, raw.method, raw.crc, raw.size);
                begun = true;
                writer.writeRaw(data, size);
                return !writer.hasError();
            });
            if (copied && !begun)
                writer.beginRaw(name, raw.method, raw.crc, raw.size);
            if (!copied)
                return failed(PackageReader::damagedPart(name));
            writer.endRaw();
        }
        // Checked after each part so a failing device stops the loop.
        if (writer.hasError())
            return fail(QStringLiteral("无法生成文件内容"));
    }
    return true;
}

bool Document::packageNew(ZipWriter& writer)
{
    // Builds the content types, workbook, workbook relationships and root relationships in memory,
    // with sheets at rId1..rIdn and styles at rId(n+1), then writes them before the sheets.
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    QByteArray types
        = header
          + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    QByteArray workbook = header
                          + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<workbookPr/><bookViews><workbookView activeTab=\""
                          + QByteArray::number(qMax(0, m_current)) + "\"/></bookViews><sheets>";
    QByteArray rels = header + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const SheetEntry* entry : qAsConst(m_sheets)) {
        // Dropping the first three characters ("xl/") makes the target relative to the workbook:
        // "xl/worksheets/sheet2.xml" becomes "worksheets/sheet2.xml".
        const QByteArray file = entry->path.mid(3).toUtf8();
        types += "<Override PartName=\"/" + entry->path.toUtf8()
                 + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // The sheet element goes through XmlWriter's attr() because the name is caller text; the
        // relationship ids are always generated as "rId" and a number.
        XmlWriter(workbook)
            .raw("<sheet")
            .attr("name", entry->name)
            .attr("sheetId", entry->sheetId)
            .attr("r:id", entry->relId)
            .raw("/>");
        rels += "<Relationship Id=\"" + entry->relId.toUtf8()
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\""
                + file + "\"/>";
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId" + QByteArray::number(m_sheets.size() + 1)
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
              "Target=\"styles.xml\"/></Relationships>";
    const QByteArray rootRels
        = header
          + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>";

    writer.addFile(QStringLiteral("[Content_Types].xml"), types);
    writer.addFile(QStringLiteral("_rels/.rels"), rootRels);
    writer.addFile(QStringLiteral("xl/workbook.xml"), workbook);
    writer.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"), rels);
    writer.addFile(QStringLiteral("xl/styles.xml"), m_book->styles.save());
    for (const SheetEntry* entry : qAsConst(m_sheets)) {
        writer.beginFile(entry->path);
        // New sheets have no original part, so null is passed; pieces are written and cleared as
        // they come.
        entry->sheet->save(nullptr, [&writer](QByteArray& piece) {
            writer.write(piece);
            piece.clear();
        });
        writer.endFile();
    }
    // Writer errors from any part are checked once, here.
    return !writer.hasError() || fail(QStringLiteral("无法生成文件内容"));
}

} // namespace QXlsx
