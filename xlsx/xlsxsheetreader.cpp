/*
 * Opens an xlsx package once, then streams its active sheet's rows on demand. open loads the
 * workbook parts, the styles and the shared strings into a Private owned by d, and hands it over
 * only after every step succeeded, so a failed open leaves the reader closed. readRows feeds the
 * sheet part through readSheetPart, and RowEvents turns each parsed cell into a CellValue and
 * passes each finished row to the caller's Rows. Each reading checks that the file is unchanged
 * before and after, and inflates the rest of the part to verify it.
 */
#include "xlsxsheetreader.h"

#include "xlsxcell.h"
#include "xlsxpackage.h"
#include "xlsxparttext.h"
#include "xlsxsheetparser.h"
#include "xlsxworkbook.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"
#include "xlsxzipreader.h"

#include <QFile>

namespace QXlsx {

SheetReader::Rows::~Rows() = default;

// Everything open learned about the package. It is built whole by open and replaced by the next
// open.
struct SheetReader::Private
{
    explicit Private(const QString& path)
        : zip(path)
        , path(path)
    { }
    PackageReader zip;
    // Kept for the message readRows gives when the file changed after opening.
    const QString path;
    // The texts of the shared strings are given to the rows as they are
    // held, each once, whatever number of cells show it.
    Workbook book{Workbook::StringHold::Shared};
    // The sheets, active tab, date system and the paths of the styles and shared-strings parts, as
    // read from the workbook.
    WorkbookParts parts;
    // The sheet readRows reads: the active tab's entry, clamped into the sheet list.
    WorkbookParts::Sheet sheet;
};

namespace {

// Tells the rows a sheet part holds, each cell's value as a reader sees it.
class RowEvents : public SheetEvents
{
public:
    // Holds references only; it lives on readRows' stack while the book and rows outlive it.
    RowEvents(const Workbook& book, SheetReader::Rows& rows)
        : m_book(book)
        , m_rows(rows)
    { }
    // The parser may start the part over. The half-built row is dropped, and Rows is told to drop
    // the rows it already received.
    void restart() override
    {
        m_cells.clear();
        m_rows.restart();
    }
    bool rowStart(int row, const RowAttributes&, QString*) override
    {
        Q_UNUSED(row);
        // Each row starts with an empty buffer, so cells never carry over between rows.
        m_cells.clear();
        return true;
    }
    bool cell(int row, CellData& d, QString* what) override
    {
        Q_UNUSED(row);
        QVariant value;
        switch (d.type) {
        case CellData::Shared: {
            int index = 0;
            // An index outside the shared-string count fails the reading, with the refusal text
            // placed in *what.
            if (!d.sharedIndex(m_book.sharedStringCount(), &index)) {
                *what = QStringLiteral("共享字符串索引无效");
                return false;
            }
            value = m_book.sharedString(index);
            break;
        }
        case CellData::Inline:
            value = d.inlineText;
            break;
        case CellData::Str:
            value = XmlWriter::unescaped(d.v);
            break;
        case CellData::Bool: {
            const QString v = d.v.trimmed();
            // A parsed number counts as true when nonzero. Otherwise the trimmed text must be "1"
            // or "true": " true " gives true, "0" gives false.
            value = d.hasNumber ? d.number != 0 : v == QLatin1String("1") || v == QLatin1String("true");
            break;
        }
        case CellData::Error:
            // A numeric error is given as integer text (7.0 gives "7"); any other error keeps its
            // raw text.
            value = d.hasNumber ? QString::number(qint64(d.number)) : d.v;
            break;
        case CellData::Date:
            // As the same moment as a date-formatted number gives it; a text
            // that is no date as that text.
            value = Cell::isoDateTime(d.v);
            if (!value.isValid() && !d.v.isEmpty())
                value = d.v;
            break;
        case CellData::Number: {
            double number = d.number;
            bool ok = d.hasNumber;
            // When the parser found no number, the text is tried instead, so v "12.5" gives 12.5.
            // A date style turns the number into a date in the workbook's 1900 or 1904 system.
            // Unparsable text stays text, and an empty v leaves the value invalid.
            if (!ok && d.hasV && !d.v.isEmpty())
                number = d.v.toDouble(&ok);
            if (ok)
                value = m_book.styles.isDate(d.style) ? Cell::serialDateTime(number, m_book.date1904)
                                                       : QVariant(number);
            else if (d.hasV && !d.v.isEmpty())
                value = d.v;
            break;
        }
        }
        // Cells without a valid value are left out, so a row holds only cells with values, in
        // parse order.
        if (value.isValid())
            m_cells.append(SheetReader::CellValue{d.column, value, d.type == CellData::Shared});
        return true;
    }
    bool rowEnd(int row, QString* what) override
    {
        // Rows may refuse the row. Its refusal reaches the parser through what and stops the
        // reading.
        if (m_rows.row(row, m_cells, what))
            return true;
        return false;
    }
    // Only cached values are used, so the parser is told not to collect formulas.
    bool wantsFormulas() const override { return false; }

private:
    const Workbook& m_book;
    SheetReader::Rows& m_rows;
    QVector<SheetReader::CellValue> m_cells;
};

} // namespace

SheetReader::SheetReader(const LoadBudget& budget)
    : m_budget(budget)
{ }

SheetReader::~SheetReader() = default;

QString SheetReader::sheetName() const
{
    // Empty until an open succeeds.
    return d ? d->sheet.name : QString();
}

bool SheetReader::open(const QString& path)
{
    // Closes any earlier workbook first, so a failed open never leaves a stale one readable.
    d.reset();
    m_error.clear();
    // The path must name an existing regular file that can be opened before the package reader is
    // built. The probe is closed again because PackageReader opens the path itself.
    QFile probe;
    switch (openRegularFile(path, &probe)) {
    case FileOpening::Opened:
        break;
    case FileOpening::Missing:
        m_error = QStringLiteral("文件不存在：%1").arg(path);
        return false;
    case FileOpening::NotRegular:
        m_error = QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：%1").arg(path);
        return false;
    case FileOpening::Unopenable:
        m_error = QStringLiteral("无法打开文件：%1").arg(path);
        return false;
    }
    probe.close();
    // Built locally and moved into d only at the end, so each early return discards it.
    auto p = std::make_unique<Private>(path);
    if (!p->zip.isOpen()) {
        m_error = QStringLiteral("无法打开文件：%1").arg(path);
        return false;
    }
    if (!p->zip.isZip()) {
        m_error = QStringLiteral("不是有效的 xlsx 文件（无法作为 zip 压缩包读取）");
        return false;
    }
    // The scope spans all the reading open does, so the work and holdings are counted in m_budget,
    // which budget() reports.
    const LoadBudget::Scope counted(&m_budget);
    if (!readWorkbookParts(p->zip, m_budget, p->parts, &m_error))
        return false;
    if (p->parts.sheets.isEmpty()) {
        m_error = QStringLiteral("文件没有工作表");
        return false;
    }
    // A stored tab past the end, or negative, still picks a sheet: activeTab 5 with 3 sheets gives
    // index 2.
    p->sheet = p->parts.sheets.at(qBound(0, p->parts.activeTab, p->parts.sheets.size() - 1));
    p->book.date1904 = p->parts.date1904;
    // Without a styles part, no style is a date, so every number stays a double.
    if (!p->parts.stylesPath.isEmpty()) {
        std::unique_ptr<PartText> styles = p->zip.open(p->parts.stylesPath, &m_budget, &m_error);
        if (!styles)
            return false;
        QString refusal;
        if (!p->book.styles.load(*styles, p->book.themeColors, &m_error, &refusal, &m_budget)) {
            // A refusal from the XML reader takes precedence and is worded with the part's path;
            // otherwise the load's own error is reported.
            m_error = PackageReader::failure(p->parts.stylesPath, *styles,
                                             refusal.isEmpty() ? m_error : partRefusal(p->parts.stylesPath, refusal));
            return false;
        }
    }
    if (!p->parts.sharedStringsPath.isEmpty()) {
        const QString part = p->parts.sharedStringsPath;
        std::unique_ptr<PartText> strings = p->zip.open(part, &m_budget, &m_error);
        if (!strings)
            return false;
        if (!p->book.loadSharedStrings(*strings, p->zip.opener(part, &m_budget), part, &m_error, m_budget)) {
            m_error = PackageReader::failure(part, *strings, m_error);
            return false;
        }
    }
    // The sheet part's presence is checked here, so a package without it fails at open rather than
    // at each reading.
    if (!p->zip.contains(p->sheet.path)) {
        m_error = QStringLiteral("工作表“%1”无法读取：文件缺少部件：%2").arg(quoted(p->sheet.name), quoted(p->sheet.path));
        return false;
    }
    d = std::move(p);
    return true;
}

bool SheetReader::readRows(Rows& rows)
{
    m_error.clear();
    // Reset on each call, so fileChanged() describes only the latest reading.
    m_changed = false;
    if (!d) {
        m_error = QStringLiteral("工作簿未打开");
        return false;
    }
    // Sets the flag and message and returns false, so each check can end the call with return
    // changed().
    const auto changed = [this]() {
        m_changed = true;
        m_error = QStringLiteral("文件在打开后已被改动，无法读取：%1").arg(d->path);
        return false;
    };
    if (!d->zip.unchanged())
        return changed();
    // Each reading counts its own work; what opening holds stays held.
    LoadBudget budget = m_budget;
    budget.work = 0;
    const QString& path = d->sheet.path;
    std::unique_ptr<PartText> text = d->zip.open(path, &budget, &m_error);
    if (!text)
        return false;
    RowEvents events(d->book, rows);
    QString refusal;
    bool read
        = readSheetPart(*text, d->zip.opener(path, &budget), events, budget, PartReading::Any, &m_error, &refusal);
    // What is left after the rows told is inflated to its end for its
    // CRC-32, however much follows them (a sheet whose records end at a
    // missing row above a long tail of notes), counted as the reading's
    // work: the rows of a damaged sheet, or of a file changed meanwhile,
    // are not its rows.
    if (read || m_error.isEmpty()) {
        const ZipReader::Result rest = PackageReader::finish(*text);
        text.reset();
        if (!d->zip.unchanged())
            return changed();
        // Inflating the remainder was stopped by the budget, which is reported as going over
        // memory.
        if (rest == ZipReader::Stopped) {
            m_error = QStringLiteral("工作表“%1”无法读取：%2")
                          .arg(quoted(d->sheet.name), partRefusal(path, budget.overMemory()));
            return false;
        }
        // Any result but a full read, or a size or CRC-32 the package finds wrong, makes the rows
        // void.
        if (rest != ZipReader::Read || d->zip.damaged(path)) {
            m_error
                = QStringLiteral("工作表“%1”无法读取：%2").arg(quoted(d->sheet.name), PackageReader::damagedPart(path));
            return false;
        }
        // Either true, or false with an empty errorString() because Rows stopped the reading.
        return read;
    }
    // A sheet read whole before that reads otherwise now: its bytes
    // changed, as its CRC-32 tells.
    if (d->zip.readWhole(path))
        PackageReader::finish(*text);
    if (!d->zip.unchanged())
        return changed();
    // Precedence: a package failure for the part, then an XML refusal, then the parser's own
    // message prefixed with the sheet name.
    const QString failed = PackageReader::failure(path, *text, QString());
    if (!failed.isEmpty())
        m_error = QStringLiteral("工作表“%1”无法读取：%2").arg(quoted(d->sheet.name), failed);
    else if (!refusal.isEmpty())
        m_error = QStringLiteral("工作表“%1”无法读取：%2").arg(quoted(d->sheet.name), partRefusal(path, refusal));
    else if (!m_error.isEmpty())
        m_error = QStringLiteral("工作表“%1”：%2").arg(quoted(d->sheet.name), m_error);
    return false;
}

} // namespace QXlsx
