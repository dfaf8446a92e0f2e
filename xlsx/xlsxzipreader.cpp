#include "xlsxzipreader.h"

#include <QFile>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace QXlsx {

namespace {

constexpr quint32 LocalSignature = 0x04034b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr int EndSize = 22;
constexpr int LocalSize = 30;
constexpr int CentralSize = 46;
constexpr int MaxCommentSize = 0xFFFF;
// No honest package has a directory near this size (some 200,000 entries).
constexpr qint64 MaxDirectorySize = qint64(16) * 1024 * 1024;
constexpr qint64 InputChunk = 256 * 1024;
constexpr qint64 FirstOutput = 64 * 1024;
// The pieces a streamed entry is given in.
constexpr qint64 StreamPiece = 1024 * 1024;
// Deflate gives at most some 1032 bytes for each byte of its stream.
constexpr qint64 MaxDeflateRatio = 1032;
// What one QByteArray can hold, with room to spare.
constexpr qint64 MaxBuffer = qint64(0x7FFFFFFF) - 4096;
constexpr quint16 Encrypted = 0x0001;
constexpr quint16 Utf8Names = 0x0800;
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;

// The bytes entries gave as they were read, in this process (inflatedBytes).
std::atomic<qint64> s_inflated{0};

quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 u64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

QString decodeName(const QByteArray& raw, quint16 flags)
{
    QString name = QString::fromUtf8(raw);
    if (!(flags & Utf8Names) && name.contains(QChar::ReplacementCharacter))
        name = QString::fromLocal8Bit(raw);
    // Some writers begin names with "/" or "./".
    for (;;) {
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        else if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        else
            return name;
    }
}

// Whether the directory entry stands for a folder or a link rather than a file.
bool isFolderOrLink(const QString& name, quint16 madeBy, quint32 external)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')))
        return true;
    const int host = madeBy >> 8;
    if (host == 3 || host == 19) { // Unix, OS X: the mode in the high half
        const quint32 type = (external >> 16) & 0170000;
        if (type == 0040000 || type == 0120000)
            return true;
    }
    return (external & 0x10) != 0 && host != 3 && host != 19; // MS-DOS folder attribute
}

} // namespace

FileOpening openRegularFile(const QString& path, QFile* file)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileOpening::Missing : FileOpening::Unopenable;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileOpening::NotRegular;
    }
    // A regular file's reads never wait: back to the usual blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileOpening::Unopenable;
    }
    return FileOpening::Opened;
}

ZipReader::ZipReader(const QByteArray& bytes)
    : m_bytes(bytes)
    , m_size(bytes.size())
{
    readDirectory();
}

ZipReader::ZipReader(const QString& path)
{
    std::unique_ptr<QFile> file(new QFile);
    if (openRegularFile(path, file.get()) != FileOpening::Opened)
        file->close();
    m_device = std::move(file);
    if (m_device->isOpen())
        start();
}

ZipReader::ZipReader(std::unique_ptr<QFile> file)
    : m_device(std::move(file))
{
    if (m_device->isOpen())
        start();
}

