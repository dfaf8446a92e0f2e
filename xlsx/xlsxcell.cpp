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
    if (cellType() == DateType)
        return isoDateTime(m_value.toString()).isValid();
    if (cellType() != NumberType || !m_value.isValid() || m_value.isNull())
        return false;
    bool ok = false;
    m_value.toDouble(&ok);
    return ok && m_sheet && m_sheet->isDateStyle(styleNumber());
}

QVariant Cell::dateTime() const
{
    if (cellType() == DateType)
        return isoDateTime(m_value.toString());
    if (!isDateTime())
        return QVariant();
    return serialDateTime(m_value.toDouble(), m_sheet && m_sheet->isDate1904());
}

namespace {

constexpr qint64 DayMSecs = 86400000;

// A date and time of the day: in no zone, so that no time a sheet holds falls
// into a daylight-saving gap of the local zone; the last millisecond of
// 9999-12-31 where rounding carried past it.
QVariant moment(QDate date, qint64 msecs)
{
    const QDate last(9999, 12, 31);
    if (msecs >= DayMSecs) {
        if (date >= last) {
            date = last;
            msecs = DayMSecs - 1;
        } else {
            msecs -= DayMSecs;
            date = date.addDays(1);
        }
    }
    if (msecs == 0)
        return date;
    return QDateTime(date, QTime(0, 0).addMSecs(int(msecs)), Qt::UTC);
}

} // namespace

QVariant Cell::serialDateTime(double serial, bool date1904)
{
    // The serial number of the day after 9999-12-31 in either system.
    const double end = date1904 ? 2957004 : 2958466;
    if (!std::isfinite(serial) || serial < 0 || serial >= end)
        return serial;
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    double days = std::floor(serial);
    // The 1900 system counts a 29 February 1900 that never was.
    if (!date1904 && days >= 60)
        days -= 1;
    const qint64 msecs = qint64(std::llround((serial - std::floor(serial)) * double(DayMSecs)));
    if (days == 0 && !date1904 && msecs < DayMSecs)
        return QTime(0, 0).addMSecs(int(msecs));
    return moment(base.addDays(qint64(days)), msecs);
}

namespace {

// Reads count decimal digits of text from at; false when there are fewer.
bool readDigits(const QString& text, int& at, int count, int& value)
{
    if (at + count > text.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const ushort u = text.at(at + i).unicode();
        if (u < '0' || u > '9')
            return false;
        v = v * 10 + (u - '0');
    }
    at += count;
    value = v;
    return true;
}

// Reads a time of day hh:mm[:ss[.f...]] from at, in milliseconds rounded
// to the nearest (a carry may reach 24:00), and the zone designator after
// it (Z, +hh, +hhmm or +hh:mm, or with "-"), which must end the text.
bool readTime(const QString& text, int at, qint64& msecs)
{
    int hour = 0, minute = 0, second = 0;
    if (!readDigits(text, at, 2, hour) || at >= text.size() || text.at(at) != QLatin1Char(':')
        || !readDigits(text, ++at, 2, minute))
        return false;
    qint64 fraction = 0; // milliseconds
    if (at < text.size() && text.at(at) == QLatin1Char(':')) {
        if (!readDigits(text, ++at, 2, second))
            return false;
        if (at < text.size() && text.at(at) == QLatin1Char('.')) {
            ++at;
            // Milliseconds from the first three digits, rounded by the fourth;
            // later digits are read and passed over.
            int digits = 0;
            int roundUp = 0;
            while (at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9')) {
                const int d = text.at(at).unicode() - '0';
                if (digits < 3)
                    fraction = fraction * 10 + d;
                else if (digits == 3)
                    roundUp = d >= 5 ? 1 : 0;
                ++digits;
                ++at;
            }
            if (digits == 0)
                return false;
            for (int i = digits; i < 3; ++i)
                fraction *= 10;
            fraction += roundUp;
        }
    }
    // 24:00 and leap seconds are no time a sheet holds.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    msecs = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + fraction;
    if (at == text.size())
        return true;
    // A sheet's times have no zone: the time is the one written, as other
    // spreadsheet programs show it; the designator is kept in the text.
    const QChar sign = text.at(at);
    if (sign == QLatin1Char('Z'))
        return at + 1 == text.size();
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
        return false;
    int zoneHours = 0, zoneMinutes = 0;
    if (!readDigits(text, ++at, 2, zoneHours))
        return false;
    const bool colon = at < text.size() && text.at(at) == QLatin1Char(':');
    if (colon)
        ++at;
    if ((colon || at < text.size()) && !readDigits(text, at, 2, zoneMinutes))
        return false;
    return at == text.size() && zoneHours <= 23 && zoneMinutes <= 59;
}

} // namespace

