/*
 * Reads a workbook's style part into one Format per cell format, so that a cell's style index
 * yields its Format and tells whether it shows a date, and writes back formats added afterwards.
 * load streams the XML. It collects number formats, fonts, fills and borders into tables that
 * readCellXfs combines per xf, and counts every entry and byte against a LoadBudget, stopping at
 * the first overrun. indexOf finds a format by its key or appends it to m_added. save then splices
 * new numFmt, font, fill, border and xf entries into the kept part text and leaves the rest as
 * loaded.
 */
#include "xlsxstyles.h"

#include "xlsxrichstring.h"
#include "xlsxparttext.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

#include <QRegularExpression>

namespace QXlsx {

namespace {

// The order left, right, top, bottom matches BorderInfo's slots 0 to 3, the setters in readCellXfs
// and the arrays in save.
const char* const borderSides[4] = {"left", "right", "top", "bottom"};
// A name's position is its Format::BorderStyle value: nameIndex gives that position when reading,
// and save indexes by the style when writing.
const char* const borderNames[]
    = {"none",         "thin",    "medium",        "dashed",     "dotted",           "thick",       "double", "hair",
       "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
// Positions are Format::HorizontalAlignment values; an unknown name reads as position 0.
const char* const hAlignNames[]
    = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
// Positions are Format::VerticalAlignment values; an unknown name reads as Format::AlignBottom.
const char* const vAlignNames[] = {"top", "center", "bottom", "justify", "distributed"};

// The 64 indexed colours of the file format's default palette.
const unsigned indexedPalette[64]
    = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
       0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
       0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
       0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
       0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
       0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// A linear search for the first match. "thin" in borderNames gives 1; an absent or unknown value
// gives the fallback.
template <size_t N>
int nameIndex(const char* const (&names)[N], const QStringRef& value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (value == QLatin1String(names[i]))
            return int(i);
    return fallback;
}

// HexArgb gives "#aarrggbb"; the '#' is dropped and the rest upper-cased, so opaque red gives
// rgb="FFFF0000".
QByteArray colorXml(const QColor& color)
{
    return "<color rgb=\"" + color.name(QColor::HexArgb).mid(1).toUpper().toLatin1() + "\"/>";
}

// Appends items inside the section element of a style part and sets its count.
void appendToSection(QByteArray& xml, const QByteArray& prefix, const QByteArray& name, const QByteArray& plainItems,
                     int newCount, const QByteArray& insertBefore)
{
    // A match counts only when followed by whitespace, '>' or '/'. Searching "<fills" thus passes
    // over a longer name that merely starts with it.
    const QByteArray open = "<" + prefix + name;
    int start = -1;
    for (int from = 0;;) {
        start = xml.indexOf(open, from);
        if (start < 0)
            break;
        const char next = xml.size() > start + open.size() ? xml.at(start + open.size()) : '\0';
        if (next == ' ' || next == '>' || next == '/' || next == '\n' || next == '\r' || next == '\t')
            break;
        from = start + 1;
    }
    const QByteArray countText = "count=\"" + QByteArray::number(newCount) + "\"";
    const QByteArray items = XmlWriter::withPrefix(plainItems, prefix);
    // No such section yet: a new one with its count goes before the insertBefore element, or else
    // just after the styleSheet start tag. If neither is found, nothing is written.
    if (start < 0) {
        QByteArray section = open + " " + countText + ">" + items + "</" + prefix + name + ">";
        int at = xml.indexOf("<" + prefix + insertBefore);
        if (at < 0) {
            const int root = xml.indexOf("<" + prefix + "styleSheet");
            at = root < 0 ? -1 : xml.indexOf('>', root) + 1;
        }
        if (at > 0)
            xml.insert(at, section);
        return;
    }
    // A start tag with no '>' leaves the text as it was.
    int tagEnd = xml.indexOf('>', start);
    if (tagEnd < 0)
        return;
    QByteArray tag = xml.mid(start, tagEnd - start + 1);
    // A self-closing section is reopened: <fonts count="0"/> becomes <fonts
    // count="1">items</fonts>.
    const bool selfClosing = tag.endsWith("/>");
    QByteArray newTag = tag;
    if (selfClosing)
        newTag.chop(2);
    else
        newTag.chop(1);
    // An existing count is replaced in place and a missing one appended. With newCount 5, <cellXfs
    // count="3"> becomes <cellXfs count="5">.
    static const QRegularExpression countPattern(QStringLiteral("\\scount=\"[^\"]*\""));
    QString tagText = QString::fromUtf8(newTag);
    if (tagText.contains(countPattern))
        tagText.replace(countPattern, QLatin1Char(' ') + QString::fromLatin1(countText));
    else
        tagText += QLatin1Char(' ') + QString::fromLatin1(countText);
    newTag = tagText.toUtf8() + ">";
    if (selfClosing) {
        xml.replace(start, tag.size(), newTag + items + "</" + prefix + name + ">");
        return;
    }
    xml.replace(start, tag.size(), newTag);
    // Items go right before the section's closing tag, after its existing entries.
    const int close = xml.indexOf("</" + prefix + name + ">", start);
    if (close >= 0)
        xml.insert(close, items);
}

// The smallest part that still gives every index 0 an entry: one font, two fills, one border, one
// style xf, one cell xf and the Normal style.
const char defaultStyles[]
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"宋体\"/><family val=\"2\"/>"
      "<charset val=\"134\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";

} // namespace

Styles::Styles() = default;

// No theme colours and no budget, so load counts against its own budget. The bytes are kept for
// save.
void Styles::loadDefault()
{
    load(QByteArray(defaultStyles), QVector<QColor>(), nullptr);
}

// The first attribute present wins, checked as rgb, then theme, then indexed. Without any of them
// the colour is invalid.
QColor Styles::readColor(const QXmlStreamAttributes& a, const QVector<QColor>& themeColors)
{
    if (a.hasAttribute(QLatin1String("rgb"))) {
        const QString rgb = a.value(QLatin1String("rgb")).toString();
        bool ok = false;
        const uint value = rgb.toUInt(&ok, 16);
        if (!ok)
            return QColor();
        // Up to six digits are made opaque: "FF0000" gives 0xFFFF0000. Eight digits with alpha 00
        // are forced opaque too, so "00FF0000" is opaque red. Unparsable hex gives an invalid
        // colour.
        QColor c = QColor::fromRgba(rgb.size() <= 6 ? (value | 0xFF000000u) : value);
        if (rgb.size() > 6 && c.alpha() == 0)
            c.setAlpha(255);
        return c;
    }
    if (a.hasAttribute(QLatin1String("theme"))) {
        int index = a.value(QLatin1String("theme")).toInt();
        // The first four theme colours are stored dark/light but used light/dark.
        if (index < 4)
            index ^= 1;
        // After the swap, theme 0 reads slot 1 and theme 2 reads slot 3. With no theme colours
        // loaded, theme="1" falls back to black and theme="0" to white.
        if (index >= 0 && index < themeColors.size())
            return themeColors.at(index);
        if (index == 0)
            return QColor(Qt::black);
        if (index == 1)
            return QColor(Qt::white);
        return QColor();
    }
    if (a.hasAttribute(QLatin1String("indexed"))) {
        const int index = a.value(QLatin1String("indexed")).toInt();
        // Indices 0 to 63 come from the palette, made opaque; any other index gives an invalid
        // colour.
        if (index >= 0 && index < 64)
            return QColor(QRgb(0xFF000000u | indexedPalette[index]));
        return QColor();
    }
    return QColor();
}

void Styles::readFont(XmlReader& reader, Format& format, const QVector<QColor>& themeColors)
{
    // Reading stops at the end tag with the same name as the element the reader stood on, so
    // nested children are all visited.
    const QString end = reader.name().toString();
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == end)
            break;
        if (!reader.isStartElement())
            continue;
        // A font of the style part names its face with <name>; the rest reads
        // as the properties of a run.
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("name"))
            format.setFontName(attributes.value(QLatin1String("val")).toString());
        else
            RichString::applyRunProperty(format, reader.name().toString(), attributes, themeColors);
    }
}