namespace {

// The size and time of change of the open file behind fd.
bool fileState(int fd, qint64* size, qint64* changed)
{
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return false;
    *size = qint64(status.st_size);
    *changed = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

} // namespace

void ZipReader::start()
{
    qint64 size = 0;
    if (!fileState(static_cast<QFile*>(m_device.get())->handle(), &size, &m_changed))
        return;
    m_size = size;
    readDirectory();
}

bool ZipReader::unchanged() const
{
    if (!m_device)
        return true;
    if (m_changedSeen)
        return false;
    qint64 size = 0;
    qint64 changed = 0;
    bool same = fileState(static_cast<QFile*>(m_device.get())->handle(), &size, &changed) && size == m_size
                && changed == m_changed;
    // A file rewritten with its size and time put back: its end records
    // and directory, which say where every entry lies and what it holds,
    // read again.
    QByteArray now;
    for (int i = 0; same && i < m_sealed.size(); ++i) {
        const Sealed& sealed = m_sealed.at(i);
        now.resize(sealed.bytes.size());
        same = readAt(sealed.offset, now.data(), now.size()) && now == sealed.bytes;
    }
    m_changedSeen = !same;
    return same;
}

bool ZipReader::damaged(int index) const
{
    return index >= 0 && index < m_checked.size() && m_checked.at(index).damaged;
}

bool ZipReader::readWhole(int index) const
{
    return index >= 0 && index < m_checked.size() && m_checked.at(index).whole;
}

void ZipReader::seal(qint64 offset, const char* data, qint64 size)
{
    if (m_device)
        m_sealed.append(Sealed{offset, QByteArray(data, int(size))});
}

ZipReader::Result ZipReader::failure(int index, Result failed) const
{
    if (!m_device)
        return failed;
    // Bytes read whole and right before that read otherwise now: changed.
    const bool before = index >= 0 && index < m_checked.size() && m_checked.at(index).whole;
    if (before || !unchanged()) {
        m_changedSeen = true;
        return Changed;
    }
    if (index >= 0 && index < m_checked.size())
        m_checked[index].damaged = true;
    return failed;
}

ZipReader::Result ZipReader::ended(int index, bool right, quint32 rawCrc, bool whole) const
{
    if (!right)
        return failure(index, Unreadable);
    if (whole && index >= 0 && index < m_checked.size()) {
        Checked& checked = m_checked[index];
        if (checked.whole && checked.rawCrc != rawCrc)
            return failure(index, Unreadable);
        checked.rawCrc = rawCrc;
        checked.whole = true;
    }
    return Read;
}

ZipReader::~ZipReader() = default;

bool ZipReader::isOpen() const
{
    return !m_device || m_device->isOpen();
}

bool ZipReader::readAt(qint64 offset, char* data, qint64 size) const
{
    if (offset < 0 || size < 0 || offset > m_size || size > m_size - offset)
        return false;
    if (!m_device) {
        memcpy(data, m_bytes.constData() + offset, size_t(size));
        return true;
    }
    return m_device->seek(offset) && m_device->read(data, size) == size;
}

void ZipReader::readDirectory()
{
    if (m_size < EndSize)
        return;
    // The end record: the last one that fits, before a comment of at most 64 KB.
    const qint64 tailSize = qMin<qint64>(m_size, EndSize + MaxCommentSize);
    QByteArray tail(int(tailSize), Qt::Uninitialized);
    if (!readAt(m_size - tailSize, tail.data(), tailSize))
        return;
    int at = int(tailSize) - EndSize;
    while (at >= 0 && u32(tail.constData() + at) != EndSignature)
        --at;
    if (at < 0)
        return;
    const char* end = tail.constData() + at;
    const qint64 endOffset = m_size - tailSize + at;
    // The end record and all after it, as read now.
    seal(endOffset, end, tailSize - at);
    qint64 count = u16(end + 10);
    qint64 directorySize = u32(end + 12);
    qint64 directoryOffset = u32(end + 16);

    // Zip64: the locator just before the end record leads to the zip64 end
    // record, which holds the full counts and offsets.
    char locator[20];
    if (endOffset >= 20 && readAt(endOffset - 20, locator, 20) && u32(locator) == Zip64LocatorSignature) {
        char record[56];
        const quint64 recordOffset = u64(locator + 8);
        if (recordOffset < quint64(m_size) && readAt(qint64(recordOffset), record, 56)
            && u32(record) == Zip64EndSignature) {
            seal(endOffset - 20, locator, 20);
            seal(qint64(recordOffset), record, 56);
            const quint64 count64 = u64(record + 32);
            const quint64 size64 = u64(record + 40);
            const quint64 offset64 = u64(record + 48);
            if (size64 <= quint64(m_size) && offset64 <= quint64(m_size)) {
                count = qint64(qMin<quint64>(count64, quint64(MaxDirectorySize)));
                directorySize = qint64(size64);
                directoryOffset = qint64(offset64);
            }
        }
    }
    if (directorySize > MaxDirectorySize || directoryOffset > m_size || directorySize > m_size - directoryOffset)
        return;
    QByteArray directory(int(directorySize), Qt::Uninitialized);
    if (!readAt(directoryOffset, directory.data(), directorySize))
        return;
    seal(directoryOffset, directory.constData(), directorySize);
    m_valid = true;

    const char* data = directory.constData();
    const int size = directory.size();
    int pos = 0;
    for (qint64 i = 0; i < count && pos + CentralSize <= size; ++i) {
        const char* h = data + pos;
        if (u32(h) != CentralSignature)
            break;
        const int nameLength = u16(h + 28);
        const int extraLength = u16(h + 30);
        const int commentLength = u16(h + 32);
        if (pos + CentralSize + nameLength + extraLength + commentLength > size)
            break;
        Entry entry;
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc = u32(h + 16);
        quint64 compressed = u32(h + 20);
        quint64 uncompressed = u32(h + 24);
        quint64 offset = u32(h + 42);
        // The zip64 extra field holds, in this order, those of the three
        // values that did not fit.
        const char* extra = h + CentralSize + nameLength;
        for (int e = 0; e + 4 <= extraLength;) {
            const quint16 id = u16(extra + e);
            const int length = u16(extra + e + 2);
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const char* field = extra + e + 4;
                int left = length;
                for (quint64* value : {&uncompressed, &compressed, &offset}) {
                    if (*value != 0xFFFFFFFFu)
                        continue;
                    if (left < 8)
                        break;
                    *value = u64(field);
                    field += 8;
                    left -= 8;
                }
            }
            e += 4 + length;
        }
        entry.size = qint64(qMin<quint64>(uncompressed, quint64(std::numeric_limits<qint64>::max())));
        entry.compressedSize = qint64(qMin<quint64>(compressed, quint64(std::numeric_limits<qint64>::max())));
        entry.headerOffset = qint64(qMin<quint64>(offset, quint64(std::numeric_limits<qint64>::max())));
        entry.name = decodeName(QByteArray(h + CentralSize, nameLength), entry.flags);
        entry.isFile = !isFolderOrLink(entry.name, u16(h + 4), u32(h + 38));
        m_entries.append(entry);
        pos += CentralSize + nameLength + extraLength + commentLength;
    }
    m_checked.resize(m_entries.size());
}

