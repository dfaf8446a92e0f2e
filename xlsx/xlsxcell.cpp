#include "xlsxcell.h"

#include "xlsxformulascanner.h"
#include "xlsxworksheet.h"

#include <QDateTime>

#include <cmath>

namespace QXlsx {

Cell::Cell(const QVariant &value, CellType type, const Worksheet *sheet, int styleIndex)
    : m_value(value), m_sheet(sheet), m_styleIndex(styleIndex), m_type(type)
{
}

Cell::Cell(const Cell &other)
    : m_value(other.m_value),
      m_formula(other.m_formula ? new CellFormula(*other.m_formula) : nullptr),
      m_rich(other.m_rich ? new RichString(*other.m_rich) : nullptr), m_sheet(other.m_sheet),
      m_styleIndex(other.m_styleIndex), m_sharedIndex(other.m_sharedIndex), m_type(other.m_type)
{
}

Cell &Cell::operator=(const Cell &other)
{
    if (this == &other)
        return *this;
    m_value = other.m_value;
    m_formula.reset(other.m_formula ? new CellFormula(*other.m_formula) : nullptr);
    m_rich.reset(other.m_rich ? new RichString(*other.m_rich) : nullptr);
    m_sheet = other.m_sheet;
    m_styleIndex = other.m_styleIndex;
    m_sharedIndex = other.m_sharedIndex;
    m_type = other.m_type;
    return *this;
}

Cell::~Cell() = default;

Format Cell::format() const
{
    return m_sheet ? m_sheet->formatOfStyle(m_styleIndex) : Format();
}

bool Cell::isDateTime() const
{
    if (m_type != NumberType || !m_value.isValid() || m_value.isNull())
        return false;
    bool ok = false;
    m_value.toDouble(&ok);
    return ok && m_sheet && m_sheet->isDateStyle(m_styleIndex);
}

QVariant Cell::dateTime() const
{
    if (!isDateTime())
        return QVariant();
    const double serial = m_value.toDouble();
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return m_value;
    const bool date1904 = m_sheet && m_sheet->isDate1904();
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
    if (m_rich)
        return m_rich->toPlainText();
    return m_value;
}

RichString Cell::richString() const
{
    if (m_rich)
        return *m_rich;
    if (m_type == SharedStringType || m_type == InlineStringType || m_type == StringType)
        return RichString(m_value.toString());
    return RichString();
}

void Cell::setValue(const QVariant &value, CellType type)
{
    m_value = value;
    m_type = type;
    m_rich.reset();
    m_sharedIndex = -1;
}

void Cell::setFormula(const CellFormula &formula)
{
    if (formula.isValid())
        m_formula.reset(new CellFormula(formula));
    else
        m_formula.reset();
}

void Cell::setRichString(const RichString &text)
{
    if (text.isRichString())
        m_rich.reset(new RichString(text));
    else
        m_rich.reset();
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
    QString result;
    for (const QString &piece : qAsConst(pieces)) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString shown;
        if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"'))
            && trimmed.endsWith(QLatin1Char('"'))
            && !trimmed.midRef(1, trimmed.size() - 2).contains(QLatin1Char('"'))) {
            shown = trimmed.mid(1, trimmed.size() - 2);
        } else {
            shown = FormulaScanner::replaceReferences(trimmed, [this](const FormulaScanner::Reference &ref) {
                if (ref.sheetQualified || !m_sheet)
                    return QString();
                const Cell *cell = m_sheet->cellAt(ref.row, ref.column);
                return cell ? cell->value().toString() : QString();
            });
            shown.remove(QLatin1Char('"'));
        }
        result += shown;
    }
    return result;
}

} // namespace QXlsx
