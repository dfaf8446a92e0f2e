#include "xlsxparttext.h"

#include "xlsxloadbudget.h"
#include "xlsxxmlguard.h"

#include <QBuffer>
#include <QIODevice>
#include <QTextCodec>

#include <cstring>

namespace QXlsx {

namespace {

qint64 s_testPiece = 0;

// How much of a part's beginning is read before its encoding is decided: its
// declaration, which comes first, ends well within it.
constexpr qint64 HeadBytes = 4096;

// The encoding the declaration at the start of text names, as XML writes
// it: "encoding", "=" with white space (blanks, tabs, line ends) around it,
// the name in quotes. [*from, *to) is where that stands; *from is -1 when
// the declaration names none, and *to is -1 when it holds "encoding"
// written otherwise. One reading for the bytes a part begins with and for
// its text once decoded.
QString declaredEncoding(const QString& text, int* from, int* to)
{
    *from = *to = -1;
    if (!text.startsWith(QLatin1String("<?xml")))
        return QString();
    const int close = text.indexOf(QLatin1String("?>"));
    const int end = close < 0 ? text.size() : close;
    const int at = text.indexOf(QLatin1String("encoding"));
    if (at < 0 || at >= end)
        return QString();
    *from = at;
    const auto isSpace = [&text](int i) {
        const QChar c = text.at(i);
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    int i = at + 8;
    while (i < end && isSpace(i))
        ++i;
    if (i >= end || text.at(i) != QLatin1Char('='))
        return QString();
    ++i;
    while (i < end && isSpace(i))
        ++i;
    const QChar quote = i < end ? text.at(i) : QChar();
    const int closeQuote
        = quote == QLatin1Char('"') || quote == QLatin1Char('\'') ? text.indexOf(quote, i + 1) : -1;
    if (closeQuote < 0 || closeQuote >= end)
        return QString();
    *to = closeQuote + 1;
    return text.mid(i + 1, closeQuote - i - 1);
}

} // namespace

void PartText::setPiecesForTesting(qint64 bytes)
{
    s_testPiece = bytes;
}

qint64 PartText::piece()
{
    return s_testPiece > 0 ? s_testPiece : Piece;
}

PartText::PartText(QIODevice* source, LoadBudget* budget)
    : m_source(source)
    , m_budget(budget)
{ }

PartText::PartText(const QByteArray& bytes, LoadBudget* budget)
    : m_budget(budget)
{
    auto* buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_own.reset(buffer);
    m_source = buffer;
}

PartText::PartText(std::unique_ptr<QIODevice> source, LoadBudget* budget)
    : m_source(source.get())
    , m_own(std::move(source))
    , m_budget(budget)
{ }

PartText::~PartText()
{
    if (m_budget)
        m_budget->giveBack(m_held);
}

bool PartText::fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
    m_ended = true;
    return false;
}

bool PartText::readRaw(QByteArray& raw, qint64 most)
{
    const int before = raw.size();
    raw.resize(int(before + most));
    qint64 got = 0;
    while (got < most) {
        const qint64 n = m_source->read(raw.data() + before + got, most - got);
        if (n < 0) {
            raw.resize(before + int(got));
            return fail(QStringLiteral("部件无法读取"));
        }
        // The devices that give parts give nothing only at their end.
        if (n == 0) {
            m_ended = true;
            break;
        }
        got += n;
    }
    raw.resize(before + int(got));
    return true;
}

char* PartText::room(qint64 n)
{
    // What was taken goes first; the buffer grows only for bytes that wait.
    if (m_begin > 0 && (m_begin >= qint64(m_buffer.size()) / 2 || m_end + n > qint64(m_buffer.size()))) {
        memmove(m_buffer.data(), m_buffer.data() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end + n > qint64(m_buffer.size())) {
        // As much as waits and is asked for: the readers ask for windows
        // that grow by doubling, never for more than a unit needs.
        const qint64 grown = (m_end + n + 0xFFFF) & ~qint64(0xFFFF);
        m_buffer.resize(size_t(grown));
        // The buffer is held while the part is read.
        if (m_budget) {
            m_budget->take(grown - m_held);
            m_held = grown;
        }
    }
    return m_buffer.data() + m_end;
}

void PartText::added(qint64 n)
{
    m_end += n;
    // Each byte is work as it comes, and the load's bound is looked at
    // here: past it, no more of the part is read, whatever its reader
    // makes of the bytes (a run of blanks it passes over, what follows the
    // document element).
    if (m_budget && !m_budget->read(n * LoadBudget::ByteWork))
        fail(m_budget->overMemory());
}

void PartText::append(const char* data, qint64 n)
{
    if (n <= 0)
        return;
    memcpy(room(n), data, size_t(n));
    added(n);
}

bool PartText::appendDecoded(const QByteArray& raw, bool first)
{
    QString text = m_decoder->toUnicode(raw);
    if (m_decoder->hasFailure())
        return fail(QStringLiteral("部件中有不是其编码的字节"));
    // A character of two UTF-16 units is one character however the part is
    // cut: a first unit that ends a piece waits for the piece after it.
    if (!m_waitingUnit.isNull()) {
        text.prepend(m_waitingUnit);
        m_waitingUnit = QChar();
    }
    if (!m_ended && !text.isEmpty() && text.at(text.size() - 1).isHighSurrogate()) {
        m_waitingUnit = text.at(text.size() - 1);
        text.chop(1);
    }
    if (first) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // The declaration names the encoding the text is given in now.
        if (text.startsWith(QLatin1String("<?xml"))) {
            if (!text.contains(QLatin1String("?>")))
                return fail(QStringLiteral("XML声明无法读取（声明没有结尾），不予读取"));
            int from = -1;
            int to = -1;
            declaredEncoding(text, &from, &to);
            if (from >= 0 && to < 0)
                return fail(QStringLiteral("XML声明无法读取（编码的写法无效），不予读取"));
            if (from >= 0)
                text.replace(from, to - from, QStringLiteral("encoding=\"UTF-8\""));
        }
    }
    const QByteArray utf8 = text.toUtf8();
    append(utf8.constData(), utf8.size());
    return true;
}

bool PartText::start()
{
    m_started = true;
    QByteArray head;
    while (head.size() < HeadBytes && !m_ended)
        if (!readRaw(head, HeadBytes - head.size()))
            return false;
    const auto starts = [&head](const char* bytes, int n) {
        return head.size() >= n && memcmp(head.constData(), bytes, size_t(n)) == 0;
    };
    // By its byte order mark, or the zero bytes of its first characters, or
    // its declaration: one rule for every reader of the part.
    QByteArray codecName;
    if (starts("\xEF\xBB\xBF", 3))
        codecName = "UTF-8";
    else if (starts("\xFF\xFE\x00\x00", 4))
        codecName = "UTF-32LE";
    else if (starts("\x00\x00\xFE\xFF", 4))
        codecName = "UTF-32BE";
    else if (starts("\xFF\xFE", 2) || starts("<\x00?\x00", 4) || starts("<\x00\x00\x00", 4))
        codecName = starts("<\x00\x00\x00", 4) ? "UTF-32LE" : "UTF-16LE";
    else if (starts("\xFE\xFF", 2) || starts("\x00<\x00?", 4))
        codecName = "UTF-16BE";
    else if (starts("\x00\x00\x00<", 4))
        codecName = "UTF-32BE";
    else {
        int from = -1;
        int to = -1;
        codecName = declaredEncoding(QString::fromLatin1(head), &from, &to).toLatin1();
    }
    // A name as XML writes one: [A-Za-z][A-Za-z0-9._-]*.
    bool validName = true;
    for (int i = 0; i < codecName.size(); ++i) {
        const char c = codecName.at(i);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        validName = validName && (letter || (i > 0 && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')));
    }
    if (!validName)
        return fail(QStringLiteral("XML声明无法读取（编码名称无效：%1），不予读取")
                        .arg(quoted(QString::fromLatin1(codecName))));
    QTextCodec* codec = codecName.isEmpty() ? nullptr : QTextCodec::codecForName(codecName);
    if (!codecName.isEmpty() && !codec)
        return fail(QStringLiteral("XML声明无法读取（编码不受支持：%1），不予读取")
                        .arg(quoted(QString::fromLatin1(codecName))));
    // UTF-8 (so named, or named by none) is given as it stands.
    if (!codec || codec->mibEnum() == 106) {
        append(head.constData(), head.size());
        return true;
    }
    m_decoder.reset(codec->makeDecoder());
    return appendDecoded(head, true);
}

bool PartText::more()
{
    if (!m_error.isEmpty())
        return false;
    if (!m_started) {
        const qint64 before = m_end - m_begin;
        if (!start())
            return false;
        if (m_end - m_begin > before)
            return true;
    }
    if (m_ended)
        return false;
    if (!m_decoder) {
        // UTF-8 goes straight into the buffer.
        char* into = room(piece());
        const qint64 n = m_source->read(into, piece());
        if (n < 0)
            return fail(QStringLiteral("部件无法读取"));
        if (n == 0) {
            m_ended = true;
            return false;
        }
        added(n);
        return true;
    }
    QByteArray raw;
    if (!readRaw(raw, piece()))
        return false;
    if (raw.isEmpty()) {
        if (m_decoder) {
            // A character cut off at the end is no text of its encoding.
            m_decoder->toUnicode("", 0);
            if (m_decoder->hasFailure())
                return fail(QStringLiteral("部件中有不是其编码的字节"));
        }
        // A first unit of two with nothing after it is given as any lone
        // unit is given, as "?".
        if (!m_waitingUnit.isNull()) {
            const QByteArray utf8 = QString(m_waitingUnit).toUtf8();
            m_waitingUnit = QChar();
            append(utf8.constData(), utf8.size());
            return true;
        }
        return false;
    }
    return appendDecoded(raw, false);
}

bool PartText::want(qint64 n)
{
    while (m_end - m_begin < n)
        if (!more())
            return m_end - m_begin >= n;
    return true;
}

void PartText::take(qint64 n)
{
    m_begin += qMin(n, m_end - m_begin);
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

} // namespace QXlsx
