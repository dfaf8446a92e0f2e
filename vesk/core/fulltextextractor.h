#ifndef FULLTEXTEXTRACTOR_H
#define FULLTEXTEXTRACTOR_H

#include <QString>

#include <sys/stat.h>

#include <functional>
#include <limits>

// Takes the text out of attached files for the full-text index. Every
// function gives an empty text when it cannot read anything.
//
// The pages of a file, and the files of a record, are joined with a line
// break between any two that give text (joinText): the last word of one and
// the first of the next stay two words, each of which is found.
class FullTextExtractor
{
public:
    // The texts of all pages of a PDF file, joined; none for a file of more
    // than PdfDocument::maxPages pages.
    static QString getPdfText(const QString& path);
    // A text file read as UTF-8, ending at its first NUL byte, with its
    // carriage returns dropped; nothing for a file that is not a regular file
    // (a FIFO or a device is never read), and nothing past maxTextLength.
    static QString getTxtText(const QString& path);
    // The same within limit UTF-16 units: a text that would pass it gives
    // nothing and *tooLarge (its reading stops at about three bytes a unit).
    // unreadable, when given, tells whether the file is there but could not
    // be read: no regular file, or one that cannot be opened or read.
    static QString getTxtText(const QString& path, int limit, bool* tooLarge, bool* unreadable = nullptr);
    // The texts of all pages of an OFD package, joined; a package that cannot
    // be opened goes to the debug output as "ofd:err:" and its error text.
    static QString getOfdText(const QString& path);

    // Appends part to text, with a line break between them when both hold text.
    static void joinText(QString& text, const QString& part);

    // The OCR text file of a stored file, relative to the category's file
    // folder: "ocr_output/" + stored name + ".fsi.txt".
    static QString ocrTextName(const QString& storedName);

    // Which file a path names, as the system tells it: the same device, inode,
    // size and modification time is the same file, unchanged.
    struct FileIdentity
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;

        static FileIdentity of(const QString& path);
        static FileIdentity of(const struct stat& status);
        bool operator==(const FileIdentity& other) const;
        bool operator!=(const FileIdentity& other) const { return !(*this == other); }
    };

    // The text of one attached file, by its ending (letter case ignored):
    // ".pdf" its pages, or the OCR text when they give none; ".jpg" the OCR
    // text; ".txt" the file itself; ".ofd" its pages, or the OCR text when
    // they give none; any other file gives nothing. ocrPath is the full path
    // of the file's OCR text file.
    static QString fileText(const QString& path, const QString& ocrPath);
    // The same; unreadable tells whether no file stands at the path (a
    // missing file, a link that leads nowhere), whether the file is a PDF or
    // OFD file that exists but cannot be opened (damaged, not what its name says, no
    // regular file, a PDF of more than PdfDocument::maxPages pages, or an OFD
    // with a page refused whole) and has no OCR text to stand in, or whose
    // OFD page is refused after pages that gave text, or whether the text
    // file read (a .txt file, or the OCR text of a .jpg, PDF or OFD file) is
    // there and no regular file or cannot be read: its text is missing, not
    // empty.
    static QString fileText(const QString& path, const QString& ocrPath, bool* unreadable);
    // Where a reading of a PDF's or OFD's pages begins, what it may take, and
    // where it stopped.
    struct PageRange
    {
        // The page to begin at, and whether the pages before it gave text (a
        // file read in several steps).
        int first = 0;
        bool textBefore = false;
        // The UTF-16 units the file's text may still take, the line breaks
        // between its pages included.
        int budget = std::numeric_limits<int>::max();
        // With checkIdentity, the file must be identity (the file its reading
        // began with, or the file the caller opened and checked) when it is
        // opened and after its pages are read: another file at the path, or
        // this one changed, makes it unreadable. It is read through the
        // descriptor so checked, whatever the path leads to a moment later.
        bool checkIdentity = false;
        FileIdentity identity;
        // The same for the OCR text file: with checkOcrIdentity it is read
        // only when it is ocrIdentity (a missing one when that does not exist).
        bool checkOcrIdentity = false;
        FileIdentity ocrIdentity;
        // Set by the reading: the page to go on at when it was stopped, -1
        // when the file was read to its end or refused;
        int next = -1;
        // and whether its text passed the budget (the page or text that would
        // pass it is not given).
        bool tooLarge = false;
    };
    // Takes each page's text as it is read; false stops the reading after
    // that page.
    using PageSink = std::function<bool(const QString& text)>;
    // The same reading in steps: the pages of a PDF or OFD file from
    // range->first on go to page one by one (the sink joins them), and the
    // text that follows them is returned: the whole text of a file without
    // pages, or the OCR text standing in when no page of the file gave text.
    // A file read on from a later page that cannot be opened now, or that is
    // no longer the file range->identity tells, is unreadable; a text that
    // passes range->budget sets range->tooLarge and gives nothing more.
    static QString fileText(const QString& path, const QString& ocrPath, bool* unreadable, PageRange* range,
                            const PageSink& page);
    // The file whose text stands in for a file that gives no text of its own:
    // the OCR text file of a PDF or OFD file; "" for any other file. Its text
    // is fileText(substitute, "").
    static QString substituteFile(const QString& path, const QString& ocrPath);

    // Whether a record's text is long enough to be indexed (2 UTF-16 units).
    static bool isIndexable(const QString& text);

    // No text file is read into more UTF-16 units than this.
    static const int maxTextLength = 256 * 1024 * 1024;
};

#endif // FULLTEXTEXTRACTOR_H
