#ifndef XLSXZIPWRITER_H
#define XLSXZIPWRITER_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class QIODevice;

namespace QXlsx {

// Writes a zip package with deflated entries, into memory or through a
// seekable device as it goes (then only a MB of it is held at a time). An
// entry can be written piece by piece, so a large sheet never has to exist
// uncompressed in one buffer; an entry of another package can be stored
// again as it stands, its compressed bytes copied piece by piece.
class ZipWriter
{
public:
    // Writes into device when given, else into memory (close()).
    explicit ZipWriter(QIODevice* device = nullptr);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addFile(const QString& name, const QByteArray& data);
    void beginFile(const QString& name);
    void write(const char* data, qint64 size);
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void endFile();
    // An entry as another package held it: its compressed bytes (stored or
    // deflated by method) given by writeRaw, their CRC and size unpacked.
    void beginRaw(const QString& name, quint16 method, quint32 crc, qint64 size);
    void writeRaw(const char* data, qint64 size);
    void endRaw();
    // Ends the package: its bytes when written into memory (empty after a
    // failure); through a device, empty, hasError() telling how it went.
    QByteArray close();
    bool hasError() const { return m_error; }

private:
    struct Entry
    {
        QByteArray name;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 offset = 0;
        quint16 method = 8;
    };
    void putLocalHeader(const Entry& entry);
    void deflateChunk(const char* data, qint64 size, bool finish);
    // The package's bytes so far.
    quint64 position() const { return m_written + quint64(m_out.size()); }
    // Hands what is held to the device once it is a MB (or at all, with all).
    void flush(bool all = false);
    // Ends the entry begun last: its sizes and CRC into its header.
    void finishEntry();

    QIODevice* m_device;
    QByteArray m_out;
    quint64 m_written = 0;
    QVector<Entry> m_entries;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_raw = false;
    bool m_error = false;
    quint16 m_time = 0;
    quint16 m_date = 0;
};

} // namespace QXlsx

#endif
