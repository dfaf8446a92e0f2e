#ifndef FULLTEXTEXTRACTOR_H
#define FULLTEXTEXTRACTOR_H

#include <QString>

// Takes the text out of attached files for the full-text index. Every
// function gives an empty text when it cannot read anything.
class FullTextExtractor
{
public:
    // The texts of all pages of a PDF file, joined without separator.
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
    // exists but cannot be opened (damaged, or not what its name says) and
    // has no OCR text to stand in: its text is missing, not empty.
    static QString fileText(const QString& path, const QString& ocrPath, bool* unreadable);
    // The file whose text stands in for a file that gives no text of its own:
    // the OCR text file of a PDF or OFD file; "" for any other file. Its text
    // is fileText(substitute, "").
    static QString substituteFile(const QString& path, const QString& ocrPath);

    // Whether a record's text is long enough to be indexed (2 UTF-16 units).
    static bool isIndexable(const QString& text);
};

#endif // FULLTEXTEXTRACTOR_H
