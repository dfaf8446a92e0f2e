#ifndef XLSXXMLGUARD_H
#define XLSXXMLGUARD_H

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;

namespace QXlsx {

// XML that comes from outside (the parts of a workbook, of an OFD document) is
// read only without a document type declaration, which could declare entities
// (a few bytes that expand to gigabytes, or the text of other files), and with
// at most MaxXmlDepth nested elements, which the readers that build a tree or
// walk it recursively could not survive. Neither format uses either.
constexpr int MaxXmlDepth = 256;

// The reader of outside XML: Qt's stream reader, every token of which passes
// the guard as it is read, so the XML is checked by the very reader that reads
// it, in the same pass. It refuses
// - a document type declaration (and any entity reference that would need one),
// - an element nested deeper than MaxXmlDepth,
// - an XML declaration of another version than 1.0,
// - an XML declaration it cannot read: any error before the reader could
//   start the document (an encoding it does not know, a malformed declaration).
// A refusal stops the reader with an error, as a malformed document does, and
// refusal() says why; an error in the elements after that is the XML's own
// (errorString()), with refusal() empty.
//
// Everything that moves through the XML goes through the guard: the reader
// itself is private, only its questions about the current token are offered.
class XmlReader : private QXmlStreamReader
{
public:
    explicit XmlReader(const QByteArray& xml);
    explicit XmlReader(QIODevice* device);

    TokenType readNext();
    bool readNextStartElement();
    void skipCurrentElement();
    // The text of the current element, which may hold no elements.
    QString readElementText();

    // Why the XML may not be read, in words for the user; "" when the guard
    // has found nothing.
    QString refusal() const { return m_refusal; }
    // Elements open around the current token (the document element is 1).
    int depth() const { return m_depth; }

    using QXmlStreamReader::atEnd;
    using QXmlStreamReader::attributes;
    using QXmlStreamReader::characterOffset;
    using QXmlStreamReader::documentEncoding;
    using QXmlStreamReader::errorString;
    using QXmlStreamReader::hasError;
    using QXmlStreamReader::isCharacters;
    using QXmlStreamReader::isEndElement;
    using QXmlStreamReader::isStartElement;
    using QXmlStreamReader::isWhitespace;
    using QXmlStreamReader::lineNumber;
    using QXmlStreamReader::name;
    using QXmlStreamReader::prefix;
    using QXmlStreamReader::setNamespaceProcessing;
    using QXmlStreamReader::text;
    using QXmlStreamReader::tokenType;
    using QXmlStreamReader::TokenType;

private:
    void refuse(const QString& why);

    int m_depth = 0;
    bool m_started = false;
    QString m_refusal;
};

// "" when xml may be read whole; otherwise why not, in words for the user:
// the guard's refusal, or the reader's error (a check that cannot decide
// refuses).
QString xmlRefusal(const QByteArray& xml);

// The message for a part whose XML the guard refused.
QString partRefusal(const QString& part, const QString& refusal);
// The message for a part whose XML reading stopped: what the guard refused,
// or where the XML itself is malformed.
QString partXmlError(const QString& part, const XmlReader& reader);

} // namespace QXlsx

#endif
