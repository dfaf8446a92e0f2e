#ifndef XLSXZIPREADER_H
#define XLSXZIPREADER_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class QIODevice;
struct inflate_state;

namespace QXlsx {

class EntryStream;

// Opens a file from outside for reading only when it is a regular file: it is
// opened without waiting (a FIFO with no writer, a device) and checked on the
// descriptor it was opened on, so a link swapped in between cannot slip past.
// Anything else (a FIFO, a device such as /dev/zero, a folder) is refused at
// once, before a byte is read.
enum class FileOpening { Opened, Missing, NotRegular, Unopenable };
FileOpening openRegularFile(const QString& path, QFile* file);

// Reads the entries of a zip package (a workbook, an OFD document) that came
// from outside, in bounded memory. An entry is inflated as a stream into a
// buffer that never grows past what the caller allows: it is refused when its
// directory entry declares more than the limit of the call, and given up as
// damaged as soon as it gives more bytes than it declares, so a package that
// lies about its sizes costs no more than an honest one. Stored and deflated entries are read, with or without data
// descriptors, and zip64 sizes and offsets; encrypted entries and other
// compression methods are not.
class ZipReader
{
public:
    struct Entry
    {
        // The stored name, without leading "/" or "./".
        QString name;
        // Uncompressed and compressed size as the directory declares them.
        qint64 size = 0;
        qint64 compressedSize = 0;
        qint64 headerOffset = 0;
        quint16 method = 0;
        quint16 flags = 0;
        quint32 crc = 0;
        // Not a folder and not a link.
        bool isFile = true;
    };
    enum Result {
        Read,
        Missing,
        // Declares more bytes than allowed: not a byte is read.
        TooLarge,
        // Damaged data (more or fewer bytes than it declares, another
        // CRC-32), encryption or a compression method this reader lacks.
        Unreadable,
        // The receiver of a streamed entry stopped it.
        Stopped,
        // The file is no longer as it was opened: its directory, a local
        // header or an entry read before reads otherwise now.
        Changed
    };