// True means the list's reading must stop. Once an overrun is set it stays set. Counts are kept
// per list name, so with maxStyleEntries 1000 the 1001st entry under one list sets the overrun.
// Every child element is counted, whatever its name.
bool Styles::full(const char* list)
{
    if (!m_overrun.isEmpty())
        return true;
    if (++m_entries[list] > m_budget->maxStyleEntries) {
        m_overrun = QStringLiteral("样式部件中的<%1>条目过多（超过%2个）")
                        .arg(QLatin1String(list))
                        .arg(m_budget->maxStyleEntries);
        return true;
    }
    // An entry as it is held: its format, with its font name and colours.
    return !hold(LoadBudget::chunk(sizeof(Format)) + 64);
}

bool Styles::hold(qint64 bytes)
{
    // Bytes are added even when refused, so the running total keeps growing toward maxStyleBytes.
    m_held += bytes;
    const bool taken = m_budget->take(bytes);
    if (taken && m_held <= m_budget->maxStyleBytes)
        return true;
    // Only the first overrun's message is kept. It names either the budget's memory refusal or the
    // style limit in MB, which is maxStyleBytes / 1048576.
    if (m_overrun.isEmpty())
        m_overrun = !taken ? QStringLiteral("样式部件：%1").arg(m_budget->overMemory())
                           : QStringLiteral("样式部件所建的内容过多（超过%1 MB）")
                                 .arg(m_budget->maxStyleBytes / (1024 * 1024));
    return false;
}