// The forms read are the extended forms of ISO 8601 that writers of the
// format use: YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss[.f...]] and [T]hh:mm[:ss[.f...]],
// a time optionally followed by a zone designator; the white space of XML
// around (spaces, tabs, line feeds and carriage returns, which the schema's
// dates collapse) is passed over. Fractions of a second are rounded to the
// millisecond, as serial numbers are read. The basic forms without
// separators, reduced dates (YYYY-MM), expanded years, 24:00 and invalid days
// are not read.
QVariant Cell::isoDateTime(const QString& given)
{
    const auto isXmlSpace = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    };
    int first = 0;
    int end = given.size();
    while (first < end && isXmlSpace(given.at(first)))
        ++first;
    while (end > first && isXmlSpace(given.at(end - 1)))
        --end;
    const QString text = first == 0 && end == given.size() ? given : given.mid(first, end - first);
    int at = 0;
    QDate date;
    bool hasDate = false;
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-')) {
        int year = 0, month = 0, day = 0;
        if (!readDigits(text, at, 4, year) || text.at(at++) != QLatin1Char('-') || !readDigits(text, at, 2, month)
            || text.at(at++) != QLatin1Char('-') || !readDigits(text, at, 2, day) || year < 1)
            return QVariant();
        date = QDate(year, month, day);
        if (!date.isValid())
            return QVariant();
        hasDate = true;
        if (at == text.size())
            return date;
        if (text.at(at) != QLatin1Char('T'))
            return QVariant();
        ++at;
    } else if (!text.isEmpty() && text.at(0) == QLatin1Char('T')) {
        ++at;
    }
    qint64 msecs = 0;
    if (!readTime(text, at, msecs))
        return QVariant();
    if (!hasDate)
        return QTime(0, 0).addMSecs(int(qMin(msecs, DayMSecs - 1)));
    return moment(date, msecs);
}

namespace {

// A packed ISO text, from the lowest bit: the digits of its fraction of a
// second (20 bits), its form (4 bits: 0 a date alone, 1 hh:mm, 2 hh:mm:ss,
// 3-8 hh:mm:ss and 1-6 digits of a fraction), its second of the day (17
// bits), its day counted from 0001-01-01 or one of the two marks of a time
// alone (22 bits), and whether a Z ends it.
constexpr int FormShift = 20;
constexpr int SecondShift = 24;
constexpr int DayShift = 41;
constexpr int ZoneShift = 63;
constexpr quint64 TimeAlone = 0x3FFFFF;
constexpr quint64 TimeAloneWithT = 0x3FFFFE;
constexpr int MostFractionDigits = 6;
const qint64 FirstJulianDay = QDate(1, 1, 1).toJulianDay();

void appendDigits(QChar*& out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = QLatin1Char(char('0' + value % 10));
        value /= 10;
    }
    out += count;
}

} // namespace

