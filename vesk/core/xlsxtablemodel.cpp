/*
 * Shows the current worksheet of a QXlsx workbook as a table model and edits it. xlsxOpen loads a
 * workbook beside the window and swaps it in during a model reset, and the model owns the raw
 * document pointer until the next open or its destructor. data() maps zero-based indexes onto
 * one-based sheet cells and answers standard and custom roles from each cell's value and format.
 * shownTexts caches formula texts by position, so each call that replaces cells clears it inside a
 * reset.
 */
#include "xlsxtablemodel.h"

#include "workbookloader.h"

#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxformat.h"
#include "xlsx/xlsxworksheet.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QSize>
#include <QtDebug>

using namespace QXlsx;

// Column number to letters, counting in base 26 with no zero digit. For 28: 28 % 26 = 2 gives 'B',
// then (28 - 1) / 26 = 1 gives 'A', so the result is "AB". For 52: the remainder is 0, which gives
// 'Z', then 51 / 26 = 1 gives 'A', so "AZ". A number below 1 gives an empty string. The cache is
// per thread, so it needs no lock.
QString col_to_name(int n)
{
    if (n < 1)
        return QString();
    thread_local QHash<int, QString> cache;
    const auto found = cache.constFind(n);
    if (found != cache.constEnd())
        return found.value();
    QString name;
    for (int rest = n; rest != 0; rest = (rest - 1) / 26) {
        const int m = rest % 26;
        name.prepend(m != 0 ? QChar(ushort(64 + m)) : QChar(QLatin1Char('Z')));
    }
    cache.insert(n, name);
    return name;
}

XlsxTableModel::XlsxTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

XlsxTableModel::~XlsxTableModel()
{
    delete document;
}

Worksheet* XlsxTableModel::sheet() const
{
    return document ? document->currentWorksheet() : nullptr;
}

QString XlsxTableModel::xlsxOpen(const QString& path)
{
    // Read beside the window, which keeps painting.
    Document* opened = loadWorkbook(path).release();
    // On a failed load the current document and the view stay as they were, and the warning and
    // the returned text carry the reader's reason.
    if (!opened->load()) {
        const QString reason = opened->errorString();
        qWarning().noquote() << "xlsx open failed:" << path << reason;
        delete opened;
        // The reader's own words say why, as the import's do.
        return QStringLiteral("文件打开错误-") + path + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
    }
    const QStringList names = opened->sheetNames();
    if (names.isEmpty()) {
        delete opened;
        // A workbook without sheets is dropped before the reset, so the open workbook stays shown.
        return QStringLiteral("文件没有数据-") + path;
    }
    // Views drop what they know of the old workbook before it goes.
    beginResetModel();
    delete document;
    document = opened;
    // The first sheet becomes current, and sheet(), and through it every other member, reads that
    // one.
    document->selectSheet(names.first());
    fileName = path;
    // Cached texts are keyed by cell position in the old workbook, so they must go with it.
    shownTexts.clear();
    endResetModel();
    return QString();
}

// A date as the view shows it: 2024-01-15, 2024-01-15 10:30:00 or 10:30:00,
// with the milliseconds when there are any; another value unchanged.
static QVariant shownDate(const QVariant& value)
{
    const auto timeText = [](const QTime& time) {
        return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    };
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        return moment.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + timeText(moment.time());
    }
    case QMetaType::QTime:
        return timeText(value.toTime());
    default:
        return value;
    }
}

QVariant XlsxTableModel::shownValue(int row, int column, const Cell* cell) const
{
    // A cell the file wrote as an ISO date holds that date and shows it; a
    // number of a date format shows its stored number, as before.
    if (!cell->hasFormula())
        return cell->cellType() == Cell::DateType ? shownDate(cell->dateTime()) : cell->value();
    // A formula's text is made once, when first shown, not at every paint.
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    // The key holds the row in its high 32 bits and the column in its low ones. Row 3, column 2
    // gives 0x0000000300000002.
    auto found = shownTexts.constFind(key);
    if (found == shownTexts.constEnd())
        found = shownTexts.insert(key, cell->formulaValue());
    return found.value();
}

