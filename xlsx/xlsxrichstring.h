#ifndef XLSXRICHSTRING_H
#define XLSXRICHSTRING_H

#include "xlsxformat.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

#include <limits>


namespace QXlsx {

class XmlReader;

// A text made of runs, each with its own font. Every run of a loaded text is
// kept, with the run properties exactly as the file gave them.
class RichString
{
public:
    RichString();
    RichString(const QString& text);

    bool isRichString() const;
    bool isNull() const { return m_runs.isEmpty(); }
    bool isEmpty() const;
    QString toPlainText() const;

    int fragmentCount() const { return m_runs.size(); }
    QString fragmentText(int index) const { return m_runs.value(index).text; }
    Format fragmentFormat(int index) const { return m_runs.value(index).format; }
    void addFragment(const QString& text, const Format& format);

    // Run properties as they stood in the file (empty for runs made here).
    QString fragmentPropertiesXml(int index) const { return m_runs.value(index).propertiesXml; }
    // Whether the fragment was a run (<r>) rather than a plain text (<t>).
    bool fragmentIsRun(int index) const { return m_runs.value(index).isRun; }
    void addLoadedFragment(const QString& text, const Format& format, const QString& propertiesXml, bool isRun);

    // Reads the runs of an <si> or <is> element: its texts, runs and their
    // properties of the namespace the reader keeps (XmlReader::keepNamespace),
    // elements of any other passed over. Once its pieces together pass
    // mostCharacters, no more are read and *tooLong is set.
    static RichString fromXml(XmlReader& reader, const QVector<QColor>& themeColors,
                              qint64 mostCharacters = std::numeric_limits<qint64>::max(), bool* tooLong = nullptr);
    // Reads one <r> run, as fromXml does.
    static RichString readRun(XmlReader& reader, const QVector<QColor>& themeColors,
                              qint64 mostCharacters = std::numeric_limits<qint64>::max(), bool* tooLong = nullptr);
    // What one element of a run's properties (<b>, <sz>, <rFont>, <color>,
    // ...: its local name and attributes) says of the run's font; a font of
    // the style part is read the same way.
    static void applyRunProperty(Format& format, const QString& name, const QXmlStreamAttributes& attributes,
                                 const QVector<QColor>& themeColors);
    void append(const RichString& other);

    bool operator==(const RichString& other) const;
    bool operator!=(const RichString& other) const { return !(*this == other); }

private:
    struct Run
    {
        QString text;
        Format format;
        QString propertiesXml;
        bool isRun = false;
    };
    QVector<Run> m_runs;
};

} // namespace QXlsx

#endif