int ZipReader::indexOf(const QString& name, Qt::CaseSensitivity cs) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).isFile && m_entries.at(i).name.compare(name, cs) == 0)
            return i;
    return -1;
}

ZipReader::Result ZipReader::read(const QString& name, QByteArray* out, qint64 limit) const
{
    return read(indexOf(name), out, limit);
}

ZipReader::Result ZipReader::locate(int index, qint64 limit, qint64* dataStart, bool whole) const
{
    if (index < 0 || index >= m_entries.size() || !m_entries.at(index).isFile)
        return Missing;
    const Entry& entry = m_entries.at(index);
    // Declared too large: not a byte is read. (A part read whole must fit
    // one buffer; one streamed need not.)
    if (entry.size > limit || (whole && entry.size > MaxBuffer))
        return TooLarge;
    if ((entry.flags & Encrypted) || (entry.method != Stored && entry.method != Deflated))
        return Unreadable;
    char local[LocalSize];
    if (!readAt(entry.headerOffset, local, LocalSize) || u32(local) != LocalSignature)
        return failure(index, Unreadable);
    // The local header of an entry read before is the one read then.
    if (m_device) {
        Checked& checked = m_checked[index];
        if (checked.local.isEmpty())
            checked.local = QByteArray(local, LocalSize);
        else if (checked.local != QByteArray::fromRawData(local, LocalSize))
            return failure(index, Unreadable);
    }
    // The header was read inside the file, so its offset is small enough
    // to add to.
    *dataStart = entry.headerOffset + LocalSize + u16(local + 26) + u16(local + 28);
    if (*dataStart > m_size)
        return failure(index, Unreadable);
    // Stored: the data are the bytes themselves; more of them than it
    // declares is a damaged entry.
    if (entry.method == Stored && entry.compressedSize > entry.size)
        return failure(index, Unreadable);
    if (entry.method == Stored && entry.compressedSize > m_size - *dataStart)
        return failure(index, Unreadable);
    return Read;
}



