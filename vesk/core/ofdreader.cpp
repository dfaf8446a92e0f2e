#include "ofdreader.h"

#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"

#include <QDomDocument>
#include <QFileInfo>

namespace {

QString localName(const QDomElement& e)
{
    const QString name = e.localName();
    return name.isEmpty() ? e.tagName() : name;
}

// The elements below root (root itself excluded) with the given local name,
// whatever their namespace prefix, in document order.
void collect(const QDomElement& root, const QString& name, QList<QDomElement>& out)
{
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (localName(e) == name)
            out << e;
        collect(e, name, out);
    }
}

bool parse(const QByteArray& data, QDomDocument& doc)
{
    return doc.setContent(data, true);
}

} // namespace

ofdReader::ofdReader(const QString& path)
    : path(path)
{ }

ofdReader::~ofdReader() = default;

ofdReader::Entry ofdReader::readEntry(const QString& name, QByteArray& data, QString* refusal) const
{
    data.clear();
    if (!zipReader)
        return Entry::Unreadable;
    // A document file at the package root gives page names beginning "./".
    QString entry = name;
    while (entry.startsWith(QLatin1String("./")))
        entry.remove(0, 2);
    switch (zipReader->read(entry, &data, qMin(maxEntrySize, maxPackageBytes - given))) {
    case QXlsx::ZipReader::Read:
        given += data.size();
        break;
    case QXlsx::ZipReader::TooLarge:
        *refusal = QStringLiteral("文件部件过大：") + entry;
        return Entry::TooLarge;
    default:
        return Entry::Unreadable;
    }
    if (data.isEmpty())
        return Entry::Unreadable;
    const QString xml = QXlsx::xmlRefusal(data);
    if (xml.isEmpty())
        return Entry::Read;
    data.clear();
    // One call of arg: an entry name holding "%2" must stay as it is.
    *refusal = QStringLiteral("文件部件 %1 格式错误：%2").arg(entry, xml);
    return Entry::Refused;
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

    QByteArray data;
    QString refusal;
    Entry read = readEntry(QStringLiteral("OFD.xml"), data, &refusal);
    if (read == Entry::Unreadable || read == Entry::TooLarge)
        return fail(QStringLiteral("非法OFD文件1"));
    QDomDocument ofd;
    if (read == Entry::Refused || !parse(data, ofd))
        return fail(QStringLiteral("非法OFD文件2"));
    const QDomElement root = ofd.documentElement();
    if (root.isNull() || !root.hasAttribute(QStringLiteral("DocType")))
        return fail(QStringLiteral("非法OFD文件3"));
    if (root.attribute(QStringLiteral("DocType")) != QLatin1String("OFD"))
        return fail(QStringLiteral("非法OFD文件4"));
    QList<QDomElement> docRoots;
    collect(root, QStringLiteral("DocRoot"), docRoots);
    if (docRoots.isEmpty())
        return fail(QStringLiteral("非法OFD文件5"));
    const QString documentPath = docRoots.first().text();
    if (documentPath.isEmpty())
        return fail(QStringLiteral("非法OFD文件6"));
    const QString documentFolder = QFileInfo(documentPath).path();

    read = readEntry(documentPath, data, &refusal);
    if (read == Entry::Unreadable || read == Entry::TooLarge)
        return fail(QStringLiteral("非法OFD文件7"));
    QDomDocument document;
    if (read == Entry::Refused || !parse(data, document))
        return fail(QStringLiteral("非法OFD文件8"));
    const QDomElement documentRoot = document.documentElement();
    if (documentRoot.isNull())
        return fail(QStringLiteral("非法OFD文件9"));
    QList<QDomElement> pagesElements;
    collect(documentRoot, QStringLiteral("Pages"), pagesElements);
    if (pagesElements.isEmpty())
        return fail(QStringLiteral("非法OFD文件10"));
    for (const QDomElement& pages : qAsConst(pagesElements)) {
        for (QDomElement page = pages.firstChildElement(); !page.isNull(); page = page.nextSiblingElement()) {
            const QString baseLoc = page.attribute(QStringLiteral("BaseLoc"));
            if (!baseLoc.isEmpty())
                pagePaths << documentFolder + QLatin1Char('/') + baseLoc;
        }
    }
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
    QByteArray data;
    const Entry read = readEntry(pagePaths.at(index), data, error);
    if (read != Entry::Read)
        return QString();
    QDomDocument page;
    if (!parse(data, page))
        return QString();
    const QDomElement root = page.documentElement();
    if (root.isNull())
        return QString();
    QList<QDomElement> texts;
    collect(root, QStringLiteral("TextCode"), texts);
    QString out;
    for (const QDomElement& t : qAsConst(texts))
        out += t.text();
    return out;
}
