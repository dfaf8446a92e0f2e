#ifndef BUCOMBINE_H
#define BUCOMBINE_H

#include <functional>

#include <QString>

#include "datamodel/buarchivedata.h"

// The system's combining rule for the pages (the entry form previews a combined
// column as the store computes it): the column's parts in rule order, every
// column part giving its value even when empty, every literal its text.
class BuCombine
{
public:
    // The value of the combined column columnId of level, from the stored values
    // (option codes, zero-filled numbers) valueOf gives the column ids.
    static QString value(const BuVeskArchiveCategoryLevelData& level, const QString& columnId,
                         const std::function<QString(const QString&)>& valueOf);
    // Whether the value of the combined column columnId uses the column partId.
    static bool uses(const BuVeskArchiveCategoryLevelData& level, const QString& columnId, const QString& partId);
};

#endif // BUCOMBINE_H
