#ifndef XLSXPARTTEXT_H
#define XLSXPARTTEXT_H

#include <QByteArray>
#include <QChar>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
class QTextDecoder;

namespace QXlsx {

struct LoadBudget;

// The text of one XML part from outside, in UTF-8, pulled piece by piece from
// the device that gives the part (an entry of a package as it is inflated),
// never held whole. Whatever encoding the part is in, by its byte order mark
// or its declaration, its text comes out in UTF-8, and a declaration that
// named another encoding names UTF-8: every reader after this one reads one
// encoding, and what one of them counts (attributes, white space, tags) is
// counted the same way in every part. A part in an encoding not known here,
// or whose bytes are no text of its encoding, stops with error().
//
// The bytes read and not yet taken stay in one buffer: a reader asks for as
// many as it needs (want), reads them where they stand (data, size) and
// takes them (take) once done with them.
class PartText
{
public:
    // source stays the caller's. With a budget, the bytes the part gives
    // count toward its work (LoadBudget::read) as they come; once the load
    // is past its bound, the part stops with error() saying so
    // (LoadBudget::overMemory) and gives no more.
    explicit PartText(QIODevice* source, LoadBudget* budget = nullptr);
    // The part in bytes, as when it came from a device.
    explicit PartText(const QByteArray& bytes, LoadBudget* budget = nullptr);
    // Reads source, which it owns.
    explicit PartText(std::unique_ptr<QIODevice> source, LoadBudget* budget = nullptr);
    QIODevice* source() const { return m_source; }
    // The budget the part's bytes are counted in; null without one.
    LoadBudget* budget() const { return m_budget; }
    ~PartText();
    PartText(const PartText&) = delete;
    PartText& operator=(const PartText&) = delete;

    const char* data() const { return m_buffer.data() + m_begin; }
    qint64 size() const { return m_end - m_begin; }
    // Reads on until at least n bytes wait or the part has ended; false when
    // fewer wait then (error() tells whether that is for an error).
    bool want(qint64 n);
    // Reads one more piece; false when none came (the end, or an error).
    bool more();
    // n of the waiting bytes are done with.
    void take(qint64 n);
    // Whether all of the part has been read from its device (what waits is the last of it).
    bool ended() const { return m_ended; }
    // Why the part stopped before its end, in words for the user; "" while
    // it reads and once it has ended well.
    QString error() const { return m_error; }

    // The largest piece read from the device at once.
    static constexpr qint64 Piece = 256 * 1024;
    // The pieces of every part and the windows its readers read it in, as
    // tests set them (a few bytes, so that every unit meets a cut); 0 for
    // what the library reads in.
    static void setPiecesForTesting(qint64 bytes);
    static qint64 piece();

private:
    bool start();
    bool readRaw(QByteArray& raw, qint64 most);
    bool appendDecoded(const QByteArray& raw, bool first);
    void append(const char* data, qint64 n);
    // Room for n more bytes at the end of those waiting; added(n) counts them in.
    char* room(qint64 n);
    void added(qint64 n);
    bool fail(const QString& why);

    QIODevice* m_source;
    std::unique_ptr<QIODevice> m_own;
    LoadBudget* m_budget;
    std::vector<char> m_buffer;
    qint64 m_begin = 0;
    qint64 m_end = 0;
    qint64 m_held = 0;
    std::unique_ptr<QTextDecoder> m_decoder;
    // The first unit of a character of two UTF-16 units that ended the
    // piece decoded last, given with the piece after it.
    QChar m_waitingUnit;
    QString m_error;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace QXlsx

#endif
