#include "cjktokenizer.h"

#include <sqlite3.h>

#include <QVector>

#include <cstring>

namespace {

enum CharClass { Space, Word, Run };

CharClass classify(uint c)
{
    if (c >= 0x4E00 && c <= 0x9FFF) // the common Chinese characters
        return Run;
    if (c < 0x80) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return Word;
        return (c <= ' ' || c == 0x7F) ? Space : Run;
    }
    // Variation selectors only choose a glyph: they vanish like white space.
    if (QChar::isSpace(c) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return Space;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
        return Space;
    default:
        break;
    }
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return Run;
    default:
        break;
    }
    if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
        return Word;
    return Run;
}

// Writes the UTF-8 form of one code point; returns the bytes written (1 to 4).
inline int putUtf8(char* out, uint c)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// FTS5 keeps this many bytes of a token at most; a longer word is kept as
// the same bytes, so that its buffer stays bounded whatever the text.
const int kTokenBytes = 32768;
// A stretch of characters without a place to cut is cut before its next
// starter once it is this long (see Normaliser).
const int kClusterUnits = 1024;

// Whether the text may be cut before c and each side brought to NFKC on its
// own, with the same result as the whole: c is a starter that nothing before
// it composes with (ASCII, the CJK characters, kana and Hangul syllables, the
// CJK symbols and full-width ASCII forms). Honest text holds one every few
// characters.
bool cutBefore(uint c)
{
    return c < 0x80 || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA)
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)
           || (c >= 0xFF01 && c <= 0xFF5E);
}

// Whether c stays as it is in NFKC and case folding, but for the ASCII
// capitals, which fold to their small letters.
bool stable(uint c)
{
    return c < 0x80 || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF)
           || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Splits the normalised code points as they come: letters and digits into
// words, every other visible character into runs; white space between two
// run characters does not end the run, but is left out of it. Each token is
// given as soon as it is known, so a text of any length is split in the
// memory of a few characters (and of a word's first kTokenBytes bytes).
class Splitter
{
public:
    Splitter(CjkTokenizer::Mode mode, CjkTokenizer::TokenSink sink, void* context)
        : mode(mode)
        , sink(sink)
        , context(context)
    { }

    // Non-zero stops the splitting.
    int feed(uint c)
    {
        const CharClass k = classify(c);
        int rc = 0;
        if (k == Space) {
            if (open == Word) {
                rc = closeWord();
            } else if (open == Run) {
                spaced = true;
            }
            return rc;
        }
        if (open == Run) {
            if (k == Run) {
                // The run goes on: its previous character and this one make a
                // pair, and in a document the previous one also stands alone.
                const int secondSize = putUtf8(pair + firstSize, c);
                rc = sink(context, 0, pair, firstSize + secondSize);
                if (rc == 0 && mode == CjkTokenizer::Document)
                    rc = sink(context, 1, pair, firstSize);
                memmove(pair, pair + firstSize, size_t(secondSize));
                firstSize = secondSize;
                ++runLength;
                spaced = false;
                return rc;
            }
            rc = closeRun(true);
        } else if (open == Word) {
            if (k == Word) {
                appendToWord(c);
                return 0;
            }
            rc = closeWord();
        }
        if (rc != 0)
            return rc;
        open = k;
        if (k == Word) {
            wordSize = 0;
            appendToWord(c);
        } else {
            firstSize = putUtf8(pair, c);
            runLength = 1;
            spaced = false;
        }
        return 0;
    }

    int finish()
    {
        if (open == Word)
            return closeWord();
        if (open == Run)
            return closeRun(false);
        return 0;
    }

private:
    void appendToWord(uint c)
    {
        if (wordSize >= kTokenBytes)
            return;
        if (word.size() < kTokenBytes + 4)
            word.resize(kTokenBytes + 4);
        wordSize += putUtf8(word.data() + wordSize, c);
    }

    int closeWord()
    {
        open = Space;
        return sink(context, 0, word.constData(), qMin(wordSize, kTokenBytes));
    }

