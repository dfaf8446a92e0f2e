#include "fulltextextractor.h"

#include "ofdreader.h"
#include "pdfdocument.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// The texts of a PDF file's pages; *damaged when it exists and cannot be
// opened.
QString pdfText(const QString& path, bool* damaged)
{
    if (!QFileInfo::exists(path))
        return QString();
    PdfDocument document;
    if (!document.load(path)) {
        *damaged = true;
        return QString();
    }
    QString text;
    for (int i = 0; i < document.pageCount(); ++i)
        text += document.pageText(i);
    return text;
}

// The texts of an OFD package's pages; *damaged when it exists and cannot be
// opened.
QString ofdText(const QString& path, bool* damaged)
{
    ofdReader reader(path);
    const QString error = reader.open();
    if (!error.isEmpty()) {
        qDebug() << "ofd:err:" << error;
        *damaged = QFileInfo::exists(path);
        return QString();
    }
    // A page refused as a whole (too large, or XML that may not be read)
    // makes the document unreadable, as a damaged package does.
    QString text;
    QString refusal;
    for (int i = 0; i < reader.pageCount() && refusal.isEmpty(); ++i)
        text += reader.pageText(i, &refusal);
    if (!refusal.isEmpty()) {
        qDebug() << "ofd:err:" << refusal;
        *damaged = true;
        return QString();
    }
    return text;
}

} // namespace

QString FullTextExtractor::getPdfText(const QString& path)
{
    bool damaged = false;
    return pdfText(path, &damaged);
}

QString FullTextExtractor::getTxtText(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QByteArray data = file.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromUtf8(data);
}

QString FullTextExtractor::getOfdText(const QString& path)
{
    bool damaged = false;
    return ofdText(path, &damaged);
}

QString FullTextExtractor::ocrTextName(const QString& storedName)
{
    return QStringLiteral("ocr_output/") + storedName + QStringLiteral(".fsi.txt");
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath)
{
    bool unreadable = false;
    return fileText(path, ocrPath, &unreadable);
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath, bool* unreadable)
{
    *unreadable = false;
    QString text;
    bool damaged = false;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        text = pdfText(path, &damaged);
    else if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return getTxtText(ocrPath);
    else if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return getTxtText(path);
    else if (path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
        text = ofdText(path, &damaged);
    else
        return QString();
    if (!text.isEmpty())
        return text;
    text = getTxtText(substituteFile(path, ocrPath));
    *unreadable = damaged && text.isEmpty();
    return text;
}

QString FullTextExtractor::substituteFile(const QString& path, const QString& ocrPath)
{
    const bool document = path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                          || path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive);
    return document ? ocrPath : QString();
}

bool FullTextExtractor::isIndexable(const QString& text)
{
    return text.size() >= 2;
}
