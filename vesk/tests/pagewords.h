#ifndef PAGEWORDS_H
#define PAGEWORDS_H

// Documents whose pages each begin and end with words of their own: tag +
// "PAGEWORD" + page and tag + "ENDWORD" + page (pages from 1), so that a test
// or benchmark can tell whether the first word of a page and the last of the
// page before it stay two words.

#include "ofdpackage.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace PageWords {

inline QString startWord(int page, const QString& tag = QString())
{
    return tag + QStringLiteral("PAGEWORD") + QString::number(page);
}

inline QString endWord(int page, const QString& tag = QString())
{
    return tag + QStringLiteral("ENDWORD") + QString::number(page);
}

// A PDF of the given pages, written with the font whose text the PDF library
// reads back as written.
inline bool writePdf(const QString& path, int pages, const QString& tag = QString())
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 14));
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            writer.newPage();
        painter.drawText(QPointF(300, 300), startWord(p, tag) + QStringLiteral(" 第%1页开头").arg(p));
        painter.drawText(QPointF(300, 3000), QStringLiteral("第%1页末尾 ").arg(p) + endWord(p, tag));
    }
    return painter.end();
}

// An OFD package of the given pages, each its own part.
inline QByteArray ofd(int pages, const QString& tag = QString())
{
    OfdPackage::Entries e;
    e[QStringLiteral("OFD.xml")] = OfdPackage::entryFile();
    QStringList baseLocs;
    for (int p = 1; p <= pages; ++p) {
        baseLocs << QStringLiteral("P%1/Content.xml").arg(p);
        e[QStringLiteral("Doc_0/P%1/Content.xml").arg(p)] = OfdPackage::pageFile(
            {startWord(p, tag) + QStringLiteral(" 开头"), QStringLiteral("末尾 ") + endWord(p, tag)});
    }
    e[QStringLiteral("Doc_0/Document.xml")] = OfdPackage::documentFile({baseLocs});
    return OfdPackage::zipBytes(e);
}

} // namespace PageWords

#endif // PAGEWORDS_H
