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
    enum CellType {
        BooleanType,
        NumberType,
        ErrorType,
        SharedStringType,
        StringType,
        InlineStringType,
        CustomType
    };

    Cell(const QVariant &value = QVariant(), CellType type = NumberType,
         const Worksheet *sheet = nullptr, int styleIndex = 0);
    Cell(const Cell &other);
    Cell &operator=(const Cell &other);
    ~Cell();

    CellType cellType() const { return CellType(m_type); }
    // The stored value: a number, text, bool or error text; a formula's cached result.
    QVariant value() const { return m_value; }
    // The value as a reader sees it: a date-formatted number as a date or time.
    QVariant readValue() const;
    Format format() const;
    int styleNumber() const { return m_styleIndex; }
    bool hasFormula() const { return m_formula && m_formula->isValid(); }
    CellFormula formula() const { return m_formula ? *m_formula : CellFormula(); }
    bool isDateTime() const;
    QVariant dateTime() const;
    bool isRichString() const { return m_rich && m_rich->isRichString(); }
    RichString richString() const;
    const Worksheet *worksheet() const { return m_sheet; }
    // Index in the workbook's shared-string table, -1 when the text is held here.
    int sharedStringIndex() const { return m_sharedIndex; }

    // The text to show: for a formula joining texts with "&", the joined values
    // of its references and quoted texts (other operators are not evaluated);
    // without a formula, the stored value unchanged.
    QVariant formulaValue() const;

    void setValue(const QVariant &value, CellType type);
    void setFormula(const CellFormula &formula);
    void setStyleNumber(int index) { m_styleIndex = index; }
    void setRichString(const RichString &text);
    void setSharedStringIndex(int index) { m_sharedIndex = index; }
    void setWorksheet(const Worksheet *sheet) { m_sheet = sheet; }

private:
    QVariant m_value;
    std::unique_ptr<CellFormula> m_formula;
    std::unique_ptr<RichString> m_rich;
    const Worksheet *m_sheet = nullptr;
    int m_styleIndex = 0;
    int m_sharedIndex = -1;
    quint8 m_type = NumberType;
};

} // namespace QXlsx

#endif