bool Styles::load(const QByteArray& xml, const QVector<QColor>& themeColors, QString* error, QString* refusal,
                  LoadBudget* budget)
{
    LoadBudget own;
    PartText text(xml, budget ? budget : &own);
    const bool loaded = load(text, themeColors, error, refusal, budget ? budget : &own);
    // Assigned after the other load, because that load clears m_xml. It is kept even when loading
    // failed.
    m_xml = xml;
    return loaded;
}

bool Styles::load(PartText& text, const QVector<QColor>& themeColors, QString* error, QString* refusal,
                  LoadBudget* budget)
{
    LoadBudget own;
    // Points at the caller's budget or at the local own, and is reset to null before returning
    // because own dies with the call.
    m_budget = budget ? budget : &own;
    const LoadBudget::Scope measured(m_budget);
    // Every table is cleared, so a second load starts from nothing.
    m_entries.clear();
    m_overrun.clear();
    m_held = 0;
    m_xml.clear();
    m_numFmts.clear();
    m_fonts.clear();
    m_fills.clear();
    m_borders.clear();
    m_formats.clear();
    m_dates.clear();
    m_index.clear();
    m_added.clear();
    XmlReader reader(text);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QStringRef name = reader.name();
        // The root's prefix is kept so that save writes the new entries with the same prefix.
        if (name == QLatin1String("styleSheet"))
            m_prefix = reader.prefix().toString();
        else if (name == QLatin1String("numFmts"))
            readNumFmts(reader);
        else if (name == QLatin1String("fonts"))
            readFonts(reader, themeColors);
        else if (name == QLatin1String("fills"))
            readFills(reader, themeColors);
        else if (name == QLatin1String("borders"))
            readBorders(reader, themeColors);
        else if (name == QLatin1String("cellXfs"))
            readCellXfs(reader);
        else if (name != QLatin1String("styleSheet"))
            reader.skipCurrentElement();
        if (!m_overrun.isEmpty())
            break;
    }
    m_budget = nullptr;
    // An overrun takes precedence over an XML error and leaves refusal untouched.
    if (!m_overrun.isEmpty()) {
        if (error)
            *error = m_overrun;
        return false;
    }
    if (reader.hasError()) {
        if (refusal)
            *refusal = reader.refusal();
        if (error)
            *error
                = QStringLiteral("样式部件格式错误（第%1行）：%2").arg(reader.lineNumber()).arg(xmlErrorText(reader));
        return false;
    }
    // The loaded counts; save numbers new fonts, fills, borders and numFmts from here on.
    m_fontCount = m_fonts.size();
    m_fillCount = m_fills.size();
    m_borderCount = m_borders.size();
    m_numFmtCount = m_numFmts.size();
    // A part without cellXfs still gets format 0, as a default Format that is no date.
    if (m_formats.isEmpty()) {
        m_formats.append(Format());
        m_dates.append(false);
    }
    // Lets indexOf find loaded formats by their key before appending.
    for (int i = 0; i < m_formats.size(); ++i)
        m_index.insert(m_formats.at(i).key(), i);
    return true;
}

