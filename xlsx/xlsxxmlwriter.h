#ifndef XLSXXMLWRITER_H
#define XLSXXMLWRITER_H

#include <QByteArray>
#include <QString>

namespace QXlsx {

// Appends XML text to a byte buffer, fast enough for sheets of millions of cells.
class XmlWriter
{
public:
    explicit XmlWriter(QByteArray& out)
        : m_out(out)
    { }

    XmlWriter& raw(const char* text)
    {
        m_out.append(text);
        return *this;
    }
    XmlWriter& raw(const QByteArray& text)
    {
        m_out.append(text);
        return *this;
    }
    // Escaped element or attribute text; characters XML cannot carry become _xHHHH_.
    XmlWriter& text(const QString& text);
    // Escaped element text without the _xHHHH_ escape of the format's
    // strings, for a value no reader unescapes (a date's ISO text): a
    // carriage return as a character reference, so that it reads back as
    // written (only characters XML cannot carry at all still take _xHHHH_).
    XmlWriter& plainText(const QString& value);
    XmlWriter& number(double value);
    XmlWriter& integer(qint64 value);
    // name="value" with a leading space.
    XmlWriter& attr(const char* name, const QString& value);
    XmlWriter& attr(const char* name, qint64 value);
    XmlWriter& attrNumber(const char* name, double value);

    static QByteArray escaped(const QString& text);
    // Reverses the _xHHHH_ escapes of the file format.
    static QString unescaped(const QString& text);
    static QByteArray numberText(double value);
    // Puts the namespace prefix ("x:") before every element name of a fragment.
    static QByteArray withPrefix(QByteArray xml, const QByteArray& prefix);
    // "1"/"true" are true; "0"/"false"/empty are false.
    static bool parseBool(const QStringRef& text, bool defaultValue = false);

private:
    QByteArray& m_out;
};

} // namespace QXlsx

#endif
