#include "autoreturnprocessingtext.h"

#include <QHash>
#include <QVector>

QStringList AutoReturnProcessingLines(const QFontMetrics& metrics, const QString& text, int width)
{
    const int n = text.size();
    QVector<int> advance(n);
    QHash<ushort, int> measured;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        auto it = measured.constFind(c.unicode());
        if (it == measured.constEnd())
            it = measured.insert(c.unicode(), metrics.horizontalAdvance(c));
        advance[i] = it.value();
    }
    // rest[i]: the characters from i to the end, added up.
    QVector<qint64> rest(n + 1);
    rest[n] = 0;
    for (int i = n - 1; i >= 0; --i)
        rest[i] = rest[i + 1] + advance.at(i);
    // A text measured as a whole differs from its characters added up by no
    // more than kerning; one whose characters take more than twice the width
    // cannot fit and is not measured.
    const qint64 bound = 2 * qint64(qMax(0, width));
    auto fits = [&](int start) {
        return rest.at(start) <= bound && metrics.horizontalAdvance(text.mid(start)) <= width;
    };

    QStringList lines;
    if (n == 0 || fits(0))
        return QStringList{text};
    int start = 0;
    while (start < n) {
        if (start > 0 && fits(start)) {
            lines.append(text.mid(start));
            break;
        }
        qint64 sum = 0;
        int end = start;
        while (end < n) {
            sum += advance.at(end);
            if (sum > width)
                break;
            ++end;
        }
        if (end == start)
            end = start + 1;
        lines.append(text.mid(start, end - start));
        start = end;
    }
    return lines;
}

QString AutoReturnProcessingText(const QFontMetrics& metrics, const QString& text, int width)
{
    return AutoReturnProcessingLines(metrics, text, width).join(QLatin1Char('\n'));
}
