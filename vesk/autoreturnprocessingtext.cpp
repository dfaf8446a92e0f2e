#include "autoreturnprocessingtext.h"

QString AutoReturnProcessingText(const QFontMetrics& metrics, const QString& text, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 4);
    int start = 0;
    while (start < text.size()) {
        const QString rest = text.mid(start);
        if (start > 0 && metrics.horizontalAdvance(rest) <= width) {
            result += rest;
            break;
        }
        int sum = 0;
        int end = start;
        while (end < text.size()) {
            sum += metrics.horizontalAdvance(text.at(end));
            if (sum > width)
                break;
            ++end;
        }
        if (end == start)
            end = start + 1;
        result += text.mid(start, end - start);
        if (end >= text.size())
            break;
        result += QLatin1Char('\n');
        start = end;
    }
    return result;
}
