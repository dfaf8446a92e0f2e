/*
 * Builds a zip package in m_out, which flush hands to the device once it holds a MB; m_written
 * counts what already went out, so position() is the package offset of the next byte. beginFile or
 * beginRaw writes a local header whose crc and sizes are filled in later. write (deflated through
 * one zlib stream) or writeRaw (copied as given) then adds the entry's bytes. endFile or endRaw
 * closes it, and finishEntry patches the header in the buffer or, once flushed, on the device.
 * Only one entry may be open at a time, and close appends the central directory and end record. A
 * misuse or failure sets m_error, after which writing does nothing.
 */
#include "xlsxzipwriter.h"

#include <QDateTime>
#include <QIODevice>

#include <zlib.h>

namespace QXlsx {

namespace {

void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

constexpr quint16 Utf8Names = 0x0800;
constexpr quint64 Limit = 0xFFFFFFFFull;

} // namespace

struct ZipWriter::Stream
{
    z_stream z{};
    bool open = false;
};

ZipWriter::ZipWriter(QIODevice* device)
    : m_device(device)
    , m_stream(new Stream)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // DOS time keeps seconds halved: 14:35:08 gives (14 << 11) | (35 << 5) | 4.
    m_time = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // The DOS year counts from 1980 and cannot go below it, so an earlier clock is stored as 1980.
    m_date = quint16(((qMax(1980, d.year()) - 1980) << 9) | (d.month() << 5) | d.day());
}

ZipWriter::~ZipWriter()
{
    if (m_stream->open)
        deflateEnd(&m_stream->z);
}

void ZipWriter::addFile(const QString& name, const QByteArray& data)
{
    beginFile(name);
    write(data);
    endFile();
}

void ZipWriter::putLocalHeader(const Entry& entry)
{
    // The fixed part is 30 bytes; finishEntry relies on that to find where the data begin.
    put32(m_out, 0x04034b50);
    put16(m_out, 20);
    put16(m_out, Utf8Names);
    put16(m_out, entry.method);
    put16(m_out, m_time);
    put16(m_out, m_date);
    put32(m_out, entry.crc);
    put32(m_out, quint32(entry.compressedSize));
    put32(m_out, quint32(entry.size));
    put16(m_out, quint16(entry.name.size()));
    put16(m_out, 0);
    m_out.append(entry.name);
}

void ZipWriter::flush(bool all)
{
    // Without all, bytes are held until they reach 1 MiB, so small writes reach the device in
    // large blocks.
    if (!m_device || m_out.isEmpty() || (!all && m_out.size() < (1 << 20)))
        return;
    if (m_device->write(m_out) != m_out.size())
        m_error = true;
    // This counts even after a short write, so position() keeps following the package's layout.
    m_written += quint64(m_out.size());
    m_out.clear();
}

void ZipWriter::beginRaw(const QString& name, quint16 method, quint32 crc, qint64 size)
{
    // No zip64 is written, so a raw entry's declared size must fit in 32 bits.
    if (m_error || m_stream->open || m_raw || size < 0 || quint64(size) > Limit) {
        m_error = true;
        return;
    }
    Entry entry;
    entry.name = name.toUtf8();
    entry.offset = position();
    entry.crc = crc;
    entry.size = quint64(size);
    entry.method = method;
    putLocalHeader(entry);
    m_entries.append(entry);
    m_raw = true;
}

void ZipWriter::writeRaw(const char* data, qint64 size)
{
    if (m_error || !m_raw || size <= 0)
        return;
    m_out.append(data, int(size));
    flush();
}

void ZipWriter::endRaw()
{
    if (m_error || !m_raw) {
        m_error = true;
        return;
    }
    m_raw = false;
    finishEntry();
}

void ZipWriter::finishEntry()
{
    Entry& entry = m_entries.last();
    // The data fill what lies past the 30-byte header and the name: a header at 100 with a 10-byte
    // name and position 1140 gives 1000 compressed bytes.
    entry.compressedSize = position() - entry.offset - 30 - quint64(entry.name.size());
    if (entry.size > Limit || entry.compressedSize > Limit || position() > Limit) {
        m_error = true;
        return;
    }
    QByteArray fields;
    put32(fields, entry.crc);
    put32(fields, quint32(entry.compressedSize));
    put32(fields, quint32(entry.size));
    // Offset 14 is where crc, compressed size and size follow signature, version, flags, method,
    // time and date.
    const quint64 at = entry.offset + 14;
    // The header is still in m_out when it lies at or beyond m_written.
    if (at >= m_written) {
        m_out.replace(int(at - m_written), fields.size(), fields);
        return;
    }
    // The header went to the device already: its fields are written over.
    if (!m_device->seek(qint64(at)) || m_device->write(fields) != fields.size()
        || !m_device->seek(qint64(m_written)))
        m_error = true;
}

