#ifndef AUTORETURNPROCESSINGTEXT_H
#define AUTORETURNPROCESSINGTEXT_H

#include <QFontMetrics>
#include <QString>

// The text with "\n" inserted so that each line fits width pixels with the
// given metrics: characters are measured one by one and a line ends before the
// character at which it would grow wider than width; a line takes at least one
// character. Breaks fall between characters, not at spaces; characters already
// in the text (line breaks included) are measured like any other.
QString AutoReturnProcessingText(const QFontMetrics& metrics, const QString& text, int width);

#endif // AUTORETURNPROCESSINGTEXT_H