std::unique_ptr<EntryStream> ZipReader::openEntry(int index, qint64 limit) const
{
    qint64 dataStart = 0;
    const Result located = locate(index, limit, &dataStart, false);
    Entry entry = index >= 0 && index < m_entries.size() ? m_entries.at(index) : Entry();
    std::unique_ptr<EntryStream> device(new EntryStream(*this, index, entry, dataStart));
    if (located != Read)
        device->fail(located);
    return device;
}

namespace {

// Inflates what z holds into scratch, given nowhere, until it wants more
// input or its stream ends; false when it is damaged or gives more than size.
bool inflateInto(inflate_state& z, std::vector<char>& scratch, qint64 size, qint64* produced)
{
    for (;;) {
        const uint32_t inBefore = z.avail_in;
        z.next_out = reinterpret_cast<uint8_t*>(scratch.data());
        z.avail_out = uint32_t(scratch.size());
        const int status = isal_inflate(&z);
        const qint64 given = qint64(scratch.size()) - z.avail_out;
        *produced += given;
        if (status < 0 || *produced > size)
            return false;
        if (z.block_state == ISAL_BLOCK_FINISH || (z.avail_out > 0 && z.avail_in == 0))
            return true;
        if (given == 0 && z.avail_in == inBefore)
            return false;
    }
}

} // namespace

bool ZipReader::copyRaw(int index, RawEntry* out, const Piece& piece) const
{
    qint64 dataStart = 0;
    if (locate(index, std::numeric_limits<qint64>::max(), &dataStart, false) != Read)
        return false;
    const Entry& entry = m_entries.at(index);
    if (entry.compressedSize > m_size - dataStart)
        return false;
    out->crc = entry.crc;
    out->method = entry.method;
    out->size = entry.size;
    // What passes is checked: a stored entry against its CRC-32; a deflated
    // one read whole before against the CRC-32 of its compressed bytes as
    // read then, another inflated against its size and CRC-32.
    const bool stored = entry.method == Stored;
    const bool known = !stored && m_checked.value(index).whole;
    std::unique_ptr<inflate_state> z;
    std::vector<char> inflated;
    if (!stored && !known) {
        z.reset(new inflate_state);
        isal_inflate_init(z.get());
        z->crc_flag = ISAL_GZIP_NO_HDR;
        inflated.resize(size_t(StreamPiece));
    }
    quint32 crc = 0;
    qint64 produced = 0;
    bool right = !stored || entry.compressedSize == entry.size;
    std::vector<char> chunk(size_t(qMin(entry.compressedSize, StreamPiece)));
    for (qint64 at = 0; at < entry.compressedSize;) {
        const qint64 n = qMin(StreamPiece, entry.compressedSize - at);
        if (!readAt(dataStart + at, chunk.data(), n)) {
            failure(index, Unreadable);
            return false;
        }
        if (z) {
            z->next_in = reinterpret_cast<uint8_t*>(chunk.data());
            z->avail_in = uint32_t(n);
            right = inflateInto(*z, inflated, entry.size, &produced);
        } else {
            crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(chunk.data()), uint64_t(n));
        }
        if (!right)
            break;
        // Stopped by the receiver: nothing is told of the entry.
        if (!piece(chunk.data(), n))
            return false;
        at += n;
    }
    if (!right) {
        failure(index, Unreadable);
        return false;
    }
    if (z)
        right = (z->block_state == ISAL_BLOCK_FINISH || inflateInto(*z, inflated, entry.size, &produced))
                && z->block_state == ISAL_BLOCK_FINISH && produced == entry.size && z->crc == entry.crc;
    else if (known)
        right = crc == m_checked.at(index).rawCrc;
    else
        right = crc == entry.crc;
    if (!right)
        failure(index, Unreadable);
    return right;
}