bool Cell::packIsoDate(const QString& text, quint64* code)
{
    // Only the spellings written back alike are read here: fixed widths, no
    // white space, no offset; each field is checked as isoDateTime checks it.
    int at = 0;
    quint64 day = TimeAlone;
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-')) {
        int year = 0, month = 0, dayOfMonth = 0;
        if (!readDigits(text, at, 4, year) || text.at(at++) != QLatin1Char('-') || !readDigits(text, at, 2, month)
            || text.at(at++) != QLatin1Char('-') || !readDigits(text, at, 2, dayOfMonth) || year < 1)
            return false;
        const QDate date(year, month, dayOfMonth);
        if (!date.isValid())
            return false;
        day = quint64(date.toJulianDay() - FirstJulianDay);
        if (at == text.size()) {
            *code = day << DayShift;
            return true;
        }
        if (text.at(at++) != QLatin1Char('T'))
            return false;
    } else if (!text.isEmpty() && text.at(0) == QLatin1Char('T')) {
        day = TimeAloneWithT;
        ++at;
    }
    int hour = 0, minute = 0, second = 0, fraction = 0;
    quint64 form = 1;
    if (!readDigits(text, at, 2, hour) || at >= text.size() || text.at(at++) != QLatin1Char(':')
        || !readDigits(text, at, 2, minute) || hour > 23 || minute > 59)
        return false;
    if (at < text.size() && text.at(at) == QLatin1Char(':')) {
        if (!readDigits(text, ++at, 2, second) || second > 59)
            return false;
        form = 2;
        if (at < text.size() && text.at(at) == QLatin1Char('.')) {
            int digits = ++at;
            while (digits < text.size() && text.at(digits) >= QLatin1Char('0') && text.at(digits) <= QLatin1Char('9'))
                ++digits;
            digits -= at;
            if (digits < 1 || digits > MostFractionDigits || !readDigits(text, at, digits, fraction))
                return false;
            form = 2 + quint64(digits);
        }
    }
    quint64 zone = 0;
    if (at < text.size() && text.at(at) == QLatin1Char('Z')) {
        zone = 1;
        ++at;
    }
    if (at != text.size())
        return false;
    *code = (zone << ZoneShift) | (day << DayShift) | (quint64((hour * 60 + minute) * 60 + second) << SecondShift)
            | (form << FormShift) | quint64(fraction);
    return true;
}

QString Cell::isoDateText(quint64 code)
{
    QChar buffer[32];
    QChar* out = buffer;
    const quint64 day = (code >> DayShift) & 0x3FFFFF;
    const int form = int((code >> FormShift) & 0xF);
    if (day == TimeAloneWithT) {
        *out++ = QLatin1Char('T');
    } else if (day != TimeAlone) {
        int year = 0, month = 0, dayOfMonth = 0;
        QDate::fromJulianDay(FirstJulianDay + qint64(day)).getDate(&year, &month, &dayOfMonth);
        appendDigits(out, year, 4);
        *out++ = QLatin1Char('-');
        appendDigits(out, month, 2);
        *out++ = QLatin1Char('-');
        appendDigits(out, dayOfMonth, 2);
        if (form == 0)
            return QString(buffer, int(out - buffer));
        *out++ = QLatin1Char('T');
    }
    const int seconds = int((code >> SecondShift) & 0x1FFFF);
    appendDigits(out, seconds / 3600, 2);
    *out++ = QLatin1Char(':');
    appendDigits(out, seconds / 60 % 60, 2);
    if (form >= 2) {
        *out++ = QLatin1Char(':');
        appendDigits(out, seconds % 60, 2);
    }
    if (form >= 3) {
        *out++ = QLatin1Char('.');
        appendDigits(out, int(code & 0xFFFFF), qMin(form - 2, MostFractionDigits));
    }
    if (code >> ZoneShift)
        *out++ = QLatin1Char('Z');
    return QString(buffer, int(out - buffer));
}

QVariant Cell::readValue() const
{
    if (cellType() == DateType) {
        const QVariant date = isoDateTime(m_value.toString());
        return date.isValid() ? date : m_value;
    }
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
