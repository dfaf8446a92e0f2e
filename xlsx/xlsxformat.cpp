/*
 * Stores a cell's look as plain fields, every setter also marking the format valid so that writing
 * with it applies it. font() turns the font fields into a QFont with an 11-point fallback, and
 * setFont() does the reverse. isDateFormat decides from a built-in id range or by scanning a
 * custom code's first section for date or time letters. key() joins every field into one
 * '|'-separated string, which equality compares.
 */
#include "xlsxformat.h"

#include <QStringList>

namespace QXlsx {

Format::Format() = default;

QFont Format::font() const
{
    // An empty name leaves QFont's default family; the font colour is not carried into the QFont.
    QFont f;
    if (!m_fontName.isEmpty())
        f.setFamily(m_fontName);
    // A size of 0 or below means unset, so 11 is used.
    f.setPointSizeF(m_fontSize > 0 ? m_fontSize : 11);
    f.setBold(m_bold);
    f.setItalic(m_italic);
    f.setUnderline(m_underline);
    f.setStrikeOut(m_strikeOut);
    return f;
}

void Format::setFont(const QFont& font)
{
    m_valid = true;
    m_fontName = font.family();
    // pointSizeF() is -1 for a font sized in pixels; such a font, or one with no size, is stored
    // as 11 points.
    m_fontSize = font.pointSizeF() > 0 ? font.pointSizeF() : 11;
    m_bold = font.bold();
    m_italic = font.italic();
    m_underline = font.underline();
    m_strikeOut = font.strikeOut();
}

void Format::setFontName(const QString& name)
{
    // Every setter marks the format valid, even with a default value: a format given only
    // setFontBold(false) is not empty and its whole look is applied when written.
    m_valid = true;
    m_fontName = name;
}
void Format::setFontSize(double size)
{
    m_valid = true;
    m_fontSize = size;
}
void Format::setFontBold(bool bold)
{
    m_valid = true;
    m_bold = bold;
}
void Format::setFontItalic(bool italic)
{
    m_valid = true;
    m_italic = italic;
}
void Format::setFontUnderline(bool underline)
{
    m_valid = true;
    m_underline = underline;
}
void Format::setFontStrikeOut(bool strikeOut)
{
    m_valid = true;
    m_strikeOut = strikeOut;
}
void Format::setFontColor(const QColor& color)
{
    m_valid = true;
    m_fontColor = color;
}
void Format::setHorizontalAlignment(HorizontalAlignment align)
{
    m_valid = true;
    m_hAlign = align;
}
void Format::setVerticalAlignment(VerticalAlignment align)
{
    m_valid = true;
    m_vAlign = align;
}
void Format::setTextWrap(bool wrap)
{
    m_valid = true;
    m_wrap = wrap;
}
void Format::setFillPattern(FillPattern pattern)
{
    m_valid = true;
    m_pattern = pattern;
}

void Format::setPatternBackgroundColor(const QColor& color)
{
    m_valid = true;
    m_patternColor = color;
    // A valid colour on a format with no pattern makes it solid:
    // setPatternBackgroundColor(Qt::yellow) on a fresh format gives a solid yellow fill.
    // PatternOther is kept, and an invalid colour leaves the pattern as it was.
    if (color.isValid() && m_pattern == PatternNone)
        m_pattern = PatternSolid;
}

void Format::setLeftBorderStyle(BorderStyle style)
{
    m_valid = true;
    // Border slots are 0 left, 1 right, 2 top, 3 bottom, the same order m_borderColor uses.
    m_border[0] = style;
}
void Format::setRightBorderStyle(BorderStyle style)
{
    m_valid = true;
    m_border[1] = style;
}
void Format::setTopBorderStyle(BorderStyle style)
{
    m_valid = true;
    m_border[2] = style;
}
void Format::setBottomBorderStyle(BorderStyle style)
{
    m_valid = true;
    m_border[3] = style;
}

void Format::setBorderStyle(BorderStyle style)
{
    m_valid = true;
    // Sets all four sides at once; setBorderColor does the same for colours.
    for (BorderStyle& b : m_border)
        b = style;
}

void Format::setBorderColor(const QColor& color)
{
    m_valid = true;
    for (QColor& c : m_borderColor)
        c = color;
}

void Format::setNumberFormatIndex(int index)
{
    m_valid = true;
    m_numFmtId = index;
}
void Format::setNumberFormat(const QString& format)
{
    m_valid = true;
    m_numFmt = format;
}

bool Format::isDateTimeFormat() const
{
    return isDateFormat(m_numFmtId, m_numFmt);
}

bool Format::isDateFormat(int id, const QString& code)
{
    // The listed built-in ids are dates and times whatever the code says; otherwise only a custom
    // code can make a format a date.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    // A custom code is a date when, outside quotes, escapes and brackets, it
    // uses a date or time letter. Only the first section (positive numbers) counts.
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        switch (ch.toLatin1()) {
        case '"':
            quoted = true;
            break;
        case '\\':
        case '_':
        case '*':
            // Skips the escaped, width or fill character: with the loop's ++i both go by, so "0\d"
            // has its d passed over and is not a date.
            ++i;
            break;
        case '[': {
            const int end = code.indexOf(QLatin1Char(']'), i);
            // With no closing ']' the inside runs to the end of the code, and after the
            // elapsed-time check the scan stops with false.
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // Elapsed time [h], [mm], [ss] is a time; colours and locales are not.
            if (!inside.isEmpty()
                && (inside.at(0) == QLatin1Char('h') || inside.at(0) == QLatin1Char('m')
                    || inside.at(0) == QLatin1Char('s'))
                && inside.count(inside.at(0)) == inside.size())
                return true;
            if (end < 0)
                return false;
            i = end;
            break;
        }
        case ';':
            // Only the first section is read: "0;[h]" stops here with false.
            return false;
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
        case 'h':
        case 'H':
        case 's':
        case 'S':
            return true;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'b':
        case 'B':
            // e, g, b are CJK era and Buddhist year codes; "General" is not a date.
            if (code.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                i += 6;
                break;
            }
            return true;
        default:
            break;
        }
    }
    return false;
}

QString Format::key() const
{
    // Every empty format gives the same empty key, so they compare equal to each other and unequal
    // to any valid format, even one with only default values.
    if (!m_valid)
        return QString();
    QStringList parts;
    // Each colour goes in with its isValid() flag, so an unset colour is told apart from a set
    // one.
    parts << m_fontName << QString::number(m_fontSize) << QString::number(m_bold) << QString::number(m_italic)
          << QString::number(m_underline) << QString::number(m_strikeOut) << m_fontColor.name(QColor::HexArgb)
          << QString::number(m_fontColor.isValid()) << QString::number(m_hAlign) << QString::number(m_vAlign)
          << QString::number(m_wrap) << QString::number(m_pattern) << m_patternColor.name(QColor::HexArgb)
          << QString::number(m_patternColor.isValid());
    for (int i = 0; i < 4; ++i)
        parts << QString::number(m_border[i]) << m_borderColor[i].name(QColor::HexArgb)
              << QString::number(m_borderColor[i].isValid());
    parts << QString::number(m_numFmtId) << m_numFmt;
    return parts.join(QLatin1Char('|'));
}

} // namespace QXlsx