EntryStream::EntryStream(const ZipReader& zip, int index, const ZipReader::Entry& entry, qint64 dataStart)
    : m_zip(zip)
    , m_index(index)
    , m_entry(entry)
    , m_inPos(dataStart)
    , m_inLeft(qMax<qint64>(0, qMin(entry.compressedSize, zip.m_size - dataStart)))
{
    if (entry.method == Deflated) {
        m_z.reset(new inflate_state);
        isal_inflate_init(m_z.get());
        // The CRC-32 of what it gives, kept as it inflates.
        m_z->crc_flag = ISAL_GZIP_NO_HDR;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

EntryStream::~EntryStream()
{
    s_inflated.fetch_add(m_produced, std::memory_order_relaxed);
}

qint64 ZipReader::inflatedBytes()
{
    return s_inflated.load(std::memory_order_relaxed);
}

qint64 EntryStream::fail(ZipReader::Result result)
{
    m_result = result;
    m_done = true;
    return -1;
}

bool EntryStream::end()
{
    m_done = true;
    const bool stored = m_entry.method == Stored;
    const bool right = m_produced == m_entry.size && (stored ? m_crc : m_z->crc) == m_entry.crc;
    // All its compressed bytes taken (a stored entry's are those given).
    const bool whole = m_inLeft == 0 && m_entry.compressedSize == (stored ? m_produced : m_taken);
    m_result = m_zip.ended(m_index, right, stored ? m_crc : m_rawCrc, whole);
    return m_result == ZipReader::Read;
}

void EntryStream::finish(qint64 most)
{
    if (m_done || m_entry.size - m_produced > most)
        return;
    std::vector<char> rest(size_t(64 * 1024));
    while (!m_done && read(rest.data(), qint64(rest.size())) > 0) { }
}

qint64 EntryStream::readData(char* data, qint64 maxSize)
{
    if (m_done)
        return m_result == ZipReader::Read ? 0 : -1;
    if (maxSize <= 0)
        return 0;
    if (m_entry.method == Stored) {
        const qint64 n = qMin(maxSize, m_inLeft);
        if (n > 0 && !m_zip.readAt(m_inPos, data, n))
            return fail(m_zip.failure(m_index, ZipReader::Unreadable));
        m_crc = crc32_gzip_refl(m_crc, reinterpret_cast<const unsigned char*>(data), uint64_t(n));
        m_inPos += n;
        m_inLeft -= n;
        m_produced += n;
        if (m_inLeft == 0 && !end())
            return -1;
        return n;
    }
    inflate_state& z = *m_z;
    z.next_out = reinterpret_cast<uint8_t*>(data);
    z.avail_out = uint32_t(qMin<qint64>(maxSize, 1 << 30));
    const uint32_t room = z.avail_out;
    for (;;) {
        if (z.avail_in == 0 && m_inLeft > 0) {
            const qint64 before = m_inLeft;
            if (!m_zip.feedInput(z, m_chunk, m_inPos, m_inLeft))
                return fail(m_zip.failure(m_index, ZipReader::Unreadable));
            m_rawCrc = crc32_gzip_refl(m_rawCrc, z.next_in, uint64_t(before - m_inLeft));
            m_taken += before - m_inLeft;
        }
        const bool noMoreInput = z.avail_in == 0 && m_inLeft == 0;
        const uint32_t before = z.avail_out;
        const int status = isal_inflate(&z);
        const qint64 given = room - z.avail_out;
        // An entry that gives more than it declares is damaged: given up.
        if (m_produced + given > m_entry.size)
            return fail(m_zip.failure(m_index, ZipReader::Unreadable));
        if (status < 0)
            return fail(m_zip.failure(m_index, ZipReader::Unreadable));
        if (z.block_state == ISAL_BLOCK_FINISH) {
            m_produced += given;
            // Its size and CRC-32 checked before its last bytes are given.
            if (!end())
                return -1;
            return given;
        }
        // Out of input before the stream's end: cut short (what came is given first).
        if (noMoreInput && z.avail_out == before) {
            if (given == 0)
                return fail(m_zip.failure(m_index, ZipReader::Unreadable));
            m_produced += given;
            return given;
        }
        if (z.avail_out == 0 || given >= 64 * 1024) {
            m_produced += given;
            return given;
        }
    }
}

bool ZipReader::feedInput(inflate_state& z, std::vector<char>& chunk, qint64& inPos, qint64& inLeft) const
{
    const qint64 piece = m_device ? qMin(inLeft, InputChunk) : qMin<qint64>(inLeft, 1 << 30);
    if (m_device) {
        if (chunk.empty())
            chunk.resize(size_t(InputChunk));
        if (!readAt(inPos, chunk.data(), piece))
            return false;
        z.next_in = reinterpret_cast<uint8_t*>(chunk.data());
    } else {
        z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(m_bytes.constData() + inPos));
    }
    z.avail_in = uint32_t(piece);
    inPos += piece;
    inLeft -= piece;
    return true;
}

ZipReader::Result ZipReader::read(int index, QByteArray* out, qint64 limit) const
{
    out->clear();
    qint64 dataStart = 0;
    const Result located = locate(index, limit, &dataStart, true);
    if (located != Read)
        return located;
    // Stored or deflated, checked against its size and CRC-32 as it is read.
    return inflateEntry(index, m_entries.at(index).size, out);
}

ZipReader::Result ZipReader::inflateEntry(int index, qint64 allowed, QByteArray* out) const
{
    std::unique_ptr<EntryStream> entry = openEntry(index, allowed);
    const Entry& e = m_entries.at(index);
    // The buffer holds at most one byte more than allowed (the entry's
    // declared size): that byte tells an entry that gives more than it
    // declares, which is damaged. An honest entry fills it to its size.
    const qint64 cap = allowed + 1;
    // What the compressed bytes can give at most, saturated: a declared
    // size is checked before it is multiplied.
    const qint64 mostGiven = e.compressedSize > (allowed - 64) / MaxDeflateRatio
                                 ? allowed
                                 : qMin(allowed, e.compressedSize * MaxDeflateRatio + 64);
    out->resize(int(qMin(cap, qMax(qMin(FirstOutput, cap), mostGiven))));
    qint64 produced = 0;
    for (;;) {
        if (produced == out->size()) {
            if (out->size() >= cap) {
                out->clear();
                out->squeeze();
                return failure(index, Unreadable);
            }
            out->resize(int(qMin(cap, qMax<qint64>(qint64(out->size()) * 2, FirstOutput))));
        }
        const qint64 n = entry->read(out->data() + produced, qMin<qint64>(out->size() - produced, 1 << 30));
        if (n <= 0)
            break;
        produced += n;
        if (produced > allowed) {
            out->clear();
            out->squeeze();
            return failure(index, Unreadable);
        }
    }
    if (!entry->atEnd() || entry->result() != Read) {
        out->clear();
        out->squeeze();
        return entry->atEnd() ? entry->result() : Unreadable;
    }
    out->resize(int(produced));
    if (out->capacity() > out->size() + out->size() / 4 + 4096)
        out->squeeze();
    return Read;
}

} // namespace QXlsx
