#include "xlsxcell.h"

#include "xlsxformulascanner.h"
#include "xlsxworkbook.h"
#include "xlsxworksheet.h"

#include <QDateTime>

#include <cmath>

namespace QXlsx {

Cell::Cell(const QVariant& value, CellType type, const Worksheet* sheet, int styleIndex)
    : m_value(value)
    , m_sheet(sheet)
    , m_styleAndType((quint32(qMax(0, styleIndex)) << 8) | quint32(type))
{ }

Cell::Cell(const Cell& other)
    : m_value(other.m_value)
    , m_extras(other.m_extras ? new Extras(*other.m_extras) : nullptr)
    , m_sheet(other.m_sheet)
    , m_styleAndType(other.m_styleAndType)
    , m_sharedIndex(other.m_sharedIndex)
{ }

Cell& Cell::operator=(const Cell& other)
{
    if (this == &other)
        return *this;
    m_value = other.m_value;
    m_extras.reset(other.m_extras ? new Extras(*other.m_extras) : nullptr);
    m_sheet = other.m_sheet;
    m_styleAndType = other.m_styleAndType;
    m_sharedIndex = other.m_sharedIndex;
    return *this;
}

Cell::Extras& Cell::extras()
{
    if (!m_extras)
        m_extras.reset(new Extras);
    return *m_extras;
}

void Cell::dropEmptyExtras()
{
    if (m_extras && !m_extras->formula.isValid() && m_extras->rich.isNull())
        m_extras.reset();
}

void Cell::setStyleNumber(int index)
{
    m_styleAndType = (quint32(qBound(0, index, 0xFFFFFF)) << 8) | (m_styleAndType & 0xFF);
}

Cell::~Cell() = default;

Format Cell::format() const
{
    return m_sheet ? m_sheet->formatOfStyle(styleNumber()) : Format();
}

bool Cell::isDateTime() const
{
    if (cellType() != NumberType || !m_value.isValid() || m_value.isNull())
        return false;
    bool ok = false;
    m_value.toDouble(&ok);
    return ok && m_sheet && m_sheet->isDateStyle(styleNumber());
}

QVariant Cell::dateTime() const
{
    if (!isDateTime())
        return QVariant();
    return serialDateTime(m_value.toDouble(), m_sheet && m_sheet->isDate1904());
}

QVariant Cell::serialDateTime(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return serial;
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    double days = std::floor(serial);
    // The 1900 system counts a 29 February 1900 that never was.
    if (!date1904 && days >= 60)
        days -= 1;
    qint64 msecs = qint64(std::llround((serial - std::floor(serial)) * 86400000.0));
    if (msecs >= 86400000) {
        msecs -= 86400000;
        days += 1;
    }
    if (days == 0 && !date1904)
        return QTime(0, 0).addMSecs(int(msecs));
    const QDate date = base.addDays(qint64(days));
    if (msecs == 0)
        return date;
    return QDateTime(date, QTime(0, 0).addMSecs(int(msecs)));
}

QVariant Cell::readValue() const
{
    if (isDateTime())
        return dateTime();
    return m_value;
}

bool Cell::hasSharedRichString() const
{
    return m_sharedIndex >= 0 && m_sheet && m_sheet->workbook()
           && m_sheet->workbook()->hasRichSharedString(m_sharedIndex);
}

bool Cell::isRichString() const
{
    return (m_extras && m_extras->rich.isRichString()) || hasSharedRichString();
}

RichString Cell::richString() const
{
    if (m_extras && m_extras->rich.isRichString())
        return m_extras->rich;
    if (hasSharedRichString())
        return m_sheet->workbook()->richSharedString(m_sharedIndex);
    const CellType type = cellType();
    if (type == SharedStringType || type == InlineStringType || type == StringType)
        return RichString(m_value.toString());
    return RichString();
}

void Cell::setValue(const QVariant& value, CellType type)
{
    m_value = value;
    m_styleAndType = (m_styleAndType & ~quint32(0xFF)) | quint32(type);
    if (m_extras) {
        m_extras->rich = RichString();
        dropEmptyExtras();
    }
    m_sharedIndex = -1;
}

void Cell::setFormula(const CellFormula& formula)
{
    if (formula.isValid()) {
        extras().formula = formula;
    } else if (m_extras) {
        m_extras->formula = CellFormula();
        dropEmptyExtras();
    }
}

void Cell::setRichString(const RichString& text)
{
    if (text.isRichString()) {
        extras().rich = text;
    } else if (m_extras) {
        m_extras->rich = RichString();
        dropEmptyExtras();
    }
}

QVariant Cell::formulaValue() const
{
    const QString text = formula().formulaText();
    if (text.isEmpty())
        return m_value;
    // Each piece between "&" signs outside quoted texts shows its referenced
    // values and its quoted texts without quotes.
    QStringList pieces;
    QString current;
    bool quoted = false;
    for (QChar ch : text) {
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        if (ch == QLatin1Char('&') && !quoted) {
            pieces << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    pieces << current;
    // The values a formula names are shown as long as they fit the bound of
    // a cell's text together: a formula naming one long text many times
    // would otherwise ask for more memory than any machine has.
    const qint64 most = LoadBudget().maxCellText;
    qint64 named = 0;
    QString result;
    for (const QString& piece : qAsConst(pieces)) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString shown;
        if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"'))
            && !trimmed.midRef(1, trimmed.size() - 2).contains(QLatin1Char('"'))) {
            shown = trimmed.mid(1, trimmed.size() - 2);
        } else {
            shown = FormulaScanner::replaceReferences(
                trimmed, [this, most, &named](const FormulaScanner::Reference& ref) {
                    if (ref.sheetQualified || !m_sheet)
                        return QString();
                    const auto cell = m_sheet->cellAt(ref.row, ref.column);
                    const QString value = cell ? cell->value().toString() : QString();
                    if (named + value.size() > most)
                        return QString();
                    named += value.size();
                    return value;
                });
            shown.remove(QLatin1Char('"'));
        }
        result += shown;
    }
    return result;
}

} // namespace QXlsx
