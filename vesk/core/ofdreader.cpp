#include "ofdreader.h"

#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"

#include <QFileInfo>
#include <QMap>

// Every XML entry is read once, by the guarded stream reader, which refuses
// what may not be read as it goes. Element names are matched on their local
// name whatever their prefix, declared or not, and attribute names as written
// without a prefix; text made only of white space is not kept.

namespace {

using QXlsx::XmlReader;

class OfdXml : public XmlReader
{
public:
    explicit OfdXml(const QByteArray& data)
        : XmlReader(data)
    {
        // Prefixes are taken as written: a package that forgets to declare
        // its "ofd" prefix is still read.
        setNamespaceProcessing(false);
    }

    bool isElement(const char* name) const { return isStartElement() && this->name() == QLatin1String(name); }
    // Character data that is not only white space.
    bool isText() const { return isCharacters() && !isWhitespace(); }
};

} // namespace

ofdReader::ofdReader(const QString& path)
    : path(path)
{ }

ofdReader::~ofdReader() = default;

QString ofdReader::tooManyPages()
{
    return QStringLiteral("非法OFD文件：页数超过%1页").arg(maxPages);
}

ofdReader::Entry ofdReader::readEntry(QString& name, QByteArray& data) const
{
    data.clear();
    if (!zipReader)
        return Entry::Unreadable;
    // A document file at the package root gives page names beginning "./".
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    switch (zipReader->read(name, &data, qMin(maxEntrySize, maxPackageBytes - given))) {
    case QXlsx::ZipReader::Read:
        given += data.size();
        return data.isEmpty() ? Entry::Unreadable : Entry::Read;
    case QXlsx::ZipReader::TooLarge:
        return Entry::TooLarge;
    case QXlsx::ZipReader::Missing:
        return Entry::Unreadable;
    case QXlsx::ZipReader::Changed:
        return Entry::Changed;
    default:
        // An entry that is there and cannot be read: damaged, encrypted or
        // packed in a compression method the reader lacks. Its text is
        // missing, not empty.
        return Entry::Damaged;
    }
}

QString ofdReader::open()
{
    zipReader.reset();
    pagePaths.clear();
    given = 0;

    auto fail = [this](const QString& error) {
        zipReader.reset();
        pagePaths.clear();
        return error;
    };

    zipReader.reset(new QXlsx::ZipReader(path));
    if (!zipReader->isOpen())
        return fail(QStringLiteral("文件不存在或不可读"));

    // The entry file: the DocType of its document element and the text of
    // the first DocRoot element below it.
    QString name = QStringLiteral("OFD.xml");
    QByteArray data;
    if (readEntry(name, data) != Entry::Read)
        return fail(QStringLiteral("非法OFD文件1"));
    bool hasDocType = false;
    QString docType;
    bool docRootSeen = false;
    int docRootDepth = 0; // while inside the first DocRoot
    QString documentPath;
    {
        OfdXml xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.depth() == 1) {
                    const QXmlStreamAttributes attributes = xml.attributes();
                    hasDocType = attributes.hasAttribute(QLatin1String("DocType"));
                    docType = attributes.value(QLatin1String("DocType")).toString();
                } else if (!docRootSeen && xml.isElement("DocRoot")) {
                    docRootSeen = true;
                    docRootDepth = xml.depth();
                }
            } else if (docRootDepth > 0 && xml.isText()) {
                documentPath += xml.text();
            } else if (xml.isEndElement() && xml.depth() < docRootDepth) {
                docRootDepth = 0;
            }
        }
        if (xml.hasError())
            return fail(QStringLiteral("非法OFD文件2"));
    }
    if (!hasDocType)
        return fail(QStringLiteral("非法OFD文件3"));
    if (docType != QLatin1String("OFD"))
        return fail(QStringLiteral("非法OFD文件4"));
    if (!docRootSeen)
        return fail(QStringLiteral("非法OFD文件5"));
    if (documentPath.isEmpty())
        return fail(QStringLiteral("非法OFD文件6"));
    const QString documentFolder = QFileInfo(documentPath).path();

    // The document file: the BaseLoc of every element child of every Pages
    // element below its document element, the Pages elements in document
    // order (a Pages element inside another comes after the outer one's).
    name = documentPath;
    if (readEntry(name, data) != Entry::Read)
        return fail(QStringLiteral("非法OFD文件7"));
    int pagesSeen = 0;
    {
        QMap<int, QStringList> pagesLists; // by the order of their Pages elements
        QVector<QPair<int, int>> openPages; // depth and order of each open Pages element
        int listed = 0;
        OfdXml xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (!openPages.isEmpty() && openPages.last().first == xml.depth() - 1) {
                    const QString baseLoc = xml.attributes().value(QLatin1String("BaseLoc")).toString();
                    if (!baseLoc.isEmpty()) {
                        if (++listed > maxPages)
                            return fail(tooManyPages());
                        pagesLists[openPages.last().second] << documentFolder + QLatin1Char('/') + baseLoc;
                    }
                }
                if (xml.depth() > 1 && xml.isElement("Pages"))
                    openPages.append(qMakePair(xml.depth(), pagesSeen++));
            } else if (xml.isEndElement() && !openPages.isEmpty() && openPages.last().first == xml.depth() + 1) {
                openPages.removeLast();
            }
        }
        // A document file without a document element is not well-formed XML
        // to the reader either.
        if (xml.hasError())
            return fail(QStringLiteral("非法OFD文件8"));
        for (const QStringList& list : qAsConst(pagesLists))
            pagePaths << list;
    }
    if (pagesSeen == 0)
        return fail(QStringLiteral("非法OFD文件10"));
    if (pagePaths.isEmpty())
        return fail(QStringLiteral("非法OFD文件11"));
    return QString();
}

int ofdReader::pageCount() const
{
    return pagePaths.size();
}

QString ofdReader::pageText(int index) const
{
    QString error;
    return pageText(index, &error);
}

QString ofdReader::pageText(int index, QString* error) const
{
    error->clear();
    if (index < 0 || index >= pagePaths.size() || !zipReader)
        return QString();
    QString name = pagePaths.at(index);
    QByteArray data;
    switch (readEntry(name, data)) {
    case Entry::Read:
        break;
    case Entry::TooLarge:
        *error = QStringLiteral("文件部件过大：") + QXlsx::quoted(name);
        return QString();
    case Entry::Damaged:
        *error = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(QXlsx::quoted(name));
        return QString();
    case Entry::Changed:
        *error = QStringLiteral("文件在打开后已被改动，无法读取文件部件：%1").arg(QXlsx::quoted(name));
        return QString();
    case Entry::Unreadable:
        return QString();
    }
    // The text of every TextCode element, in document order.
    QString out;
    int textDepth = 0; // while inside a TextCode element
    OfdXml xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (textDepth == 0 && xml.isElement("TextCode"))
                textDepth = xml.depth();
        } else if (textDepth > 0 && xml.isText()) {
            out += xml.text();
        } else if (xml.isEndElement() && xml.depth() < textDepth) {
            textDepth = 0;
        }
    }
    if (!xml.refusal().isEmpty()) {
        *error = QXlsx::partRefusal(name, xml.refusal());
        return QString();
    }
    // A malformed page gives no text; the others still do.
    return xml.hasError() ? QString() : out;
}
