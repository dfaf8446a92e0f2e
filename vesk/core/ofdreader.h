#ifndef OFDREADER_H
#define OFDREADER_H

#include <QString>
#include <QStringList>

#include <memory>

namespace QXlsx {
class ZipReader;
}

// Reads the plain text of an OFD document (a zip package of XML files): finds
// the pages through the package's entry file "OFD.xml" and gives, page by
// page, the text of the page's text objects.
class ofdReader
{
public:
    explicit ofdReader(const QString& path);
    ~ofdReader();
    ofdReader(const ofdReader&) = delete;
    ofdReader& operator=(const ofdReader&) = delete;

    // Reads the package structure: "" on success, otherwise one of the
    // error texts "文件不存在或不可读" (also for what is no regular file, such
    // as a FIFO or a device) and "非法OFD文件1" .. "非法OFD文件11",
    // or tooManyPages() for a document that lists more than maxPages pages.
    // An entry file or document file that gives more than maxEntrySize or
    // than it declares counts as unreadable, and XML that the reader refuses
    // (a document type, too deep nesting, another XML version than 1.0, an
    // encoding it cannot read) as not well-formed.
    // On failure no package is held and there are no pages.
    QString open();
    int pageCount() const;
    // The text of page index (0-based); "" for a page that does not exist or
    // cannot be read.
    QString pageText(int index) const;
    // The same; error receives "" or why the page was refused rather than
    // found missing or malformed: its entry gives more than maxEntrySize or
    // other bytes than it declares, is encrypted or packed in a compression
    // method the reader lacks, or was changed since the package was opened,
    // or the XML reader refuses it (a document type, too deep nesting,
    // another XML version than 1.0, a declaration it cannot read, such as
    // one of an unknown encoding). A refused page makes the document
    // unreadable.
    QString pageText(int index, QString* error) const;

    // No entry that declares or gives more than this is read, nor more than
    // maxPackageBytes from one package in all (page entries that share their
    // data could otherwise give maxEntrySize many times over).
    static constexpr qint64 maxEntrySize = 32 * 1024 * 1024;
    static constexpr qint64 maxPackageBytes = qint64(1024) * 1024 * 1024;
    // A document listing more pages than this is damaged, as a PDF of more
    // pages is: more than any document has, and each page costs a reading.
    static constexpr int maxPages = 100000;
    static QString tooManyPages();

private:
    // Unreadable: missing, or empty. Damaged: there, and its bytes cannot
    // be read (more than its size, another CRC-32, encryption, a compression
    // method the reader lacks). Changed: the file is no longer as it was
    // opened.
    enum class Entry { Read, Unreadable, TooLarge, Damaged, Changed };
    // The entry's bytes, under its name as the package stores it.
    Entry readEntry(QString& name, QByteArray& data) const;

    QString path;
    QStringList pagePaths;
    std::unique_ptr<QXlsx::ZipReader> zipReader;
    mutable qint64 given = 0;
};

#endif // OFDREADER_H
