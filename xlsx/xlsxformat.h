/*
 * Declares the Format value type, whose fields carry defaults for a cell with no styling and whose
 * setters live in xlsxformat.cpp. A Format is empty until any setter runs, and two formats are
 * equal when their key() strings are.
 */
#ifndef XLSXFORMAT_H
#define XLSXFORMAT_H

#include <QColor>
#include <QFont>
#include <QString>

namespace QXlsx {

// The look of a cell: font, alignment, fill, borders and number format.
// A default-constructed format is empty (isValid() is false): writing with it
// keeps the format the cell already had.
class Format
{
public:
    // key() writes these as numbers, so formats compare by enumerator value.
    enum HorizontalAlignment {
        AlignHGeneral,
        AlignLeft,
        AlignHCenter,
        AlignRight,
        AlignHFill,
        AlignHJustify,
        AlignHMerge,
        AlignHDistributed
    };
    enum VerticalAlignment { AlignTop, AlignVCenter, AlignBottom, AlignVJustify, AlignVDistributed };
    // Also stored as numbers in key(), per side.
    enum BorderStyle {
        BorderNone,
        BorderThin,
        BorderMedium,
        BorderDashed,
        BorderDotted,
        BorderThick,
        BorderDouble,
        BorderHair,
        BorderMediumDashed,
        BorderDashDot,
        BorderMediumDashDot,
        BorderDashDotDot,
        BorderMediumDashDotDot,
        BorderSlantDashDot
    };
    // The fill kinds a Format tells apart.
    enum FillPattern { PatternNone, PatternSolid, PatternOther };

    Format();

    // isEmpty() is always the opposite of isValid().
    bool isValid() const { return m_valid; }
    bool isEmpty() const { return !m_valid; }

    // Font.
    QFont font() const;
    void setFont(const QFont& font);
    QString fontName() const { return m_fontName; }
    void setFontName(const QString& name);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    bool fontBold() const { return m_bold; }
    void setFontBold(bool bold);
    bool fontItalic() const { return m_italic; }
    void setFontItalic(bool italic);
    bool fontUnderline() const { return m_underline; }
    void setFontUnderline(bool underline);
    bool fontStrikeOut() const { return m_strikeOut; }
    void setFontStrikeOut(bool strikeOut);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);

    // Alignment; bottom is the vertical default.
    HorizontalAlignment horizontalAlignment() const { return m_hAlign; }
    void setHorizontalAlignment(HorizontalAlignment align);
    VerticalAlignment verticalAlignment() const { return m_vAlign; }
    void setVerticalAlignment(VerticalAlignment align);
    bool textWrap() const { return m_wrap; }
    void setTextWrap(bool wrap);

    // Fill.
    FillPattern fillPattern() const { return m_pattern; }
    void setFillPattern(FillPattern pattern);
    // The pattern colour of the fill; for a solid fill, the cell's background.
    QColor patternBackgroundColor() const { return m_patternColor; }
    void setPatternBackgroundColor(const QColor& color);

    // Borders.
    BorderStyle leftBorderStyle() const { return m_border[0]; }
    BorderStyle rightBorderStyle() const { return m_border[1]; }
    BorderStyle topBorderStyle() const { return m_border[2]; }
    BorderStyle bottomBorderStyle() const { return m_border[3]; }
    void setLeftBorderStyle(BorderStyle style);
    void setRightBorderStyle(BorderStyle style);
    void setTopBorderStyle(BorderStyle style);
    void setBottomBorderStyle(BorderStyle style);
    void setBorderStyle(BorderStyle style);
    QColor leftBorderColor() const { return m_borderColor[0]; }
    QColor rightBorderColor() const { return m_borderColor[1]; }
    QColor topBorderColor() const { return m_borderColor[2]; }
    QColor bottomBorderColor() const { return m_borderColor[3]; }
    void setBorderColor(const QColor& color);

    // Number format: a built-in id, or a custom format code.
    int numberFormatIndex() const { return m_numFmtId; }
    void setNumberFormatIndex(int index);
    QString numberFormat() const { return m_numFmt; }
    void setNumberFormat(const QString& format);
    bool isDateTimeFormat() const;

    // Text that is equal for equal formats.
    QString key() const;
    // Builds both keys on each comparison; any two empty formats are equal.
    bool operator==(const Format& other) const { return key() == other.key(); }
    bool operator!=(const Format& other) const { return !(*this == other); }

    // Whether a number format (id and code) shows dates or times.
    static bool isDateFormat(int id, const QString& code);

private:
    // Set by every setter and cleared by none, so a format once changed stays valid.
    bool m_valid = false;
    QString m_fontName;
    // 0 means unset: font() reports 11 points then.
    double m_fontSize = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strikeOut = false;
    QColor m_fontColor;
    // A new format aligns horizontally by general rules and vertically to the bottom.
    HorizontalAlignment m_hAlign = AlignHGeneral;
    VerticalAlignment m_vAlign = AlignBottom;
    bool m_wrap = false;
    FillPattern m_pattern = PatternNone;
    QColor m_patternColor;
    // Indexed 0 left, 1 right, 2 top, 3 bottom, as the border getters and setters use.
    BorderStyle m_border[4] = {BorderNone, BorderNone, BorderNone, BorderNone};
    // Default QColor is invalid, marking a side whose colour was never set.
    QColor m_borderColor[4];
    // With id 0 and an empty code, isDateFormat returns false.
    int m_numFmtId = 0;
    QString m_numFmt;
};

} // namespace QXlsx

#endif
