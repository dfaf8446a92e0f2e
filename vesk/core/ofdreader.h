#ifndef OFDREADER_H
#define OFDREADER_H

#include <QString>
#include <QStringList>

class QZipReader;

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
    // error texts "文件不存在或不可读" and "非法OFD文件1" .. "非法OFD文件11".
    // On failure no package is held and there are no pages.
    QString open();
    int pageCount() const;
    // The text of page index (0-based); "" for a page that does not exist or
    // cannot be read.
    QString pageText(int index) const;

    // No entry larger than this is read; zip64 packages are refused.
    static const qint64 maxEntrySize = 32 * 1024 * 1024;

private:
    bool readEntry(const QString& name, QByteArray& data) const;

    QString path;
    QStringList pagePaths;
    QZipReader* zipReader = nullptr;
};

#endif // OFDREADER_H