    // followed: another segment comes after the run. A query word ends with
    // its last pair; the last character's own token is only needed to place
    // a word that follows in the phrase.
    int closeRun(bool followed)
    {
        open = Space;
        if (mode == CjkTokenizer::Document || runLength == 1 || followed)
            return sink(context, 0, pair, firstSize);
        return 0;
    }

    const CjkTokenizer::Mode mode;
    const CjkTokenizer::TokenSink sink;
    void* const context;
    CharClass open = Space; // the segment being split: a word, a run or none
    bool spaced = false;    // white space after the run's last character
    char pair[8];           // the run's last character, in UTF-8
    int firstSize = 0;
    int runLength = 0;
    QByteArray word; // the word's first bytes
    int wordSize = 0;
};

// Brings the text to NFKC and case-folds it as it comes, feeding the
// splitter: the characters up to the next place where the text may be cut
// are gathered and normalised together, which gives what normalising the
// whole text gives, and costs little (Qt's normalising takes time in the
// square of a string's decompositions); a single character that stays as it
// is goes straight on. A stretch of characters with no such place (no ASCII,
// no CJK character for kClusterUnits) is cut before its next starter.
class Normaliser
{
public:
    explicit Normaliser(Splitter& splitter)
        : splitter(splitter)
    { }

    int feed(uint c)
    {
        if (gathered > 0
            && (cutBefore(c)
                || (gathered >= kClusterUnits
                    && (QChar::combiningClass(c) == 0 || gathered >= 4 * kClusterUnits)))) {
            const int rc = flush();
            if (rc != 0)
                return rc;
        }
        if (gathered == 0) {
            first = c;
        } else {
            if (gathered == 1)
                append(first);
            append(c);
        }
        ++gathered;
        return 0;
    }

    // Text whose characters are not known one by one (bytes that are no
    // UTF-8) joins the gathered characters as it is decoded.
    void gather(const QString& text)
    {
        if (gathered == 1)
            append(first);
        cluster += text;
        gathered += 2;
    }

    int flush()
    {
        const int count = gathered;
        gathered = 0;
        if (count == 0)
            return 0;
        if (count == 1 && stable(first))
            return splitter.feed(first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first);
        if (count == 1)
            append(first);
        const QVector<uint> cps = cluster.normalized(QString::NormalizationForm_KC).toCaseFolded().toUcs4();
        cluster.clear();
        for (const uint c : cps) {
            const int rc = splitter.feed(c);
            if (rc != 0)
                return rc;
        }
        return 0;
    }

private:
    void append(uint c)
    {
        if (QChar::requiresSurrogates(c)) {
            cluster.append(QChar(QChar::highSurrogate(c)));
            cluster.append(QChar(QChar::lowSurrogate(c)));
        } else {
            cluster.append(QChar(ushort(c)));
        }
    }

    Splitter& splitter;
    uint first = 0;   // the first character gathered
    int gathered = 0; // characters gathered (more than one: all in cluster)
    QString cluster;
};

