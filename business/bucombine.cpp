/*
 * Answers the entry form's combined-column questions from CombineRule's effective parts for the
 * level and column.
 */
#include "bucombine.h"

#include "tallystore/combinerule.h"

QString BuCombine::value(const BuVeskArchiveCategoryLevelData& level, const QString& columnId,
                         const std::function<QString(const QString&)>& valueOf)
{
    return CombineRule::compose(CombineRule::effectiveParts(level, columnId), valueOf);
}

bool BuCombine::uses(const BuVeskArchiveCategoryLevelData& level, const QString& columnId, const QString& partId)
{
    // Only column parts count, matched to partId exactly, case included; a literal equal to partId
    // does not.
    for (const BuSysArchiveCombineData& part : CombineRule::effectiveParts(level, columnId)) {
        if (part.isColumnId && part.conditionString == partId)
            return true;
    }
    return false;
}