void ZipWriter::beginFile(const QString& name)
{
    if (m_error || m_stream->open) {
        m_error = true;
        return;
    }
    Entry entry;
    entry.name = name.toUtf8();
    entry.offset = position();
    // The running CRC starts at crc32's initial value and grows with each write.
    entry.crc = quint32(crc32(0L, Z_NULL, 0));
    // The crc and sizes are filled in by endFile.
    Entry header = entry;
    header.crc = 0;
    putLocalHeader(header);
    m_entries.append(entry);
    m_stream->z = z_stream{};
    // Negative window bits give raw deflate without a zlib header or trailer, the form zip entries
    // hold.
    if (deflateInit2(&m_stream->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        m_error = true;
        return;
    }
    m_stream->open = true;
}

void ZipWriter::deflateChunk(const char* data, qint64 size, bool finish)
{
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    char buffer[65536];
    int result = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof(buffer);
        result = ::deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) {
            m_error = true;
            return;
        }
        m_out.append(buffer, int(sizeof(buffer) - z.avail_out));
        flush();
    } while (z.avail_out == 0 || (finish && result != Z_STREAM_END));
}

void ZipWriter::write(const char* data, qint64 size)
{
    if (m_error || !m_stream->open || size <= 0)
        return;
    Entry& entry = m_entries.last();
    while (size > 0) {
        // Pieces of at most 16 MiB keep each length within the uInt that zlib takes.
        const qint64 piece = qMin<qint64>(size, 1 << 24);
        entry.crc = quint32(crc32(entry.crc, reinterpret_cast<const Bytef*>(data), uInt(piece)));
        entry.size += quint64(piece);
        deflateChunk(data, piece, false);
        data += piece;
        size -= piece;
    }
}

void ZipWriter::endFile()
{
    if (m_error || !m_stream->open) {
        m_error = true;
        return;
    }
    deflateChunk(nullptr, 0, true);
    deflateEnd(&m_stream->z);
    m_stream->open = false;
    finishEntry();
}

QByteArray ZipWriter::close()
{
    // The end record counts entries in 16 bits, so more than 65535 cannot be stored.
    if (m_error || m_stream->open || m_raw || m_entries.size() > 0xFFFF) {
        m_error = true;
        return QByteArray();
    }
    const quint64 directory = position();
    // Each directory record repeats the local header's fields and adds the header's offset, which
    // readers use to find the entry.
    for (const Entry& e : qAsConst(m_entries)) {
        put32(m_out, 0x02014b50);
        put16(m_out, 20);
        put16(m_out, 20);
        put16(m_out, Utf8Names);
        put16(m_out, e.method);
        put16(m_out, m_time);
        put16(m_out, m_date);
        put32(m_out, e.crc);
        put32(m_out, quint32(e.compressedSize));
        put32(m_out, quint32(e.size));
        put16(m_out, quint16(e.name.size()));
        put16(m_out, 0);
        put16(m_out, 0);
        put16(m_out, 0);
        put16(m_out, 0);
        put32(m_out, 0);
        put32(m_out, quint32(e.offset));
        m_out.append(e.name);
    }
    const quint64 directorySize = position() - directory;
    put32(m_out, 0x06054b50);
    put16(m_out, 0);
    put16(m_out, 0);
    put16(m_out, quint16(m_entries.size()));
    put16(m_out, quint16(m_entries.size()));
    put32(m_out, quint32(directorySize));
    put32(m_out, quint32(directory));
    put16(m_out, 0);
    // The directory offset and size in the end record are 32 bits as well.
    if (position() > Limit) {
        m_error = true;
        return QByteArray();
    }
    if (m_device) {
        flush(true);
        return QByteArray();
    }
    return std::move(m_out);
}

} // namespace QXlsx