// The code point of the well-formed UTF-8 sequence at bytes[*at] (moving *at
// past it), or -1 (leaving *at) when the bytes there are no such sequence.
int decodeUtf8(const uchar* bytes, int size, int* at)
{
    const uchar lead = bytes[*at];
    int length;
    uint c;
    uint least;
    if (lead < 0x80) {
        ++*at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    if (size - *at < length)
        return -1;
    for (int i = 1; i < length; ++i) {
        const uchar next = bytes[*at + i];
        if ((next & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return -1;
    *at += length;
    return int(c);
}

int tokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int size,
             int (*xToken)(void*, int, const char*, int, int, int))
{
    struct Forward
    {
        void* ctx;
        int size;
        int (*xToken)(void*, int, const char*, int, int, int);
    } forward{ctx, size, xToken};
    auto sink = [](void* c, int tflags, const char* token, int n) {
        auto* f = static_cast<Forward*>(c);
        return f->xToken(f->ctx, tflags ? FTS5_TOKEN_COLOCATED : 0, token, n, 0, f->size);
    };
    const CjkTokenizer::Mode mode = (flags & FTS5_TOKENIZE_QUERY) ? CjkTokenizer::Query : CjkTokenizer::Document;
    return CjkTokenizer::split(text, size, mode, sink, &forward);
}

int createTokenizer(void*, const char**, int, Fts5Tokenizer** out)
{
    // The tokenizer has no state; FTS5 only needs a non-null handle.
    static char handle;
    *out = reinterpret_cast<Fts5Tokenizer*>(&handle);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) { }

} // namespace

bool CjkTokenizer::isSeparator(uint ucs4)
{
    return classify(ucs4) == Space;
}

const char* CjkTokenizer::name()
{
    return "cjkgram";
}

fts5_api* CjkTokenizer::fts5(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    // The pointer is set only by a row that the bound statement gave.
    const bool answered
        = sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return (answered && api && api->iVersion >= 2) ? api : nullptr;
}

bool CjkTokenizer::registerWith(sqlite3* db)
{
    fts5_api* api = fts5(db);
    if (!api)
        return false;
    static fts5_tokenizer tokenizer = {createTokenizer, deleteTokenizer, tokenize};
    return api->xCreateTokenizer(api, name(), nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

QString CjkTokenizer::joinRuns(const QString& text)
{
    const QVector<uint> cps = text.toUcs4();
    QVector<uint> out;
    out.reserve(cps.size());
    const int n = cps.size();
    for (int i = 0; i < n;) {
        if (classify(cps[i]) != Space) {
            out.append(cps[i++]);
            continue;
        }
        int j = i;
        while (j < n && classify(cps[j]) == Space)
            ++j;
        const bool insideRun = i > 0 && classify(cps[i - 1]) == Run && j < n && classify(cps[j]) == Run;
        if (!insideRun) {
            for (int k = i; k < j; ++k)
                out.append(cps[k]);
        }
        i = j;
    }
    return QString::fromUcs4(out.constData(), out.size());
}

int CjkTokenizer::split(const QString& text, Mode mode, TokenSink sink, void* context)
{
    Splitter splitter(mode, sink, context);
    Normaliser normaliser(splitter);
    const QChar* units = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint c = units[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && units[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(ushort(c), units[++i].unicode());
        const int rc = normaliser.feed(c);
        if (rc != 0)
            return rc;
    }
    const int rc = normaliser.flush();
    return rc != 0 ? rc : splitter.finish();
}

int CjkTokenizer::split(const char* utf8, int size, Mode mode, TokenSink sink, void* context)
{
    Splitter splitter(mode, sink, context);
    Normaliser normaliser(splitter);
    const uchar* bytes = reinterpret_cast<const uchar*>(utf8);
    for (int at = 0; at < size;) {
        const int c = decodeUtf8(bytes, size, &at);
        if (c >= 0) {
            const int rc = normaliser.feed(uint(c));
            if (rc != 0)
                return rc;
            continue;
        }
        // Bytes that are no UTF-8, up to the next ASCII or lead byte, are
        // decoded as QString decodes them.
        int end = at + 1;
        while (end < size && (bytes[end] & 0xC0) == 0x80)
            ++end;
        normaliser.gather(QString::fromUtf8(utf8 + at, end - at));
        at = end;
    }
    const int rc = normaliser.flush();
    return rc != 0 ? rc : splitter.finish();
}

namespace {

// Collects the tokens into a QStringList, those at one position joined.
int listToken(void* list, int flags, const char* token, int size)
{
    auto* out = static_cast<QStringList*>(list);
    const QString t = QString::fromUtf8(token, size);
    if (flags && !out->isEmpty())
        out->last() += QLatin1Char('|') + t;
    else
        out->append(t);
    return 0;
}

} // namespace

QStringList CjkTokenizer::tokens(const QString& text, Mode mode)
{
    QStringList out;
    split(text, mode, listToken, &out);
    return out;
}

QStringList CjkTokenizer::tokens(const QByteArray& utf8, Mode mode)
{
    QStringList out;
    split(utf8.constData(), utf8.size(), mode, listToken, &out);
    return out;
}