void Styles::readNumFmts(XmlReader& reader)
{
    while (reader.readNextStartElement()) {
        if (full("numFmt"))
            return;
        if (reader.name() == QLatin1String("numFmt")) {
            const QXmlStreamAttributes a = reader.attributes();
            const QString code = a.value(QLatin1String("formatCode")).toString();
            if (!hold(LoadBudget::nodeCost(16) + LoadBudget::textCost(code.size())))
                return;
            // A missing numFmtId reads as 0.
            m_numFmts.insert(a.value(QLatin1String("numFmtId")).toInt(), code);
        }
        reader.skipCurrentElement();
    }
}

void Styles::readFonts(XmlReader& reader, const QVector<QColor>& themeColors)
{
    while (reader.readNextStartElement()) {
        if (full("font"))
            return;
        // A child that is not a font still takes a slot, as an empty Format, so fontIds keep
        // matching positions.
        Format font;
        if (reader.name() == QLatin1String("font"))
            readFont(reader, font, themeColors);
        else
            reader.skipCurrentElement();
        // Its name is held once, whatever formats use it.
        if (!hold(LoadBudget::textCost(font.fontName().size())))
            return;
        m_fonts.append(font);
    }
}

void Styles::readFills(XmlReader& reader, const QVector<QColor>& themeColors)
{
    while (reader.readNextStartElement()) {
        if (full("fill"))
            return;
        FillInfo fill;
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("patternFill")) {
                const QStringRef type = reader.attributes().value(QLatin1String("patternType"));
                // solid gives PatternSolid; an absent or "none" type gives PatternNone; any other
                // pattern gives PatternOther. Only fgColor is read.
                fill.pattern = type == QLatin1String("solid")                      ? Format::PatternSolid
                               : (type.isEmpty() || type == QLatin1String("none")) ? Format::PatternNone
                                                                                   : Format::PatternOther;
                while (reader.readNextStartElement()) {
                    if (reader.name() == QLatin1String("fgColor"))
                        fill.color = readColor(reader.attributes(), themeColors);
                    reader.skipCurrentElement();
                }
            } else {
                // Any fill other than a pattern, such as a gradient, counts as PatternOther.
                fill.pattern = Format::PatternOther;
                reader.skipCurrentElement();
            }
        }
        m_fills.append(fill);
    }
}

void Styles::readBorders(XmlReader& reader, const QVector<QColor>& themeColors)
{
    while (reader.readNextStartElement()) {
        if (full("border"))
            return;
        BorderInfo border;
        while (reader.readNextStartElement()) {
            int side = -1;
            for (int s = 0; s < 4; ++s)
                if (reader.name() == QLatin1String(borderSides[s]))
                    side = s;
            // Right-to-left sheets name the sides start and end.
            if (reader.name() == QLatin1String("start"))
                side = 0;
            else if (reader.name() == QLatin1String("end"))
                side = 1;
            // Sides other than these, such as diagonal, are skipped.
            if (side < 0) {
                reader.skipCurrentElement();
                continue;
            }
            // An unknown or missing style reads as index 0, none.
            border.style[side]
                = Format::BorderStyle(nameIndex(borderNames, reader.attributes().value(QLatin1String("style")), 0));
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("color"))
                    border.color[side] = readColor(reader.attributes(), themeColors);
                reader.skipCurrentElement();
            }
        }
        m_borders.append(border);
    }
}

