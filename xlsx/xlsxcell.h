#ifndef XLSXCELL_H
#define XLSXCELL_H

#include "xlsxcellformula.h"
#include "xlsxformat.h"
#include "xlsxrichstring.h"

#include <QVariant>

#include <memory>

namespace QXlsx {

class Worksheet;

// One cell of a worksheet: its stored value, formula, rich text and style.
// A copy made with the copy constructor is a full copy that still belongs to
// the sheet of the original (formula references are looked up there).
class Cell
{
public:
    // DateType: a date, date and time, or time written as its ISO 8601 text
    // (a cell of type "d"); its stored value is that text as the file gave it.
    enum CellType {
        BooleanType,
        NumberType,
        ErrorType,
        SharedStringType,
        StringType,
        InlineStringType,
        CustomType,
        DateType
    };

    Cell(const QVariant& value = QVariant(), CellType type = NumberType, const Worksheet* sheet = nullptr,
         int styleIndex = 0);
    Cell(const Cell& other);
    Cell& operator=(const Cell& other);
    ~Cell();

    CellType cellType() const { return CellType(m_styleAndType & 0xFF); }
    // The stored value: a number, text, bool or error text, a date's ISO
    // text; a formula's cached result.
    QVariant value() const { return m_value; }
    // The value as a reader sees it: a date-formatted number or an ISO date
    // as a date, date and time, or time.
    QVariant readValue() const;
    Format format() const;
    int styleNumber() const { return int(m_styleAndType >> 8); }
    bool hasFormula() const { return m_extras && m_extras->formula.isValid(); }
    CellFormula formula() const { return m_extras ? m_extras->formula : CellFormula(); }
    bool isDateTime() const;
    QVariant dateTime() const;
    bool isRichString() const;
    RichString richString() const;
    const Worksheet* worksheet() const { return m_sheet; }
    // Index in the workbook's shared-string table, -1 when the text is held
    // here. A cell read from the table has the table's runs as its rich text.
    int sharedStringIndex() const { return m_sharedIndex; }

    // The date, date and time, or time of a serial number of the date system
    // (1900, or 1904 with date1904), as isoDateTime gives it; the number
    // itself outside its range (up to 9999-12-31).
    static QVariant serialDateTime(double serial, bool date1904);
    // The date, date and time, or time of an ISO 8601 text as a cell of type
    // "d" holds it, given as serialDateTime gives the same moment: a date
    // (also for a date and time at midnight), a date and time, or a time.
    // Invalid for any other text. See the source for the forms read.
    // A date and time is given as the time written, in no zone (Qt::UTC,
    // which has no daylight-saving gaps); a moment past 9999-12-31 by
    // rounding is the last millisecond of that day.
    static QVariant isoDateTime(const QString& text);
    // An ISO text of the spellings writers give (YYYY-MM-DD, with Thh:mm,
    // :ss, a fraction of up to six digits and Z; the same times alone, with
    // or without T) packed into 64 bits that give the text back byte for
    // byte: a date cell is held in the room of a number. False for any other
    // text, which is held as it is.
    static bool packIsoDate(const QString& text, quint64* code);
    static QString isoDateText(quint64 code);

    // The text to show: for a formula joining texts with "&", the joined values
    // of its references and quoted texts (other operators are not evaluated);
    // without a formula, the stored value unchanged.
    QVariant formulaValue() const;

    void setValue(const QVariant& value, CellType type);
    void setFormula(const CellFormula& formula);
    void setStyleNumber(int index);
    void setRichString(const RichString& text);
    void setSharedStringIndex(int index) { m_sharedIndex = index; }
    void setWorksheet(const Worksheet* sheet) { m_sheet = sheet; }

private:
    // What few cells have, kept apart so that plain cells stay small.
    struct Extras
    {
        CellFormula formula;
        RichString rich;
    };
    Extras& extras();
    void dropEmptyExtras();
    // Whether the shared string the cell was read from has runs.
    bool hasSharedRichString() const;

    QVariant m_value;
    std::unique_ptr<Extras> m_extras;
    const Worksheet* m_sheet = nullptr;
    // Style index in the upper 24 bits, cell type in the lowest 8.
    quint32 m_styleAndType = NumberType;
    qint32 m_sharedIndex = -1;
};

} // namespace QXlsx

#endif
