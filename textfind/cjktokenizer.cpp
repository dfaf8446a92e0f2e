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

struct Segment
{
    int begin;
    int end;
    CharClass kind;
};

// Cuts the normalised code points into words and runs; white space between
// two run characters does not end the run, but is left out of it.
void segments(const QVector<uint>& cps, QVector<uint>& chars, QVector<Segment>& out)
{
    chars.clear();
    chars.reserve(cps.size());
    const int n = cps.size();
    int i = 0;
    while (i < n) {
        const CharClass k = classify(cps[i]);
        if (k == Space) {
            ++i;
            continue;
        }
        Segment seg{chars.size(), 0, k};
        while (i < n) {
            const CharClass c = classify(cps[i]);
            if (c == k) {
                chars.append(cps[i]);
                ++i;
                continue;
            }
            if (c == Space && k == Run) {
                int j = i;
                while (j < n && classify(cps[j]) == Space)
                    ++j;
                if (j < n && classify(cps[j]) == Run) {
                    i = j;
                    continue;
                }
            }
            break;
        }
        seg.end = chars.size();
        out.append(seg);
    }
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
    return CjkTokenizer::split(QString::fromUtf8(text, size), mode, sink, &forward);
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
    const QVector<uint> cps = text.normalized(QString::NormalizationForm_KC).toCaseFolded().toUcs4();
    QVector<uint> chars;
    QVector<Segment> segs;
    segments(cps, chars, segs);

    QByteArray word;
    char pair[8];
    for (int s = 0; s < segs.size(); ++s) {
        const Segment& seg = segs[s];
        int rc = 0;
        if (seg.kind == Word) {
            word.resize((seg.end - seg.begin) * 4);
            int size = 0;
            for (int i = seg.begin; i < seg.end; ++i)
                size += putUtf8(word.data() + size, chars[i]);
            rc = sink(context, 0, word.constData(), size);
        } else {
            const int n = seg.end - seg.begin;
            // A query word ends with its last pair; the last character's own
            // token is only needed to place a word that follows in the phrase.
            const bool lastUnigram = mode == Document || n == 1 || s + 1 < segs.size();
            int firstSize = putUtf8(pair, chars[seg.begin]);
            for (int i = 0; i < n && rc == 0; ++i) {
                if (i + 1 < n) {
                    const int secondSize = putUtf8(pair + firstSize, chars[seg.begin + i + 1]);
                    rc = sink(context, 0, pair, firstSize + secondSize);
                    if (rc == 0 && mode == Document)
                        rc = sink(context, 1, pair, firstSize);
                    // The second character starts the next pair.
                    memmove(pair, pair + firstSize, size_t(secondSize));
                    firstSize = secondSize;
                } else if (lastUnigram) {
                    rc = sink(context, 0, pair, firstSize);
                }
            }
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

QStringList CjkTokenizer::tokens(const QString& text, Mode mode)
{
    QStringList out;
    auto sink = [](void* c, int flags, const char* token, int n) {
        auto* list = static_cast<QStringList*>(c);
        const QString t = QString::fromUtf8(token, n);
        if (flags && !list->isEmpty())
            list->last() += QLatin1Char('|') + t;
        else
            list->append(t);
        return 0;
    };
    split(text, mode, sink, &out);
    return out;
}