void Styles::readCellXfs(XmlReader& reader)
{
    while (reader.readNextStartElement()) {
        if (full("xf"))
            return;
        const QXmlStreamAttributes a = reader.attributes();
        // A missing id reads as 0. An id past its table gives a default-constructed entry through
        // value().
        const int numFmtId = a.value(QLatin1String("numFmtId")).toInt();
        const int fontId = a.value(QLatin1String("fontId")).toInt();
        const int fillId = a.value(QLatin1String("fillId")).toInt();
        const int borderId = a.value(QLatin1String("borderId")).toInt();
        Format format = m_fonts.value(fontId);
        format.setNumberFormatIndex(numFmtId);
        // Only ids defined in the part carry a format code; the others keep just their index.
        if (m_numFmts.contains(numFmtId))
            format.setNumberFormat(m_numFmts.value(numFmtId));
        const FillInfo fill = m_fills.value(fillId);
        format.setFillPattern(fill.pattern);
        // Only a solid fill gives a background colour.
        if (fill.pattern == Format::PatternSolid)
            format.setPatternBackgroundColor(fill.color);
        const BorderInfo border = m_borders.value(borderId);
        format.setLeftBorderStyle(border.style[0]);
        format.setRightBorderStyle(border.style[1]);
        format.setTopBorderStyle(border.style[2]);
        format.setBottomBorderStyle(border.style[3]);
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("alignment")) {
                const QXmlStreamAttributes al = reader.attributes();
                format.setHorizontalAlignment(
                    Format::HorizontalAlignment(nameIndex(hAlignNames, al.value(QLatin1String("horizontal")), 0)));
                format.setVerticalAlignment(Format::VerticalAlignment(
                    nameIndex(vAlignNames, al.value(QLatin1String("vertical")), Format::AlignBottom)));
                format.setTextWrap(XmlWriter::parseBool(al.value(QLatin1String("wrapText"))));
            }
            reader.skipCurrentElement();
        }
        m_formats.append(format);
        // m_dates stays parallel to m_formats, one flag per index. The code passed is empty for
        // ids the part does not define.
        m_dates.append(Format::isDateFormat(numFmtId, m_numFmts.value(numFmtId)));
    }
}

Format Styles::format(int index) const
{
    // An index outside the table gives a default Format.
    return index >= 0 && index < m_formats.size() ? m_formats.at(index) : Format();
}

bool Styles::isDate(int index) const
{
    // False for any index outside the table.
    return index >= 0 && index < m_dates.size() && m_dates.at(index);
}

int Styles::indexOf(const Format& format)
{
    // An invalid format maps to index 0.
    if (!format.isValid())
        return 0;
    const QString key = format.key();
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd())
        return found.value();
    // Appended at the end, so with 3 formats loaded the first new one gets 3. It is also recorded
    // in m_added for save, and in m_index so that the same key gives 3 again.
    const int index = m_formats.size();
    m_formats.append(format);
    m_dates.append(format.isDateTimeFormat());
    m_added.append(format);
    m_index.insert(key, index);
    return index;
}

namespace {

// The part's text in UTF-8, which the entries added are written in.
QByteArray asUtf8(const QByteArray& part)
{
    PartText text(part);
    // Drains the text, so data() then holds the whole part after conversion.
    while (text.more()) {
    }
    // When the text cannot be read, the bytes are used as they are.
    if (!text.error().isEmpty())
        return part;
    return QByteArray(text.data(), int(text.size()));
}

} // namespace

QByteArray Styles::save() const
{
    return save(m_xml);
}

