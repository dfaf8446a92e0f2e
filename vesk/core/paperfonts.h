#ifndef PAPERFONTS_H
#define PAPERFONTS_H

#include <QFont>
#include <QStringList>

// The faces report cells are drawn with, on screen and on paper.
//
// A printed PDF keeps, besides the drawn glyphs, the characters they stand for,
// and search, copy and text extraction read those. The Noto and Source Han CJK
// faces draw a radical and its ideograph with one glyph; Qt's PDF writer then
// records the radical (U+2ED8 for 青, U+2F63 for 生 ...) and loses the digits
// drawn in the same face. WenQuanYi Micro Hei gives the text back exactly, to
// pdftotext and to the program's own PDF reader alike, also from narrow
// columns of short texts that taller faces (WenQuanYi Zen Hei, AR PL UMing)
// make that reader take for vertical writing. So the faces that templates name
// after the office fonts (宋体, 仿宋, 黑体, 楷体, SimSun, 等线, Calibri, Arial,
// Times New Roman ...) are drawn with it when they are not installed, a CJK
// face that records radicals is replaced by it, and any other face takes from
// it the Chinese characters it lacks.
class PaperFonts
{
public:
    // font with a family list that prints exactly.
    static QFont forPaper(const QFont& font);
    // The installed faces, in order of preference, that print exactly.
    static QStringList exactFaces();
    // True for the names of office fonts that templates use.
    static bool isOfficeName(const QString& family);
    // True for faces whose PDF text comes back wrong.
    static bool recordsRadicals(const QString& family);
};

#endif // PAPERFONTS_H
