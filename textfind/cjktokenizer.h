#ifndef CJKTOKENIZER_H
#define CJKTOKENIZER_H

#include <QString>
#include <QStringList>

struct sqlite3;
struct fts5_api;

// Splits text into the tokens of the full-text index.
//
// Both the indexed text and every search word are first brought to NFKC and
// case-folded, so full-width and half-width forms and letter case do not
// matter. Letters and digits of alphabetic scripts form words. Every other
// visible character (Chinese, Japanese and Korean characters, punctuation,
// symbols) belongs to a run that is split into overlapping two-character
// tokens; in the indexed text every character of such a run also gets a
// one-character token at its own position, so that a search for a single
// character finds it. White space between two run characters is dropped,
// which joins text that a PDF breaks across lines ("（问\r\n题）").
//
// A search word becomes a phrase of the same tokens, so a word is found
// exactly where its characters stand together in the text.
class CjkTokenizer
{
public:
    enum Mode { Document, Query };

    // The name under which the tokenizer is known to FTS5 tables.
    static const char* name();

    // Makes the tokenizer known to FTS5 on this connection. False when the
    // SQLite library has no FTS5.
    static bool registerWith(sqlite3* db);

    // The FTS5 interface of a connection, or null without FTS5.
    static fts5_api* fts5(sqlite3* db);

    // True for white space and the invisible control and format characters,
    // which separate words.
    static bool isSeparator(uint ucs4);

    // Drops every white-space run that stands between two run characters;
    // the text otherwise stays as it is (no normalising). Between a run and
    // a word white space makes no difference to the tokens, so it is kept.
    static QString joinRuns(const QString& text);

    // The tokens of a text, one entry per position; tokens that share a
    // position are joined with "|" (for example "年度|年").
    static QStringList tokens(const QString& text, Mode mode);
    // The same of a text in UTF-8.
    static QStringList tokens(const QByteArray& utf8, Mode mode);

    // Called once per token: flags is 0 for a token at the next position and
    // 1 for a token at the same position as the one before. A non-zero
    // return value stops the splitting and is passed back.
    using TokenSink = int (*)(void* context, int flags, const char* token, int size);

    // The text is normalised and split a few characters at a time, each
    // token given as soon as it is known: a long text costs no memory beyond
    // itself. A word's token keeps its first 32,768 bytes, as FTS5 keeps of
    // any token.
    static int split(const QString& text, Mode mode, TokenSink sink, void* context);
    // The same for text in UTF-8.
    static int split(const char* utf8, int size, Mode mode, TokenSink sink, void* context);
};

#endif // CJKTOKENIZER_H
