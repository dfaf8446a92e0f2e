#ifndef FULLTEXTEXTRACTOR_H
#define FULLTEXTEXTRACTOR_H

#include <QString>

#include <functional>

// Takes the text out of attached files for the full-text index. Every
// function gives an empty text when it cannot read anything.
class FullTextExtractor
{
public:
    // The texts of all pages of a PDF file, joined without separator; none for
    // a file of more than PdfDocument::maxPages pages.
    static QString getPdfText(const QString& path);
    // A text file read as UTF-8, ending at its first NUL byte.
    static QString getTxtText(const QString& path);
    // The texts of all pages of an OFD package, joined without separator; a
    // package that cannot be opened goes to the debug output as "ofd:err:"
    // and its error text.
    static QString getOfdText(const QString& path);

    // The OCR text file of a stored file, relative to the category's file
    // folder: "ocr_output/" + stored name + ".fsi.txt".
    static QString ocrTextName(const QString& storedName);

    // The text of one attached file, by its ending (letter case ignored):
    // ".pdf" its pages, or the OCR text when they give none; ".jpg" the OCR
    // text; ".txt" the file itself; ".ofd" its pages, or the OCR text when
    // they give none; any other file gives nothing. ocrPath is the full path
    // of the file's OCR text file.
    static QString fileText(const QString& path, const QString& ocrPath);
    // The same; unreadable tells whether the file is a PDF or OFD file that
    // exists but cannot be opened (damaged, not what its name says, a PDF of
    // more than PdfDocument::maxPages pages, or an OFD with a page refused
    // whole) and has no OCR text to stand in, or whose OFD page is refused
    // after pages that gave text: its text is missing, not empty.
    static QString fileText(const QString& path, const QString& ocrPath, bool* unreadable);
    // Where a reading of a PDF's or OFD's pages begins, and where it stopped.
    struct PageRange
    {
        // The page to begin at, and whether the pages before it gave text (a
        // file read in several steps).
        int first = 0;
        bool textBefore = false;
        // Set by the reading: the page to go on at when it was stopped, -1
        // when the file was read to its end.
        int next = -1;
    };
    // Takes each page's text as it is read; false stops the reading after
    // that page.
    using PageSink = std::function<bool(const QString& text)>;
    // The same reading in steps: the pages of a PDF or OFD file from
    // range->first on go to page one by one, and the text that follows them
    // is returned: the whole text of a file without pages, or the OCR text
    // standing in when no page of the file gave text. A file read on from a
    // later page that cannot be opened now (it changed since) is unreadable.
    static QString fileText(const QString& path, const QString& ocrPath, bool* unreadable, PageRange* range,
                            const PageSink& page);
    // The file whose text stands in for a file that gives no text of its own:
    // the OCR text file of a PDF or OFD file; "" for any other file. Its text
    // is fileText(substitute, "").
    static QString substituteFile(const QString& path, const QString& ocrPath);

    // Whether a record's text is long enough to be indexed (2 UTF-16 units).
    static bool isIndexable(const QString& text);
};

#endif // FULLTEXTEXTRACTOR_H
