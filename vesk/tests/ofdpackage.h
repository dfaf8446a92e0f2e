#ifndef OFDPACKAGE_H
#define OFDPACKAGE_H

// Builds OFD packages for the tests: an entry file, a document file and page
// files, each of which a test may leave out, replace or damage.

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QtEndian>
#include <private/qzipwriter_p.h>

namespace OfdPackage {

inline QByteArray entryFile(const QString& docRoot = "Doc_0/Document.xml", const QString& docType = "OFD")
{
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" DocType=\"%1\" Version=\"1.0\">"
                   "<ofd:DocBody><ofd:DocInfo><ofd:DocID>0001</ofd:DocID></ofd:DocInfo>"
                   "<ofd:DocRoot>%2</ofd:DocRoot></ofd:DocBody></ofd:OFD>")
        .arg(docType, docRoot)
        .toUtf8();
}

// A document file whose Pages elements each list the given BaseLoc values.
inline QByteArray documentFile(const QList<QStringList>& pagesElements)
{
    QString pages;
    int id = 1;
    for (const QStringList& element : pagesElements) {
        pages += "<ofd:Pages>";
        for (const QString& baseLoc : element)
            pages += QString("<ofd:Page ID=\"%1\" BaseLoc=\"%2\"/>").arg(id++).arg(baseLoc);
        pages += "</ofd:Pages>";
    }
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData>"
            "<ofd:MaxUnitID>9</ofd:MaxUnitID></ofd:CommonData>"
            + pages + "</ofd:Document>")
        .toUtf8();
}

// A page whose text objects hold the given texts.
inline QByteArray pageFile(const QStringList& texts)
{
    QString objects;
    for (const QString& t : texts)
        objects += "<ofd:TextObject ID=\"5\" Boundary=\"0 0 10 10\" Font=\"3\" Size=\"3\">"
                   "<ofd:TextCode X=\"0\" Y=\"3\">"
                   + t + "</ofd:TextCode></ofd:TextObject>";
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content><ofd:Layer ID=\"4\">"
            + objects + "</ofd:Layer></ofd:Content></ofd:Page>")
        .toUtf8();
}

using Entries = QMap<QString, QByteArray>;

// The two-page package: "电子" "档案" on page 1, "第二页" on page 2.
inline Entries standard()
{
    Entries e;
    e["OFD.xml"] = entryFile();
    e["Doc_0/Document.xml"] = documentFile({{"Pages/Page_0/Content.xml", "Pages/Page_1/Content.xml"}});
    e["Doc_0/Pages/Page_0/Content.xml"] = pageFile({"电子", "档案"});
    e["Doc_0/Pages/Page_1/Content.xml"] = pageFile({"第二页"});
    return e;
}

inline QByteArray zipBytes(const Entries& entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        writer.addFile(it.key(), it.value());
    writer.close();
    return buffer.data();
}

// A package whose pages pages all name the one page part given: a few
// kilobytes for any number of pages, and for a large part of repeated text.
inline QByteArray sharedPages(int pages, const QByteArray& part)
{
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Pages>"
                                + QByteArray("<ofd:Page BaseLoc=\"P/Content.xml\"/>").repeated(pages)
                                + "</ofd:Pages></ofd:Document>";
    return zipBytes({{"OFD.xml", entryFile()}, {"Doc_0/Document.xml", document}, {"Doc_0/P/Content.xml", part}});
}

