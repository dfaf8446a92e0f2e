#ifndef HOSTILEPDFS_H
#define HOSTILEPDFS_H

// Small PDF files that hang, bloat or defeat the PDF library when it opens or
// draws them in the process that reads them: the damaged and hostile
// attachments an archive may hold. Each is a few kilobytes, made by the test
// itself:
//  - "selfkids.pdf": the page tree contains itself;
//  - "nestedforms.pdf": form objects drawing the next form many times, a
//    few levels deep (billions of drawings from one page);
//  - "hugecount.pdf": a page tree whose nodes list the same child over and
//    over: a million pages (walking them takes seconds and a gigabyte);
//  - "flatebomb.pdf": a page whose content, twice compressed, unpacks to
//    more than a gigabyte of drawing operations;
//  - "truncated.pdf": a good file cut off before its catalogue.
// Used by the viewer, preview panel and indexing tests and benchmarks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <zlib.h>

namespace HostilePdfs {

// A whole PDF file of the given objects, numbered from 1; object 1 is the
// catalogue. The cross-reference table gives the true offsets, so that the
// library reads the objects as they are written rather than guessing them.
inline QByteArray document(const QList<QByteArray>& objects)
{
    QByteArray bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(bytes.size());
        bytes += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int table = bytes.size();
    bytes += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        bytes += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    bytes += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
             + QByteArray::number(table) + "\n%%EOF\n";
    return bytes;
}

inline QByteArray stream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
           + "\nendstream";
}

inline QByteArray zlibStream(const QByteArray& data, int level = Z_BEST_COMPRESSION)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), level)
        != Z_OK)
        return QByteArray();
    out.truncate(int(size));
    return out;
}

// A zlib stream of copies times chunk, made without holding the whole: the
// chunk compressed once after a full flush (which forgets all before it) is
// the same bytes every time, so it is repeated and the checksum combined.
inline QByteArray repeatedZlib(const QByteArray& chunk, int copies)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        return QByteArray();
    QByteArray buffer(int(deflateBound(&z, uLong(chunk.size()))) + 64, '\0');
    auto flushed = [&](int mode) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        z.avail_in = uInt(chunk.size());
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = uInt(buffer.size());
        deflate(&z, mode);
        return buffer.left(buffer.size() - int(z.avail_out));
    };
    const QByteArray first = flushed(Z_FULL_FLUSH); // the two header bytes and a block
    const QByteArray block = flushed(Z_FULL_FLUSH);
    deflateEnd(&z);
    QByteArray out = first.left(2);
    const uLong chunkSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.constData()),
                                   uInt(chunk.size()));
    uLong sum = adler32(0, nullptr, 0);
    for (int i = 0; i < copies; ++i) {
        out += block;
        sum = adler32_combine(sum, chunkSum, z_off_t(chunk.size()));
    }
    out += QByteArray("\x03\x00", 2); // an empty last block
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((sum >> shift) & 0xff);
    return out;
}

inline QByteArray page(const QByteArray& extra)
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + extra + " >>";
}

inline QByteArray selfKids()
{
    return document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                     page("/Contents 4 0 R"), stream("", "0 0 m 100 100 l S")});
}

// Appends form objects drawing each other: the first, which is object
// objects.size() + 1 and known to a page as "/F0", draws the next sixteen
// times, and so on for eight levels; the last draws a square. 16^8 (four
// billion) squares in all.
inline void appendFormTower(QList<QByteArray>& objects)
{
    const int levels = 8;
    for (int i = 0; i < levels; ++i) {
        const QByteArray name = "/F" + QByteArray::number(i + 1);
        QByteArray content;
        for (int j = 0; j < 16; ++j)
            content += "q 1 0 0 1 " + QByteArray::number(j) + " 0 cm " + name + " Do Q\n";
        objects.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << "
                                  + name + " " + QByteArray::number(objects.size() + 2) + " 0 R >> >>",
                              content));
    }
    objects.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842]", "0 0 1 1 re f"));
}

inline QByteArray nestedForms()
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              page("/Resources << /XObject << /F0 5 0 R >> >> /Contents 4 0 R"),
                              stream("", "q /F0 Do Q")};
    appendFormTower(objects);
    return document(objects);
}

