/*
 * Works out which parts of a combined column's rule still apply and joins them into the column's
 * text, taking column values through a callback so the same rule serves stored and unsaved values.
 */
#include "combinerule.h"

QList<BuSysArchiveCombineData> CombineRule::effectiveParts(const BuVeskArchiveCategoryLevelData& level,
                                                           const QString& columnId)
{
    QList<BuSysArchiveCombineData> parts;
    if (!level.getCombine(columnId, parts))
        return parts;
    int i = 0;
    while (i < parts.size()) {
        const BuSysArchiveCombineData& part = parts.at(i);
        if (!part.isColumnId) {
            ++i;
            continue;
        }
        // The column's own part is removed without advancing i, because removeAt moves the next
        // part into slot i.
        if (part.conditionString == columnId) {
            parts.removeAt(i);
            continue;
        }
        if (level.isColumn(part.conditionString)) {
            ++i;
            continue;
        }
        // A part naming a missing column goes, and the dash that follows it.
        parts.removeAt(i);
        // Example: with X missing, [A, "-", X, "-", B] becomes [A, "-", B]; when the missing
        // column is the last part, the dash before it stays.
        if (i < parts.size() && !parts.at(i).isColumnId && parts.at(i).conditionString == QLatin1String("-"))
            parts.removeAt(i);
    }
    return parts;
}

QString CombineRule::compose(const QList<BuSysArchiveCombineData>& parts,
                             const std::function<QString(const QString&)>& valueOf)
{
    QString text;
    for (const BuSysArchiveCombineData& part : parts)
        text += part.isColumnId ? valueOf(part.conditionString) : part.conditionString;
    return text;
}
