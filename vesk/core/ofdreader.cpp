#include "ofdreader.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <private/qzipreader_p.h>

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

// True when the file carries the zip64 end records or markers, which the zip
// reader cannot follow.
bool isZip64(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = qMin<qint64>(file.size(), 22 + 65535 + 20);
    if (tail < 22 || !file.seek(file.size() - tail))
        return false;
    const QByteArray bytes = file.read(tail);
    const int eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > bytes.size())
        return false;
    if (eocd >= 20 && bytes.mid(eocd - 20, 4) == QByteArray("PK\x06\x07", 4))
        return true;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData()) + eocd;
    return qFromLittleEndian<quint16>(p + 8) == 0xFFFF || qFromLittleEndian<quint16>(p + 10) == 0xFFFF
           || qFromLittleEndian<quint32>(p + 12) == 0xFFFFFFFFu || qFromLittleEndian<quint32>(p + 16) == 0xFFFFFFFFu;
}

} // namespace

ofdReader::ofdReader(const QString& path)
    : path(path)
{ }

ofdReader::~ofdReader()
{
    delete zipReader;
}

bool ofdReader::readEntry(const QString& name, QByteArray& data) const
{
    data.clear();
    if (!zipReader)
        return false;
    // A document file at the package root gives page names beginning "./".
    QString entry = name;
    while (entry.startsWith(QLatin1String("./")))
        entry.remove(0, 2);
    bool found = false;
    const QVector<QZipReader::FileInfo> entries = zipReader->fileInfoList();
    for (const QZipReader::FileInfo& info : entries) {
        if (info.filePath == entry) {
            if (!info.isFile || info.size < 0 || info.size > maxEntrySize)
                return false;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    data = zipReader->fileData(entry);
    return zipReader->status() == QZipReader::NoError && !data.isEmpty();
}

QString ofdReader::open()
{
    delete zipReader;
    zipReader = nullptr;
    pagePaths.clear();

    auto fail = [this](const QString& error) {
        delete zipReader;
        zipReader = nullptr;
        pagePaths.clear();
        return error;
    };

    zipReader = new QZipReader(path, QIODevice::ReadOnly);
    if (!zipReader->exists() || !zipReader->isReadable())
        return fail(QStringLiteral("文件不存在或不可读"));

    QByteArray data;
    if (isZip64(path) || !readEntry(QStringLiteral("OFD.xml"), data))
        return fail(QStringLiteral("非法OFD文件1"));
    QDomDocument ofd;
    if (!parse(data, ofd))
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

    if (!readEntry(documentPath, data))
        return fail(QStringLiteral("非法OFD文件7"));
    QDomDocument document;
    if (!parse(data, document))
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
    if (index < 0 || index >= pagePaths.size() || !zipReader)
        return QString();
    QByteArray data;
    if (!readEntry(pagePaths.at(index), data))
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
