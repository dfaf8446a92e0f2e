/*
 * Picks the family list a report font is drawn and printed with. forPaper sorts the requested
 * family by whether it is installed, whether it is an office name, and whether it or the face Qt
 * draws in its place records radicals. It then sets the installed faces of exactFaces after that
 * family or in its place. The choice for each family is kept per thread, so the font database is
 * asked once per family in each thread.
 */
#include "paperfonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QSet>

bool PaperFonts::isOfficeName(const QString& family)
{
    // Built once, on first call. The names are case-folded, so " arial " or "ARIAL" given below
    // matches "Arial".
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name :
             {"宋体", "新宋体", "宋体-方正超大字符集", "SimSun", "NSimSun", "SimSun-ExtB", "仿宋", "仿宋_GB2312", "FangSong",
              "FangSong_GB2312", "楷体", "楷体_GB2312", "KaiTi", "KaiTi_GB2312", "黑体", "SimHei", "微软雅黑",
              "Microsoft YaHei", "Microsoft YaHei UI", "等线", "DengXian", "华文宋体", "STSong", "华文仿宋", "STFangsong",
              "华文中宋", "STZhongsong", "华文楷体", "STKaiti", "华文黑体", "STHeiti", "华文细黑", "STXihei", "方正书宋_GBK",
              "方正仿宋_GBK", "方正楷体_GBK", "方正黑体_GBK", "方正小标宋简体", "Arial", "Calibri", "Cambria", "Tahoma",
              "Verdana", "Times New Roman", "Segoe UI"})
            set.insert(QString::fromUtf8(name).toCaseFolded());
        return set;
    }();
    return names.contains(family.trimmed().toCaseFolded());
}

bool PaperFonts::recordsRadicals(const QString& family)
{
    return family.contains(QLatin1String("CJK"), Qt::CaseInsensitive)
           || family.startsWith(QLatin1String("Source Han"), Qt::CaseInsensitive);
}

QStringList PaperFonts::exactFaces()
{
    const QFontDatabase database;
    QStringList faces;
    for (const char* face : {"WenQuanYi Micro Hei", "Droid Sans Fallback", "WenQuanYi Zen Hei", "AR PL UMing CN"})
        if (database.hasFamily(QLatin1String(face)))
            faces.append(QLatin1String(face));
    return faces;
}

QFont PaperFonts::forPaper(const QFont& font)
{
    // The family list of each requested family, worked out once.
    thread_local QHash<QString, QStringList> lists;
    const QString requested = font.family();
    auto found = lists.constFind(requested);
    if (found == lists.constEnd()) {
        QStringList list;
        const bool installed = QFontDatabase().hasFamily(requested);
        const QString drawn = QFontInfo(font).family();
        if (installed && !recordsRadicals(requested)) {
            // A face that is there is drawn as it is; Chinese characters it
            // lacks come from a face that prints exactly.
            list << requested << exactFaces();
        } else if (isOfficeName(requested) || recordsRadicals(drawn) || recordsRadicals(requested)) {
            // Reached by an office name that is not installed, or by a face that records radicals,
            // itself or in the face drawn for it: "宋体" when absent gives only the exact faces.
            list << exactFaces();
        } else {
            list << drawn << exactFaces();
        }
        // An installed requested face that is itself an exact face, such as WenQuanYi Micro Hei,
        // would otherwise stand twice.
        list.removeDuplicates();
        found = lists.insert(requested, list);
    }
    // No exact face is installed and nothing else was listed: the font is left as it was.
    if (found.value().isEmpty())
        return font;
    QFont paper(font);
    paper.setFamily(found.value().first());
    paper.setFamilies(found.value());
    return paper;
}