void XlsxTableModel::refreshFormulaResults()
{
    Worksheet* s = sheet();
    if (!s)
        return;
    QVector<QPair<quint64, QString>> results;
    // Only formulas containing '&' get their shown text written back as their result. The results
    // are gathered first and written only after the walk, so the sheet is not changed while it is
    // being walked.
    s->forEachFormulaCell([this, &results](int row, int column, const Cell& cell) {
        if (cell.hasFormula() && cell.formula().formulaText().contains(QLatin1Char('&')))
            results.append(qMakePair((quint64(quint32(row)) << 32) | quint32(column),
                                     shownValue(row, column, &cell).toString()));
        return true;
    });
    for (const auto& result : qAsConst(results))
        s->setFormulaResult(int(result.first >> 32), int(result.first & 0xFFFFFFFF), result.second);
}

QString XlsxTableModel::xlsxSaveTo(QIODevice* device)
{
    if (!document)
        return QStringLiteral("没有打开的工作簿");
    // Results are written before saving so that the file holds the texts the view shows.
    refreshFormulaResults();
    return document->saveTo(device) ? QString() : document->errorString();
}

CellRangeCopy XlsxTableModel::xlsxCopy(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    return document ? document->copyRange(firstRow, firstColumn, lastRow, lastColumn) : CellRangeCopy();
}

bool XlsxTableModel::xlsxWrite(int row, int column, CellRangeCopy& copy)
{
    if (!document)
        return false;
    // A pasted range can change any number of cells and the sheet's size, so the whole model is
    // reset rather than single cells signalled.
    beginResetModel();
    const bool written = document->writeRange(row, column, copy);
    shownTexts.clear();
    endResetModel();
    return written;
}

void XlsxTableModel::xlsxSetValue(int row, int column, const QVariant& value)
{
    if (!document)
        return;
    beginResetModel();
    document->write(row, column, value, Format());
    shownTexts.clear();
    endResetModel();
}

void XlsxTableModel::xlsxSetValue(const QString& cell, const QVariant& value)
{
    // A reference that does not parse writes nothing.
    const CellReference ref(cell);
    if (ref.isValid())
        xlsxSetValue(ref.row(), ref.column(), value);
}

void XlsxTableModel::xlsxSetPageSetup(QPrinter* printer) const
{
    if (const Worksheet* s = sheet())
        s->setPageSetup(printer);
}

QMarginsF XlsxTableModel::xlsxMargins() const
{
    const Worksheet* s = sheet();
    return s ? s->margins() : QMarginsF();
}

double XlsxTableModel::xlsxRowHeight(int row) const
{
    const Worksheet* s = sheet();
    return s ? s->rowHeight(row) : 0;
}

double XlsxTableModel::xlsxColumnWidth(int column) const
{
    const Worksheet* s = sheet();
    return s ? s->columnWidth(column) - 0.625 : 0;
}

bool XlsxTableModel::xlsxIsRowHidden(int row) const
{
    const Worksheet* s = sheet();
    return s && s->isRowHidden(row);
}

bool XlsxTableModel::xlsxIsColumnHidden(int column) const
{
    const Worksheet* s = sheet();
    return s && s->isColumnHidden(column);
}

QList<CellRange> XlsxTableModel::xlsxMergedCell() const
{
    const Worksheet* s = sheet();
    return s ? s->mergedCells().toList() : QList<CellRange>();
}

int XlsxTableModel::xlsxLastPrintedRow(int lastColumn) const
{
    const Worksheet* s = sheet();
    int last = 0;
    if (!s || lastColumn < 1)
        return last;
    s->forEachCell(
        [this, &last, lastColumn](int row, int column, const Cell& cell) {
            // Cells right of lastColumn are passed over, not counted.
            if (column > lastColumn)
                return true;
            const QVariant shown = shownValue(row, column, &cell);
            const Format format = cell.format();
            // A cell counts as printed when it shows text, has a background colour, or has any
            // border. Its row becomes last, and returning false ends the walk there.
            if (!shown.toString().isEmpty() || format.patternBackgroundColor().isValid() || format.leftBorderStyle()
                || format.topBorderStyle() || format.rightBorderStyle() || format.bottomBorderStyle()) {
                last = row;
                return false;
            }
            return true;
        },
        true);
    return last;
}

