#include "importsheetreader.h"

#include "business/importtextbound.h"
#include "vesk/core/workbookloader.h"
#include "xlsx/xlsxdocument.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <malloc.h>

namespace {

// What a row of texts costs beside its texts: the list and its allocation.
constexpr qint64 RowCost = 32;

} // namespace

ImportSheetReader::ImportSheetReader(bool trimTexts)
    : m_trim(trimTexts)
{ }

ImportSheetReader::~ImportSheetReader() = default;

bool ImportSheetReader::open(const QString& path)
{
    m_sheet.clear();
    // Read beside the window, which keeps painting; only the sheet the
    // import reads, the active one. Each row is taken as it is read: its
    // texts stay, the workbook's cells never add up.
    QXlsx::Document::LoadOptions options;
    options.activeSheetOnly = true;
    options.rowRead = [this](QXlsx::Worksheet& sheet, int row) {
        SheetRow texts;
        sheet.takeRow(row, [this, &texts](int column, const QXlsx::Cell* cell) {
            const QString text = m_trim ? cellText(cell).trimmed() : cellText(cell);
            if (!text.isEmpty())
                texts.append(qMakePair(column, text));
        });
        texts.squeeze();
        if (m_sheet.size() < row)
            m_sheet.resize(row);
        m_sheet[row - 1] = texts;
        return QString();
    };
    std::unique_ptr<QXlsx::Document> document = loadWorkbook(path, options);
    m_error = document->load() ? QString() : document->errorString();
    const bool opened = document->load() && document->currentWorksheet();
    m_memory = document->loadBudget();
    document.reset();
    if (!opened) {
        m_sheet.clear();
        m_sheet.squeeze();
    }
    m_open = opened;
    return opened;
}

void ImportSheetReader::release()
{
    m_sheet.clear();
    m_sheet.squeeze();
    m_open = false;
    // The workbook was read, and is freed, in a heap of the reading thread
    // that this thread does not reuse: its pages go back to the system now,
    // before the rows are imported.
    malloc_trim(0);
}

QString ImportSheetReader::numberText(double value)
{
    // Whole numbers below 2^53 keep every digit (no exponent for a long
    // number such as an identity number); others take the shortest form that
    // reads back as the same number.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString ImportSheetReader::cellText(const QXlsx::Cell* cell)
{
    if (!cell)
        return QString();
    // The reader's value: a date-formatted number as a date or time, a
    // formula's cached result, otherwise the stored value.
    const QVariant value = cell->readValue();
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    default:
        return value.toString();
    }
}

QString ImportSheetReader::textAt(int row, int column) const
{
    if (row < 1 || row > m_sheet.size())
        return QString();
    const SheetRow& texts = m_sheet.at(row - 1);
    const auto found = std::lower_bound(texts.cbegin(), texts.cend(), column,
                                        [](const QPair<int, QString>& e, int c) { return e.first < c; });
    return found != texts.cend() && found->first == column ? found->second : QString();
}

QStringList ImportSheetReader::headers() const
{
    QStringList names;
    if (!m_open)
        return names;
    for (int column = 1;; ++column) {
        const QString name = textAt(1, column);
        if (name.isEmpty())
            break;
        names.append(name);
    }
    return names;
}

bool ImportSheetReader::readRows(const QList<int>& columns, const std::function<bool(int)>& progress)
{
    rows.clear();
    m_error.clear();
    if (!m_open || columns.isEmpty())
        return true;
    // The text is bounded as it is read: a workbook naming one long shared
    // string in every row is refused at the row that passes the bound, before
    // the rows' texts add up.
    ImportTextBound bound;
    // The rows are held beside the sheet's texts, which they share: together
    // they stay within what loading a workbook may grow the program by,
    // measured on from where the load left it.
    QXlsx::LoadBudget& memory = m_memory;
    QElapsedTimer gate;
    gate.start();
    for (int row = 2;; ++row) {
        QStringList values;
        values.reserve(columns.size());
        bool empty = true;
        for (int column : columns) {
            values.append(textAt(row, column));
            empty = empty && values.constLast().isEmpty();
        }
        if (empty)
            break;
        m_error = bound.add(rows.size(), values, columns);
        if (m_error.isEmpty() && !memory.take(RowCost + qint64(sizeof(QString)) * values.size()))
            m_error = QStringLiteral("Excel:行[%1]读取时超过内存上限（%2 MB），请检查导入数据！")
                          .arg(row)
                          .arg(memory.maxBytes / (1024 * 1024));
        if (!m_error.isEmpty()) {
            rows.clear();
            return false;
        }
        rows.append(values);
        // The caller's event processing runs every few milliseconds, not per
        // row or cell: a large sheet is not slowed by it.
        if (progress && gate.elapsed() >= intervalMs) {
            gate.restart();
            if (!progress(rows.size())) {
                rows.clear();
                return false;
            }
        }
    }
    // A cancel pressed during the last stretch still counts.
    if (progress && !progress(rows.size())) {
        rows.clear();
        return false;
    }
    return true;
}
