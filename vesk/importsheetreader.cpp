#include "importsheetreader.h"

#include "business/importtextbound.h"
#include "vesk/core/besidewindow.h"
#include "xlsx/xlsxloadbudget.h"
#include "xlsx/xlsxsheetreader.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QThread>
#include <QTime>

#include <cmath>
#include <malloc.h>

namespace {

using QXlsx::LoadBudget;
using QXlsx::SheetReader;

// Short texts many rows repeat (a fonds code, a year, a retention period)
// are held once: the last text of each of these places, found by a seeded
// hash of the text (no input makes finding one cost more than one compare).
constexpr int SharedPlaces = 8192;
constexpr int MaxSharedLength = 16;

// What a kept row costs beside its texts: its place in the list of rows and
// its own list of texts.
qint64 rowCost(int columns)
{
    return 8 + LoadBudget::chunk(16 + 8 * qint64(columns));
}

// The header row: the texts of row 1, then the reading stops.
class HeaderRow : public SheetReader::Rows
{
public:
    explicit HeaderRow(bool trim)
        : m_trim(trim)
    { }
    bool row(int row, const QVector<SheetReader::CellValue>& cells, QString*) override
    {
        if (row == 1) {
            for (int column = 1;; ++column) {
                QString name;
                for (const SheetReader::CellValue& cell : cells)
                    if (cell.column == column)
                        name = ImportSheetReader::valueText(cell.value);
                if (m_trim)
                    name = name.trimmed();
                if (name.isEmpty())
                    break;
                names.append(name);
            }
        }
        return false;
    }
    void restart() override { names.clear(); }
    QStringList names;

private:
    const bool m_trim;
};

// The records: rows 2, 3, ... of the chosen columns, up to the first whose
// chosen cells are all empty (a row the sheet lacks is empty).
class RecordRows : public SheetReader::Rows
{
public:
    RecordRows(QList<QStringList>& rows, const QList<int>& columns, bool trim, int intervalMs,
               const std::function<bool(int)>& progress)
        : m_rows(rows)
        , m_columns(columns)
        , m_trim(trim)
        , m_intervalMs(intervalMs)
        , m_progress(progress)
    {
        m_gate.start();
        // Where each sheet column goes in a row of texts: its first place,
        // and a column chosen twice its next.
        int last = 0;
        for (int column : columns)
            last = qMax(last, column);
        m_firstPlace.fill(-1, last + 1);
        m_nextPlace.fill(-1, columns.size());
        for (int i = columns.size() - 1; i >= 0; --i) {
            if (columns.at(i) < 1)
                continue;
            m_nextPlace[i] = m_firstPlace.at(columns.at(i));
            m_firstPlace[columns.at(i)] = i;
        }
    }

    bool row(int row, const QVector<SheetReader::CellValue>& cells, QString* refusal) override
    {
        if (row < 2)
            return true;
        if (row != m_next) {
            // A row the sheet lacks: the records end before it.
            ended = true;
            return false;
        }
        ++m_next;
        QStringList values;
        values.reserve(m_columns.size());
        for (int i = 0; i < m_columns.size(); ++i)
            values.append(QString());
        bool empty = true;
        qint64 cost = rowCost(m_columns.size());
        for (const SheetReader::CellValue& cell : cells) {
            if (cell.column >= m_firstPlace.size() || m_firstPlace.at(cell.column) < 0)
                continue;
            const QString text = kept(m_trim ? ImportSheetReader::valueText(cell.value).trimmed()
                                             : ImportSheetReader::valueText(cell.value),
                                      cell.shared && !m_trim, &cost);
            for (int place = m_firstPlace.at(cell.column); place >= 0; place = m_nextPlace.at(place))
                values[place] = text;
            empty = empty && text.isEmpty();
        }
        if (empty) {
            ended = true;
            return false;
        }
        Q_UNUSED(refusal);
        refused = m_bound.add(m_rows.size(), values, m_columns);
        if (refused.isEmpty() && (m_held += cost) > ImportSheetReader::MaxRowBytes)
            refused = QStringLiteral("Excel:行[%1]读取时超过内存上限（%2 MB），请检查导入数据！")
                          .arg(row)
                          .arg(ImportSheetReader::MaxRowBytes / (1024 * 1024));
        if (!refused.isEmpty())
            return false;
        m_rows.append(values);
        // The caller's event processing runs every few milliseconds, not per
        // row or cell: a large sheet is not slowed by it.
        if (m_progress && m_gate.elapsed() >= m_intervalMs) {
            m_gate.restart();
            if (!m_progress(m_rows.size())) {
                cancelled = true;
                return false;
            }
        }
        return true;
    }
    void restart() override
    {
        m_rows.clear();
        m_next = 2;
        m_held = 0;
        m_bound = ImportTextBound();
        refused.clear();
    }