    // The package in bytes.
    explicit ZipReader(const QByteArray& bytes);
    // The package in the file at path; isOpen() tells whether it could be
    // opened, which only a regular file can (openRegularFile).
    explicit ZipReader(const QString& path);
    // The package in file, opened already (by openRegularFile); it is read as
    // long as the reader lives, whatever takes its path meanwhile.
    explicit ZipReader(std::unique_ptr<QFile> file);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Whether the file could be opened for reading.
    bool isOpen() const;
    // Whether the file read is as it was when it was opened: its size, time
    // of change, end records and directory as they were read then, and no
    // entry read since found otherwise than before (unchanged() stays
    // false once it was); always for a package in bytes. Every entry read
    // to its end is checked against its size and CRC-32 besides, and the
    // local header of one read before must be the one read then.
    bool unchanged() const;
    // Whether a reading of entry index found its bytes other than its size
    // or CRC-32 say.
    bool damaged(int index) const;
    // Whether entry index was read whole and found right.
    bool readWhole(int index) const;
    // Whether a zip directory was found (a file that is no zip package has none).
    bool isValid() const { return m_valid; }
    const QVector<Entry>& entries() const { return m_entries; }
    // The position of the file entry of that name; -1 when there is none.
    int indexOf(const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // The bytes of entry index into out (cleared first), at most limit of
    // them; anything but Read leaves out empty.
    Result read(int index, QByteArray* out, qint64 limit) const;
    Result read(const QString& name, QByteArray* out, qint64 limit) const;
    // What copyRaw gives its bytes to; false stops the reading.
    using Piece = std::function<bool(const char* data, qint64 size)>;
    // The bytes of entry index as a sequential device that inflates them as
    // they are read, never holding them whole: the readers of a part pull
    // what they need. An entry that declares more than limit bytes stops
    // with TooLarge, one that gives more than it declares with Unreadable
    // (EntryStream::result).
    // The reader must outlive the device.
    std::unique_ptr<EntryStream> openEntry(int index, qint64 limit) const;
    // The compressed bytes of entry index as they stand in the package, with
    // what a writer needs to store them again unchanged (ZipWriter::addRaw);
    // false when the entry cannot be read as it stands.
    struct RawEntry
    {
        quint32 crc = 0;
        quint16 method = 0;
        qint64 size = 0;
    };
    // The compressed bytes are given to piece a MB at a time. They are
    // checked as they pass: those of an entry read whole before against
    // what was read then (a CRC-32 of its compressed bytes), others
    // inflated against the entry's size and CRC-32; false, after the
    // last piece, when they differ (unchanged() or damaged() tells how).
    bool copyRaw(int index, RawEntry* entry, const Piece& piece) const;

    // The bytes the entries of every reader in this process gave as they
    // were inflated (or read, when stored), the bytes a failed check of
    // their size or CRC-32 withheld included, each entry's counted once
    // its reading is done with: how often a part was read, for the tests
    // and the benchmarks.
    static qint64 inflatedBytes();

private:
    friend class EntryStream;
    void start();
    void readDirectory();
    bool readAt(qint64 offset, char* data, qint64 size) const;
    Result inflateEntry(int index, qint64 allowed, QByteArray* out) const;
    // Where the data of entry index begin, when it may be read within limit.
    Result locate(int index, qint64 limit, qint64* dataStart, bool whole) const;
    // The next piece of compressed input into z.
    bool feedInput(inflate_state& z, std::vector<char>& chunk, qint64& inPos, qint64& inLeft) const;
    // Keeps a range of the file as it was read at opening, to be read again.
    void seal(qint64 offset, const char* data, qint64 size);
    // The result of a reading of entry index that failed for its bytes
    // (failed): Changed when the file is found changed or the entry read
    // otherwise before.
    Result failure(int index, Result failed) const;
    // What a reading of entry index that gave all its bytes found: whether
    // they were its size and CRC-32, and (rawCrc, whole) the CRC-32 of all
    // its compressed bytes.
    Result ended(int index, bool right, quint32 rawCrc, bool whole) const;

    std::unique_ptr<QIODevice> m_device;
    QByteArray m_bytes;
    // The file's time of change when it was opened, in nanoseconds.
    qint64 m_changed = 0;
    qint64 m_size = 0;
    QVector<Entry> m_entries;
    bool m_valid = false;
    // The end records and the directory as read at opening.
    struct Sealed
    {
        qint64 offset;
        QByteArray bytes;
    };
    QVector<Sealed> m_sealed;
    // What was read of each entry: its local header, and once it was read
    // whole and found right, the CRC-32 of its compressed bytes.
    struct Checked
    {
        QByteArray local;
        quint32 rawCrc = 0;
        bool whole = false;
        bool damaged = false;
    };
    mutable QVector<Checked> m_checked;
    mutable bool m_changedSeen = false;
};

// One entry of a ZipReader, inflated as it is read (ZipReader::openEntry).
class EntryStream : public QIODevice
{
public:
    ~EntryStream() override;
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_done; }
    qint64 bytesAvailable() const override { return 0; }
    // Read once the entry gave all its bytes, their size and CRC-32 right;
    // TooLarge or Unreadable once it stopped for that, Changed when the
    // file was found changed; Read while it is being read.
    ZipReader::Result result() const { return m_result; }
    // Reads what is left of the entry, giving it nowhere, when at most most
    // bytes are (its declared size less what it gave), so that its end is
    // checked too; result() tells how it ended.
    void finish(qint64 most);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend class ZipReader;
    EntryStream(const ZipReader& zip, int index, const ZipReader::Entry& entry, qint64 dataStart);
    qint64 fail(ZipReader::Result result);
    // The entry gave its last bytes: whether they were what it declares.
    bool end();

    const ZipReader& m_zip;
    const int m_index;
    ZipReader::Entry m_entry;
    // The CRC-32 of the bytes given (a stored entry's) and of the compressed
    // bytes taken.
    quint32 m_crc = 0;
    quint32 m_rawCrc = 0;
    qint64 m_taken = 0;
    std::unique_ptr<inflate_state> m_z;
    std::vector<char> m_chunk;
    qint64 m_inPos = 0;
    qint64 m_inLeft = 0;
    qint64 m_produced = 0;
    ZipReader::Result m_result = ZipReader::Read;
    bool m_done = false;
};

} // namespace QXlsx

#endif