// Not among all(): a good file of three pages but for its second, which
// draws the form tower, so that a worker can be caught in the middle of a page.
inline QByteArray slowSecondPage()
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                              page("/Contents 6 0 R"),
                              page("/Resources << /XObject << /F0 8 0 R >> >> /Contents 7 0 R"),
                              page("/Contents 6 0 R"),
                              stream("", "0 0 m 500 700 l S"),
                              stream("", "q /F0 Do Q")};
    appendFormTower(objects);
    return document(objects);
}

// Not among all(): a good text file of many pages, in a standard font, each
// page of lines lines "Page P line L ..." (P and L from 1). The PDF library
// keeps the memory of every page whose text it read until its process ends:
// some thousand such pages take it past a gigabyte.
inline QByteArray longText(int pages, int lines = 70)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int p = 1; p <= pages; ++p) {
        const QByteArray number = QByteArray::number(objects.size() + 1);
        kids += number + " 0 R ";
        objects.append(page("/Resources << /Font << /F1 3 0 R >> >> /Contents "
                            + QByteArray::number(objects.size() + 2) + " 0 R"));
        QByteArray content = "BT /F1 9 Tf 40 810 Td 11 TL\n";
        for (int l = 1; l <= lines; ++l)
            content += "(Page " + QByteArray::number(p) + " line " + QByteArray::number(l)
                       + " of the archived document, its words read for the index.) '\n";
        objects.append(stream("", content + "ET"));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return document(objects);
}

inline QByteArray hugeCount()
{
    // Node i lists node i + 1 ten times; six levels give a million pages,
    // all the same page, from a file of a kilobyte and a half.
    const int levels = 6;
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    qint64 count = 1;
    for (int i = 0; i < levels; ++i)
        count *= 10;
    for (int i = 0; i < levels; ++i, count /= 10) {
        const QByteArray kid = QByteArray::number(objects.size() + 2) + " 0 R ";
        const QByteArray parent = i == 0 ? QByteArray() : " /Parent " + QByteArray::number(objects.size()) + " 0 R";
        objects.append("<< /Type /Pages /Kids [" + kid.repeated(10) + "]" + parent + " /Count "
                       + QByteArray::number(count) + " >>");
    }
    objects.append("<< /Type /Page /Parent " + QByteArray::number(objects.size()) + " 0 R /MediaBox [0 0 595 842] >>");
    return document(objects);
}

inline QByteArray flateBomb()
{
    // 2 GB of tiny filled squares, packed twice.
    const QByteArray op("0 0 1 1 re f\n");
    const QByteArray chunk = op.repeated(1024 * 1024 / op.size() + 1);
    const QByteArray once = repeatedZlib(chunk, 2048);
    return document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     page("/Contents 4 0 R"),
                     stream("/Filter [/FlateDecode /FlateDecode]", zlibStream(once))});
}

inline QByteArray truncated()
{
    // The catalogue is the last object of this file: the cut leaves pages
    // without a document.
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "BT /F1 12 Tf 72 " + QByteArray::number(800 - 18 * i) + " Td (line " + QByteArray::number(i)
                   + ") Tj ET\n";
    const QByteArray whole = document(
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 2 0 R >> >> "
         "/Contents 4 0 R >>",
         stream("", content), "<< /Type /Catalog /Pages 1 0 R >>"});
    return whole.left(whole.indexOf("/Contents 4 0 R") + 200);
}

struct Fixture
{
    QString name;
    QByteArray bytes;
};

inline QList<Fixture> all()
{
    return {{QStringLiteral("selfkids.pdf"), selfKids()},
            {QStringLiteral("nestedforms.pdf"), nestedForms()},
            {QStringLiteral("hugecount.pdf"), hugeCount()},
            {QStringLiteral("flatebomb.pdf"), flateBomb()},
            {QStringLiteral("truncated.pdf"), truncated()}};
}

// Writes every fixture into folder (made when missing); their names, or an
// empty list when one could not be written.
inline QStringList write(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList names;
    for (const Fixture& fixture : all()) {
        QFile file(QDir(folder).filePath(fixture.name));
        if (fixture.bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(fixture.bytes) != fixture.bytes.size())
            return QStringList();
        names.append(fixture.name);
    }
    return names;
}

} // namespace HostilePdfs

#endif // HOSTILEPDFS_H
