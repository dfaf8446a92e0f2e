#include "fulltextextractor.h"

#include "ofdreader.h"
#include "pdfdocument.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

QString FullTextExtractor::getPdfText(const QString& path)
{
    if (!QFileInfo::exists(path))
        return QString();
    PdfDocument document;
    if (!document.load(path))
        return QString();
    QString text;
    for (int i = 0; i < document.pageCount(); ++i)
        text += document.pageText(i);
    return text;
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
    ofdReader reader(path);
    const QString error = reader.open();
    if (!error.isEmpty()) {
        qDebug() << "ofd:err:" << error;
        return QString();
    }
    QString text;
    for (int i = 0; i < reader.pageCount(); ++i)
        text += reader.pageText(i);
    return text;
}

QString FullTextExtractor::ocrTextName(const QString& storedName)
{
    return QStringLiteral("ocr_output/") + storedName + QStringLiteral(".fsi.txt");
}

QString FullTextExtractor::fileText(const QString& path, const QString& ocrPath)
{
    QString text;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        text = getPdfText(path);
    else if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        return getTxtText(ocrPath);
    else if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return getTxtText(path);
    else if (path.endsWith(QLatin1String(".ofd"), Qt::CaseInsensitive))
        text = getOfdText(path);
    else
        return QString();
    return text.isEmpty() ? getTxtText(substituteFile(path, ocrPath)) : text;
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
