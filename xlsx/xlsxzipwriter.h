#ifndef XLSXZIPWRITER_H
#define XLSXZIPWRITER_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

namespace QXlsx {

// Writes a zip package into memory with deflated entries. An entry can be
// written piece by piece, so a large sheet never has to exist uncompressed
// in one buffer.
class ZipWriter
{
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addFile(const QString& name, const QByteArray& data);
    // Stores an entry as another package held it: its compressed bytes
    // (stored or deflated by method), their CRC and their size unpacked.
    void addRaw(const QString& name, const QByteArray& data, quint16 method, quint32 crc, qint64 size);
    void beginFile(const QString& name);
    void write(const char* data, qint64 size);
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void endFile();
    // The finished package; empty after a failure.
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

    QByteArray m_out;
    QVector<Entry> m_entries;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_error = false;
    quint16 m_time = 0;
    quint16 m_date = 0;
};

} // namespace QXlsx

#endif
