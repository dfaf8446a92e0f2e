/*
 * Holds a text as a list of runs, each with its text, a font format, its run properties as raw XML
 * and whether it came from an <r> element. fromXml walks the children of an <si> or <is>, taking
 * each bare <t> as one plain fragment and handing each <r> to readRun. readRun gathers the run's
 * text and rebuilds its <rPr>, while applyRunProperty turns each property into font settings. Both
 * readers share one character limit, and fromXml passes each run only what is left of it.
 */
#include "xlsxrichstring.h"

#include "xlsxstyles.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

namespace QXlsx {

RichString::RichString() = default;

RichString::RichString(const QString& text)
{
    // One fragment marked as no run, with a default Format; isRichString then answers from that
    // format's isValid alone.
    m_runs.append(Run{text, Format(), QString(), false});
}

bool RichString::isRichString() const
{
    // Any fragment read from an <r>, or one carrying a valid format, makes the string rich; bare
    // <t> fragments with no valid format do not.
    for (const Run& run : m_runs)
        if (run.isRun || run.format.isValid())
            return true;
    return false;
}

bool RichString::isEmpty() const
{
    // With no runs at all the loop never runs, so a null string is also empty.
    for (const Run& run : m_runs)
        if (!run.text.isEmpty())
            return false;
    return true;
}

QString RichString::toPlainText() const
{
    // A single fragment is returned as it stands, with no new string built.
    if (m_runs.size() == 1)
        return m_runs.first().text;
    QString text;
    for (const Run& run : m_runs)
        text += run.text;
    return text;
}

void RichString::addFragment(const QString& text, const Format& format)
{
    m_runs.append(Run{text, format, QString(), true});
}

void RichString::addLoadedFragment(const QString& text, const Format& format, const QString& propertiesXml, bool isRun)
{
    m_runs.append(Run{text, format, propertiesXml, isRun});
}

bool RichString::operator==(const RichString& other) const
{
    if (m_runs.size() != other.m_runs.size())
        return false;
    for (int i = 0; i < m_runs.size(); ++i) {
        const Run& a = m_runs.at(i);
        const Run& b = other.m_runs.at(i);
        // All four fields count, so the same text split into runs differently, or with other raw
        // properties, is unequal.
        if (a.text != b.text || a.format != b.format || a.propertiesXml != b.propertiesXml || a.isRun != b.isRun)
            return false;
    }
    return true;
}

RichString RichString::readRun(XmlReader& reader, const QVector<QColor>& theme, qint64 mostCharacters, bool* tooLong)
{
    RichString rich;
    QString text;
    QString props;
    Format format;
    // Every kept <t> adds to one text, and a single fragment marked as a run is added at the end;
    // a later <rPr> replaces the kept XML, but its font settings add to the same format.
    while (reader.readNextStartElement()) {
        if (!reader.inKeptNamespace()) {
            reader.skipCurrentElement();
        } else if (reader.name() == QLatin1String("t")) {
            text += XmlWriter::unescaped(reader.readElementText());
            if (text.size() > mostCharacters) {
                // Its pieces count as they are read: no more are added.
                if (tooLong)
                    *tooLong = true;
                // Over the limit nothing is added: the run comes back null, so fromXml counts no
                // characters for it and still sees the flag.
                return rich;
            }
        } else if (reader.name() == QLatin1String("rPr")) {
            // Keep the run properties as written; read the font for display.
            QByteArray raw;
            XmlWriter w(raw);
            QXmlStreamReader::TokenType token;
            // depth counts open elements from <rPr> itself; the loop ends when the </rPr> end tag
            // brings it back to zero. Foreign children are skipped whole, their end tags consumed,
            // so they never change depth.
            int depth = 1;
            raw.append("<rPr>");
            while (depth > 0 && !reader.atEnd()) {
                token = reader.readNext();
                if (token == QXmlStreamReader::StartElement && !reader.inKeptNamespace()) {
                    // Another vocabulary's property says nothing of the font.
                    reader.skipCurrentElement();
                } else if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                    const QStringRef name = reader.name();
                    const QXmlStreamAttributes attrs = reader.attributes();
                    // Each kept child is written as an empty element under its local name with its
                    // attributes, so a child nested in another comes out beside it and any text it
                    // held is not kept.
                    raw.append('<').append(name.toUtf8());
                    for (const QXmlStreamAttribute& a : attrs)
                        w.attr(a.qualifiedName().toUtf8().constData(), a.value().toString());
                    raw.append("/>");
                    applyRunProperty(format, name.toString(), attrs, theme);
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            raw.append("</rPr>");
            props = QString::fromUtf8(raw);
        } else {
            reader.skipCurrentElement();
        }
    }
    rich.addLoadedFragment(text, format, props, true);
    return rich;
}

void RichString::applyRunProperty(Format& format, const QString& name, const QXmlStreamAttributes& attributes,
                                  const QVector<QColor>& themeColors)
{
    // An absent val gives an empty value: for u that is not none, so a bare <u/> turns underline
    // on. Names not listed here leave the format as it was.
    const QStringRef val = attributes.value(QLatin1String("val"));
    if (name == QLatin1String("b"))
        format.setFontBold(XmlWriter::parseBool(val, true));
    else if (name == QLatin1String("i"))
        format.setFontItalic(XmlWriter::parseBool(val, true));
    else if (name == QLatin1String("sz"))
        format.setFontSize(val.toDouble());
    else if (name == QLatin1String("rFont"))
        format.setFontName(val.toString());
    else if (name == QLatin1String("color"))
        format.setFontColor(Styles::readColor(attributes, themeColors));
    else if (name == QLatin1String("u"))
        format.setFontUnderline(val != QLatin1String("none"));
    else if (name == QLatin1String("strike"))
        format.setFontStrikeOut(XmlWriter::parseBool(val, true));
}

void RichString::append(const RichString& other)
{
    m_runs.append(other.m_runs);
}

RichString RichString::fromXml(XmlReader& reader, const QVector<QColor>& theme, qint64 mostCharacters,
                               bool* tooLong)
{
    RichString rich;
    // Counts every text kept so far, plain or in runs, against mostCharacters.
    qint64 characters = 0;
    bool over = false;
    while (!over && reader.readNextStartElement()) {
        if (!reader.inKeptNamespace()) {
            reader.skipCurrentElement();
        } else if (reader.name() == QLatin1String("t")) {
            const QString text = XmlWriter::unescaped(reader.readElementText());
            characters += text.size();
            over = characters > mostCharacters;
            if (!over)
                rich.addLoadedFragment(text, Format(), QString(), false);
        } else if (reader.name() == QLatin1String("r")) {
            // The run gets only what is left of the limit. With a limit of 10 after a <t> of 6
            // characters, a run of 5 gets 4, passes it, comes back null and sets over; the result
            // keeps just the 6 and the loop stops.
            const RichString run = readRun(reader, theme, mostCharacters - characters, &over);
            characters += run.toPlainText().size();
            over = over || characters > mostCharacters;
            if (!over)
                rich.append(run);
        } else {
            reader.skipCurrentElement();
        }
    }
    // The flag is only ever set here, never cleared.
    if (over && tooLong)
        *tooLong = true;
    return rich;
}

} // namespace QXlsx