QByteArray Styles::save(const QByteArray& original) const
{
    // With nothing added, the part is returned byte for byte.
    if (m_added.isEmpty())
        return original;
    QByteArray numFmts, fonts, fills, borders, xfs;
    // New ids start at 164, or at one past the highest loaded id when that is higher: loaded ids
    // 164 and 170 give 171.
    int nextNumFmt = 164;
    for (auto it = m_numFmts.constBegin(); it != m_numFmts.constEnd(); ++it)
        nextNumFmt = qMax(nextNumFmt, it.key() + 1);
    int fontCount = m_fontCount, fillCount = m_fillCount, borderCount = m_borderCount;
    int numFmtCount = m_numFmtCount;
    QHash<QString, int> customIds;
    for (const Format& f : m_added) {
        int numFmtId = f.numberFormatIndex();
        // A code is matched against the loaded codes first, then against codes added earlier in
        // this call. Only an unmatched code gets a new id and a numFmt entry, so each code is
        // written once per save.
        if (!f.numberFormat().isEmpty()) {
            numFmtId = -1;
            for (auto it = m_numFmts.constBegin(); it != m_numFmts.constEnd(); ++it)
                if (it.value() == f.numberFormat())
                    numFmtId = it.key();
            if (numFmtId < 0)
                numFmtId = customIds.value(f.numberFormat(), -1);
            if (numFmtId < 0) {
                numFmtId = nextNumFmt++;
                customIds.insert(f.numberFormat(), numFmtId);
                XmlWriter(numFmts)
                    .raw("<numFmt")
                    .attr("numFmtId", numFmtId)
                    .attr("formatCode", f.numberFormat())
                    .raw("/>");
                ++numFmtCount;
            }
        }
        // Each added format gets its own font, even one equal to an existing font. The size
        // defaults to 11 and an empty name to the default face.
        XmlWriter fw(fonts);
        fw.raw("<font>");
        if (f.fontBold())
            fw.raw("<b/>");
        if (f.fontItalic())
            fw.raw("<i/>");
        if (f.fontStrikeOut())
            fw.raw("<strike/>");
        if (f.fontUnderline())
            fw.raw("<u/>");
        fw.raw("<sz").attrNumber("val", f.fontSize() > 0 ? f.fontSize() : 11).raw("/>");
        if (f.fontColor().isValid())
            fw.raw(colorXml(f.fontColor()));
        fw.raw("<name").attr("val", f.fontName().isEmpty() ? QStringLiteral("宋体") : f.fontName()).raw("/>");
        fw.raw("</font>");
        const int fontId = fontCount++;
        // Fill 0 is used unless the format has a solid fill with a valid colour.
        int fillId = 0;
        if (f.fillPattern() == Format::PatternSolid && f.patternBackgroundColor().isValid()) {
            fills += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\""
                     + f.patternBackgroundColor().name(QColor::HexArgb).mid(1).toUpper().toLatin1()
                     + "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
            fillId = fillCount++;
        }
        borders += "<border>";
        const Format::BorderStyle styles[4]
            = {f.leftBorderStyle(), f.rightBorderStyle(), f.topBorderStyle(), f.bottomBorderStyle()};
        const QColor colors[4] = {f.leftBorderColor(), f.rightBorderColor(), f.topBorderColor(), f.bottomBorderColor()};
        for (int s = 0; s < 4; ++s) {
            // Sides without a style are written as empty elements; styled sides without a valid
            // colour get an indexed colour.
            if (styles[s] == Format::BorderNone) {
                borders += "<" + QByteArray(borderSides[s]) + "/>";
                continue;
            }
            borders += "<" + QByteArray(borderSides[s]) + " style=\"" + borderNames[styles[s]] + "\">"
                       + (colors[s].isValid() ? colorXml(colors[s]) : QByteArray("<color indexed=\"64\"/>")) + "</"
                       + borderSides[s] + ">";
        }
        borders += "<diagonal/></border>";
        const int borderId = borderCount++;
        // The xf points at the entries just numbered and sets every apply flag.
        XmlWriter xw(xfs);
        xw.raw("<xf")
            .attr("numFmtId", numFmtId)
            .attr("fontId", fontId)
            .attr("fillId", fillId)
            .attr("borderId", borderId)
            .raw(" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" "
                 "applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\">");
        // Alignment omits the default values general and bottom.
        xw.raw("<alignment");
        if (f.horizontalAlignment() != Format::AlignHGeneral)
            xw.raw(" horizontal=\"").raw(hAlignNames[f.horizontalAlignment()]).raw("\"");
        if (f.verticalAlignment() != Format::AlignBottom)
            xw.raw(" vertical=\"").raw(vAlignNames[f.verticalAlignment()]).raw("\"");
        if (f.textWrap())
            xw.raw(" wrapText=\"1\"");
        xw.raw("/></xf>");
    }
    QByteArray xml = asUtf8(original);
    // Non-empty prefixes gain a ':' so the element names match the part's own.
    const QByteArray p = m_prefix.isEmpty() ? QByteArray() : m_prefix.toUtf8() + ":";
    // numFmts and fills are spliced only when new entries exist; fonts, borders and cellXfs always
    // have one per added format.
    if (!numFmts.isEmpty())
        appendToSection(xml, p, "numFmts", numFmts, numFmtCount, "fonts");
    appendToSection(xml, p, "fonts", fonts, fontCount, "fills");
    if (!fills.isEmpty())
        appendToSection(xml, p, "fills", fills, fillCount, "borders");
    appendToSection(xml, p, "borders", borders, borderCount, "cellStyleXfs");
    // The count is every format, loaded and added, since the new xfs follow the loaded ones in
    // order.
    appendToSection(xml, p, "cellXfs", xfs, m_formats.size(), "cellStyles");
    return xml;
}

} // namespace QXlsx
