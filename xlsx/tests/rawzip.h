#ifndef RAWZIP_H
#define RAWZIP_H

// Zip packages written byte by byte for the tests, so that any field can say
// what a test needs: sizes that lie, data descriptors, zip64 fields, methods
// and flags no writer would use.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace RawZip {

struct Entry
{
    QString name;
    // The bytes the entry gives when it is read.
    QByteArray content;
    // 0 stored, 8 deflated, or any other method number.
    quint16 method = 8;
    // The uncompressed size the directory declares; -1: the content's.
    qint64 declaredSize = -1;
    // Bit 0: encrypted; bit 3: sizes in a data descriptor after the data.
    quint16 flags = 0;
    // The stored data, when not null, in place of the content's.
    QByteArray data;
    // The CRC-32 the headers declare; -1: the content's.
    qint64 crc = -1;
    // With zip64, the compressed size and the local header's offset the
    // directory declares; -1: the true ones.
    qint64 declaredCompressedSize = -1;
    qint64 declaredOffset = -1;
};

inline void put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v & 0xFFFFFFFFu));
    put32(out, quint32(v >> 32));
}

// A raw deflate stream (no header) of content, ended by flush: Z_FINISH for
// a whole stream, Z_FULL_FLUSH for blocks that can be followed by more.
inline QByteArray deflated(const QByteArray& content, int flush = Z_FINISH)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(content.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    z.avail_in = uInt(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A deflate stream that gives megabytes MiB of zero bytes, in about a
// thousandth of that: one flushed block for a MiB, repeated, then an empty
// last block.
inline QByteArray zeros(int megabytes)
{
    const QByteArray block = deflated(QByteArray(1 << 20, '\0'), Z_FULL_FLUSH);
    return block.repeated(megabytes) + QByteArray("\x03\x00", 2);
}

// The package of entries. With zip64 every size and offset is in a zip64
// field of the directory, which zip64 end records lead to.
inline QByteArray build(const QList<Entry>& entries, bool zip64 = false)
{
    QByteArray out;
    QByteArray directory;
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const QByteArray data = !e.data.isNull() ? e.data : e.method == 8 ? deflated(e.content) : e.content;
        const quint64 size = e.declaredSize >= 0 ? quint64(e.declaredSize) : quint64(e.content.size());
        const quint32 crc
            = e.crc >= 0 ? quint32(e.crc)
                         : quint32(crc32(0, reinterpret_cast<const Bytef*>(e.content.constData()), uInt(e.content.size())));
        const quint64 offset = quint64(out.size());
        const bool descriptor = e.flags & 0x0008;
        put32(out, 0x04034b50);
        put16(out, zip64 ? 45 : 20);
        put16(out, e.flags | 0x0800);
        put16(out, e.method);
        put32(out, 0); // time and date
        put32(out, descriptor ? 0 : crc);
        put32(out, descriptor ? 0 : quint32(data.size()));
        put32(out, descriptor ? 0 : quint32(size));
        put16(out, quint32(name.size()));
        put16(out, 0);
        out += name + data;
        if (descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, quint32(data.size()));
            put32(out, quint32(size));
        }
        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 45);
        put16(directory, zip64 ? 45 : 20);
        put16(directory, e.flags | 0x0800);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, zip64 ? 0xFFFFFFFFu : quint32(data.size()));
        put32(directory, zip64 ? 0xFFFFFFFFu : quint32(size));
        put16(directory, quint32(name.size()));
        put16(directory, zip64 ? 28 : 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0100644u << 16);
        put32(directory, zip64 ? 0xFFFFFFFFu : quint32(offset));
        directory += name;
        if (zip64) {
            put16(directory, 0x0001);
            put16(directory, 24);
            put64(directory, size);
            put64(directory, e.declaredCompressedSize >= 0 ? quint64(e.declaredCompressedSize) : quint64(data.size()));
            put64(directory, e.declaredOffset >= 0 ? quint64(e.declaredOffset) : offset);
        }
    }
    const quint64 directoryOffset = quint64(out.size());
    out += directory;
    if (zip64) {
        const quint64 recordOffset = quint64(out.size());
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, quint64(entries.size()));
        put64(out, quint64(entries.size()));
        put64(out, quint64(directory.size()));
        put64(out, directoryOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, zip64 ? 0xFFFF : quint32(entries.size()));
    put16(out, zip64 ? 0xFFFF : quint32(entries.size()));
    put32(out, zip64 ? 0xFFFFFFFFu : quint32(directory.size()));
    put32(out, zip64 ? 0xFFFFFFFFu : quint32(directoryOffset));
    put16(out, 0);
    return out;
}

} // namespace RawZip

#endif
