#ifndef XLSXXMLGUARD_H
#define XLSXXMLGUARD_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVarLengthArray>
#include <QVector>
#include <QXmlStreamReader>

#include <memory>

class QIODevice;

namespace QXlsx {

class PartText;

// XML that comes from outside (the parts of a workbook, of an OFD document) is
// read only without a document type declaration, which could declare entities
// (a few bytes that expand to gigabytes, or the text of other files), and with
// at most MaxXmlDepth nested elements, which the readers that build a tree or
// walk it recursively could not survive. Neither format uses either.
constexpr int MaxXmlDepth = 256;

// The bytes of an outside XML part as the reader takes them, pulled piece by
// piece from its text (PartText: in UTF-8, whatever encoding the part was
// in), with what no reader of the part needs left out, so that the reader
// never holds it whole: white space between elements (after an end tag, an
// empty element, or beyond MaxXmlRun after a start tag when no text
// follows) past its first few bytes. Any other run of text, a comment, a
// CDATA section or a tag longer than MaxXmlRun bytes is refused, and so is a
// tag of more than MaxXmlAttributes attributes, which stops the reading.
constexpr qint64 MaxXmlRun = 16 * 1024 * 1024;
// The attributes of one tag: the reader compares each with every other, so
// a tag of many thousands would take minutes. The parts of a workbook write
// a few dozen at most.
constexpr int MaxXmlAttributes = 256;
// The longest name (of an element or an attribute, its prefix included)
// that Qt's stream reader reads: a longer one is an error of the XML.
constexpr int MaxXmlName = 4096;

class XmlPartDevice : public QIODevice
{
public:
    // Reads text, which stays the caller's.
    explicit XmlPartDevice(PartText& text);
    // Reads the part in bytes.
    explicit XmlPartDevice(const QByteArray& xml);
    ~XmlPartDevice() override;

    bool isSequential() const override { return true; }
    // Why the part may not be read, in words for the user; "" when nothing was refused.
    QString refusal() const { return m_refusal; }
    static QString tooManyAttributes();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum State { Text, Tag, Comment, CData, Instruction, Declaration };
    qint64 refuse(const QString& why);

    std::unique_ptr<PartText> m_own;
    PartText& m_text;
    QString m_refusal;
    State m_state = Text;
    qint64 m_run = 0;
    bool m_runBlank = true;
    bool m_afterStart = false;
    bool m_droppedAfterStart = false;
    char m_quote = 0;
    char m_previous = 0;
    // In a comment or CDATA section: the last two bytes given were "--" or "]]".
    bool m_comment = false;
    bool m_endTag = false;
    // Attributes of the tag being given (an '=' outside quotes).
    int m_attributes = 0;
};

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
    // Reads xml, or text, through an XmlPartDevice.
    explicit XmlReader(const QByteArray& xml);
    explicit XmlReader(PartText& text);
    explicit XmlReader(QIODevice* device);
    ~XmlReader();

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
    // The namespace of the elements the caller takes, kept from the current
    // element (the document element's, as a reader of a part keeps it);
    // whether the current element is in it. An element of any other
    // namespace belongs to another vocabulary, whatever its name or prefix.
    void keepNamespace() { m_namespace = namespaceUri().toString(); }
    bool inKeptNamespace() const { return namespaceUri() == m_namespace; }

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
    using QXmlStreamReader::namespaceUri;
    using QXmlStreamReader::prefix;
    using QXmlStreamReader::setNamespaceProcessing;
    using QXmlStreamReader::text;
    using QXmlStreamReader::tokenType;
    using QXmlStreamReader::TokenType;

private:
    void refuse(const QString& why);
    // The element open last has ended.
    void ended();

    std::unique_ptr<XmlPartDevice> m_part;
    int m_depth = 0;
    // The namespace declarations of each element open, and all of them:
    // the reader compares each prefix it looks up (an element's, a prefixed
    // attribute's) with those in scope, nearest first.
    QVarLengthArray<int, 32> m_declarations;
    qint64 m_inScope = 0;
    bool m_started = false;
    QString m_refusal;
    QString m_namespace;
};

// "" when xml may be read whole; otherwise why not, in words for the user:
// the guard's refusal, or the reader's error (a check that cannot decide
// refuses).
QString xmlRefusal(const QByteArray& xml);

// What is wrong with the XML the reader stopped on, in words for the user:
// the guard's refusal, or the reader's own error in Chinese.
QString xmlErrorText(const XmlReader& reader);

// The file's own text (a part or sheet name, a cell reference, an encoding,
// a value) as a message quotes it: at most MaxQuoted characters, cut with
// "…", so that no message grows with what the file holds. Every message
// that quotes the file quotes it through this.
constexpr int MaxQuoted = 100;
QString quoted(const QString& text);

// The message for a part whose XML the guard refused.
QString partRefusal(const QString& part, const QString& refusal);
// The message for a part whose XML reading stopped: what the guard refused,
// or where the XML itself is malformed.
QString partXmlError(const QString& part, const XmlReader& reader);

} // namespace QXlsx

#endif
