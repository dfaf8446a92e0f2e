#ifndef AUTORETURNPROCESSINGTEXT_H
#define AUTORETURNPROCESSINGTEXT_H

#include <QFontMetrics>
#include <QString>
#include <QStringList>

// The text with "\n" inserted so that each line fits width pixels with the
// given metrics: characters are measured one by one and a line ends before the
// character at which it would grow wider than width; a line takes at least one
// character. Breaks fall between characters, not at spaces; characters already
// in the text (line breaks included) are measured like any other.
QString AutoReturnProcessingText(const QFontMetrics& metrics, const QString& text, int width);
// The same lines as a list. The work grows with the length of the text: each
// distinct character is measured once, and a rest of the text is measured as a
// whole only when its characters could fit the width together.
QStringList AutoReturnProcessingLines(const QFontMetrics& metrics, const QString& text, int width);

#endif // AUTORETURNPROCESSINGTEXT_H