int XlsxTableModel::rowCount(const QModelIndex& parent) const
{
    const Worksheet* s = sheet();
    if (parent.isValid() || !s)
        return 0;
    // The sheet's last used row gives the count, since rows are one-based and the model starts
    // them at zero. A value below 1 yields no rows.
    return qMax(0, s->dimension().lastRow());
}

int XlsxTableModel::columnCount(const QModelIndex& parent) const
{
    const Worksheet* s = sheet();
    if (parent.isValid() || !s)
        return 0;
    return qMax(0, s->dimension().lastColumn());
}

// The horizontal and vertical alignments are combined, and an unset one adds no flag. For example,
// AlignHCenter with AlignVCenter yields Qt::AlignCenter.
static int alignmentFlags(const Format& format)
{
    int flags = 0;
    switch (format.horizontalAlignment()) {
    case Format::AlignLeft:
        flags |= Qt::AlignLeft;
        break;
    case Format::AlignHCenter:
        flags |= Qt::AlignHCenter;
        break;
    case Format::AlignRight:
        flags |= Qt::AlignRight;
        break;
    case Format::AlignHJustify:
        flags |= Qt::AlignJustify;
        break;
    default:
        break;
    }
    switch (format.verticalAlignment()) {
    case Format::AlignTop:
        flags |= Qt::AlignTop;
        break;
    case Format::AlignVCenter:
        flags |= Qt::AlignVCenter;
        break;
    case Format::AlignBottom:
        flags |= Qt::AlignBottom;
        break;
    default:
        break;
    }
    return flags;
}

QVariant XlsxTableModel::data(const QModelIndex& index, int role) const
{
    const Worksheet* s = sheet();
    if (!index.isValid() || !s)
        return QVariant();
    // Model row 0, column 0 is sheet cell A1.
    const int r = index.row() + 1;
    const int c = index.column() + 1;
    // The size hint comes before the cell lookup, so empty cells also get the sheet's column width
    // and row height, truncated to whole numbers.
    if (role == Qt::SizeHintRole) {
        const int width = int(s->columnWidth(c));
        const int height = int(s->rowHeight(r));
        qDebug().noquote() << QStringLiteral("%1:%2  %3,%4").arg(r).arg(c).arg(width).arg(height);
        return QSize(width, height);
    }
    const auto cell = s->cellAt(r, c);
    // A position with no cell answers nothing for any other role.
    if (!cell)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return shownValue(r, c, &*cell);
    case Qt::FontRole:
        return cell->format().font();
    case Qt::TextAlignmentRole:
        return alignmentFlags(cell->format());
    case Qt::BackgroundRole: {
        const QColor color = cell->format().patternBackgroundColor();
        return color.isValid() ? QVariant(QBrush(color, Qt::SolidPattern)) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor color = cell->format().fontColor();
        // Text always gets a brush, black when the format has no font colour.
        return QBrush(color.isValid() ? color : QColor(Qt::black), Qt::SolidPattern);
    }
    case BorderRole: {
        const Format format = cell->format();
        // BorderRole packs the four border styles into the rectangle's fields: left as x, top as
        // y, right as width and bottom as height.
        return QRect(format.leftBorderStyle(), format.topBorderStyle(), format.rightBorderStyle(),
                     format.bottomBorderStyle());
    }
    case WrapRole:
        return cell->format().textWrap();
    default:
        return QVariant();
    }
}

QVariant XlsxTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Horizontal headers are column letters, so section 0 shows "A" and section 27 shows "AB".
    // Vertical headers keep the base class's numbering.
    if (orientation == Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(col_to_name(section + 1)) : QVariant();
    return QAbstractTableModel::headerData(section, orientation, role);
}