    bool ended = false;
    bool cancelled = false;
    // Why the rows were refused by the import's own bounds.
    QString refused;

private:
    // The text as it is kept: one of the workbook's shared strings as it is;
    // a short text read just before shared; another held as long as it is.
    QString kept(QString text, bool shared, qint64* cost)
    {
        if (text.isEmpty())
            return QString();
        // A text the workbook holds once (a shared string) is shared already.
        if (shared)
            return text;
        if (text.capacity() > text.size())
            text.squeeze();
        if (text.size() <= MaxSharedLength) {
            quint64 h = m_seed;
            const ushort* c = text.utf16();
            for (int i = 0; i < text.size(); ++i) {
                h ^= c[i];
                h *= 0x100000001B3ull;
            }
            h ^= h >> 33;
            h *= 0xFF51AFD7ED558CCDull;
            h ^= h >> 33;
            Place& place = m_shared[int(h & (SharedPlaces - 1))];
            if (place.hash == h && place.text == text)
                return place.text;
            place.hash = h;
            place.text = text;
        }
        *cost += LoadBudget::textCost(text.size());
        return text;
    }

    QList<QStringList>& m_rows;
    const QList<int> m_columns;
    QVector<int> m_firstPlace;
    QVector<int> m_nextPlace;
    const bool m_trim;
    const int m_intervalMs;
    const std::function<bool(int)> m_progress;
    QElapsedTimer m_gate;
    ImportTextBound m_bound;
    struct Place
    {
        quint64 hash = 0;
        QString text;
    };
    QVector<Place> m_shared = QVector<Place>(SharedPlaces);
    const quint64 m_seed = QRandomGenerator::global()->generate64();
    qint64 m_held = 0;
    int m_next = 2;
};

} // namespace

ImportSheetReader::ImportSheetReader(bool trimTexts)
    : m_trim(trimTexts)
{ }

ImportSheetReader::~ImportSheetReader() = default;

bool ImportSheetReader::open(const QString& path)
{
    m_headers.clear();
    m_path = path;
    m_sheet.reset(new SheetReader);
    // What earlier readings freed goes back to the system first (the
    // reading thread's heap is not this one's): the program holds what
    // lives, plus what this reading may take.
    malloc_trim(0);
    // Read beside the window, which keeps painting: what the cells need, and
    // the header row.
    bool opened = false;
    HeaderRow header(m_trim);
    runBesideWindow([&]() {
        opened = m_sheet->open(path);
        if (opened && !m_sheet->readRows(header) && !m_sheet->errorString().isEmpty())
            opened = false;
    });
    m_error = m_sheet->errorString();
    if (!opened) {
        m_sheet.reset();
        return false;
    }
    m_headers = header.names;
    return true;
}

void ImportSheetReader::release()
{
    m_sheet.reset();
    m_headers.clear();
    // The workbook's texts were freed in a heap of the reading thread that
    // this thread does not reuse: its pages go back to the system now,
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

QString ImportSheetReader::valueText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: {
        // The date and the time as read, whatever zone the moment is given
        // in: a time in a daylight-saving gap of the local zone is no less
        // a time of the sheet.
        const QDateTime moment = value.toDateTime();
        return moment.date().toString(Qt::ISODate) + QLatin1Char('T') + moment.time().toString(Qt::ISODate);
    }
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    default:
        return value.toString();
    }
}

QStringList ImportSheetReader::headers() const
{
    return m_sheet ? m_headers : QStringList();
}

bool ImportSheetReader::readRows(const QList<int>& columns, const std::function<bool(int)>& progress)
{
    rows.clear();
    m_error.clear();
    if (!m_sheet || columns.isEmpty())
        return true;
    RecordRows records(rows, columns, m_trim, intervalMs, progress);
    const bool read = m_sheet->readRows(records);
    if (m_sheet->fileChanged()) {
        // Read again after the columns were chosen: a file saved over
        // meanwhile is no longer the one whose columns were shown.
        m_error = QStringLiteral("文件在打开后已被改动，请重新选择：%1").arg(m_path);
        rows.clear();
        return false;
    }
    // The reader's own refusal (a sheet found damaged once it was read to
    // its end) refuses the import wherever its records ended.
    if (!read && (!records.ended || !m_sheet->errorString().isEmpty())) {
        m_error = records.refused.isEmpty() ? m_sheet->errorString() : records.refused;
        rows.clear();
        return false;
    }
    // A cancel pressed during the last stretch still counts.
    if (progress && !progress(rows.size())) {
        rows.clear();
        return false;
    }
    return true;
}