inline bool save(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Puts zip64 end records before the end record, as zip64 writers do.
inline QByteArray withZip64Records(QByteArray zip)
{
    const int eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const uchar* end = reinterpret_cast<const uchar*>(zip.constData()) + eocd;
    const quint16 entries = qFromLittleEndian<quint16>(end + 10);
    const quint32 cdSize = qFromLittleEndian<quint32>(end + 12);
    const quint32 cdOffset = qFromLittleEndian<quint32>(end + 16);
    QByteArray records(56 + 20, '\0');
    uchar* r = reinterpret_cast<uchar*>(records.data());
    qToLittleEndian<quint32>(0x06064b50, r);
    qToLittleEndian<quint64>(44, r + 4);
    qToLittleEndian<quint16>(45, r + 12);
    qToLittleEndian<quint16>(45, r + 14);
    qToLittleEndian<quint64>(entries, r + 24);
    qToLittleEndian<quint64>(entries, r + 32);
    qToLittleEndian<quint64>(cdSize, r + 40);
    qToLittleEndian<quint64>(cdOffset, r + 48);
    qToLittleEndian<quint32>(0x07064b50, r + 56);
    qToLittleEndian<quint64>(quint64(eocd), r + 60);
    qToLittleEndian<quint32>(1, r + 68);
    zip.insert(eocd, records);
    return zip;
}

// Declares the named entry far larger than it is in the central directory.
inline QByteArray withDeclaredSize(QByteArray zip, const QString& name, quint32 size)
{
    const QByteArray encoded = name.toUtf8();
    int at = 0;
    while ((at = zip.indexOf(QByteArray("PK\x01\x02", 4), at)) >= 0) {
        const uchar* h = reinterpret_cast<const uchar*>(zip.constData()) + at;
        const quint16 nameLength = qFromLittleEndian<quint16>(h + 28);
        if (zip.mid(at + 46, nameLength) == encoded) {
            qToLittleEndian<quint32>(size, reinterpret_cast<uchar*>(zip.data()) + at + 24);
            break;
        }
        at += 46;
    }
    return zip;
}

// Marks the named entry, in its local header and in the central directory
// alike, as packed in another compression method (12 bzip2, 14 LZMA, 99
// AES; a negative one keeps its own) and with the given general-purpose
// flags added (bit 0: encrypted); its bytes stay as they are.
inline QByteArray withMethod(QByteArray zip, const QString& name, int method, quint16 addedFlags = 0)
{
    const QByteArray encoded = name.toUtf8();
    // Each header by its signature, and where its flags and name stand.
    struct Header
    {
        const char* signature;
        int flags;
        int nameLength;
        int name;
    };
    for (const Header& header : {Header{"PK\x03\x04", 6, 26, 30}, Header{"PK\x01\x02", 8, 28, 46}}) {
        int at = 0;
        while ((at = zip.indexOf(QByteArray(header.signature, 4), at)) >= 0) {
            uchar* h = reinterpret_cast<uchar*>(zip.data()) + at;
            if (zip.mid(at + header.name, qFromLittleEndian<quint16>(h + header.nameLength)) == encoded) {
                qToLittleEndian<quint16>(qFromLittleEndian<quint16>(h + header.flags) | addedFlags, h + header.flags);
                if (method >= 0)
                    qToLittleEndian<quint16>(quint16(method), h + header.flags + 2);
            }
            at += 4;
        }
    }
    return zip;
}

// Declares the named entry's sizes in a zip64 field of the central
// directory: size uncompressed and compressed compressed bytes, each -1 for
// its true value.
inline QByteArray withZip64Sizes(QByteArray zip, const QString& name, qint64 size, qint64 compressed)
{
    const QByteArray encoded = name.toUtf8();
    int at = 0;
    while ((at = zip.indexOf(QByteArray("PK\x01\x02", 4), at)) >= 0) {
        uchar* h = reinterpret_cast<uchar*>(zip.data()) + at;
        const quint16 nameLength = qFromLittleEndian<quint16>(h + 28);
        const quint16 extraLength = qFromLittleEndian<quint16>(h + 30);
        if (zip.mid(at + 46, nameLength) != encoded) {
            at += 46;
            continue;
        }
        QByteArray field(20, '\0');
        uchar* f = reinterpret_cast<uchar*>(field.data());
        qToLittleEndian<quint16>(0x0001, f);
        qToLittleEndian<quint16>(16, f + 2);
        qToLittleEndian<quint64>(size >= 0 ? quint64(size) : qFromLittleEndian<quint32>(h + 24), f + 4);
        qToLittleEndian<quint64>(compressed >= 0 ? quint64(compressed) : qFromLittleEndian<quint32>(h + 20), f + 12);
        qToLittleEndian<quint32>(0xFFFFFFFFu, h + 20);
        qToLittleEndian<quint32>(0xFFFFFFFFu, h + 24);
        qToLittleEndian<quint16>(quint16(extraLength + field.size()), h + 30);
        zip.insert(at + 46 + nameLength + extraLength, field);
        // The directory, which ends the entries, grew by the field.
        uchar* end = reinterpret_cast<uchar*>(zip.data()) + zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(end + 12) + quint32(field.size()), end + 12);
        break;
    }
    return zip;
}

} // namespace OfdPackage

#endif // OFDPACKAGE_H
